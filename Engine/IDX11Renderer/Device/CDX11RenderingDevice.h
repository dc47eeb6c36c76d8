#pragma once

#include "IKernel/System/CSpinLock.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/Device/CRenderingDevice.h"
#include "Platform/D3D11/CDevice.h"
#include "Platform/D3D11/CDeviceContext.h"

#include <functional>
#include <thread>

namespace Orvane::Engine
{
    // The Direct3D 11 device of an adapter. The thread that constructs it is its rendering thread for its
    // whole life: only that thread touches the immediate context; others hand it jobs.
    class CDX11RenderingDevice : public CRenderingDevice
    {
    public:
        enum class TJobState : std::uint32_t
        {
            // Not finished: run again at the next update.
            Pending = 0,
            // Not finished: run again at the next update, and the update in progress answers false.
            Stalled = 1,
            Finished = 2,
        };
        using TJob = std::function<TJobState(CDX11RenderingDevice& device)>;

        // Bit 0 of the status flags: GPU time stamps are unreliable.
        static constexpr std::uint32_t StatusUnreliableTimestamps = 0x1;

        // Adds its own reference to the device. A null adapter throws "Invalid adapter.".
        CDX11RenderingDevice(CAdapter* adapter, D3D11::CDevice* device);
        ~CDX11RenderingDevice() override;

        // Any thread. On the rendering thread the job runs at once and is queued only when not finished (an
        // exception of the job reaches the caller and nothing is queued); elsewhere it is queued.
        void submitJob(const TJob& job);
        // Rendering thread only: runs the queued jobs in order of arrival. False when one answered Stalled.
        // The failures of jobs surface together as one CAggregateException once the queue is consistent.
        bool update() override;

        D3D11::CDevice* getDevice() const { return m_device; }
        // Null when the runtime does not offer that version.
        D3D11::CDevice* getDevice1() const { return m_device1; }
        D3D11::CDevice* getDevice2() const { return m_device2; }
        D3D11::CDevice* getDevice3() const { return m_device3; }
        D3D11::CDevice* getDevice4() const { return m_device4; }
        D3D11::CDeviceContext* getImmediateContext() const { return m_context; }
        D3D11::CDeviceContext* getImmediateContext1() const { return m_context1; }
        D3D11::CDeviceContext* getImmediateContext2() const { return m_context2; }
        D3D11::CDeviceContext* getImmediateContext3() const { return m_context3; }
        const D3D11::SFeatureDataOptions& getOptions() const { return m_options; }
        std::uint32_t getStatusFlags() const { return m_statusFlags; }
        std::thread::id getRenderingThreadId() const { return m_renderingThreadId; }
        bool isRenderingThread() const { return std::this_thread::get_id() == m_renderingThreadId; }
        // Jobs waiting for the next update.
        std::uint64_t getQueuedJobCount();

        // The factory. createEvent always throws "Not implemented yet.\n": Direct3D 11 has no such events.
        CRefPtr<C3DRenderer> createRenderer(std::uint32_t flags) override;
        CRefPtr<C3DRenderer> createRendererWithSwapChain(std::uint32_t flags, const char* swapChainName,
                                                         const SSwapChainDesc& desc) override;
        CRefPtr<CDeviceSwapChain> createSwapChain(const SDeviceSwapChainDesc& desc) override;
        CRefPtr<CSwapChain> createRendererSwapChain(const char* name, const SSwapChainDesc& desc) override;
        CRefPtr<CDeviceMemoryHeap> createMemoryHeap(const SMemoryHeapDesc& desc) override;
        CRefPtr<CDeviceCommandQueue> createCommandQueue(const SDeviceCommandQueueDesc& desc) override;
        CRefPtr<CDeviceCommandList> createCommandList(std::uint32_t type, IDevicePipeline* initialPipeline) override;
        CRefPtr<CDeviceFence> createFence(bool signalled) override;
        CRefPtr<CDeviceSemaphore> createSemaphore() override;
        CRefPtr<CDeviceObject> createEvent() override;
        CRefPtr<CDeviceTexture> createPlacedTexture(CDeviceMemoryBlock* block, const SDeviceTextureDesc& desc) override;
        CRefPtr<CDeviceTexture> createTexture(CDeviceMemoryHeap* heap, const SDeviceTextureDesc& desc) override;
        CRefPtr<CDeviceTexture> createCommittedTexture(const SDeviceTextureDesc& desc,
                                                       TDeviceMemoryType memoryType) override;
        // A 3D texture's volume mip chain; otherwise the mip chain times the array size and sample count
        // (0 counts as 1). Alignment 1.
        bool getTextureMemoryRequirements(const SDeviceTextureDesc& desc, SMemoryRequirements& requirements) override;
        CRefPtr<CDeviceSampler> createSampler(const SSamplerDesc& desc) override;
        CRefPtr<CDeviceRenderTargetView> createRenderTargetView(CDeviceTexture* texture,
                                                                const SDeviceRenderTargetViewDesc& desc) override;
        CRefPtr<CDeviceDepthStencilView> createDepthStencilView(CDeviceTexture* texture,
                                                                const SDepthStencilViewDesc& desc) override;
        CRefPtr<CDeviceShaderResourceView> createShaderResourceView(IDeviceResource* resource,
                                                                    const SDeviceShaderResourceViewDesc& desc) override;
        CRefPtr<CDeviceRenderPass> createRenderPass(const SRenderPassDesc& desc) override;
        CRefPtr<CDeviceBuffer> createPlacedBuffer(CDeviceMemoryBlock* block, const SDeviceBufferDesc& desc) override;
        CRefPtr<CDeviceBuffer> createBuffer(CDeviceMemoryHeap* heap, const SDeviceBufferDesc& desc) override;
        CRefPtr<CDeviceBuffer> createCommittedBuffer(const SDeviceBufferDesc& desc, TDeviceMemoryType memoryType) override;
        CRefPtr<CDeviceFramebuffer> createFramebuffer(const SFramebufferDesc& desc) override;
        CRefPtr<CDeviceDescriptorHeap> createDescriptorHeap(const SDescriptorHeapDesc& desc) override;
        CRefPtr<CDeviceDescriptorSet> createDescriptorSet(CDeviceDescriptorHeap* heap,
                                                          const SDeviceDescriptorSetDesc& desc) override;
        CRefPtr<CDeviceRootSignature> createRootSignature(const SRootSignatureDesc& desc) override;
        CRefPtr<CDeviceGraphicsPipeline> createGraphicsPipeline(const SGraphicsPipelineDesc& desc) override;
        CRefPtr<CDeviceComputePipeline> createComputePipeline(const SComputePipelineDesc& desc) override;
        CRefPtr<CDeviceConstantBufferView> createConstantBufferView(CDeviceBuffer* buffer,
                                                                    const SConstantBufferViewDesc& desc) override;
        CRefPtr<CDeviceQueryPool> createQueryPool(const SQueryPoolDesc& desc) override;

        // The Direct3D resources of device textures and buffers, in a block whose heap's memory type
        // decides their usage. Empty after a report when Direct3D refuses them.
        CRefPtr<CDeviceTexture> createTextureInBlock(CDeviceMemoryBlock* block, const SDeviceTextureDesc& desc);
        CRefPtr<CDeviceBuffer> createBufferInBlock(CDeviceMemoryBlock* block, const SDeviceBufferDesc& desc);

    private:
        void _fillLimits();
        void _measureTimestampPeriod();

        D3D11::CDevice* m_device;
        D3D11::CDevice* m_device1 = nullptr;
        D3D11::CDevice* m_device2 = nullptr;
        D3D11::CDevice* m_device3 = nullptr;
        D3D11::CDevice* m_device4 = nullptr;
        D3D11::CDeviceContext* m_context = nullptr;
        D3D11::CDeviceContext* m_context1 = nullptr;
        D3D11::CDeviceContext* m_context2 = nullptr;
        D3D11::CDeviceContext* m_context3 = nullptr;
        CArray<TJob> m_jobQueue;
        CArray<TJob> m_jobsRunning;
        CArray<TJob> m_jobsRetry;
        // Guards m_jobQueue only; never held while a job runs.
        CSpinLock m_jobLock;
        std::thread::id m_renderingThreadId;
        D3D11::SFeatureDataOptions m_options;
        std::uint32_t m_statusFlags = 0;
    };
} // namespace Orvane::Engine
