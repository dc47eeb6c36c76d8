/*
 * Wraps a shared wait handle as a fence: polling, timed waiting, blocking and resetting all go
 * straight to that handle, and the stored queries are not read here. Setting the handle is left to
 * the job that watches the GPU. A future is tied to the handle either at once, when it is already
 * set, or through a device job that checks it.
 */
#include "IDX11Renderer/Device/CDX11DeviceFence.h"

#include "IDX11Renderer/Device/CDX11RenderingDevice.h"
#include "IKernel/Patterns/CFutureState.h"

namespace Orvane::Engine
{
    CDX11DeviceFence::CDX11DeviceFence(CDX11RenderingDevice* device, D3D11::CQuery* query, D3D11::CQuery* query1,
                                       bool signalled)
        : CDeviceFence(device), m_query(query), m_query1(query1), m_waitHandle(std::make_shared<CWaitHandle>(signalled))
    {
    }

    CDX11DeviceFence::~CDX11DeviceFence() = default;

    bool CDX11DeviceFence::isSignaled()
    {
        return m_waitHandle->isSignalled();
    }

    bool CDX11DeviceFence::waitFor(std::int64_t timeoutNanoseconds)
    {
        return m_waitHandle->waitFor(timeoutNanoseconds);
    }

    void CDX11DeviceFence::wait()
    {
        m_waitHandle->wait();
    }

    CFuture<> CDX11DeviceFence::getFuture()
    {
        std::shared_ptr<CFutureState<>> state = CFutureState<>::create();
        if (m_waitHandle->isSignalled())
        {
            state->setReady();
            return CFuture<>(state);
        }
        // The job holds the handle, not the fence: a future may outlive its fence.
        static_cast<CDX11RenderingDevice*>(getDevice())
            ->submitJob(
                [handle = m_waitHandle, state](CDX11RenderingDevice&)
                {
                    // A pending job sets nothing, so the future becomes ready only on a run that
                    // finds the handle set. A reset before that run makes the future wait for the
                    // next signal.
                    if (!handle->isSignalled())
                    {
                        return CDX11RenderingDevice::TJobState::Pending;
                    }
                    state->setReady();
                    return CDX11RenderingDevice::TJobState::Finished;
                });
        return CFuture<>(state);
    }

    void CDX11DeviceFence::reset()
    {
        m_waitHandle->reset();
    }
} // namespace Orvane::Engine
