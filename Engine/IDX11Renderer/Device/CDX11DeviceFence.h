#pragma once

#include "IKernel/System/CWaitHandle.h"
#include "IRenderer/3DRenderer/Device/CDeviceSync.h"
#include "Platform/D3D11/CObject.h"
#include "Platform/D3D11/CQuery.h"

#include <memory>

namespace Orvane::Engine
{
    class CDX11RenderingDevice;

    // A wait handle that a device job sets once the GPU has passed the event query ended at submission.
    // Waiting, polling and resetting work from any thread; only the rendering thread signals.
    class CDX11DeviceFence : public CDeviceFence
    {
    public:
        // Takes references to the query and, when given, its newer interface.
        CDX11DeviceFence(CDX11RenderingDevice* device, D3D11::CQuery* query, D3D11::CQuery* query1, bool signalled);
        ~CDX11DeviceFence() override;

        bool isSignaled() override;
        // Whole milliseconds: below one only polls.
        bool waitFor(std::int64_t timeoutNanoseconds) override;
        void wait() override;
        // Ready at once for a signalled fence; otherwise a device job makes it ready.
        CFuture<> getFuture() override;
        void reset() override;

        D3D11::CQuery* getQuery() const { return m_query.get(); }
        void signal() { m_waitHandle->set(); }

    private:
        D3D11::CRef<D3D11::CQuery> m_query;
        D3D11::CRef<D3D11::CQuery> m_query1;
        std::shared_ptr<CWaitHandle> m_waitHandle;
    };

    // Direct3D 11 orders all work on its one immediate context: a semaphore has nothing to do.
    class CDX11DeviceSemaphore : public CDeviceSemaphore
    {
    public:
        using CDeviceSemaphore::CDeviceSemaphore;
    };
} // namespace Orvane::Engine
