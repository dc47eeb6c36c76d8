/*
 * Shows trade routes as ribbons in space that fade in while the player's ship warps. setRoutes
 * compares the wanted list with m_routes, builds the new ones through buildRoute and marks the
 * missing ones as removed. buildRoute generates a path, has buildRibbon turn it into vertices and
 * hangs the resulting object in the scene. update moves each fade, and a removed route leaves
 * m_routes in a later setRoutes call, once its fade has reached zero.
 */
#include "Client/GUI/CClientTradeRoute.h"

#include "Client/CClient.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/CMathHelpers.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CObject.h"

#include <algorithm>
#include <cmath>

using namespace Orvane::Engine;

namespace
{
    // 2^-23: a fade at or below this is gone.
    constexpr float C_FADE_EPSILON = 1.1920929e-7f;
    // The subdivision's spacing and bend limits.
    constexpr double C_MAX_STEP = 0.1;
    // The cosine of about 2.6 degrees: a sharper turn between two samples asks for another one
    // between them.
    constexpr double C_MIN_BEND_COS = 0.999;
    // Far beyond any path's depth: a guard against a curve of non-finite points.
    constexpr int C_MAX_DEPTH = 64;

    SVec3DD bezier(const SVec3DD (&q)[4], double t)
    {
        return evalCubicBezier(q[0], q[1], q[2], q[3], t);
    }

    // Halves the interval and emits the midpoint between the two recursive calls, so the
    // parameters come out in ascending order. The ends t0 and t1 are left to the caller. A long
    // straight leg over 0 to 1 is split until samples lie 1/16 apart, which gives 15 inner values.
    void subdivide(const SVec3DD (&q)[4], double t0, double t1, const SVec3DD& p0, const SVec3DD& p1,
                   const SVec3DD& d0, const SVec3DD& d1, CArray<double>& output, int depth)
    {
        // Ends closer than one unit get no midpoint, however sharp the bend.
        if ((p0 - p1).dot(p0 - p1) < 1.0 || depth > C_MAX_DEPTH)
        {
            return;
        }
        const double m = (t0 + t1) * 0.5;
        const SVec3DD pm = bezier(q, m);
        // The direction at the midpoint, taken from a small step forward along the curve.
        const SVec3DD dm = (bezier(q, m + 0.0001) - pm).normalized();
        // Each half is refined on its own, so samples gather where the curve bends and stay sparse
        // elsewhere.
        if (m - t0 >= C_MAX_STEP || dm.dot(d0) < C_MIN_BEND_COS)
        {
            subdivide(q, t0, m, p0, pm, d0, dm, output, depth + 1);
        }
        output.add(m);
        if (t1 - m >= C_MAX_STEP || dm.dot(d1) < C_MIN_BEND_COS)
        {
            subdivide(q, m, t1, pm, p1, dm, d1, output, depth + 1);
        }
    }

    SVec3DF toFloat(const SVec3DD& v)
    {
        return SVec3DF(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
    }

    // Passes a null entity through as a null component, so callers need one check.
    template <class T>
    T* routeComponent(CMyEntity* entity)
    {
        return entity != nullptr ? *entity->getComponent<T>() : nullptr;
    }
} // namespace

CClientTradeRoute::CClientTradeRoute(CHUDPipe* pipe) : m_pipe(pipe)
{
    CRefPtr<CNamed> found = CNameManager::findNamed(CNameTag(C_MATERIAL_NAME));
    // The cast gives null both for an unknown name and for an object of another type. buildRoute
    // then refuses every route.
    m_matInst = CRefPtr<CCompiledMaterialInstance>(dynamic_cast<CCompiledMaterialInstance*>(found.get()));
    ORVANE_ASSERT_TEXT(m_matInst != nullptr, "m_matInst != nullptr");
}

CClientTradeRoute::~CClientTradeRoute()
{
    for (std::uint64_t i = 0; i < m_routes.getSize(); ++i)
    {
        // The ribbons hang from the scene's root node, so they have to be detached one by one;
        // clearing the array does not take them out of the scene.
        _release(m_routes[static_cast<unsigned int>(i)]);
    }
    m_routes.clear();
    m_matInst = nullptr;
}

// Takes the object out of the scene, then drops the references. A route without an object, or with
// one that has no parent, is accepted.
void CClientTradeRoute::_release(SClientTradeRouteData& route)
{
    if (route.m_object != nullptr)
    {
        if (CSceneNode* parent = route.m_object->getParent())
        {
            parent->removeChild(route.m_object.get());
        }
    }
    route.m_object = nullptr;
    route.m_material = nullptr;
}

void CClientTradeRoute::setRoutes(const CArray<STradeRouteInfo>& routes)
{
    // Every route counts as removed until the new list names it again.
    for (std::uint64_t i = 0; i < m_routes.getSize(); ++i)
    {
        m_routes[static_cast<unsigned int>(i)].m_removed = true;
    }
    for (std::uint64_t i = 0; i < routes.getSize(); ++i)
    {
        const STradeRouteInfo& info = routes[static_cast<unsigned int>(i)];
        bool known = false;
        for (std::uint64_t j = 0; j < m_routes.getSize() && !known; ++j)
        {
            SClientTradeRouteData& route = m_routes[static_cast<unsigned int>(j)];
            // Direction matters: a route from 5 to 9 is not the same as one from 9 to 5.
            if (route.m_fromActorID == info.m_fromActorID && route.m_toActorID == info.m_toActorID)
            {
                // A route that returns while fading out keeps its mesh and its present fade, so it
                // brightens again without a rebuild.
                route.m_removed = false;
                known = true;
            }
        }
        if (known)
        {
            continue;
        }
        SClientTradeRouteData route;
        route.m_fromActorID = info.m_fromActorID;
        route.m_toActorID = info.m_toActorID;
        // A route that can't be built is not stored, so the next call that lists it tries again.
        if (buildRoute(route))
        {
            m_routes.add(route);
        }
    }
    for (std::uint64_t i = 0; i < m_routes.getSize();)
    {
        SClientTradeRouteData& route = m_routes[static_cast<unsigned int>(i)];
        // A removed route that is still visible stays, so it can finish fading instead of
        // vanishing at once.
        if (route.m_removed && route.m_fade <= C_FADE_EPSILON)
        {
            _release(route);
            m_routes.removeAt(i);
        }
        else
        {
            ++i;
        }
    }
}

// Works out once whether the controlled ship is warping, then applies it to all routes. Without a
// client, player or ship the answer is no, and the routes fade out.
void CClientTradeRoute::update(float dt)
{
    CHUDPipe* pipe = m_pipe.get();
    CClient* client = pipe != nullptr ? pipe->getClient() : nullptr;
    bool warping = false;
    const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    if (player != nullptr && client->m_actorManager != nullptr && player->m_controlledActorID != CClientPlayer::C_NONE)
    {
        CMyEntity* ship = client->m_actorManager->getActor(player->m_controlledActorID);
        const CWarpComponent* warp = routeComponent<CWarpComponent>(ship);
        warping = warp != nullptr && warp->m_warpMode.getValue() != TWarpMode::None;
    }
    const bool hidden = pipe != nullptr && pipe->m_hudLevel == 0;
    for (std::uint64_t i = 0; i < m_routes.getSize(); ++i)
    {
        SClientTradeRouteData& route = m_routes[static_cast<unsigned int>(i)];
        // Only a wanted route during warp brightens; a removed one darkens even then.
        const float step = !route.m_removed && warping ? dt : -dt;
        // At one unit per second a full fade takes a second. HUD level 0 skips the fade and hides
        // the ribbon at once.
        route.m_fade = hidden ? 0.0f : std::clamp(route.m_fade + step, 0.0f, 1.0f);
        if (route.m_material != nullptr)
        {
            // The fade travels as the fourth component of the colour. The material is the route's
            // own copy, so the others keep their values.
            route.m_material->setVectorParameter(CString("colour").getHash(), SVec4DF(0.1f, 0.5f, 1.0f, route.m_fade));
        }
        if (route.m_object != nullptr)
        {
            route.m_object->setEnabled(route.m_fade > C_FADE_EPSILON);
        }
    }
}

void CClientTradeRoute::subdivideCurve(const SVec3DD (&q)[4], double t0, double t1, const SVec3DD& p0,
                                       const SVec3DD& p1, const SVec3DD& d0, const SVec3DD& d1, CArray<double>& output)
{
    subdivide(q, t0, t1, p0, p1, d0, d1, output, 0);
}

// Turns each leg of the path into a cubic curve, samples it and writes two vertices per sample,
// one at each side of the curve. Whatever the ribbon held before is discarded.
bool CClientTradeRoute::buildRibbon(const CArray<SGameNavPoint>& path, const SVec3DD& a, const SVec3DD& z,
                                    const SVec3DD& centre, SClientTradeRibbon& ribbon)
{
    ribbon = SClientTradeRibbon();
    // Vertices are stored relative to this point, and buildRoute places the object at the same
    // point; the two must agree.
    const SVec3DD middle = (a + z).scaled(0.5);
    // Runs on across the legs so that the texture does not start again at each joint.
    double travelled = 0.0;
    for (std::uint64_t i = 0; i + 1 < path.getSize(); ++i)
    {
        const SGameNavPoint& from = path[static_cast<unsigned int>(i)];
        const SGameNavPoint& to = path[static_cast<unsigned int>(i + 1)];
        // The path's own convention: both handle weights of a leg come from its first point.
        const SVec3DD q[4] = {from.position, from.position + from.tangent.scaled(from.startWeight),
                              to.position - to.tangent.scaled(from.endWeight), to.position};
        // A leg this short is left out; the strip then joins its neighbours directly.
        if ((q[3] - q[0]).length() < C_MIN_LEG)
        {
            continue;
        }
        CArray<double> parameters;
        parameters.add(0.0);
        // The end directions come from small steps inside the curve, so no point outside 0 to 1 is
        // evaluated for them.
        subdivideCurve(q, 0.0, 1.0, q[0], q[3], (bezier(q, 0.0001) - q[0]).normalized(),
                       (q[3] - bezier(q, 0.9999)).normalized(), parameters);
        parameters.add(1.0);
        SVec3DD previous;
        for (std::uint64_t j = 0; j < parameters.getSize(); ++j)
        {
            const double t = parameters[static_cast<unsigned int>(j)];
            const SVec3DD v = bezier(q, t);
            // The first sample of a leg has no predecessor within the leg, so it adds no distance.
            if (j > 0)
            {
                travelled += (v - previous).length();
            }
            previous = v;
            // A difference across t, which becomes one-sided at the ends because of the limits 0
            // and 1.
            const SVec3DD tangent =
                (bezier(q, std::min(t + 0.001, 1.0)) - bezier(q, std::max(t - 0.001, 0.0))).normalized();
            // Points away from centre, so the ribbon's face turns outward from it and side runs
            // across the ribbon.
            const SVec3DD normal = (v - centre).normalized();
            const SVec3DD side = normal.cross(tangent).normalized();
            // Narrows the ribbon near both ends: w is 0 up to 100 units from the nearer end and 1
            // from 2600 on. At 1350 units w is 0.5, k is (3 - 1) * 0.25 = 0.5, and the ribbon has
            // half its width. The cubic makes the change smooth at both limits.
            const double w = std::clamp((std::min((v - a).length(), (v - z).length()) - 100.0) / 2500.0, 0.0, 1.0);
            const double k = (3.0 - 2.0 * w) * w * w;
            const SVec3DD offset = side.scaled(C_HALF_WIDTH * k);
            // One unit of u covers 25000 units of travel, and it falls along the route.
            const float u = static_cast<float>(-0.00004 * travelled);
            const SVec3DF n = toFloat(normal);
            // The middle is subtracted in double precision before the cast; large world
            // coordinates would lose detail as floats.
            ribbon.m_positions.add(toFloat(v - offset - middle));
            ribbon.m_positions.add(toFloat(v + offset - middle));
            ribbon.m_normals.add(n);
            ribbon.m_normals.add(n);
            // The texture range shrinks with the width, so the pattern is cropped instead of
            // squeezed: k 0.5 uses 0.25 to 0.75, and k 1 uses 0 to 1.
            ribbon.m_texCoords.add(SVec2DF(u, static_cast<float>(0.5 - k / 2.0)));
            ribbon.m_texCoords.add(SVec2DF(u, static_cast<float>(0.5 + k / 2.0)));
        }
    }
    const std::uint64_t pairs = ribbon.m_positions.getSize() / 2;
    for (std::uint32_t p = 0; p + 1 < pairs; ++p)
    {
        const std::uint32_t b = 2 * p;
        // Two triangles join pair p to the next with the same winding; p 1 gives 2, 3, 4 and 4, 3,
        // 5. Pairs of neighbouring legs are joined too, which keeps the strip unbroken.
        const std::uint32_t triangles[6] = {b, b + 1, b + 2, b + 2, b + 1, b + 3};
        for (std::uint32_t index : triangles)
        {
            ribbon.m_indices.add(index);
        }
    }
    // False when the path has fewer than two points or every leg was too short.
    return !ribbon.m_positions.isEmpty();
}

// Fills the route's material and object and adds the object to the scene. The checks that can
// refuse come before either is created, so a false result leaves nothing to release.
bool CClientTradeRoute::buildRoute(SClientTradeRouteData& route)
{
    CHUDPipe* pipe = m_pipe.get();
    CClient* client = pipe != nullptr ? pipe->getClient() : nullptr;
    CGameActorManager* actors = client != nullptr ? client->m_actorManager.get() : nullptr;
    // Without a template there is no material to give the ribbon (reported at construction).
    if (actors == nullptr || m_matInst == nullptr)
    {
        return false;
    }
    const SActorSnapshot from = actors->getActorState(route.m_fromActorID);
    const SActorSnapshot to = actors->getActorState(route.m_toActorID);
    // Both ends must be known to the actor manager, since their positions fix the path and the
    // ribbon's narrowing.
    if (from.m_actorID == -1 || to.m_actorID == -1)
    {
        return false;
    }
    const SVec3DD a = from.m_position;
    const SVec3DD z = to.m_position;
    auto generator = CRefPtr<CGamePathGenerator>::adopt(new CGamePathGenerator(client));
    generator->generatePath(a, SVec3DD(0.0, 0.0, 0.0), z);

    // The planet nearest to the route's start gives the ribbon its outward direction. If none is
    // found within the starting limit, the world origin serves.
    SVec3DD centre(0.0, 0.0, 0.0);
    double best = 9.999999999e9;
    for (std::uint64_t i = 0; i < actors->m_actors.getSize(); ++i)
    {
        CMyEntity* entity = actors->m_actors[static_cast<unsigned int>(i)].get();
        CActorComponent* actor = routeComponent<CActorComponent>(entity);
        if (actor == nullptr || routeComponent<CPlanetComponent>(entity) == nullptr)
        {
            continue;
        }
        const SVec3DD position = actor->getPosition();
        const double distance = (position - a).length();
        if (distance < best)
        {
            best = distance;
            centre = position;
        }
    }

    SClientTradeRibbon ribbon;
    if (!buildRibbon(generator->m_points, a, z, centre, ribbon))
    {
        return false;
    }
    const auto vertexCount = static_cast<std::uint32_t>(ribbon.m_positions.getSize());
    const auto indexCount = static_cast<std::uint32_t>(ribbon.m_indices.getSize());
    // Every leg kept by buildRibbon adds at least the samples at 0 and 1, so two pairs and six
    // indices are the least expected here. The addresses of first elements taken below depend on
    // arrays that are not empty.
    ORVANE_ASSERT_TEXT(vertexCount > 0, "nbVerts > 0");
    ORVANE_ASSERT_TEXT(indexCount > 0, "nbIndices > 0");
    if (indexCount == 0)
    {
        return false;
    }
    CArray<SVec3DF> tangents;
    CArray<SVec3DF> bitangents;
    // Sized before the call, which is handed plain pointers to the first elements.
    tangents.setSize(vertexCount);
    bitangents.setSize(vertexCount);
    computeTangentFrames(&ribbon.m_positions[0], &ribbon.m_texCoords[0], vertexCount, &ribbon.m_indices[0], indexCount,
                         &tangents[0], &bitangents[0]);
    const SVec2DF* texCoordSets[1] = {&ribbon.m_texCoords[0]};
    C3DRenderer* renderer = pipe->getRenderer();
    CRefPtr<CRenderMesh> mesh = renderer->getGeometryManager()->createRenderMesh(
        CNameTag::fromID(CNameTag::UnnamedID), &ribbon.m_positions[0], &ribbon.m_normals[0], &tangents[0],
        &bitangents[0], texCoordSets, vertexCount, &ribbon.m_indices[0], indexCount);

    // Each route needs its own copy, because update writes the route's fade into it.
    route.m_material = CRefPtr<CCompiledMaterialInstance>::adopt(new CCompiledMaterialInstance(*m_matInst));
    route.m_material->setFloatParameter(CString("depthoffade").getHash(), 2000.0f);
    route.m_material->setFloatParameter(CString("startfade").getHash(), 250.0f);
    CRefPtr<CRenderMeshInstance> instance =
        mesh->createInstance(CNameTag::fromID(CNameTag::UnnamedID), route.m_material.get());
    CScene* scene = pipe->getScene();
    route.m_object = scene->getResourceManager()->createObject(instance.get(), CNameTag::fromID(CNameTag::UnnamedID));
    // Undoes the shift to the middle made in buildRibbon, so the vertices land at their world
    // positions.
    route.m_object->setPosition((a + z).scaled(0.5));
    // A glow: it casts no shadow, takes no lights and stays out of reflections.
    route.m_object->m_castShadows = false;
    route.m_object->m_receiveShadows = false;
    route.m_object->m_visibleInEnvironmentMaps = false;
    // From here on the scene holds the object, and _release has to detach it.
    scene->getRootNode()->addChild(route.m_object.get());
    return true;
}
