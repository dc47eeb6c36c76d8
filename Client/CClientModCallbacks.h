#pragma once

#include "Client/SClientModContext.h"

#include <cstdint>

// The eleven callbacks. They reach the actor manager through the client, take no lock and answer a
// missing actor or class with a fixed result.
class CClientModCallbacks
{
public:
    static SClientModCallbacks table();

    // The class's name with its terminator; false without the class or room for the whole name (the
    // buffer's first byte then 0), and false with the buffer untouched for a size of 0.
    static bool getActorClassName(CClient* client, std::uint32_t classIndex, char* buffer, std::uint32_t size);
    static std::uint32_t getActorClassCount(CClient* client);
    static Orvane::Engine::SVec3DD getActorPosition(CClient* client, std::uint32_t actorID);
    static Orvane::Engine::SVec4DD getActorOrientation(CClient* client, std::uint32_t actorID);
    static Orvane::Engine::SVec3DD getActorLinearVelocity(CClient* client, std::uint32_t actorID);
    static Orvane::Engine::SVec3DD getActorAngularVelocity(CClient* client, std::uint32_t actorID);
    static std::uint8_t getActorTeam(CClient* client, std::uint32_t actorID);
    // As getActorClassName, for the snapshot's name: an actor present here has an empty one.
    static bool getActorName(CClient* client, std::uint32_t actorID, char* buffer, std::uint32_t size);
    static std::int32_t getActorClassID(CClient* client, std::uint32_t actorID);
    static std::uint8_t getActorTargetIndicator(CClient* client, std::uint32_t actorID);
    static double getActorSize(CClient* client, std::uint32_t actorID);
};
