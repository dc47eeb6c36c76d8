#pragma once

#include "IGUI/Path/CUIShape.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/SColorF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>
#include <optional>

namespace Orvane::Engine
{
    enum class TUIPathPrimitiveType : std::int32_t
    {
        MoveTo = 1,
        LineTo = 2,
        QuadraticBezier = 3,
        CubicBezier = 4,
    };

    struct SUIPathPrimitive
    {
        TUIPathPrimitiveType m_type = TUIPathPrimitiveType::MoveTo;
        std::uint32_t m_firstVertex = 0;
        int m_vertexCount = 0;
    };

    struct SUIPathShape
    {
        std::uint32_t m_firstPrimitive = 0;
        // 0 until the shape is closed.
        std::uint32_t m_primitiveCount = 0;
    };

    struct SUIPathBrush
    {
        bool m_fill = true;
        SColorF m_colour;
    };

    struct SUIPathGroup
    {
        std::uint32_t m_firstShape = 0;
        // 0 until the group ends.
        std::uint32_t m_shapeCount = 0;
        SUIPathBrush m_brush;
    };

    // Records outlines in the manner of SVG path data (moves, lines, Bézier curves, elliptic arcs) in
    // groups of shapes with a brush each, and turns every filled group into one tessellatable shape
    // whose contours are the flattened outlines. Relative commands add every point to the current
    // point as it was before the command.
    class CUIPathContext : public CReferenced
    {
    public:
        CUIPathContext() = default;

        void beginGroup(const SUIPathBrush& brush);
        void beginShape();
        void moveTo(const SVec3DD& point, bool relative);
        void lineTo(const SVec3DD& point, bool relative);
        void horizontalLineTo(double x, bool relative);
        void verticalLineTo(double y, bool relative);
        void cubicTo(const SVec3DD& control1, const SVec3DD& control2, const SVec3DD& end, bool relative);
        void quadraticTo(const SVec3DD& control, const SVec3DD& end, bool relative);
        void smoothCubicTo(const SVec3DD& control2, const SVec3DD& end, bool relative);
        void smoothQuadraticTo(const SVec3DD& end, bool relative);
        // Rotation in radians; flags 0 or 1.
        void arcTo(const SVec3DD& radii, double rotation, int largeArc, int sweep, const SVec3DD& end, bool relative);
        // Applies the transform to the shape's vertices; the current point stays untransformed.
        void closeShape();
        void endGroup();
        // One shape per filled group, appended; curves flattened with the quality (the cosine of the
        // largest turn accepted between two halves of a piece).
        void buildShapes(CArray<CRefPtr<CUIShape>>& output, float quality) const;

        CArray<SVec3DD> m_vertices;
        CArray<SUIPathPrimitive> m_primitives;
        CArray<SUIPathShape> m_shapes;
        CArray<SUIPathGroup> m_groups;
        int m_shapeID = -1;
        int m_groupID = -1;
        SVec3DD m_currentPoint;
        SMatrix44D m_transform;

    private:
        void _startCommand();
        void _record(TUIPathPrimitiveType type, std::initializer_list<SVec3DD> vertices);
        void _cubic(const SVec3DD& control1, const SVec3DD& control2, const SVec3DD& end);
        void _quadratic(const SVec3DD& control, const SVec3DD& end);
        SVec3DD _absolute(const SVec3DD& point, bool relative) const
        {
            return relative ? m_currentPoint + point : point;
        }
        void _subdivideQuadratic(CUIShape& shape, const SVec3DD* p, double t0, double t1, float quality) const;
        void _subdivideCubic(CUIShape& shape, const SVec3DD* p, double t0, double t1, float quality) const;

        // The control a following smooth command reflects: set only by the curve command just
        // before it in the same path, as SVG has it.
        std::optional<SVec3DD> m_smoothCubicControl;
        std::optional<SVec3DD> m_smoothQuadraticControl;
    };
} // namespace Orvane::Engine
