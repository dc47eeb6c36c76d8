/*
 * Declares the factory through which a back end makes device objects, from memory heaps and
 * textures to pipelines and the renderer itself. Resources come first, then the views made over
 * them, then the descriptor sets and framebuffers that gather those views. Textures and buffers
 * can be made in three ways: placed in a given block, made from a heap, or committed to memory of
 * a given type. Creation is pure virtual, while the memory queries and update have defaults that a
 * back end may replace.
 */
#pragma once

#include "IRenderer/3DRenderer/Device/CDeviceMemory.h"
#include "IRenderer/3DRenderer/Device/CDeviceResources.h"
#include "IRenderer/3DRenderer/Device/CRenderingSystem.h"
#include "IRenderer/3DRenderer/Device/SDeviceLimits.h"

#include <cstdint>

namespace Orvane::Engine
{
    // The creation methods only name these types in pointers, references and CRefPtr results, so
    // code that uses a returned object must include that object's own header.
    class C3DRenderer;
    class CSwapChain;
    class CDeviceBuffer;
    class CDeviceCommandList;
    class CDeviceCommandQueue;
    class CDeviceComputePipeline;
    class CDeviceConstantBufferView;
    class CDeviceDepthStencilView;
    class CDeviceDescriptorHeap;
    class CDeviceDescriptorSet;
    class CDeviceFence;
    class CDeviceFramebuffer;
    class CDeviceGraphicsPipeline;
    class CDeviceQueryPool;
    class CDeviceRenderPass;
    class CDeviceRenderTargetView;
    class CDeviceRootSignature;
    class CDeviceSampler;
    class CDeviceSemaphore;
    class CDeviceShaderResourceView;
    class CDeviceSwapChain;
    class IDevicePipeline;
    struct SComputePipelineDesc;
    struct SConstantBufferViewDesc;
    struct SDepthStencilViewDesc;
    struct SDescriptorHeapDesc;
    struct SDeviceCommandQueueDesc;
    struct SDeviceDescriptorSetDesc;
    struct SDeviceSwapChainDesc;
    struct SFramebufferDesc;
    struct SGraphicsPipelineDesc;
    struct SMemoryHeapDesc;
    struct SQueryPoolDesc;
    struct SRenderPassDesc;
    struct SDeviceRenderTargetViewDesc;
    struct SRootSignatureDesc;
    struct SSamplerDesc;
    struct SDeviceShaderResourceViewDesc;
    struct SSwapChainDesc;

    // The graphics device: makes every other device object and the renderer. Objects it makes keep it
    // alive; it keeps its adapter.
    class CRenderingDevice : public CReferenced
    {
    public:
        // A null adapter throws "Invalid adapter.".
        explicit CRenderingDevice(CAdapter* adapter);

        // Created objects hold the device, so a device that stored counted references to them
        // would form a cycle and neither side would be freed.
        virtual CRefPtr<C3DRenderer> createRenderer(std::uint32_t flags) = 0;
        virtual CRefPtr<C3DRenderer> createRendererWithSwapChain(std::uint32_t flags, const char* swapChainName,
                                                                 const SSwapChainDesc& desc) = 0;
        // Device-level chain, holding the buffers and views themselves; it takes
        // SDeviceSwapChainDesc, not the SSwapChainDesc of the renderer-level call below.
        virtual CRefPtr<CDeviceSwapChain> createSwapChain(const SDeviceSwapChainDesc& desc) = 0;
        // The renderer-level swap chain of a window.
        virtual CRefPtr<CSwapChain> createRendererSwapChain(const char* name, const SSwapChainDesc& desc) = 0;
        virtual CRefPtr<CDeviceMemoryHeap> createMemoryHeap(const SMemoryHeapDesc& desc) = 0;
        virtual CRefPtr<CDeviceCommandQueue> createCommandQueue(const SDeviceCommandQueueDesc& desc) = 0;
        // The pipeline is passed by interface, so either a graphics or a compute pipeline fits.
        virtual CRefPtr<CDeviceCommandList> createCommandList(std::uint32_t type, IDevicePipeline* initialPipeline) = 0;
        virtual CRefPtr<CDeviceFence> createFence(bool signalled) = 0;
        virtual CRefPtr<CDeviceSemaphore> createSemaphore() = 0;
        // Not provided by the Direct3D 11 back end (throws "Not implemented yet.\n").
        virtual CRefPtr<CDeviceObject> createEvent() = 0;
        // The caller picks the memory: ask getTextureMemoryRequirements for the size and alignment
        // first, then pass a block that meets them.
        virtual CRefPtr<CDeviceTexture> createPlacedTexture(CDeviceMemoryBlock* block, const SDeviceTextureDesc& desc) = 0;
        // Takes a heap instead of a block, so finding room in it is left to the implementation.
        virtual CRefPtr<CDeviceTexture> createTexture(CDeviceMemoryHeap* heap, const SDeviceTextureDesc& desc) = 0;
        // A texture with a heap and block of its own, in memory of the type.
        virtual CRefPtr<CDeviceTexture> createCommittedTexture(const SDeviceTextureDesc& desc,
                                                               TDeviceMemoryType memoryType) = 0;
        // Size = the buffer size, alignment 1.
        virtual bool getBufferMemoryRequirements(const SDeviceBufferDesc& desc, SMemoryRequirements& requirements);
        // The whole mip chain, times the array size and sample count (0 counts as 1), alignment 1.
        virtual bool getTextureMemoryRequirements(const SDeviceTextureDesc& desc, SMemoryRequirements& requirements);
        // The result can join other descriptors in a list, but it has no resource to ask for.
        virtual CRefPtr<CDeviceSampler> createSampler(const SSamplerDesc& desc) = 0;
        // A default description selects mip 0 and a single layer of a 2D texture.
        virtual CRefPtr<CDeviceRenderTargetView> createRenderTargetView(CDeviceTexture* texture,
                                                                        const SDeviceRenderTargetViewDesc& desc) = 0;
        // Takes only 2D and 2D array dimensions; the read-only bits cover depth and stencil
        // separately.
        virtual CRefPtr<CDeviceDepthStencilView> createDepthStencilView(CDeviceTexture* texture,
                                                                        const SDepthStencilViewDesc& desc) = 0;
        // Accepts a texture or a buffer through the shared interface, and the description's fields
        // change meaning with it. For a buffer, firstMip is the first element and firstLayer the
        // element count: 16 and 64 show elements 16 to 79.
        virtual CRefPtr<CDeviceShaderResourceView> createShaderResourceView(IDeviceResource* resource,
                                                                            const SDeviceShaderResourceViewDesc& desc) = 0;
        virtual CRefPtr<CDeviceRenderPass> createRenderPass(const SRenderPassDesc& desc) = 0;
        // Buffer counterpart of createPlacedTexture; the size to reserve comes from
        // getBufferMemoryRequirements.
        virtual CRefPtr<CDeviceBuffer> createPlacedBuffer(CDeviceMemoryBlock* block, const SDeviceBufferDesc& desc) = 0;
        virtual CRefPtr<CDeviceBuffer> createBuffer(CDeviceMemoryHeap* heap, const SDeviceBufferDesc& desc) = 0;
        // As with committed textures, no heap or block is passed in; the memory type alone says
        // where the buffer goes.
        virtual CRefPtr<CDeviceBuffer> createCommittedBuffer(const SDeviceBufferDesc& desc, TDeviceMemoryType memoryType) = 0;
        virtual CRefPtr<CDeviceFramebuffer> createFramebuffer(const SFramebufferDesc& desc) = 0;
        virtual CRefPtr<CDeviceDescriptorHeap> createDescriptorHeap(const SDescriptorHeapDesc& desc) = 0;
        virtual CRefPtr<CDeviceDescriptorSet> createDescriptorSet(CDeviceDescriptorHeap* heap,
                                                                  const SDeviceDescriptorSetDesc& desc) = 0;
        virtual CRefPtr<CDeviceRootSignature> createRootSignature(const SRootSignatureDesc& desc) = 0;
        virtual CRefPtr<CDeviceGraphicsPipeline> createGraphicsPipeline(const SGraphicsPipelineDesc& desc) = 0;
        virtual CRefPtr<CDeviceComputePipeline> createComputePipeline(const SComputePipelineDesc& desc) = 0;
        // The description is a byte range of the buffer: offset 256 with size 256 shows bytes 256
        // to 511.
        virtual CRefPtr<CDeviceConstantBufferView> createConstantBufferView(CDeviceBuffer* buffer,
                                                                            const SConstantBufferViewDesc& desc) = 0;
        // One pool holds queries of a single type, so occlusion and timestamp queries need
        // separate pools.
        virtual CRefPtr<CDeviceQueryPool> createQueryPool(const SQueryPoolDesc& desc) = 0;
        // Runs the device's queued jobs; rendering thread only. False when a job could not go on yet.
        virtual bool update();

        // Never null, since the constructor rejects a null adapter. The pointer is borrowed and
        // adds no reference of its own.
        CAdapter* getAdapter() const { return m_adapter.get(); }
        const SDeviceLimits& getLimits() const { return m_limits; }

    protected:
        // Protected so that a back end can fill in its limits; the base constructor leaves them at
        // their defaults, and outside code can only read them.
        SDeviceLimits m_limits;

    private:
        // Set once at construction. The adapter in turn holds its rendering system, so a live
        // device keeps both alive.
        CRefPtr<CAdapter> m_adapter;
    };
} // namespace Orvane::Engine
