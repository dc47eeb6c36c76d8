#include "IDX11Renderer/Device/CDX11RenderingDevice.h"

#include "ID3DShared/CD3DUtil.h"
#include "IDX11Renderer/3DRenderer/CDX11SwapChain.h"
#include "IDX11Renderer/CDX11Adapter.h"
#include "IKernel/Debugging/CException.h"
#include "Platform/Win32/CWindowsVersion.h"

#include <algorithm>

// The device factory operations that later steps of the back end build.
namespace Orvane::Engine
{
    namespace DX11RenderingDeviceFactoryDetail
    {
        // The formats the flip swap effects accept.
        bool isFlipFormat(std::uint32_t format)
        {
            return format == 10 || format == 24 || format == 28 || format == 87;
        }

        CRefPtr<CSwapChain> createRendererSwapChain(CDX11RenderingDevice* device, const char* name,
                                                    const SSwapChainDesc& desc)
        {
            auto* adapter = static_cast<CDX11Adapter*>(device->getAdapter());
            const auto window = reinterpret_cast<D3D11::WindowHandle>(desc.m_window);
            const std::uint32_t width = std::max(desc.m_width, 1u);
            const std::uint32_t height = std::max(desc.m_height, 1u);
            const std::uint32_t bufferCount = desc.m_bufferCount == 0 ? 2 : desc.m_bufferCount;
            D3D11::CRef<D3D11::CDxgiSwapChain> swapChain;

            if (D3D11::CDxgiFactory* factory2 = adapter->getFactory2())
            {
                D3D11::SSwapChainDesc1 desc1;
                desc1.m_width = width;
                desc1.m_height = height;
                desc1.m_format = desc.m_format;
                desc1.m_stereo = desc.m_stereo;
                desc1.m_bufferUsage = D3D11::DxgiUsage::RenderTargetOutput;
                desc1.m_bufferCount = bufferCount;
                desc1.m_scaling = D3D11::TScaling::Stretch;
                desc1.m_swapEffect = D3D11::TSwapEffect::Discard;
                desc1.m_alphaMode = D3D11::TAlphaMode::Ignore;
                desc1.m_flags = D3D11::SwapChainFlag::AllowModeSwitch;
                if (Platform::isWindowsVersionOrGreater(10, 0, 0))
                {
                    desc1.m_scaling = D3D11::TScaling::AspectRatioStretch;
                    if (isFlipFormat(desc.m_format))
                    {
                        desc1.m_swapEffect = D3D11::TSwapEffect::FlipDiscard;
                    }
                }
                else if (Platform::isWindowsVersionOrGreater(6, 2, 0) && isFlipFormat(desc.m_format))
                {
                    desc1.m_swapEffect = D3D11::TSwapEffect::FlipSequential;
                }
                D3D11::SSwapChainFullscreenDesc fullscreen;
                fullscreen.m_refreshRate = {60, 1};
                fullscreen.m_scanlineOrdering = 0;
                fullscreen.m_scaling = D3D11::TScaling::Stretch;
                fullscreen.m_windowed = desc.m_fullscreen != 0 ? 0 : 1;
                D3D11::CDxgiSwapChain* raw1 = nullptr;
                D3D11::TResult result =
                    factory2->createSwapChainForHwnd(device->getDevice(), window, &desc1, &fullscreen, nullptr, &raw1);
                if (D3D11::failed(result))
                {
                    CD3DUtil::reportError(result, "Creating DXGI2 swap chain failed!\n");
                }
                else
                {
                    auto swapChain1 = D3D11::CRef<D3D11::CDxgiSwapChain>::adopt(raw1);
                    D3D11::CDxgiSwapChain* raw = nullptr;
                    result = D3D11::queryInterface(swapChain1.get(), 0, &raw);
                    if (D3D11::failed(result))
                    {
                        CD3DUtil::reportError(result,
                                              "Failed to retrieve IDXGISwapChain interface from IDXGISwapChain1.\n");
                    }
                    swapChain = D3D11::CRef<D3D11::CDxgiSwapChain>::adopt(raw);
                }
            }

            if (!swapChain)
            {
                D3D11::SSwapChainDesc plain;
                plain.m_bufferDesc.m_width = width;
                plain.m_bufferDesc.m_height = height;
                plain.m_bufferDesc.m_refreshRate = {60, 1};
                plain.m_bufferDesc.m_format = desc.m_format;
                plain.m_bufferDesc.m_scanlineOrdering = 0;
                plain.m_bufferDesc.m_scaling = D3D11::TScaling::Stretch;
                plain.m_bufferUsage = D3D11::DxgiUsage::RenderTargetOutput;
                plain.m_bufferCount = bufferCount;
                plain.m_outputWindow = window;
                plain.m_windowed = desc.m_fullscreen != 0 ? 0 : 1;
                plain.m_swapEffect = D3D11::TSwapEffect::Discard;
                plain.m_flags = D3D11::SwapChainFlag::AllowModeSwitch;
                D3D11::CDxgiSwapChain* raw = nullptr;
                const D3D11::TResult result = adapter->getFactory()->createSwapChain(device->getDevice(), &plain, &raw);
                if (D3D11::failed(result))
                {
                    CD3DUtil::reportError(result, "Creating swap chain failed!\n");
                    return nullptr;
                }
                swapChain = D3D11::CRef<D3D11::CDxgiSwapChain>::adopt(raw);
            }
            const CString swapChainName(name != nullptr ? name : "", true);
            return CRefPtr<CSwapChain>::adopt(new CDX11SwapChain(swapChainName, swapChain.detach(), desc));
        }
    } // namespace DX11RenderingDeviceFactoryDetail

    CRefPtr<C3DRenderer> CDX11RenderingDevice::createRenderer(std::uint32_t)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<C3DRenderer> CDX11RenderingDevice::createRendererWithSwapChain(std::uint32_t, const char*, const SSwapChainDesc&)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceSwapChain> CDX11RenderingDevice::createSwapChain(const SDeviceSwapChainDesc&)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CSwapChain> CDX11RenderingDevice::createRendererSwapChain(const char* name, const SSwapChainDesc& desc)
    {
        return DX11RenderingDeviceFactoryDetail::createRendererSwapChain(this, name, desc);
    }

    CRefPtr<CDeviceMemoryHeap> CDX11RenderingDevice::createMemoryHeap(const SMemoryHeapDesc&)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceCommandQueue> CDX11RenderingDevice::createCommandQueue(const SDeviceCommandQueueDesc&)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceCommandList> CDX11RenderingDevice::createCommandList(std::uint32_t, IDevicePipeline*)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceFence> CDX11RenderingDevice::createFence(bool)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceSemaphore> CDX11RenderingDevice::createSemaphore()
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceObject> CDX11RenderingDevice::createEvent()
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceTexture> CDX11RenderingDevice::createPlacedTexture(CDeviceMemoryBlock*, const SDeviceTextureDesc&)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceTexture> CDX11RenderingDevice::createTexture(CDeviceMemoryHeap*, const SDeviceTextureDesc&)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceTexture> CDX11RenderingDevice::createCommittedTexture(const SDeviceTextureDesc&)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceSampler> CDX11RenderingDevice::createSampler(const SSamplerDesc&)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceRenderTargetView> CDX11RenderingDevice::createRenderTargetView(CDeviceTexture*, const SDeviceRenderTargetViewDesc&)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceDepthStencilView> CDX11RenderingDevice::createDepthStencilView(CDeviceTexture*, const SDepthStencilViewDesc&)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceShaderResourceView> CDX11RenderingDevice::createShaderResourceView(IDeviceResource*, const SDeviceShaderResourceViewDesc&)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceRenderPass> CDX11RenderingDevice::createRenderPass(const SRenderPassDesc&)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceBuffer> CDX11RenderingDevice::createPlacedBuffer(CDeviceMemoryBlock*, const SDeviceBufferDesc&)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceBuffer> CDX11RenderingDevice::createBuffer(CDeviceMemoryHeap*, const SDeviceBufferDesc&)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceBuffer> CDX11RenderingDevice::createCommittedBuffer(const SDeviceBufferDesc&, bool)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceFramebuffer> CDX11RenderingDevice::createFramebuffer(const SFramebufferDesc&)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceDescriptorHeap> CDX11RenderingDevice::createDescriptorHeap(const SDescriptorHeapDesc&)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceDescriptorSet> CDX11RenderingDevice::createDescriptorSet(CDeviceDescriptorHeap*, const SDeviceDescriptorSetDesc&)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceRootSignature> CDX11RenderingDevice::createRootSignature(const SRootSignatureDesc&)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceGraphicsPipeline> CDX11RenderingDevice::createGraphicsPipeline(const SGraphicsPipelineDesc&)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceComputePipeline> CDX11RenderingDevice::createComputePipeline(const SComputePipelineDesc&)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceConstantBufferView> CDX11RenderingDevice::createConstantBufferView(CDeviceBuffer*, const SConstantBufferViewDesc&)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CDeviceQueryPool> CDX11RenderingDevice::createQueryPool(const SQueryPoolDesc&)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }
} // namespace Orvane::Engine
