#pragma once
// The client's side of the mod interface: the record of the initialisation phase and the table of
// functions through which a mod reads the actor classes and the actors. Laid out byte for byte.

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec4DD.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Orvane::Engine
{
    class CApplication;
}

class CClient;

// Actor ids index the actor list; results of three and four doubles come back through the caller's hidden
// result pointer, as a C caller passes it for such structures.
struct SClientModCallbacks
{
    bool (*getActorClassName)(CClient* client, std::uint32_t classIndex, char* buffer, std::uint32_t size);
    std::uint32_t (*getActorClassCount)(CClient* client);
    Orvane::Engine::SVec3DD (*getActorPosition)(CClient* client, std::uint32_t actorID);
    // Quaternion x, y, z, w.
    Orvane::Engine::SVec4DD (*getActorOrientation)(CClient* client, std::uint32_t actorID);
    Orvane::Engine::SVec3DD (*getActorLinearVelocity)(CClient* client, std::uint32_t actorID);
    Orvane::Engine::SVec3DD (*getActorAngularVelocity)(CClient* client, std::uint32_t actorID);
    std::uint8_t (*getActorTeam)(CClient* client, std::uint32_t actorID);
    bool (*getActorName)(CClient* client, std::uint32_t actorID, char* buffer, std::uint32_t size);
    std::int32_t (*getActorClassID)(CClient* client, std::uint32_t actorID);
    std::uint8_t (*getActorTargetIndicator)(CClient* client, std::uint32_t actorID);
    double (*getActorSize)(CClient* client, std::uint32_t actorID);
};

// The record of the initialisation phase; valid for that call only.
struct SClientModContext
{
    std::uint32_t reserved = 0;
    // Opaque to mods.
    Orvane::Engine::CApplication* application = nullptr;
    // Opaque to mods; the first argument of every callback.
    CClient* client = nullptr;
    // printf-style; one line to the main log at the normal level.
    void (*log)(const char* format, ...) = nullptr;
    SClientModCallbacks callbacks{};
    std::uint8_t reservedByte = 0;
};

static_assert(sizeof(bool) == 1);
static_assert(sizeof(Orvane::Engine::SVec3DD) == 24 && std::is_standard_layout_v<Orvane::Engine::SVec3DD>);
static_assert(sizeof(Orvane::Engine::SVec4DD) == 32 && std::is_standard_layout_v<Orvane::Engine::SVec4DD>);
static_assert(sizeof(SClientModCallbacks) == 88);
static_assert(sizeof(SClientModContext) == 128 && offsetof(SClientModContext, reserved) == 0 &&
              offsetof(SClientModContext, application) == 8 && offsetof(SClientModContext, client) == 16 &&
              offsetof(SClientModContext, log) == 24 && offsetof(SClientModContext, callbacks) == 32 &&
              offsetof(SClientModContext, reservedByte) == 120);
