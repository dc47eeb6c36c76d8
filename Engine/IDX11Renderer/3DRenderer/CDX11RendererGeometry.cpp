// Vertex and index buffer binding, the input layout of the bound geometry, and the draws.
#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"

#include "IDX11Renderer/3DRenderer/CDX11Buffers.h"
#include "IDX11Renderer/3DRenderer/CDX11GraphicsShaders.h"
#include "IDX11Renderer/3DRenderer/CDX11ShaderTechnique.h"
#include "IDX11Renderer/CDX11Util.h"
#include "IKernel/Debugging/CLog.h"

#include <algorithm>

namespace Orvane::Engine
{
    namespace DX11RendererGeometryDetail
    {
        // This is the size of the stack arrays in bindVertexBuffers, which clamps its count to it,
        // so raising it needs no other change there.
        constexpr std::uint32_t MaxVertexSlots = 32;

        // Binds the buffers from slot 0, each with its format's vertex size as stride; a null buffer or one
        // without a device buffer leaves its slot empty.
        CVertexBuffer* pointerOf(CVertexBuffer* buffer)
        {
            return buffer;
        }

        // Together with the raw pointer overload this lets bindVertexBuffers take either a group's
        // array or the renderer's list of references. The pointer is borrowed, so the array has to
        // outlive the call.
        CVertexBuffer* pointerOf(const CRefPtr<CVertexBuffer>& buffer)
        {
            return buffer.get();
        }

        template <typename TBuffer>
        void bindVertexBuffers(D3D11::CDeviceContext* context, const TBuffer* buffers, std::uint32_t count)
        {
            // A longer list is cut rather than refused: with 40 buffers, slots 0 to 31 are bound
            // and the last 8 are ignored.
            count = std::min(count, MaxVertexSlots);
            D3D11::CBuffer* d3dBuffers[MaxVertexSlots] = {};
            std::uint32_t strides[MaxVertexSlots] = {};
            const std::uint32_t offsets[MaxVertexSlots] = {};
            for (std::uint32_t slot = 0; slot < count; ++slot)
            {
                auto* buffer = static_cast<CDX11VertexBuffer*>(pointerOf(buffers[slot]));
                if (buffer != nullptr && buffer->getD3DBuffer() != nullptr)
                {
                    d3dBuffers[slot] = buffer->getD3DBuffer();
                    // A buffer without a format gets stride 0, which makes the input assembler
                    // read the same bytes for each vertex.
                    strides[slot] = buffer->getFormat() != nullptr ? buffer->getFormat()->getVertexSize() : 0;
                }
            }
            // The whole range goes out in one call, so a skipped buffer puts null into its slot
            // and replaces what was there, while slots from count upwards keep their earlier
            // buffers.
            context->iaSetVertexBuffers(0, count, d3dBuffers, strides, offsets);
        }

        // Unlike a vertex slot, which is emptied, the index binding stays as it was when the
        // buffer is null or has no device buffer.
        void bindIndexBuffer(CIndexBuffer* buffer)
        {
            auto* indices = static_cast<CDX11IndexBuffer*>(buffer);
            if (indices != nullptr && indices->getD3DBuffer() != nullptr)
            {
                indices->bind();
            }
        }
    } // namespace DX11RendererGeometryDetail

    // A bound group takes precedence over the separately bound vertex buffers, which are looked at
    // only when there is no group. Both paths mark the vertex binding as changed, so the next
    // updateShaderState looks at the input elements again.
    void CDX11Renderer::_applyGeometryBindings()
    {
        // What the renderer holds goes to the input assembler; what it no longer holds stays bound there
        // (clearing only drops the references).
        D3D11::CDeviceContext* context = getD3DContext();
        if (m_boundGroup)
        {
            DX11RendererGeometryDetail::bindVertexBuffers(context, m_boundGroup->getBuffers(),
                                                          m_boundGroup->getBufferCount());
            DX11RendererGeometryDetail::bindIndexBuffer(m_boundGroup->getIndexBuffer());
            m_vertexBindingChanged = true;
        }
        else if (!m_boundVertexBuffers.isEmpty())
        {
            DX11RendererGeometryDetail::bindVertexBuffers(context, m_boundVertexBuffers.getData(),
                                                          static_cast<std::uint32_t>(m_boundVertexBuffers.getSize()));
            m_vertexBindingChanged = true;
        }
        // This stands outside the choice above and runs last, so a separately bound index buffer
        // replaces the one the group has just bound.
        if (m_boundIndexBuffer)
        {
            DX11RendererGeometryDetail::bindIndexBuffer(m_boundIndexBuffer.get());
        }
    }

    void CDX11Renderer::setVertexBuffer(CVertexBuffer* buffer)
    {
        // The reference is taken before the list is cleared. If the caller passes the buffer that
        // the list already holds, clearing first could drop the last reference and destroy it.
        CRefPtr<CVertexBuffer> held(buffer);
        m_boundVertexBuffers.clear();
        m_boundVertexBuffers.add(held);
        auto* deviceBuffer = static_cast<CDX11VertexBuffer*>(buffer);
        // Without a device buffer nothing is named: the input assembler keeps what it had.
        if (deviceBuffer != nullptr && deviceBuffer->getD3DBuffer() != nullptr)
        {
            DX11RendererGeometryDetail::bindVertexBuffers(getD3DContext(), &buffer, 1);
        }
        // The flag is raised even when nothing reached the device, because the list has changed
        // and the elements and key built from it are out of date.
        m_vertexBindingChanged = true;
    }

    // Rebuilds the element list and its key from the separately bound buffers. Elements, key bytes
    // and hasher are all reset first, since leftovers from the previous binding would end up in
    // the new layout or its key.
    void CDX11Renderer::_buildInputElements()
    {
        m_inputElements.clear();
        m_inputKeyBytes.clear();
        m_hasher.reset();
        const auto count = static_cast<std::uint32_t>(m_boundVertexBuffers.getSize());
        for (std::uint32_t slot = 0; slot < count; ++slot)
        {
            // The position in the list is passed as the input slot, matching the slot
            // bindVertexBuffers gives the same buffer.
            CDX11VertexBufferGroup::appendInputElements(m_boundVertexBuffers[slot].get(), slot, m_inputElements,
                                                        m_inputKeyBytes);
        }
        m_hasher.update(m_inputKeyBytes.getData(), static_cast<unsigned int>(m_inputKeyBytes.getSize()));
        // Without key bytes the key is 0 instead of the hash of nothing. _drawImmediate also
        // passes key 0 for its fixed layout.
        m_inputLayoutKey = m_inputKeyBytes.isEmpty() ? 0 : m_hasher.getValue();
        m_vertexBindingChanged = false;
    }

    // Runs before each draw from bound buffers: binds the technique's resources, refreshes the
    // input elements if the vertex binding changed, then picks an input layout. The vertex shader
    // is asked first, then the pixel shader, and if neither yields a layout the input assembler
    // gets null.
    void CDX11Renderer::updateShaderState()
    {
        auto* technique = dynamic_cast<CDX11ShaderTechnique*>(m_attachedTechnique.get());
        if (technique == nullptr)
        {
            logPrint("WARNING: Can't update shader state without shaders!\n");
            return;
        }
        technique->bindResources();
        // Draws that keep the same buffers skip the rebuild and reuse the elements and key from
        // last time.
        if (m_vertexBindingChanged)
        {
            if (m_boundGroup)
            {
                // The group brings its own elements.
                m_vertexBindingChanged = false;
            }
            else
            {
                _buildInputElements();
            }
        }

        D3D11::CDeviceContext* context = getD3DContext();
        auto* group = static_cast<CDX11VertexBufferGroup*>(m_boundGroup.get());
        const bool groupElements = group != nullptr && group->getInputElementCount() != 0;
        if (!groupElements && m_inputElements.isEmpty())
        {
            logPrint("Warning: Attempted to update shader state without any geometry bound to the pipeline for "
                     "drawing!\n");
            // The layout is cleared so that the one from an earlier draw doesn't stay bound.
            context->iaSetInputLayout(nullptr);
            return;
        }
        const D3D11::SInputElementDesc* elements =
            group != nullptr ? group->getInputElements() : m_inputElements.getData();
        const std::uint32_t count =
            group != nullptr ? group->getInputElementCount() : static_cast<std::uint32_t>(m_inputElements.getSize());
        // The key has to come from the same source as the elements and count, because
        // createInputLayout receives all three as one description.
        const std::uint32_t key = group != nullptr ? group->getKey() : m_inputLayoutKey;
        if (auto* vertex = static_cast<CDX11VertexShader*>(technique->getVertexShader()))
        {
            if (D3D11::CInputLayout* layout = vertex->getDeviceShader().createInputLayout(key, elements, count))
            {
                context->iaSetInputLayout(layout);
                return;
            }
        }
        // Reached when the technique has no vertex shader or that shader gave no layout. This
        // attempt uses the renderer's own element list and is skipped when that list is empty.
        if (auto* pixel = static_cast<CDX11PixelShader*>(technique->getPixelShader());
            pixel != nullptr && !m_inputElements.isEmpty())
        {
            if (D3D11::CInputLayout* layout = pixel->getDeviceShader().createInputLayout(
                    m_inputLayoutKey, m_inputElements.getData(), static_cast<std::uint32_t>(m_inputElements.getSize())))
            {
                context->iaSetInputLayout(layout);
                return;
            }
        }
        context->iaSetInputLayout(nullptr);
    }

    // An instanceCount of 0 means a plain draw, while 1 already takes the instanced call. With
    // startIndex 6, indexCount 3 and baseVertex 100, indices 6 to 8 are read and 100 is added to
    // each before the vertex is fetched.
    void CDX11Renderer::_drawIndexed(TPrimitiveType type, std::uint32_t startIndex, std::uint32_t indexCount,
                                     std::int32_t baseVertex, std::uint32_t instanceCount)
    {
        updateShaderState();
        D3D11::CDeviceContext* context = getD3DContext();
        context->iaSetPrimitiveTopology(CDX11Util::getPrimitiveTopology(type));
        if (instanceCount == 0)
        {
            context->drawIndexed(indexCount, startIndex, baseVertex);
        }
        else
        {
            context->drawIndexedInstanced(indexCount, instanceCount, startIndex, baseVertex, 0);
        }
    }

    // Follows the same instanceCount rule as _drawIndexed, but reads vertices in order without an
    // index buffer: startVertex 6 and vertexCount 3 draw vertices 6, 7 and 8.
    void CDX11Renderer::_drawVertices(TPrimitiveType type, std::uint32_t startVertex, std::uint32_t vertexCount,
                                      std::uint32_t instanceCount)
    {
        updateShaderState();
        D3D11::CDeviceContext* context = getD3DContext();
        context->iaSetPrimitiveTopology(CDX11Util::getPrimitiveTopology(type));
        if (instanceCount == 0)
        {
            context->draw(vertexCount, startVertex);
        }
        else
        {
            context->drawInstanced(vertexCount, instanceCount, startVertex, 0);
        }
    }
} // namespace Orvane::Engine
