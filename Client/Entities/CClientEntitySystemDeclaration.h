#pragma once

#include "Common/Entities/CMyEntitySystemDeclaration.h"

#include <cstdint>
#include <initializer_list>

namespace Orvane::Engine
{
    // A client system: registered ahead of the shared systems, its entities spread over one thread-pool job
    // per processor (at most 8), nothing excluded. Made once by a static initialiser beside its component.
    struct CClientEntitySystemDeclaration : CMyEntitySystemDeclaration
    {
        CClientEntitySystemDeclaration(const char* name, std::initializer_list<std::uint32_t> required,
                                       std::initializer_list<const char*> dependencies, TEntitySystemProc proc)
            : CMyEntitySystemDeclaration(name, SEntityComponentAccess(required, {}), dependencies, proc, PerProcessor, 0,
                                         TEntitySystemGroup::Client)
        {
        }
    };
} // namespace Orvane::Engine
