#pragma once

#include "IInput/CInputDevice.h"
#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CManager.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CPool.h"
#include "IKernel/Types/CString.h"

namespace Orvane::Engine
{
    class CInputMapper;

    struct SJoystickDescriptor
    {
        CString displayName;
        // "XInput:<user index>" or "DirectInput:<instance GUID in registry form>".
        CString identifier;
    };

    // The input module's factory and registry: devices it creates register with it and are polled once per
    // frame; mappers are made here but not registered.
    class CInputManager : public CManaged, public CManager
    {
    public:
        CInputManager() = default;
        ~CInputManager() override;

        // Polls every registered device in slot order.
        virtual void update(float frameTime);
        virtual void enumerateJoysticks(CArray<SJoystickDescriptor>& joysticks) = 0;
        virtual CRefPtr<CJoystick> selectJoystick(CInputDevice::WindowHandle window, const SJoystickDescriptor& descriptor,
                                                  bool foreground, bool forceFeedback) = 0;
        virtual CRefPtr<CMouse> createMouse(CInputDevice::WindowHandle window, bool foreground) = 0;
        virtual CRefPtr<CInputMapper> createInputMapper();

        std::uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;
        void onDestroyAll() override;

        // Slots, free ones included (null).
        const CPool<CInputDevice*>& getDevices() const { return m_devices; }

    private:
        CPool<CInputDevice*> m_devices;
    };
} // namespace Orvane::Engine
