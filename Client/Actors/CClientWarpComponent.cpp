/*
 * Shows a tunnel and lights around a warping ship. Each frame updateClientWarp hands an entity's
 * component to _update, which moves a blend towards 1 or 0, has _start create the nodes when a
 * warp begins and _end remove them once the blend has faded. In between, the tunnel is placed from
 * the smoothed velocity, and computeTunnelParameters turns velocity, heading and blend into the
 * values written to its materials. The lights run along the tunnel's own z axis and are carried
 * into world space with its matrix. load has to supply the mesh first; without one no tunnel is
 * created.
 */
#include "Client/Actors/CClientWarpComponent.h"

#include "Client/Actors/CClientActorComponent.h"
#include "Client/CClient.h"
#include "Client/Entities/CClientEntitySystemDeclaration.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Maths/CRGBSpectrum.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Types/CNameTag.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPointLight.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

using namespace Orvane::Engine;

namespace
{
    const CClientEntitySystemDeclaration s_warpSystem("updateClientWarp", {getComponentTypeID<CClientWarpComponent>()},
                                                      {"updateBody"}, CClientWarpComponent::updateClientWarp);

    constexpr const char* C_DEFAULT_TUNNEL = "Particles/Warp/SM_WarpTunnelRound";
    // Below this blend a finished warp's tunnel goes.
    constexpr float C_BLEND_GONE = 0.02f;
    // Light intensity at scale 1 and full blend; _start derives the lights' range from it as well.
    constexpr double C_LIGHT_POWER = 500000.0;

    CApplication* warpApplicationOf(CMyEntity* entity)
    {
        if (CClient* client = CClientActorComponent::clientOf(entity))
        {
            return client->m_application.get();
        }
        CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
        CKorvessa* game = actorComp != nullptr ? actorComp->m_game.get() : nullptr;
        return game != nullptr ? game->m_application.get() : nullptr;
    }

    // From an entity-system job the node leaves the tree at the start of the next scene update.
    void detachWarpNode(CScene* scene, CSceneNode* node)
    {
        if (node == nullptr || node->getParent() == nullptr)
        {
            return;
        }
        if (scene != nullptr)
        {
            scene->requestRemoveChild(node->getParent(), node);
        }
        else
        {
            node->getParent()->removeChild(node);
        }
    }

    // Calls set for the material of each mesh segment. A null object, another kind of mesh
    // instance and a segment without material are passed over, so callers need no checks.
    template <typename TSet> void forEachTunnelMaterial(CObject* object, TSet set)
    {
        auto* instance = object != nullptr ? dynamic_cast<CStaticMeshInstance*>(object->getMeshInstance()) : nullptr;
        if (instance == nullptr)
        {
            return;
        }
        const std::uint32_t count = instance->getSegmentCount();
        for (std::uint32_t i = 0; i < count; ++i)
        {
            CRenderMeshInstance* segment = instance->getSegment(i);
            CCompiledMaterialInstance* material = segment != nullptr ? segment->getMaterialInstance() : nullptr;
            if (material != nullptr)
            {
                set(*material);
            }
        }
    }
} // namespace

// The positions have their full count from here on, while m_lights stays empty until a viewed ship
// warps. All start at the tunnel's origin, so the first lights travel together until their first
// respawn scatters them.
CClientWarpComponent::CClientWarpComponent() : m_smoothedVelocity(0.0, 0.0, 0.0), m_lightPositions(C_LIGHT_COUNT)
{
    for (std::uint32_t i = 0; i < C_LIGHT_COUNT; ++i)
    {
        m_lightPositions[i] = SVec3DD(0.0, 0.0, 0.0);
    }
}

CClientWarpComponent::~CClientWarpComponent()
{
    _end();
    m_warpTunnelMesh = nullptr;
}

// An empty node counts as loaded but leaves no mesh, so _start creates nothing. Scale and spacing
// hand in the member's present value as the fallback.
bool CClientWarpComponent::load(CXMLNode* element)
{
    if (element == nullptr || element->isEmpty())
    {
        return true;
    }
    CString meshName = element->getChild("WarpMesh")->getValue();
    if (meshName.isEmpty())
    {
        meshName = C_DEFAULT_TUNNEL;
    }
    m_tunnelScale = element->getChild("WarpMeshScale")->getFloatValue(m_tunnelScale);
    m_lightSpacing = element->getChild("LightsDist")->getDoubleValue(m_lightSpacing);

    CRefPtr<CNamed> named = CNameManager::findNamed(CNameTag(meshName));
    ORVANE_ASSERT_TEXT(named != nullptr, "tunnelMeshNamed != nullptr");
    m_warpTunnelMesh = CRefPtr<CStaticMesh>(dynamic_cast<CStaticMesh*>(named.get()));
    ORVANE_ASSERT_TEXT(m_warpTunnelMesh != nullptr, "m_warpTunnelMesh");
    if (m_warpTunnelMesh == nullptr)
    {
        logPrint("Warp tunnel '%s' is no static mesh: no tunnel\n", meshName.getBuffer());
    }
    return true;
}

// Only the directions count for the bend. It points along the middle between velocity and forward
// axis and grows with the angle between them: 0 when the ship flies where it points, 5 at 45
// degrees, 10 from 90 degrees on. A velocity of 30000 gives a speed value of 0.1.
CClientWarpComponent::STunnelParameters CClientWarpComponent::computeTunnelParameters(const SVec3DD& smoothedVelocity,
                                                                                    const SVec3DD& forward,
                                                                                    const SMatrix44D& tunnelInverse,
                                                                                    float warpBlend)
{
    STunnelParameters out;
    const SVec3DD u1 = tunnelInverse.rotateVector(smoothedVelocity).normalized();
    const SVec3DD u2 = tunnelInverse.rotateVector(forward).normalized();
    const SVec3DD m = (u1 + u2).scaled(0.5).normalized();
    // Rounding can carry the dot product of two unit vectors just past 1, where acos returns NaN.
    const double cosine = std::clamp(u1.dot(u2), -1.0, 1.0);
    const double k = std::clamp(std::acos(cosine) / (M_PI / 2.0), 0.0, 1.0) * 10.0;
    out.bendX = static_cast<float>(m.x * k);
    out.bendY = static_cast<float>(m.y * k);
    out.bendZ = static_cast<float>(m.z * k);
    out.speed = static_cast<float>(smoothedVelocity.length() / 300000.0);
    const float s = out.speed;
    out.contrast = 20.0f * std::exp(-500.0f * s) + 2.5f;
    // The fourth root lifts small speeds: a speed value of 0.0001 gives a root of 0.1, so 0.9 *
    // 500 + 0.1 * 100000 = 10450 before the blend scales it.
    const float root = std::pow(s, 0.25f);
    out.emissive = ((1.0f - root) * 500.0f + root * 100000.0f) * warpBlend;
    return out;
}

void CClientWarpComponent::updateClientWarp(float dt, CMyEntity* entity)
{
    if (CClientWarpComponent* warp = entity != nullptr ? *entity->getComponent<CClientWarpComponent>() : nullptr)
    {
        warp->_update(dt);
    }
}

void CClientWarpComponent::_update(float dt)
{
    CMyEntity* entity = m_entity.get();
    if (entity == nullptr)
    {
        return;
    }
    CActorComponent* actorComp = *entity->getComponent<CActorComponent>();
    CNodeComponent* nodeComp = *entity->getComponent<CNodeComponent>();
    CWarpComponent* warpComp = *entity->getComponent<CWarpComponent>();
    ORVANE_ASSERT_TEXT(warpComp != nullptr, "warpComp != nullptr");
    CObject* ship = nodeComp != nullptr ? dynamic_cast<CObject*>(nodeComp->m_node.get()) : nullptr;
    if (actorComp == nullptr || warpComp == nullptr || ship == nullptr)
    {
        return;
    }
    const bool warping = warpComp->m_warpMode.getValue() != static_cast<TWarpMode>(0);
    CClient* client = CClientActorComponent::clientOf(entity);
    const bool viewed =
        client != nullptr && client->m_player != nullptr && client->m_player->m_viewedActorID == actorComp->m_actorID;
    // A ship that is not viewed gets a tenth of the size. _start applies the value to the mesh
    // once, while the light intensity reads it each frame.
    const float scale = m_tunnelScale * (viewed ? 1.0f : 0.1f);
    // The power of dt makes the fade independent of the frame rate: 30 percent of the remaining
    // gap closes each second. From 1 the blend needs about 11 seconds to pass C_BLEND_GONE, as 0.7
    // to the power of 11 is about 0.0198.
    m_warpBlend += ((warping ? 1.0f : 0.0f) - m_warpBlend) * (1.0f - std::pow(0.7f, dt));

    CKorvessa* game = client != nullptr ? static_cast<CKorvessa*>(client) : actorComp->m_game.get();
    // Held to the end of the function, over creating, moving and removing nodes. The optional
    // allows for having no game to lock.
    std::optional<std::lock_guard<std::recursive_mutex>> guard;
    if (game != nullptr)
    {
        guard.emplace(game->m_gameLock);
    }
    if (m_tunnel == nullptr && warping)
    {
        _start(scale, viewed);
        if (m_tunnel != nullptr)
        {
            // The member still holds the value of an earlier tunnel, or zero; starting from the
            // present velocity keeps the new tunnel from swinging round.
            m_smoothedVelocity = actorComp->getLinearVelocity();
        }
    }
    if (m_tunnel != nullptr && !warping && m_warpBlend < C_BLEND_GONE)
    {
        _end();
    }
    if (m_tunnel == nullptr)
    {
        return;
    }

    const SVec3DD velocity = actorComp->getLinearVelocity();
    // Closes 40 percent of the gap each second, so in a turn the tunnel lags behind the ship and
    // the bend grows.
    m_smoothedVelocity = SVec3DD::lerp(m_smoothedVelocity, velocity, 1.0 - std::pow(0.6, static_cast<double>(dt)));
    if (ship->isTransformDirty())
    {
        ship->updateTransform();
    }
    const SVec3DF back(static_cast<float>(-m_smoothedVelocity.x), static_cast<float>(-m_smoothedVelocity.y),
                       static_cast<float>(-m_smoothedVelocity.z));
    m_tunnel->setPosition(ship->getWorldPosition());
    m_tunnel->setRotationMatrix(
        SMatrix44F::lookAtRotation(SVec3DF(0.0f, 0.0f, 0.0f), back, SVec3DF(1.0f, 0.0f, 0.0f)));
    // The inverse matrix read for the shader values and the world matrix read for the lights must
    // both include the pose set just above.
    m_tunnel->updateTransform();
    const SMatrix44F rotation = ship->getWorldOrientation().toMatrix();
    const SVec3DF forward = rotation.getRowXYZ(2);
    const STunnelParameters parameters =
        computeTunnelParameters(m_smoothedVelocity, SVec3DD(forward.x, forward.y, forward.z),
                                m_tunnel->getInverseWorldMatrix(), m_warpBlend);

    static const std::uint32_t s_speed = CString("S_Speed").getHash();
    static const std::uint32_t s_contrast = CString("S_Contrast").getHash();
    static const std::uint32_t s_emissive = CString("S_EmissivePower").getHash();
    static const std::uint32_t s_fade = CString("S_Fade").getHash();
    static const std::uint32_t s_distort = CString("S_NormalDistort").getHash();
    static const std::uint32_t s_offset = CString("S_Offset").getHash();
    static const std::uint32_t s_bend = CString("V_Bend").getHash();
    forEachTunnelMaterial(m_tunnel.get(),
                    [&](CCompiledMaterialInstance& material)
                    {
                        material.setFloatParameter(s_speed, parameters.speed);
                        material.setFloatParameter(s_contrast, parameters.contrast);
                        material.setFloatParameter(s_emissive, parameters.emissive);
                        material.setFloatParameter(s_fade, 1.0f);
                        material.setFloatParameter(s_distort, -0.005f);
                        material.setFloatParameter(s_offset, 0.0f);
                        material.setVectorParameter(s_bend, SVec4DF(parameters.bendX, parameters.bendY, parameters.bendZ, 0.0f));
                    });

    const double s = parameters.speed;
    // The scale enters twice, so half the scale gives a quarter of the intensity. The clamp dims
    // the lights only below a velocity of 3, a speed value of 0.00001.
    const float intensity =
        scale * static_cast<float>(C_LIGHT_POWER) * scale * m_warpBlend * std::clamp(parameters.speed * 100000.0f, 0.0f, 1.0f);
    const SMatrix44D& tunnelWorld = m_tunnel->getWorldMatrix();
    const double stride = m_lightSpacing * 2.5;
    for (std::uint64_t j = 0; j < m_lights.getSize() && j < m_lightPositions.getSize(); ++j)
    {
        SVec3DD& p = m_lightPositions[j];
        p.z += ((1.0 - s) * 0.5 + 2.0 * s) * dt * stride;
        // A light beyond half a stride goes back to about half a stride behind the origin,
        // scattered at random, so a few lights pass as an endless stream. The default spacing
        // gives a stride of 0.0375.
        if (p.z > stride * 0.5)
        {
            SVec3DD r;
            r.randomDirection(1.0);
            p = SVec3DD(0.2 * r.x, 0.2 * r.y, 0.2 * r.z - 0.5).scaled(stride);
        }
        m_lights[j]->setPosition(tunnelWorld.transformPoint(p));
        m_lights[j]->setIntensity(intensity);
    }
}

// An early return leaves m_tunnel null, and _update tries again on its next call while the warp
// lasts. Whether there are lights is settled here for the life of the tunnel.
void CClientWarpComponent::_start(float scale, bool viewed)
{
    CApplication* application = warpApplicationOf(m_entity.get());
    CScene* scene = application != nullptr ? application->m_scene.get() : nullptr;
    if (m_warpTunnelMesh == nullptr || scene == nullptr)
    {
        return;
    }
    CSceneNode* world = application->m_sceneRoot != nullptr ? application->m_sceneRoot.get() : scene->getRootNode();
    CRefPtr<CStaticMeshInstance> instance = m_warpTunnelMesh->createInstance();
    ORVANE_ASSERT_TEXT(instance != nullptr, "tunnelMeshInst != nullptr");
    if (instance == nullptr || world == nullptr)
    {
        return;
    }
    // The shader values differ from ship to ship, so the materials must not be shared with other
    // instances of the mesh.
    instance->makeMaterialsUnique();
    m_scene = scene;
    m_tunnel = scene->getResourceManager()->createObject(instance.get(), CNameTag::fromID(CNameTag::UnnamedID));
    m_tunnel->setPosition(SVec3DD(0.0, 0.0, 0.0));
    m_tunnel->setRotationMatrix(SMatrix44F::rotationY(static_cast<float>(M_PI)));
    m_tunnel->setScale(SVec3DD(scale, scale, scale));
    scene->requestAddChild(world, m_tunnel.get());
    if (!viewed)
    {
        return;
    }
    // The distance at which power / (d * d + 1) has fallen to 1/1024: for scale 1, 500000 / 1024 -
    // 1 is about 487, whose root is about 22.1. The max keeps a tiny scale from taking the root of
    // a negative number.
    const double range = std::sqrt(std::max(scale * C_LIGHT_POWER * scale * std::pow(2.0, -10.0) - 1.0, 0.0));
    for (std::uint32_t i = 0; i < C_LIGHT_COUNT; ++i)
    {
        CRefPtr<CPointLight> light = scene->getResourceManager()->createPointLight();
        light->setSpectrum(CRGBSpectrum(0.4f, 0.3f, 1.0f));
        light->setIntensity(0.0);
        light->setRange(range);
        light->setFadeStart(application->m_lightFadeStart);
        light->setFadeEnd(application->m_lightFadeEnd);
        scene->requestAddChild(world, light.get());
        m_lights.add(light);
    }
}

// Works with no tunnel and no lights too, as when the destructor runs for a ship that is not
// warping. The light positions are not cleared.
void CClientWarpComponent::_end()
{
    CScene* scene = m_scene.get();
    detachWarpNode(scene, m_tunnel.get());
    m_tunnel = nullptr;
    for (std::uint64_t i = 0; i < m_lights.getSize(); ++i)
    {
        detachWarpNode(scene, m_lights[i].get());
    }
    m_lights.clear();
}
