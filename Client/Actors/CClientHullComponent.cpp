/*
 * Drives what the client shows of a ship's hull: paint, skin, emissive glow, lights, thrusters,
 * explosions, smoke, contrails and repair particles. Settings come from XML in load, while
 * applySkinAndPaints and refreshFrontLight carry component state over to materials and lights, and
 * the latter also gathers the hull lights that the light pass works on. The frame work enters at
 * updateClientHull, where _update first derives camera distance, visibility, turbo level and
 * engine output, then hands them to the steps that follow, so their order matters. Reads of shared
 * transforms and changes to the scene tree are made under the client lock when there is a client.
 */
#include "Client/Actors/CClientHullComponent.h"

#include "Client/Actors/CClientActorComponent.h"
#include "Client/Actors/ClientSceneChanges.h"
#include "Client/CClient.h"
#include "Client/Effects/CClientEffect.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Entities/CClientEntitySystemDeclaration.h"
#include "Client/Game/CClientWeaponManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CFrontLightComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CHullComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/Actors/CPropulsionComponent.h"
#include "Common/Actors/CTurboBoostComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IEngine/CActorLoader.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/CSphereVolume.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Maths/Rand.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Components/CSocketComponent.h"
#include "ISceneGraph/Components/CThrusterComponent.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CLight.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CSceneResource.h"
#include "ISceneGraph/Nodes/CSpotLight.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

using namespace Orvane::Engine;

namespace
{
    // Nothing refers to this object by name. Its constructor receives the system's name, the
    // component type and the frame procedure, so removing it as unused would cut that procedure
    // off.
    const CClientEntitySystemDeclaration s_hullSystem("updateClientHull", {getComponentTypeID<CClientHullComponent>()},
                                                      {}, CClientHullComponent::updateClientHull);

    // Serves as the limit below which a light's fade threshold or a planet's density counts as
    // zero, and keeps the division by the actor's size in _explode finite when that size is zero.
    constexpr float C_HULL_EPSILON = 1.1920929e-7f;
    constexpr std::uint16_t C_STATUS_HULL_DAMAGED = 0x4;
    // Covers bits 0 to 8, so the hull bit 0x4 is included and a damaged hull smokes as well as
    // exploding. The repairing bit 0x200 is the next one up and does not cause smoke by itself.
    constexpr std::uint16_t C_STATUS_DAMAGED = 0x1FF;
    constexpr std::uint16_t C_STATUS_REPAIRING = 0x200;
    constexpr std::uint32_t C_FIREFLY_GROUPS = 2;
    constexpr std::uint32_t C_DEFAULT_GROUP = 1;
    constexpr int C_SPOT_SHADOW_LIMIT = 512;
    constexpr float C_SPOT_SHADOW_DISTANCE = 1000.0f;
    // The position in this table is cast straight to TClientHullPaintType by parsePaintType, so
    // the order has to follow the enumeration's values.
    constexpr const char* C_PAINT_NAMES[] = {"Default", "None", "Primary", "Secondary"};

    float hullRandom()
    {
        // Gives 0 to 1 as long as the engine's rand stays within 0 to 32767. The callers scale and
        // shift this range themselves.
        return static_cast<float>(Orvane::Engine::rand()) / 32767.0f;
    }

    // Null covers three cases at once: no entity, no node component, or a node that is not a
    // CObject. Callers need a single test.
    CObject* hullObjectOf(CMyEntity* entity)
    {
        CNodeComponent* nodeComp = entity != nullptr ? *entity->getComponent<CNodeComponent>() : nullptr;
        return nodeComp != nullptr ? dynamic_cast<CObject*>(nodeComp->m_node.get()) : nullptr;
    }

    CApplication* hullApplicationOf(CClient* client)
    {
        return client != nullptr ? client->m_application.get() : nullptr;
    }

    CThrusterComponent* hullThrusterOf(CTransformNode* node)
    {
        // The type is looked up by name once, on the first call, and kept for later calls.
        static const std::int32_t s_thrusterType = componentTypeID("Thruster");
        return node != nullptr ? dynamic_cast<CThrusterComponent*>(node->findComponent(s_thrusterType)) : nullptr;
    }

    // 1 without an engine; else on or off, times the failing engine's flicker.
    float engineOutputOf(CMyEntity* entity)
    {
        CEngineComponent* engine = *entity->getComponent<CEngineComponent>();
        if (engine == nullptr)
        {
            return 1.0f;
        }
        return (engine->m_powerState.getValue() == TPowerState::On ? 1.0f : 0.0f) * engine->m_outputFactor;
    }

    // The material a mesh instance draws with: its own, else its render mesh's; null for neither.
    CCompiledMaterialInstance* hullMaterialOf(CRenderMeshInstance* instance)
    {
        return instance != nullptr ? instance->getMaterialInstance() : nullptr;
    }

    // The levels of detail of the object in order while each draws a static mesh instance; false when one
    // does not.
    template <typename TVisit> bool forEachHullLevel(CObject& object, TVisit visit)
    {
        // One level more than getLodCount, so a count of 2 visits levels 0, 1 and 2.
        const std::uint32_t levels = object.getLodCount() + 1;
        for (std::uint32_t level = 0; level < levels; ++level)
        {
            auto* instance = dynamic_cast<CStaticMeshInstance*>(object.getLodMesh(level).get());
            if (instance == nullptr)
            {
                // Levels before this one have already been visited, and what the visitor changed
                // on them stays changed.
                return false;
            }
            visit(*instance);
        }
        return true;
    }

    // What the light pass and the in-view test read of the application's camera, read once under the
    // scene's lock for nodes that jobs share.
    struct SHullCamera
    {
        bool valid = false;
        SVec3DD position;
        SVec3DD forward;
        // Ninety degrees in radians. Both angles keep this value when the camera is not a
        // perspective one.
        double verticalFov = 1.5707964;
        double horizontalFov = 1.5707964;
    };

    // Copies the camera's values so that the caller works on one consistent set after the lock is
    // released. Without an application or a camera the result has valid at false, and its other
    // fields must not be taken for a real view.
    SHullCamera readHullCamera(CApplication* application)
    {
        SHullCamera view;
        CScene* scene = application != nullptr ? application->m_scene.get() : nullptr;
        CCamera* camera = application != nullptr ? application->m_camera.get() : nullptr;
        if (camera == nullptr)
        {
            return view;
        }
        // Stays empty when there is no scene, in which case the camera is read without a lock.
        std::unique_lock<std::mutex> guard;
        if (scene != nullptr)
        {
            guard = std::unique_lock<std::mutex>(scene->getSharedNodeLock());
        }
        // The position and orientation read below come from the world transform, so a pending
        // change has to be worked in first.
        if (camera->isTransformDirty())
        {
            camera->updateTransform();
        }
        view.valid = true;
        view.position = camera->getWorldPosition();
        view.forward = camera->getWorldOrientation().toMatrix().rotateVector(SVec3DD(0.0, 0.0, 1.0));
        if (auto* perspective = dynamic_cast<CPerspectiveCamera*>(camera))
        {
            view.verticalFov = perspective->getFov();
            const double horizontal = perspective->getHorizontalFieldOfView();
            // A camera without a positive horizontal angle has it derived from the vertical one.
            // With 90 degrees vertical and an aspect ratio of 1.7778, tan(45 degrees) is 1,
            // atan(1.7778) is about 60.6 degrees, and the result is about 121.3 degrees, or 2.117
            // radians.
            view.horizontalFov = horizontal > 0.0 ? horizontal
                                                  : 2.0 * std::atan(std::tan(view.verticalFov * 0.5) *
                                                                    perspective->getAspectRatio());
        }
        return view;
    }

    // The actor's pose, read where a node's transform may be brought up to date: under the client lock, which the
    // other systems' jobs take for it too.
    struct SHullPose
    {
        SVec3DD position;
        SVec3DD velocity;
        SMatrix44F orientation;
    };

    SHullPose readHullPose(CClient* client, CActorComponent& actorComp)
    {
        std::unique_lock<std::recursive_mutex> guard;
        if (client != nullptr)
        {
            // The mutex is recursive, so a caller that already holds the client lock can read the
            // pose without blocking itself.
            guard = std::unique_lock<std::recursive_mutex>(client->m_gameLock);
        }
        return SHullPose{actorComp.getPosition(), actorComp.getLinearVelocity(), actorComp.getOrientation()};
    }

    // Default leaves the material untouched, whereas None actively sets the paint strength to
    // zero. For the two colours, alpha is the strength and the channels are scaled from 0..255 to
    // 0..1: (255, 128, 0, 51) writes strength 0.2 and colour (1, 0.502, 0, 1).
    void setPaint(CCompiledMaterialInstance& material, TClientHullPaintType paint, const SColorB& primary,
                  const SColorB& secondary)
    {
        static const std::uint32_t s_strength = CString("PaintStrength").getHash();
        static const std::uint32_t s_colour = CString("PaintColour").getHash();
        if (paint == TClientHullPaintType::None)
        {
            material.setFloatParameter(s_strength, 0.0f);
            return;
        }
        if (paint != TClientHullPaintType::Primary && paint != TClientHullPaintType::Secondary)
        {
            return;
        }
        const SColorB& colour = paint == TClientHullPaintType::Primary ? primary : secondary;
        const float k = 1.0f / 255.0f;
        material.setFloatParameter(s_strength, colour.a * k);
        material.setVectorParameter(s_colour, SVec4DF(colour.r * k, colour.g * k, colour.b * k, 1.0f));
    }
} // namespace

CClientHullComponent::CClientHullComponent() : m_dyingEffect("DyingExplosion") {}

// The repair particles are a node this component created and attached itself, so they are taken
// off their parent here. The hull lights and the front light came from the ship's own nodes, and
// for them just the references are dropped.
CClientHullComponent::~CClientHullComponent()
{
    if (m_repairFireflies != nullptr && m_repairFireflies->getParent() != nullptr)
    {
        m_repairFireflies->getParent()->removeChild(m_repairFireflies.get());
    }
    m_repairFireflies = nullptr;
    m_hullLights.clear();
    m_skins.clear();
    m_paints.clear();
    m_frontLight = nullptr;
}

// Matching ignores case. A null or unknown name gives Default, which means the segment's material
// keeps its own paint parameters.
TClientHullPaintType CClientHullComponent::parsePaintType(const char* name)
{
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        if (name != nullptr && equalsNoCaseAscii(name, C_PAINT_NAMES[i]))
        {
            return static_cast<TClientHullPaintType>(i);
        }
    }
    return TClientHullPaintType::Default;
}

// With a null or empty element the members keep their values, yet the thruster part at the end
// still runs. Numbers are read with the member's present value passed along. The result is true on
// every path, so a bad entry is skipped rather than reported to the caller.
bool CClientHullComponent::load(CXMLNode* element)
{
    CMyEntity* entity = m_entity.get();
    CNodeComponent* nodeComp = entity != nullptr ? *entity->getComponent<CNodeComponent>() : nullptr;
    ORVANE_ASSERT_TEXT(nodeComp != nullptr, "nodeComp != nullptr");
    float thrusterScale = 1.0f;
    if (element != nullptr && !element->isEmpty())
    {
        m_emissiveIntensity = element->getChild("EmissiveIntensity")->getFloatValue(m_emissiveIntensity);
        m_mainThrustersEmissive = element->getChild("MainThrustersEmissive")->getFloatValue(m_mainThrustersEmissive);
        thrusterScale = element->getChild("ThrustersEmissiveScale")->getFloatValue(thrusterScale);
        const CArray<CXMLNode*> skins = element->getChildren("Skin");
        for (std::uint64_t i = 0; i < skins.getSize(); ++i)
        {
            const CString& name = skins[i]->getChild("Name")->getValue();
            // A skin is chosen by the ID of its name, so an entry without a name could not be
            // selected.
            if (name.isEmpty())
            {
                continue;
            }
            SClientHullSkin skin;
            skin.m_name = CNameTag(name).getID();
            const CArray<CXMLNode*> instances = skins[i]->getChildren("MeshInstance");
            for (std::uint64_t k = 0; k < instances.getSize(); ++k)
            {
                const CString id = instances[k]->getAttribute("ID", CString("0"));
                // IDs and materials are parallel arrays: applySkinAndPaints reads both with the
                // same index, so they must grow together. An entry without an ID attribute is
                // meant for segment 0.
                skin.m_meshInstIDs.add(static_cast<unsigned int>(parseIntC(id.getBuffer())));
                skin.m_materials.add(CNameTag(instances[k]->getValue()));
            }
            skin.m_colorMap = CNameTag(skins[i]->getChild("ColorMap")->getValue());
            m_skins.add(std::move(skin));
        }
        const CArray<CXMLNode*> paints = element->getChild("Paint")->getChildren("MeshInstance");
        for (std::uint64_t i = 0; i < paints.getSize(); ++i)
        {
            const CString id = paints[i]->getAttribute("ID", CString("0"));
            const auto meshInstID = static_cast<unsigned int>(parseIntC(id.getBuffer()));
            // A negative id reads as a huge one: growing the table to it would take all memory.
            ORVANE_ASSERT_TEXT(meshInstID < C_MAX_PAINTED_INSTANCES, "meshInstID < 64");
            if (meshInstID >= C_MAX_PAINTED_INSTANCES)
            {
                continue;
            }
            // Growing the table fills the gap with Default. Entries for IDs 0 and 3 leave 1 and 2
            // as Default, so those segments are not repainted. Segments past the table's end are
            // treated differently: applySkinAndPaints adds them as None.
            if (m_paints.getSize() <= meshInstID)
            {
                m_paints.resize(meshInstID + 1, TClientHullPaintType::Default);
            }
            // When two entries carry the same ID, the later one wins.
            m_paints[meshInstID] = parsePaintType(paints[i]->getValue().getBuffer());
        }
        m_dyingExplosions = element->getChild("DyingExplosions")->getIntValue(m_dyingExplosions);
        const CString& dyingEffect = element->getChild("DyingEffect")->getValue();
        // An absent or empty name keeps the effect set by the constructor.
        if (!dyingEffect.isEmpty())
        {
            m_dyingEffect = CNameTag(dyingEffect);
        }
        m_dyingEffectScale = element->getChild("DyingEffectScale")->getFloatValue(m_dyingEffectScale);
        m_contrailEffectSize = element->getChild("ContrailEffectSize")->getFloatValue(m_contrailEffectSize);
        m_damageEffectSize = element->getChild("DamageEffectSize")->getFloatValue(m_damageEffectSize);
    }
    if (CThrusterComponent* thruster = hullThrusterOf(nodeComp != nullptr ? nodeComp->m_node.get() : nullptr))
    {
        // Keeps the unscaled distance. applySkinAndPaints divides this stored value rather than
        // the thruster's current one, so calling it repeatedly does not shrink the distance
        // further.
        m_thrusterDrawDistance = thruster->m_activateDistance;
        thruster->m_particleColor = SVec4DF(thrusterScale, thrusterScale, thrusterScale, 1.0f);
    }
    return true;
}

// Works through the levels of detail and, for each, sets the paints first, then swaps in the
// skin's materials, then writes the skin's colour map. It can be called again after a skin or
// paint change. The thruster's draw distance is brought up to date last, and only if every level
// was a static mesh instance.
void CClientHullComponent::applySkinAndPaints()
{
    CMyEntity* entity = m_entity.get();
    CObject* object = hullObjectOf(entity);
    if (object == nullptr)
    {
        return;
    }
    CHullComponent* hull = *entity->getComponent<CHullComponent>();
    // Zero stands for no chosen skin, which is also the result without a hull component. The
    // search below is then skipped and only paints are applied.
    const std::uint32_t selected = hull != nullptr ? hull->m_skinHashName.getValue() : 0u;
    const SClientHullSkin* skin = nullptr;
    for (std::uint64_t i = 0; selected != 0 && i < m_skins.getSize() && skin == nullptr; ++i)
    {
        // The loop condition stops at the first match, so with two skins of the same name the
        // earlier one in the XML is used.
        skin = m_skins[i].m_name == selected ? &m_skins[i] : nullptr;
    }
    // White with alpha 0 is the stand-by without a hull component: the alpha becomes the paint
    // strength, so nothing is painted over the material.
    const SColorB primary = hull != nullptr ? hull->m_primaryPaint.getValue() : SColorB(255, 255, 255, 0);
    const SColorB secondary = hull != nullptr ? hull->m_secondaryPaint.getValue() : SColorB(255, 255, 255, 0);
    static const std::uint32_t s_colourSkin = CString("T_ColourSkin").getHash();

    const bool complete = forEachHullLevel(
        *object,
        [&](CStaticMeshInstance& level)
        {
            const std::uint32_t count = level.getSegmentCount();
            // Guarantees that m_paints[i] below is in range for this level. With 2 entries and 5
            // segments, entries 2 to 4 are added as None. The growth is kept for later levels and
            // calls.
            if (m_paints.getSize() < count)
            {
                m_paints.resize(count, TClientHullPaintType::None);
            }
            for (std::uint32_t i = 0; i < count; ++i)
            {
                if (CCompiledMaterialInstance* material = hullMaterialOf(level.getSegment(i)))
                {
                    setPaint(*material, m_paints[i], primary, secondary);
                }
            }
            // Without a skin the segments keep the materials they have at this point.
            if (skin == nullptr)
            {
                return;
            }
            for (std::uint64_t k = 0; k < skin->m_meshInstIDs.getSize(); ++k)
            {
                const unsigned int id = skin->m_meshInstIDs[k];
                // The same skin is applied to levels with differing segment counts, so an ID this
                // level does not have is passed over instead of being read out of range.
                CRenderMeshInstance* target = id < count ? level.getSegment(id) : nullptr;
                if (target == nullptr)
                {
                    continue;
                }
                CRefPtr<CNamed> named = CNameManager::findNamed(skin->m_materials[k]);
                auto* material = dynamic_cast<CCompiledMaterialInstance*>(named.get());
                // A name that resolves to no material instance leaves the segment as it is, and a
                // material already in place is not set again.
                if (material != nullptr && target->getMaterialInstance() != material)
                {
                    target->setMaterialInstance(material);
                }
            }
            const std::uint32_t map = skin->m_colorMap.getID();
            // A skin may consist of materials alone. Both reserved tags mean that it names no
            // colour map.
            if (map == CNameTag::EmptyID || map == CNameTag::UnnamedID)
            {
                return;
            }
            CRefPtr<CNamed> named = CNameManager::findNamed(skin->m_colorMap);
            auto* skinTex = dynamic_cast<CTexture*>(named.get());
            ORVANE_ASSERT_TEXT(skinTex != nullptr, "skinTex != nullptr");
            // A name of no texture leaves the materials' colour map as it was.
            if (skinTex == nullptr)
            {
                return;
            }
            for (std::uint32_t i = 0; i < count; ++i)
            {
                // The material is fetched anew, because the loop over the skin's entries may have
                // replaced it. The texture therefore lands on the materials now in use.
                if (CCompiledMaterialInstance* material = hullMaterialOf(level.getSegment(i)))
                {
                    material->setTextureParameter(s_colourSkin, skinTex);
                }
            }
        });
    if (!complete)
    {
        return;
    }
    if (CThrusterComponent* thruster = hullThrusterOf(object))
    {
        CApplication* application = hullApplicationOf(CClientActorComponent::clientOf(entity));
        // The rejection factor shortens the draw distance: 2000 with a factor of 2 activates at
        // 1000. Without an application the stored distance is used as it is.
        const double divisor = application != nullptr ? application->m_rejectionFactor : 1.0;
        thruster->setActivateDistance(m_thrusterDrawDistance / divisor);
    }
}

// The first successful call finds the light by its socket, sets it up and gathers the hull lights.
// Later calls skip that block and just copy the component's state and angles. A failed search
// leaves m_frontLight null, so the next call searches again.
void CClientHullComponent::refreshFrontLight()
{
    CMyEntity* entity = m_entity.get();
    CFrontLightComponent* frontLightComp = entity != nullptr ? *entity->getComponent<CFrontLightComponent>() : nullptr;
    if (frontLightComp == nullptr)
    {
        return;
    }
    if (m_frontLight == nullptr)
    {
        CNodeComponent* nodeComp = *entity->getComponent<CNodeComponent>();
        CTransformNode* obj = nodeComp != nullptr ? nodeComp->m_node.get() : nullptr;
        ORVANE_ASSERT_TEXT(obj != nullptr, "obj != nullptr");
        if (obj == nullptr)
        {
            return;
        }
        CClient* client = CClientActorComponent::clientOf(entity);
        CApplication* application = hullApplicationOf(client);
        CRefPtr<CStaticMesh> mesh;
        auto* object = dynamic_cast<CObject*>(obj);
        if (object != nullptr && application != nullptr && application->m_actorLoader != nullptr)
        {
            application->m_actorLoader->getObjectMesh(mesh, object);
        }
        // Nothing further down reads the mesh itself, but its absence stops the setup. This also
        // happens for a node that is not a CObject and for an application without an actor loader.
        if (mesh == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot get mesh from ship actor's object\n");
        }
        static const std::int32_t s_socketType = componentTypeID("Socket");
        const CArray<CComponent*> sockets = obj->getComponents(s_socketType);
        for (std::uint64_t i = 0; i < sockets.getSize(); ++i)
        {
            auto* socket = dynamic_cast<CSocketComponent*>(sockets[i]);
            // The first socket with the wanted name ends the search, even if its node turns out
            // not to be a light. The null check after the loop handles that case.
            if (socket != nullptr && socket->getSocketName() == frontLightComp->m_socket)
            {
                m_frontLight = CRefPtr<CLight>(dynamic_cast<CLight*>(socket->getSocketNode()));
                break;
            }
        }
        ORVANE_ASSERT_TEXT(m_frontLight != nullptr, "m_frontLight != nullptr");
        if (m_frontLight == nullptr)
        {
            return;
        }
        m_frontLight->setEnabled(false);
        // Set before collectHullLights is called below, since that method picks lights by their
        // group mask and must see the front light's new one.
        m_frontLight->m_groupMask = C_FRONT_LIGHT_GROUPS;
        const std::int32_t shadowSize = application != nullptr ? application->m_spotShadowSizeLimit : 0;
        CActorComponent* actorComp = *entity->getComponent<CActorComponent>();
        // Whether this is the ship the player is viewing is tested once, during setup. A later
        // change of the viewed ship does not pass through here again, because m_frontLight is then
        // set.
        const bool viewed = client != nullptr && client->m_player != nullptr && actorComp != nullptr &&
                            client->m_player->m_viewedActorID == actorComp->m_actorID;
        auto* spot = dynamic_cast<CSpotLight*>(m_frontLight.get());
        if (spot != nullptr)
        {
            if (shadowSize != 0 && viewed)
            {
                spot->setCastShadows(true);
                // The setting is capped at 512: 1024 gives 512, while 256 stays 256. A setting of
                // 0 never gets here and means no shadow.
                spot->setShadowMapResolution(
                    static_cast<std::uint32_t>(std::min(shadowSize, C_SPOT_SHADOW_LIMIT)));
                spot->updateVolume();
                spot->setOcclusionFactor(C_SPOT_SHADOW_DISTANCE);
            }
            else
            {
                spot->setCastShadows(false);
            }
        }
        collectHullLights();
    }
    m_frontLight->setEnabled(frontLightComp->m_frontLightState.getValue());
    // The smoothed angles jump to the component's values, so _updateFrontLight starts from the
    // true direction instead of swinging in from an old one.
    m_smoothedPitch = frontLightComp->m_frontLightPitch.getValue();
    m_smoothedYaw = frontLightComp->m_frontLightYaw.getValue();
}

// Rebuilds the list that _lightPass walks from the lights now under the ship's node. It holds the
// client lock throughout, when there is a client, because it traverses a shared node tree.
void CClientHullComponent::collectHullLights()
{
    CMyEntity* entity = m_entity.get();
    CClient* client = CClientActorComponent::clientOf(entity);
    std::unique_lock<std::recursive_mutex> guard;
    if (client != nullptr)
    {
        guard = std::unique_lock<std::recursive_mutex>(client->m_gameLock);
    }
    m_hullLights.clear();
    CNodeComponent* nodeComp = entity != nullptr ? *entity->getComponent<CNodeComponent>() : nullptr;
    CTransformNode* node = nodeComp != nullptr ? nodeComp->m_node.get() : nullptr;
    if (node != nullptr)
    {
        CArray<CSceneNode*> lights;
        node->getNodesByType(CSceneResource::LightBit, lights, false);
        for (std::uint64_t i = 0; i < lights.getSize(); ++i)
        {
            auto* light = dynamic_cast<CLight*>(lights[i]);
            // The mask must equal the default group exactly; a light that belongs to a further
            // group as well is left out. _lightPass asserts the same condition later on.
            if (light == nullptr || light->m_groupMask != C_DEFAULT_GROUP)
            {
                continue;
            }
            SClientHullLight entry;
            // The radius is stored once here, and the pass uses it to judge how large the light
            // appears even while the light is detached from the ship.
            entry.m_radius = light->getWorldSphere()->getSphere().radius;
            // The counted reference keeps the light alive while _lightPass has it taken out of the
            // scene tree.
            entry.m_light = CRefPtr<CLight>(light);
            m_hullLights.add(std::move(entry));
        }
    }
    // Starts the timer high instead of at zero, so that the new list is handled soon rather than
    // after a full waiting period.
    m_lightTimer = 1.0f;
}

// Creates or removes the repair particles. Both directions can be repeated: creating returns early
// when the instance exists, removing when it does not, and neither then takes the lock.
void CClientHullComponent::setRepairFireflies(bool create)
{
    CMyEntity* entity = m_entity.get();
    CNodeComponent* nodeComp = entity != nullptr ? *entity->getComponent<CNodeComponent>() : nullptr;
    CClient* client = CClientActorComponent::clientOf(entity);
    if (create && (nodeComp == nullptr || nodeComp->m_node == nullptr || m_repairFireflies != nullptr))
    {
        return;
    }
    if (!create && m_repairFireflies == nullptr)
    {
        return;
    }
    std::unique_lock<std::recursive_mutex> guard;
    if (client != nullptr)
    {
        guard = std::unique_lock<std::recursive_mutex>(client->m_gameLock);
    }
    CApplication* application = hullApplicationOf(client);
    CScene* scene = application != nullptr ? application->m_scene.get() : nullptr;
    if (!create)
    {
        // The request gets a bare pointer, so the reference is released only after it has been
        // made.
        requestClientRemoveChild(scene, m_repairFireflies.get());
        m_repairFireflies = nullptr;
        return;
    }
    CClientEffectManager* effects = client != nullptr ? client->m_effectManager.get() : nullptr;
    CRefPtr<CClientEffect> effect = effects != nullptr ? effects->findEffect(CNameTag("RepairFireflies").getID())
                                                       : CRefPtr<CClientEffect>();
    CParticleSystem* system = effect != nullptr ? effect->m_particleSystem.get() : nullptr;
    // An effect that cannot be found leaves m_repairFireflies null. _updateFireflies then tries
    // again on the next frame for as long as the repair lasts.
    if (system == nullptr)
    {
        return;
    }
    m_repairFireflies = system->createInstance(CNameTag::fromID(CNameTag::UnnamedID));
    // The component decides itself when the instance goes: _updateFireflies waits for the last
    // particle and then has it removed.
    m_repairFireflies->m_detachWhenDone = false;
    m_repairFireflies->m_groupMask = C_FIREFLY_GROUPS;
    m_repairFireflies->setPosition(SVec3DD(0.0, 0.0, 0.0));
    m_repairFireflies->setOrientation(SQuaternionF());
    CActorComponent* actorComp = *entity->getComponent<CActorComponent>();
    const double size = actorComp != nullptr ? actorComp->m_boundingSize : 0.0;
    // The scale follows the ship: a bounding size of 0.5 gives 10. Without an actor component it
    // is 0.
    m_repairFireflies->setScale(static_cast<float>(20.0 * size));
    // Starts disabled; _updateFireflies switches it on right after creating it.
    m_repairFireflies->setEnabled(false);
    requestClientAddChild(scene, nodeComp->m_node.get(), m_repairFireflies.get());
}

void CClientHullComponent::updateClientHull(float dt, CMyEntity* entity)
{
    if (CClientHullComponent* hull = entity != nullptr ? *entity->getComponent<CClientHullComponent>() : nullptr)
    {
        hull->_update(dt, entity);
    }
}

// Runs one frame for one hull. The first half computes m_inView, m_turboLevel and the engine
// output, which the steps at the end read, so these must come first. An entity without a drawable
// object or an actor component is left alone, which is why the later steps can use the actor
// component unchecked.
void CClientHullComponent::_update(float dt, CMyEntity* entity)
{
    CObject* object = hullObjectOf(entity);
    CActorComponent* actorComp = *entity->getComponent<CActorComponent>();
    if (object == nullptr || actorComp == nullptr)
    {
        return;
    }
    CClient* client = CClientActorComponent::clientOf(entity);
    const SHullCamera camera = readHullCamera(hullApplicationOf(client));
    SVec3DD hullPosition;
    double r = 0.0;
    {
        // Other systems' jobs bring the same node's transform up to date under the client lock.
        std::unique_lock<std::recursive_mutex> guard;
        if (client != nullptr)
        {
            guard = std::unique_lock<std::recursive_mutex>(client->m_gameLock);
        }
        if (object->isTransformDirty())
        {
            object->updateTransform();
        }
        hullPosition = object->getWorldPosition();
        r = object->getWorldSphere()->getSphere().radius;
    }
    // Without a camera the distance is 0. The light pass then sees the largest coverage, and the
    // trails are spaced by nothing more than a change of position.
    const double distance = camera.valid ? camera.position.distance(hullPosition) : 0.0;
    bool nearView = true;
    if (camera.valid)
    {
        const SVec3DD v = hullPosition - camera.position;
        const double t = v.dot(camera.forward);
        const double h = camera.horizontalFov * 0.5;
        // Signed distance from the hull's centre to the edge of the view cone, negative inside.
        // With a half angle of 45 degrees, a hull 100 ahead and 120 to the side gives (120 - 100)
        // * 0.7071 = 14.14. At radius 10 the margin is 15, so it counts as in view; at radius 9 it
        // is 13.5, so it does not. The max keeps rounding from putting a negative number under the
        // root.
        const auto c = static_cast<float>(std::sqrt(std::max(v.dot(v) - t * t, 0.0)) * std::cos(h) - t * std::sin(h));
        nearView = c < 0.0f || std::fabs(c) < 1.5 * r;
    }
    m_inView = nearView && object->m_visible;

    // Smoothing that does not depend on the frame rate: 5 percent of the old level remains after
    // one unit of dt. Two steps of 0.5 keep 0.2236 each, which multiplies to the same 0.05, and a
    // dt of 0 changes nothing.
    const float turboK = std::pow(0.05f, dt);
    CTurboBoostComponent* turbo = *entity->getComponent<CTurboBoostComponent>();
    const float boost = turbo != nullptr && turbo->m_boostMode.getValue() ? 1.0f : 0.0f;
    m_turboLevel = turboK * m_turboLevel + (1.0f - turboK) * boost;

    const float engine = engineOutputOf(entity);
    if (dynamic_cast<CStaticMeshInstance*>(object->getMeshInstance()) != nullptr)
    {
        const float power = engine * m_emissiveIntensity;
        // Writing to the materials of all levels is skipped while the power stays the same. NaN on
        // either side counts as a change.
        if (power != m_lastEmissivePower || std::isnan(power) || std::isnan(m_lastEmissivePower))
        {
            m_lastEmissivePower = power;
            if (!_writeEmissive(*object, power))
            {
                // Ends the whole frame for this hull, so lights, thrusters, explosions and trails
                // are left out too.
                return;
            }
        }
    }
    // The lights switch at half output, whereas the emissive power follows the output smoothly. A
    // running engine flickering at 0.4 has its hull lights off but still glows at 0.4 of the
    // intensity.
    const bool lightsOn = engine > 0.5f;

    m_lightTimer += dt;
    if (m_lightTimer >= C_LIGHT_PASS_PERIOD)
    {
        // Reset to zero rather than reduced by the period, so a long frame causes one pass and not
        // several in a row.
        m_lightTimer = 0.0f;
        _lightPass(*object, distance, camera.verticalFov, lightsOn);
    }
    _updateThrusters(*object, entity, engine);
    _updateFrontLight(dt, entity, engine);
    _explode(dt, entity);
    _emitTrails(dt, entity, distance);
    _updateFireflies(entity);
}

// Sets the emissive parameter on the segments of the levels in turn. It returns false at the first
// level that is not a static mesh instance, and _update stops on that.
bool CClientHullComponent::_writeEmissive(CObject& object, float power)
{
    static const std::uint32_t s_emissive = CString("emissivepower").getHash();
    return forEachHullLevel(object,
                            [power](CStaticMeshInstance& level)
                            {
                                const std::uint32_t count = level.getSegmentCount();
                                for (std::uint32_t i = 0; i < count; ++i)
                                {
                                    if (CCompiledMaterialInstance* material = hullMaterialOf(level.getSegment(i)))
                                    {
                                        material->setFloatParameter(s_emissive, power);
                                    }
                                }
                            });
}

// Takes lights that are out of view or too small on screen out of the scene tree and puts them
// back when they matter again. The decision is made afresh from the light's current parent on each
// pass, so a change that was not carried out is simply found again next time.
void CClientHullComponent::_lightPass(CObject& object, double distance, double fov, bool lightsOn)
{
    CClient* client = CClientActorComponent::clientOf(m_entity.get());
    CApplication* application = hullApplicationOf(client);
    CScene* scene = application != nullptr ? application->m_scene.get() : nullptr;
    // A change the busy lock refuses waits for the next pass.
    const auto tryChange = [client](auto change)
    {
        if (client == nullptr)
        {
            change();
            return;
        }
        // Tries the lock instead of waiting, so a pass over many lights does not stall behind
        // another holder.
        std::unique_lock<std::recursive_mutex> guard(client->m_gameLock, std::try_to_lock);
        if (guard.owns_lock())
        {
            change();
        }
    };
    for (std::uint64_t i = 0; i < m_hullLights.getSize(); ++i)
    {
        SClientHullLight& hullLight = m_hullLights[i];
        CLight* light = hullLight.m_light.get();
        if (light == nullptr)
        {
            continue;
        }
        if (!m_inView)
        {
            if (light->getParent() != nullptr)
            {
                tryChange([&] { requestClientRemoveChild(scene, light); });
            }
            // Disabled even if the removal was refused, so the light goes dark at once while it
            // may still hang in the tree.
            light->setEnabled(false);
            continue;
        }
        // The angle of the light's radius as a share of half the vertical field of view. Radius 10
        // at distance 200 with 90 degrees gives atan(0.05) / 0.7854, about 0.064. A fade threshold
        // of 0.1 detaches that light, one of 0.05 keeps it.
        const auto coverage = static_cast<float>(std::atan(hullLight.m_radius / distance) / (fov * 0.5));
        // The light's fade reaches zero at its lower threshold.
        const float fadeZero = light->getFadeStart();
        // The second test exempts lights whose threshold is practically zero: they stay attached
        // at whatever distance while the ship is in view.
        if (fadeZero > coverage && fadeZero > C_HULL_EPSILON)
        {
            if (light->getParent() != nullptr)
            {
                tryChange([&] { requestClientRemoveChild(scene, light); });
            }
        }
        else if (light->getParent() == nullptr)
        {
            tryChange([&] { requestClientAddChild(scene, &object, light); });
        }
        ORVANE_ASSERT_TEXT(light->m_groupMask == C_DEFAULT_GROUP,
                           "hullLight.m_light->getGroups() == C_NODE_GROUP_DEFAULT");
        light->setEnabled(lightsOn);
    }
}

// Turns the body's thrust force and torque into the thruster's inputs: both are brought into the
// ship's axes and divided by what the propulsion can deliver on each axis.
void CClientHullComponent::_updateThrusters(CObject& object, CMyEntity* entity, float engine)
{
    CThrusterComponent* thruster = hullThrusterOf(&object);
    CPropulsionComponent* propulsion = *entity->getComponent<CPropulsionComponent>();
    if (thruster == nullptr || propulsion == nullptr)
    {
        return;
    }
    CActorComponent* actorComp = *entity->getComponent<CActorComponent>();
    CBodyComponent* bodyComp = *entity->getComponent<CBodyComponent>();
    SVec3DF linearThrust;
    SVec3DF rotationThrust;
    propulsion->getThrust(linearThrust, rotationThrust);
    // The pose is read through the locked helper although just the orientation is needed, because
    // fetching it may update the node's transform.
    const SMatrix44F m = readHullPose(CClientActorComponent::clientOf(entity), *actorComp).orientation;
    const SVec3DD worldLinear = bodyComp != nullptr ? bodyComp->m_thrustForce : SVec3DD(0.0, 0.0, 0.0);
    const SVec3DD worldRotation = bodyComp != nullptr ? bodyComp->m_thrustTorque : SVec3DD(0.0, 0.0, 0.0);
    const auto local = [&m](const SVec3DD& v)
    {
        // The matrix rows are the ship's axes in world space, so each dot product gives the share
        // of the vector along one axis. This undoes the rotation without building an inverse.
        return SVec3DD(SVec3DD(m.getRowXYZ(0)).dot(v), SVec3DD(m.getRowXYZ(1)).dot(v), SVec3DD(m.getRowXYZ(2)).dot(v));
    };
    // An axis without thrust is idle rather than a division by zero.
    const auto throttle = [](double value, float capacity)
    { return capacity != 0.0f ? static_cast<float>(value / capacity) : 0.0f; };
    const SVec3DD l = local(worldLinear);
    const SVec3DD q = local(worldRotation);
    CPhysicsBody* body = bodyComp != nullptr ? bodyComp->getBody() : nullptr;
    thruster->m_shipVelocity = body != nullptr ? SVec3DF(body->getCurrentState().linearVelocity) : SVec3DF();
    thruster->m_linearInput = SVec3DF(throttle(l.x, linearThrust.x), throttle(l.y, linearThrust.y),
                                      throttle(l.z, linearThrust.z));
    thruster->m_angularInput = SVec3DF(throttle(q.x, rotationThrust.x), throttle(q.y, rotationThrust.y),
                                       throttle(q.z, rotationThrust.z));
    thruster->m_boost = m_turboLevel;
    thruster->m_intensityScale = engine;
    // Uses this frame's visibility, which _update has set before calling this method.
    thruster->m_effectsEnabled = m_inView;
}

void CClientHullComponent::_updateFrontLight(float dt, CMyEntity* entity, float engine)
{
    if (m_frontLight == nullptr)
    {
        return;
    }
    CFrontLightComponent* frontLightComp = *entity->getComponent<CFrontLightComponent>();
    ORVANE_ASSERT_TEXT(frontLightComp != nullptr, "frontLightComp != nullptr");
    if (frontLightComp == nullptr)
    {
        return;
    }
    // Keeps 30 percent of the old angle after one unit of dt. At a dt of 0.5 the factor is 0.548,
    // so a jump of the target from 0 to 1 moves the light to 0.452 in that step.
    const float k = std::pow(0.3f, dt);
    m_smoothedPitch = (1.0f - k) * frontLightComp->m_frontLightPitch.getValue() + k * m_smoothedPitch;
    m_smoothedYaw = (1.0f - k) * frontLightComp->m_frontLightYaw.getValue() + k * m_smoothedYaw;
    const float on = (frontLightComp->m_frontLightState.getValue() ? 1.0f : 0.0f) * engine;
    // Any output other than zero keeps the light on, so a weak engine does not dim it here, and an
    // engine that is off puts it out whatever the component's state says.
    m_frontLight->setEnabled(on != 0.0f);
    m_frontLight->setRotationMatrix(SMatrix44F::rotationX(m_smoothedPitch) * SMatrix44F::rotationY(m_smoothedYaw));
}

// Sets off explosions at random points of the hull while it is damaged or dying. m_dyingTimer is
// set to a negative waiting time after each one and counts up with dt; the next explosion comes
// when it passes zero.
void CClientHullComponent::_explode(float dt, CMyEntity* entity)
{
    CActorComponent* actorComp = *entity->getComponent<CActorComponent>();
    CHullComponent* hull = *entity->getComponent<CHullComponent>();
    const auto status = static_cast<std::uint16_t>(actorComp->m_actorStatus.getValue());
    const bool dying = hull != nullptr && hull->m_deathState == CHullComponent::C_DYING;
    if ((status & C_STATUS_HULL_DAMAGED) == 0 && !dying)
    {
        return;
    }
    CClient* client = CClientActorComponent::clientOf(entity);
    auto* weapons = client != nullptr ? dynamic_cast<CClientWeaponManager*>(client->m_weaponManager.get()) : nullptr;
    // A projectile effects setting of 0 turns these explosions off too. Without a client weapon
    // manager there is no such setting to heed, and they go on.
    if (weapons != nullptr && weapons->m_projectileEffects == 0)
    {
        return;
    }
    m_dyingTimer += dt;
    // Written as a negated comparison so that a timer of NaN waits as well instead of firing.
    if (!(m_dyingTimer > 0.0f))
    {
        return;
    }
    const auto size = static_cast<float>(actorComp->m_boundingSize);
    // Larger ships explode more often. Size 10 gives -0.075 times a random 0.1 to 0.8, a wait of
    // 0.0075 to 0.06.
    m_dyingTimer = (-0.75f / (size + C_HULL_EPSILON)) * (hullRandom() * 0.7f + 0.1f);
    const SBox3DD& box = actorComp->m_bounds;
    const double z = box.min.z + (box.max.z - box.min.z) * hullRandom();
    const double y = box.min.y + (box.max.y - box.min.y) * hullRandom();
    const double x = box.min.x + (box.max.x - box.min.x) * hullRandom();
    float scale = (hullRandom() * 0.67f + 0.66f) * m_dyingEffectScale;
    if (dying)
    {
        const float explosions = static_cast<float>(m_dyingExplosions);
        // Replaces the wait computed above so that the explosions spread over the dying time. A
        // duration of 3 with 10 explosions waits 0.15 to 0.45, on average 0.3. Their size is
        // doubled as well.
        m_dyingTimer = -((hullRandom() + 0.5f) * hull->m_dyingDuration / explosions);
        scale *= 2.0f;
    }
    CClientEffectManager* effects = client != nullptr ? client->m_effectManager.get() : nullptr;
    CNodeComponent* nodeComp = *entity->getComponent<CNodeComponent>();
    if (effects == nullptr)
    {
        return;
    }
    // Client is known to exist here, since effects was obtained from it. The lock is taken late so
    // that it covers just the creation of the effect.
    std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
    effects->generateEffect(m_dyingEffect.getID(), SVec3DD(x, y, z), SQuaternionF(), SVec3DD(0.0, 0.0, 0.0), scale,
                            nodeComp != nullptr ? nodeComp->m_node.get() : nullptr, false, 0.0f, 1.0f);
}

// Leaves smoke behind damaged ships and contrails behind living ones. Both are spaced by the way
// travelled since the last puff rather than by time, and the spacing grows with the camera
// distance, so far ships cost fewer particles.
void CClientHullComponent::_emitTrails(float dt, CMyEntity* entity, double distance)
{
    CActorComponent* actorComp = *entity->getComponent<CActorComponent>();
    CHullComponent* hull = *entity->getComponent<CHullComponent>();
    CClient* client = CClientActorComponent::clientOf(entity);
    CClientEffectManager* effects = client != nullptr ? client->m_effectManager.get() : nullptr;
    if (effects == nullptr)
    {
        return;
    }
    // An actor without a hull component counts as alive.
    const std::uint8_t state = hull != nullptr ? hull->m_deathState : CHullComponent::C_ALIVE;
    const auto status = static_cast<std::uint16_t>(actorComp->m_actorStatus.getValue());
    const SHullPose pose = readHullPose(client, *actorComp);
    const SVec3DD& position = pose.position;
    const SVec3DD& velocity = pose.velocity;
    // With an effect size of 1 seen from 100 away, a puff appears after more than 20 units of
    // travel. A dying ship still smokes; a dead one does not.
    if ((status & C_STATUS_DAMAGED) != 0 && state != CHullComponent::C_DEAD &&
        position.distance(m_lastDamageSmokePosition) > m_damageEffectSize * 0.2 * distance)
    {
        m_lastDamageSmokePosition = position;
        SVec3DD spread;
        spread.randomDirection(1.0);
        // The smoke follows at half the ship's velocity, plus a push of 0.2 times the effect size
        // in a random direction.
        const SVec3DD smokeVelocity = velocity.scaled(0.5) + spread.scaled(2.0 * m_damageEffectSize * 0.1);
        const float colour[4] = {0.05f, 0.05f, 0.05f, 0.05f};
        effects->addDamageSmoke(position, smokeVelocity, colour, 2.0f * m_damageEffectSize);
    }
    if (state != CHullComponent::C_ALIVE)
    {
        return;
    }
    const SMatrix44F& m = pose.orientation;
    // Half the ship's length back along its own forward axis, so that the trail starts at the
    // stern and not at the centre.
    const SVec3DD rear = position + m.rotateVector(SVec3DD(0.0, 0.0, -0.5 * actorComp->m_extents.z));
    const bool missile = actorComp->m_targetIndicator == TTargetIndicatorType::Missile ||
                         actorComp->m_targetIndicator == TTargetIndicatorType::Torpedo;
    if (missile)
    {
        // Missiles and torpedoes leave a trail in empty space too, with no regard to planet,
        // density or thrust. At size 1 and distance 100 the spacing is 30 units.
        if (position.distance(m_lastContrailPosition) > m_contrailEffectSize * 0.3 * distance)
        {
            m_lastContrailPosition = position;
            const double r1 = hullRandom() * 2.0 - 1.0;
            const double r2 = hullRandom() * 2.0 - 1.0;
            const double r3 = hullRandom() * 2.0 - 1.0;
            const float colour[4] = {0.25f, 0.25f, 0.25f, 0.0f};
            effects->addContrail(rear, SVec3DD(r3, r2, r1).scaled(0.001), colour, 10.0f * m_contrailEffectSize);
        }
        return;
    }
    CBodyComponent* bodyComp = *entity->getComponent<CBodyComponent>();
    // The value -1 stands for no viewed planet. Ships other than missiles and torpedoes leave
    // contrails only near a viewed planet, so they stop here.
    const std::int32_t planetID = client->m_player != nullptr ? client->m_player->m_viewedPlanetID.load() : -1;
    if (bodyComp == nullptr || bodyComp->getBody() == nullptr || planetID == -1)
    {
        return;
    }
    CGameActorManager* actors = client->m_actorManager.get();
    CMyEntity* planetEntity = actors != nullptr ? actors->getActor(static_cast<std::uint32_t>(planetID)) : nullptr;
    CPlanetComponent* planet = planetEntity != nullptr ? *planetEntity->getComponent<CPlanetComponent>() : nullptr;
    // The spacing is tighter than for missiles: 6 units at size 1 and distance 100. The density
    // test also protects the division by Density below.
    if (planet == nullptr || position.distance(m_lastContrailPosition) <= m_contrailEffectSize * 0.06 * distance ||
        !(planet->Density > C_HULL_EPSILON))
    {
        return;
    }
    // Recorded before the strength is known, so a trail too faint to show still waits for the next
    // full spacing before it is judged again.
    m_lastContrailPosition = position;
    const double r1 = hullRandom() * 2.0 - 1.0;
    const double r2 = hullRandom() * 2.0 - 1.0;
    const double r3 = hullRandom() * 2.0 - 1.0;
    // The air density at the ship as a share of the planet's own value, not below 0. It is capped
    // at 1 where it is used.
    const auto density = static_cast<float>(std::max(0.0, planet->getAtmosphereDensity(position) / planet->Density));
    const float k = std::pow(0.5f, dt);
    const auto forward = static_cast<float>(SVec3DD(m.getRowXYZ(2)).dot(bodyComp->m_thrustForce));
    // Reverse thrust counts as 0, and a forward force of 1 or more already counts as full, so this
    // level says whether the ship pushes ahead rather than how hard.
    m_atmoFlightLevel = (1.0f - k) * std::clamp(forward, 0.0f, 1.0f) + k * m_atmoFlightLevel;
    const auto speed = static_cast<float>(velocity.length());
    const float q =
        std::clamp((speed - 0.2f) * 6.0f, 0.0f, 1.0f) * 0.5f * std::min(density, 1.0f) * m_atmoFlightLevel;
    if (q > 0.01f)
    {
        const float colour[4] = {0.4f, 0.4f, 0.4f, 0.0f};
        effects->addContrail(rear, SVec3DD(r3, r2, r1).scaled(0.001), colour, 2.0f * m_contrailEffectSize);
    }
}

// Shows the repair particles while the repairing bit is set and lets them fade out afterwards.
void CClientHullComponent::_updateFireflies(CMyEntity* entity)
{
    CActorComponent* actorComp = *entity->getComponent<CActorComponent>();
    const auto status = static_cast<std::uint16_t>(actorComp->m_actorStatus.getValue());
    if ((status & C_STATUS_REPAIRING) != 0)
    {
        if (m_repairFireflies == nullptr)
        {
            setRepairFireflies(true);
        }
        // Tested again because the creation above can fail, for instance when the effect is not
        // found.
        if (m_repairFireflies != nullptr)
        {
            m_repairFireflies->setEnabled(true);
        }
        return;
    }
    if (m_repairFireflies == nullptr)
    {
        return;
    }
    // New particles stop at once, but the instance stays until those still alive are gone.
    // Removing it straight away would make them vanish in mid-flight.
    m_repairFireflies->setSpawnRateScale(0.0f);
    if (m_repairFireflies->getLiveParticleCount() == 0)
    {
        setRepairFireflies(false);
    }
}
