#pragma once
// Compiles generated HLSL with the platform's shader compiler, resolving "$StdShaderLib/..." includes
// through the engine's include handler.

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    struct SHLSLSignatureEntry
    {
        std::string m_semantic;
        std::uint32_t m_index = 0;
    };

    // A resource the compiled code binds: constant buffer, texture or sampler and its register.
    struct SHLSLBinding
    {
        std::string m_name;
        std::uint32_t m_type = 0;
        std::uint32_t m_register = 0;
    };

    struct SHLSLCompileResult
    {
        bool m_compiled = false;
        // The compiler's messages, with the source appended when it failed.
        std::string m_errors;
        std::vector<SHLSLSignatureEntry> m_inputs;
        std::vector<SHLSLSignatureEntry> m_outputs;
        std::vector<SHLSLBinding> m_bindings;
    };

    // `target` as "vs_5_0" or "ps_5_0". Needs the kernel installed for the aliases.
    SHLSLCompileResult compileHLSL(const std::string& source, const char* entryPoint, const char* target);

    // Points "$StdShaderLib" at the engine shader library of the source tree given (ORVANE_SOURCE_DIR).
    void useSourceShaderLibrary(const char* sourceDir);
} // namespace Orvane::Engine::Testing
