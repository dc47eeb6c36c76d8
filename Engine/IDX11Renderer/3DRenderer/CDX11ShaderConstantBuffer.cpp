/*
 * Backs a block of shader constants with a dynamic device buffer and refreshes it by copying the
 * whole block. The constructor creates the buffer once; _writeDevice later maps it, copies and
 * unmaps. When creation fails, m_buffer stays empty and later writes return without touching the
 * device.
 */
#include "IDX11Renderer/3DRenderer/CDX11ShaderConstantBuffer.h"

#include "ID3DShared/CD3DUtil.h"

#include <cstring>

namespace Orvane::Engine
{
    CDX11ShaderConstantBuffer::CDX11ShaderConstantBuffer(C3DRenderer* renderer, IDX11RendererAccess* access,
                                                         const CString& name, std::uint8_t* block,
                                                         std::uint32_t byteSize, CShaderConstant** constants,
                                                         std::uint32_t count)
        : CShaderConstantBuffer(renderer, name, block, byteSize, constants, count), m_access(access)
    {
        D3D11::SBufferDesc desc;
        // Rounds up to a multiple of 16: 20 gives (19 & ~15) + 16 = 32, while 16 gives 0 + 16 = 16
        // and gains no extra register.
        desc.m_byteWidth = ((byteSize - 1) & ~0xFu) + 16;
        desc.m_usage = D3D11::TUsage::Dynamic;
        desc.m_bindFlags = D3D11::Bind::ConstantBuffer;
        desc.m_cpuAccessFlags = D3D11::CpuAccess::Write;
        D3D11::CBuffer* buffer = nullptr;
        const Platform::TResult result = m_access->getD3DDevice()->createBuffer(&desc, nullptr, &buffer);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Failed to create D3D11 constant buffer!\n");
            return;
        }
        m_buffer = D3D11::CRef<D3D11::CBuffer>::adopt(buffer);
    }

    CDX11ShaderConstantBuffer::~CDX11ShaderConstantBuffer() = default;

    void CDX11ShaderConstantBuffer::_writeDevice()
    {
        if (!m_buffer)
        {
            return;
        }
        D3D11::CDeviceContext* context = m_access->getD3DContext();
        D3D11::SMappedSubresource mapped;
        // Discard hands back memory with undefined contents, so a partial update would lose the
        // constants it skipped.
        const Platform::TResult result = context->map(m_buffer.get(), 0, D3D11::TMap::WriteDiscard, 0, &mapped);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Failed to map constant buffer!\n");
            return;
        }
        // Copies the unrounded size, so the read stays inside m_block; the device buffer's padding
        // is left unwritten.
        std::memcpy(mapped.m_data, m_block, m_byteSize);
        context->unmap(m_buffer.get(), 0);
    }
} // namespace Orvane::Engine
