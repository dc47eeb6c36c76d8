#pragma once

#include "IRenderer/3DRenderer/Device/CDeviceObject.h"
#include "IRenderer/3DRenderer/Device/DeviceInterfaces.h"
#include "IKernel/Maths/2D/SRect.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CDeviceShaderCode;

    // ---- Render passes and framebuffers ----------------------------------------------------------

    enum class TAttachmentLoadOp : std::uint32_t
    {
        Load = 0,
        Clear = 1,
        DontCare = 2,
    };

    // The fields named "extra" mean nothing to the Direct3D 11 back end; they are kept and copied as
    // given.
    struct SAttachmentDesc
    {
        // DXGI format number.
        std::uint32_t format = 0;
        std::uint32_t extra0 = 0;
        std::uint32_t extra1 = 0;
        TAttachmentLoadOp loadOp = TAttachmentLoadOp::Load;
        std::uint32_t extra2 = 0;
        TAttachmentLoadOp stencilLoadOp = TAttachmentLoadOp::Load;
        std::uint32_t extra3 = 0;
        std::uint32_t extra4 = 0;
        std::uint32_t extra5 = 0;

        bool operator==(const SAttachmentDesc&) const = default;
    };

    struct SAttachmentReference
    {
        static constexpr std::uint32_t Unused = 0xFFFFFFFFu;

        // Index into the render pass's attachments.
        std::uint32_t attachment = Unused;
        std::uint32_t extra = 0;

        bool operator==(const SAttachmentReference&) const = default;
    };

    struct SSubpassDesc
    {
        const SAttachmentReference* inputAttachments = nullptr;
        const SAttachmentReference* colorAttachments = nullptr;
        // Null, or one per colour attachment: where that attachment is resolved when the pass ends.
        const SAttachmentReference* resolveAttachments = nullptr;
        // Null or one reference.
        const SAttachmentReference* depthStencilAttachment = nullptr;
        const std::uint32_t* preserveAttachments = nullptr;
        std::uint32_t extra = 0;
        std::uint32_t inputCount = 0;
        std::uint32_t colorCount = 0;
        std::uint32_t preserveCount = 0;
    };

    struct SSubpassDependency
    {
        std::uint32_t values[7] = {};

        bool operator==(const SSubpassDependency&) const = default;
    };

    struct SRenderPassDesc
    {
        const SAttachmentDesc* attachments = nullptr;
        const SSubpassDesc* subpasses = nullptr;
        const SSubpassDependency* dependencies = nullptr;
        std::uint32_t attachmentCount = 0;
        std::uint32_t subpassCount = 0;
        std::uint32_t dependencyCount = 0;
    };

    // A deep copy of its description: the caller's arrays may go once the pass is made.
    class CDeviceRenderPass : public CDeviceObject
    {
    public:
        CDeviceRenderPass(CRenderingDevice* device, const SRenderPassDesc& desc);
        CDeviceRenderPass(const CDeviceRenderPass&) = delete;
        CDeviceRenderPass& operator=(const CDeviceRenderPass&) = delete;

        // Points into the pass's own arrays (null where a count is 0).
        const SRenderPassDesc& getDesc() const { return m_desc; }

    private:
        SRenderPassDesc m_desc;
        CArray<SAttachmentDesc> m_attachments;
        CArray<SSubpassDesc> m_subpasses;
        CArray<SSubpassDependency> m_dependencies;
        CArray<CArray<SAttachmentReference>> m_referenceArrays;
        CArray<CArray<unsigned int>> m_preserveArrays;
    };

    struct SFramebufferDesc
    {
        CDeviceRenderPass* renderPass = nullptr;
        // Target i fills attachment slot i of the render pass.
        IDeviceFramebufferTarget* const* targets = nullptr;
        std::uint32_t targetCount = 0;
    };

    // Keeps its render pass and the views behind its targets alive.
    class CDeviceFramebuffer : public CDeviceObject
    {
    public:
        // Targets other than render-target and depth-stencil views throw "Unrecognized framebuffer
        // target type.\n".
        CDeviceFramebuffer(CRenderingDevice* device, const SFramebufferDesc& desc);

        CDeviceRenderPass* getRenderPass() const { return m_renderPass.get(); }
        const CArray<IDeviceFramebufferTarget*>& getTargets() const { return m_targets; }

    private:
        CRefPtr<CDeviceRenderPass> m_renderPass;
        CArray<CRefPtr<CReferenced>> m_targetOwners;
        CArray<IDeviceFramebufferTarget*> m_targets;
    };

    union UClearValue
    {
        float color[4];
        struct
        {
            float depth;
            std::uint32_t stencil;
        } depthStencil;
    };

    struct SRenderArea
    {
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    struct SRenderPassBeginDesc
    {
        CDeviceRenderPass* renderPass = nullptr;
        CDeviceFramebuffer* framebuffer = nullptr;
        // Clear value i belongs to attachment i.
        const UClearValue* clearValues = nullptr;
        SRenderArea renderArea;
        std::uint32_t clearValueCount = 0;
    };

    // ---- Descriptor heaps and sets --------------------------------------------------------------

    // What a descriptor-set slot accepts. The Direct3D 11 back end treats 1 like 3 and 2 like 4.
    enum class TDescriptorSetEntryType : std::uint32_t
    {
        ReadOnlyTexture = 1,
        ReadWriteTexture = 2,
        ReadOnlyTexels = 3,
        ReadWriteTexels = 4,
        ReadWriteStructuredBuffer = 5,
        ConstantBuffer = 6,
        Sampler = 7,
        ReadOnlyStructuredBuffer = 8,
    };

    struct SDescriptorSetEntryDesc
    {
        std::uint32_t binding = 0;
        TDescriptorSetEntryType type = TDescriptorSetEntryType::ReadOnlyTexture;
        // Descriptors at this binding.
        std::uint32_t arraySize = 1;

        bool operator==(const SDescriptorSetEntryDesc&) const = default;
    };

    struct SDeviceDescriptorSetDesc
    {
        const SDescriptorSetEntryDesc* entries = nullptr;
        std::uint32_t entryCount = 0;
        // Shader stage bits, copied unchanged.
        std::uint32_t stages = 0;
    };

    enum class TDescriptorHeapType : std::uint32_t
    {
        // Samplers only.
        Sampler = 0,
        // Everything but samplers.
        Resource = 1,
    };

    struct SDescriptorHeapDesc
    {
        TDescriptorHeapType type = TDescriptorHeapType::Resource;
        std::uint32_t extra0 = 0;
        std::uint32_t extra1 = 0;
    };

    class CDeviceDescriptorHeap : public CDeviceObject
    {
    public:
        CDeviceDescriptorHeap(CRenderingDevice* device, const SDescriptorHeapDesc& desc)
            : CDeviceObject(device), m_desc(desc)
        {
        }

        const SDescriptorHeapDesc& getDesc() const { return m_desc; }

    private:
        SDescriptorHeapDesc m_desc;
    };

    struct SDescriptorWrite
    {
        IDeviceDescriptor* const* descriptors = nullptr;
        std::uint32_t descriptorCount = 0;
        std::uint32_t firstArrayElement = 0;
        std::uint32_t binding = 0;
    };

    // Descriptors laid out by binding number; changed only through updateDescriptors, and keeps what
    // it refers to alive until replaced.
    class CDeviceDescriptorSet : public CDeviceObject
    {
    public:
        struct SDescriptor
        {
            // Null for a binding no entry names.
            const SDescriptorSetEntryDesc* entry = nullptr;
            CArray<IDeviceDescriptor*> descriptors;
            CArray<CRefPtr<CReferenced>> owners;
        };

        // A null heap throws "Invalid descriptor heap.\n", an entry type outside 1 to 8 "Unrecognized
        // descriptor set entry type.\n".
        CDeviceDescriptorSet(CRenderingDevice* device, CDeviceDescriptorHeap* heap, const SDeviceDescriptorSetDesc& desc);
        CDeviceDescriptorSet(const CDeviceDescriptorSet&) = delete;
        CDeviceDescriptorSet& operator=(const CDeviceDescriptorSet&) = delete;

        // Writes that do not fit the table, and descriptors of the wrong kind for their slot or the
        // heap, are skipped with a warning; the rest are stored.
        virtual void updateDescriptors(const SDescriptorWrite* writes, std::uint32_t count);

        CDeviceDescriptorHeap* getHeap() const { return m_heap.get(); }
        // Entries sorted by binding.
        const SDeviceDescriptorSetDesc& getDesc() const { return m_desc; }
        const CArray<SDescriptor>& getBindings() const { return m_bindings; }

        // Whether a descriptor may sit in a slot of the type within a heap of the type.
        static bool accepts(TDescriptorSetEntryType slot, TDescriptorHeapType heap, const IDeviceDescriptor* descriptor);

    protected:
        // Whether an update stores the descriptor at the binding; a refusal logs why. By default the
        // rule of accepts, refused with the heap-type warning.
        virtual bool _acceptDescriptor(const SDescriptorSetEntryDesc& entry, IDeviceDescriptor* descriptor);

    private:
        CRefPtr<CDeviceDescriptorHeap> m_heap;
        CArray<SDescriptorSetEntryDesc> m_entries;
        SDeviceDescriptorSetDesc m_desc;
        CArray<SDescriptor> m_bindings;
    };

    // ---- Root signatures and pipelines ----------------------------------------------------------

    // Copied unchanged.
    struct SPushConstantRange
    {
        std::uint32_t values[4] = {};

        bool operator==(const SPushConstantRange&) const = default;
    };

    struct SRootSignatureDesc
    {
        // One per set, in set order.
        const SDeviceDescriptorSetDesc* sets = nullptr;
        // May be null.
        const SPushConstantRange* pushConstants = nullptr;
        std::uint32_t setCount = 0;
    };

    // The layouts of every descriptor set a pipeline uses, copied: each set description points into
    // one flat array of all entries.
    class CDeviceRootSignature : public CDeviceObject
    {
    public:
        CDeviceRootSignature(CRenderingDevice* device, const SRootSignatureDesc& desc);
        CDeviceRootSignature(const CDeviceRootSignature&) = delete;
        CDeviceRootSignature& operator=(const CDeviceRootSignature&) = delete;

        const SRootSignatureDesc& getDesc() const { return m_desc; }

    private:
        CArray<SDeviceDescriptorSetDesc> m_sets;
        CArray<SDescriptorSetEntryDesc> m_entries;
        SPushConstantRange m_pushConstants;
        SRootSignatureDesc m_desc;
    };

    struct SPipelineShader
    {
        // Shader type: 1 vertex, 2 pixel, 4 geometry, 8 compute, 16 hull, 32 domain.
        std::uint32_t stage = 0;
        CDeviceShaderCode* code = nullptr;
    };

    struct SVertexStreamBindingDesc
    {
        std::uint32_t binding = 0;
        std::uint32_t stride = 0;
        // 0 per vertex, otherwise per instance.
        std::uint32_t inputRate = 0;
    };

    struct SVertexAttributeDesc
    {
        // The vertex component the attribute feeds.
        std::uint32_t component = 0;
        // Index into the stream bindings.
        std::uint32_t binding = 0;
        // DXGI format number.
        std::uint32_t format = 0;
        std::uint32_t offset = 0;
    };

    struct SViewportDesc
    {
        float x = 0.0f;
        float y = 0.0f;
        float width = 0.0f;
        float height = 0.0f;
        float minDepth = 0.0f;
        float maxDepth = 1.0f;
    };

    struct SPipelineVertexInputDesc
    {
        const SVertexStreamBindingDesc* bindings = nullptr;
        const SVertexAttributeDesc* attributes = nullptr;
        std::uint32_t bindingCount = 0;
        std::uint32_t attributeCount = 0;
    };

    struct SPipelineViewportDesc
    {
        const SViewportDesc* viewports = nullptr;
        const SRect<float>* scissors = nullptr;
        std::uint32_t viewportCount = 0;
        std::uint32_t scissorCount = 0;
    };

    struct SPipelineBlendTargetDesc
    {
        std::uint32_t sourceColor = 0;
        std::uint32_t destinationColor = 0;
        std::uint32_t colorOperation = 0;
        std::uint32_t sourceAlpha = 0;
        std::uint32_t destinationAlpha = 0;
        std::uint32_t alphaOperation = 0;
        // Bit 0 red, 1 green, 2 blue, 3 alpha.
        std::uint32_t writeMask = 0xF;
        bool blendEnabled = false;
    };

    struct SPipelineBlendDesc
    {
        bool alphaToCoverage = false;
        bool independentBlend = false;
        bool logicOperationEnabled = false;
        std::uint32_t logicOperation = 0;
        const SPipelineBlendTargetDesc* targets = nullptr;
        std::uint32_t targetCount = 0;
    };

    struct SPipelineStencilFaceDesc
    {
        std::uint32_t failOperation = 0;
        std::uint32_t depthFailOperation = 0;
        std::uint32_t passOperation = 0;
        std::uint32_t function = 0;
    };

    struct SPipelineDepthStencilDesc
    {
        bool depthEnabled = false;
        bool depthWrite = false;
        std::uint32_t depthFunction = 0;
        bool stencilEnabled = false;
        std::uint8_t stencilReadMask = 0xFF;
        std::uint8_t stencilWriteMask = 0xFF;
        SPipelineStencilFaceDesc front;
        SPipelineStencilFaceDesc back;
    };

    struct SPipelineRasterizerDesc
    {
        // 1 wireframe, otherwise solid.
        std::uint32_t fillMode = 0;
        // 1 front, 2 back, otherwise none.
        std::uint32_t cullMode = 0;
        bool frontCounterClockwise = false;
        std::int32_t depthBias = 0;
        float depthBiasClamp = 0.0f;
        float slopeScaledDepthBias = 0.0f;
        bool depthClip = true;
    };

    // Which state a command list may set while the pipeline is bound.
    namespace PipelineDynamicState
    {
        inline constexpr std::uint32_t Viewports = 0x1;
        inline constexpr std::uint32_t Scissors = 0x2;
        inline constexpr std::uint32_t BlendConstants = 0x4;
        inline constexpr std::uint32_t StencilReference = 0x8;
    } // namespace PipelineDynamicState

    class CDeviceRootSignature;

    // Read by the back end; the pipeline object itself keeps its root signature and render pass.
    struct SGraphicsPipelineDesc
    {
        const SPipelineShader* shaders = nullptr;
        std::uint32_t shaderCount = 0;
        CDeviceRenderPass* renderPass = nullptr;
        CDeviceRootSignature* rootSignature = nullptr;
        // May be null.
        const SPipelineVertexInputDesc* vertexInput = nullptr;
        // May be null.
        const SPipelineViewportDesc* viewports = nullptr;
        SPipelineBlendDesc blend;
        float blendConstants[4] = {};
        SPipelineDepthStencilDesc depthStencil;
        std::uint32_t stencilReference = 0;
        std::uint32_t sampleMask = 0xFFFFFFFFu;
        SPipelineRasterizerDesc rasterizer;
        // 1 triangle list, 2 triangle strip, 3 line list, 4 line strip, 5 point list, 6 patches of
        // one control point.
        std::uint32_t topology = 1;
        // PipelineDynamicState bits.
        std::uint32_t dynamicState = 0;
    };

    struct SComputePipelineDesc
    {
        CDeviceShaderCode* shader = nullptr;
        CDeviceRootSignature* rootSignature = nullptr;
    };

    class CDeviceGraphicsPipeline : public CDeviceObject, public IDevicePipeline
    {
    public:
        CDeviceGraphicsPipeline(CRenderingDevice* device, const SGraphicsPipelineDesc& desc)
            : CDeviceObject(device), m_rootSignature(desc.rootSignature), m_renderPass(desc.renderPass)
        {
        }
        TDevicePipelineType getPipelineType() const override { return TDevicePipelineType::Graphics; }
        CReferenced* getOwner() override { return this; }
        CDeviceRootSignature* getRootSignature() const { return m_rootSignature.get(); }
        CDeviceRenderPass* getRenderPass() const { return m_renderPass.get(); }

    private:
        CRefPtr<CDeviceRootSignature> m_rootSignature;
        CRefPtr<CDeviceRenderPass> m_renderPass;
    };

    class CDeviceComputePipeline : public CDeviceObject, public IDevicePipeline
    {
    public:
        CDeviceComputePipeline(CRenderingDevice* device, const SComputePipelineDesc& desc)
            : CDeviceObject(device), m_rootSignature(desc.rootSignature)
        {
        }
        TDevicePipelineType getPipelineType() const override { return TDevicePipelineType::Compute; }
        CReferenced* getOwner() override { return this; }
        CDeviceRootSignature* getRootSignature() const { return m_rootSignature.get(); }

    private:
        CRefPtr<CDeviceRootSignature> m_rootSignature;
    };

    // Each read works only on a pool of its own query type, within the pool's size.
    class CDeviceQueryPool : public CDeviceObject
    {
    public:
        using CDeviceObject::CDeviceObject;
        virtual bool getTimestamps(std::uint32_t first, std::uint32_t count, std::uint64_t* destination) = 0;
        virtual bool getPipelineStatistics(std::uint32_t first, std::uint32_t count, std::uint64_t* destination) = 0;
        virtual bool getOcclusionResults(std::uint32_t first, std::uint32_t count, std::uint64_t* destination) = 0;
    };
} // namespace Orvane::Engine
