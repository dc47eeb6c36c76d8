#pragma once

#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"

#include <atomic>
#include <cstdint>

namespace Orvane::Engine
{
    class CMyEntityComponent;
    class CMyEntityManager;

    // The flat component table: one pointer per (type id, entity id), the 256 slots of an entity
    // side by side. A stored component is held by one counted reference.
    class CMyEntityComponentManager : public CReferenced
    {
    public:
        explicit CMyEntityComponentManager(CMyEntityManager* manager);
        ~CMyEntityComponentManager() override;
        CMyEntityComponentManager(const CMyEntityComponentManager&) = delete;
        CMyEntityComponentManager& operator=(const CMyEntityComponentManager&) = delete;

        // Null (after the assertion) when either id is out of range.
        CMyEntityComponent** getComponentSlot(std::uint32_t compTypeID, std::uint32_t entityID);

        CWeakPtr<CMyEntityManager> m_entityMgr;
        std::uint32_t m_maxCompTypes = 256;
        std::uint32_t m_maxEntities = 4096;
        CMyEntityComponent** m_table = nullptr;

    private:
        // One past the highest entity id a slot was handed out for: the slots above it were never
        // written, and the destructor does not read them.
        std::atomic<std::uint32_t> m_entitiesReached{0};
    };
} // namespace Orvane::Engine
