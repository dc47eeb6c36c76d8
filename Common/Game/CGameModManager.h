#pragma once

#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Orvane::Engine
{
    class CPlugin;
}

class CClient;

// The phase codes of a mod's entry; 4 and 5 are never sent.
enum class TModPhase : std::uint32_t
{
    Query = 0,
    Init = 1,
    Shutdown = 2,
    Frame = 3,
    ActorCreated = 6,
    ActorDestroyed = 7,
    ControlledActorChanged = 8,
    ClientStateChanged = 9,
};

// What a mod fills in TModPhase::Query. Part of the mod interface: laid out byte for byte.
struct SModInfo
{
    // NUL-terminated within the 32 bytes.
    char name[32];
    // Mods with a higher priority are notified first.
    float priority;
    // Must be left 0.
    std::int32_t reserved;
};
static_assert(sizeof(SModInfo) == 40 && offsetof(SModInfo, name) == 0 && offsetof(SModInfo, priority) == 32 &&
              offsetof(SModInfo, reserved) == 36);

// The entry every mod library exports as "QV_Notify": the phase code and the phase's record, valid for
// the call only.
using TModNotify = void (*)(std::uint32_t phase, void* data);

struct SGameMod
{
    std::unique_ptr<Orvane::Engine::CPlugin> m_plugin;
    TModNotify m_notify = nullptr;
    Orvane::Engine::CString m_name;
    float m_priority = 0.0f;
    // An exception escaped its entry: it gets no further calls.
    bool m_failed = false;
};

// The mods of the mod folders: loaded and ordered by priority at start-up, told of the game's events and
// unloaded at shutdown. Main thread only.
class CGameModManager
{
public:
    // Mod libraries are the system's shared objects.
    static constexpr const char* C_MOD_EXTENSION = "so";
    static constexpr const char* C_ENTRY_NAME = "QV_Notify";

    CGameModManager();
    ~CGameModManager();
    CGameModManager(const CGameModManager&) = delete;
    CGameModManager& operator=(const CGameModManager&) = delete;

    // Loads every mod library of one folder (aliases allowed; a missing folder holds none), then orders
    // the whole list by priority, highest first. A library that does not load or answer as a mod is
    // refused with a log line; a name that is registered already (in any case) is logged as a copy.
    void registerMods(const Orvane::Engine::CString& folder);
    // Takes a loaded mod with the record it filled when asked for its name: refused with a log line when the
    // record breaks the interface, logged as a copy when the name is registered already (in any case), else
    // added at the end. False when not added.
    bool admitMod(SGameMod& mod, const SModInfo& info, const Orvane::Engine::CString& path);
    // Highest priority first, equal ones in list order; a priority that is not a number ranks last.
    void orderByPriority();
    // Calls every mod in list order.
    void notify(TModPhase phase, void* data);
    // Sends the shutdown phase, frees every library and empties the list.
    void unregisterMods();
    // The client's installation: the mod folders, then the initialisation phase with the client's record
    // and callback table. Built by the client (Client/CClientMods.cpp).
    void installClientMods(CClient* client);

    Orvane::Engine::CArray<SGameMod> m_mods;

private:
    // False, with the exception's text, when an exception escaped the entry.
    static bool _call(SGameMod& mod, TModPhase phase, void* data, Orvane::Engine::CString& error);
};
