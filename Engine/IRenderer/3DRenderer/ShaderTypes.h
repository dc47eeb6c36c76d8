#pragma once

#include "IKernel/Types/CUtf16String.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CResourceLocation;
    class CStream;

    enum class TShaderModel : std::uint32_t
    {
        SM20 = 1,
        SM30 = 2,
        SM40 = 3,
        SM41 = 4,
        SM50 = 5,
    };

    // Stage bits.
    enum class TShaderType : std::uint32_t
    {
        Source = 0, // in a blob: the bytes are source text
        Vertex = 1,
        Pixel = 2,
        Geometry = 4,
        Compute = 8,
        Hull = 16,
        Domain = 32,
    };

    // A shader blob in memory. The first eight bytes are the file's header after magic and version.
    struct SShaderBlob
    {
        std::uint32_t m_size = 0;
        std::uint8_t m_shaderModel = 0;
        // 0: the bytes are source text (NUL included in the size).
        std::uint8_t m_shaderType = 0;
        std::uint8_t m_compileFlags = 0;
        std::uint8_t m_reserved = 0;
        std::uint8_t* m_data = nullptr;
    };

    constexpr std::uint32_t ShaderBlobMagic = 0x23616873;   // "sha#"
    constexpr std::uint32_t ShaderHeaderMagic = 0x68687363; // "cshh"

    // Compiled code after the "sha#" magic, or the whole stream as source text; null for a blob of
    // another version or one that claims more bytes than the stream holds.
    SShaderBlob* readShaderBlob(CStream* stream);
    void freeShaderBlob(SShaderBlob* blob);
    // The absolute path of a file location; empty for any other location.
    CUtf16String getLocationFilePath(CResourceLocation* location);
} // namespace Orvane::Engine
