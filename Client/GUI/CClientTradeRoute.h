#pragma once

#include "Common/Game/CGamePathGenerator.h"
#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CCompiledMaterialInstance;
    class CObject;
} // namespace Orvane::Engine

class CHUDPipe;

// One route of the server's trade-route message: a pair of actors, in that order.
struct STradeRouteInfo
{
    std::uint32_t m_fromActorID = 0;
    std::uint32_t m_toActorID = 0;
};

struct SClientTradeRouteData
{
    std::uint32_t m_fromActorID = 0;
    std::uint32_t m_toActorID = 0;
    Orvane::Engine::CRefPtr<Orvane::Engine::CObject> m_object;
    Orvane::Engine::CRefPtr<Orvane::Engine::CCompiledMaterialInstance> m_material;
    // The server no longer lists the route: it fades out, then leaves.
    bool m_removed = false;
    float m_fade = 0.0f;
};

// A ribbon's triangles, relative to the route's midpoint: two vertices per curve point (left, right) and three
// indices per triangle.
struct SClientTradeRibbon
{
    Orvane::Engine::CArray<Orvane::Engine::SVec3DF> m_positions;
    Orvane::Engine::CArray<Orvane::Engine::SVec3DF> m_normals;
    Orvane::Engine::CArray<Orvane::Engine::SVec2DF> m_texCoords;
    Orvane::Engine::CArray<std::uint32_t> m_indices;
};

// The server's trade routes as glowing ribbons in the scene along the flight path between their two actors.
// They fade in while the player's ship warps and out otherwise; a route the server drops fades out and then
// leaves. The ribbons are scene objects of their own: the HUD pipe only steps their fades. Main thread only.
class CClientTradeRoute : public Orvane::Engine::CReferenced
{
public:
    static constexpr const char* C_MATERIAL_NAME = "Textures/Effects/M_TradeRouteInstance";
    // Legs shorter than this carry no ribbon.
    static constexpr double C_MIN_LEG = 500.0;
    static constexpr double C_HALF_WIDTH = 100.0;

    explicit CClientTradeRoute(CHUDPipe* pipe);
    // Every ribbon leaves the scene.
    ~CClientTradeRoute() override;
    CClientTradeRoute(const CClientTradeRoute&) = delete;
    CClientTradeRoute& operator=(const CClientTradeRoute&) = delete;

    // The server's complete list: new pairs are built (a pair in the other order is another route), missing
    // ones fade out, and those faded out leave.
    void setRoutes(const Orvane::Engine::CArray<STradeRouteInfo>& routes);
    // Fades and the colour parameter of every ribbon.
    void update(float dt);
    // The ribbon of a new route; false when an actor is unknown, the path gives no ribbon or there is no
    // material to copy.
    bool buildRoute(SClientTradeRouteData& route);

    // The ribbon along the path from a to z, its normals pointing away from the centre; false without a vertex.
    static bool buildRibbon(const Orvane::Engine::CArray<SGameNavPoint>& path, const Orvane::Engine::SVec3DD& a,
                            const Orvane::Engine::SVec3DD& z, const Orvane::Engine::SVec3DD& centre,
                            SClientTradeRibbon& ribbon);
    // The parameters strictly between t0 and t1, in increasing order, at most 0.1 apart and closer where the
    // cubic (control points q) bends, down to points 1 apart.
    static void subdivideCurve(const Orvane::Engine::SVec3DD (&q)[4], double t0, double t1,
                               const Orvane::Engine::SVec3DD& p0, const Orvane::Engine::SVec3DD& p1,
                               const Orvane::Engine::SVec3DD& d0, const Orvane::Engine::SVec3DD& d1,
                               Orvane::Engine::CArray<double>& output);

    const Orvane::Engine::CArray<SClientTradeRouteData>& getRoutes() const { return m_routes; }

    Orvane::Engine::CWeakPtr<CHUDPipe> m_pipe;
    Orvane::Engine::CArray<SClientTradeRouteData> m_routes;
    Orvane::Engine::CRefPtr<Orvane::Engine::CCompiledMaterialInstance> m_matInst;

private:
    // The route's object leaves the scene; object and material are released.
    static void _release(SClientTradeRouteData& route);
};
