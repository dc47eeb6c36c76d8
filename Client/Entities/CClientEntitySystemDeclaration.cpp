/*
 * Fills in the shared declaration for a client system: the name is turned into a rank by its place
 * in C_ORDER, and the access set gets no second list.
 */
#include "Client/Entities/CClientEntitySystemDeclaration.h"

#include <cstring>
#include <iterator>

namespace Orvane::Engine
{
    CClientEntitySystemDeclaration::CClientEntitySystemDeclaration(const char* name,
                                                                   std::initializer_list<std::uint32_t> required,
                                                                   std::initializer_list<const char*> dependencies,
                                                                   TEntitySystemProc proc)
        : CMyEntitySystemDeclaration(name, SEntityComponentAccess(required, {}), dependencies, proc, PerProcessor, 0,
                                     TEntitySystemGroup::Client, rankOf(name))
    {
    }

    std::int32_t CClientEntitySystemDeclaration::rankOf(const char* name)
    {
        const std::int32_t count = static_cast<std::int32_t>(std::size(C_ORDER));
        for (std::int32_t i = 0; i < count; ++i)
        {
            // Compares the characters, as equal names may sit at different addresses;
            // "updateCamera" gives 2.
            if (std::strcmp(C_ORDER[i], name) == 0)
            {
                return i;
            }
        }
        // One past the last index, 9 for the nine names, so unlisted systems share the last rank.
        return count;
    }
} // namespace Orvane::Engine
