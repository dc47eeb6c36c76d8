#pragma once

#include "IKernel/System/CWaitHandle.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

// The block the client and an in-process server library share for the whole run. The library is
// built against this header: the fields' order and types are its interface and must not move.
struct SSharedServerParameters
{
    // Guards the ready byte and the signalling of the launch event.
    std::recursive_mutex m_lock;
    // Manual-reset: signalled by the client once it may start the server (at once in dedicated mode).
    Orvane::Engine::CWaitHandle m_launchEvent;
    // Handed to the library; the client never uses it.
    Orvane::Engine::CWaitHandle m_spareEvent;
    // Signalled by the server thread once the library's run entry has returned.
    Orvane::Engine::CWaitHandle m_serverExitEvent;
    // 0 while a local server starts, 1 when ready (or when none runs); any other value is a failure.
    std::uint8_t m_ready = 1;
    // Both physics simulations step under this lock (CPhysics::setBackendLock takes its address).
    std::recursive_mutex m_physicsLock;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(SSharedServerParameters, m_lock) == 0);
static_assert(offsetof(SSharedServerParameters, m_launchEvent) == sizeof(std::recursive_mutex));
static_assert(offsetof(SSharedServerParameters, m_spareEvent) ==
              offsetof(SSharedServerParameters, m_launchEvent) + sizeof(Orvane::Engine::CWaitHandle));
static_assert(offsetof(SSharedServerParameters, m_serverExitEvent) ==
              offsetof(SSharedServerParameters, m_spareEvent) + sizeof(Orvane::Engine::CWaitHandle));
static_assert(offsetof(SSharedServerParameters, m_ready) ==
              offsetof(SSharedServerParameters, m_serverExitEvent) + sizeof(Orvane::Engine::CWaitHandle));
static_assert(offsetof(SSharedServerParameters, m_physicsLock) ==
              (offsetof(SSharedServerParameters, m_ready) + 1 + alignof(std::recursive_mutex) - 1) /
                  alignof(std::recursive_mutex) * alignof(std::recursive_mutex));
static_assert(sizeof(SSharedServerParameters) ==
              offsetof(SSharedServerParameters, m_physicsLock) + sizeof(std::recursive_mutex));
#pragma GCC diagnostic pop
