#pragma once
// HLSL compilation, stripping and reflection of compiled code objects.

#include "Platform/D3DCompiler/CBlob.h"
#include "Platform/D3DCompiler/IInclude.h"
#include "Platform/D3DCompiler/Types.h"

#include <cstddef>
#include <cstdint>

namespace Orvane::D3DCompiler
{
    class CShaderReflection;

    // Compiles HLSL `source` for `target` ("vs_5_0", "ps_4_0_level_9_3", ...). `defines` ends with a
    // {nullptr, nullptr} entry (or is null); `include` may be null (every #include then fails). On success
    // `code` holds the compiled code object; `errors` (when asked for) holds the messages, one per line, each
    // naming the file and line, as a NUL-terminated text (the size counts the NUL): also the warnings of a
    // successful compilation. `flags2` is unused.
    TResult compile(const void* source, std::size_t size, const char* sourceName, const SShaderMacro* defines,
                    IInclude* include, const char* entryPoint, const char* target, std::uint32_t flags1,
                    std::uint32_t flags2, CBlob** code, CBlob** errors);

    // Copy of a compiled code object without the parts `flags` names (StripFlag): DebugInfo drops the source
    // text and line data, ReflectionData the reflection; test blobs and private data do not exist here.
    TResult stripShader(const void* code, std::size_t size, std::uint32_t flags, CBlob** stripped);

    // Reflection of a compiled code object (one reference for the caller).
    TResult reflect(const void* code, std::size_t size, CShaderReflection** reflection);
} // namespace Orvane::D3DCompiler
