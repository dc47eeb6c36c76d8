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
        _joinManager(manager, [manager, this] { return manager->add(this); });
    }

    void CManaged::setManagerWithID(CManager* manager, std::uint32_t requestedID)
    {
        _joinManager(manager, [manager, requestedID, this] { return manager->addWithID(this, requestedID); });
    }

    template <typename Add> void CManaged::_joinManager(CManager* manager, const Add& add)
    {
        if (m_manager != nullptr)
        {
            m_manager->remove(this);
        }
        m_manager = manager;
        if (manager != nullptr)
        {
            // A manager that refuses the object does not hold it: its last release must not hand it back there.
            try
            {
                m_managedID = add();
            }
            catch (...)
            {
                m_manager = nullptr;
                m_managedID = NoID;
                throw;
            }
        }
    }
} // namespace Orvane::Engine
