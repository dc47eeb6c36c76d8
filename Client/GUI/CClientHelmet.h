#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CTransformNode;
}

class CHUDCoverage;
class CHUDPipe;

// The curved visor the HUD buffer is shown on: a band of a vertical cylinder around the viewer's head, in camera
// space (camera at the origin, x right, y up, z forward). Its axis is the line x = 0, z = m_axisZ. The band spans
// the angle [-A pi/16, A pi/16] around the axis (A the window's aspect ratio, read at every call) and the height
// [-tan(pi/16) R, tan(pi/16) R]. It maps world points to the visor point the viewer sees them through and to the
// matching HUD buffer coordinates, so that markers drawn flat land over their targets once the buffer is curved.
class CClientHelmet : public Orvane::Engine::CReferenced
{
public:
    static constexpr std::uint32_t C_COLUMNS = 64;
    // Points further than this keep only their direction.
    static constexpr double C_FAR_DISTANCE = 1000.0;

    struct SVertex
    {
        Orvane::Engine::SVec3DF m_position;
        Orvane::Engine::SVec2DF m_texCoord;
    };

    struct SProjection
    {
        bool m_hit = false;
        Orvane::Engine::SVec3DF m_point;
        // HUD buffer coordinates in [0, 1]: u to the right, v downwards.
        Orvane::Engine::SVec2DF m_coords;
    };

    explicit CClientHelmet(CHUDPipe* pipe);

    // Column i in 0..63 (0 at the right edge), at the height j from 0 (bottom) to 1 (top).
    SVertex getVertex(std::uint32_t i, double j) const;
    // The visor as one triangle list of 63 segments; the caller has bound the technique, textures and matrices.
    // With a coverage, each segment only where the coverage's column (counted from the left) has marked cells:
    // the same positions and coordinates there, as a segment is flat and its coordinates follow it linearly.
    void render(const CHUDCoverage* coverage = nullptr) const;
    // The world position through the camera node's inverse world matrix onto the visor. Safe to call from the
    // indicators' parallel pass: it only reads.
    SProjection projectPoint(Orvane::Engine::CTransformNode* camera, const Orvane::Engine::SVec3DD& world) const;
    // The ray from the camera-space point towards the camera, crossed with the visor: no hit when it misses the
    // cylinder, when the point lies on or inside it, or outside the band.
    SProjection intersectVisor(double x, double y, double z) const;

    Orvane::Engine::CWeakPtr<CHUDPipe> m_pipe;
    double m_radius = 0.0;
    double m_axisZ = 0.0;

private:
    // Width / height of the pipe's window.
    double _aspect() const;
};
