/*
 * Shows what becomes of an actor's modules on the client. initModules builds one client record for
 * each shared module and listens to its hit points; when these run out, onHitPointsChanged swaps
 * in damaged materials, raises gas, fire and explosions and starts the dying phase, which _update
 * carries on until the module is dead. On a timer of its own, _update also recolours the markers
 * at the spawn places of hangar and docking modules. One index serves both the client and the
 * shared array, so the two must keep the same order and size.
 */
#include "Client/Actors/CClientModulesComponent.h"

#include "Client/Actors/CClientActorComponent.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/CClientSceneComponent.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Entities/CClientEntitySystemDeclaration.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CModulesComponent.h"
#include "Common/Actors/CShipComponent.h"
#include "Common/Game/CGameSpawnManager.h"
#include "Common/Game/CGameSpawnPoint.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Maths/CRGBSpectrum.h"
#include "IKernel/Maths/Rand.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IPhysics/Mesh/CPhysicsCollisionMeshInstance.h"
#include "IPhysics/Mesh/CollisionMeshSampling.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Components/CLightBlinkComponent.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CSceneResource.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISound/C3DSound.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

using namespace Orvane::Engine;

namespace
{
    const CClientEntitySystemDeclaration s_modulesSystem("updateClientModules",
                                                         {getComponentTypeID<CClientModulesComponent>()},
                                                         {"updateModules"},
                                                         CClientModulesComponent::updateClientModules);

    // Hit points below this count as none, so a tiny remainder of float arithmetic does not keep a
    // module alive.
    constexpr float C_MODULE_EPSILON = 1.1920929e-7f;
    // Seconds between effect passes. Frames in between only add to the timer.
    constexpr float C_EFFECT_PERIOD = 0.1f;
    constexpr float C_MARKER_PERIOD = 1.0f;
    constexpr float C_BLINK_PERIOD = 0.05f;
    constexpr float C_BLINK_PROBABILITY = 0.2f;
    constexpr double C_MARKER_LIFT = 0.001;
    constexpr double C_MARKER_POWER = 6.0e9;
    // Influence ends where the light's intensity falls to this at unit distance.
    constexpr double C_MARKER_CUTOFF = 1024.0;
    constexpr float C_FADE_DISTANCE = 40.0f;
    // Percent chances, per effect pass, of a fire and of an explosion on a dying or dead module.
    constexpr std::uint32_t C_FIRE_CHANCE = 40;
    constexpr std::uint32_t C_EXPLOSION_CHANCE = 5;
    constexpr std::uint32_t C_SPAWN_TYPES = 5;

    // rand() / 32767.
    float moduleFraction()
    {
        return static_cast<float>(Orvane::Engine::rand()) / 32767.0f;
    }

    // floor(x), plus one when the fraction beats a draw: on average x.
    std::uint32_t ditheredCount(float x)
    {
        // For 2.3 the whole part is 2 and the fraction 0.3, so about three calls in ten give 3 and
        // the others 2. The argument must not be negative, as the whole part is cast to an
        // unsigned type.
        const float whole = std::floor(x);
        return static_cast<std::uint32_t>(whole) + (x - whole >= moduleFraction() ? 1u : 0u);
    }

    // The client lock when the client still exists.
    std::optional<std::unique_lock<std::recursive_mutex>> lockModules(CClient* client)
    {
        if (client == nullptr)
        {
            return std::nullopt;
        }
        // The mutex is recursive, so a thread that already holds it can take it again. The lock
        // lasts as long as the returned value, which callers therefore keep in a named variable
        // until their scene changes are done.
        return std::unique_lock<std::recursive_mutex>(client->m_gameLock);
    }

    void detachNode(CSceneNode* node)
    {
        if (node != nullptr && node->getParent() != nullptr)
        {
            node->getParent()->removeChild(node);
        }
    }

    // Every material of every level of detail of the object, down to the first level that is no static mesh;
    // each made the object's own first, so that other objects of the same mesh keep theirs.
    template <typename TVisit> void visitModuleMaterials(CObject* object, TVisit visit)
    {
        // The bound is inclusive: with a count of 0, level 0 is still visited.
        for (std::uint32_t level = 0; level <= object->getLodCount(); ++level)
        {
            auto* mesh = dynamic_cast<CStaticMeshInstance*>(object->getLodMesh(level).get());
            if (mesh == nullptr)
            {
                break;
            }
            for (std::uint32_t i = 0; i < mesh->getSegmentCount(); ++i)
            {
                CRenderMeshInstance* segment = mesh->getSegment(i);
                if (segment != nullptr && segment->getMaterialInstance() != nullptr)
                {
                    // The segment is handed over with the material instance it has. A visitor that
                    // writes a parameter calls makeMaterialInstanceUnique itself before doing so.
                    visit(*segment);
                }
            }
        }
    }

    SVec4DF markerColor(std::uint32_t state)
    {
        // States above 2 share the last colour, which keeps the index inside the table.
        const float* rgb = CClientModulesComponent::C_MARKER_COLORS[std::min(state, 2u)];
        return SVec4DF(rgb[0], rgb[1], rgb[2], 1.0f);
    }
} // namespace

CClientModulesComponent::CClientModulesComponent(CClient* client) : m_client(client) {}

CClientModulesComponent::~CClientModulesComponent()
{
    for (std::uint64_t i = 0; i < m_modules.getSize(); ++i)
    {
        // The markers hang on nodes of the shared component's modules, which would go on holding
        // them after this component is gone.
        _dropMarkers(m_modules[i]);
    }
    m_modules.clear();
}

bool CClientModulesComponent::load(CXMLNode* element)
{
    if (element == nullptr || element->isEmpty())
    {
        return true;
    }
    // The current value is passed as the fallback for each setting.
    m_dyingDuration = element->getChild("DyingDuration")->getFloatValue(m_dyingDuration);
    m_emissivePower = element->getChild("EmissivePower")->getFloatValue(m_emissivePower);
    return true;
}

CModulesComponent* CClientModulesComponent::_shared() const
{
    CMyEntity* entity = m_entity.get();
    return entity != nullptr ? *entity->getComponent<CModulesComponent>() : nullptr;
}

CObject* CClientModulesComponent::_moduleObject(std::uint32_t moduleIndex) const
{
    CModulesComponent* shared = _shared();
    // Null when there is no shared component or the node is no CObject, so callers test the
    // result. The index itself is not checked and must be a valid module.
    return shared != nullptr ? dynamic_cast<CObject*>(shared->m_modules[moduleIndex].m_node.get()) : nullptr;
}

void CClientModulesComponent::_dropMarkers(SClientModuleData& module)
{
    // Entries can be empty, for a spawn that got no marker; detachNode passes over null nodes.
    // Detaching has to come before the clear, which gives up the pointers needed to find the
    // nodes.
    for (std::uint64_t j = 0; j < module.m_markerObjs.getSize(); ++j)
    {
        detachNode(module.m_markerObjs[j].m_marker.get());
        detachNode(module.m_markerObjs[j].m_markerLight.get());
    }
    module.m_markerObjs.clear();
}

void CClientModulesComponent::initModules()
{
    // Makes a repeated call possible: the old markers leave the scene before their records go, and
    // everything is then built anew from the shared modules.
    for (std::uint64_t i = 0; i < m_modules.getSize(); ++i)
    {
        _dropMarkers(m_modules[i]);
    }
    m_modules.clear();
    CModulesComponent* modsComp = _shared();
    if (modsComp == nullptr)
    {
        return;
    }
    // The callbacks below are stored in the shared component's properties and may outlive this
    // component. Through the weak pointer a late call finds no owner and does nothing.
    CWeakPtr<CClientModulesComponent> self(this);
    for (std::uint64_t i = 0; i < modsComp->m_modules.getSize(); ++i)
    {
        SModuleData& modData = modsComp->m_modules[i];
        ORVANE_ASSERT_TEXT(modData.m_hitPoints != nullptr, "modData->m_hitPoints != nullptr");
        // Added before the hit points are tested, so a module without them still takes its place
        // and the later indices stay aligned with the shared array.
        m_modules.add(SClientModuleData());
        const auto index = static_cast<std::uint32_t>(i);
        if (modData.m_hitPoints != nullptr)
        {
            modData.m_hitPoints->setOnChanged(
                [self, index](CPropertyValue<float>* property, const float&, void* context)
                {
                    if (CClientModulesComponent* owner = self.get())
                    {
                        owner->onHitPointsChanged(index, property->getValue(), context);
                    }
                });
        }
        // Other module classes get no markers, even when they have spawns.
        if (!modData.m_spawns.isEmpty() &&
            (modData.m_class == TModuleClass::HangarSpawn || modData.m_class == TModuleClass::DockingSpawn))
        {
            createSpawnMarkers(index);
        }
    }
    ORVANE_ASSERT_TEXT(m_modules.getSize() == modsComp->m_modules.getSize(),
                       "m_modules.getSize() == modsComp->m_modules.getSize()");
}

// Raises a dithered number of effects through the effect manager, each at its own random point of
// the module's surface. Scale and delay are callables so that every effect draws its own values,
// and the depth below the surface grows with the drawn scale. The shared component must exist, as
// it is not tested here.
template <typename TScale, typename TDelay>
void CClientModulesComponent::_raise(std::uint32_t moduleIndex, const char* effect, float count, TScale scale,
                                     TDelay delay, float offsetFactor)
{
    CTransformNode* node = _shared()->m_modules[moduleIndex].m_node.get();
    const CNameTag name(effect);
    for (std::uint32_t n = ditheredCount(count); n > 0; --n)
    {
        const float s = scale();
        const float d = delay();
        spawnModuleEffect(moduleIndex, node, name, true, s, d, s * offsetFactor);
    }
}

void CClientModulesComponent::onHitPointsChanged(std::uint32_t moduleIndex, float hitPoints, const void* context)
{
    CModulesComponent* shared = _shared();
    if (shared == nullptr)
    {
        return;
    }
    SClientModuleData& module = m_modules[moduleIndex];
    const SModuleData& modData = shared->m_modules[moduleIndex];
    // Only an alive module can start to die, so further changes at zero raise nothing a second
    // time, and regained hit points do not bring a dying or dead module back. The negated
    // comparison also turns away a NaN.
    if (!(hitPoints < C_MODULE_EPSILON) || module.m_state != TClientModuleState::Alive)
    {
        return;
    }
    auto guard = lockModules(m_client.get());
    module.m_state = TClientModuleState::Dying;
    CObject* object = _moduleObject(moduleIndex);
    // The materials are swapped before any call of setEmissive, because the swap replaces the
    // material instances and would discard an emissive power already written to them.
    if (object != nullptr)
    {
        applyDamageMaterials(object);
    }
    const float area = modData.m_area;
    // About one gas jet per unit of area, with scales from 0.15 to 0.3. The jets start before the
    // test for an already dead module below, so such a module vents as well.
    for (std::uint32_t n = ditheredCount(area); n > 0; --n)
    {
        CRefPtr<CParticleSystemInstance> gas =
            spawnModuleEffect(moduleIndex, modData.m_node.get(), CNameTag(C_DEGASSING_EFFECT), false,
                              (moduleFraction() + 1.0f) * 0.15f, 0.0f, 0.0f);
        // It vents for as long as the module is there.
        if (gas)
        {
            gas->m_detachWhenDone = false;
        }
    }
    // Message 18 tells of a module that was already dead when the client learnt of it.
    if (context != nullptr && *static_cast<const std::uint8_t*>(context) != 0)
    {
        // An already dead module skips the dying phase: full emissive power at once, no lights,
        // and none of the opening explosions and fires. The later passes of _update still burn it.
        module.m_state = TClientModuleState::Dead;
        if (object != nullptr)
        {
            setEmissive(object, 1.0f);
        }
        removeModuleLights(moduleIndex);
        return;
    }
    module.m_dyingTime = 0.0f;
    const float duration = m_dyingDuration;
    // With an area of 10 this gives 5 explosions of scale 1.25 to 2.5. Squaring the draw crowds
    // them towards the start: a draw of 0.5 gives a delay of a quarter of the dying time, not
    // half. At 0.02 per unit of scale, the largest sits 0.05 below the surface.
    _raise(
        moduleIndex, "ModuleExplosion", area * 0.5f, [] { return (moduleFraction() + 1.0f) * 1.25f; },
        [duration]
        {
            const float r = moduleFraction();
            return r * r * duration;
        },
        0.02f);
    // The delays of the fires are spread evenly over the dying time, and a zero offset factor
    // leaves them on the surface itself.
    _raise(
        moduleIndex, "HullDamageFireBig", area * 0.5f, [] { return (moduleFraction() + 1.0f) * 0.3f; },
        [duration] { return moduleFraction() * duration; }, 0.0f);
    // Scales run from 0.7 to 2.8, but the power favours small ones: a draw of 0.5 becomes about
    // 0.18, which gives a scale of about 1.07.
    _raise(
        moduleIndex, "HullDamageFireSmall", area * 2.5f,
        [] { return (std::pow(moduleFraction(), 2.5f) * 3.0f + 1.0f) * 0.7f; },
        [duration] { return moduleFraction() * duration; }, 0.0f);
    if (object != nullptr)
    {
        // The module goes dark here, and _update then raises the glow again to full power over the
        // dying time.
        setEmissive(object, 0.0f);
    }
    startLightBlink(moduleIndex);
}

void CClientModulesComponent::updateClientModules(float dt, CMyEntity* entity)
{
    if (auto* self = entity != nullptr ? *entity->getComponent<CClientModulesComponent>() : nullptr)
    {
        self->_update(dt);
    }
}

void CClientModulesComponent::_update(float dt)
{
    CModulesComponent* modsComp = _shared();
    if (modsComp == nullptr)
    {
        return;
    }
    // The markers have their own timer, and this step comes before the early return of the effect
    // timer, so their updates do not depend on an effect pass being due.
    m_markerTimer += dt;
    if (m_markerTimer > C_MARKER_PERIOD)
    {
        m_markerTimer = 0.0f;
        updateSpawnMarkers();
    }
    m_effectTimer += dt;
    if (m_effectTimer < C_EFFECT_PERIOD)
    {
        return;
    }
    ORVANE_ASSERT_TEXT(m_modules.getSize() == modsComp->m_modules.getSize(),
                       "clientModsComp->m_modules.getSize() == modsComp->m_modules.getSize()");
    // The smaller count keeps the index valid in both arrays should their sizes differ.
    const std::uint64_t count = std::min(m_modules.getSize(), modsComp->m_modules.getSize());
    // The time really gathered, not the nominal period. With frames of 0.03 seconds a pass comes
    // at the fourth frame with 0.12, and counting only 0.1 would stretch the dying phase.
    const float elapsed = m_effectTimer;
    CClient* client = m_client.get();
    for (std::uint64_t i = 0; i < count; ++i)
    {
        const auto index = static_cast<std::uint32_t>(i);
        SClientModuleData& module = m_modules[i];
        // Dying and dead modules both go on to the random fires and explosions below; only alive
        // ones are passed over.
        if (module.m_state == TClientModuleState::Alive)
        {
            continue;
        }
        CObject* object = _moduleObject(index);
        if (module.m_state == TClientModuleState::Dying)
        {
            module.m_dyingTime += elapsed;
            // The lights leave the scene: under the lock, as every scene change from the jobs.
            auto guard = lockModules(client);
            // Tested before the division below, so a dying duration of 0 leads straight to Dead
            // and is never a divisor.
            if (module.m_dyingTime >= m_dyingDuration)
            {
                module.m_state = TClientModuleState::Dead;
                if (object != nullptr)
                {
                    setEmissive(object, 1.0f);
                }
                removeModuleLights(index);
            }
            else if (object != nullptr)
            {
                // The glow rises in a straight line: 2.5 seconds into a duration of 10, the factor
                // is 0.25.
                setEmissive(object, std::clamp(module.m_dyingTime / m_dyingDuration, 0.0f, 1.0f));
            }
        }
        const float area = modsComp->m_modules[i].m_area;
        if (randomUInt(100) <= C_FIRE_CHANCE)
        {
            auto guard = lockModules(client);
            // An area of 50 gives one fire on average in a pass that wins the draw. Scales run
            // from 0.7 to 3.5, mostly near the lower end, and delays of up to a second keep the
            // fires from starting in step with the passes.
            _raise(
                index, "HullDamageFireSmall", area * 0.02f,
                [] { return (std::pow(moduleFraction(), 2.5f) * 4.0f + 1.0f) * 0.7f; }, [] { return moduleFraction(); },
                0.0f);
        }
        if (randomUInt(100) <= C_EXPLOSION_CHANCE)
        {
            auto guard = lockModules(client);
            // Half as many per unit of area as the fires: an area of 50 gives an explosion in
            // about half of the passes that win this draw.
            _raise(
                index, "ModuleExplosion", area * 0.01f, [] { return (moduleFraction() + 1.0f) * 1.25f; },
                [] { return moduleFraction(); }, 0.02f);
        }
    }
    m_effectTimer = 0.0f;
}

// Places one effect at a random point of the module's collision mesh, turned to the surface there,
// as a child of the given node. Through the manager the effect is only requested and the result is
// empty; otherwise the particle instance is created here and returned, so that the caller can
// still change it. The result is also empty when the mesh, the sample, the particle system or the
// parent is missing.
CRefPtr<CParticleSystemInstance> CClientModulesComponent::spawnModuleEffect(std::uint32_t moduleIndex,
                                                                            CTransformNode* parent,
                                                                            const CNameTag& effect, bool throughManager,
                                                                            float scale, float delay, float offset)
{
    CModulesComponent* shared = _shared();
    CPhysicsCollisionMeshInstance* instance = shared != nullptr ? shared->getModuleMeshInstance(moduleIndex) : nullptr;
    if (instance == nullptr || instance->getMesh() == nullptr)
    {
        return CRefPtr<CParticleSystemInstance>();
    }
    const CCollisionMesh& mesh = *instance->getMesh();
    ORVANE_ASSERT_TEXT(mesh.getIndices().getSize() >= 3, "nbTris > 0");
    SCollisionMeshSample sample;
    if (!sampleCollisionMesh(mesh, sample))
    {
        return CRefPtr<CParticleSystemInstance>();
    }
    const SVec3DF& v0 = sample.corners[0];
    const SVec3DF& v1 = sample.corners[1];
    const SVec3DF& v2 = sample.corners[2];
    // A point of the triangle itself.
    float a = moduleFraction();
    float b = moduleFraction();
    // Weights that add up to more than 1 lie outside the triangle. Drawing both again, rather than
    // scaling them down, keeps the points evenly spread. Draws of 0.7 and 0.6 are rejected; 0.3
    // and 0.5 leave 0.2 for the third corner.
    while (a + b > 1.0f)
    {
        a = moduleFraction();
        b = moduleFraction();
    }
    SVec3DF point = v0.scaled(a) + v1.scaled(b) + v2.scaled(1.0f - a - b);
    // The negated normal points into the hull when the corners run counter-clockwise seen from
    // outside.
    const SVec3DF inward = (v1 - v0).cross(v2 - v0).normalized().scaled(-1.0f);
    point += inward.scaled(offset);
    // The instance's scale is applied after the offset, so the depth below the surface is scaled
    // along with the mesh.
    const SVec3DD position = SVec3DD(point).scaled(instance->getScale());
    const SVec3DF reference = inward.x >= 0.99f ? SVec3DF(0.0f, 0.0f, 1.0f) : SVec3DF(1.0f, 0.0f, 0.0f);
    const SVec3DF side = reference.cross(inward).normalized();
    SMatrix44F rotation;
    // The side vector is perpendicular to the inward one, and in this order the first row crossed
    // with the second gives the third. The matrix is thus a rotation without mirroring, as the
    // conversion to a quaternion requires.
    const SVec3DF rows[3] = {inward.cross(side), inward, side};
    for (int r = 0; r < 3; ++r)
    {
        rotation(r, 0) = rows[r].x;
        rotation(r, 1) = rows[r].y;
        rotation(r, 2) = rows[r].z;
    }
    const SQuaternionF orientation(rotation);

    CClient* client = m_client.get();
    if (throughManager)
    {
        if (client != nullptr && client->m_effectManager != nullptr)
        {
            client->m_effectManager->generateEffect(effect.getID(), position, orientation, SVec3DD(0.0, 0.0, 0.0),
                                                    scale, parent, true, delay, 1.0f);
        }
        // Empty although the effect may have been requested, so callers cannot read this result as
        // a failure.
        return CRefPtr<CParticleSystemInstance>();
    }
    CRefPtr<CNamed> sysNamed = CNameManager::findNamed(effect);
    ORVANE_ASSERT_TEXT(sysNamed != nullptr, "sysNamed != nullptr");
    auto* system = dynamic_cast<CParticleSystem*>(sysNamed.get());
    if (system == nullptr || parent == nullptr)
    {
        return CRefPtr<CParticleSystemInstance>();
    }
    CRefPtr<CParticleSystemInstance> particles = system->createInstance(CNameTag::fromID(CNameTag::UnnamedID));
    particles->setPosition(position);
    particles->setOrientation(orientation);
    particles->setScale(scale);
    if (client != nullptr && client->m_sceneComponent != nullptr)
    {
        particles->setColor(client->m_sceneComponent->m_particleTint);
    }
    // Larger effects stay visible from farther away: a scale of 0.3 fades at 12, a scale of 2 at
    // 80.
    particles->setFadeDistance(static_cast<double>(scale * C_FADE_DISTANCE));
    particles->setDelay(delay);
    // Attached last, once place, scale, tint and delay are set, so the scene does not get a
    // half-prepared instance.
    parent->addChild(particles.get());
    return particles;
}

void CClientModulesComponent::applyDamageMaterials(CObject* object)
{
    CClient* client = m_client.get();
    if (client == nullptr)
    {
        return;
    }
    // The table is keyed by the name ID of the undamaged material. Segments whose material has no
    // entry keep what they have.
    const auto& table = client->m_clientMeshCache.m_damageMaterials;
    visitModuleMaterials(
        object,
        [&table](CRenderMeshInstance& segment)
        {
            CCompiledMaterial* material = segment.getMaterialInstance()->getMaterial();
            const auto found = material != nullptr ? table.find(material->getName().getID()) : table.end();
            if (found == table.end())
            {
                return;
            }
            CCompiledMaterialInstance* damagedMatInst = found->second.get();
            ORVANE_ASSERT_TEXT(damagedMatInst != nullptr, "damagedMatInst != nullptr");
            if (damagedMatInst != nullptr)
            {
                // Each segment gets a copy of its own, because setEmissive later writes to it and
                // the cached instance serves every module with this material.
                segment.setMaterialInstance(
                    CRefPtr<CCompiledMaterialInstance>::adopt(new CCompiledMaterialInstance(*damagedMatInst)).get());
            }
        });
}

void CClientModulesComponent::setEmissive(CObject* object, float factor)
{
    // The hash is worked out once, at the first call, and reused by later ones.
    static const std::uint32_t s_emissive = CString("emissivepower").getHash();
    // The factor is the share of the configured power: 0 is dark, 1 is full.
    const float power = factor * m_emissivePower;
    visitModuleMaterials(object,
                         [power](CRenderMeshInstance& segment)
                         {
                             // The mesh's shared material stays as it is for the other objects that draw it.
                             segment.makeMaterialInstanceUnique();
                             segment.getMaterialInstance()->setFloatParameter(s_emissive, power);
                         });
}

void CClientModulesComponent::removeModuleLights(std::uint32_t moduleIndex)
{
    CObject* object = _moduleObject(moduleIndex);
    if (object == nullptr)
    {
        return;
    }
    // The marker lights hang on the module's node as well, so they go before the search below.
    // With the list empty, updateSpawnMarkers passes over this module from now on.
    _dropMarkers(m_modules[moduleIndex]);
    CArray<CSceneNode*> lights;
    object->getNodesByType(CSceneResource::LightBit, lights, true);
    for (std::uint64_t i = 0; i < lights.getSize(); ++i)
    {
        // The object itself must stay even if the search returns it: detaching it would take the
        // whole module out of the scene.
        if (lights[i] != object)
        {
            detachNode(lights[i]);
        }
    }
}

void CClientModulesComponent::startLightBlink(std::uint32_t moduleIndex)
{
    CObject* object = _moduleObject(moduleIndex);
    if (object == nullptr)
    {
        return;
    }
    CArray<CSceneNode*> lights;
    object->getNodesByType(CSceneResource::LightBit, lights, true);
    for (std::uint64_t i = 0; i < lights.getSize(); ++i)
    {
        CSceneNode* light = lights[i];
        // A light that already has a blink component keeps it and gets no second one. The pool
        // pointer can be null, for a light without components, and the loop then does not run.
        bool blinking = false;
        const CPool<CRefPtr<CComponent>>* components = light->getComponentPool();
        for (std::uint64_t c = 0; components != nullptr && c < components->getSize(); ++c)
        {
            blinking = blinking || dynamic_cast<CLightBlinkComponent*>(
                                       (*components)[static_cast<unsigned int>(c)].get()) != nullptr;
        }
        if (!blinking)
        {
            light->addComponent(CRefPtr<CLightBlinkComponent>::adopt(
                                    new CLightBlinkComponent(light->getScene(), C_BLINK_PERIOD, C_BLINK_PROBABILITY))
                                    .get());
        }
    }
}

void CClientModulesComponent::createSpawnMarkers(std::uint32_t moduleIndex)
{
    CModulesComponent* shared = _shared();
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    CScene* scene = application != nullptr ? application->m_scene.get() : nullptr;
    SModuleData& modData = shared->m_modules[moduleIndex];
    SClientModuleData& module = m_modules[moduleIndex];
    _dropMarkers(module);
    // One entry for each spawn, sized before anything can fail, so that entry j belongs to spawn
    // j. A spawn without a mesh leaves its entry empty instead of moving the later ones up.
    module.m_markerObjs.setSize(modData.m_spawns.getSize());
    if (scene == nullptr || !modData.m_node)
    {
        return;
    }
    CResourceManager* resources = scene->getResourceManager();
    for (std::uint64_t j = 0; j < modData.m_spawns.getSize(); ++j)
    {
        const SSpawnData& spawn = modData.m_spawns[j];
        const auto type = static_cast<std::uint32_t>(spawn.m_spawnType);
        // The type is checked against the table size before it is used as an index; an unknown
        // type gets no marker.
        CStaticMesh* markerMesh = type < C_SPAWN_TYPES ? client->m_clientMeshCache.m_markerMeshes[type].get() : nullptr;
        if (markerMesh == nullptr)
        {
            continue;
        }
        CRefPtr<CStaticMeshInstance> meshInstance = markerMesh->createInstance();
        if (!meshInstance)
        {
            continue;
        }
        CRefPtr<CObject> marker = resources->createObject(meshInstance.get(), CNameTag::fromID(CNameTag::UnnamedID));
        marker->setPosition(spawn.m_position + SVec3DD(0.0, C_MARKER_LIFT, 0.0));
        marker->setOrientation(
            SQuaternionF(spawn.m_rotation[0], spawn.m_rotation[1], spawn.m_rotation[2], spawn.m_rotation[3]));
        marker->m_castShadows = false;
        modData.m_node->addChild(marker.get());

        const SBox3DD box = meshInstance->getBoundingBox();
        // The marker's size sets the strength of its light. An empty box gives a diagonal of 0 and
        // with it a light without power.
        const double diagonal = box.isEmpty() ? 0.0 : box.getSize().length();
        CRefPtr<CPointLight> light = resources->createPointLight();
        const SVec4DF color = markerColor(0);
        light->setSpectrum(CRGBSpectrum(color.x, color.y, color.z));
        // Power grows with the square of the diagonal: a diagonal of 2 gives 2.4e10, four times
        // that of a diagonal of 1.
        light->setPower(C_MARKER_POWER * diagonal * diagonal);
        light->setPosition(spawn.m_position + SVec3DD(0.0, spawn.m_size.y * 0.5, 0.0));
        // Solves I / (1 + d * d) = 1024 for the distance d: an intensity of 103424 gives 101 - 1 =
        // 100 and so a range of 10. The lower bound of 0 keeps a weak light from asking for the
        // root of a negative number. The power has to be set before the intensity is read.
        light->setRange(std::sqrt(std::max(light->getIntensity() / C_MARKER_CUTOFF - 1.0, 0.0)));
        light->updateVolume();
        modData.m_node->addChild(light.get());
        // The relation starts as 0, matching the light's first colour, so a spawn found free at
        // the first pass is not announced.
        module.m_markerObjs[j] = SClientSpawnData{marker, light, 0};
    }
}

// Gives 0 for a free spawn, 1 for one held by a ship of the player's team with the matching spawn
// type, and 2 for everything else, including a missing point. The value picks the marker's colour
// and is compared with the last one to notice a change.
std::uint32_t CClientModulesComponent::_spawnState(const SSpawnData& spawn, CGameSpawnPoint* point) const
{
    std::uint32_t blockerID = CGameSpawnPoint::C_NONE;
    if (point == nullptr)
    {
        return 2;
    }
    // When the point is not free, the call can also name the blocking actor through its argument,
    // which was set to C_NONE beforehand.
    if (point->isFree(blockerID))
    {
        return 0;
    }
    CClient* client = m_client.get();
    CGameActorManager* actors = client != nullptr ? client->m_actorManager.get() : nullptr;
    CMyEntity* blocker =
        actors != nullptr && blockerID != CGameSpawnPoint::C_NONE ? actors->getActor(blockerID) : nullptr;
    CActorComponent* blockerComp = blocker != nullptr ? *blocker->getComponent<CActorComponent>() : nullptr;
    // An inactive point names no blocker.
    if (blockerComp == nullptr)
    {
        return 2;
    }
    // Without a player the team is 0xFF, so a blocker of any other team counts as foreign.
    const std::uint8_t team = client->m_player != nullptr ? client->m_player->getTeamID() : 0xFF;
    if (blockerComp->m_teamID.getValue() != team)
    {
        return 2;
    }
    CShipComponent* ship = *blocker->getComponent<CShipComponent>();
    return ship != nullptr && ship->m_spawnType == spawn.m_spawnType ? 1 : 2;
}

void CClientModulesComponent::updateSpawnMarkers()
{
    CModulesComponent* modsComp = _shared();
    CClient* client = m_client.get();
    CGameSpawnManager* spawns = client != nullptr ? client->m_spawnManager.get() : nullptr;
    if (modsComp == nullptr)
    {
        return;
    }
    static const std::uint32_t s_colour = CString("colour").getHash();
    const std::uint64_t count = std::min(m_modules.getSize(), modsComp->m_modules.getSize());
    for (std::uint64_t i = 0; i < count; ++i)
    {
        SClientModuleData& clientModData = m_modules[i];
        SModuleData& modData = modsComp->m_modules[i];
        // Covers modules that never had markers as well as those whose markers were dropped at
        // death.
        if (clientModData.m_markerObjs.isEmpty())
        {
            continue;
        }
        ORVANE_ASSERT_TEXT(modData.m_spawns.getSize() >= clientModData.m_markerObjs.getSize(),
                           "modData->m_spawns.getSize() >= clientModData->m_markerObjs.getSize()");
        const std::uint64_t markers = std::min(modData.m_spawns.getSize(), clientModData.m_markerObjs.getSize());
        for (std::uint64_t j = 0; j < markers; ++j)
        {
            const SSpawnData& spawn = modData.m_spawns[j];
            // A spawn not yet tied to a spawn point keeps the look its marker was created with.
            if (spawn.m_spawnID == CModulesComponent::C_NO_SPAWN)
            {
                continue;
            }
            // An ID beyond the manager's list gives no point, which _spawnState turns into state
            // 2.
            CGameSpawnPoint* point = spawns != nullptr && spawn.m_spawnID < spawns->m_spawnPoints.getSize()
                                         ? spawns->getSpawnPoint(spawn.m_spawnID)
                                         : nullptr;
            const std::uint32_t state = _spawnState(spawn, point);
            SClientSpawnData& marker = clientModData.m_markerObjs[j];
            // Only a change is announced. The new state is recorded even when no sound was played,
            // so the same change is not tried again at the next pass.
            if (marker.m_marker && state != marker.m_relation)
            {
                if (point != nullptr)
                {
                    _announceMarker(state, *point);
                }
                marker.m_relation = state;
            }
            // Colours are written at every pass, changed or not.
            const SVec4DF color = markerColor(state);
            if (marker.m_marker)
            {
                visitModuleMaterials(marker.m_marker.get(),
                                     [&color](CRenderMeshInstance& segment)
                                     {
                                         segment.makeMaterialInstanceUnique();
                                         segment.getMaterialInstance()->setVectorParameter(s_colour, color);
                                     });
            }
            if (marker.m_markerLight)
            {
                marker.m_markerLight->setSpectrum(CRGBSpectrum(color.x, color.y, color.z));
            }
        }
    }
}

void CClientModulesComponent::_announceMarker(std::uint32_t state, CGameSpawnPoint& point)
{
    CClient* client = m_client.get();
    if (client == nullptr)
    {
        return;
    }
    // The flag is every station's, whose passes run on several jobs.
    auto guard = lockModules(client);
    CClientStateManager* states = client->m_stateManager.get();
    // The first change to state 1 only sets the flag and stays silent; later ones are heard.
    // Changes to state 0 or 2 neither test nor set it.
    if (state == 1 && states != nullptr && states->m_spawnFlag == 0)
    {
        // The player's own ship taking its slot on entering the game is not announced.
        states->m_spawnFlag = 1;
        return;
    }
    if (client->m_audioManager == nullptr)
    {
        return;
    }
    static const std::uint32_t s_sound = CNameTag("SpawnMarker").getID();
    CRefPtr<C3DSound> sound =
        client->m_audioManager->create3DSound(s_sound, point.getWorldPosition(), SVec3DD(0.0, 0.0, 0.0), false, true);
    if (!sound)
    {
        return;
    }
    const auto type = static_cast<std::uint32_t>(point.m_spawnData.m_spawnType);
    // A type beyond the table takes the last entry, so the index stays in range.
    const float factor = C_MARKER_SOUND_RANGES[std::min(type, C_SPAWN_TYPES - 1)];
    const SVec2DF range = sound->getDistanceRange();
    // Both ends of the range are stretched alike and before the sound starts: a factor of 2 turns
    // a range of 10 to 100 into 20 to 200.
    sound->setDistanceRange(SVec2DF(range.x * factor, range.y * factor));
    sound->play();
}
