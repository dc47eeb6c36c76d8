/*
 * Counts references atomically and deletes an object on its last release, keeps an optional name
 * under a lock, and registers child objects with their device. A child signs on in its constructor
 * and off in its destructor, which the last release brings about.
 */
#include "Platform/D3D11/CObject.h"

#include "Platform/D3D11/CDevice.h"

#include <cstring>

namespace Orvane::D3D11
{
    std::uint32_t CObject::addRef()
    {
        return ++m_refs;
    }

    std::uint32_t CObject::release()
    {
        // Kept in a local because the object may be deleted before the return.
        std::uint32_t left = --m_refs;
        if (left == 0)
        {
            _onLastRelease();
        }
        return left;
    }

    bool CObject::_tryAddRef()
    {
        std::uint32_t count = m_refs.load();
        // A failed exchange reloads count, so the loop ends either with a reference added or on
        // seeing zero; a count of zero is not raised again.
        while (count != 0 && !m_refs.compare_exchange_weak(count, count + 1))
        {
        }
        return count != 0;
    }

    void CObject::_onLastRelease()
    {
        delete this;
    }

    void CObject::setDebugName(const char* name)
    {
        std::lock_guard lock(m_nameLock);
        m_hasName = name != nullptr;
        m_debugName = name ? name : "";
    }

    TResult CObject::getDebugName(char* buffer, std::uint32_t* size) const
    {
        if (size == nullptr)
        {
            return TResult::InvalidArg;
        }
        std::lock_guard lock(m_nameLock);
        if (!m_hasName)
        {
            *size = 0;
            return TResult::DxgiNotFound;
        }
        auto needed = static_cast<std::uint32_t>(m_debugName.size());
        if (buffer == nullptr)
        {
            *size = needed;
            return TResult::Ok;
        }
        // With a name of 5 characters, a size of 4 answers DxgiMoreData and 5; a size of 5 copies
        // it without a terminator; a size of 8 adds one and answers 5.
        if (*size < needed)
        {
            *size = needed;
            return TResult::DxgiMoreData;
        }
        std::memcpy(buffer, m_debugName.data(), needed);
        if (*size > needed)
        {
            buffer[needed] = '\0';
        }
        *size = needed;
        return TResult::Ok;
    }

    std::string CObject::getDebugName() const
    {
        std::lock_guard lock(m_nameLock);
        return m_debugName;
    }

    bool CObject::hasDebugName() const
    {
        std::lock_guard lock(m_nameLock);
        return m_hasName;
    }

    namespace
    {
        std::uint64_t nextUid()
        {
            static std::atomic<std::uint64_t> next{1};
            return next++;
        }
    } // namespace

    CDeviceChild::CDeviceChild(CDevice* device, bool ownedByDevice)
        : m_device(device), m_uid(nextUid()), m_ownedByDevice(ownedByDevice)
    {
        // The flag is negated: true means the child keeps the device alive. The destructor must
        // pass the same value.
        m_device->_addChild(this, !m_ownedByDevice);
    }

    CDeviceChild::~CDeviceChild()
    {
        m_device->_removeChild(this, !m_ownedByDevice);
    }

    void CDeviceChild::getDevice(CDevice** device) const
    {
        if (device)
        {
            m_device->addRef();
            *device = m_device;
        }
    }
} // namespace Orvane::D3D11
