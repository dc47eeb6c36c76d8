/*
 * Supplies a rendering system, adapter, device, texture and buffer that need no graphics driver.
 * The system is handed to the adapter and the adapter to the device, so tests build them in that
 * order. The device's creation methods fall into three groups: some construct the shared device
 * classes, so their real rules run; committed textures and buffers become the small doubles
 * defined here; the rest return null. What a test wants to observe is recorded in public fields
 * or, for the device's end, in a flag the test owns.
 */
#pragma once
// Device layer classes with just enough behind them to watch lifetimes, the shared rules and what the
// window asks of the device.

#include "IRenderer/3DRenderer/CSwapChain.h"
#include "IRenderer/3DRenderer/Device/CDeviceViews.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/Device/CDeviceCommands.h"
#include "IRenderer/3DRenderer/Device/CDevicePipelineObjects.h"
#include "IRenderer/3DRenderer/Device/CDeviceSwapChain.h"
#include "IRenderer/3DRenderer/Device/CDeviceSync.h"
#include "IRenderer/3DRenderer/Device/CRenderingDevice.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace Orvane::Engine::Testing
{
    // Stands in for the shader compiler and notes which thread did the work. Create it on the
    // thread whose compilations should not be counted, because that thread is remembered at
    // construction.
    class CTestSystem : public CRenderingSystem
    {
    public:
        CTestSystem() : CRenderingSystem("Orvane Application") {}
        CRefPtr<CDeviceShaderCode> createShaderCode(const void*, std::uint64_t) override { return nullptr; }
        // Atomic because compilations may run on several threads at once, and a plain counter
        // could lose increments.
        std::atomic<int> compiledOnOtherThreads{0};
        std::thread::id caller = std::this_thread::get_id();

    protected:
        void _enumerateAdapters(const TAdapterCallback&) override {}
        // Pretends to compile: the source text "bad" gives a result without code, and other text
        // gives a result with an empty code object. Flags and shader type are passed through from
        // the request, so a test can match a result to what it asked for.
        CRefPtr<CShaderCompilerResult> _compileShader(const SShaderCompileRequest& request) override
        {
            if (std::this_thread::get_id() != caller)
            {
                ++compiledOnOtherThreads;
            }
            CDeviceShaderCode* code = nullptr;
            // The whole text has to match, so "bad shader" still counts as a success.
            if (std::string(request.source) != "bad")
            {
                code = new CTestCode;
            }
            CRefPtr<CShaderCompilerResult> result =
                CRefPtr<CShaderCompilerResult>::adopt(new CShaderCompilerResult(code, CArray<CString>(), request.flags,
                                                                                request.shaderType));
            // Drops the reference that came with the new object. The result must hold its own by
            // now, or this would destroy the code it refers to, so the release has to stay after
            // the result is built.
            if (code != nullptr)
            {
                code->release();
            }
            return result;
        }

    private:
        // Code without any bytes. It only makes a successful result differ from a failed one, so
        // nothing should try to read its contents.
        class CTestCode : public CDeviceShaderCode
        {
        public:
            const void* getBytes() const override { return nullptr; }
            std::uint64_t getSize() const override { return 0; }
        };
    };

    // An adapter that calls itself primary but has no outputs. It does not create devices either:
    // tests construct the test device themselves and pass this adapter in.
    class CTestAdapter : public CAdapter
    {
    public:
        using CAdapter::CAdapter;
        // Overwrites the whole description with defaults, so nothing the caller had in it before
        // survives.
        void getDesc(SAdapterDesc& desc) override { desc = SAdapterDesc(); }
        // False for each index ends a search for outputs at once, and the caller's reference is
        // left as it was.
        bool getOutput(std::uint32_t, CRefPtr<CDisplayOutput>&) override { return false; }
        bool isPrimary() override { return true; }
        CRefPtr<CRenderingDevice> createDevice(std::uint32_t) override { return nullptr; }
    };

    // A texture with no memory to map: mapping gives null and unmapping does nothing, so code
    // under test must not write through the mapped pointer.
    class CTestTexture : public CDeviceTexture
    {
    public:
        using CDeviceTexture::CDeviceTexture;
        void* map(std::uint32_t, const SDeviceRange&, std::uint32_t) override { return nullptr; }
        void unmap(std::uint32_t, const SDeviceRange*) override {}
    };

    class CTestBuffer : public CDeviceBuffer
    {
    public:
        using CDeviceBuffer::CDeviceBuffer;
        void* map(std::uint32_t, const SDeviceRange&, std::uint32_t) override { return nullptr; }
        void unmap(std::uint32_t, const SDeviceRange*) override {}
    };

    // The inherited constructors of the shared objects get this device as their first argument, so
    // a test can follow how long they keep it alive.
    class CTestDevice : public CRenderingDevice
    {
    public:
        // The flag must not be null and must outlive the device, since the destructor writes to it
        // unconditionally.
        CTestDevice(CAdapter* adapter, bool* destroyed) : CRenderingDevice(adapter), m_destroyed(destroyed) {}
        ~CTestDevice() override { *m_destroyed = true; }

        CRefPtr<C3DRenderer> createRenderer(std::uint32_t) override { return nullptr; }
        CRefPtr<C3DRenderer> createRendererWithSwapChain(std::uint32_t, const char*, const SSwapChainDesc&) override
        {
            return nullptr;
        }
        CRefPtr<CDeviceSwapChain> createSwapChain(const SDeviceSwapChainDesc&) override { return nullptr; }
        // Hands out the swap chain the test gave it, and keeps what it was asked.
        CRefPtr<CSwapChain> createRendererSwapChain(const char* name, const SSwapChainDesc& desc) override
        {
            // Stores a copy as a string, so the caller's buffer may go away afterwards; the name
            // must not be null.
            swapChainNames.push_back(name);
            swapChainDescs.push_back(desc);
            // The same swap chain is returned on each call until the test sets another one.
            return swapChainToHand;
        }
        // Null until a test sets it, which makes the creation method report no swap chain. The
        // device keeps its own reference as long as this is set.
        CRefPtr<CSwapChain> swapChainToHand;
        // Grows together with the descriptions below: the entries at one index belong to the same
        // request, in the order of the calls.
        std::vector<std::string> swapChainNames;
        std::vector<SSwapChainDesc> swapChainDescs;
        CRefPtr<CDeviceMemoryHeap> createMemoryHeap(const SMemoryHeapDesc& desc) override
        {
            // The shared check runs before anything is built, so a refused description gives null
            // here instead of a heap.
            if (!CDeviceMemoryHeap::checkDesc(desc))
            {
                return nullptr;
            }
            return CRefPtr<CDeviceMemoryHeap>::adopt(new CDeviceMemoryHeap(this, desc));
        }
        CRefPtr<CDeviceCommandQueue> createCommandQueue(const SDeviceCommandQueueDesc&) override { return nullptr; }
        CRefPtr<CDeviceCommandList> createCommandList(std::uint32_t, IDevicePipeline*) override { return nullptr; }
        CRefPtr<CDeviceFence> createFence(bool) override { return nullptr; }
        CRefPtr<CDeviceSemaphore> createSemaphore() override { return nullptr; }
        CRefPtr<CDeviceObject> createEvent() override { return nullptr; }
        CRefPtr<CDeviceTexture> createPlacedTexture(CDeviceMemoryBlock*, const SDeviceTextureDesc&) override
        {
            return nullptr;
        }
        CRefPtr<CDeviceTexture> createTexture(CDeviceMemoryHeap*, const SDeviceTextureDesc&) override { return nullptr; }
        // The description reaches the texture, but the memory type is ignored.
        CRefPtr<CDeviceTexture> createCommittedTexture(const SDeviceTextureDesc& desc, TDeviceMemoryType) override
        {
            return CRefPtr<CDeviceTexture>::adopt(new CTestTexture(this, nullptr, desc, false));
        }
        CRefPtr<CDeviceSampler> createSampler(const SSamplerDesc&) override { return nullptr; }
        CRefPtr<CDeviceRenderTargetView> createRenderTargetView(CDeviceTexture*, const SDeviceRenderTargetViewDesc&) override
        {
            return nullptr;
        }
        CRefPtr<CDeviceDepthStencilView> createDepthStencilView(CDeviceTexture*, const SDepthStencilViewDesc&) override
        {
            return nullptr;
        }
        CRefPtr<CDeviceShaderResourceView> createShaderResourceView(IDeviceResource*,
                                                                    const SDeviceShaderResourceViewDesc&) override
        {
            return nullptr;
        }
        // Builds the shared class itself, as do the framebuffer, descriptor, root signature and
        // pipeline methods below. If one of those constructors throws, the new expression frees
        // the memory and the exception goes on to the caller.
        CRefPtr<CDeviceRenderPass> createRenderPass(const SRenderPassDesc& desc) override
        {
            return CRefPtr<CDeviceRenderPass>::adopt(new CDeviceRenderPass(this, desc));
        }
        CRefPtr<CDeviceBuffer> createPlacedBuffer(CDeviceMemoryBlock*, const SDeviceBufferDesc&) override
        {
            return nullptr;
        }
        CRefPtr<CDeviceBuffer> createBuffer(CDeviceMemoryHeap*, const SDeviceBufferDesc&) override { return nullptr; }
        // Ignores both arguments, so buffers made with different descriptions or memory types
        // cannot be told apart by them.
        CRefPtr<CDeviceBuffer> createCommittedBuffer(const SDeviceBufferDesc&, TDeviceMemoryType) override
        {
            return CRefPtr<CDeviceBuffer>::adopt(new CTestBuffer(this, nullptr));
        }
        CRefPtr<CDeviceFramebuffer> createFramebuffer(const SFramebufferDesc& desc) override
        {
            return CRefPtr<CDeviceFramebuffer>::adopt(new CDeviceFramebuffer(this, desc));
        }
        CRefPtr<CDeviceDescriptorHeap> createDescriptorHeap(const SDescriptorHeapDesc& desc) override
        {
            return CRefPtr<CDeviceDescriptorHeap>::adopt(new CDeviceDescriptorHeap(this, desc));
        }
        // The heap is passed on unchecked, even when null; refusing it is left to the constructor
        // of the set.
        CRefPtr<CDeviceDescriptorSet> createDescriptorSet(CDeviceDescriptorHeap* heap,
                                                          const SDeviceDescriptorSetDesc& desc) override
        {
            return CRefPtr<CDeviceDescriptorSet>::adopt(new CDeviceDescriptorSet(this, heap, desc));
        }
        CRefPtr<CDeviceRootSignature> createRootSignature(const SRootSignatureDesc& desc) override
        {
            return CRefPtr<CDeviceRootSignature>::adopt(new CDeviceRootSignature(this, desc));
        }
        CRefPtr<CDeviceGraphicsPipeline> createGraphicsPipeline(const SGraphicsPipelineDesc& desc) override
        {
            return CRefPtr<CDeviceGraphicsPipeline>::adopt(new CDeviceGraphicsPipeline(this, desc));
        }
        CRefPtr<CDeviceComputePipeline> createComputePipeline(const SComputePipelineDesc& desc) override
        {
            return CRefPtr<CDeviceComputePipeline>::adopt(new CDeviceComputePipeline(this, desc));
        }
        // Returns null, so tests that need such a view construct it directly with the device as an
        // argument.
        CRefPtr<CDeviceConstantBufferView> createConstantBufferView(CDeviceBuffer*, const SConstantBufferViewDesc&) override
        {
            return nullptr;
        }
        CRefPtr<CDeviceQueryPool> createQueryPool(const SQueryPoolDesc&) override { return nullptr; }
        bool update() override { return true; }

    private:
        // Borrowed from the test, never freed here.
        bool* m_destroyed;
    };

} // namespace Orvane::Engine::Testing
