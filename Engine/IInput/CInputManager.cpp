/*
 * Registers input devices in a pool of slots and polls them in turn. A slot is null while it is
 * free, so each walk over the pool skips nulls. On destruction the devices are first notified
 * through onDestroyAll(), then those still registered are deleted.
 */
#include "IInput/CInputManager.h"

#include "IInput/CInputMapper.h"

namespace Orvane::Engine
{
    CInputManager::~CInputManager()
    {
        onDestroyAll();
        // Devices still registered go with the manager.
        for (std::uint64_t i = 0; i < m_devices.getSize(); ++i)
        {
            CInputDevice* device = m_devices[static_cast<unsigned int>(i)];
            if (device != nullptr)
            {
                // The slot is emptied before the delete, so the pool never points to a device
                // being destroyed.
                m_devices[static_cast<unsigned int>(i)] = nullptr;
                delete device;
            }
        }
    }

    void CInputManager::update(float frameTime)
    {
        for (std::uint64_t i = 0; i < m_devices.getSize(); ++i)
        {
            if (CInputDevice* device = m_devices[static_cast<unsigned int>(i)])
            {
                device->poll(frameTime);
            }
        }
    }

    CRefPtr<CInputMapper> CInputManager::createInputMapper()
    {
        return CRefPtr<CInputMapper>::adopt(new CInputMapper);
    }

    std::uint32_t CInputManager::add(CManaged* object)
    {
        return m_devices.add(static_cast<CInputDevice*>(object));
    }

    void CInputManager::remove(CManaged* object)
    {
        const std::uint32_t id = object->getManagedID();
        // Nulling before freeing keeps update() from polling a removed device.
        m_devices.set(id, nullptr);
        m_devices.free(id);
    }

    void CInputManager::onDestroyAll()
    {
        for (std::uint64_t i = 0; i < m_devices.getSize(); ++i)
        {
            if (CInputDevice* device = m_devices[static_cast<unsigned int>(i)])
            {
                // The extra reference keeps the device alive until _onDestroy() has returned, even
                // if that call drops the last other one.
                device->addRef();
                device->_onDestroy();
                device->release();
            }
        }
    }
} // namespace Orvane::Engine
