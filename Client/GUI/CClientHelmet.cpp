/*
 * Models the helmet's visor as a piece of an upright cylinder in camera space, with its axis at x
 * = 0 and z = m_axisZ. render draws the textured surface from getVertex, and projectPoint uses
 * intersectVisor to find where the sight line to a world point crosses it. Both paths share the
 * radius, the axis, the half angle and _aspect, so drawn texture coordinates and projected ones
 * agree only while the two use the same formulas.
 */
#include "Client/GUI/CClientHelmet.h"

#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/HUDCoverage.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Orvane::Engine;

namespace
{
    // Half the visor's height as an angle, 11.25 degrees. Multiplied by the aspect ratio it gives
    // half the width, 20 degrees at 16:9.
    constexpr double C_VISOR_HALF_ANGLE = std::numbers::pi / 16.0;
    constexpr double C_VISOR_EPSILON = 1.1920928955078125e-7; // 2^-23
    constexpr std::uint32_t C_VISOR_FORMAT =
        ImmediateFormat::Position | ImmediateFormat::Normal | ImmediateFormat::TexCoord0;

    double visorTanHalfAngle()
    {
        return std::tan(C_VISOR_HALF_ANGLE);
    }
} // namespace

CClientHelmet::CClientHelmet(CHUDPipe* pipe) : m_pipe(pipe) {}

double CClientHelmet::_aspect() const
{
    const CHUDPipe* pipe = m_pipe.get();
    // The fallback also covers a screen without height, which would otherwise divide by zero.
    if (pipe == nullptr || pipe->m_screenSize.y <= 0.0f)
    {
        return 16.0 / 9.0;
    }
    return static_cast<double>(pipe->m_screenSize.x) / static_cast<double>(pipe->m_screenSize.y);
}

// Column 0 lies at the right edge (positive x) with u = 1, and the last column at the left with u
// = 0. j runs from 0 at the bottom to 1 at the top and may be fractional, which lets render cut a
// column into pieces.
CClientHelmet::SVertex CClientHelmet::getVertex(std::uint32_t i, double j) const
{
    const double f = static_cast<double>(i) / static_cast<double>(C_COLUMNS - 1);
    const double alpha = (2.0 * f - 1.0) * C_VISOR_HALF_ANGLE * _aspect() + std::numbers::pi / 2.0;
    SVertex vertex;
    vertex.m_position = SVec3DF(static_cast<float>(std::cos(alpha) * m_radius),
                                static_cast<float>((2.0 * j - 1.0) * visorTanHalfAngle() * m_radius),
                                static_cast<float>(std::sin(alpha) * m_radius + m_axisZ));
    vertex.m_texCoord = SVec2DF(static_cast<float>(1.0 - f), static_cast<float>(1.0 - j));
    return vertex;
}

void CClientHelmet::render(const CHUDCoverage* coverage) const
{
    const CHUDPipe* pipe = m_pipe.get();
    C3DRenderer* renderer = pipe != nullptr ? pipe->getRenderer() : nullptr;
    if (renderer == nullptr)
    {
        return;
    }
    // Corners of a segment's piece: left or right edge, bottom or top.
    static constexpr std::uint32_t C_CORNERS[6][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 0}, {0, 1}, {1, 1}};
    renderer->beginPrimitive(TPrimitiveType::TriangleList, C_VISOR_FORMAT);
    const auto piece = [this, renderer](std::uint32_t i, double bottom, double top) {
        for (const auto& corner : C_CORNERS)
        {
            const SVertex vertex = getVertex(i + corner[0], corner[1] != 0 ? top : bottom);
            renderer->resetVertexColor();
            renderer->setVertexTexCoord(0, vertex.m_texCoord);
            renderer->setVertexPosition(vertex.m_position.x, vertex.m_position.y, vertex.m_position.z);
            renderer->emitVertex();
        }
    };
    for (std::uint32_t i = 0; i + 1 < C_COLUMNS; ++i)
    {
        if (coverage == nullptr)
        {
            piece(i, 0.0, 1.0);
            continue;
        }
        // Texture coordinate v runs down from the top (j = 1).
        coverage->forEachRun(C_COLUMNS - 2 - i, [&piece, i](float v0, float v1) {
            piece(i, 1.0 - static_cast<double>(v1), 1.0 - static_cast<double>(v0));
        });
    }
    renderer->endPrimitive();
}

CClientHelmet::SProjection CClientHelmet::projectPoint(CTransformNode* camera, const SVec3DD& world) const
{
    SVec3DD p = camera->getInverseWorldMatrix().transformPoint(world);
    // A distant point is pulled in along its own direction, so it keeps its place on the visor.
    // The camera must not be null.
    if (p.length() > C_FAR_DISTANCE)
    {
        p = p.normalized().scaled(C_FAR_DISTANCE);
    }
    return intersectVisor(p.x, p.y, p.z);
}

// Walks from the point towards the eye at the origin and solves a quadratic for the distance t at
// which the line meets the cylinder. With radius 1, axis at 0 and the point (0, 0, 10), disc is 1,
// t is 9 and the hit is (0, 0, 1).
CClientHelmet::SProjection CClientHelmet::intersectVisor(double x, double y, double z) const
{
    SProjection result;
    const double radius = m_radius;
    const double c = m_axisZ;
    const SVec3DD d = SVec3DD(x, y, z).normalized();
    const double a = x;
    const double b = z - c;
    const double k = -(a * d.x + b * d.z);
    const double m = d.x * d.x + d.z * d.z;
    const double disc = k * k - (a * a + b * b - radius * radius) * m;
    // Rejects lines that miss or barely graze the cylinder. A line straight up or down gives m = 0
    // and disc = 0, so it leaves here before the division by m.
    if (disc < C_VISOR_EPSILON)
    {
        return result;
    }
    // The smaller root is the first crossing met on the way from the point. It is not positive
    // when the point is already inside the cylinder, and that counts as no hit.
    const double t = (-k - std::sqrt(disc)) / m;
    if (t <= C_VISOR_EPSILON)
    {
        return result;
    }
    const SVec3DD h(a - d.x * t, y - d.y * t, b - d.z * t);
    const SVec3DD flat = SVec3DD(h.x, 0.0, h.z).normalized();
    // The angle is measured from straight ahead around the axis, and acos loses its side, so the
    // sign of x restores it. The clamp guards acos against rounding just past 1.
    double phi = std::acos(std::clamp(flat.z, -1.0, 1.0));
    if (h.x < 0.0)
    {
        phi = -phi;
    }
    const double limit = _aspect() * C_VISOR_HALF_ANGLE;
    if (phi < -limit || phi > limit)
    {
        return result;
    }
    const double top = visorTanHalfAngle() * radius;
    if (h.y < -top || h.y > top)
    {
        return result;
    }
    // h is relative to the axis, so c is added back to z. At 16:9 an angle of 10 degrees gives u =
    // 0.75, and a hit halfway from the middle to the top gives v = 0.25.
    result.m_hit = true;
    result.m_point = SVec3DF(static_cast<float>(h.x), static_cast<float>(h.y), static_cast<float>(h.z + c));
    result.m_coords =
        SVec2DF(static_cast<float>((phi + limit) / (2.0 * limit)), static_cast<float>(1.0 - (h.y + top) / (2.0 * top)));
    return result;
}
