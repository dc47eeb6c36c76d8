/*
 * Starts a device's capability record with a placeholder vendor name and default capabilities.
 */
#include "IRenderer/3DRenderer/Device/CDeviceCaps.h"

namespace Orvane::Engine
{
    CDeviceCaps::CDeviceCaps(C3DRenderer* renderer)
        : CNamed(CNameTag("CDeviceCaps"), CNameTag()), m_renderer(renderer), m_gpuVendor("GPU_UNKNOWN")
    {
    }
} // namespace Orvane::Engine
