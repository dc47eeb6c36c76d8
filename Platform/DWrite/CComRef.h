#pragma once
// A held interface reference of the text stand-in's objects.

namespace Orvane::Platform
{
    // A held interface pointer, released on destruction; adopts the reference it is built with.
    template <class T> class CComRef
    {
    public:
        CComRef() = default;
        explicit CComRef(T* adopted) : m_p(adopted) {}
        CComRef(CComRef&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
        CComRef& operator=(CComRef&& other) noexcept
        {
            if (this != &other)
            {
                reset();
                m_p = other.m_p;
                other.m_p = nullptr;
            }
            return *this;
        }
        CComRef(const CComRef& other) : m_p(other.m_p)
        {
            if (m_p != nullptr)
            {
                m_p->AddRef();
            }
        }
        CComRef& operator=(const CComRef& other)
        {
            if (other.m_p != nullptr)
            {
                other.m_p->AddRef();
            }
            reset();
            m_p = other.m_p;
            return *this;
        }
        ~CComRef() { reset(); }
        void reset()
        {
            if (m_p != nullptr)
            {
                m_p->Release();
                m_p = nullptr;
            }
        }
        T** put()
        {
            reset();
            return &m_p;
        }
        // Gives up the reference to the caller.
        T* detach()
        {
            T* p = m_p;
            m_p = nullptr;
            return p;
        }
        T* get() const { return m_p; }
        T* operator->() const { return m_p; }
        explicit operator bool() const { return m_p != nullptr; }

    private:
        T* m_p = nullptr;
    };
} // namespace Orvane::Platform
