/*
 * Wraps a DXGI swap chain for the explicit device layer. The constructor keeps the base interface
 * and whichever newer ones the runtime offers; present() picks between them. present() and
 * acquireNextImage() share the image index: acquiring reads it, and a successful present moves it
 * on. Resizing raises an exception.
 */
#include "IDX11Renderer/Device/CDX11DeviceSwapChain.h"

#include "ID3DShared/CD3DDisplayOutput.h"
#include "ID3DShared/CD3DUtil.h"
#include "IDX11Renderer/Device/CDX11DeviceFence.h"
#include "IDX11Renderer/Device/CDX11RenderingDevice.h"
#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    // The given swap chain reference is adopted, not added to, so the caller must not release it
    // afterwards. The arrays are moved on into the base.
    CDX11DeviceSwapChain::CDX11DeviceSwapChain(CDX11RenderingDevice* device, CDeviceTexture* depthTexture,
                                               CDeviceDepthStencilView* depthView,
                                               CArray<CRefPtr<CDeviceTexture>>&& backBuffers,
                                               CArray<CRefPtr<CDeviceRenderTargetView>>&& backBufferViews,
                                               const SDeviceSwapChainDesc& desc, D3D11::CDxgiSwapChain* swapChain)
        : CDeviceSwapChain(device, desc, std::move(backBuffers), std::move(backBufferViews), depthTexture, depthView),
          m_swapChain(D3D11::CRef<D3D11::CDxgiSwapChain>::adopt(swapChain))
    {
        // One variable serves all three queries, as its value is read only after a success. Each
        // query is independent: a missing version leaves its own member empty and the next is
        // still tried.
        D3D11::CDxgiSwapChain* versioned = nullptr;
        if (D3D11::succeeded(D3D11::queryInterface(swapChain, 1, &versioned)))
        {
            m_swapChain1 = D3D11::CRef<D3D11::CDxgiSwapChain>::adopt(versioned);
        }
        if (D3D11::succeeded(D3D11::queryInterface(swapChain, 2, &versioned)))
        {
            m_swapChain2 = D3D11::CRef<D3D11::CDxgiSwapChain>::adopt(versioned);
        }
        if (D3D11::succeeded(D3D11::queryInterface(swapChain, 3, &versioned)))
        {
            m_swapChain3 = D3D11::CRef<D3D11::CDxgiSwapChain>::adopt(versioned);
        }
    }

    CDX11DeviceSwapChain::~CDX11DeviceSwapChain()
    {
        // The newer interfaces go first and the base one last, the reverse of how they were
        // obtained.
        m_swapChain3.reset();
        m_swapChain2.reset();
        m_swapChain1.reset();
        m_swapChain.reset();
    }

    bool CDX11DeviceSwapChain::getFullscreenState()
    {
        // Stays false if the call fails, as its result is not checked.
        bool fullscreen = false;
        D3D11::CDxgiOutput* output = nullptr;
        m_swapChain->getFullscreenState(&fullscreen, &output);
        // DXGI hands the output out with a reference added, and none at all in windowed mode;
        // without the release each fullscreen query would leak one.
        if (output != nullptr)
        {
            output->release();
        }
        return fullscreen;
    }

    bool CDX11DeviceSwapChain::setFullscreenState(bool fullscreen)
    {
        // With a null target DXGI chooses the output itself from where the window lies.
        return D3D11::succeeded(m_swapChain->setFullscreenState(fullscreen, nullptr));
    }

    void CDX11DeviceSwapChain::resizeBuffers(std::uint32_t, std::uint32_t)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.");
    }

    void CDX11DeviceSwapChain::resizeTarget(std::uint32_t, std::uint32_t)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.");
    }

    bool CDX11DeviceSwapChain::present()
    {
        // The explicit layer's description carries no vertical-sync request.
        const std::uint32_t interval = 0;
        D3D11::TResult result;
        if (m_swapChain1)
        {
            // Zeroed parameters name no dirty or scrolled regions, so the whole frame is
            // presented.
            const D3D11::SPresentParameters parameters = {};
            result = m_swapChain1->present1(interval, 0, &parameters);
        }
        else
        {
            result = m_swapChain->present(interval, 0);
        }
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Failed to present backbuffer!\n");
            return false;
        }
        ++m_backBufferIndex;
        // With a buffer count of 3 the index runs 0, 1, 2, 0.
        if (m_backBufferIndex >= m_desc.bufferCount)
        {
            m_backBufferIndex = 0;
        }
        return true;
    }

    CDisplayOutput* CDX11DeviceSwapChain::getContainingOutput()
    {
        D3D11::CDxgiOutput* output = nullptr;
        const D3D11::TResult result = m_swapChain->getContainingOutput(&output);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Failed to retrieve containing output!\n");
            return nullptr;
        }
        auto* wrapped = new CD3DDisplayOutput(output);
        // Drops the reference DXGI returned, so the wrapper must hold its own to go on using the
        // output.
        output->release();
        return wrapped;
    }

    bool CDX11DeviceSwapChain::acquireNextImage(std::uint64_t, CDeviceSemaphore*, CDeviceFence* fence,
                                                std::uint32_t& index)
    {
        // Repeated calls without a present between them give the same index.
        index = m_backBufferIndex;
        if (fence != nullptr)
        {
            // The cast is unchecked: the fence must be a CDX11DeviceFence.
            static_cast<CDX11DeviceFence*>(fence)->signal();
        }
        return true;
    }
} // namespace Orvane::Engine
