#include "IDX11Renderer/Device/CDX11RenderingDevice.h"

#include "IKernel/Debugging/CException.h"

// The device factory operations that later steps of the back end build.
namespace Orvane::Engine
{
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

    CRefPtr<CSwapChain> CDX11RenderingDevice::createRendererSwapChain(const char*, const SSwapChainDesc&)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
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
