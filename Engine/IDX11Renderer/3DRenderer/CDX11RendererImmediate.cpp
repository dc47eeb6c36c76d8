// The device side of the immediate mode: one dynamic vertex buffer that primitives are written into
// behind a cursor, discarded only when the next primitive does not fit.
#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"

#include "ID3DShared/CD3DUtil.h"
#include "IDX11Renderer/3DRenderer/CDX11GraphicsShaders.h"
#include "IDX11Renderer/3DRenderer/CDX11ShaderTechnique.h"
#include "IDX11Renderer/3DRenderer/DX11ImmediateLayout.h"
#include "IDX11Renderer/CDX11Util.h"
#include "IKernel/Debugging/CLog.h"

#include <cstring>

namespace Orvane::Engine
{
    // Copies count vertices to the vertex index given by position and returns false if the buffer
    // can't be mapped. The range isn't checked here, so the caller has to make sure that position
    // plus count fits the buffer.
    bool CDX11Renderer::_uploadImmediateVertices(const SImmediateModeVertex* vertices, std::uint32_t count,
                                                 std::uint32_t position, bool discard)
    {
        D3D11::SMappedSubresource mapped;
        // WriteDiscard hands out fresh memory, so draws already queued keep their old data.
        // WriteNoOverwrite keeps the contents and promises the driver that vertices still in use
        // by the GPU aren't touched, so position must lie behind those written since the last
        // discard.
        const Platform::TResult result =
            getD3DContext()->map(m_immediateBuffer.get(), 0,
                                 discard ? D3D11::TMap::WriteDiscard : D3D11::TMap::WriteNoOverwrite, 0, &mapped);
        if (D3D11::failed(result) || mapped.m_data == nullptr)
        {
            CD3DUtil::reportError(result, "Failed to map immediate mode vertex buffer!\n");
            return false;
        }
        // Position counts vertices, not bytes: position 12 and count 3 skip 12 strides and fill
        // vertices 12 to 14. Stride also measures the source array, so it must equal the size of
        // SImmediateModeVertex.
        std::memcpy(static_cast<std::uint8_t*>(mapped.m_data) + std::size_t{position} * DX11ImmediateLayout::Stride,
                    vertices, std::size_t{count} * DX11ImmediateLayout::Stride);
        // D3D11 requires the buffer to be unmapped before a draw reads from it.
        getD3DContext()->unmap(m_immediateBuffer.get(), 0);
        return true;
    }

    // Puts the immediate buffer into slot 0 directly, without recording it in m_boundVertexBuffers
    // or raising m_vertexBindingChanged.
    void CDX11Renderer::_drawImmediate(TPrimitiveType type, std::uint32_t position, std::uint32_t count)
    {
        D3D11::CDeviceContext* context = getD3DContext();
        D3D11::CBuffer* buffer = m_immediateBuffer.get();
        const std::uint32_t stride = DX11ImmediateLayout::Stride;
        // The offset stays 0 because the start of the primitive is passed to the draw call as its
        // first vertex.
        const std::uint32_t offset = 0;
        context->iaSetVertexBuffers(0, 1, &buffer, &stride, &offset);

        if (auto* technique = dynamic_cast<CDX11ShaderTechnique*>(m_attachedTechnique.get()))
        {
            technique->bindResources();
            D3D11::CInputLayout* layout = nullptr;
            if (auto* vertex = static_cast<CDX11VertexShader*>(technique->getVertexShader()))
            {
                layout = vertex->getDeviceShader().createInputLayout(0, DX11ImmediateLayout::InputElements,
                                                                     DX11ImmediateLayout::ElementCount);
            }
            // The pixel shader is asked only when the technique has no vertex shader or that one
            // gave no layout.
            if (layout == nullptr)
            {
                if (auto* pixel = static_cast<CDX11PixelShader*>(technique->getPixelShader()))
                {
                    layout = pixel->getDeviceShader().createInputLayout(0, DX11ImmediateLayout::InputElements,
                                                                        DX11ImmediateLayout::ElementCount);
                }
            }
            if (layout == nullptr)
            {
                logPrint("ERROR: Could not bind input assembly layout while updating immediate mode shader state!\n");
            }
            context->iaSetInputLayout(layout);
        }
        else
        {
            logPrint("WARNING: Can't update shader state without shaders!\n");
        }
        context->iaSetPrimitiveTopology(CDX11Util::getPrimitiveTopology(type));
        // Position must be the value given to _uploadImmediateVertices, since both count in
        // vertices from the start of the buffer.
        context->draw(count, position);
    }
} // namespace Orvane::Engine
