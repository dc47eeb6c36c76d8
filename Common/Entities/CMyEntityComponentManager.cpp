/*
 * Stores component pointers in one zeroed block, a row of type slots for each entity.
 * getComponentSlot hands out slot addresses and raises m_entitiesReached as it goes. The
 * destructor uses that mark to release what is left without reading rows that were never handed
 * out.
 */
#include "Common/Entities/CMyEntityComponentManager.h"

#include "Common/Entities/CMyEntityComponent.h"
#include "Common/Entities/CMyEntityManager.h"
#include "IKernel/Debugging/CException.h"

#include <cstdlib>
#include <new>

namespace Orvane::Engine
{
    CMyEntityComponentManager::CMyEntityComponentManager(CMyEntityManager* manager) : m_entityMgr(manager)
    {
        // Zeroed pages from the system, taken only when a slot is first written: the table is 8 MB, and a
        // world uses the first few entities' rows.
        m_table = static_cast<CMyEntityComponent**>(
            std::calloc(static_cast<std::size_t>(m_maxCompTypes) * m_maxEntities, sizeof(CMyEntityComponent*)));
        if (m_table == nullptr)
        {
            throw std::bad_alloc();
        }
    }

    CMyEntityComponentManager::~CMyEntityComponentManager()
    {
        const std::size_t count = static_cast<std::size_t>(m_maxCompTypes) * m_entitiesReached.load();
        for (std::size_t i = 0; i < count; ++i)
        {
            if (CMyEntityComponent* comp = m_table[i])
            {
                // Emptied before the release, so the table never points at a component being
                // destroyed.
                m_table[i] = nullptr;
                comp->release();
            }
        }
        std::free(m_table);
    }

    CMyEntityComponent** CMyEntityComponentManager::getComponentSlot(std::uint32_t compTypeID, std::uint32_t entityID)
    {
        ORVANE_ASSERT(compTypeID < m_maxCompTypes);
        ORVANE_ASSERT(entityID < m_maxEntities);
        if (compTypeID >= m_maxCompTypes || entityID >= m_maxEntities)
        {
            return nullptr;
        }
        std::uint32_t reached = m_entitiesReached.load(std::memory_order_relaxed);
        // Raises the mark but never lowers it: a failed exchange reloads reached, and the loop
        // ends once another thread has gone past entityID.
        while (reached <= entityID && !m_entitiesReached.compare_exchange_weak(reached, entityID + 1, std::memory_order_relaxed))
        {
        }
        // Type 3 of entity 2 is slot 3 + 2 x 256 = 515.
        return &m_table[compTypeID + static_cast<std::size_t>(entityID) * m_maxCompTypes];
    }
} // namespace Orvane::Engine
