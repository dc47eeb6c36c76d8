#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "Common/Entities/CMyEntityManager.h"

#include <atomic>

namespace Orvane::Engine::Testing
{
    // Test components: each counts its live instances so that tests see releases.
    template <int N> struct CTestComponent : CMyEntityComponent
    {
        CTestComponent() { ++s_live; }
        ~CTestComponent() override { --s_live; }
        float m_value = 0.0f;
        static inline std::atomic<int> s_live{0};
    };

    using CTestA = CTestComponent<0>;
    using CTestB = CTestComponent<1>;
    using CTestC = CTestComponent<2>;

    // Binds a new component of type T to the manager and adds it to the entity; the entity's
    // table slot keeps the only reference.
    template <typename T> T* addTestComponent(CMyEntityManager& manager, CMyEntity& entity)
    {
        T* comp = new T();
        comp->setEntityManager(&manager, getComponentTypeID<T>());
        entity.addComponent(comp);
        comp->release();
        return comp;
    }

    inline CArray<CNameTag> names(std::initializer_list<const char*> list)
    {
        CArray<CNameTag> result;
        for (const char* name : list)
        {
            result.add(CNameTag(name));
        }
        return result;
    }
} // namespace Orvane::Engine::Testing
