#pragma once
// The device: creates resources, views, states, queries and contexts, checks them the way the platform
// does before any OpenGL object exists, and owns the OpenGL thread its immediate context feeds.

#include "Platform/D3D11/CObject.h"
#include "Platform/D3D11/Descs.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Orvane::D3DCompiler
{
    struct STranslatedShader;
}

namespace Orvane::D3D11
{
    class CGLQueue;
    class CBuffer;
    class CResource;
    class CTexture1D;
    class CTexture2D;
    class CTexture3D;
    class CShaderResourceView;
    class CRenderTargetView;
    class CDepthStencilView;
    class CUnorderedAccessView;
    class CBlendState;
    class CDepthStencilState;
    class CRasterizerState;
    class CSamplerState;
    class CInputLayout;
    class CShader;
    class CQuery;
    class CDeviceContext;
    class CDxgiAdapter;
    class CDeviceChild;

    // The debug layer's object (only on devices created with the debug flag while the layer exists).
    class CDebug : public CDeviceChild
    {
    public:
        const char* getTypeName() const override { return "Debug"; }
        // Writes the live-object report to the report sink.
        TResult reportLiveDeviceObjects(std::uint32_t flags);
        TResult validateContext(CDeviceContext* context);

    private:
        explicit CDebug(CDevice* device) : CDeviceChild(device, true) {}
        friend class CDevice;
    };

    class CInfoQueue : public CDeviceChild
    {
    public:
        const char* getTypeName() const override { return "InfoQueue"; }
        TResult pushRetrievalFilter(const SInfoQueueFilter* filter);
        TResult pushStorageFilter(const SInfoQueueFilter* filter);

        // What was pushed, for inspection. Id lists run to millions of entries: equal ones share one copy.
        struct SFilterCopy
        {
            std::vector<std::uint32_t> m_categories;
            std::vector<std::uint32_t> m_severities;
            std::shared_ptr<const std::vector<std::uint32_t>> m_ids;
        };
        std::vector<SFilterCopy> m_retrievalFilters;
        std::vector<SFilterCopy> m_storageFilters;

    private:
        explicit CInfoQueue(CDevice* device) : CDeviceChild(device, true) {}
        friend class CDevice;
    };

    // Presented frames a device queues before a present waits, by default and at most (DXGI's numbers).
    constexpr std::uint32_t DefaultFrameLatency = 3;
    constexpr std::uint32_t MaxFrameLatency = 16;

    class CDevice : public CObject
    {
    public:
        const char* getTypeName() const override { return "Device"; }
        // A child can hand the device out again after its last outside reference went (getDevice): the
        // count then starts over and the device lives on.
        std::uint32_t addRef() override;

        TResult createBuffer(const SBufferDesc* desc, const SSubresourceData* initialData, CBuffer** buffer);
        TResult createTexture1D(const STexture1DDesc* desc, const SSubresourceData* initialData, CTexture1D** texture);
        TResult createTexture2D(const STexture2DDesc* desc, const SSubresourceData* initialData, CTexture2D** texture);
        TResult createTexture3D(const STexture3DDesc* desc, const SSubresourceData* initialData, CTexture3D** texture);
        // Version 3 of the device.
        TResult createTexture2D1(const STexture2DDesc1* desc, const SSubresourceData* initialData,
                                 CTexture2D** texture);
        TResult createTexture3D1(const STexture3DDesc1* desc, const SSubresourceData* initialData,
                                 CTexture3D** texture);

        // A null description views the whole resource in its own format.
        TResult createShaderResourceView(CResource* resource, const SShaderResourceViewDesc* desc,
                                         CShaderResourceView** view);
        TResult createRenderTargetView(CResource* resource, const SRenderTargetViewDesc* desc,
                                       CRenderTargetView** view);
        TResult createDepthStencilView(CResource* resource, const SDepthStencilViewDesc* desc,
                                       CDepthStencilView** view);
        TResult createUnorderedAccessView(CResource* resource, const SUnorderedAccessViewDesc* desc,
                                          CUnorderedAccessView** view);

        TResult createBlendState(const SBlendDesc* desc, CBlendState** state);
        TResult createBlendState1(const SBlendDesc1* desc, CBlendState** state);
        TResult createDepthStencilState(const SDepthStencilDesc* desc, CDepthStencilState** state);
        TResult createRasterizerState(const SRasterizerDesc* desc, CRasterizerState** state);
        TResult createRasterizerState1(const SRasterizerDesc1* desc, CRasterizerState** state);
        TResult createSamplerState(const SSamplerDesc* desc, CSamplerState** state);
        // Checked against the input signature of the shader the bytecode belongs to: every input the shader
        // reads needs an element of the same semantic name and index.
        TResult createInputLayout(const SInputElementDesc* elements, std::uint32_t count, const void* bytecode,
                                  std::size_t bytecodeSize, CInputLayout** layout);

        // Shaders from compiled code objects of their stage. Code that is malformed, of another stage or that
        // the OpenGL translation cannot express answers InvalidArg (lastShaderError says why).
        TResult createVertexShader(const void* bytecode, std::size_t size, CShader** shader);
        TResult createHullShader(const void* bytecode, std::size_t size, CShader** shader);
        TResult createDomainShader(const void* bytecode, std::size_t size, CShader** shader);
        TResult createGeometryShader(const void* bytecode, std::size_t size, CShader** shader);
        TResult createPixelShader(const void* bytecode, std::size_t size, CShader** shader);
        TResult createComputeShader(const void* bytecode, std::size_t size, CShader** shader);
        // Why the calling thread's last shader or input layout was refused; empty after one that was made.
        std::string lastShaderError() const;
        // A shader whose OpenGL form is given instead of translated (tests of the draw path).
        TResult _createShaderFromTranslation(TShaderStage stage, const void* bytecode, std::size_t size,
                                             const D3DCompiler::STranslatedShader& translation, CShader** shader);

        TResult createQuery(const SQueryDesc* desc, CQuery** query);
        TResult createQuery1(const SQueryDesc1* desc, CQuery** query);

        // The numbered forms need that version of the device and give a context of that version.
        TResult createDeferredContext(std::uint32_t flags, CDeviceContext** context);
        TResult createDeferredContext1(std::uint32_t flags, CDeviceContext** context);
        TResult createDeferredContext2(std::uint32_t flags, CDeviceContext** context);
        TResult createDeferredContext3(std::uint32_t flags, CDeviceContext** context);

        TResult checkFeatureSupport(TFeature feature, void* data, std::uint32_t size) const;
        TResult checkFormatSupport(std::uint32_t format, std::uint32_t* support) const;
        TResult checkMultisampleQualityLevels(std::uint32_t format, std::uint32_t sampleCount,
                                              std::uint32_t* qualityLevels) const;
        TFeatureLevel getFeatureLevel() const { return m_featureLevel; }
        std::uint32_t getCreationFlags() const { return m_creationFlags; }
        void getImmediateContext(CDeviceContext** context);
        // Version 1 to 3 forms (the same context, offered when the runtime has that version).
        TResult getImmediateContext1(CDeviceContext** context);
        TResult getImmediateContext2(CDeviceContext** context);
        TResult getImmediateContext3(CDeviceContext** context);

        // The DXGI side of the device: the adapter it was made on (NoInterface when switched off).
        TResult getAdapter(CDxgiAdapter** adapter);
        // How many presented frames the device may queue before a present waits: 1 to 16, 0 for the
        // default of 3.
        TResult setMaximumFrameLatency(std::uint32_t frames);
        TResult getMaximumFrameLatency(std::uint32_t* frames) const;
        // The debug layer's interfaces (NoInterface without the layer).
        TResult getDebug(CDebug** debug);
        TResult getInfoQueue(CInfoQueue** queue);

        // Live objects of the device, one line each, with the summary line first.
        std::string reportLiveObjects(std::uint32_t flags) const;
        std::size_t liveObjectCount() const;

        // Scripted answers: the next n maps with MapFlag::DoNotWait answer "still drawing"; event queries
        // ended from now on answer "not yet" for n polls.
        void setScriptedBusyMaps(std::uint32_t count);
        void setScriptedEventPolls(std::uint32_t count);
        std::uint32_t scriptedEventPolls() const { return m_scriptedEventPolls; }
        bool _consumeBusyMap();
        // A frame ends at this command: waits while more frames than the maximum latency are queued.
        void _paceFrame(std::uint64_t sequence);
        // Presented frames the OpenGL thread has not finished.
        std::size_t _framesQueued() const;

        // Internal.
        CDxgiAdapter* _adapter() const { return m_adapter; }
        CGLQueue& _gl() const { return *m_gl; }
        // A child that holds the device counts as an internal reference.
        void _addChild(CDeviceChild* child, bool holdsDevice);
        void _removeChild(CDeviceChild* child, bool holdsDevice);
        void _addInternalRef();
        void _releaseInternalRef();
        // Runs (on the OpenGL thread) the deletion of OpenGL objects of a dying object.
        void _glDelete(std::function<void()> deletion);
        const SFeatureDataOptions& options() const { return m_options; }
        std::uint32_t uavSlotLimit() const;
        // Removes a state object from the deduplication cache when it dies.
        void _forgetState(const void* object);

    private:
        CDevice(CDxgiAdapter* adapter, TFeatureLevel level, std::uint32_t flags, std::shared_ptr<CGLQueue> gl);
        ~CDevice() override;
        void _onLastRelease() override;
        TResult _createTexture(const struct STextureInfo& info, const SSubresourceData* initialData, void** out,
                               std::uint32_t version);
        TResult _createDeferred(std::uint32_t flags, std::uint32_t version, CDeviceContext** context);
        TResult _createFromCode(TShaderStage stage, const void* bytecode, std::size_t size, CShader** shader);
        TResult _createShader(TShaderStage stage, const void* bytecode, std::size_t size,
                              std::shared_ptr<const D3DCompiler::STranslatedShader> translation, CShader** shader);
        // The translation of code that a live shader was made from, else a new one (null with the reason).
        std::shared_ptr<const D3DCompiler::STranslatedShader> _translation(const void* bytecode, std::size_t size,
                                                                           std::string& error);

        CDxgiAdapter* m_adapter;
        TFeatureLevel m_featureLevel;
        std::uint32_t m_creationFlags;
        std::shared_ptr<CGLQueue> m_gl;
        SFeatureDataOptions m_options;
        bool m_debugLayer = false;
        std::uint32_t m_resourceVersion = 1;
        CDeviceContext* m_immediate = nullptr;
        CDebug* m_debug = nullptr;
        CInfoQueue* m_infoQueue = nullptr;

        std::atomic<std::uint32_t> m_internalRefs{1};
        mutable std::mutex m_childLock;
        std::set<CDeviceChild*> m_children;
        std::mutex m_stateLock;
        using TStateCache = std::map<std::string, CDeviceChild*>;
        TStateCache m_stateCache;
        std::unordered_map<const void*, TStateCache::iterator> m_stateEntries; // object -> its cache entry
        std::map<char, std::uint32_t> m_uniqueStates;                          // live cache entries per kind
        mutable std::mutex m_shaderLock;
        std::map<std::string, std::weak_ptr<const D3DCompiler::STranslatedShader>> m_translations;
        std::map<std::thread::id, std::string> m_shaderErrors; // per calling thread
        void _setShaderError(std::string text);
        std::atomic<std::uint32_t> m_busyMaps{0};
        std::atomic<std::uint32_t> m_scriptedEventPolls{0};
        std::atomic<std::uint32_t> m_maxFrameLatency{DefaultFrameLatency};
        mutable std::mutex m_frameLock;
        std::deque<std::uint64_t> m_frameEnds; // the last command of every frame still queued

        friend TResult createDevice(CDxgiAdapter*, TDriverType, std::uint32_t, const TFeatureLevel*, std::uint32_t,
                                    std::uint32_t, CDevice**, TFeatureLevel*, CDeviceContext**);
    };

    constexpr std::uint32_t SdkVersion = 7;
    // Unique state objects of one kind (blend, depth-stencil, rasterizer, sampler) a device keeps at once.
    constexpr std::uint32_t UniqueStateObjectLimit = 4096;

    // Creates a device on an adapter (null: the first adapter, with a driver type other than Unknown).
    // A null level list asks for the runtime's default levels (11_0 down to 9_1).
    TResult createDevice(CDxgiAdapter* adapter, TDriverType driverType, std::uint32_t flags,
                         const TFeatureLevel* featureLevels, std::uint32_t levelCount, std::uint32_t sdkVersion,
                         CDevice** device, TFeatureLevel* chosenLevel, CDeviceContext** immediateContext);
    // Why the last createDevice failed, when the cause was the OpenGL context.
    std::string lastDeviceError();
} // namespace Orvane::D3D11
