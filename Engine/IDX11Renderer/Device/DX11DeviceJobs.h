#pragma once

#include "IDX11Renderer/Device/CDX11RenderingDevice.h"
#include "IKernel/Patterns/CPromise.h"

namespace Orvane::Engine
{
    // Hands a step to the rendering thread as a device job and waits for the value it promises. The step
    // (device, promise) answers the job state; it is run again while it answers Pending, so it sets the
    // promise only once it has finished. On the rendering thread the job runs at once, so a step run there
    // must be able to finish at once.
    template <typename T, typename TStep> T runDeviceJobAndWait(CDX11RenderingDevice& device, TStep step)
    {
        CPromise<T> promise;
        CFuture<T> future = promise.getFuture();
        device.submitJob([promise, step](CDX11RenderingDevice& renderingDevice) mutable {
            return step(renderingDevice, promise);
        });
        return future.get();
    }
} // namespace Orvane::Engine
