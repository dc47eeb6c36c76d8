// Where draws land, for the draw-area listener: an immediate primitive's triangles, lines and points through the
// world, view and (jittered) projection matrices and the viewport; any other draw as the whole viewport.
#include "IRenderer/3DRenderer/C3DRenderer.h"

#include <algorithm>

namespace Orvane::Engine
{
    namespace
    {
        struct SScreenPoint
        {
            float x;
            float y;
            // In front of the eye: a primitive with a point behind it may cover anything.
            bool front;
        };

        // Clip-space w below this counts as behind the eye.
        constexpr float C_MIN_W = 1e-6f;
    } // namespace

    void C3DRenderer::_reportViewportArea() const
    {
        if (m_drawAreaListener != nullptr)
        {
            m_drawAreaListener->onDrawArea(m_viewport.m_x, m_viewport.m_y, m_viewport.m_x + m_viewport.m_width,
                                           m_viewport.m_y + m_viewport.m_height);
        }
    }

    void C3DRenderer::_reportImmediateArea() const
    {
        if (m_drawAreaListener == nullptr)
        {
            return;
        }
        const SMatrix44F m = m_world * m_view * m_jitteredProjection;
        const SViewport& vp = m_viewport;
        const auto toScreen = [&m, &vp](const SImmediateModeVertex& v) {
            const float x = v.m_position[0];
            const float y = v.m_position[1];
            const float z = v.m_position[2];
            const float cx = x * m(0, 0) + y * m(1, 0) + z * m(2, 0) + m(3, 0);
            const float cy = x * m(0, 1) + y * m(1, 1) + z * m(2, 1) + m(3, 1);
            const float cw = x * m(0, 3) + y * m(1, 3) + z * m(2, 3) + m(3, 3);
            if (!(cw > C_MIN_W))
            {
                return SScreenPoint{0.0f, 0.0f, false};
            }
            return SScreenPoint{vp.m_x + (cx / cw + 1.0f) * 0.5f * vp.m_width,
                                vp.m_y + (1.0f - cy / cw) * 0.5f * vp.m_height, true};
        };
        const SImmediateModeVertex* vertices = m_immediateVertices.getData();
        const auto count = static_cast<std::uint32_t>(m_immediateVertices.getSize());
        // One pixel more on each side: a point or line is about a pixel wide, and rasterisation rounds.
        const auto report = [this](std::initializer_list<SScreenPoint> points) {
            float x0 = points.begin()->x;
            float x1 = x0;
            float y0 = points.begin()->y;
            float y1 = y0;
            for (const SScreenPoint& p : points)
            {
                if (!p.front)
                {
                    _reportViewportArea();
                    return;
                }
                x0 = std::min(x0, p.x);
                x1 = std::max(x1, p.x);
                y0 = std::min(y0, p.y);
                y1 = std::max(y1, p.y);
            }
            m_drawAreaListener->onDrawArea(x0 - 1.0f, y0 - 1.0f, x1 + 1.0f, y1 + 1.0f);
        };
        const auto triangle = [&](const SImmediateModeVertex& a, const SImmediateModeVertex& b,
                                  const SImmediateModeVertex& c) {
            const SScreenPoint p = toScreen(a);
            const SScreenPoint q = toScreen(b);
            const SScreenPoint r = toScreen(c);
            // The triangles of no area that join strips cover no pixel, but their box may span the screen.
            if (p.front && q.front && r.front && (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x) == 0.0f)
            {
                return;
            }
            report({p, q, r});
        };
        switch (m_primitiveType)
        {
        case TPrimitiveType::TriangleList:
            for (std::uint32_t i = 0; i + 2 < count; i += 3)
            {
                triangle(vertices[i], vertices[i + 1], vertices[i + 2]);
            }
            break;
        case TPrimitiveType::TriangleStrip:
            for (std::uint32_t i = 0; i + 2 < count; ++i)
            {
                triangle(vertices[i], vertices[i + 1], vertices[i + 2]);
            }
            break;
        case TPrimitiveType::LineList:
            for (std::uint32_t i = 0; i + 1 < count; i += 2)
            {
                report({toScreen(vertices[i]), toScreen(vertices[i + 1])});
            }
            break;
        case TPrimitiveType::LineStrip:
            for (std::uint32_t i = 0; i + 1 < count; ++i)
            {
                report({toScreen(vertices[i]), toScreen(vertices[i + 1])});
            }
            break;
        case TPrimitiveType::PointList:
            for (std::uint32_t i = 0; i < count; ++i)
            {
                report({toScreen(vertices[i])});
            }
            break;
        default:
            _reportViewportArea();
            break;
        }
    }
} // namespace Orvane::Engine
