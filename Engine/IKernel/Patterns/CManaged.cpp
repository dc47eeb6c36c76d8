#include "IKernel/Patterns/CManaged.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CManager.h"

namespace Orvane::Engine
{
    void CManaged::release()
    {
        const std::int32_t old = m_refCount.fetch_sub(1);
        if (old < 1)
        {
            ORVANE_RAISE(CInvalidOperationException, "Managed object has no reference!\n");
        }
        if (old != 1)
        {
            return;
        }
        // As for every counted object, the hook runs before the object leaves: managers that defer the
        // deletion (the physics world queues bodies) would otherwise hold objects still linked to others.
        _onDestroy();
        if (CManager* manager = m_manager)
        {
            manager->remove(this);
            manager->destroyObject(this);
        }
        else
        {
            delete this;
        }
    }

    void CManaged::setManager(CManager* manager)
    {
        if (m_manager != nullptr)
        {
            m_manager->remove(this);
        }
        m_manager = manager;
        if (manager != nullptr)
        {
            m_managedID = manager->add(this);
        }
    }

    void CManaged::setManagerWithID(CManager* manager, std::uint32_t requestedID)
    {
        if (m_manager != nullptr)
        {
            m_manager->remove(this);
        }
        m_manager = manager;
        if (manager != nullptr)
        {
            m_managedID = manager->addWithID(this, requestedID);
        }
    }
} // namespace Orvane::Engine
