// Buffers, geometry bindings, techniques, draw calls, immediate mode and the ready-made shapes.
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/3D/CBoxVolume.h"
#include "IKernel/Maths/3D/CFrustum.h"
#include "IKernel/Maths/3D/CSphereVolume.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        // Capacity, in vertices, that _drawImmediatePrimitive assumes for the immediate-mode
        // buffer. A run that would pass this end is written from position 0 instead, so the buffer
        // behind _uploadImmediateVertices must hold at least this many.
        constexpr std::uint32_t ImmediateBufferVertices = 1024;
        // Maps a byte channel onto 0 to 1: 255 gives 1.0 and 51 gives about 0.2.
        constexpr float ByteToFloat = 1.0f / 255.0f;

        // Accepts the enum values 1 to 5 and raises for the rest, since a cast can put any number
        // into the enum. Callers run it before they draw or change state, so a refused type leaves
        // the counters and immediate mode as they were.
        void checkTopology(TPrimitiveType type)
        {
            const auto value = static_cast<std::uint32_t>(type);
            if (value < 1 || value > 5)
            {
                ORVANE_RAISE(CInvalidOperationException, "Unknown primitive topology!\n");
            }
        }
    } // namespace

    // Creates a buffer to be filled later. Static usage is refused because its contents have to be
    // given at creation; other usages go on to the overload that takes initial data, with null for
    // the data.
    CRefPtr<CVertexBuffer> C3DRenderer::createVertexBuffer(CVertexFormat* format, TBufferUsage usage,
                                                           std::uint32_t count, std::uint32_t flags)
    {
        if (usage == TBufferUsage::Static)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot create a static buffer without providing initial data.\n");
        }
        return createVertexBuffer(format, usage, nullptr, count, flags);
    }

    CRefPtr<CIndexBuffer> C3DRenderer::createIndexBuffer(bool indices32, TBufferUsage usage, std::uint32_t count,
                                                         std::uint32_t flags)
    {
        if (usage == TBufferUsage::Static)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot create a static buffer without providing initial data.\n");
        }
        return createIndexBuffer(indices32, usage, nullptr, count, flags);
    }

    CRefPtr<CStructuredBuffer> C3DRenderer::createStructuredBuffer(TBufferUsage usage, std::uint32_t count,
                                                                   std::uint32_t elementSize, std::uint32_t flags)
    {
        if (usage == TBufferUsage::Static)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot create a static buffer without providing initial data.\n");
        }
        // The initial data is the last argument here, whereas the vertex and index versions take
        // it before the count.
        return createStructuredBuffer(usage, count, elementSize, flags, nullptr);
    }

    // The group is made here with new, without going through a backend hook, and is given the
    // unnamed tag. destroyVertexBufferGroup is the matching delete.
    CRefPtr<CVertexBufferGroup> C3DRenderer::createVertexBufferGroup(CVertexBuffer* const* buffers, std::uint32_t count,
                                                                     CIndexBuffer* indexBuffer)
    {
        return CRefPtr<CVertexBufferGroup>::adopt(
            new CVertexBufferGroup(this, CNameTag::fromID(CNameTag::UnnamedID), buffers, count, indexBuffer));
    }

    CRefPtr<CVertexBufferGroup> C3DRenderer::createVertexBufferGroup(const CRefPtr<CVertexBuffer>* buffers,
                                                                     std::uint32_t count, CIndexBuffer* indexBuffer)
    {
        return CRefPtr<CVertexBufferGroup>::adopt(
            new CVertexBufferGroup(this, CNameTag::fromID(CNameTag::UnnamedID), buffers, count, indexBuffer));
    }

    // This and the destroy methods below end the object's life with delete, so the pointer must
    // not be used afterwards. Null does nothing, as delete ignores it.
    void C3DRenderer::destroyVertexBuffer(CVertexBuffer* buffer)
    {
        delete buffer;
    }

    void C3DRenderer::destroyIndexBuffer(CIndexBuffer* buffer)
    {
        delete buffer;
    }

    void C3DRenderer::destroyStructuredBuffer(CStructuredBuffer* buffer)
    {
        delete buffer;
    }

    void C3DRenderer::destroyVertexBufferGroup(CVertexBufferGroup* group)
    {
        delete group;
    }

    void C3DRenderer::destroyVertexFormat(CVertexFormat* format)
    {
        delete format;
    }

    void C3DRenderer::destroyOcclusionQuery(COcclusionQuery* query)
    {
        delete query;
    }

    // Replaces the whole list rather than adding to it, keeping the order of the array; a count of
    // 0 leaves no vertex buffers bound. A bound group only causes a warning, and the new list is
    // stored and applied all the same.
    void C3DRenderer::setVertexBuffers(CVertexBuffer* const* buffers, std::uint32_t count)
    {
        if (m_boundGroup)
        {
            logPrint("Warning: Binding vertex buffers while a vertex buffer group is bound will reduce performance and "
                     "may cause unexpected behavior!\n");
        }
        // Taken before the old list is released: a buffer may be in both.
        CArray<CRefPtr<CVertexBuffer>> bound;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            bound.add(CRefPtr<CVertexBuffer>(buffers[i]));
        }
        m_boundVertexBuffers = std::move(bound);
        // The helper takes no arguments and works from the members, so the new list has to be in
        // place before this call. The other binding methods keep the same order.
        _applyGeometryBindings();
    }

    // Unwraps the references into a plain pointer array so that both overloads share one path. The
    // array need only live for the call, because the other overload takes its own references.
    void C3DRenderer::setVertexBuffers(const CRefPtr<CVertexBuffer>* buffers, std::uint32_t count)
    {
        CArray<CVertexBuffer*> pointers;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            pointers.add(buffers[i].get());
        }
        setVertexBuffers(pointers.getData(), count);
    }

    void C3DRenderer::setVertexBuffer(CVertexBuffer* buffer)
    {
        // The address of the parameter serves as a one-element array. A null buffer therefore
        // gives a list with one null entry, not an empty list; clearVertexBuffers is the way to
        // empty it.
        setVertexBuffers(&buffer, 1);
    }

    // Binding the group that is already bound does nothing, while binding a different one raises
    // until unbindVertexBufferGroup has been called. Loose vertex and index buffers only cause a
    // warning and stay recorded in their members.
    void C3DRenderer::bindVertexBufferGroup(CVertexBufferGroup* group)
    {
        // Must come before the comparison below: with no group bound, a null argument would match
        // the null member and return without an error.
        if (group == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Cannot bind a null vertex buffer group!\n");
        }
        if (m_boundGroup.get() == group)
        {
            return;
        }
        if (m_boundGroup)
        {
            ORVANE_RAISE(CInternalErrorException, "A vertex buffer group has already been bound to the pipeline!\n");
        }
        if (!m_boundVertexBuffers.isEmpty() || m_boundIndexBuffer)
        {
            logPrint("Warning: Binding a vertex buffer group while other vertex and index buffers are bound will "
                     "reduce performance and may cause unexpected behavior!\n");
        }
        m_boundGroup = group;
        _applyGeometryBindings();
    }

    void C3DRenderer::setIndexBuffer(CIndexBuffer* buffer)
    {
        if (m_boundGroup)
        {
            logPrint("Warning: Binding an index buffer while a vertex buffer group is bound will reduce performance and "
                     "may cause unexpected behavior!\n");
        }
        m_boundIndexBuffer = buffer;
        _applyGeometryBindings();
    }

    // Drops the vertex buffers only; the index buffer and any bound group keep their bindings.
    void C3DRenderer::clearVertexBuffers()
    {
        m_boundVertexBuffers.clear();
        _applyGeometryBindings();
    }

    // Loose buffers recorded earlier are left alone, so the bindings are applied again from those
    // without a group. Calling this with no group bound raises nothing.
    void C3DRenderer::unbindVertexBufferGroup()
    {
        m_boundGroup = nullptr;
        _applyGeometryBindings();
    }

    void C3DRenderer::clearIndexBuffer()
    {
        m_boundIndexBuffer = nullptr;
        _applyGeometryBindings();
    }

    // Only one technique can be attached at a time, and attaching the same one again also raises.
    // Null is accepted when nothing is attached and leaves it that way.
    void C3DRenderer::attachTechnique(CShaderTechnique* technique)
    {
        if (m_attachedTechnique)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Shader technique already attached\n");
        }
        m_attachedTechnique = technique;
        if (technique != nullptr)
        {
            technique->apply();
        }
    }

    void C3DRenderer::detachTechnique()
    {
        if (!m_attachedTechnique)
        {
            ORVANE_RAISE(CInvalidOperationException, "No shader technique currently attached\n");
        }
        // Unbinding comes before the member is cleared, because the member supplies the pointer
        // and may hold the last reference to the technique.
        _unbindTechnique(m_attachedTechnique.get());
        m_attachedTechnique = nullptr;
    }

    // Refused while a compute shader or a technique is attached. That test comes first, so even a
    // null shader raises then; otherwise null returns without attaching anything.
    void C3DRenderer::attachComputeShader(CShader* shader)
    {
        if (m_attachedShader || m_attachedTechnique)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Shader already attached\n");
        }
        if (shader == nullptr)
        {
            return;
        }
        // Bound before it is recorded, so if binding throws, m_attachedShader stays empty and
        // detachComputeShader will not try to unbind it.
        _bindShader(shader);
        m_attachedShader = shader;
    }

    // The shader stays attached afterwards, so several dispatches can follow one attach.
    // Dispatches do not touch the draw call, triangle or pass counters here.
    void C3DRenderer::dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z)
    {
        if (!m_attachedShader)
        {
            ORVANE_RAISE(CInvalidOperationException, "No compute shader currently attached\n");
        }
        _dispatchShader(m_attachedShader.get(), x, y, z);
    }

    void C3DRenderer::detachComputeShader()
    {
        if (!m_attachedShader)
        {
            ORVANE_RAISE(CInvalidOperationException, "No compute shader currently attached\n");
        }
        // As in detachTechnique, the member must still hold the shader while it is being unbound.
        _unbindShader(m_attachedShader.get());
        m_attachedShader = nullptr;
    }

    // Adds one draw call and, if pixels are pending, turns them into a pass. With 100 pixels
    // pending, the first draw adds 1 to the pass count and 100 to the pass pixels; the second
    // finds 0 pending and adds only a draw call.
    void C3DRenderer::_countDrawCall()
    {
        ++m_drawCallCount;
        // The first draw into a binding makes it a pass.
        if (m_pendingPassPixels != 0)
        {
            ++m_passCount;
            m_passPixels += m_pendingPassPixels;
            m_pendingPassPixels = 0;
        }
    }

    // Statistics for one buffer draw: 12 triangles drawn with 3 instances add 36. Immediate mode
    // does not use this, because it counts its triangles once but its draw calls per uploaded
    // piece.
    void C3DRenderer::_countDraw(TPrimitiveType type, std::uint32_t count, std::uint32_t instances)
    {
        _countDrawCall();
        // An instance count of 0 is counted as one copy.
        m_triangleCount += countTriangles(type, count) * std::max(instances, 1u);
    }

    // Without an attached technique the draw is logged and dropped, and no counter changes; an
    // unknown topology raises instead. The draw is counted only after _drawIndexed returns, so one
    // that throws is not counted.
    void C3DRenderer::renderIndices(TPrimitiveType type, std::uint32_t startIndex, std::uint32_t indexCount,
                                    std::int32_t baseVertex)
    {
        if (!m_attachedTechnique)
        {
            logPrint("WARNING: CDX11Renderer::renderIndices() Cannot render geometry without shader attached!\n");
            return;
        }
        checkTopology(type);
        _reportViewportArea();
        // The final 0 marks a draw without instancing, while the statistics below receive 1
        // because one copy is drawn.
        _drawIndexed(type, startIndex, indexCount, baseVertex, 0);
        _countDraw(type, indexCount, 1);
    }

    // Works like renderIndices but hands the instance count on. A count of 0 reaches _drawIndexed
    // with the same arguments as renderIndices would send, and is counted as one copy.
    void C3DRenderer::renderIndicesInstanced(TPrimitiveType type, std::uint32_t startIndex, std::uint32_t indexCount,
                                             std::int32_t baseVertex, std::uint32_t instanceCount)
    {
        if (!m_attachedTechnique)
        {
            logPrint(
                "WARNING: CDX11Renderer::renderIndicesInstanced() Cannot render geometry without shader attached!\n");
            return;
        }
        checkTopology(type);
        _reportViewportArea();
        _drawIndexed(type, startIndex, indexCount, baseVertex, instanceCount);
        _countDraw(type, indexCount, instanceCount);
    }

    // The counterpart of renderIndices for geometry without indices: the same technique and
    // topology checks, and the same order of drawing and counting.
    void C3DRenderer::renderVertices(TPrimitiveType type, std::uint32_t startVertex, std::uint32_t vertexCount)
    {
        if (!m_attachedTechnique)
        {
            logPrint("WARNING: CDX11Renderer::renderVertices() Cannot render geometry without shader attached!\n");
            return;
        }
        checkTopology(type);
        _reportViewportArea();
        _drawVertices(type, startVertex, vertexCount, 0);
        _countDraw(type, vertexCount, 1);
    }

    void C3DRenderer::renderVerticesInstanced(TPrimitiveType type, std::uint32_t startVertex, std::uint32_t vertexCount,
                                              std::uint32_t instanceCount)
    {
        if (!m_attachedTechnique)
        {
            logPrint(
                "WARNING: CDX11Renderer::renderVerticesInstanced() Cannot render geometry without shader attached!\n");
            return;
        }
        // Reached only with a technique attached, so a bad topology raises here but goes unnoticed
        // when the draw has already been dropped above.
        checkTopology(type);
        _reportViewportArea();
        _drawVertices(type, startVertex, vertexCount, instanceCount);
        _countDraw(type, vertexCount, instanceCount);
    }

    // Opens immediate mode. The expected order is beginPrimitive, then the setVertex calls and
    // emitVertex for each vertex, then endPrimitive; primitives cannot be nested. The state, flag
    // and topology checks all come before the first change, so a refused call leaves everything as
    // it was.
    void C3DRenderer::beginPrimitive(TPrimitiveType type, std::uint32_t flags)
    {
        if (m_primitiveOpen)
        {
            ORVANE_RAISE(CInvalidOperationException, "Already rendering a primitive!\n");
        }
        if ((flags & ImmediateFormat::Position) == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid vertex format\n");
        }
        checkTopology(type);
        m_primitiveOpen = true;
        m_primitiveType = type;
        m_primitiveFlags = flags;
        m_immediateVertices.clear();
        // The primitive's vertices go through the immediate buffer, so the loose bindings are
        // dropped. endPrimitive does not bring them back, and callers must bind their buffers
        // again.
        clearVertexBuffers();
        clearIndexBuffer();
        m_primitiveTechniqueAttached = false;
        // A technique attached by the caller takes precedence. Otherwise the flags choose a slot:
        // TexCoord0 gives 1, CubeTexCoord without TexCoord0 gives 2, and anything else gives 0.
        // Position with Normal, for example, uses slot 0.
        if (!m_attachedTechnique)
        {
            CShaderTechnique* technique = m_immediateTechniques[0].get();
            if ((flags & ImmediateFormat::TexCoord0) != 0)
            {
                technique = m_immediateTechniques[1].get();
            }
            else if ((flags & ImmediateFormat::CubeTexCoord) != 0)
            {
                technique = m_immediateTechniques[2].get();
            }
            if (technique != nullptr)
            {
                attachTechnique(technique);
                // Tells endPrimitive that the technique was attached here, so that it leaves one
                // attached by the caller in place.
                m_primitiveTechniqueAttached = true;
            }
        }
    }

    // Loads the renderer's current colour into the pending vertex; its position, normal and
    // texture coordinates keep their values.
    void C3DRenderer::resetVertexColor()
    {
        m_pendingVertex.m_color[0] = m_currentColor.r;
        m_pendingVertex.m_color[1] = m_currentColor.g;
        m_pendingVertex.m_color[2] = m_currentColor.b;
        m_pendingVertex.m_color[3] = m_currentColor.a;
    }

    // The setVertex methods only edit the pending vertex, and emitVertex appends it to the list.
    // Values not set again carry over to the next vertex, so attributes have to be set before the
    // emitVertex they belong to.
    void C3DRenderer::setVertexPosition(float x, float y, float z)
    {
        m_pendingVertex.m_position[0] = x;
        m_pendingVertex.m_position[1] = y;
        m_pendingVertex.m_position[2] = z;
    }

    void C3DRenderer::setVertexNormal(float x, float y, float z)
    {
        m_pendingVertex.m_normal[0] = x;
        m_pendingVertex.m_normal[1] = y;
        m_pendingVertex.m_normal[2] = z;
    }

    void C3DRenderer::setVertexColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
    {
        setVertexColor(SColorF(r * ByteToFloat, g * ByteToFloat, b * ByteToFloat, a * ByteToFloat));
    }

    void C3DRenderer::setVertexColor(const SColorF& color)
    {
        m_pendingVertex.m_color[0] = color.r;
        m_pendingVertex.m_color[1] = color.g;
        m_pendingVertex.m_color[2] = color.b;
        m_pendingVertex.m_color[3] = color.a;
    }

    void C3DRenderer::setVertexColor(const SColorB& color)
    {
        // Goes through the byte overload, which scales the channels to 0 to 1.
        setVertexColor(color.r, color.g, color.b, color.a);
    }

    void C3DRenderer::setVertexTexCoord(std::uint32_t unit, float u, float v, float w)
    {
        setVertexTexCoord(unit, SVec4DF(u, v, w, 0.0f));
    }

    // The shorter overloads end here with the absent components set to 0, so (0.5, 0.25) is stored
    // as (0.5, 0.25, 0, 0).
    void C3DRenderer::setVertexTexCoord(std::uint32_t unit, const SVec4DF& coordinates)
    {
        // The unit indexes a fixed array, so it is checked before any write. Being unsigned, a
        // negative argument turns into a large number and is refused too.
        if (unit > 7)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid texture coordinate unit ID\n");
        }
        m_pendingVertex.m_texCoords[unit][0] = coordinates.x;
        m_pendingVertex.m_texCoords[unit][1] = coordinates.y;
        m_pendingVertex.m_texCoords[unit][2] = coordinates.z;
        m_pendingVertex.m_texCoords[unit][3] = coordinates.w;
    }

    void C3DRenderer::setVertexTexCoord(std::uint32_t unit, const SVec3DF& coordinates)
    {
        setVertexTexCoord(unit, SVec4DF(coordinates.x, coordinates.y, coordinates.z, 0.0f));
    }

    void C3DRenderer::setVertexTexCoord(std::uint32_t unit, const SVec2DF& coordinates)
    {
        setVertexTexCoord(unit, SVec4DF(coordinates.x, coordinates.y, 0.0f, 0.0f));
    }

    // Appends the pending vertex. Without the Color flag its colour is first replaced by the
    // current colour, so setVertexColor has an effect only in primitives opened with that flag.
    void C3DRenderer::emitVertex()
    {
        if ((m_primitiveFlags & ImmediateFormat::Color) == 0)
        {
            resetVertexColor();
        }
        m_immediateVertices.add(m_pendingVertex);
    }

    // Closes the primitive, draws what was emitted, then empties the list and detaches a technique
    // that beginPrimitive attached. A primitive with no vertices draws nothing and raises nothing.
    void C3DRenderer::endPrimitive()
    {
        const bool draw = !m_immediateVertices.isEmpty();
        // Closed first, so that a primitive that cannot be drawn does not keep immediate mode locked.
        m_primitiveOpen = false;
        // Kept in a local so that the member is already reset whichever way the drawing below
        // ends.
        const bool detach = m_primitiveTechniqueAttached;
        m_primitiveTechniqueAttached = false;
        try
        {
            if (draw)
            {
                _drawImmediatePrimitive();
            }
        }
        catch (...)
        {
            // Same clean-up as the normal path, done before the error is passed on. Otherwise the
            // fallback technique would stay attached and the caller's next attachTechnique would
            // raise.
            m_immediateVertices.clear();
            // detachTechnique raises when nothing is attached, which happens if the caller
            // detached it between begin and end. Here that would replace the original error.
            if (detach && m_attachedTechnique)
            {
                detachTechnique();
            }
            throw;
        }
        m_immediateVertices.clear();
        if (detach && m_attachedTechnique)
        {
            detachTechnique();
        }
    }

    // Streams the vertices through a buffer that is filled from front to back. With the write
    // position at 1000, 6 vertices end at 1006 and are appended; 36 would end at 1036, past 1024,
    // so they go to position 0 and the next write starts at 36. Primitives larger than the buffer
    // are drawn in chunks.
    void C3DRenderer::_drawImmediatePrimitive()
    {
        const auto typeValue = static_cast<std::uint32_t>(m_primitiveType);
        // Keeps the value within the rule table that it indexes below.
        if (typeValue > 5)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid primitive type\n");
        }
        const SPrimitiveRule& rule = PrimitiveRules[typeValue];
        const auto total = static_cast<std::uint32_t>(m_immediateVertices.getSize());
        if (total < rule.m_minimum)
        {
            ORVANE_RAISE(CInvalidOperationException, "Immediate primitive does not contain enough vertices\n");
        }
        // Counted once from the full total, so vertices repeated between chunks do not add
        // triangles.
        m_triangleCount += countTriangles(m_primitiveType, total);
        _reportImmediateArea();

        const SImmediateModeVertex* vertices = m_immediateVertices.getData();
        std::uint32_t first = 0;
        std::uint32_t remaining = total;
        while (true)
        {
            if (m_immediateWritePosition + remaining <= ImmediateBufferVertices)
            {
                // False marks an append behind earlier vertices; true is passed wherever writing
                // restarts at 0. If the upload reports failure, the draw and its count are skipped
                // but the write position still moves on.
                if (_uploadImmediateVertices(vertices + first, remaining, m_immediateWritePosition, false))
                {
                    _drawImmediate(m_primitiveType, m_immediateWritePosition, remaining);
                    _countDrawCall();
                }
                m_immediateWritePosition += remaining;
                return;
            }
            m_immediateWritePosition = 0;
            if (remaining <= ImmediateBufferVertices)
            {
                if (_uploadImmediateVertices(vertices + first, remaining, 0, true))
                {
                    _drawImmediate(m_primitiveType, 0, remaining);
                    _countDrawCall();
                }
                m_immediateWritePosition = remaining;
                return;
            }
            // Each chunk is drawn on its own from position 0, so it must fit the buffer, end on a
            // whole primitive and be larger than the overlap, or the loop would make no progress.
            const std::uint32_t chunk = rule.m_chunk;
            if (_uploadImmediateVertices(vertices + first, chunk, 0, true))
            {
                _drawImmediate(m_primitiveType, 0, chunk);
                _countDrawCall();
            }
            m_immediateWritePosition = chunk;
            // The next piece starts m_overlap vertices back, so connected primitives continue
            // across the cut. If a rule had chunk 1000 and overlap 2, 2500 vertices would go on
            // with first 998 and remaining 1502, then 1996 and 504, and the last 504 would be
            // drawn in one piece.
            first += chunk - rule.m_overlap;
            remaining -= chunk - rule.m_overlap;
            // Both values move by the same amount, so their sum has to stay equal to the total.
            if (first + remaining != total)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid immediate mode primitive split\n");
            }
            // A remainder too short to form a primitive raises here, after the earlier chunks have
            // already been submitted.
            if (remaining < rule.m_minimum)
            {
                ORVANE_RAISE(CInvalidOperationException, "Immediate primitive does not contain enough vertices\n");
            }
        }
    }

    // Draws twelve edges, or six faces of two triangles each when solid, which makes 36 vertices.
    // The outline ignores reversed and flags and uses positions only; for the solid form the flags
    // must include Position or beginPrimitive raises.
    void C3DRenderer::drawBox(const SBox3DF& box, bool solid, bool reversed, std::uint32_t flags)
    {
        const float x0 = box.min.x;
        const float y0 = box.min.y;
        const float z0 = box.min.z;
        const float x1 = box.max.x;
        const float y1 = box.max.y;
        const float z1 = box.max.z;
        if (!solid)
        {
            // Pairs of end points: four edges at y0, four at y1, then the four that join them.
            const float lines[24][3] = {
                {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x1, y0, z1}, {x0, y0, z1},
                {x0, y0, z1}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y1, z0}, {x1, y1, z1},
                {x1, y1, z1}, {x0, y1, z1}, {x0, y1, z1}, {x0, y1, z0}, {x0, y0, z0}, {x0, y1, z0},
                {x1, y0, z0}, {x1, y1, z0}, {x1, y0, z1}, {x1, y1, z1}, {x0, y0, z1}, {x0, y1, z1},
            };
            beginPrimitive(TPrimitiveType::LineList, ImmediateFormat::Position);
            for (const auto& corner : lines)
            {
                resetVertexColor();
                setVertexPosition(corner[0], corner[1], corner[2]);
                emitVertex();
            }
            endPrimitive();
            return;
        }

        struct SCorner
        {
            float x, y, z, u, v;
        };
        struct SFace
        {
            float normal[3];
            SCorner corners[6];
        };
        // Corners are repeated per face because each face needs its own normal and texture
        // coordinates. For a box with max above min, the cross product of a triangle's first two
        // edges points into the box: on the y0 face, (0,0,1) and (1,0,1) give (0,1,0) against the
        // normal (0,-1,0). New entries must keep that winding.
        const SFace faces[6] = {
            {{0, -1, 0},
             {{x0, y0, z0, 0, 0}, {x0, y0, z1, 0, 1}, {x1, y0, z1, 1, 1}, {x1, y0, z0, 1, 0}, {x0, y0, z0, 0, 0},
              {x1, y0, z1, 1, 1}}},
            {{0, 1, 0},
             {{x0, y1, z0, 0, 0}, {x1, y1, z0, 1, 0}, {x1, y1, z1, 1, 1}, {x0, y1, z0, 0, 0}, {x1, y1, z1, 1, 1},
              {x0, y1, z1, 0, 1}}},
            {{-1, 0, 0},
             {{x0, y0, z0, 0, 0}, {x0, y1, z0, 0, 1}, {x0, y1, z1, 1, 1}, {x0, y0, z0, 0, 0}, {x0, y1, z1, 1, 1},
              {x0, y0, z1, 1, 0}}},
            {{1, 0, 0},
             {{x1, y0, z0, 0, 0}, {x1, y0, z1, 1, 0}, {x1, y1, z1, 1, 1}, {x1, y0, z0, 0, 0}, {x1, y1, z1, 1, 1},
              {x1, y1, z0, 0, 1}}},
            {{0, 0, -1},
             {{x1, y1, z0, 1, 1}, {x0, y1, z0, 0, 1}, {x0, y0, z0, 0, 0}, {x1, y0, z0, 1, 0}, {x1, y1, z0, 1, 1},
              {x0, y0, z0, 0, 0}}},
            {{0, 0, 1},
             {{x0, y0, z1, 0, 0}, {x0, y1, z1, 0, 1}, {x1, y1, z1, 1, 1}, {x0, y0, z1, 0, 0}, {x1, y1, z1, 1, 1},
              {x1, y0, z1, 1, 0}}},
        };
        beginPrimitive(TPrimitiveType::TriangleList, flags);
        for (const SFace& face : faces)
        {
            for (int triangle = 0; triangle < 2; ++triangle)
            {
                for (int k = 0; k < 3; ++k)
                {
                    // Reversing reads corners 2, 1, 0 and then 5, 4, 3, which flips the winding of
                    // both triangles. The normals are not flipped.
                    const SCorner& corner = face.corners[triangle * 3 + (reversed ? 2 - k : k)];
                    resetVertexColor();
                    setVertexNormal(face.normal[0], face.normal[1], face.normal[2]);
                    setVertexTexCoord(0, corner.u, corner.v, 0.0f);
                    setVertexPosition(corner.x, corner.y, corner.z);
                    emitVertex();
                }
            }
        }
        endPrimitive();
    }

    // Each call is a complete primitive with its own upload and draw, so for many lines it is
    // cheaper to emit them all inside one LineList.
    void C3DRenderer::drawLine(const SVec3DF& start, const SVec3DF& end)
    {
        beginPrimitive(TPrimitiveType::LineList, ImmediateFormat::Position);
        resetVertexColor();
        setVertexPosition(start);
        emitVertex();
        resetVertexColor();
        setVertexPosition(end);
        emitVertex();
        endPrimitive();
    }

    // Splits the surface into stacks times slices cells of two triangles: 16 slices and 8 stacks
    // give 128 cells and 768 vertices. Zero slices or stacks emit nothing, and endPrimitive then
    // draws nothing.
    void C3DRenderer::drawSphere(const SSphere3DF& sphere, std::uint32_t slices, std::uint32_t stacks,
                                 std::uint32_t flags)
    {
        constexpr float Pi = 3.1415927f;
        constexpr float TwoPi = 6.2831855f;
        auto vertex = [&](float phi, float theta, float u, float v) {
            // Theta runs from the +Y pole at 0 to the -Y pole at Pi, and phi turns around the Y
            // axis. Theta Pi/2 with phi 0 gives (0, 0, 1).
            const SVec3DF direction(std::sin(phi) * std::sin(theta), std::cos(theta), std::cos(phi) * std::sin(theta));
            SVec3DF normal = direction;
            const float length = normal.length();
            // The length test avoids a division by zero. Only the normal is rescaled; the position
            // uses the direction as computed.
            normal = length > 0.0f ? SVec3DF(normal.x / length, normal.y / length, normal.z / length) : SVec3DF();
            resetVertexColor();
            setVertexNormal(normal);
            setVertexTexCoord(0, u, v, 0.0f);
            setVertexPosition(sphere.center.x + sphere.radius * direction.x, sphere.center.y + sphere.radius * direction.y,
                              sphere.center.z + sphere.radius * direction.z);
            emitVertex();
        };
        beginPrimitive(TPrimitiveType::TriangleList, flags);
        for (std::uint32_t i = 0; i < stacks; ++i)
        {
            const float theta0 = static_cast<float>(i) * Pi / static_cast<float>(stacks);
            const float theta1 = static_cast<float>(i + 1) * Pi / static_cast<float>(stacks);
            const float v0 = static_cast<float>(i) / static_cast<float>(stacks);
            const float v1 = static_cast<float>(i + 1) / static_cast<float>(stacks);
            for (std::uint32_t j = 0; j < slices; ++j)
            {
                const float phi0 = static_cast<float>(j) * TwoPi / static_cast<float>(slices);
                const float phi1 = static_cast<float>(j + 1) * TwoPi / static_cast<float>(slices);
                const float u0 = static_cast<float>(j) / static_cast<float>(slices);
                const float u1 = static_cast<float>(j + 1) / static_cast<float>(slices);
                // Two triangles that share the diagonal from (phi0, theta1) to (phi1, theta0). In
                // the first stack both theta0 corners lie on the pole, so the first triangle has
                // no area; in the last stack the same happens to the second one.
                vertex(phi0, theta0, u0, v0);
                vertex(phi0, theta1, u0, v1);
                vertex(phi1, theta0, u1, v0);
                vertex(phi1, theta0, u1, v0);
                vertex(phi0, theta1, u0, v1);
                vertex(phi1, theta1, u1, v1);
            }
        }
        endPrimitive();
    }

    // Projects the centre and both axis tips onto the plane and draws lines along the two
    // resulting directions. The axes are not normalised, so their length scales the grid. A
    // halfSize of 100 gives a step of 1, 201 positions and 402 lines, each a separate drawLine
    // call.
    void C3DRenderer::drawPlaneGrid(const SPlane3DD& plane, double halfSize, const SVec3DD& center, const SVec3DD& axisA,
                                    const SVec3DD& axisB)
    {
        const SVec3DD c = plane.projectPoint(center);
        const SVec3DD u = plane.projectPoint(center + axisA) - c;
        const SVec3DD v = plane.projectPoint(center + axisB) - c;
        const double step = halfSize * 0.01;
        // A zero step would leave t unchanged and the loop would not end. Written as a negation,
        // the test also stops NaN.
        if (!(step > 0.0))
        {
            return;
        }
        // The small margin keeps the last line when the repeated additions land slightly above
        // halfSize.
        for (double t = -halfSize; t <= halfSize + 0.0001; t += step)
        {
            // Points are worked out in double and narrowed to float only at the end, which limits
            // rounding far from the origin.
            drawLine(SVec3DF(c + t * u + halfSize * v), SVec3DF(c + t * u - halfSize * v));
            drawLine(SVec3DF(c + t * v + halfSize * u), SVec3DF(c + t * v - halfSize * u));
        }
    }

    // Draws a rectangle at z 0 in the current colour, under whatever matrices are set. Texture
    // coordinates are used only if both arrays are given, limited to the smallest of pairCount,
    // the interpolator count and 8; further pairs are ignored.
    void C3DRenderer::drawQuad2D(const SVec2DF& minimum, const SVec2DF& maximum, std::uint32_t pairCount,
                                 const SVec2DF* minimumUVs, const SVec2DF* maximumUVs)
    {
        std::uint32_t units = 0;
        if (minimumUVs != nullptr && maximumUVs != nullptr)
        {
            units = std::min({pairCount, getTextureInterpolatorCount(), 8u});
        }
        std::uint32_t flags = ImmediateFormat::Position | ImmediateFormat::Color;
        for (std::uint32_t k = 0; k < units; ++k)
        {
            // The coordinate units occupy consecutive bits, so two units set TexCoord0 and the bit
            // above it.
            flags |= ImmediateFormat::TexCoord0 << k;
        }
        const float x0 = minimum.x;
        const float y0 = minimum.y;
        const float x1 = maximum.x;
        const float y1 = maximum.y;
        // Which corner takes the maximum u and v.
        const struct
        {
            float x, y;
            bool maxU, maxV;
        } corners[6] = {{x0, y0, false, false}, {x1, y0, true, false}, {x1, y1, true, true},
                        {x0, y0, false, false}, {x1, y1, true, true}, {x0, y1, false, true}};
        beginPrimitive(TPrimitiveType::TriangleList, flags);
        for (const auto& corner : corners)
        {
            resetVertexColor();
            // The Color flag makes emitVertex keep the pending colour, so the current colour has
            // to be loaded into it here.
            setVertexColor(m_currentColor);
            for (std::uint32_t k = 0; k < units; ++k)
            {
                // Each corner picks its own mix: (x1, y0) takes the maximum u with the minimum v.
                setVertexTexCoord(k, corner.maxU ? maximumUVs[k].x : minimumUVs[k].x,
                                  corner.maxV ? maximumUVs[k].y : minimumUVs[k].y, 0.0f);
            }
            setVertexPosition(corner.x, corner.y, 0.0f);
            emitVertex();
        }
        endPrimitive();
    }

    // If only one of the arrays is given, the quad is drawn without texture coordinates and no
    // error is raised.
    void C3DRenderer::drawQuad2D(const SVec2DF& minimum, const SVec2DF& maximum, const CArray<SVec2DF>* minimumUVs,
                                 const CArray<SVec2DF>* maximumUVs)
    {
        if (minimumUVs != nullptr && maximumUVs != nullptr)
        {
            // The overload below reads both arrays with a single count, so a shorter one would be
            // read past its end.
            if (minimumUVs->getSize() != maximumUVs->getSize())
            {
                ORVANE_RAISE(CInvalidArgumentException, "Min and Max UVs size not identical\n");
            }
            drawQuad2D(minimum, maximum, static_cast<std::uint32_t>(minimumUVs->getSize()), minimumUVs->getData(),
                       maximumUVs->getData());
            return;
        }
        drawQuad2D(minimum, maximum, 0, nullptr, nullptr);
    }

    void C3DRenderer::renderFullScreenQuad(std::uint32_t textureCount)
    {
        renderFullScreenQuad(textureCount, 0.0f);
    }

    // Covers the viewport with corners given directly as -1 to 1, which works because all three
    // matrices are set to identity. They are not restored, so the caller must set its own again
    // before drawing a scene. The count is checked first, so a refused call leaves the matrices
    // alone.
    void C3DRenderer::renderFullScreenQuad(std::uint32_t textureCount, float depth)
    {
        // Eight texture-coordinate units: a ninth would collide with the cube flag and throw mid-quad.
        if (textureCount > 8)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Full screen quad does not support more than 8 textures\n");
        }
        const SMatrix44F identity;
        setProjectionMatrix(identity);
        setViewMatrix(identity);
        setWorldMatrix(identity);
        std::uint32_t flags = ImmediateFormat::Position | ImmediateFormat::Normal | ImmediateFormat::Color;
        for (std::uint32_t k = 0; k < textureCount; ++k)
        {
            flags |= ImmediateFormat::TexCoord0 << k;
        }
        // Each row is x, y, u, v. V runs against y, so the bottom edge at y -1 gets v 1 and the
        // top edge gets v 0. The order lets a four-vertex strip form both triangles.
        const float corners[4][4] = {{-1, -1, 0, 1}, {1, -1, 1, 1}, {-1, 1, 0, 0}, {1, 1, 1, 0}};
        beginPrimitive(TPrimitiveType::TriangleStrip, flags);
        for (const auto& corner : corners)
        {
            resetVertexColor();
            setVertexColor(m_currentColor);
            setVertexNormal(0.0f, 0.0f, -1.0f);
            for (std::uint32_t k = 0; k < textureCount; ++k)
            {
                setVertexTexCoord(k, corner[2], corner[3], 0.0f);
            }
            setVertexPosition(corner[0], corner[1], depth);
            emitVertex();
        }
        endPrimitive();
    }

    // Draws a box or frustum as lines and a sphere as triangles, converting double coordinates to
    // float. An unhandled type draws nothing, though the colour has been set by then.
    void C3DRenderer::drawVolume(const CVolume& volume, const SColorF& color)
    {
        // The shapes below ask for positions only, so emitVertex takes their colour from the
        // renderer's current one. It stays set after the call.
        setColor(color);
        switch (volume.getType())
        {
        case TVolumeType::Box:
        {
            // The cast is not checked at run time, so getType must match the real class of the
            // volume; this holds for the other cases as well.
            const SBox3DD& box = static_cast<const CBoxVolume&>(volume).getBox();
            SBox3DF boxF;
            boxF.min = SVec3DF(box.min);
            boxF.max = SVec3DF(box.max);
            drawBox(boxF, false, false, ImmediateFormat::Position);
            return;
        }
        case TVolumeType::Sphere:
        {
            const SSphere3DD& sphere = static_cast<const CSphereVolume&>(volume).getSphere();
            drawSphere(SSphere3DF(SVec3DF(sphere.center), static_cast<float>(sphere.radius)), 16, 8,
                       ImmediateFormat::Position);
            return;
        }
        case TVolumeType::PerspectiveFrustum:
        case TVolumeType::OrthoFrustum:
        case TVolumeType::CustomFrustum:
        {
            const auto& frustum = static_cast<const CFrustum&>(volume);
            // Indices 0 to 3 form one end and 4 to 7 the other, and the last four pairs join them.
            // One is added on reading, so the pair {0, 1} uses getCorner(1) and getCorner(2).
            const int edges[12][2] = {{0, 1}, {3, 2}, {3, 0}, {2, 1}, {4, 5}, {7, 6},
                                      {7, 4}, {6, 5}, {5, 1}, {4, 0}, {6, 2}, {7, 3}};
            beginPrimitive(TPrimitiveType::LineList, ImmediateFormat::Position);
            for (const auto& edge : edges)
            {
                for (int end : edge)
                {
                    resetVertexColor();
                    // Corner 0 of the frustum is its apex; the eight box corners follow.
                    setVertexPosition(SVec3DF(frustum.getCorner(static_cast<unsigned int>(end + 1))));
                    emitVertex();
                }
            }
            endPrimitive();
            return;
        }
        default:
            return;
        }
    }
} // namespace Orvane::Engine
