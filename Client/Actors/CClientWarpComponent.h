#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"

namespace Orvane::Engine
{
    class CMyEntity;
    class CObject;
    class CPointLight;
    class CScene;
    class CStaticMesh;
    class CXMLNode;
} // namespace Orvane::Engine

// The warp tunnel of a warping ship: a mesh at world level on the ship, turned against its travel, whose
// shader follows the speed, the turn and the warp's fade; the viewed ship also gets six lights streaming
// through it.
class CClientWarpComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    static constexpr std::uint32_t C_LIGHT_COUNT = 6;

    // The tunnel's shader values of one frame.
    struct STunnelParameters
    {
        float bendX = 0.0f;
        float bendY = 0.0f;
        float bendZ = 0.0f;
        float speed = 0.0f;
        float contrast = 0.0f;
        float emissive = 0.0f;
    };

    CClientWarpComponent();
    // The tunnel and the lights leave their parents.
    ~CClientWarpComponent() override;

    // "WarpMesh", "WarpMeshScale", "LightsDist". A mesh name that names no static mesh is reported and leaves
    // the component without tunnel. Always true.
    bool load(Orvane::Engine::CXMLNode* element);

    // The shader values for a smoothed velocity, the ship's forward axis (both in world space), the tunnel's
    // inverse world matrix and the warp blend.
    static STunnelParameters computeTunnelParameters(const Orvane::Engine::SVec3DD& smoothedVelocity,
                                                     const Orvane::Engine::SVec3DD& forward,
                                                     const Orvane::Engine::SMatrix44D& tunnelInverse,
                                                     float warpBlend);

    // The procedure of "updateClientWarp".
    static void updateClientWarp(float dt, Orvane::Engine::CMyEntity* entity);

    Orvane::Engine::CRefPtr<Orvane::Engine::CStaticMesh> m_warpTunnelMesh;
    Orvane::Engine::CRefPtr<Orvane::Engine::CObject> m_tunnel;
    float m_tunnelScale = 1.0f;
    Orvane::Engine::SVec3DD m_smoothedVelocity;
    float m_warpBlend = 0.0f;
    Orvane::Engine::CArray<Orvane::Engine::CRefPtr<Orvane::Engine::CPointLight>> m_lights;
    double m_lightSpacing = 0.015;
    // In the tunnel's frame; kept between warps.
    Orvane::Engine::CArray<Orvane::Engine::SVec3DD> m_lightPositions;

private:
    void _update(float dt);
    void _start(float scale, bool viewed);
    void _end();

    Orvane::Engine::CWeakPtr<Orvane::Engine::CScene> m_scene;
};
