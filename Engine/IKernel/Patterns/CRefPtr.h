#pragma once

#include <cstddef>
#include <utility>

namespace Orvane::Engine
{
    // A counted reference to an object derived from CReferenced; null allowed. Adds and releases
    // through the object's virtual operations, so managed objects go back to their manager.
    template <typename T> class CRefPtr
    {
    public:
        CRefPtr() = default;
        CRefPtr(std::nullptr_t) {}
        // Takes a reference of its own.
        CRefPtr(T* object) : m_object(object)
        {
            if (m_object != nullptr)
            {
                m_object->addRef();
            }
        }
        CRefPtr(const CRefPtr& other) : CRefPtr(other.m_object) {}
        CRefPtr(CRefPtr&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
        template <typename U> CRefPtr(const CRefPtr<U>& other) : CRefPtr(static_cast<T*>(other.get())) {}
        template <typename U> CRefPtr(CRefPtr<U>&& other) noexcept : m_object(other.detach()) {}
        ~CRefPtr() { release(); }

        // Takes over a reference the caller already owns (a creator's reference) without adding one.
        static CRefPtr adopt(T* object)
        {
            CRefPtr pointer;
            pointer.m_object = object;
            return pointer;
        }

        // The new object gets its reference before the old one is released, so assigning an object
        // that only the old one keeps alive is safe.
        CRefPtr& operator=(T* object)
        {
            if (object != m_object)
            {
                if (object != nullptr)
                {
                    object->addRef();
                }
                T* old = m_object;
                m_object = object;
                if (old != nullptr)
                {
                    old->release();
                }
            }
            return *this;
        }
        CRefPtr& operator=(const CRefPtr& other) { return *this = other.m_object; }
        CRefPtr& operator=(CRefPtr&& other) noexcept
        {
            if (&other != this)
            {
                T* old = m_object;
                m_object = other.m_object;
                other.m_object = nullptr;
                if (old != nullptr)
                {
                    old->release();
                }
            }
            return *this;
        }
        CRefPtr& operator=(std::nullptr_t)
        {
            release();
            return *this;
        }

        // Releases the held reference and becomes null.
        void release()
        {
            T* old = m_object;
            m_object = nullptr;
            if (old != nullptr)
            {
                old->release();
            }
        }

        // Gives up the held reference to the caller without releasing it.
        T* detach()
        {
            T* object = m_object;
            m_object = nullptr;
            return object;
        }

        T* get() const { return m_object; }
        T* operator->() const { return m_object; }
        T& operator*() const { return *m_object; }
        explicit operator bool() const { return m_object != nullptr; }

        bool operator==(const CRefPtr& other) const { return m_object == other.m_object; }
        bool operator==(const T* object) const { return m_object == object; }

    private:
        T* m_object = nullptr;
    };
} // namespace Orvane::Engine
