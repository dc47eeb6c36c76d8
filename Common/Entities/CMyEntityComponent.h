#pragma once

#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"

#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    class CMyEntity;
    class CMyEntityManager;

    // Base of every component an entity carries in the manager's component table.
    class CMyEntityComponent : public CReferenced
    {
    public:
        CMyEntityComponent() = default;
        ~CMyEntityComponent() override;

        // Binds the component to a manager under its type id; done before the entity adds it.
        void setEntityManager(CMyEntityManager* manager, std::uint32_t compTypeID);

        CWeakPtr<CMyEntityManager> m_entityMgr;
        CWeakPtr<CMyEntity> m_entity;
        std::int32_t m_compTypeID = -1;
        // For the component's own procedures; the entity core never takes it.
        std::recursive_mutex m_lock;
    };
} // namespace Orvane::Engine
