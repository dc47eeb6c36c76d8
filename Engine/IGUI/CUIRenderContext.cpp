/*
 * Turns rectangles and shapes into coloured triangles in two mapped buffers and draws them
 * together. A primitive passes through allocate, which makes room and copies its indices, then
 * _writeVertex, which transforms and stores its corners, then commit, which counts it into the
 * batch. Matrix and brush are applied as vertices are written, so changing them needs no flush,
 * while the scissor is renderer state, so each clip change flushes first. Nothing may flush
 * between allocate and commit, since that unmaps the memory being written.
 */
#include "IGUI/CUIRenderContext.h"

#include "IGUI/Path/CUIShape.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        // The clip used while none is pushed.
        constexpr SVec4DF UIDefaultClipRect(0.0f, 0.0f, 9999.0f, 9999.0f);
        // Lock mode that maps with the previous contents discarded.
        constexpr std::uint32_t UILockDiscard = 3;
        // Vertex component numbers of the UI vertex.
        constexpr std::int32_t UIComponentPosition = 1;
        constexpr std::int32_t UIComponentNormal = 3;
        constexpr std::int32_t UIComponentColor = 5;
        constexpr std::int32_t UIComponentTexCoord2 = 8;
    }

    // The renderer is used at once and must not be null here. Afterwards it is held weakly, and
    // the methods that draw or set the scissor test it first.
    CUIRenderContext::CUIRenderContext(C3DRenderer* renderer)
        : m_renderer(renderer), m_brush(CRefPtr<CUIBrush>::adopt(new CUIBrush(SVec4DF(1.0f, 1.0f, 1.0f, 1.0f))))
    {
        CGeometryManager* geometry = renderer->getGeometryManager();
        // The sizes add up to 12 + 12 + 4 + 16 = 44, which is VertexSize, and the colour starts at
        // 12 + 12 = 24, which is ColorOffset. _writeVertex places bytes by those constants, so
        // they must change together with this layout.
        CRefPtr<CVertexFormat> format = geometry->createVertexFormat();
        format->addComponent(UIComponentPosition, 12);
        format->addComponent(UIComponentNormal, 12);
        format->addComponent(UIComponentColor, 4);
        format->addComponent(UIComponentTexCoord2, 16);
        format->commit();
        m_verts = geometry->createVertexBuffer(format.get(), TBufferUsage::Dynamic, VertexCount, 0);
        m_indices = geometry->createDynamicIndexBuffer();
    }

    // Unmaps buffers left mapped but does not draw their contents; a batch that should appear
    // needs finish before this.
    CUIRenderContext::~CUIRenderContext()
    {
        if (m_vertsData != nullptr)
        {
            m_verts->unlock();
        }
        if (m_indicesData != nullptr)
        {
            m_indices->unlock();
        }
    }

    std::uint8_t CUIRenderContext::packChannel(float channel)
    {
        // Adding 1.5 * 2^23 leaves the rounded integer in the low mantissa bits.
        const float shifted = channel * 255.0f + 12582912.0f;
        // For 0.5 the sum 12583039.5 rounds to the even 12583040, whose low byte is 128; for 1.0
        // the low byte is 255. Copying with memcpy reads the float's bits without breaking the
        // aliasing rules.
        std::uint32_t bits;
        std::memcpy(&bits, &shifted, sizeof(bits));
        return static_cast<std::uint8_t>(bits & 0xFFu);
    }

    void CUIRenderContext::_packColor(const SColorF& color, std::uint8_t packed[4])
    {
        packed[0] = packChannel(color.r);
        packed[1] = packChannel(color.g);
        packed[2] = packChannel(color.b);
        packed[3] = packChannel(color.a);
    }

    void CUIRenderContext::flush()
    {
        // allocate maps both buffers together, so they are unmapped together, and before the draw
        // that reads them. Clearing the pointers makes the next allocate map again.
        if (m_vertsData != nullptr || m_indicesData != nullptr)
        {
            m_verts->unlock();
            m_indices->unlock();
            m_vertsData = nullptr;
            m_indicesData = nullptr;
        }
        if (m_nbIndices > 0)
        {
            if (C3DRenderer* renderer = m_renderer.get())
            {
                renderer->setVertexBuffer(m_verts.get());
                renderer->setIndexBuffer(m_indices.get());
                renderer->renderIndices(TPrimitiveType::TriangleList, 0, m_nbIndices, 0);
                renderer->clearIndexBuffer();
                renderer->clearVertexBuffers();
            }
        }
        // Runs even when the renderer is gone or nothing was drawn: the next map discards the old
        // contents, so writing has to restart at vertex 0 and index 0.
        m_nbVerts = 0;
        m_nbIndices = 0;
        m_pendingVerts = 0;
        m_pendingIndices = 0;
    }

    void CUIRenderContext::finish()
    {
        flush();
    }

    void CUIRenderContext::setBrush(CUIBrush* brush)
    {
        // fillRect, drawShape and drawLine read the colour when they are called, so a brush must
        // be set by then, and recolouring it later does not alter primitives already batched.
        m_brush = brush;
    }

    SVec4DF CUIRenderContext::getCurrentClipRect() const
    {
        return m_clipRects.isEmpty() ? UIDefaultClipRect : m_clipRects[m_clipRects.getSize() - 1];
    }

    void CUIRenderContext::_sendScissor(const SVec4DF& rect)
    {
        if (C3DRenderer* renderer = m_renderer.get())
        {
            // The casts cut fractions towards zero, so an edge at 10.7 becomes pixel 10.
            renderer->setScissorRect(static_cast<std::int32_t>(rect.x), static_cast<std::int32_t>(rect.y),
                                     static_cast<std::int32_t>(rect.z), static_cast<std::int32_t>(rect.w));
        }
    }

    void CUIRenderContext::pushClipRect(float left, float top, float right, float bottom)
    {
        // Triangles batched so far belong to the old clip and must be drawn before the scissor
        // moves.
        flush();
        const SVec3DF first = m_matrix.transformPoint(SVec3DF(left, top, 0.0f));
        const SVec3DF second = m_matrix.transformPoint(SVec3DF(right, bottom, 0.0f));
        const SVec4DF current = getCurrentClipRect();
        // With no clip pushed and a translation of (100, 50), pushing (0, 0, 200, 100) gives (100,
        // 50, 300, 150). Taking the larger left and top and the smaller right and bottom means a
        // nested clip can't grow past its parent.
        SVec4DF rect(std::max(current.x, first.x), std::max(current.y, first.y), std::min(current.z, second.x),
                     std::min(current.w, second.y));
        // Rectangles that don't overlap would come out inverted. A child from 400 to 500 inside a
        // clip ending at 300 gets left 400 and right 300; right is raised to 400, leaving an empty
        // clip.
        if (rect.z < rect.x)
        {
            rect.z = rect.x;
        }
        if (rect.w < rect.y)
        {
            rect.w = rect.y;
        }
        // Stored in screen pixels and already intersected, so popping only has to resend the entry
        // below, whatever the matrix is by then.
        m_clipRects.add(rect);
        _sendScissor(rect);
    }

    void CUIRenderContext::popClipRect()
    {
        flush();
        // Needs a matching push: on an empty stack the size minus one would wrap around. Once the
        // last entry goes, the default rectangle is sent.
        m_clipRects.removeAt(m_clipRects.getSize() - 1);
        _sendScissor(getCurrentClipRect());
    }

    void CUIRenderContext::applyClipRect()
    {
        flush();
        _sendScissor(getCurrentClipRect());
    }

    void CUIRenderContext::setScissorRect(float left, float top, float right, float bottom)
    {
        flush();
        // Neither the matrix nor the current clip is applied, so this can reach outside the pushed
        // clip; applyClipRect brings that clip back.
        _sendScissor(SVec4DF(left, top, right, bottom));
    }

    void CUIRenderContext::pushMatrix(const SMatrix44F& matrix)
    {
        m_localMatrices.add(matrix);
        // The new matrix stands on the left so that it acts on a point first. After a translation
        // by 100 and then a scale by 2, x = 10 becomes 10 * 2 + 100 = 120.
        m_matrix = matrix * m_matrix;
        m_matrixStack.add(m_matrix);
    }

    void CUIRenderContext::pushTranslation(float x, float y)
    {
        pushMatrix(SMatrix44F::translation(SVec3DF(x, y, 0.0f)));
    }

    void CUIRenderContext::pushRotation(float angle)
    {
        SMatrix44F rotation;
        // Only the four turning entries are set; the rest rely on a default SMatrix44F being the
        // identity. The angle is in radians, and with y growing downwards a positive one turns
        // clockwise on screen.
        rotation(0, 0) = std::cos(angle);
        rotation(0, 1) = std::sin(angle);
        rotation(1, 0) = -std::sin(angle);
        rotation(1, 1) = std::cos(angle);
        pushMatrix(rotation);
    }

    void CUIRenderContext::pushScale(float scale)
    {
        SMatrix44F scaling;
        scaling(0, 0) = scale;
        scaling(1, 1) = scale;
        scaling(2, 2) = scale;
        pushMatrix(scaling);
    }

    void CUIRenderContext::popMatrix()
    {
        m_localMatrices.removeAt(m_localMatrices.getSize() - 1);
        m_matrixStack.removeAt(m_matrixStack.getSize() - 1);
        // Takes back the saved product instead of multiplying by an inverse, so no rounding error
        // builds up over many pushes and pops. Each pop needs an earlier push.
        m_matrix = m_matrixStack.isEmpty() ? SMatrix44F() : m_matrixStack[m_matrixStack.getSize() - 1];
    }

    bool CUIRenderContext::allocate(std::uint32_t nbVerts, std::uint32_t nbIndices, void*& out,
                                    const std::uint32_t* indices)
    {
        out = nullptr;
        const std::uint32_t vertexCapacity = m_verts->getElementCount();
        const std::uint32_t indexCapacity = m_indices->getElementCount();
        // The sums are made in 64 bits so that huge counts can't wrap and seem to fit. Reaching
        // the capacity counts as full: with 65536 vertices and 65530 used, 4 more fit but 6 more
        // flush first.
        if (std::uint64_t(m_nbVerts) + nbVerts >= vertexCapacity || std::uint64_t(m_nbIndices) + nbIndices >= indexCapacity)
        {
            flush();
        }
        ORVANE_ASSERT(nbVerts < m_verts->getElementCount());
        ORVANE_ASSERT(nbIndices < m_indices->getElementCount());
        if (nbVerts >= vertexCapacity || nbIndices >= indexCapacity)
        {
            // Would write past the buffers: the primitive is not drawn.
            m_pendingVerts = 0;
            m_pendingIndices = 0;
            return false;
        }
        if (m_vertsData == nullptr)
        {
            // Mapped on the first primitive after a flush and kept mapped for the following ones,
            // so a batch costs one map of each buffer.
            m_vertsData = static_cast<std::uint8_t*>(m_verts->lock(0, vertexCapacity, UILockDiscard));
            m_indicesData = static_cast<std::uint32_t*>(m_indices->lock(0, indexCapacity, UILockDiscard));
        }
        out = m_vertsData + static_cast<std::size_t>(m_nbVerts) * VertexSize;
        std::uint32_t* target = m_indicesData + m_nbIndices;
        for (std::uint32_t i = 0; i < nbIndices; ++i)
        {
            // Shifts the primitive's own numbering to its place in the batch: with 8 vertices
            // already there, a quad's 0, 1, 2, 0, 2, 3 becomes 8, 9, 10, 8, 10, 11.
            target[i] = indices[i] + m_nbVerts;
        }
        // The totals don't move until commit. If the caller never commits, the next allocate hands
        // out the same room again.
        m_pendingVerts = nbVerts;
        m_pendingIndices = nbIndices;
        return true;
    }

    void CUIRenderContext::commit()
    {
        // Follows a successful allocate, once the vertices are written. Zeroing the pending counts
        // keeps a second commit from counting the same primitive twice.
        ORVANE_ASSERT(m_vertsData != nullptr);
        m_nbVerts += m_pendingVerts;
        m_nbIndices += m_pendingIndices;
        m_pendingVerts = 0;
        m_pendingIndices = 0;
    }

    void CUIRenderContext::_writeVertex(std::uint8_t* vertex, float x, float y, const std::uint8_t color[4]) const
    {
        // Transforming here, on the processor, lets primitives with different matrices share one
        // draw. Only the position and colour bytes of the vertex are written.
        const SVec3DF position = m_matrix.transformPoint(SVec3DF(x, y, 0.0f));
        const float xyz[3] = {position.x, position.y, position.z};
        std::memcpy(vertex + PositionOffset, xyz, sizeof(xyz));
        std::memcpy(vertex + ColorOffset, color, 4);
    }

    void CUIRenderContext::fillRect(float left, float top, float right, float bottom)
    {
        // Two triangles sharing the diagonal from left top to right bottom; the corners below must
        // keep the order left top, right top, right bottom, left bottom.
        static constexpr std::uint32_t quad[6] = {0, 1, 2, 0, 2, 3};
        void* out = nullptr;
        if (!allocate(4, 6, out, quad))
        {
            return;
        }
        const SVec4DF& c = m_brush->m_color;
        std::uint8_t color[4];
        _packColor(SColorF(c.x, c.y, c.z, c.w), color);
        auto* vertex = static_cast<std::uint8_t*>(out);
        _writeVertex(vertex, left, top, color);
        _writeVertex(vertex + VertexSize, right, top, color);
        _writeVertex(vertex + 2 * VertexSize, right, bottom, color);
        _writeVertex(vertex + 3 * VertexSize, left, bottom, color);
        commit();
    }

    void CUIRenderContext::drawShape(const CUIShape* shape)
    {
        if (shape->m_indices.isEmpty())
        {
            return;
        }
        const SVec4DF& b = m_brush->m_color;
        const SColorF& s = shape->m_colour;
        std::uint8_t color[4];
        // The brush tints the shape channel by channel: alpha 0.5 on both gives 0.25, stored as
        // 64.
        _packColor(SColorF(b.x * s.r, b.y * s.g, b.z * s.b, b.w * s.a), color);
        // Clamped rather than cut to 32 bits: a size just above the limit would otherwise wrap to
        // a small count and pass the capacity check in allocate.
        const auto vertexCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(shape->m_vertices.getSize(), 0xFFFFFFFFu));
        const auto indexCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(shape->m_indices.getSize(), 0xFFFFFFFFu));
        void* out = nullptr;
        if (!allocate(vertexCount, indexCount, out, shape->m_indices.getData()))
        {
            return;
        }
        auto* vertex = static_cast<std::uint8_t*>(out);
        for (std::uint32_t i = 0; i < vertexCount; ++i)
        {
            const SVec3DD& point = shape->m_vertices[i];
            _writeVertex(vertex + static_cast<std::size_t>(i) * VertexSize, static_cast<float>(point.x),
                         static_cast<float>(point.y), color);
        }
        commit();
    }

    void CUIRenderContext::drawLine(float x0, float y0, float x1, float y1)
    {
        // Lines skip the batch, so what was batched earlier is drawn first to stay beneath them.
        flush();
        C3DRenderer* renderer = m_renderer.get();
        if (renderer == nullptr)
        {
            return;
        }
        const SVec4DF& c = m_brush->m_color;
        std::uint8_t packed[4];
        _packColor(SColorF(c.x, c.y, c.z, c.w), packed);
        // Lines get the colour triangles get: quantised to bytes.
        constexpr float unit = 0.003921569f;
        renderer->setColor(SColorF(packed[0] * unit, packed[1] * unit, packed[2] * unit, packed[3] * unit));
        // The end points get the same matrix as batched vertices, so lines and filled rectangles
        // line up.
        renderer->drawLine(m_matrix.transformPoint(SVec3DF(x0, y0, 0.0f)), m_matrix.transformPoint(SVec3DF(x1, y1, 0.0f)));
    }
} // namespace Orvane::Engine
