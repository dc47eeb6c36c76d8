#pragma once

#include "IDX11Renderer/3DRenderer/IDX11RendererAccess.h"
#include "IRenderer/3DRenderer/CShaderConstantBuffer.h"
#include "Platform/D3D11/CBuffer.h"

namespace Orvane::Engine
{
    // A constant buffer backed by a dynamic device buffer, rewritten whole when a constant changed.
    class CDX11ShaderConstantBuffer : public CShaderConstantBuffer
    {
    public:
        // The device buffer is the size rounded up to whole 16-byte registers; a refused one is logged and
        // the buffer stays without one.
        CDX11ShaderConstantBuffer(C3DRenderer* renderer, IDX11RendererAccess* access, const CString& name,
                                  std::uint8_t* block, std::uint32_t byteSize, CShaderConstant** constants,
                                  std::uint32_t count);
        ~CDX11ShaderConstantBuffer() override;

        D3D11::CBuffer* getBuffer() const { return m_buffer.get(); }

    protected:
        void _writeDevice() override;

    private:
        IDX11RendererAccess* m_access;
        D3D11::CRef<D3D11::CBuffer> m_buffer;
    };
} // namespace Orvane::Engine
