/*
 * Keeps the client's actors in the m_actors table, indexed by actor id, from creation to removal.
 * createActor has the base build the shared components, adds the client ones its class description
 * names, and finishes with applySceneState; destroyActor first clears what the camera, weapon
 * manager, player and other actors hold about the id, then frees the slot. m_sceneActive is the
 * shared switch that applySceneState reads to set body flags and attach or detach nodes, both for
 * new actors and when setSceneActive walks the table. Local property changes arrive through a
 * callback installed by the constructor and leave as network messages. The camera entity is held
 * apart in m_cameraActor, outside the table.
 */
#include "Client/Actors/CClientActorManager.h"

#include "Client/Actors/CClientActorComponent.h"
#include "Client/Actors/CClientAudioComponent.h"
#include "Client/Actors/CClientExternalCockpitComponent.h"
#include "Client/Actors/CClientHardpointComponent.h"
#include "Client/Actors/CClientHullComponent.h"
#include "Client/Actors/CClientInterpolationComponent.h"
#include "Client/Actors/CClientModulesComponent.h"
#include "Client/Actors/CClientPlanetComponent.h"
#include "Client/Actors/CClientWarpComponent.h"
#include "Client/Actors/Camera/CClientCameraComponent.h"
#include "Client/Actors/Camera/CClientCameraViewComponent.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/Networking/CClientNetwork.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CModulesComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Game/CGameWeaponManager.h"
#include "Common/Protocol/CGameMessageStreams.h"
#include "Common/Protocol/GameMessages.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Resources/Properties/CPropertyBase.h"
#include "IKernel/Resources/Properties/CPropertyManager.h"
#include "INetwork/CNetworkSocket.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Owner kinds as found in the low four bits of a property owner id; sendPropertyChange splits
    // the id.
    constexpr std::uint32_t C_OWNER_ACTOR = 0;
    constexpr std::uint32_t C_OWNER_GLOBAL = 2;
    constexpr std::uint16_t C_NO_PARENT = 0xFFFF;
    constexpr float C_SEARCH_AGAIN = 9999.0f;

    // The entity's component of the type, or a new one bound to it.
    template <typename T, typename TMake> T* takeOrAdd(CMyEntity* entity, TMake make)
    {
        // A component of this type that the entity already has is kept and make is not called, so
        // loading afterwards works on the existing object.
        if (T* existing = *entity->getComponent<T>())
        {
            return existing;
        }
        T* comp = make();
        comp->setEntityManager(entity->m_entityMgr.get(), getComponentTypeID<T>());
        entity->addComponent(comp);
        // Gives up the reference that came with creation. From here the entity's own reference
        // keeps the component alive, and the returned pointer is borrowed from it.
        comp->release();
        return comp;
    }

    // A missing name comes back from getChild as an empty node, not as null. Turning it into null
    // lets callers declare and test the element in one condition.
    CXMLNode* presentChild(CXMLNode* description, const char* name)
    {
        CXMLNode* element = description->getChild(name);
        return element->isEmpty() ? nullptr : element;
    }

    // Clears a value kept in an atomic when it names the actor.
    template <typename T> void forget(std::atomic<T>& value, T actorID, T none)
    {
        // The exchange writes only if the value still equals the actor's id, so a different id
        // stored by another thread in the meantime survives. A plain test followed by a store
        // could overwrite it.
        T expected = actorID;
        value.compare_exchange_strong(expected, none);
    }
} // namespace

CClientActorManager::CClientActorManager(CApplication* application, CClient* client)
    : CGameActorManager(application), m_client(client)
{
    m_propertyManager = CRefPtr<CPropertyManager>::adopt(new CPropertyManager());
    // The callback captures this, so it must not be called once the manager is gone; the
    // destructor clears it for that reason.
    m_propertyManager->m_onLocalChange = [this](CPropertyBase* property, const void*, void*)
    { sendPropertyChange(property); };
}

CClientActorManager::~CClientActorManager()
{
    if (m_propertyManager != nullptr)
    {
        // The property manager is reference counted and may be held elsewhere too, so it could
        // outlive this object with a callback pointing into it.
        m_propertyManager->m_onLocalChange = nullptr;
    }
    m_cameraActor = nullptr;
}

void CClientActorManager::createCustomComponent(CRefPtr<CComponent>& out, CTransformNode* node, CXMLNode& element,
                                                void* userData)
{
    // For a "Sound" element this stays null, even on success: the sound is handed to the audio
    // manager and the scene object gets no component.
    out = nullptr;
    if (!equalsNoCaseAscii(element.getName(), CString("Sound")))
    {
        CGameActorManager::createCustomComponent(out, node, element, userData);
        return;
    }
    const CString& name = element.getChild("Name")->getValue();
    CClient* client = m_client.get();
    if (name.isEmpty() || node == nullptr || client == nullptr || client->m_audioManager == nullptr)
    {
        return;
    }
    client->m_audioManager->attach3DSound(CNameTag::computeHash(name), node, false);
}

CRefPtr<CMyEntity> CClientActorManager::createActor(std::uint32_t actorID, std::uint32_t classID)
{
    if (!checkActorID(actorID))
    {
        return CRefPtr<CMyEntity>();
    }
    // Destroying the earlier actor runs the full clean-up for the id, so references to it are
    // cleared before a new entity takes the same slot.
    if (getActor(actorID) != nullptr)
    {
        logPrint("Client: actor %d created again; the earlier one is destroyed first\n", static_cast<int>(actorID));
        destroyActor(actorID);
    }
    CRefPtr<CMyEntity> entity = m_entityManager.createEntity();
    // The slot is filled before the components are built. applySceneState finds the entity through
    // the table, and an entity whose building fails below remains there for a later destroyActor.
    m_actors.setAt(actorID, entity);
    const SActorClassEntry* actorClass = getActorClass(classID);
    if (actorClass == nullptr)
    {
        ORVANE_RAISE(CInvalidArgumentException, "Accessing array element outside range\n");
    }
    CXMLNode* description = actorClass->m_config->getRoot();
    // The order matters: the client components are added only after the shared ones were built,
    // and a failure in either part returns an empty pointer.
    if (!createComponent(m_client.get(), actorID, classID, entity.get(), description, CString("Client")) ||
        !_addClientComponents(entity.get(), description))
    {
        return CRefPtr<CMyEntity>();
    }
    if (CBodyComponent* bodyComp = *entity->getComponent<CBodyComponent>())
    {
        // Used without a null test because _addClientComponents adds this component for every
        // class, with or without an element for it.
        CClientActorComponent* clientComp = *entity->getComponent<CClientActorComponent>();
        bodyComp->setBodyFlags(false, clientComp->m_ignoreCollisions == 0);
    }
    if (CClientHullComponent* hull = *entity->getComponent<CClientHullComponent>())
    {
        hull->applySkinAndPaints();
        hull->setRepairFireflies(false);
        hull->collectHullLights();
    }
    if (CModulesComponent* modules = *entity->getComponent<CModulesComponent>())
    {
        _prepareModules(entity.get(), modules, actorID);
    }
    if (*entity->getComponent<CWarpComponent>() != nullptr)
    {
        // A class with the shared warp component must also name "CClientWarpComponent" in its
        // description, since nothing here adds the client part by itself.
        ORVANE_ASSERT_TEXT(*entity->getComponent<CClientWarpComponent>() != nullptr, "clientWarpComp != nullptr");
    }
    // Comes after all components are in place, as it looks up the body, node and hull of the
    // entity. It also sets the body flags anew, so the scene state has the last word over the
    // flags set above.
    applySceneState(actorID);
    if (CClient* client = m_client.get())
    {
        // The record is the actor id followed by the class id. It lives on the stack, so its
        // address is good only for the duration of the call.
        std::uint32_t record[2] = {actorID, classID};
        client->m_modManager.notify(TModPhase::ActorCreated, record);
    }
    return entity;
}

// Walks a fixed list of element names and adds a component for each one present. The first reader
// that returns false ends the walk, and the components added up to then stay on the entity.
bool CClientActorManager::_addClientComponents(CMyEntity* entity, CXMLNode* description)
{
    CClient* client = m_client.get();
    // Added unconditionally, unlike the others, because later code such as createActor relies on
    // its presence. Its element can change the defaults.
    auto* clientComp =
        takeOrAdd<CClientActorComponent>(entity, [client] { return new CClientActorComponent(client); });
    if (CXMLNode* element = presentChild(description, "CClientActorComponent"))
    {
        if (!clientComp->load(element))
        {
            return false;
        }
    }
    if (CXMLNode* element = presentChild(description, "CClientHullComponent"))
    {
        if (!takeOrAdd<CClientHullComponent>(entity, [] { return new CClientHullComponent(); })->load(element))
        {
            return false;
        }
    }
    // The mere presence of the element is enough; nothing in it is read.
    if (presentChild(description, "CClientInterpolationComponent") != nullptr)
    {
        takeOrAdd<CClientInterpolationComponent>(entity, [] { return new CClientInterpolationComponent(); });
    }
    if (CXMLNode* element = presentChild(description, "CClientCameraViewComponent"))
    {
        if (!takeOrAdd<CClientCameraViewComponent>(entity, [] { return new CClientCameraViewComponent(); })
                 ->load(element))
        {
            return false;
        }
    }
    if (CXMLNode* element = presentChild(description, "CClientExternalCockpitComponent"))
    {
        if (!takeOrAdd<CClientExternalCockpitComponent>(entity, [] { return new CClientExternalCockpitComponent(); })
                 ->load(element))
        {
            return false;
        }
    }
    if (CXMLNode* element = presentChild(description, "CClientAudioComponent"))
    {
        if (!takeOrAdd<CClientAudioComponent>(entity, [client] { return new CClientAudioComponent(client); })
                 ->load(element))
        {
            return false;
        }
    }
    if (CXMLNode* element = presentChild(description, "CClientPlanetComponent"))
    {
        if (!takeOrAdd<CClientPlanetComponent>(entity, [client] { return new CClientPlanetComponent(client); })
                 ->load(element))
        {
            return false;
        }
    }
    // A class can have modules without this element. In that case _prepareModules adds the
    // component later, without a load.
    if (CXMLNode* element = presentChild(description, "CClientModulesComponent"))
    {
        if (!takeOrAdd<CClientModulesComponent>(entity, [client] { return new CClientModulesComponent(client); })
                 ->load(element))
        {
            return false;
        }
    }
    if (CXMLNode* element = presentChild(description, "CClientWarpComponent"))
    {
        if (!takeOrAdd<CClientWarpComponent>(entity, [] { return new CClientWarpComponent(); })->load(element))
        {
            return false;
        }
    }
    // The element carries the name of the shared component, but what is added is the client type.
    if (presentChild(description, "CHardpointComponent") != nullptr)
    {
        auto* hardpoints = new CClientHardpointComponent();
        hardpoints->setEntityManager(entity->m_entityMgr.get(), getComponentTypeID<CClientHardpointComponent>());
        entity->addComponent(hardpoints);
        hardpoints->release();
        // Called once the component belongs to the entity and has its entity manager. The release
        // above leaves the entity's reference, so the pointer is still valid.
        hardpoints->init();
    }
    return true;
}

void CClientActorManager::_prepareModules(CMyEntity* entity, CModulesComponent* modules, std::uint32_t actorID)
{
    CClient* client = m_client.get();
    // Returns the component already loaded from the class description, or a fresh one when the
    // class has modules but no element for it.
    auto* clientModules =
        takeOrAdd<CClientModulesComponent>(entity, [client] { return new CClientModulesComponent(client); });
    // A steady clock does not jump when the system time is set, so the difference is a true
    // duration. The double in milliseconds keeps fractions: 0.0025 seconds is logged as 2.500.
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < modules->m_modules.getSize(); ++i)
    {
        modules->m_modules[i].m_area = modules->getModuleArea(static_cast<std::uint32_t>(i));
    }
    // The counterpart is unregisterSpawnPoints in destroyActor; the two have to stay paired.
    modules->registerSpawnPoints();
    clientModules->initModules();
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    logPrint("Time to prepare actor %d modules: %.3f ms\n", static_cast<int>(actorID), elapsed.count());
}

void CClientActorManager::destroyActorOfEntity(CMyEntity* entity)
{
    // Entities without an actor component are left alone. The camera actor is one, as
    // createCameraActor gives it none.
    CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
    if (actorComp != nullptr)
    {
        destroyActor(actorComp->m_actorID);
    }
}

void CClientActorManager::removeAllActors()
{
    // The actors' lock is taken inside; destroying an actor then takes the weapon manager's, which
    // must come before it.
    std::optional<CKorvessa::SGameLocks> locks;
    // The optional is declared outside this block so that the locks last until the base has
    // removed the actors; declared inside, they would be released at the closing brace. Without a
    // client there is nothing to lock.
    if (CClient* client = m_client.get())
    {
        locks.emplace(client->lockWeaponsAndGame());
    }
    CGameActorManager::removeAllActors();
}

void CClientActorManager::destroyActor(std::uint32_t actorID)
{
    if (getActor(actorID) == nullptr)
    {
        logPrint("Client: no actor %d to destroy\n", static_cast<int>(actorID));
        return;
    }
    // This local reference keeps the entity alive after its slot is emptied, so the steps below
    // can still use it. Together with the table's reference it makes the count of 2 asserted
    // further down; any other holder raises the count.
    CRefPtr<CMyEntity> actor = m_actors[actorID];
    CClientCameraComponent* camera =
        m_cameraActor != nullptr ? *m_cameraActor->getComponent<CClientCameraComponent>() : nullptr;
    if (camera != nullptr && camera->m_target.get() == actor.get())
    {
        logPrint("Warning: camera is still attached to destroyed actor! Server player state should ensure this "
                 "never happens!\n");
        // Clears the target while the actor still exists, so the camera does not go on following
        // it.
        camera->setTarget(nullptr);
    }
    ORVANE_ASSERT_TEXT(actor->getRefCount() == 2, "actor->getReferenceCount() == 2");
    if (CModulesComponent* modules = *actor->getComponent<CModulesComponent>())
    {
        // Done while the modules component is still whole, because it goes away with the entity at
        // the end.
        modules->unregisterSpawnPoints();
    }
    CClient* client = m_client.get();
    if (client != nullptr && client->m_weaponManager != nullptr)
    {
        client->m_weaponManager->forgetActor(actorID);
    }
    if (CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr)
    {
        const std::int32_t id = static_cast<std::int32_t>(actorID);
        std::int32_t expected = id;
        // The id is cleared only when it names this actor, and the speed limit is reset only along
        // with it. A limit belonging to another planet stays as it is.
        if (player->m_controlledPlanetID.compare_exchange_strong(expected, -1))
        {
            player->m_controlledSpeedLimit = 0.0;
        }
        // A failed exchange writes the value it found into expected. When actor 12 goes while the
        // controlled planet is 7, expected holds 7 afterwards and would wrongly match a viewed
        // planet 7, so it is filled again.
        expected = id;
        if (player->m_viewedPlanetID.compare_exchange_strong(expected, -1))
        {
            player->m_viewedSpeedLimit = 0.0;
        }
    }
    // The slot is still occupied at this point, so the walk passes over the actor itself as well
    // as the others.
    _forgetInActors(actorID);
    cancelSpawnRequest(actorID);
    // Drops the table's reference before the id is given back for reuse; the local reference still
    // holds the entity.
    m_actors[actorID] = nullptr;
    m_actors.free(actorID);
    if (client != nullptr)
    {
        std::uint32_t record = actorID;
        // Sent after the slot is freed, so the table no longer holds the actor when the
        // notification runs. Just the id is passed, again from the stack.
        client->m_modManager.notify(TModPhase::ActorDestroyed, &record);
    }
    // Lets the entity go at a fixed point, after the notification. When the count was 2 as
    // asserted, this is the last reference.
    actor = nullptr;
}

// Clears three kinds of reference under different rules: the selected actor only where this side
// has authority over the property, the parent regardless of authority, and the closest planet by
// atomic exchange. The first two are compared as 16-bit ids because the properties store them that
// way.
void CClientActorManager::_forgetInActors(std::uint32_t actorID)
{
    for (std::uint64_t i = 0; i < m_actors.getSize(); ++i)
    {
        CMyEntity* entity = m_actors[static_cast<unsigned int>(i)].get();
        CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
        if (actorComp == nullptr)
        {
            // Free slots and entities without an actor component hold none of these references.
            continue;
        }
        // The selected actor is cleared by whoever predicts it; on the client nothing does.
        if (actorComp->m_selectedActorID.getValue() == static_cast<std::uint16_t>(actorID) &&
            (actorComp->m_selectedActorID.getFlags() & CPropertyBase::C_FLAG_AUTHORITY) != 0)
        {
            // 0xFFFF stands for no selection.
            actorComp->m_selectedActorID.setValue(static_cast<std::uint16_t>(0xFFFF));
            const std::uint32_t statsFlags = actorComp->m_selectedActorStats.getFlags();
            const bool readOnly = (statsFlags & CPropertyBase::C_FLAG_AUTHORITY_ONLY) != 0 &&
                                  (statsFlags & CPropertyBase::C_FLAG_AUTHORITY) == 0;
            // The statistics belong to the selection and are reset with it, unless the property is
            // marked authority-only and this side lacks the authority. Without the authority-only
            // flag the write is allowed either way.
            if (!readOnly)
            {
                actorComp->m_selectedActorStats.setValue(0);
            }
        }
        if (actorComp->m_parentActorID.getValue() == static_cast<std::uint16_t>(actorID))
        {
            actorComp->m_parentActorID.setStoredValues(C_NO_PARENT);
            if (CBodyComponent* bodyComp = *entity->getComponent<CBodyComponent>())
            {
                // An actor without a parent gets -1 here, so its body does not keep the id of an
                // actor that is gone.
                bodyComp->setIgnoredActor(-1);
            }
        }
        std::uint32_t expected = actorID;
        // Compares the full 32-bit id, and the branch runs only if the value was this actor. The
        // warp component keeps its own copy, which forget clears under the same condition.
        if (actorComp->m_closestPlanetID.compare_exchange_strong(expected, CGameActorManager::C_NO_ID))
        {
            if (CWarpComponent* warp = *entity->getComponent<CWarpComponent>())
            {
                forget(warp->m_closestPlanetID, actorID, CGameActorManager::C_NO_ID);
            }
            actorComp->m_closestPlanetTimer = C_SEARCH_AGAIN;
        }
    }
}

// Works in two stages: the owner id decides whether the property may be sent, then the property is
// serialised into a message of one record. Refused changes are dropped without a log entry.
void CClientActorManager::sendPropertyChange(CPropertyBase* property)
{
    CPropertyOwner* owner = property != nullptr ? property->getParent() : nullptr;
    CClient* client = m_client.get();
    if (owner == nullptr || client == nullptr)
    {
        return;
    }
    const std::uint32_t ownerID = owner->getPropertyOwnerID();
    // The low four bits are the kind and the rest is the id. For example 0x1230 splits into kind 0
    // and actor 0x123, which is 291.
    const std::uint32_t kind = ownerID & 0xF;
    if (kind == C_OWNER_GLOBAL)
    {
        return;
    }
    if (kind == C_OWNER_ACTOR)
    {
        const std::uint32_t controlled = client->m_player != nullptr ? client->m_player->m_controlledActorID
                                                                     : CClientPlayer::C_NONE;
        // Changes to an actor go out only if the player controls that actor. Owners of other
        // kinds, apart from the global one, pass without this test.
        if (controlled == CClientPlayer::C_NONE || static_cast<std::uint16_t>(ownerID >> 4) != controlled)
        {
            return;
        }
    }
    CMemoryStream stream(1024);
    property->write(&stream);
    SPropertyChangesMessage message;
    message.count = 1;
    // Sized to what the property wrote, because readBytes fills storage that must already exist.
    message.records.resize(static_cast<std::size_t>(stream.getSize()));
    // Writing leaves the position behind the data, so without this the read would start at the
    // end.
    stream.setPosition(0);
    stream.readBytes(message.records.data(), message.records.size());
    // Nothing is sent while a replay plays.
    CNetworkSocket* socket = client->m_network != nullptr && !client->m_network->isReplaying()
                                 ? client->m_network->getSocket()
                                 : nullptr;
    if (socket != nullptr)
    {
        CGameMessageWriter writer;
        message.write(writer);
        socket->sendMessage(writer.getBytes().data(), writer.getBytes().size());
    }
}

void CClientActorManager::setSceneActive(bool active)
{
    // Stored before the loop because applySceneState reads the member, not the argument. Actors
    // created later pick up the same value.
    m_sceneActive = active ? 1 : 0;
    for (std::uint64_t i = 0; i < m_actors.getSize(); ++i)
    {
        // Ids in the table can be unused, and such slots hold null.
        if (m_actors[static_cast<unsigned int>(i)].get() != nullptr)
        {
            applySceneState(static_cast<std::uint32_t>(i));
        }
    }
}

// Can be called repeatedly for the same state: the flags are simply set again, and a node that
// already has a parent is not attached a second time.
void CClientActorManager::applySceneState(std::uint32_t actorID)
{
    if (actorID >= m_actors.getSize())
    {
        ORVANE_RAISE(CInvalidArgumentException, "Accessing array element outside range\n");
    }
    CMyEntity* entity = m_actors[actorID].get();
    if (entity == nullptr)
    {
        return;
    }
    const bool active = m_sceneActive != 0;
    CClient* client = m_client.get();
    if (CBodyComponent* bodyComp = *entity->getComponent<CBodyComponent>())
    {
        if (!active)
        {
            // Outside the scene both flags are off, whatever the class asks for or the player
            // controls.
            bodyComp->setBodyFlags(false, false);
        }
        else
        {
            const bool controlled = client != nullptr && client->m_player != nullptr &&
                                    client->m_player->m_controlledActorID == actorID;
            CClientActorComponent* clientComp = *entity->getComponent<CClientActorComponent>();
            const bool ignoresCollisions = clientComp != nullptr && clientComp->m_ignoreCollisions != 0;
            // The first flag marks the actor the player controls, the second lets it collide. The
            // controlled actor of an ordinary class gets true and true; another actor whose class
            // ignores collisions gets false and false.
            bodyComp->setBodyFlags(controlled, !ignoresCollisions);
        }
    }
    CNodeComponent* nodeComp = *entity->getComponent<CNodeComponent>();
    CTransformNode* node = nodeComp != nullptr ? nodeComp->m_node.get() : nullptr;
    if (node != nullptr)
    {
        node->setEnabled(active);
        // Going inactive detaches the node from whatever parent it has, not just from the root.
        if (!active && node->getParent() != nullptr)
        {
            node->getParent()->removeChild(node);
        }
        CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
        CScene* scene = application != nullptr ? application->m_scene.get() : nullptr;
        // Only a node without a parent is hung under the root, so a node attached elsewhere keeps
        // its place while the scene stays active.
        if (active && node->getParent() == nullptr && scene != nullptr && scene->getRootNode() != nullptr)
        {
            scene->getRootNode()->addChild(node);
        }
    }
    if (CClientHullComponent* hull = *entity->getComponent<CClientHullComponent>())
    {
        // Runs for both scene states, after the node has been enabled or disabled and moved.
        hull->refreshFrontLight();
    }
}

CClientCameraComponent* CClientActorManager::cameraOf(CClient* client)
{
    // The cast gives null for a missing manager as well as for one of another type, so one test
    // covers both.
    auto* actors = client != nullptr ? dynamic_cast<CClientActorManager*>(client->m_actorManager.get()) : nullptr;
    CMyEntity* camera = actors != nullptr ? actors->m_cameraActor.get() : nullptr;
    return camera != nullptr ? *camera->getComponent<CClientCameraComponent>() : nullptr;
}

CRefPtr<CMyEntity> CClientActorManager::createCameraActor()
{
    CRefPtr<CMyEntity> entity = m_entityManager.createEntity();
    CClient* client = m_client.get();
    // Must be created first, because the camera component is constructed with a pointer to it.
    auto* clientComp = takeOrAdd<CClientActorComponent>(entity.get(), [client] { return new CClientActorComponent(client); });
    takeOrAdd<CClientCameraComponent>(entity.get(), [clientComp] { return new CClientCameraComponent(clientComp); });
    takeOrAdd<CClientCameraViewComponent>(entity.get(), [] { return new CClientCameraViewComponent(); });
    // The entity gets no actor id and no slot in m_actors, so this reference is what keeps it, and
    // walks over the table pass it by.
    m_cameraActor = entity;
    return entity;
}

SActorSnapshot CClientActorManager::getActorState(std::uint32_t actorID)
{
    SActorSnapshot snapshot = CGameActorManager::getActorState(actorID);
    // An id of -1 in the snapshot means the base found no such actor. C_NO_ID is returned at once,
    // since no indicator is to be looked up for it.
    if (snapshot.m_actorID != -1 || actorID == C_NO_ID)
    {
        return snapshot;
    }
    CClient* client = m_client.get();
    CHUDPipe* hud = client != nullptr ? client->m_hudPipe.get() : nullptr;
    CIndicatorsManager* indicators = hud != nullptr ? hud->getIndicators() : nullptr;
    const SClientIndicatorInfo* indicator = indicators != nullptr ? indicators->getIndicator(actorID) : nullptr;
    // A record marked free describes no actor, so the snapshot goes back with its id still at -1.
    if (indicator == nullptr || indicator->isFree())
    {
        return snapshot;
    }
    // Setting the id turns the snapshot into a valid answer for the caller. Fields not assigned
    // below keep what the base put into them.
    snapshot.m_actorID = static_cast<std::int32_t>(actorID);
    snapshot.m_teamID = indicator->m_teamID;
    snapshot.m_name = indicator->m_name;
    snapshot.m_targetIndicator = indicator->m_type;
    snapshot.m_position = indicator->m_position;
    snapshot.m_linearVelocity = indicator->m_velocity;
    snapshot.m_size = indicator->m_size;
    return snapshot;
}
