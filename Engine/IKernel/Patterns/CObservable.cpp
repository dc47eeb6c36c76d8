/*
 * Keeps a list of observer pointers, created on the first registration, and passes each event
 * along it in index order. A null list simply means that nobody has registered yet.
 */
#include "IKernel/Patterns/CObservable.h"

#include "IKernel/Types/CArray.h"

namespace Orvane::Engine
{
    CObservable::~CObservable()
    {
        delete m_observers;
        m_observers = nullptr;
    }

    void CObservable::notify(void* data)
    {
        // Size and array are read again after every call: an observer may add others.
        for (std::uint64_t i = 0; m_observers != nullptr && i < m_observers->getSize(); ++i)
        {
            (*m_observers)[i]->onNotify(this, data);
        }
    }

    void CObservable::addObserver(CObserver* observer)
    {
        if (m_observers == nullptr)
        {
            m_observers = new CArray<CObserver*>();
        }
        // Duplicates are not filtered: an observer added twice is notified twice and needs two
        // removals.
        m_observers->add(observer);
    }

    bool CObservable::removeObserver(CObserver* observer)
    {
        return m_observers != nullptr && m_observers->removeElement(observer) >= 0;
    }
} // namespace Orvane::Engine
