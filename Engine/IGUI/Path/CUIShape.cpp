/*
 * Collects closed contours as runs of one vertex array and has the GLU tessellator turn them into
 * a flat triangle list. The contours come first, each through beginPrimitive, addVertex and
 * endPrimitive, and then one call to tessellate feeds them to GLU. GLU answers through the free
 * functions, which forward to the shape's underscore methods; these gather the indices of one fan,
 * strip or list at a time and expand it into m_indices. Vertices travel through GLU as indices
 * cast to pointers, not as addresses.
 */
#include "IGUI/Path/CUIShape.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"

#include <GL/glu.h>

#include <cstdint>

namespace Orvane::Engine
{
    namespace
    {
        using TessCallback = void (*)();

        void GLAPIENTRY onBegin(GLenum kind, void* shape)
        {
            static_cast<CUIShape*>(shape)->_onBegin(kind);
        }

        void GLAPIENTRY onVertex(void* vertexData, void* shape)
        {
            static_cast<CUIShape*>(shape)->_onVertex(
                static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(vertexData)));
        }

        void GLAPIENTRY onEnd(void* shape)
        {
            static_cast<CUIShape*>(shape)->_onEnd();
        }

        void GLAPIENTRY onError(GLenum error)
        {
            logPrint("Warning: GluTesselator: error %d\n", static_cast<int>(error));
        }

        // GLU calls this where it needs a vertex that the contours lack, such as a crossing of two
        // edges. The neighbouring vertices and their weights go unused because a vertex here is
        // only a position. The index written to output comes back later as the vertexData of
        // onVertex.
        void GLAPIENTRY onCombine(GLdouble coordinates[3], void*[4], GLfloat[4], void** output, void* shape)
        {
            const unsigned int index = static_cast<CUIShape*>(shape)->_onCombine(coordinates);
            *output = reinterpret_cast<void*>(static_cast<std::uintptr_t>(index));
        }
    } // namespace

    CUIShape::CUIShape(const SColorF& colour) : m_colour(colour) {}

    CUIShape::~CUIShape() = default;

    void CUIShape::reset()
    {
        m_vertices.clear();
        m_primitives.clear();
        m_indices.clear();
        m_lastPrimID = -1;
        m_bounds.setEmpty();
    }

    void CUIShape::beginPrimitive()
    {
        ORVANE_ASSERT(m_lastPrimID == -1);
        // The contour starts at the current end of m_vertices with a count of 0, which addVertex
        // raises. Its points are found by start and count alone, so contours cannot be
        // interleaved.
        m_lastPrimID = static_cast<int>(m_primitives.add(
            SUIShapePrimitive{static_cast<std::uint32_t>(m_vertices.getSize()), 0}));
    }

    void CUIShape::addVertex(const SVec3DD& vertex)
    {
        ORVANE_ASSERT(m_lastPrimID != -1);
        m_vertices.add(vertex);
        // Without an open contour this is the array's out-of-range failure.
        m_primitives.get(static_cast<std::uint64_t>(static_cast<std::int64_t>(m_lastPrimID))).m_vertexCount++;
        m_bounds.extend(vertex);
    }

    void CUIShape::endPrimitive()
    {
        ORVANE_ASSERT(m_lastPrimID != -1);
        m_lastPrimID = -1;
    }

    void CUIShape::tessellate()
    {
        GLUtesselator* tess = gluNewTess();
        if (tess == nullptr)
        {
            logPrint("Warning: GluTesselator: error %d\n", static_cast<int>(GLU_OUT_OF_MEMORY));
            return;
        }
        // A region is filled when its winding number is odd. With two nested squares drawn in the
        // same direction the inner region has 2, in opposite directions 0, so it is a hole either
        // way.
        gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
        // The _DATA variants hand each callback the pointer given to gluTessBeginPolygon, which is
        // how the free functions find their shape.
        gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<TessCallback>(&onBegin));
        gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<TessCallback>(&onVertex));
        gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<TessCallback>(&onEnd));
        gluTessCallback(tess, GLU_TESS_ERROR, reinterpret_cast<TessCallback>(&onError));
        gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<TessCallback>(&onCombine));

        // The coordinates must stay put until the polygon ends; the vertex array may grow meanwhile
        // (crossing points), so the contour points are copied first.
        const std::uint64_t count = m_vertices.getSize();
        CArray<double> coordinates;
        coordinates.reserve(count * 3);
        for (std::uint64_t i = 0; i < count; ++i)
        {
            coordinates.add(m_vertices[i].x);
            coordinates.add(m_vertices[i].y);
            coordinates.add(m_vertices[i].z);
        }
        gluTessBeginPolygon(tess, this);
        for (std::uint64_t p = 0; p < m_primitives.getSize(); ++p)
        {
            const SUIShapePrimitive primitive = m_primitives[p];
            gluTessBeginContour(tess);
            for (std::uint32_t v = 0; v < primitive.m_vertexCount; ++v)
            {
                const std::uintptr_t index = primitive.m_firstVertex + v;
                // There are three doubles per point, so vertex 5 starts at element 15. The index
                // goes along as vertex data and returns unchanged in onVertex.
                gluTessVertex(tess, coordinates.getData() + index * 3, reinterpret_cast<void*>(index));
            }
            gluTessEndContour(tess);
        }
        // GLU emits the triangles during this call, so the coordinates and the shape must live
        // until it returns.
        gluTessEndPolygon(tess);
        gluDeleteTess(tess);
    }

    void CUIShape::_onBegin(unsigned int kind)
    {
        switch (kind)
        {
        case GL_TRIANGLES:
            m_lastPrimType = TUIShapePrimitiveType::TriangleList;
            break;
        case GL_TRIANGLE_STRIP:
            m_lastPrimType = TUIShapePrimitiveType::TriangleStrip;
            break;
        case GL_TRIANGLE_FAN:
            m_lastPrimType = TUIShapePrimitiveType::TriangleFan;
            break;
        default:
            m_lastPrimType = TUIShapePrimitiveType::None;
            break;
        }
        m_lastPrimIndices.clear();
    }

    void CUIShape::_onVertex(unsigned int index)
    {
        m_lastPrimIndices.add(index);
    }

    void CUIShape::_onEnd()
    {
        const std::uint64_t n = m_lastPrimIndices.getSize();
        ORVANE_ASSERT(n >= 3);
        const CArray<unsigned int>& i = m_lastPrimIndices;
        switch (m_lastPrimType)
        {
        case TUIShapePrimitiveType::TriangleFan:
            // A fan of n indices gives n - 2 triangles around the first one: 0 1 2 3 4 becomes 0 1
            // 2, 0 2 3 and 0 3 4.
            for (std::uint64_t j = 2; j < n; ++j)
            {
                m_indices.add(i[0]);
                m_indices.add(i[j - 1]);
                m_indices.add(i[j]);
            }
            break;
        case TUIShapePrimitiveType::TriangleStrip:
            // Odd triangles are turned round so that all keep one orientation.
            for (std::uint64_t j = 0; j + 2 < n; ++j)
            {
                // Indices 0 1 2 3 give 0 1 2 and then 3 2 1.
                if (j % 2 == 0)
                {
                    m_indices.add(i[j]);
                    m_indices.add(i[j + 1]);
                    m_indices.add(i[j + 2]);
                }
                else
                {
                    m_indices.add(i[j + 2]);
                    m_indices.add(i[j + 1]);
                    m_indices.add(i[j]);
                }
            }
            break;
        default:
            ORVANE_ASSERT(m_lastPrimType == TUIShapePrimitiveType::TriangleList);
            for (std::uint64_t j = 0; j < n; ++j)
            {
                m_indices.add(i[j]);
            }
            break;
        }
        m_lastPrimType = TUIShapePrimitiveType::None;
    }

    unsigned int CUIShape::_onCombine(const double coordinates[3])
    {
        return m_vertices.add(SVec3DD(coordinates[0], coordinates[1], coordinates[2]));
    }
} // namespace Orvane::Engine
