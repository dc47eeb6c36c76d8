#include "Common/Entities/CMyEntityComponentManager.h"

#include "Common/Entities/CMyEntityComponent.h"
#include "Common/Entities/CMyEntityManager.h"
#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    CMyEntityComponentManager::CMyEntityComponentManager(CMyEntityManager* manager) : m_entityMgr(manager)
    {
        m_table = new CMyEntityComponent*[static_cast<std::size_t>(m_maxCompTypes) * m_maxEntities]();
    }

    CMyEntityComponentManager::~CMyEntityComponentManager()
    {
        const std::size_t count = static_cast<std::size_t>(m_maxCompTypes) * m_maxEntities;
        for (std::size_t i = 0; i < count; ++i)
        {
            if (CMyEntityComponent* comp = m_table[i])
            {
                m_table[i] = nullptr;
                comp->release();
            }
        }
        delete[] m_table;
    }

    CMyEntityComponent** CMyEntityComponentManager::getComponentSlot(std::uint32_t compTypeID, std::uint32_t entityID)
    {
        ORVANE_ASSERT(compTypeID < m_maxCompTypes);
        ORVANE_ASSERT(entityID < m_maxEntities);
        if (compTypeID >= m_maxCompTypes || entityID >= m_maxEntities)
        {
            return nullptr;
        }
        return &m_table[compTypeID + static_cast<std::size_t>(entityID) * m_maxCompTypes];
    }
} // namespace Orvane::Engine
