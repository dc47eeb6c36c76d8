#pragma once

#include "Common/Entities/CMyEntitySystemDeclaration.h"

#include <cstdint>
#include <initializer_list>

namespace Orvane::Engine
{
    // A client system: registered ahead of the shared systems at its place in the client's order, its entities
    // spread over one thread-pool job per processor (at most 8), nothing excluded. Made once by a static
    // initialiser beside its component.
    struct CClientEntitySystemDeclaration : CMyEntitySystemDeclaration
    {
        CClientEntitySystemDeclaration(const char* name, std::initializer_list<std::uint32_t> required,
                                       std::initializer_list<const char*> dependencies, TEntitySystemProc proc);

        // The client systems in registration order; a name outside it goes last.
        static constexpr const char* C_ORDER[] = {
            "updateClientActor",     "updateAudio",         "updateCamera",
            "updateClientHardpoint", "updateClientHull",    "updateInternalCockpit",
            "updateClientModules",   "updateClientPlanet",  "updateClientWarp",
        };
        static std::int32_t rankOf(const char* name);
    };
} // namespace Orvane::Engine
