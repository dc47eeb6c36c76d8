/*
 * Executes recorded command lists on the device's immediate context and finds out when the GPU has
 * finished with them. A submit runs the lists in the order given, ends the fence's query behind
 * them, leaves a job with the device to watch that query, and flushes. Waiting for idle blocks
 * instead, on a flush callback or on an event query. The polls here ask the driver not to flush,
 * so a query must be ended first and the context flushed after that, or its result might never
 * arrive.
 */
#include "IDX11Renderer/Device/CDX11DeviceCommandQueue.h"

#include "ID3DShared/CD3DUtil.h"
#include "IDX11Renderer/Device/CDX11DeviceCommandList.h"
#include "IDX11Renderer/Device/CDX11DeviceFence.h"
#include "IDX11Renderer/Device/CDX11RenderingDevice.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CSpinWait.h"
#include "IKernel/System/CWaitHandle.h"

#include <memory>

namespace Orvane::Engine
{
    namespace DX11DeviceCommandQueueDetail
    {
        // Polls an ended event query until the GPU has passed it.
        void pollUntilPassed(D3D11::CDeviceContext* context, D3D11::CQuery* query)
        {
            CSpinWait wait(10000);
            std::uint32_t data = 0;
            Platform::TResult result;
            // False is the answer while the GPU has not reached the query; success and errors both
            // end the loop. DoNotFlush keeps the polling cheap but relies on the caller having
            // flushed after ending the query.
            while ((result = context->getData(query, &data, sizeof(data), D3D11::AsyncGetDataFlag::DoNotFlush)) ==
                   Platform::TResult::False)
            {
                wait.step();
            }
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, "Failed to wait for flush to complete.\n");
            }
        }

        constexpr const char* QueryFailure = "Failed to wait for flush to complete becuase a query could not be "
                                             "created.\n";
    } // namespace DX11DeviceCommandQueueDetail

    CDX11DeviceCommandQueue::CDX11DeviceCommandQueue(CDX11RenderingDevice* device, const SDeviceCommandQueueDesc& desc)
        : CDeviceCommandQueue(device, desc)
    {
    }

    CDX11RenderingDevice* CDX11DeviceCommandQueue::_device() const
    {
        // The cast holds because the constructor accepts no other kind of device.
        return static_cast<CDX11RenderingDevice*>(getDevice());
    }

    bool CDX11DeviceCommandQueue::submit(const SSubmitInfo* infos, std::uint32_t count, CDeviceFence* fence)
    {
        // Without batches there is nothing to run, but a fence still gets signalled so that nobody waits
        // for it in vain.
        if (count == 0 && fence == nullptr)
        {
            return true;
        }
        CDX11RenderingDevice* device = _device();
        // Checked before anything runs, so a refused call has executed no list and left the fence
        // untouched.
        if (!device->isRenderingThread())
        {
            logPrint("Warning: Cannot submit a command list on a thread that isn't a renering thread.\n");
            return false;
        }
        D3D11::CDeviceContext* immediate = device->getImmediateContext();
        // Turns false when a list is skipped, but the remaining lists, the fence and the flush
        // still go ahead: false does not mean that nothing ran.
        bool result = true;
        for (std::uint32_t b = 0; b < count; ++b)
        {
            const SSubmitInfo& info = infos[b];
            for (std::uint32_t i = 0; i < info.commandListCount; ++i)
            {
                auto* list = static_cast<CDX11DeviceCommandList*>(info.commandLists[i]);
                if (list->getCommandList() == nullptr)
                {
                    logPrint("Warning: Cannot execute command list because it hasn't been ended.\n");
                    result = false;
                    continue;
                }
                // Asks the list's own device, which need not be the one this queue belongs to.
                if (!static_cast<CDX11RenderingDevice*>(list->getDevice())->isRenderingThread())
                {
                    ORVANE_RAISE(CInvalidOperationException,
                                 "Cannot execute a command list on a thread that isn't the rendering thread.\n");
                }
                // With false the context's state is not saved and restored: afterwards it is back
                // at its defaults, and whatever was bound before must be bound again.
                immediate->executeCommandList(list->getCommandList(), false);
                // Lists of type 1 keep their recording after the run; the others give it up as
                // soon as it has been executed.
                if (list->getType() != 1)
                {
                    list->releaseCommandList();
                }
            }
        }
        if (fence != nullptr)
        {
            // The job below captures this reference, which keeps the fence and its query alive
            // even if the caller drops the fence before the GPU gets there.
            CRefPtr<CDX11DeviceFence> signalled(static_cast<CDX11DeviceFence*>(fence));
            if (signalled->isSignaled())
            {
                ORVANE_RAISE(CInvalidOperationException, "A fence cannot be submitted in a signalled state.\n");
            }
            // Has to follow the last executeCommandList: the query passes once the work issued
            // before it is done.
            immediate->end(signalled->getQuery());
            device->submitJob(
                [signalled](CDX11RenderingDevice& renderingDevice)
                {
                    std::uint32_t data = 0;
                    // Only False keeps the job pending. An error from getData counts as finished,
                    // so the fence is signalled then too and its waiters do not hang.
                    if (renderingDevice.getImmediateContext()->getData(signalled->getQuery(), &data, sizeof(data),
                                                                       D3D11::AsyncGetDataFlag::DoNotFlush) ==
                        Platform::TResult::False)
                    {
                        return CDX11RenderingDevice::TJobState::Pending;
                    }
                    signalled->signal();
                    return CDX11RenderingDevice::TJobState::Finished;
                });
        }
        // Sends the lists and the query's end to the GPU; the job's polls will not do so
        // themselves.
        immediate->flush();
        return result;
    }

    void CDX11DeviceCommandQueue::_waitForIdle()
    {
        CDX11RenderingDevice* device = _device();
        D3D11::CDeviceContext* immediate = device->getImmediateContext();
        if (D3D11::CDeviceContext* context3 = device->getImmediateContext3())
        {
            D3D11::TContextType type;
            // The flush and the query both need a context type, so the queue's type is translated
            // first; other queue types raise before anything is flushed.
            switch (getDesc().type)
            {
            case 0:
                type = D3D11::TContextType::Graphics3D;
                break;
            case 2:
                type = D3D11::TContextType::Compute;
                break;
            case 3:
                type = D3D11::TContextType::Copy;
                break;
            default:
                ORVANE_RAISE(CInvalidOperationException, "Only graphics, compute, and copy queues can wait for idle.");
            }
            // The flush calls back once the work so far has finished.
            auto finished = std::make_shared<CWaitHandle>(false);
            if (D3D11::succeeded(context3->flush1(type, [finished] { finished->set(); })))
            {
                finished->wait();
                return;
            }
            // The flush failed, so no callback can be counted on. An event query for the same
            // context type takes its place.
            D3D11::SQueryDesc1 desc;
            desc.m_query = D3D11::TQuery::Event;
            desc.m_contextType = type;
            D3D11::CQuery* query = nullptr;
            const Platform::TResult result = device->getDevice3()->createQuery1(&desc, &query);
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, DX11DeviceCommandQueueDetail::QueryFailure);
                return;
            }
            // Takes over the reference that creation handed out without adding one, so the query
            // is released on return.
            auto owned = D3D11::CRef<D3D11::CQuery>::adopt(query);
            immediate->end(query);
            immediate->flush();
            DX11DeviceCommandQueueDetail::pollUntilPassed(immediate, query);
            return;
        }
        D3D11::SQueryDesc desc;
        desc.m_query = D3D11::TQuery::Event;
        D3D11::CQuery* query = nullptr;
        const Platform::TResult result = device->getDevice()->createQuery(&desc, &query);
        if (D3D11::failed(result))
        {
            // Without a query there is nothing to wait on, but the pending work is still sent off.
            immediate->flush();
            CD3DUtil::reportError(result, DX11DeviceCommandQueueDetail::QueryFailure);
            return;
        }
        auto owned = D3D11::CRef<D3D11::CQuery>::adopt(query);
        immediate->end(query);
        immediate->flush();
        DX11DeviceCommandQueueDetail::pollUntilPassed(immediate, query);
    }
} // namespace Orvane::Engine
