#pragma once

#include "IKernel/Patterns/CReferenced.h"

namespace Orvane::Engine
{
    // Drops one weak count; frees the state when it was the last one.
    void releaseWeakReferenceState(SWeakReferenceState* state);

    // A weak reference: the object pointer plus a hold on the object's weak state. It does not keep the
    // object alive; the object counts as alive while its state is not marked destroyed.
    template <typename T> class CWeakPtr
    {
    public:
        CWeakPtr() = default;
        CWeakPtr(T* object) { *this = object; }
        CWeakPtr(const CWeakPtr& other) : m_object(other.m_object), m_state(other.m_state) { _hold(); }
        CWeakPtr(CWeakPtr&& other) noexcept : m_object(other.m_object), m_state(other.m_state)
        {
            other.m_object = nullptr;
            other.m_state = nullptr;
        }
        ~CWeakPtr() { reset(); }

        CWeakPtr& operator=(T* object)
        {
            if (object == m_object)
            {
                return *this;
            }
            reset();
            if (object != nullptr)
            {
                m_object = object;
                m_state = static_cast<const CReferenced*>(object)->getWeakState();
                _hold();
            }
            return *this;
        }
        CWeakPtr& operator=(const CWeakPtr& other)
        {
            if (&other != this && other.m_object != m_object)
            {
                reset();
                m_object = other.m_object;
                m_state = other.m_state;
                _hold();
            }
            return *this;
        }
        CWeakPtr& operator=(CWeakPtr&& other) noexcept
        {
            if (&other != this)
            {
                reset();
                m_object = other.m_object;
                m_state = other.m_state;
                other.m_object = nullptr;
                other.m_state = nullptr;
            }
            return *this;
        }

        // Drops the hold and becomes null.
        void reset()
        {
            T* object = m_object;
            SWeakReferenceState* state = m_state;
            m_object = nullptr;
            m_state = nullptr;
            if (object != nullptr && state != nullptr)
            {
                releaseWeakReferenceState(state);
            }
        }

        bool isAlive() const { return m_state != nullptr && m_state->destroyed.load() == 0; }
        // The object while it is alive, else null.
        T* get() const { return isAlive() ? m_object : nullptr; }
        T* operator->() const { return get(); }
        explicit operator bool() const { return isAlive(); }

    private:
        void _hold()
        {
            if (m_object != nullptr && m_state != nullptr)
            {
                m_state->weakCount.fetch_add(1);
            }
        }

        T* m_object = nullptr;
        SWeakReferenceState* m_state = nullptr;
    };
} // namespace Orvane::Engine
