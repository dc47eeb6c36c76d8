/*
 * Builds and runs the inside of a ship's cockpit on the client: the model with its lights, alarm
 * sound, bobble head and the sparks of a damaged hull. load has to succeed in creating the model
 * first, since the per-frame update returns at once without one and the light loader and bobble
 * head both hang their nodes under it. onDamage changes nothing visible itself; it raises an alert
 * timer and a spark burst, which the update then runs down. Each frame the update goes from timer
 * to alert light, then material glow, cockpit lights and sparks, and finally lets the alarm sound
 * follow the light.
 */
#include "Client/Actors/CClientInternalCockpitComponent.h"

#include "Client/Actors/CClientActorComponent.h"
#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/Camera/CClientCameraComponent.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/CClientSceneComponent.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Entities/CClientEntitySystemDeclaration.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CHullComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IEngine/CActorLoader.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Maths/Rand.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IPhysics/Mesh/CPhysicsManager.h"
#include "IPhysics/Mesh/CollisionMeshSampling.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Meshes/CMeshSocket.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CLight.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISound/C2DSound.h"
#include "ISound/C3DSound.h"

#include <algorithm>
#include <atomic>
#include <cmath>

using namespace Orvane::Engine;

namespace
{
    // Binds the procedure to entities through the node, actor and cockpit component types. The
    // engine and hull components aren't in this list, and _update tests both for null before using
    // them.
    const CClientEntitySystemDeclaration s_cockpitSystem(
        "updateInternalCockpit",
        {getComponentTypeID<CClientInternalCockpitComponent>(), getComponentTypeID<CNodeComponent>(),
         getComponentTypeID<CActorComponent>()},
        {"updateBody", "updateEngine"}, CClientInternalCockpitComponent::updateInternalCockpit);

    constexpr float C_COCKPIT_PI = 3.14159265f;
    // Degrees to radians, pi / 180; the angles in the XML are in degrees, the stored limits in
    // radians.
    constexpr float C_COCKPIT_DEGREES = 0.017453292f;
    // Seconds between two chances of a spark, so 50 chances per second whatever the frame rate.
    constexpr float C_SPARK_STEP = 0.02f;
    // The order is tied to the sound indices: load puts the sound of entry i into m_sounds[i], and
    // _update picks its alarm with DamageAlert. A new sound needs its index and its element name
    // at the same place.
    constexpr const char* C_SOUND_ELEMENTS[CClientInternalCockpitComponent::SoundCount] = {
        "DamageAlert", "ProximityAlert", "CockpitWind1", "CockpitWind2"};

    // Accepts null and nodes without a parent. Callers still hold a reference during the call, so
    // the node outlives its removal from the parent.
    void removeCockpitNode(CSceneNode* node)
    {
        if (node != nullptr && node->getParent() != nullptr)
        {
            node->getParent()->removeChild(node);
        }
    }

    // Walks the whole subtree depth first and keeps a reference to each light found. The start
    // node itself isn't tested and must not be null.
    void collectCockpitLights(CSceneNode* node, CArray<CRefPtr<CLight>>& lights)
    {
        const std::uint32_t count = node->getChildSlotCount();
        for (std::uint32_t i = 0; i < count; ++i)
        {
            CSceneNode* child = node->getChild(i);
            // Child slots can be empty, so the slot count is an upper bound and not the number of
            // children.
            if (child == nullptr)
            {
                continue;
            }
            if (auto* light = dynamic_cast<CLight*>(child))
            {
                lights.add(CRefPtr<CLight>(light));
            }
            // Lights are searched too, as a light can have children of its own.
            collectCockpitLights(child, lights);
        }
    }

    // Null for a null object and also when the mesh instance is of another kind than static, so
    // callers need one test only.
    CStaticMeshInstance* cockpitMeshOf(CObject* object)
    {
        return object != nullptr ? dynamic_cast<CStaticMeshInstance*>(object->getMeshInstance()) : nullptr;
    }

    bool inCockpitView(CClient* client)
    {
        const CClientCameraComponent* cameraComp = CClientActorManager::cameraOf(client);
        return cameraComp != nullptr && cameraComp->m_mode == TCameraMode::Cockpit;
    }
} // namespace

// The limits start as a full turn of yaw and a quarter turn of pitch either way, in radians. They
// match the defaults in load, so a cockpit whose load returns early has the same range as one
// without a Head element.
CClientInternalCockpitComponent::CClientInternalCockpitComponent()
    : m_viewPosition(0.0, 0.0, 0.0), m_yawLimits{-C_COCKPIT_PI, C_COCKPIT_PI}, m_pitchLimits{-C_COCKPIT_PI * 0.5f, C_COCKPIT_PI * 0.5f}
{
}

// Detaches the nodes while the references still hold them, the two lights before the model they
// were loaded under. The bobble head needs no step of its own, because it is a child of the model.
CClientInternalCockpitComponent::~CClientInternalCockpitComponent()
{
    removeCockpitNode(m_proximityLight.get());
    removeCockpitNode(m_alertLight.get());
    removeCockpitNode(m_model.get());
    m_proximityLight = nullptr;
    m_alertLight = nullptr;
    m_cockpitLights.clear();
    m_bobbleHead = nullptr;
    m_model = nullptr;
    for (CRefPtr<C2DSound>& sound : m_sounds)
    {
        sound = nullptr;
    }
    m_cockpitBody = nullptr;
}

// Loads the "Light" child of the given element with the model as parent, so m_model must be set
// before. Gives null when the description is empty, no loader can be reached or the node is no
// light; users of both lights test for that.
CRefPtr<CLight> CClientInternalCockpitComponent::_loadLight(CXMLNode* element)
{
    CXMLNode* description = element->getChild("Light");
    CClient* client = CClientActorComponent::clientOf(m_entity.get());
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    CActorLoader* loader = application != nullptr ? application->m_actorLoader.get() : nullptr;
    if (description->isEmpty() || loader == nullptr)
    {
        return CRefPtr<CLight>();
    }
    CRefPtr<CTransformNode> node;
    loader->loadNode(node, m_model.get(), *description, CString("Client"), nullptr);
    CRefPtr<CLight> light(dynamic_cast<CLight*>(node.get()));
    // A node of another kind is taken out again, so that a wrong description leaves nothing behind
    // under the model.
    if (light == nullptr)
    {
        removeCockpitNode(node.get());
        return light;
    }
    // Starts dark; for the alert light, _update sets the state anew each frame.
    light->setEnabled(false);
    return light;
}

// Returns true in every case: a ship without a usable cockpit description simply has none, and the
// null m_model tells the other methods so. The order matters, as the lights below need the model
// as their parent.
bool CClientInternalCockpitComponent::load(CXMLNode* element)
{
    if (element == nullptr || element->isEmpty())
    {
        return true;
    }
    CXMLNode* object = element->getChild("Object");
    CMyEntity* entity = m_entity.get();
    CNodeComponent* nodeComp = entity != nullptr ? *entity->getComponent<CNodeComponent>() : nullptr;
    CClient* client = CClientActorComponent::clientOf(entity);
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    CActorLoader* loader = application != nullptr ? application->m_actorLoader.get() : nullptr;
    if (object->isEmpty() || nodeComp == nullptr || nodeComp->m_node == nullptr || loader == nullptr)
    {
        return true;
    }
    CRefPtr<CTransformNode> node;
    loader->loadNode(node, nodeComp->m_node.get(), *object, CString("Client"), nullptr);
    // The cast gives null for a node that isn't an object, while node still holds it for the
    // removal below.
    m_model = CRefPtr<CObject>(dynamic_cast<CObject*>(node.get()));
    if (m_model == nullptr)
    {
        // The update and the camera skip a cockpit without model.
        removeCockpitNode(node.get());
        logPrint("Internal cockpit without model: its Object gives no scene object\n");
        return true;
    }
    // The model starts disabled, and _update doesn't change that.
    m_model->setEnabled(false);
    // Must come before the alert and proximity lights are loaded. Those would otherwise be found
    // under the model as well, and _update would switch them with the engine power.
    collectCockpitLights(m_model.get(), m_cockpitLights);
    for (std::uint64_t i = 0; i < m_cockpitLights.getSize(); ++i)
    {
        m_cockpitLights[i]->setIntensity(m_cockpitLights[i]->getIntensity());
    }

    if (CXMLNode* view = element->getChild("ViewPosition"); !view->isEmpty())
    {
        m_viewPosition = SVec3DD(view->getAttribute("X", CString()).toDouble(),
                                 view->getAttribute("Y", CString()).toDouble(),
                                 view->getAttribute("Z", CString()).toDouble());
    }
    if (CXMLNode* alert = element->getChild("AlertLight"); !alert->isEmpty())
    {
        m_alertLight = _loadLight(alert);
    }
    if (CXMLNode* proximity = element->getChild("ProximityLight"); !proximity->isEmpty())
    {
        m_proximityLight = _loadLight(proximity);
    }
    // The calls are chained without null tests: a missing child comes back as an empty element,
    // whose attributes give the defaults. A cockpit without Head thus gets -180 to 180 degrees of
    // yaw and -90 to 90 of pitch. A Min of -120 is stored as about -2.094.
    CXMLNode* head = element->getChild("Head");
    CXMLNode* yaw = head->getChild("Yaw");
    CXMLNode* pitch = head->getChild("Pitch");
    m_yawLimits[0] = yaw->getAttributeFloat("Min", -180.0f) * C_COCKPIT_DEGREES;
    m_yawLimits[1] = yaw->getAttributeFloat("Max", 180.0f) * C_COCKPIT_DEGREES;
    m_pitchLimits[0] = pitch->getAttributeFloat("Min", -90.0f) * C_COCKPIT_DEGREES;
    m_pitchLimits[1] = pitch->getAttributeFloat("Max", 90.0f) * C_COCKPIT_DEGREES;
    // The current value is passed as the default, so a missing element leaves it as it is.
    m_emissiveIntensity = element->getChild("EmissiveIntensity")->getFloatValue(m_emissiveIntensity);

    CClientAudioManager* audio = client != nullptr ? client->m_audioManager.get() : nullptr;
    for (std::uint32_t i = 0; i < SoundCount; ++i)
    {
        const CString target = element->getChild(C_SOUND_ELEMENTS[i])->getAttribute("Target", CString());
        // Without a target or an audio manager the entry stays null, which _update checks before
        // it plays the alarm.
        if (!target.isEmpty() && audio != nullptr)
        {
            m_sounds[i] = audio->create2DSound(CNameTag::computeHash(target), false, false);
        }
    }
    const CString socket = element->getChild("BobbleHead")->getChild("Socket")->getValue();
    m_bobbleHeadSocket = socket.isEmpty() ? CNameTag() : CNameTag(socket);
    const CString body = element->getChild("CockpitBody")->getChild("CollisionFile")->getValue();
    if (!body.isEmpty())
    {
        const CNameTag bodyName(body);
        if (CPhysicsManager* physics = CPhysicsManager::getInstance())
        {
            // Sparks start from points on this mesh. While it is null, _update skips the sparks
            // altogether.
            m_cockpitBody = physics->findCollisionMesh(bodyName);
        }
    }
    return true;
}

void CClientInternalCockpitComponent::_dropBobbleHead()
{
    removeCockpitNode(m_bobbleHead.get());
    m_bobbleHead = nullptr;
}

// Can be called again whenever the hull's replicated bobble head name changes. The old head is
// dropped before any test, so a name of 0, a missing socket or an unknown mesh all end with no
// head instead of a stale one. Needs load to have set the model and the socket name.
void CClientInternalCockpitComponent::setupBobbleHead()
{
    _dropBobbleHead();
    CMyEntity* entity = m_entity.get();
    CHullComponent* hull = entity != nullptr ? *entity->getComponent<CHullComponent>() : nullptr;
    // 0 stands for no head, and also covers an entity without a hull.
    const std::uint32_t name = hull != nullptr ? hull->m_bobbleHeadName.getValue() : 0;
    CStaticMeshInstance* cockpitMesh = cockpitMeshOf(m_model.get());
    if (name == 0 || cockpitMesh == nullptr || cockpitMesh->getStaticMesh() == nullptr)
    {
        return;
    }
    CMeshSocket* socket = cockpitMesh->getStaticMesh()->findSocket(m_bobbleHeadSocket.getID());
    if (socket == nullptr)
    {
        logPrint("Cannot find bobblehead socket '%s'\n", m_bobbleHeadSocket.getString().getBuffer());
        return;
    }
    const CNameTag meshName = CNameTag::fromID(name);
    CRefPtr<CNamed> named = CNameManager::findNamed(meshName);
    if (named == nullptr)
    {
        logPrint("Cannot find bobblehead mesh '%s'\n", meshName.getString().getBuffer());
        return;
    }
    // The name lookup finds named things of any kind, so the type has to be checked before an
    // instance is made.
    auto* mesh = dynamic_cast<CStaticMesh*>(named.get());
    if (mesh == nullptr)
    {
        logPrint("Bobblehead '%s' isn't a static mesh\n", meshName.getString().getBuffer());
        return;
    }
    CRefPtr<CStaticMeshInstance> instance = mesh->createInstance();
    ORVANE_ASSERT_TEXT(instance != nullptr, "bobbleHeadMeshInst != nullptr");
    // The object is created by the resource manager of the model's scene, so a model outside a
    // scene can't get a head.
    CScene* scene = m_model->getScene();
    if (instance == nullptr || scene == nullptr)
    {
        return;
    }
    m_bobbleHead = scene->getResourceManager()->createObject(instance.get(), CNameTag::fromID(CNameTag::UnnamedID));
    // Socket coordinates are used unchanged as the local position, which fits because the head
    // becomes a child of the model whose mesh owns the socket.
    m_bobbleHead->setPosition(SVec3DD(socket->m_position.x, socket->m_position.y, socket->m_position.z));
    const SQuaternionF socketRotation(socket->m_rotation.x, socket->m_rotation.y, socket->m_rotation.z,
                                      socket->m_rotation.w);
    // The socket's rotation is combined with a fixed quarter turn about X and 30 degrees about Y.
    // Quaternion products don't commute, so the order of the factors is part of the pose.
    m_bobbleHead->setOrientation(socketRotation * SQuaternionF(SMatrix44F::rotationX(90.0f * C_COCKPIT_DEGREES)) *
                                 SQuaternionF(SMatrix44F::rotationY(30.0f * C_COCKPIT_DEGREES)));
    m_bobbleHead->setScale(SVec3DD(0.7, 0.7, 0.7));
    m_model->addChild(m_bobbleHead.get());
}

// Feeds the two effects of a hit. The alert needs damage above a tenth of the remaining points:
// with 100 remaining, 8 leaves the timer alone and 20 raises it. The spark burst grows with any
// damage, by five times its amount, up to 1.
void CClientInternalCockpitComponent::onDamage(float damage, float remaining)
{
    if (damage > 0.1f * remaining)
    {
        // With nothing remaining the share is 1 directly, which avoids the division by zero.
        const float share = remaining > 0.0f ? std::clamp(10.0f * damage / remaining, 0.0f, 1.0f) : 1.0f;
        // The maximum keeps a longer alert that is already running; hits don't add up their times.
        m_alertTime = std::max(m_alertTime, share * 7.0f + 3.0f);
    }
    m_sparkBurst = std::min(m_sparkBurst + 5.0f * damage, 1.0f);
}

// Static entry point for the entity system; a null entity or one without this component is passed
// over.
void CClientInternalCockpitComponent::updateInternalCockpit(float dt, CMyEntity* entity)
{
    if (auto* cockpit = entity != nullptr ? *entity->getComponent<CClientInternalCockpitComponent>() : nullptr)
    {
        cockpit->_update(dt);
    }
}

void CClientInternalCockpitComponent::_update(float dt)
{
    CMyEntity* entity = m_entity.get();
    if (entity == nullptr || m_model == nullptr)
    {
        return;
    }
    CNodeComponent* nodeComp = *entity->getComponent<CNodeComponent>();
    CEngineComponent* engine = *entity->getComponent<CEngineComponent>();
    CHullComponent* hull = *entity->getComponent<CHullComponent>();
    const bool engineOn = engine != nullptr && engine->m_powerState.getValue() == TPowerState::On;

    bool alert = false;
    // The timer runs on while the engine is off and only the light stays dark. Switching the
    // engine on again during the alert shows what is left of it.
    if (m_alertTime > 0.0f)
    {
        m_alertTime -= dt;
        if (m_alertTime <= 0.0f)
        {
            m_alertTime = 0.0f;
        }
        else
        {
            alert = engineOn;
        }
    }
    if (m_alertLight != nullptr)
    {
        m_alertLight->setEnabled(alert);
    }

    auto* ship = nodeComp != nullptr ? dynamic_cast<CObject*>(nodeComp->m_node.get()) : nullptr;
    if (ship != nullptr)
    {
        // engineOn implies a non-null engine, so the factor can be read without another test.
        const float power = engineOn ? engine->m_outputFactor : 0.0f;
        // The parameter hashes are computed once, on the first pass, and kept for later frames.
        static const std::uint32_t s_emissive = CString("emissivepower").getHash();
        static const std::uint32_t s_proximity = CString("Emiss_Proximity").getHash();
        // The proximity glow follows its light: ten times the intensity while it is enabled, 0
        // when it is off or absent.
        const float proximity = m_proximityLight != nullptr && m_proximityLight->isEnabled()
                                    ? 10.0f * static_cast<float>(m_proximityLight->getIntensity())
                                    : 0.0f;
        if (CStaticMeshInstance* mesh = cockpitMeshOf(m_model.get()))
        {
            const std::uint32_t count = mesh->getSegmentCount();
            for (std::uint32_t i = 0; i < count; ++i)
            {
                CRenderMeshInstance* segment = mesh->getSegment(i);
                CCompiledMaterialInstance* material = segment != nullptr ? segment->getMaterialInstance() : nullptr;
                if (material == nullptr)
                {
                    // Shared by all cockpits, so the warning is printed once per run and not for
                    // each segment in each frame. The exchange lets just one thread print it.
                    static std::atomic<bool> s_warned{false};
                    if (!s_warned.exchange(true))
                    {
                        CStaticMesh* staticMesh = mesh->getStaticMesh().get();
                        logPrint("Warning: CClientInteralCockpitComponent invalid render mesh instance %s\n",
                                 staticMesh != nullptr ? staticMesh->getName().getString().getBuffer() : "");
                    }
                    continue;
                }
                material->setFloatParameter(s_emissive, power * m_emissiveIntensity);
                material->setFloatParameter(s_proximity, proximity);
            }
        }
        for (std::uint64_t i = 0; i < m_cockpitLights.getSize(); ++i)
        {
            // The glow above scales with the power, but the lights only switch, at an output
            // factor above one half.
            m_cockpitLights[i]->setEnabled(power > 0.5f);
        }
        if (m_bobbleHead != nullptr)
        {
            // Copies the ship's visibility, so the head disappears together with the ship's
            // object.
            m_bobbleHead->m_visible = ship->m_visible;
        }
        if (m_cockpitBody != nullptr && hull != nullptr)
        {
            updateSparks(dt, hull->m_hitPoints.getValue(), hull->m_maxHitPoints.getValue(),
                         inCockpitView(CClientActorComponent::clientOf(entity)));
        }
    }

    C2DSound* alarm = m_sounds[DamageAlert].get();
    // Runs after the light was set, so sound and light agree within the frame. Without an alert
    // light the alarm is left untouched.
    if (alarm != nullptr && m_alertLight != nullptr)
    {
        alarm->setPlaying(m_alertLight->isEnabled());
    }
}

// Turns elapsed time into fixed steps, each with a random chance of a spark, and returns how many
// were asked for. Outside the cockpit view the steps and the burst are used up all the same, so
// returning to the view doesn't release a backlog.
std::uint32_t CClientInternalCockpitComponent::updateSparks(float dt, float hitPoints, float maxHitPoints,
                                                            bool cockpitView)
{
    // The cap limits a long frame to one second's worth of steps, about 50.
    m_sparkTime = std::min(m_sparkTime + dt, 1.0f);
    // Damage counts from 75 percent of the maximum down. With 300 of 1000 points, h is 300 / 750 =
    // 0.4 and e is exp(-2), about 0.135; if rand spreads evenly over 0 to 32767, that is roughly 7
    // sparks per second. At 0 points, or with a maximum of 0, e is 1.
    const float h = maxHitPoints > 0.0f ? std::clamp(hitPoints / (0.75f * maxHitPoints), 0.0f, 1.0f) : 0.0f;
    float e = h < 0.999f ? std::exp(-5.0f * h) : 0.0f;
    e += m_sparkBurst;
    // The burst fades by 1 per second, so a full one lasts a second at most. It is lowered after
    // being added to e, so this frame still gets its whole value.
    m_sparkBurst = std::max(m_sparkBurst - dt, 0.0f);
    std::uint32_t sparks = 0;
    while (m_sparkTime >= C_SPARK_STEP)
    {
        m_sparkTime -= C_SPARK_STEP;
        const float r = static_cast<float>(Orvane::Engine::rand()) / 32767.0f;
        if (e >= r && cockpitView)
        {
            const float q = static_cast<float>(Orvane::Engine::rand()) / 32767.0f;
            sparks += _emitSpark(q) ? 1u : 0u;
        }
    }
    return sparks;
}

// Places one spark at a sampled point of the cockpit body, with q as its strength. False only
// means that there was no point to start from.
bool CClientInternalCockpitComponent::_emitSpark(float q)
{
    SCollisionMeshSample sample;
    if (m_cockpitBody == nullptr || !sampleCollisionMesh(*m_cockpitBody, sample))
    {
        return false;
    }
    const SVec3DF& a = sample.corners[0];
    // Builds a right-handed frame on the sampled triangle. The tangent runs along its first edge,
    // x is perpendicular to both normal and tangent, and y works out as the normal again, so the
    // second row of the matrix points away from the face.
    const SVec3DF normal = (sample.corners[1] - a).cross(sample.corners[2] - a).normalized();
    const SVec3DF tangent = (sample.corners[1] - a).normalized();
    const SVec3DF x = normal.cross(tangent);
    const SVec3DF y = tangent.cross(x);
    SMatrix44F frame;
    // By name: indexing past a member's address is undefined.
    const float rows[3][3] = {{x.x, x.y, x.z}, {y.x, y.y, y.z}, {tangent.x, tangent.y, tangent.z}};
    for (int c = 0; c < 3; ++c)
    {
        frame(0, c) = rows[0][c];
        frame(1, c) = rows[1][c];
        frame(2, c) = rows[2][c];
    }
    const SQuaternionF orientation(frame);
    // Squaring q makes small sparks more frequent than large ones. The scale goes from 0.005 to
    // 0.015; q = 0.5 gives 0.0075.
    const float scale = q * q * 0.01f + 0.005f;

    SClientEffectInstance request;
    request.m_effectID = CNameTag("CockpitSparkles").getID();
    request.m_position = SVec3DD(sample.point.x, sample.point.y, sample.point.z);
    request.m_orientation = orientation;
    request.m_velocity = SVec3DD(0.0, 0.0, 0.0);
    request.m_scale = scale;
    request.m_soundGain = randomUInt(100) > 50 ? 1.0f : 0.0f;
    // The sampled point is in the model's space, so the effect is attached to the model.
    request.m_node = CRefPtr<CTransformNode>(m_model.get());
    request.m_cull = false;
    request.m_delay = 0.0f;

    CClient* client = CClientActorComponent::clientOf(m_entity.get());
    CClientEffectManager* effects = client != nullptr ? client->m_effectManager.get() : nullptr;
    SClientEffectHandles handles;
    if (effects == nullptr || !effects->createEffect(request, handles))
    {
        // Asked for all the same: the effect manager decides what shows.
        return true;
    }
    if (CParticleSystemInstance* particles = handles.m_instance.get())
    {
        // client can't be null here, because the effect manager was reached through it.
        SVec3DD gravity = client->m_sceneComponent != nullptr ? client->m_sceneComponent->m_cameraGravity
                                                               : SVec3DD(0.0, 0.0, 0.0);
        CMyEntity* entity = m_entity.get();
        CNodeComponent* nodeComp = entity != nullptr ? *entity->getComponent<CNodeComponent>() : nullptr;
        if (nodeComp != nullptr && nodeComp->m_node != nullptr)
        {
            // Brings the gravity into the ship node's space. Normalizing and restoring the old
            // length removes any scale the matrix holds and keeps the rotation only.
            gravity = nodeComp->m_node->getInverseWorldMatrix().rotateVector(gravity).normalized().scaled(gravity.length());
        }
        SMatrix44F inverse = orientation.toMatrix();
        // For a pure rotation the transpose is the inverse; it takes the gravity on into the
        // spark's own turned frame.
        inverse.transpose();
        // Dividing by the scale makes up for the shrunken effect: at a scale of 0.0075 the factor
        // is about 6.7, at 0.005 it is 10.
        const SVec3DD local = inverse.rotateVector(gravity).scaled(0.05 / scale);
        particles->m_gravity = SVec3DF(static_cast<float>(local.x), static_cast<float>(local.y),
                                       static_cast<float>(local.z));
        if (CParticleEmitterInstance* emitter =
                particles->getEmitterInstanceCount() > 0 ? particles->getEmitterInstanceAt(0) : nullptr)
        {
            // From 10 particles at q = 0 to 200 at q = 1; q = 0.5 gives 57.5, cut to 57. Only the
            // first emitter is set.
            emitter->m_startCount = static_cast<std::uint32_t>(q * q * 190.0f + 10.0f);
        }
    }
    return true;
}
