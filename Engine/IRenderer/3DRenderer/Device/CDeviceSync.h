#pragma once

#include "IRenderer/3DRenderer/Device/CDeviceObject.h"
#include "IRenderer/3DRenderer/Device/DeviceInterfaces.h"

namespace Orvane::Engine
{
    // Signalled by the device when submitted work completes; the back end keeps the wait handle.
    class CDeviceFence : public CDeviceObject, public IDeviceSynchronization
    {
    public:
        using CDeviceObject::CDeviceObject;

        CReferenced* getOwner() override { return this; }
    };

    class CDeviceSemaphore : public CDeviceObject
    {
    public:
        using CDeviceObject::CDeviceObject;
    };
} // namespace Orvane::Engine
