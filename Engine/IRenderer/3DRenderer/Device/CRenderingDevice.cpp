/*
 * Supplies the device's default behaviour: it rejects a null adapter, has no jobs to run, and
 * reports memory needs worked out from the descriptions alone. A back end overrides these where
 * its hardware demands more.
 */
#include "IRenderer/3DRenderer/Device/CRenderingDevice.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    namespace
    {
        // Called from the initializer list, so a null adapter throws before m_adapter is set and
        // no half-built device remains.
        CAdapter* checkedAdapter(CAdapter* adapter)
        {
            if (adapter == nullptr)
            {
                ORVANE_RAISE(CInvalidArgumentException, "Invalid adapter.");
            }
            return adapter;
        }
    } // namespace

    CRenderingDevice::CRenderingDevice(CAdapter* adapter) : m_adapter(checkedAdapter(adapter)) {}

    bool CRenderingDevice::update()
    {
        // The base queues nothing, so no job can be left waiting.
        return true;
    }

    bool CRenderingDevice::getBufferMemoryRequirements(const SDeviceBufferDesc& desc, SMemoryRequirements& requirements)
    {
        requirements.size = desc.size;
        // Alignment 1 accepts any offset: a 1000-byte buffer asks for exactly 1000 bytes anywhere
        // in a block.
        requirements.alignment = 1;
        return true;
    }

    bool CRenderingDevice::getTextureMemoryRequirements(const SDeviceTextureDesc& desc,
                                                        SMemoryRequirements& requirements)
    {
        requirements.size = getDeviceTextureBytes(desc);
        requirements.alignment = 1;
        return true;
    }
} // namespace Orvane::Engine
