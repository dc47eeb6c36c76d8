/*
 * Runs the two counts behind strong and weak references. The object's own count decides when it is
 * deleted, while the separately allocated weak state lives on until the last weak count is gone.
 * Dropping the last reference runs the hook, then the destructor, which gives up the object's hold
 * on that state.
 */
#include "IKernel/Patterns/CReferenced.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    CReferenced::CReferenced() : m_weakState(new SWeakReferenceState()) {}

    CReferenced::CReferenced(const CReferenced&) : m_weakState(new SWeakReferenceState()) {}

    CReferenced::~CReferenced()
    {
        // The flag must be set before the object's weak count is dropped: a weak pointer that then
        // drops the last count frees the state, and raises if the flag is still clear.
        m_weakState->destroyed.store(1);
        if (m_weakState->weakCount.fetch_sub(1) == 1)
        {
            delete m_weakState;
        }
        m_weakState = nullptr;
    }

    void CReferenced::addRef()
    {
        const std::int32_t old = m_refCount.fetch_add(1);
        // Taken as unsigned, a negative count is suspicious too.
        if (static_cast<std::uint32_t>(old) >= static_cast<std::uint32_t>(SuspiciousCount))
        {
            ORVANE_RAISE(CInvalidOperationException, "Suspicious reference count\n");
        }
    }

    bool CReferenced::_tryAddRef()
    {
        std::int32_t count = m_refCount.load();
        while (count > 0)
        {
            // A failed exchange loads the current value into count, so the loop condition is
            // tested afresh before each retry.
            if (m_refCount.compare_exchange_weak(count, count + 1))
            {
                return true;
            }
        }
        return false;
    }

    bool CReferenced::_dropReference()
    {
        // The checks use the value before the drop, so 1 means this call removed the last
        // reference.
        const std::int32_t old = m_refCount.fetch_sub(1);
        if (old < 1)
        {
            ORVANE_RAISE(CInvalidOperationException, "Managed object has no reference!\n");
        }
        if (old >= SuspiciousCount)
        {
            ORVANE_RAISE(CInvalidOperationException, "Suspicious reference count\n");
        }
        return old == 1;
    }

    void CReferenced::_destroy()
    {
        _onDestroy();
        delete this;
    }

    void CReferenced::release()
    {
        if (_dropReference())
        {
            _destroy();
        }
    }
} // namespace Orvane::Engine
