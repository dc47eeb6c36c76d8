#pragma once
// Reference counting and debug names shared by every object of the stand-in.

#include "Platform/D3D11/Types.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

namespace Orvane::D3D11
{
    class CDevice;

    class CObject
    {
    public:
        CObject(const CObject&) = delete;
        CObject& operator=(const CObject&) = delete;

        virtual std::uint32_t addRef();
        virtual std::uint32_t release();
        std::uint32_t getRefCount() const { return m_refs.load(); }
        // Adds a reference unless the object is already on its way out (caches of weak entries).
        bool _tryAddRef();

        // Debug object name; reading an object that has none answers DxgiNotFound, a buffer that is too
        // small DxgiMoreData (the size then holds the needed length).
        void setDebugName(const char* name);
        TResult getDebugName(char* buffer, std::uint32_t* size) const;
        std::string getDebugName() const;
        bool hasDebugName() const;

        virtual const char* getTypeName() const = 0;
        // The newest interface version the object offers (0 for the base interface).
        std::uint32_t getInterfaceVersion() const { return m_interfaceVersion; }

    protected:
        CObject() = default;
        virtual ~CObject() = default;
        // Called when the count reaches zero.
        virtual void _onLastRelease();

        std::uint32_t m_interfaceVersion = 0;

    private:
        std::atomic<std::uint32_t> m_refs{1};
        mutable std::mutex m_nameLock;
        std::string m_debugName;
        bool m_hasName = false;
    };

    // Asks an object for a newer interface version: the same object with an added reference, or
    // NoInterface when the runtime does not offer that version.
    template <class T> TResult queryInterface(T* object, std::uint32_t version, T** out)
    {
        if (out == nullptr)
        {
            return TResult::InvalidArg;
        }
        *out = nullptr;
        if (object == nullptr || version > object->getInterfaceVersion())
        {
            return TResult::NoInterface;
        }
        object->addRef();
        *out = object;
        return TResult::Ok;
    }

    // Intrusive counted pointer.
    template <class T> class CRef
    {
    public:
        using TObject = T;
        CRef() = default;
        CRef(T* p) : m_p(p)
        {
            if (m_p)
            {
                m_p->addRef();
            }
        }
        CRef(const CRef& o) : CRef(o.m_p) {}
        CRef(CRef&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
        ~CRef() { reset(); }
        CRef& operator=(const CRef& o)
        {
            CRef(o).swap(*this);
            return *this;
        }
        CRef& operator=(CRef&& o) noexcept
        {
            CRef(std::move(o)).swap(*this);
            return *this;
        }
        CRef& operator=(T* p)
        {
            CRef(p).swap(*this);
            return *this;
        }
        // Takes over a reference the caller owns.
        static CRef adopt(T* p)
        {
            CRef r;
            r.m_p = p;
            return r;
        }
        void reset()
        {
            if (T* p = std::exchange(m_p, nullptr))
            {
                p->release();
            }
        }
        T* detach() { return std::exchange(m_p, nullptr); }
        // Hands out the object with a reference for the caller (for out parameters).
        T* copyOut() const
        {
            if (m_p)
            {
                m_p->addRef();
            }
            return m_p;
        }
        void swap(CRef& o) noexcept { std::swap(m_p, o.m_p); }
        T* get() const { return m_p; }
        T* operator->() const { return m_p; }
        T& operator*() const { return *m_p; }
        explicit operator bool() const { return m_p != nullptr; }
        bool operator==(const CRef& o) const { return m_p == o.m_p; }
        bool operator==(const T* p) const { return m_p == p; }

    private:
        T* m_p = nullptr;
    };

    // Every object a device creates: it keeps the device alive and is listed among its live objects.
    class CDeviceChild : public CObject
    {
    public:
        void getDevice(CDevice** device) const;
        CDevice* device() const { return m_device; }
        // Identity that is never reused: caches of the OpenGL thread are keyed by it, so they need not keep
        // the object alive.
        std::uint64_t uid() const { return m_uid; }

    protected:
        // Children the device owns itself (its immediate context, debug interfaces) do not keep it alive:
        // they go when it goes.
        explicit CDeviceChild(CDevice* device, bool ownedByDevice = false);
        ~CDeviceChild() override;

        CDevice* m_device;
        const std::uint64_t m_uid;

    private:
        const bool m_ownedByDevice;
    };
} // namespace Orvane::D3D11
