/*
 * Hands out one process-wide counter for component type ids and ties a component to its manager, a
 * link the destructor clears again.
 */
#include "Common/Entities/CMyEntityComponent.h"

#include "Common/Entities/CMyEntityManager.h"

namespace Orvane::Engine
{
    std::atomic<std::uint32_t>* getNextComponentTypeID()
    {
        // Constructed on first call, so ids can be drawn even during static initialisation.
        static std::atomic<std::uint32_t> next{0};
        return &next;
    }

    CMyEntityComponent::~CMyEntityComponent()
    {
        if (m_entityMgr.get() != nullptr)
        {
            m_entityMgr.reset();
            m_compTypeID = -1;
        }
        m_entity.reset();
    }

    void CMyEntityComponent::setEntityManager(CMyEntityManager* manager, std::uint32_t compTypeID)
    {
        if (m_entityMgr.get() != manager)
        {
            m_entityMgr = manager;
        }
        m_compTypeID = static_cast<std::int32_t>(compTypeID);
    }
} // namespace Orvane::Engine
