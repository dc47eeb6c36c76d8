#pragma once

#include "Common/Entities/ComponentTypeID.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CBitField.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

#include <cstdint>
#include <initializer_list>

namespace Orvane::Engine
{
    class CMyEntity;

    // How a system spreads its entities over thread-pool jobs.
    enum TEntitySystemThreading : std::int32_t
    {
        Serial = 0,
        PerProcessor = 1,
        FixedBatches = 2,
    };

    // Where a declaration goes in the registry: every client system before every shared one, whichever
    // library's initialisers run first; within a group by rank, then in the order the declarations are made.
    enum class TEntitySystemGroup : std::int32_t
    {
        Client = 0,
        Shared = 1,
    };

    // Called once per member entity and frame with the frame time in seconds.
    using TEntitySystemProc = void (*)(float dt, CMyEntity* entity);

    // Which entities a system visits: those carrying every required type and no excluded one.
    struct SEntityComponentAccess
    {
        SEntityComponentAccess() = default;
        // An id in both lists ends up only excluded.
        SEntityComponentAccess(std::initializer_list<std::uint32_t> required, std::initializer_list<std::uint32_t> excluded);

        CArray<std::uint32_t> m_required;
        CArray<std::uint32_t> m_excluded;
        CBitField m_requiredMask;
        CBitField m_excludedMask;
    };

    struct CMyEntitySystemDeclaration
    {
        CMyEntitySystemDeclaration() = default;
        // Registers itself after the declarations of its group up to its rank and before the rest; the
        // dependency names are the systems it runs after.
        CMyEntitySystemDeclaration(const char* name, SEntityComponentAccess access,
                                   std::initializer_list<const char*> dependencies, TEntitySystemProc proc,
                                   TEntitySystemThreading threadingMode, std::uint32_t threadBatchCount,
                                   TEntitySystemGroup group = TEntitySystemGroup::Shared, std::int32_t rank = 0);

        CString m_name;
        SEntityComponentAccess m_access;
        CArray<CNameTag> m_dependencies;
        TEntitySystemProc m_proc = nullptr;
        std::int32_t m_threadingMode = Serial;
        std::uint32_t m_threadBatchCount = 0;
        TEntitySystemGroup m_group = TEntitySystemGroup::Shared;
        std::int32_t m_rank = 0;
    };

    // Every declared system, group by group in declaration order; each entity manager creates one system
    // per entry.
    CArray<CMyEntitySystemDeclaration>& getEntitySystemDeclarations();
} // namespace Orvane::Engine
