#pragma once

#include "IKernel/Types/CUCString.h"
#include "Platform/D3DCompiler/IInclude.h"

namespace Orvane::Engine
{
    // Serves the compiler's includes: a shader header registered under the include's name first, then the
    // first file found as named, under the base path, under $StdShaderLib, under $Engine. Lives on the stack
    // for one compilation; never throws.
    class CD3DShaderIncludeFromDisk : public D3DCompiler::IInclude
    {
    public:
        explicit CD3DShaderIncludeFromDisk(const CUCString& basePath = CUCString()) : m_basePath(basePath) {}
        virtual ~CD3DShaderIncludeFromDisk() = default;

        // Hands out a NUL-terminated copy; the size excludes the NUL.
        Platform::TResult open(D3DCompiler::TIncludeType type, const char* fileName, const void* parentData,
                               const void** data, std::uint32_t* bytes) override;
        Platform::TResult close(const void* data) override;

        const CUCString& getBasePath() const { return m_basePath; }

    private:
        CUCString m_basePath;
    };
} // namespace Orvane::Engine
