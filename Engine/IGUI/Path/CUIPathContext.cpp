/*
 * Records vector path commands and turns them into polygon outlines. Groups hold ranges of shapes,
 * shapes hold ranges of primitives, and primitives hold ranges of vertices, all as indices into
 * flat arrays. The order of calls is beginGroup, beginShape, the drawing commands, closeShape,
 * endGroup, then buildShapes; the range counts are written only on closing, so something left open
 * counts as empty. Drawing commands share the current point and the last control points, while
 * arcs are stored as cubics. Curves become line segments only in buildShapes, so one recording can
 * be built at several qualities.
 */
#include "IGUI/Path/CUIPathContext.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/CMathHelpers.h"

#include <cmath>
#include <numbers>

namespace Orvane::Engine
{
    namespace
    {
        constexpr double TwoPi = 2.0 * std::numbers::pi;

        // The angle from a to b, in [0, 2π).
        double angleBetween(double ax, double ay, double bx, double by)
        {
            // The cross and dot products give the signed angle, and negative results are moved up
            // by a full turn. From (1, 0) to (0, -1) atan2 gives -π/2, which becomes 3π/2.
            double angle = std::atan2(ax * by - ay * bx, ax * bx + ay * by);
            if (angle < 0.0)
            {
                angle += TwoPi;
            }
            // A tiny negative angle plus 2π can round to 2π itself, which would break the
            // half-open range.
            return angle >= TwoPi ? 0.0 : angle;
        }

        // Far enough for any curve a screen shows; far from the origin, doubles can be too coarse for the
        // pieces ever to shrink below a unit, and without a limit the recursion would not end.
        constexpr int MaxSubdivisionDepth = 16;

        bool isFinite(const SVec3DD& v)
        {
            return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
        }

        // Adds the points strictly between t0 and t1, in order; the caller adds the end points.
        // Each step splits at the middle of the parameter range and recurses on both halves. The
        // depth limit keeps one curve to at most 65535 added points.
        template <typename Eval>
        void subdivide(CUIShape& shape, Eval&& eval, double t0, double t1, float quality, int depth = 0)
        {
            if (depth >= MaxSubdivisionDepth)
            {
                return;
            }
            const double tm = (t0 + t1) * 0.5;
            const SVec3DD a = eval(t0);
            const SVec3DD m = eval(tm);
            const SVec3DD z = eval(t1);
            // A curve through points that are not numbers stays the straight line to its end.
            if (!isFinite(a) || !isFinite(m) || !isFinite(z))
            {
                return;
            }
            const SVec3DD d1 = (m - a).normalized();
            const SVec3DD d2 = (z - m).normalized();
            // quality is the cosine of the largest bend accepted between the two half chords, so
            // values nearer 1 give more points. A quadratic from (0, 0) over (10, 10) to (20, 0)
            // has its middle at (10, 5), and the half chords have a dot product of 0.6: a quality
            // of 0.9 splits it, 0.5 does not. Chords of one unit or less are not split further.
            if (d1.dot(d2) >= quality || (z - a).length() <= 1.0)
            {
                return;
            }
            // First half, middle, second half: this order keeps the vertices running along the
            // curve.
            subdivide(shape, eval, t0, tm, quality, depth + 1);
            shape.addVertex(m);
            subdivide(shape, eval, tm, t1, quality, depth + 1);
        }
    } // namespace

    void CUIPathContext::beginGroup(const SUIPathBrush& brush)
    {
        // Fixes the shape count of a group still open before the new one takes over m_groupID.
        endGroup();
        m_groupID = static_cast<int>(m_groups.add(SUIPathGroup{static_cast<std::uint32_t>(m_shapes.getSize()), 0, brush}));
        m_smoothCubicControl.reset();
        m_smoothQuadraticControl.reset();
    }

    void CUIPathContext::beginShape()
    {
        ORVANE_ASSERT(m_groupID != -1);
        closeShape();
        // The primitive count stays 0 until closeShape works it out from how far the array has
        // grown.
        m_shapeID = static_cast<int>(m_shapes.add(SUIPathShape{static_cast<std::uint32_t>(m_primitives.getSize()), 0}));
    }

    void CUIPathContext::_startCommand()
    {
        ORVANE_ASSERT(m_shapeID != -1);
        if (m_primitives.isEmpty())
        {
            // With nothing recorded yet, drawing starts at the origin. The MoveTo supplies the
            // first outline vertex, since lines and curves add only what follows their start.
            m_currentPoint = SVec3DD();
            _record(TUIPathPrimitiveType::MoveTo, {m_currentPoint});
        }
    }

    // Checks all points before storing one, so an exception leaves the arrays unchanged and no
    // primitive refers to half a set of vertices.
    void CUIPathContext::_record(TUIPathPrimitiveType type, std::initializer_list<SVec3DD> vertices)
    {
        for (const SVec3DD& v : vertices)
        {
            if (!isFinite(v))
            {
                ORVANE_RAISE(CInvalidDataException, "Path point is not a finite number\n");
            }
        }
        const auto first = static_cast<std::uint32_t>(m_vertices.getSize());
        for (const SVec3DD& v : vertices)
        {
            m_vertices.add(v);
        }
        m_primitives.add(SUIPathPrimitive{type, first, static_cast<int>(vertices.size())});
    }

    void CUIPathContext::moveTo(const SVec3DD& point, bool relative)
    {
        ORVANE_ASSERT(m_shapeID != -1);
        const SVec3DD p = _absolute(point, relative);
        _record(TUIPathPrimitiveType::MoveTo, {p});
        m_currentPoint = p;
        m_smoothCubicControl.reset();
        m_smoothQuadraticControl.reset();
    }

    void CUIPathContext::lineTo(const SVec3DD& point, bool relative)
    {
        _startCommand();
        const SVec3DD p = _absolute(point, relative);
        _record(TUIPathPrimitiveType::LineTo, {p});
        m_currentPoint = p;
        m_smoothCubicControl.reset();
        m_smoothQuadraticControl.reset();
    }

    void CUIPathContext::horizontalLineTo(double x, bool relative)
    {
        SVec3DD p = m_currentPoint;
        p.x = relative ? m_currentPoint.x + x : x;
        // The coordinate is already absolute, so it goes on as such; passing relative here would
        // add the current point twice.
        lineTo(p, false);
    }

    void CUIPathContext::verticalLineTo(double y, bool relative)
    {
        SVec3DD p = m_currentPoint;
        p.y = relative ? m_currentPoint.y + y : y;
        lineTo(p, false);
    }

    // Stores the start point as well, so that the four vertices describe the curve without the
    // primitive before it. The remembered control is left to the callers, because arcTo also draws
    // through here and must not leave one behind.
    void CUIPathContext::_cubic(const SVec3DD& control1, const SVec3DD& control2, const SVec3DD& end)
    {
        _record(TUIPathPrimitiveType::CubicBezier, {m_currentPoint, control1, control2, end});
        m_currentPoint = end;
    }

    void CUIPathContext::_quadratic(const SVec3DD& control, const SVec3DD& end)
    {
        _record(TUIPathPrimitiveType::QuadraticBezier, {m_currentPoint, control, end});
        m_currentPoint = end;
    }

    void CUIPathContext::cubicTo(const SVec3DD& control1, const SVec3DD& control2, const SVec3DD& end, bool relative)
    {
        _startCommand();
        // The control point is resolved before _cubic moves the current point, and is kept in
        // absolute form for a following smoothCubicTo.
        const SVec3DD c2 = _absolute(control2, relative);
        _cubic(_absolute(control1, relative), c2, _absolute(end, relative));
        m_smoothCubicControl = c2;
        m_smoothQuadraticControl.reset();
    }

    void CUIPathContext::quadraticTo(const SVec3DD& control, const SVec3DD& end, bool relative)
    {
        _startCommand();
        const SVec3DD c = _absolute(control, relative);
        _quadratic(c, _absolute(end, relative));
        m_smoothQuadraticControl = c;
        m_smoothCubicControl.reset();
    }

    void CUIPathContext::smoothCubicTo(const SVec3DD& control2, const SVec3DD& end, bool relative)
    {
        _startCommand();
        const SVec3DD c2 = _absolute(control2, relative);
        const SVec3DD e = _absolute(end, relative);
        // After anything but a cubic the first control is the current point.
        const SVec3DD c1 =
            m_smoothCubicControl ? m_currentPoint.scaled(2.0) - *m_smoothCubicControl : m_currentPoint;
        _cubic(c1, c2, e);
        m_smoothCubicControl = c2;
        m_smoothQuadraticControl.reset();
    }

    void CUIPathContext::smoothQuadraticTo(const SVec3DD& end, bool relative)
    {
        _startCommand();
        const SVec3DD e = _absolute(end, relative);
        if (m_smoothQuadraticControl)
        {
            const SVec3DD c = m_currentPoint.scaled(2.0) - *m_smoothQuadraticControl;
            _quadratic(c, e);
            // The mirrored control is remembered in turn, so a chain of smooth quadratics keeps
            // reflecting.
            m_smoothQuadraticControl = c;
        }
        else
        {
            // Its control would be the current point: a straight line.
            _record(TUIPathPrimitiveType::LineTo, {e});
            m_currentPoint = e;
        }
        m_smoothCubicControl.reset();
    }

    // Converts an arc given by its end points into centre, start angle and sweep, then draws it as
    // cubic pieces of at most a quarter turn. rotation is in radians.
    void CUIPathContext::arcTo(const SVec3DD& radii, double rotation, int largeArc, int sweep, const SVec3DD& end,
                               bool relative)
    {
        _startCommand();
        m_smoothCubicControl.reset();
        m_smoothQuadraticControl.reset();
        const SVec3DD p1 = m_currentPoint;
        const SVec3DD p2 = _absolute(end, relative);
        double rx = radii.x;
        double ry = radii.y;
        // An arc onto its own start draws nothing; one without a radius is a straight line.
        if (p1.x == p2.x && p1.y == p2.y)
        {
            m_currentPoint = p2;
            return;
        }
        if (rx == 0.0 || ry == 0.0)
        {
            _record(TUIPathPrimitiveType::LineTo, {p2});
            m_currentPoint = p2;
            return;
        }

        const double cosPhi = std::cos(rotation);
        const double sinPhi = std::sin(rotation);
        const double hx = (p1.x - p2.x) * 0.5;
        const double hy = (p1.y - p2.y) * 0.5;
        // Half the vector from end to start, turned into the ellipse's own axes. From (0, 0) to
        // (10, 0) without rotation this is (-5, 0).
        const double x1 = cosPhi * hx + sinPhi * hy;
        const double y1 = -sinPhi * hx + cosPhi * hy;

        double c = 0.0;
        // Negative when the radii are too small to span the two end points. In the example, radii
        // of 5 give exactly 0, which puts the centre halfway at (5, 0).
        const double b = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
        if (b >= 0.0)
        {
            c = std::sqrt(b / (rx * rx * y1 * y1 + ry * ry * x1 * x1));
            // Two ellipses pass through both points; the flags choose between their centres, and
            // equal flags take the one on the negative side.
            if (largeArc == sweep && (largeArc == 0 || largeArc == 1))
            {
                c = -c;
            }
        }
        else
        {
            // In double: far-off end points overflow a float scale.
            const double scale = std::sqrt(x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry));
            // Enlarges both radii by the same factor until they just reach, with c left at 0. With
            // end points 20 apart and radii of 5, the scale is 2 and both become 10.
            rx *= scale;
            ry *= scale;
        }
        const double cxr = c * rx * y1 / ry;
        const double cyr = -c * ry * x1 / rx;
        const double cx = cosPhi * cxr - sinPhi * cyr + (p1.x + p2.x) * 0.5;
        const double cy = sinPhi * cxr + cosPhi * cyr + (p1.y + p2.y) * 0.5;

        // Start and end as seen from the centre, scaled to a unit circle so that plain angles can
        // be measured.
        const double ux = (x1 - cxr) / rx;
        const double uy = (y1 - cyr) / ry;
        const double vx = (-x1 - cxr) / rx;
        const double vy = (-y1 - cyr) / ry;
        const double theta1 = angleBetween(1.0, 0.0, ux, uy);
        double delta = angleBetween(ux, uy, vx, vy);
        if (sweep == 0 && delta > 0.0)
        {
            // angleBetween measures one way round only, so sweep 0 takes the rest of the turn
            // backwards: π/2 becomes -3π/2.
            delta -= TwoPi;
        }
        else if (sweep == 1 && delta < 0.0)
        {
            delta += TwoPi;
        }

        // Numbers too large for the arc's sums leave it a straight line.
        if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(rx) || !std::isfinite(ry) ||
            !std::isfinite(theta1) || !std::isfinite(delta))
        {
            _record(TUIPathPrimitiveType::LineTo, {p2});
            m_currentPoint = p2;
            return;
        }
        if (delta != 0.0)
        {
            // A half circle gives 2 pieces and a full turn at most 4. Shorter pieces keep the
            // cubics close to the ellipse.
            const int n = static_cast<int>(std::ceil(std::fabs(delta) * 2.0 / std::numbers::pi));
            const double d = delta / n;
            const double s4 = std::sin(d / 4.0);
            // Length of the control arms relative to the tangent, about 0.552 for a quarter turn.
            // It takes the sign of d, so backward arcs need no separate case.
            const double k = (8.0 / 3.0) * s4 * s4 / std::sin(d / 2.0);
            auto pointAt = [&](double t) {
                return SVec3DD(cx + rx * cosPhi * std::cos(t) - ry * sinPhi * std::sin(t),
                               cy + rx * sinPhi * std::cos(t) + ry * cosPhi * std::sin(t), 0.0);
            };
            auto tangentAt = [&](double t) {
                return SVec3DD(-rx * cosPhi * std::sin(t) - ry * sinPhi * std::cos(t),
                               -rx * sinPhi * std::sin(t) + ry * cosPhi * std::cos(t), 0.0);
            };
            double theta = theta1;
            for (int i = 0; i < n; ++i)
            {
                const SVec3DD start = m_currentPoint;
                const SVec3DD q = pointAt(theta + d);
                // The last piece ends on the end point itself, not on its rounded image on the ellipse.
                _cubic(start + tangentAt(theta).scaled(k), q - tangentAt(theta + d).scaled(k), i + 1 == n ? p2 : q);
                theta += d;
            }
        }
        m_currentPoint = p2;
    }

    void CUIPathContext::closeShape()
    {
        if (m_shapeID == -1)
        {
            return;
        }
        SUIPathShape& shape = m_shapes[static_cast<std::uint64_t>(m_shapeID)];
        // The range is whatever was recorded since beginShape.
        shape.m_primitiveCount = static_cast<std::uint32_t>(m_primitives.getSize()) - shape.m_firstPrimitive;
        for (std::uint32_t p = 0; p < shape.m_primitiveCount; ++p)
        {
            const SUIPathPrimitive& primitive = m_primitives[shape.m_firstPrimitive + p];
            for (int v = 0; v < primitive.m_vertexCount; ++v)
            {
                SVec3DD& vertex = m_vertices[primitive.m_firstVertex + static_cast<std::uint32_t>(v)];
                // Transforms control points rather than finished curves, so the flattening in
                // buildShapes, with its one unit limit, works in transformed units. Each vertex is
                // changed in place once, and clearing m_shapeID keeps a second call from doing it
                // again. The current point stays untransformed for later relative commands.
                vertex = m_transform.transformPoint(vertex);
            }
        }
        m_shapeID = -1;
        m_smoothCubicControl.reset();
        m_smoothQuadraticControl.reset();
    }

    void CUIPathContext::endGroup()
    {
        if (m_groupID == -1)
        {
            return;
        }
        SUIPathGroup& group = m_groups[static_cast<std::uint64_t>(m_groupID)];
        // Shapes must be added before this call to belong to the group.
        group.m_shapeCount = static_cast<std::uint32_t>(m_shapes.getSize()) - group.m_firstShape;
        m_groupID = -1;
    }

    // p points at three consecutive vertices: start, control and end.
    void CUIPathContext::_subdivideQuadratic(CUIShape& shape, const SVec3DD* p, double t0, double t1,
                                             float quality) const
    {
        subdivide(shape, [p](double t) { return evalQuadraticBezier(p[0], p[1], p[2], t); }, t0, t1, quality);
    }

    void CUIPathContext::_subdivideCubic(CUIShape& shape, const SVec3DD* p, double t0, double t1, float quality) const
    {
        subdivide(shape, [p](double t) { return evalCubicBezier(p[0], p[1], p[2], p[3], t); }, t0, t1, quality);
    }

    // Appends one CUIShape per filled group to output, without clearing it. Each path shape in the
    // group becomes one primitive of that CUIShape.
    void CUIPathContext::buildShapes(CArray<CRefPtr<CUIShape>>& output, float quality) const
    {
        for (std::uint64_t g = 0; g < m_groups.getSize(); ++g)
        {
            const SUIPathGroup& group = m_groups[g];
            if (!group.m_brush.m_fill)
            {
                // Groups without a fill produce nothing, so positions in output need not match
                // group numbers.
                continue;
            }
            auto shape = CRefPtr<CUIShape>::adopt(new CUIShape(group.m_brush.m_colour));
            for (std::uint32_t s = 0; s < group.m_shapeCount; ++s)
            {
                const SUIPathShape& pathShape = m_shapes[group.m_firstShape + s];
                shape->beginPrimitive();
                for (std::uint32_t p = 0; p < pathShape.m_primitiveCount; ++p)
                {
                    const SUIPathPrimitive* prim = &m_primitives[pathShape.m_firstPrimitive + p];
                    const SVec3DD* v = m_vertices.getData() + prim->m_firstVertex;
                    switch (prim->m_type)
                    {
                    case TUIPathPrimitiveType::MoveTo:
                    case TUIPathPrimitiveType::LineTo:
                        ORVANE_ASSERT(prim->m_vertexCount == 1);
                        shape->addVertex(v[0]);
                        break;
                    case TUIPathPrimitiveType::QuadraticBezier:
                        ORVANE_ASSERT(prim->m_vertexCount == 3);
                        // The start v[0] is not added, since the primitive before it already ended
                        // there. Subdivision adds the inner points, and the exact end point
                        // follows.
                        _subdivideQuadratic(*shape, v, 0.0, 1.0, quality);
                        shape->addVertex(v[2]);
                        break;
                    case TUIPathPrimitiveType::CubicBezier:
                        ORVANE_ASSERT(prim->m_vertexCount == 4);
                        _subdivideCubic(*shape, v, 0.0, 1.0, quality);
                        shape->addVertex(v[3]);
                        break;
                    }
                }
                shape->endPrimitive();
            }
            output.add(shape);
        }
    }
} // namespace Orvane::Engine
