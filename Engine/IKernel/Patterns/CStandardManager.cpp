/*
 * Stores managed objects in a pool where the slot number serves as the id, so lookup is a bounds
 * check and an index. Registration fills a slot and removal empties it by the id the object
 * carries. On destruction the manager works through the slots twice, first to run hooks and then
 * to detach what is left.
 */
#include "IKernel/Patterns/CStandardManager.h"

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Types/CPool.h"

namespace Orvane::Engine
{
    CStandardManager::CStandardManager() : m_pool(new CPool<CManaged*>()) {}

    CStandardManager::~CStandardManager()
    {
        // A temporary reference keeps each object alive while its hook runs, so the hook may drop
        // references it holds, among them ones to other objects of this manager.
        for (std::uint64_t i = 0; i < m_pool->getSize(); ++i)
        {
            if (CManaged* object = (*m_pool)[static_cast<std::uint32_t>(i)])
            {
                object->addRef();
                object->_onDestroy();
                object->release();
            }
        }
        for (std::uint64_t i = 0; i < m_pool->getSize(); ++i)
        {
            if (CManaged* object = (*m_pool)[static_cast<std::uint32_t>(i)])
            {
                // Detaching waits until every hook has run, so an object released by a later hook
                // still has its manager during the first pass.
                object->setManager(nullptr);
            }
        }
        delete m_pool;
        m_pool = nullptr;
    }

    std::uint32_t CStandardManager::add(CManaged* object)
    {
        return m_pool->add(object);
    }

    std::uint32_t CStandardManager::addWithID(CManaged* object, std::uint32_t requestedID)
    {
        m_pool->setAt(requestedID, object);
        return requestedID;
    }

    void CStandardManager::remove(CManaged* object)
    {
        const std::uint32_t id = object->getManagedID();
        // The slot is cleared before it is freed, so a lookup by the old id finds null until the
        // slot is used again.
        m_pool->set(id, nullptr);
        m_pool->free(id);
    }

    CManaged* CStandardManager::getObject(std::uint32_t id) const
    {
        // An id equal to the slot count is already out of range: with 3 slots, ids 0 to 2 are
        // looked up and 3 gives null.
        return id < m_pool->getSize() ? (*m_pool)[id] : nullptr;
    }

    std::uint64_t CStandardManager::getSlotCount() const
    {
        return m_pool->getSize();
    }
} // namespace Orvane::Engine
