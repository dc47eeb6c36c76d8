#pragma once

#include "IRenderer/3DRenderer/Device/CRenderingSystem.h"

#include <cstdint>

namespace Orvane::Engine
{
    // The Direct3D 11 rendering system: lists the DXGI adapters and compiles HLSL.
    class CDX11RenderingSystem : public CRenderingSystem
    {
    public:
        CDX11RenderingSystem();

        // Bit 0 asks the debug layer for information and plain messages, bit 1 for errors, bits 2 and 3 for
        // warnings; any bit also asks for a debug DXGI factory.
        std::uint32_t getDebugFlags() const { return m_debugFlags; }
        void setDebugFlags(std::uint32_t flags) { m_debugFlags = flags; }

        CRefPtr<CDeviceShaderCode> createShaderCode(const void* bytes, std::uint64_t length) override;

    protected:
        // Skips adapters whose description cannot be read or whose device id is 0; visits the rest whatever
        // the callback answers.
        void _enumerateAdapters(const TAdapterCallback& callback) override;
        CRefPtr<CShaderCompilerResult> _compileShader(const SShaderCompileRequest& request) override;

    private:
        std::uint32_t m_debugFlags = 0;
    };
} // namespace Orvane::Engine
