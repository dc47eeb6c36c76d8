#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"

namespace Orvane::Engine
{
    class CRenderingDevice;

    // Base of every object a device makes: it keeps its device alive and lets it go last, after the
    // references the derived object holds.
    class CDeviceObject : public CReferenced
    {
    public:
        explicit CDeviceObject(CRenderingDevice* device);
        ~CDeviceObject() override;

        CRenderingDevice* getDevice() const { return m_device.get(); }

    private:
        CRefPtr<CRenderingDevice> m_device;
    };
} // namespace Orvane::Engine
