#include "ISceneGraph/Effects/Particles/CParticleBehaviorFactory.h"

#include "ISceneGraph/Effects/Particles/Behaviors/CParticleBehavior.h"

#include <array>
#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        struct SBehaviorClass
        {
            const char* m_name;
            CRefPtr<CParticleBehavior> (*m_create)(CNameTag name);
        };

        // The classes known by name, compared in this order; each class adds its entry where it belongs.
        constexpr std::array<SBehaviorClass, 0> BehaviorClasses{};
    } // namespace

    CParticleBehaviorFactory::CParticleBehaviorFactory() = default;

    CParticleBehaviorFactory::~CParticleBehaviorFactory() = default;

    CRefPtr<CParticleBehavior> CParticleBehaviorFactory::create(CNameTag name, const char* className)
    {
        if (className == nullptr)
        {
            return nullptr;
        }
        for (const SBehaviorClass& entry : BehaviorClasses)
        {
            if (std::strcmp(entry.m_name, className) == 0)
            {
                return entry.m_create(name);
            }
        }
        return nullptr;
    }
} // namespace Orvane::Engine
