#pragma once

#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/SColorF.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    enum class TUIShapePrimitiveType : std::int32_t
    {
        None = 0,
        TriangleList = 1,
        TriangleStrip = 2,
        TriangleFan = 3,
    };

    // One contour: a run of the shape's vertices.
    struct SUIShapePrimitive
    {
        std::uint32_t m_firstVertex = 0;
        std::uint32_t m_vertexCount = 0;
    };

    // One filled figure of the classic GUI: closed contours of one colour, tessellated into a
    // triangle list with the odd winding rule, so holes and overlaps come out right.
    class CUIShape : public CReferenced
    {
    public:
        explicit CUIShape(const SColorF& colour);
        ~CUIShape() override;

        // Empties vertices, contours, triangles and bounds; the colour stays.
        virtual void reset();
        virtual void beginPrimitive();
        virtual void addVertex(const SVec3DD& vertex);
        virtual void endPrimitive();
        // Appends the triangles of all contours; call once, after the last contour. Points the
        // tessellator makes at crossings are appended to the vertices.
        virtual void tessellate();

        // Contour points, then crossing points.
        CArray<SVec3DD> m_vertices;
        CArray<SUIShapePrimitive> m_primitives;
        // Three vertex indices per triangle.
        CArray<unsigned int> m_indices;
        // Bounds of the contour points.
        SBox3DD m_bounds;
        SColorF m_colour;

        // Tessellator callbacks' state.
        int m_lastPrimID = -1;
        TUIShapePrimitiveType m_lastPrimType = TUIShapePrimitiveType::None;
        CArray<unsigned int> m_lastPrimIndices;

        // Tessellator callbacks.
        void _onBegin(unsigned int kind);
        void _onVertex(unsigned int index);
        void _onEnd();
        unsigned int _onCombine(const double coordinates[3]);
    };
} // namespace Orvane::Engine
