/*
 * Creates the Direct3D 11 objects behind the device's factory calls and wraps them in
 * reference-counted device objects. The larger methods share one shape: ask the runtime for a
 * native object, adopt the returned pointer so that an early return releases it, and build the
 * wrapper last. Where several interface versions may exist, the newest is tried first through the
 * nullable m_device1 to m_device3, and m_device, used without a check, is the last resort. Methods
 * that can fail answer a null reference, so callers have to test the result.
 */
#include "IDX11Renderer/Device/CDX11RenderingDevice.h"

#include "ID3DShared/CD3DUtil.h"
#include "IDX11Renderer/Device/CDX11DeviceCommandList.h"
#include "IDX11Renderer/Device/CDX11DeviceCommandQueue.h"
#include "IDX11Renderer/Device/CDX11DeviceFence.h"
#include "IDX11Renderer/Device/CDX11DeviceResources.h"
#include "IDX11Renderer/Device/CDX11DeviceSwapChain.h"
#include "IDX11Renderer/Device/DX11DxgiSwapChain.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/Images/CPixelFormat.h"
#include "Platform/D3D11/CQuery.h"
#include "Platform/D3D11/CTexture.h"

// The device factory's queues, command lists, fences, semaphores, memory heaps and device swap chains.
namespace Orvane::Engine
{
    namespace DX11RenderingDeviceQueuesDetail
    {
        // The sRGB form of a typed format; others stay.
        std::uint32_t srgbFormat(std::uint32_t format)
        {
            // The sRGB partner is not at a fixed distance, so these formats are mapped one by one:
            // 28 goes to 29, but 87 goes to 91 and 88 to 93.
            switch (format)
            {
            case 28:
                return 29;
            case 71:
                return 72;
            case 74:
                return 75;
            case 77:
                return 78;
            case 87:
                return 91;
            case 88:
                return 93;
            case 98:
                return 99;
            default:
                break;
            }
            // Even values in this range move up by one: 134 becomes 135 and 186 becomes 187. Odd
            // values stay, so a format that was already converted is not shifted again.
            if (format >= 134 && format <= 186 && format % 2 == 0)
            {
                return format + 1;
            }
            return format;
        }

        D3D11::TAlphaMode alphaMode(std::uint32_t swapMode)
        {
            // Mode 0 and every value above 3 end in Ignore, so an unknown mode gives an opaque
            // swap chain instead of a failure.
            switch (swapMode)
            {
            case 1:
                return D3D11::TAlphaMode::Premultiplied;
            case 2:
                return D3D11::TAlphaMode::Straight;
            case 3:
                return D3D11::TAlphaMode::Unspecified;
            default:
                return D3D11::TAlphaMode::Ignore;
            }
        }

        // The context of one deferred-context creation call, as its version-1 interface; null after the
        // warning when the call fails or the context lacks that interface.
        using TCreateDeferred = Platform::TResult (D3D11::CDevice::*)(std::uint32_t, D3D11::CDeviceContext**);
        // Calls create on the device through the member pointer, which lets one body serve all
        // four context versions. Whatever version is made, the caller gets the version-1
        // interface, so the command list deals with a single type.
        D3D11::CRef<D3D11::CDeviceContext> deferredContext1(D3D11::CDevice* device, TCreateDeferred create,
                                                            const char* failure)
        {
            D3D11::CDeviceContext* made = nullptr;
            const Platform::TResult result = (device->*create)(0, &made);
            if (D3D11::failed(result))
            {
                // A null failure text keeps a failed call silent; createCommandList uses this for
                // its last attempt and reports the outcome itself.
                if (failure != nullptr)
                {
                    CD3DUtil::reportError(result, "%s", failure);
                }
                return nullptr;
            }
            // Adopted before the interface query, so the creation reference is released on both
            // exits below. The returned reference is the separate one that the query hands out.
            auto owned = D3D11::CRef<D3D11::CDeviceContext>::adopt(made);
            D3D11::CDeviceContext* context1 = nullptr;
            if (D3D11::failed(D3D11::queryInterface(made, 1, &context1)))
            {
                return nullptr;
            }
            return D3D11::CRef<D3D11::CDeviceContext>::adopt(context1);
        }
    } // namespace DX11RenderingDeviceQueuesDetail

    CRefPtr<CDeviceSwapChain> CDX11RenderingDevice::createSwapChain(const SDeviceSwapChainDesc& desc)
    {
        using namespace DX11RenderingDeviceQueuesDetail;
        // A width of 0 is taken as 1 and a buffer count of 0 as 2, so the request may differ from
        // what gets built.
        SDxgiSwapChainRequest request;
        request.window = desc.window;
        request.width = desc.width;
        request.height = desc.height;
        // The buffers hold linear values; the back-buffer view writes them as sRGB.
        request.format = CPixelFormat::getLinearTypedFormat(desc.colorFormat);
        request.bufferCount = desc.bufferCount;
        request.fullscreen = desc.fullscreen != 0;
        request.stereo = desc.stereo != 0;
        request.alphaMode = alphaMode(desc.swapMode);
        request.reportMissingBase = false;
        D3D11::CRef<D3D11::CDxgiSwapChain> swapChain = createDxgiSwapChain(this, request);
        if (!swapChain)
        {
            return nullptr;
        }

        // The real size, format and buffer count are read back from the swap chain. The texture
        // description and the loop at the end must follow these values, not desc.
        D3D11::SSwapChainDesc made;
        Platform::TResult result = swapChain->getDesc(&made);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result,
                                  "Creating swap chain failed because its description couldn't be retrieved!\n");
            return nullptr;
        }
        D3D11::CTexture2D* rawBuffer = nullptr;
        result = swapChain->getBuffer(0, &rawBuffer);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result,
                                  "Creating swap chain failed because the backbuffer could not be retrieved!\n");
            return nullptr;
        }
        auto buffer = D3D11::CRef<D3D11::CTexture2D>::adopt(rawBuffer);

        SDeviceTextureDesc bufferDesc;
        bufferDesc.dimension = TDeviceTextureDimension::Texture2D;
        bufferDesc.width = made.m_bufferDesc.m_width;
        bufferDesc.height = made.m_bufferDesc.m_height;
        bufferDesc.depth = 1;
        bufferDesc.mipCount = 1;
        bufferDesc.arraySize = 1;
        bufferDesc.format = made.m_bufferDesc.m_format;
        bufferDesc.usage = 0x1A;
        bufferDesc.sampleCount = 1;
        auto backBuffer = CRefPtr<CDeviceTexture>::adopt(
            new CDX11DeviceTexture(this, nullptr, bufferDesc, buffer.get(), false, true));

        SDeviceRenderTargetViewDesc viewDesc;
        viewDesc.dimension = TDeviceViewDimension::Texture2D;
        // The typed form is taken first, since srgbFormat maps typed values only. A typed 28 gives
        // a view of format 29 over the linear buffer; a format without a mapping is viewed as it
        // is.
        viewDesc.format = srgbFormat(CPixelFormat::getTypedFormat(bufferDesc.format));
        viewDesc.mipSlice = 0;
        viewDesc.firstLayer = 0;
        viewDesc.layerCount = 1;
        CRefPtr<CDeviceRenderTargetView> backBufferView = createRenderTargetView(backBuffer.get(), viewDesc);
        if (!backBufferView)
        {
            logPrint("Creating swap chain failed because a backbuffer render target view could not be created.");
            return nullptr;
        }

        CRefPtr<CDeviceTexture> depthTexture;
        CRefPtr<CDeviceDepthStencilView> depthView;
        // A depth format of 0 means no depth buffer: both references stay null and are passed on
        // that way.
        if (desc.depthFormat != 0)
        {
            // Copying the colour description keeps size, array size and sample count equal, as
            // Direct3D 11 requires of colour and depth views bound together. Only format and usage
            // differ.
            SDeviceTextureDesc depthDesc = bufferDesc;
            depthDesc.format = desc.depthFormat;
            depthDesc.usage = DeviceTextureUsage::DepthStencil;
            depthTexture = createCommittedTexture(depthDesc, TDeviceMemoryType::DeviceLocal);
            if (depthTexture)
            {
                SDepthStencilViewDesc depthViewDesc;
                depthViewDesc.dimension = TDeviceViewDimension::Texture2D;
                depthViewDesc.readOnly = 0;
                depthViewDesc.format = CPixelFormat::getTypedFormat(desc.depthFormat);
                depthViewDesc.mipSlice = 0;
                depthViewDesc.firstLayer = 0;
                depthViewDesc.layerCount = 1;
                depthView = createDepthStencilView(depthTexture.get(), depthViewDesc);
            }
            if (!depthTexture || !depthView)
            {
                logPrint("Failed to create swap chain because the depth buffer texture could not be created.\n");
                return nullptr;
            }
        }

        CArray<CRefPtr<CDeviceTexture>> backBuffers;
        CArray<CRefPtr<CDeviceRenderTargetView>> backBufferViews;
        // Every slot refers to the same buffer-0 texture and view: with a buffer count of 2,
        // indices 0 and 1 give the same objects. Callers can index by buffer, although Direct3D 11
        // lets them draw only to buffer 0.
        for (std::uint32_t i = 0; i < made.m_bufferCount; ++i)
        {
            backBuffers.add(backBuffer);
            backBufferViews.add(backBufferView);
        }
        // detach gives up the local reference, so from here on the device swap chain is
        // responsible for the DXGI one. On every earlier return swapChain still holds it and
        // releases it.
        return CRefPtr<CDeviceSwapChain>::adopt(
            new CDX11DeviceSwapChain(this, depthTexture.get(), depthView.get(), std::move(backBuffers),
                                     std::move(backBufferViews), desc, swapChain.detach()));
    }

    CRefPtr<CDeviceMemoryHeap> CDX11RenderingDevice::createMemoryHeap(const SMemoryHeapDesc& desc)
    {
        if (!CDeviceMemoryHeap::checkDesc(desc))
        {
            return nullptr;
        }
        return CRefPtr<CDeviceMemoryHeap>::adopt(new CDeviceMemoryHeap(this, desc));
    }

    CRefPtr<CDeviceCommandQueue> CDX11RenderingDevice::createCommandQueue(const SDeviceCommandQueueDesc& desc)
    {
        return CRefPtr<CDeviceCommandQueue>::adopt(new CDX11DeviceCommandQueue(this, desc));
    }

    CRefPtr<CDeviceCommandList> CDX11RenderingDevice::createCommandList(std::uint32_t type,
                                                                        IDevicePipeline* initialPipeline)
    {
        using namespace DX11RenderingDeviceQueuesDetail;
        // The newest deferred context the runtime offers; versions it lacks are skipped without a word.
        D3D11::CRef<D3D11::CDeviceContext> context;
        // Each later attempt runs only while context is still empty, so a failure at one version
        // falls through to the next. A missing device interface is skipped silently, whereas a
        // creation call that fails leaves a warning and the search goes on.
        if (m_device3 != nullptr)
        {
            context = deferredContext1(m_device3, &D3D11::CDevice::createDeferredContext3,
                                       "Warning: Failed to create ID3D11DeviceContext3.\n");
        }
        if (!context && m_device2 != nullptr)
        {
            context = deferredContext1(m_device2, &D3D11::CDevice::createDeferredContext2,
                                       "Warning: Failed to create ID3D11DeviceContext2.\n");
        }
        if (!context && m_device1 != nullptr)
        {
            context = deferredContext1(m_device1, &D3D11::CDevice::createDeferredContext1,
                                       "Warning: Failed to create ID3D11DeviceContext1.\n");
        }
        if (!context)
        {
            context = deferredContext1(m_device, &D3D11::CDevice::createDeferredContext, nullptr);
        }
        if (!context)
        {
            // The reported code is NoInterface whatever made the last attempt fail, because
            // deferredContext1 passes back only a null reference.
            CD3DUtil::reportError(Platform::TResult::NoInterface, "Error: Failed to create ID3D11DeviceContext1.\n");
            return nullptr;
        }
        auto list = CRefPtr<CDX11DeviceCommandList>::adopt(
            new CDX11DeviceCommandList(this, context.get(), type, initialPipeline));
        if (initialPipeline != nullptr)
        {
            list->bindPipeline(initialPipeline);
        }
        return list;
    }

    CRefPtr<CDeviceFence> CDX11RenderingDevice::createFence(bool signalled)
    {
        D3D11::CRef<D3D11::CQuery> query;
        // An event query tells when the GPU has finished the commands issued before it, which
        // suits a fence. A failure in this branch is reported but not fatal: query stays empty and
        // the plain query below is tried.
        if (m_device3 != nullptr)
        {
            D3D11::SQueryDesc1 desc;
            desc.m_query = D3D11::TQuery::Event;
            desc.m_miscFlags = 0;
            desc.m_contextType = D3D11::TContextType::All;
            D3D11::CQuery* made = nullptr;
            const Platform::TResult result = m_device3->createQuery1(&desc, &made);
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, "Failed to create ID3D11Query1.\n");
            }
            else
            {
                query = D3D11::CRef<D3D11::CQuery>::adopt(made);
            }
        }
        if (!query)
        {
            D3D11::SQueryDesc desc;
            desc.m_query = D3D11::TQuery::Event;
            desc.m_miscFlags = 0;
            D3D11::CQuery* made = nullptr;
            const Platform::TResult result = m_device->createQuery(&desc, &made);
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, "Failed to create ID3D11Query1.\n");
                return nullptr;
            }
            query = D3D11::CRef<D3D11::CQuery>::adopt(made);
        }
        // Asked of whichever query was made, so a plain one may still yield the version-1
        // interface. When it does not, query1 stays null and the fence is built with the plain
        // interface alone.
        D3D11::CQuery* newer = nullptr;
        D3D11::CRef<D3D11::CQuery> query1;
        if (D3D11::succeeded(D3D11::queryInterface(query.get(), 1, &newer)))
        {
            query1 = D3D11::CRef<D3D11::CQuery>::adopt(newer);
        }
        return CRefPtr<CDeviceFence>::adopt(new CDX11DeviceFence(this, query.get(), query1.get(), signalled));
    }

    CRefPtr<CDeviceSemaphore> CDX11RenderingDevice::createSemaphore()
    {
        return CRefPtr<CDeviceSemaphore>::adopt(new CDX11DeviceSemaphore(this));
    }
} // namespace Orvane::Engine
