#pragma once

#include "IRenderer/3DRenderer/Device/CDeviceSwapChain.h"
#include "Platform/D3D11/CDxgi.h"
#include "Platform/D3D11/CObject.h"

namespace Orvane::Engine
{
    class CDX11RenderingDevice;

    // The explicit layer's swap chain of a window. Direct3D 11 hands out one back buffer: every entry of
    // the arrays is that buffer and its view, and the image index only counts presents.
    class CDX11DeviceSwapChain : public CDeviceSwapChain
    {
    public:
        // Takes over the arrays and the swap chain reference.
        CDX11DeviceSwapChain(CDX11RenderingDevice* device, CDeviceTexture* depthTexture,
                             CDeviceDepthStencilView* depthView, CArray<CRefPtr<CDeviceTexture>>&& backBuffers,
                             CArray<CRefPtr<CDeviceRenderTargetView>>&& backBufferViews,
                             const SDeviceSwapChainDesc& desc, D3D11::CDxgiSwapChain* swapChain);
        ~CDX11DeviceSwapChain() override;

        bool getFullscreenState() override;
        bool setFullscreenState(bool fullscreen) override;
        // Not provided: throw "Not implemented yet.".
        void resizeBuffers(std::uint32_t width, std::uint32_t height) override;
        void resizeTarget(std::uint32_t width, std::uint32_t height) override;
        // Advances the image index, wrapping at the description's buffer count; a failed present leaves it.
        bool present() override;
        // A new output the caller owns, or null after a report.
        CDisplayOutput* getContainingOutput() override;
        // Nothing to wait for on Direct3D 11: the fence, when given, is signalled at once.
        bool acquireNextImage(std::uint64_t timeout, CDeviceSemaphore* semaphore, CDeviceFence* fence,
                              std::uint32_t& index) override;

        D3D11::CDxgiSwapChain* getSwapChain() const { return m_swapChain.get(); }

    private:
        D3D11::CRef<D3D11::CDxgiSwapChain> m_swapChain;
        D3D11::CRef<D3D11::CDxgiSwapChain> m_swapChain1;
        D3D11::CRef<D3D11::CDxgiSwapChain> m_swapChain2;
        D3D11::CRef<D3D11::CDxgiSwapChain> m_swapChain3;
    };
} // namespace Orvane::Engine
