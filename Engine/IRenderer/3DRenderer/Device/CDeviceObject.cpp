/*
 * Ties a device object to its device through a counted reference, released on destruction.
 */
#include "IRenderer/3DRenderer/Device/CDeviceObject.h"

#include "IRenderer/3DRenderer/Device/CRenderingDevice.h"

namespace Orvane::Engine
{
    CDeviceObject::CDeviceObject(CRenderingDevice* device) : m_device(device) {}

    CDeviceObject::~CDeviceObject() = default;
} // namespace Orvane::Engine
