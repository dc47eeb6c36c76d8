/*
 * Answers the questions client mods ask about actors and actor classes, and starts those mods.
 * Each callback goes from the client to its actor manager anew and keeps nothing between calls.
 * Position, linear velocity, team, name, target indicator and size come from the manager's actor
 * snapshot, while orientation, angular velocity and class ID are read from the actor component of
 * the entity in the slot. Installing registers the mod folders first and then passes the callback
 * table to the mods with the Init notification.
 */
#include "Client/CClientModCallbacks.h"

#include "Client/CClient.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Game/CGameModManager.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/System/CFileUtils.h"

#include <cstring>

using namespace Orvane::Engine;

namespace
{
    CGameActorManager* modActorManager(CClient* client)
    {
        // A null client and a client without a manager both come out as null here, so callers need
        // a single test.
        return client != nullptr ? client->m_actorManager.get() : nullptr;
    }

    // The actor in the slot, held while the caller reads it, with its actor component.
    struct SModLocalActor
    {
        // Keep this struct in a local for as long as actorComp is used: the component is a plain
        // pointer and holds no reference itself.
        CRefPtr<CMyEntity> entity;
        CActorComponent* actorComp = nullptr;

        SModLocalActor(CClient* client, std::uint32_t actorID)
        {
            CGameActorManager* manager = modActorManager(client);
            entity = manager != nullptr ? manager->getActor(actorID) : nullptr;
            actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
        }
    };

    SActorSnapshot modSnapshotOf(CClient* client, std::uint32_t actorID)
    {
        CGameActorManager* manager = modActorManager(client);
        // Without a manager this is a default snapshot. Callers that must tell a missing actor
        // apart compare m_actorID with -1.
        return manager != nullptr ? manager->getActorState(actorID) : SActorSnapshot();
    }

    // The name with its terminator when the buffer holds both; otherwise an empty string and false.
    bool copyModName(const char* name, char* buffer, std::uint32_t size)
    {
        // The length leaves out the terminator, so equality already fails: a name of 5 bytes needs
        // a buffer of 6.
        const std::size_t length = name != nullptr ? std::strlen(name) : 0;
        if (name == nullptr || length >= size)
        {
            // Writes without looking at the buffer or its size, so callers must turn away a null
            // buffer and a size of 0 first.
            buffer[0] = 0;
            return false;
        }
        std::memcpy(buffer, name, length + 1);
        return true;
    }
} // namespace

SClientModCallbacks CClientModCallbacks::table()
{
    // The entries are matched by position, so their order must follow the members of
    // SClientModCallbacks. Position, linear velocity and angular velocity share one signature;
    // swapping them would still compile.
    return SClientModCallbacks{&getActorClassName,       &getActorClassCount,     &getActorPosition,
                               &getActorOrientation,     &getActorLinearVelocity, &getActorAngularVelocity,
                               &getActorTeam,            &getActorName,           &getActorClassID,
                               &getActorTargetIndicator, &getActorSize};
}

bool CClientModCallbacks::getActorClassName(CClient* client, std::uint32_t classIndex, char* buffer,
                                            std::uint32_t size)
{
    if (size == 0 || buffer == nullptr)
    {
        return false;
    }
    CGameActorManager* manager = modActorManager(client);
    const SActorClassEntry* actorClass = manager != nullptr ? manager->getActorClass(classIndex) : nullptr;
    // A missing class goes in as a null name, which empties the buffer and answers false.
    return copyModName(actorClass != nullptr ? actorClass->m_className.getBuffer() : nullptr, buffer, size);
}

std::uint32_t CClientModCallbacks::getActorClassCount(CClient* client)
{
    CGameActorManager* manager = modActorManager(client);
    return manager != nullptr ? static_cast<std::uint32_t>(manager->m_actorClasses.getSize()) : 0;
}

SVec3DD CClientModCallbacks::getActorPosition(CClient* client, std::uint32_t actorID)
{
    // The snapshot's field is passed on without a look at m_actorID, unlike in getActorTeam.
    return modSnapshotOf(client, actorID).m_position;
}

SVec4DD CClientModCallbacks::getActorOrientation(CClient* client, std::uint32_t actorID)
{
    SModLocalActor actor(client, actorID);
    if (actor.actorComp == nullptr)
    {
        return SVec4DD();
    }
    // The component's orientation is converted to a quaternion, handed out in the order x, y, z,
    // w.
    const SQuaternionF rotation(actor.actorComp->getOrientation());
    return SVec4DD(rotation.x, rotation.y, rotation.z, rotation.w);
}

SVec3DD CClientModCallbacks::getActorLinearVelocity(CClient* client, std::uint32_t actorID)
{
    return modSnapshotOf(client, actorID).m_linearVelocity;
}

SVec3DD CClientModCallbacks::getActorAngularVelocity(CClient* client, std::uint32_t actorID)
{
    SModLocalActor actor(client, actorID);
    return actor.actorComp != nullptr ? actor.actorComp->getAngularVelocity() : SVec3DD();
}

std::uint8_t CClientModCallbacks::getActorTeam(CClient* client, std::uint32_t actorID)
{
    const SActorSnapshot snapshot = modSnapshotOf(client, actorID);
    // A missing actor answers 255, so a caller must test for that before using the result as a
    // team.
    return snapshot.m_actorID != -1 ? snapshot.m_teamID : 255;
}

bool CClientModCallbacks::getActorName(CClient* client, std::uint32_t actorID, char* buffer, std::uint32_t size)
{
    if (size == 0 || buffer == nullptr)
    {
        return false;
    }
    buffer[0] = 0;
    // Held in a local because the name's characters are read through it until copyModName has
    // copied them.
    const SActorSnapshot snapshot = modSnapshotOf(client, actorID);
    return copyModName(snapshot.m_actorID != -1 ? snapshot.m_name.getBuffer() : nullptr, buffer, size);
}

std::int32_t CClientModCallbacks::getActorClassID(CClient* client, std::uint32_t actorID)
{
    SModLocalActor actor(client, actorID);
    // The cast to a signed type leaves -1 free to mean that there is no such actor.
    return actor.actorComp != nullptr ? static_cast<std::int32_t>(actor.actorComp->m_actorClassID) : -1;
}

std::uint8_t CClientModCallbacks::getActorTargetIndicator(CClient* client, std::uint32_t actorID)
{
    const SActorSnapshot snapshot = modSnapshotOf(client, actorID);
    return snapshot.m_actorID != -1 ? snapshot.m_targetIndicator : 0;
}

double CClientModCallbacks::getActorSize(CClient* client, std::uint32_t actorID)
{
    const SActorSnapshot snapshot = modSnapshotOf(client, actorID);
    return snapshot.m_actorID != -1 ? snapshot.m_size : 0.0;
}

// The registry's installation for the client: it needs the client's callbacks.
void CGameModManager::installClientMods(CClient* client)
{
    // The client must not be null here, unlike in the callbacks, since it is dereferenced below.
    logPrint("Installing client mods..\n");
    CFileUtils::createDirectory("$User/Mods");
    registerMods("$User/Mods");
    // The program's folder is not made when it has none.
    registerMods("$Exe/Mods");
    const SClientModCallbacks callbacks = CClientModCallbacks::table();
    logPrint("Initializing client mods..\n");
    // The context lives on this function's stack, so the pointer given to notify is good only
    // until this function returns.
    SClientModContext context;
    context.application = client->m_application.get();
    context.client = client;
    context.log = &logPrint;
    context.callbacks = callbacks;
    notify(TModPhase::Init, &context);
    logPrint("Initialized client mods..\n");
}
