/*
 * Finds the resource behind a descriptor: a shader resource view casts its stored object back to
 * the type it was created with, while a sampler refuses.
 */
#include "IRenderer/3DRenderer/Device/CDeviceViews.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    IDeviceResource* CDeviceSampler::getResource()
    {
        ORVANE_RAISE(CNotSupportedException, "Samplers have no underlying resource.\n");
    }

    IDeviceResource* CDeviceShaderResourceView::getResource()
    {
        switch (m_type)
        {
        // The cast is unchecked and relies on m_type matching the object. Going through the
        // concrete class also lets the compiler adjust the pointer to the IDeviceResource base.
        case TDeviceResourceType::Buffer:
            return static_cast<CDeviceBuffer*>(m_resource.get());
        case TDeviceResourceType::Texture:
            return static_cast<CDeviceTexture*>(m_resource.get());
        }
        // Reached only when m_type holds a value outside the two enumerators.
        ORVANE_RAISE(CInvalidOperationException, "Unrecognized resource type.\n");
    }
} // namespace Orvane::Engine
