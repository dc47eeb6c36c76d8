/*
 * Builds the process-wide list of entity system declarations. Constructing a declaration with a
 * name and a procedure is what registers it: the constructor stores its settings, then inserts a
 * copy of itself into the list returned by getEntitySystemDeclarations, which stays sorted by
 * group and then by rank. The static table at the end relies on this side effect, so its entries
 * reach the list during static initialisation without further calls.
 */
#include "Common/Entities/CMyEntitySystemDeclaration.h"

#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CModulesComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CScannerComponent.h"
#include "Common/Actors/CShieldComponent.h"
#include "Common/Actors/CShipComponent.h"
#include "Common/Actors/CTurboBoostComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Actors/CWarpJamComponent.h"

namespace Orvane::Engine
{
    // Keeps each id in two forms, a mask and a list, which have to change together.
    SEntityComponentAccess::SEntityComponentAccess(std::initializer_list<std::uint32_t> required,
                                                   std::initializer_list<std::uint32_t> excluded)
    {
        for (std::uint32_t id : required)
        {
            m_requiredMask.set(id, true);
            m_required.add(id);
        }
        // Has to follow the required loop, since it takes back what that loop set. With 3 and 5
        // required and 5 excluded, m_required ends as {3} and m_excluded as {5}.
        for (std::uint32_t id : excluded)
        {
            m_requiredMask.set(id, false);
            m_required.removeElement(id);
            m_excludedMask.set(id, true);
            m_excluded.add(id);
        }
    }

    CMyEntitySystemDeclaration::CMyEntitySystemDeclaration(const char* name, SEntityComponentAccess access,
                                                           std::initializer_list<const char*> dependencies,
                                                           TEntitySystemProc proc, TEntitySystemThreading threadingMode,
                                                           std::uint32_t threadBatchCount, TEntitySystemGroup group,
                                                           std::int32_t rank)
        : m_name(name), m_access(std::move(access)), m_proc(proc), m_threadingMode(threadingMode),
          m_threadBatchCount(threadBatchCount), m_group(group), m_rank(rank)
    {
        // Dependencies stay plain names here and are not looked up, so a system may name one
        // declared after it, as updateEngine does with updateHardpoints.
        for (const char* dependency : dependencies)
        {
            m_dependencies.add(CNameTag(dependency));
        }
        // The libraries' static initialisers run in link order, which must not decide where a system goes.
        CArray<CMyEntitySystemDeclaration>& declarations = getEntitySystemDeclarations();
        std::uint64_t at = declarations.getSize();
        // Walks back from the end past entries that sort later. Rank counts only within the same
        // group, and an equal rank stops the walk, so ties keep their order of construction. With
        // (Client, 0), (Client, 5), (Shared, 0) in the list, a new (Client, 2) moves from 3 to 1
        // and lands between the two client entries. Testing at > 0 first keeps the unsigned at - 1
        // from wrapping.
        while (at > 0 && (declarations[at - 1].m_group > group ||
                          (declarations[at - 1].m_group == group && declarations[at - 1].m_rank > rank)))
        {
            --at;
        }
        // Comes last because the list receives a copy: a member set after this would be missing
        // from the registered entry. The implicit copy operations do not register, so the
        // insertion does not repeat itself.
        declarations.insertAt(at, *this);
    }

    CArray<CMyEntitySystemDeclaration>& getEntitySystemDeclarations()
    {
        // Constructed on the first call, so a static declaration in another source file finds the
        // list ready whichever initialiser runs first. A namespace-scope variable would not give
        // that guarantee.
        static CArray<CMyEntitySystemDeclaration> declarations;
        return declarations;
    }

    namespace
    {
        // Defined here, beside the registry, so that they are linked wherever the registry is; they
        // come after the client's systems, in this order.
        const CMyEntitySystemDeclaration s_sharedDeclarations[] = {
            {"updateClosestPlanet", {{getComponentTypeID<CActorComponent>()}, {}}, {}, CActorComponent::updateClosestPlanet,
             Serial, 0},
            {"updateBody",
             {{getComponentTypeID<CBodyComponent>(), getComponentTypeID<CNodeComponent>(),
               getComponentTypeID<CActorComponent>()},
              {}},
             {},
             CBodyComponent::updateBody,
             PerProcessor,
             0},
            {"updateModules", {{getComponentTypeID<CModulesComponent>()}, {}}, {"updateBody"}, CModulesComponent::updateModules,
             PerProcessor, 0},
            {"updateWarp", {{getComponentTypeID<CWarpComponent>()}, {}}, {}, CWarpComponent::updateWarp, PerProcessor, 0},
            {"updateEngine", {{getComponentTypeID<CEngineComponent>()}, {}}, {"updateHardpoints"},
             CEngineComponent::updateEngine, PerProcessor, 0},
            {"updateTurboBoost", {{getComponentTypeID<CTurboBoostComponent>()}, {}}, {"updateEngine"},
             CTurboBoostComponent::updateTurboBoost, PerProcessor, 0},
            {"updateShip", {{getComponentTypeID<CShipComponent>()}, {}}, {}, CShipComponent::updateShip, PerProcessor, 0},
            {"updateWarpJam", {{getComponentTypeID<CWarpJamComponent>()}, {}}, {}, CWarpJamComponent::updateWarpJam,
             PerProcessor, 0},
            {"updateHardpoints", {{getComponentTypeID<CHardpointComponent>()}, {}}, {"updateModules"},
             CHardpointComponent::updateHardpoints, PerProcessor, 0},
            {"updateScanner", {{getComponentTypeID<CScannerComponent>()}, {}}, {}, CScannerComponent::updateScanner,
             PerProcessor, 0},
            {"updateShield", {{getComponentTypeID<CShieldComponent>()}, {}}, {}, CShieldComponent::updateShield,
             PerProcessor, 0},
        };
    }
} // namespace Orvane::Engine
