#pragma once

#include "IRenderer/3DRenderer/Device/CDeviceCommands.h"

namespace Orvane::Engine
{
    class CDX11RenderingDevice;

    // A view onto the device's one immediate context: submitting executes the lists recorded on deferred
    // contexts, on the rendering thread.
    class CDX11DeviceCommandQueue : public CDeviceCommandQueue
    {
    public:
        CDX11DeviceCommandQueue(CDX11RenderingDevice* device, const SDeviceCommandQueueDesc& desc);

        // Rendering thread only: elsewhere it warns and answers false. False too when a list was not ended
        // (the others still run). The fence, which must not be signalled, is signalled once the GPU has
        // passed the submitted work, at this or a later update of the device.
        bool submit(const SSubmitInfo* infos, std::uint32_t count, CDeviceFence* fence) override;
        bool supportsTimestamps() override { return true; }
        bool supportsSparseBinding() override { return false; }

    protected:
        // Returns once the GPU has finished everything submitted so far; failures are reported and do not
        // wait.
        void _waitForIdle() override;

    private:
        CDX11RenderingDevice* _device() const;
    };
} // namespace Orvane::Engine
