/*
 * Records commands for Direct3D 11 and keeps the state that carries descriptor bindings from a
 * bind call to a draw or dispatch. Binding a set only stores it and raises bits in m_dirtyFlags.
 * _prepare later reads those bits, has _flatten turn the sets into the slot tables in m_tables
 * when needed, and lets an apply method hand the tables to m_context. _finish has to close the
 * operation that _prepare opened, since the two share m_secondaryConstantBuffers. Graphics and
 * compute keep separate sets, stamps and tables, yet applying one side unbinds the other.
 */
#pragma once

#include "IDX11Renderer/Device/CDX11DeviceDescriptorSet.h"
#include "IDX11Renderer/Device/CDX11DevicePipelines.h"
#include "IDX11Renderer/Device/CDX11DeviceResources.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/Device/CDeviceCommands.h"
#include "Platform/D3D11/CDeviceContext.h"

#include <cstdint>

namespace Orvane::Engine
{
    // Records on its own deferred context: every call is translated at once, and end turns the recording
    // into a Direct3D command list for a queue to execute. Descriptor sets are flattened into the per-stage
    // slot tables just before each draw or dispatch.
    class CDX11DeviceCommandList : public CDeviceCommandList
    {
    public:
        // Takes a reference to the deferred context. The initial pipeline is not bound here: whoever
        // creates the list binds it.
        CDX11DeviceCommandList(CDX11RenderingDevice* device, D3D11::CDeviceContext* context, std::uint32_t type,
                               IDevicePipeline* initialPipeline);
        ~CDX11DeviceCommandList() override;

        // Replaces slots firstSet to firstSet + count - 1 of one bind point and leaves its other
        // slots as they were. The context sees the change only when the next _prepare runs.
        void bindDescriptorSets(TPipelineBindPoint bindPoint, std::uint32_t firstSet, CDeviceDescriptorSet* const* sets,
                                std::uint32_t count) override;
        // Goes through the same _bindSets template, so a caller that holds an array of references
        // need not build an array of raw pointers first.
        void bindDescriptorSetRefs(TPipelineBindPoint bindPoint, std::uint32_t firstSet,
                                   const CRefPtr<CDeviceDescriptorSet>* sets, std::uint32_t count) override;
        void beginRenderPass(const SRenderPassBeginDesc& desc) override;
        void endRenderPass() override;
        bool end() override;
        void reset() override;
        void bindPipeline(IDevicePipeline* pipeline) override;
        void nextSubpass() override;
        void insertDebugMarker(const char* text) override;
        void bindVertexBuffers(CDeviceBuffer* const* buffers, const std::uint64_t* offsets, std::uint32_t count,
                               std::uint32_t firstStream) override;
        void bindIndexBuffer(CDeviceBuffer* buffer, std::uint64_t offset, std::uint32_t indexWidth) override;
        void draw(std::uint32_t vertexCount, std::uint32_t instanceCount, std::uint32_t firstVertex,
                  std::uint32_t firstInstance) override;
        void drawIndexed(std::uint32_t indexCount, std::uint32_t instanceCount, std::uint32_t firstIndex,
                         std::int32_t vertexOffset, std::uint32_t firstInstance) override;
        void drawIndirect(CDeviceBuffer* arguments, std::uint64_t offset, std::uint32_t drawCount,
                          std::uint32_t stride) override;
        void drawIndexedIndirect(CDeviceBuffer* arguments, std::uint64_t offset, std::uint32_t drawCount,
                                 std::uint32_t stride) override;
        void dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z) override;
        void dispatchIndirect(CDeviceBuffer* arguments, std::uint64_t offset) override;
        void fillBuffer(CDeviceBuffer* buffer, std::uint64_t offset, std::uint32_t value) override;
        void setViewports(const SDeviceViewport* viewports, std::uint32_t count) override;
        void setScissors(const SDeviceScissor* scissors, std::uint32_t count) override;
        void setStencilReference(std::uint32_t reference) override;
        // Direct3D 11 sets one reference for both faces: other face masks warn and set it anyway.
        void setStencilReference(std::uint32_t faceMask, std::uint32_t reference);
        void setBlendConstants(const float constants[4]) override;
        void setDepthBias(float constant, float clamp, float slope) override;
        void setDepthBounds(float minimum, float maximum) override;
        void pushDebugGroup(const char* text) override;
        void beginQuery(CDeviceQueryPool* pool, std::uint32_t query) override;
        void endQuery(CDeviceQueryPool* pool, std::uint32_t query) override;
        void popDebugGroup() override;
        void pushConstants(std::uint32_t offsetWords, std::uint32_t countWords, const void* data) override;
        void copyBuffer(CDeviceBuffer* source, CDeviceBuffer* destination, const SDeviceBufferCopy* regions,
                        std::uint32_t count) override;
        void copyTexture(CDeviceTexture* source, CDeviceTexture* destination, const SDeviceTextureCopy* regions,
                         std::uint32_t count) override;
        void copyBufferToTexture(CDeviceBuffer* source, CDeviceTexture* destination, const SDeviceTextureCopy* regions,
                                 std::uint32_t count) override;
        void copyTextureToBuffer(CDeviceTexture* source, CDeviceBuffer* destination, const SDeviceTextureCopy* regions,
                                 std::uint32_t count) override;
        void clearColorTexture(CDeviceTexture* texture, const float color[4], const SDeviceSubresourceRange* ranges,
                               std::uint32_t count) override;
        void clearDepthStencilTexture(CDeviceTexture* texture, float depth, std::uint8_t stencil,
                                      const SDeviceSubresourceRange* ranges, std::uint32_t count) override;
        void resolveTexture(CDeviceTexture* source, CDeviceTexture* destination, const SDeviceTextureCopy* regions,
                            std::uint32_t count) override;

        D3D11::CDeviceContext* getContext() const { return m_context.get(); }
        // Null while recording.
        D3D11::CCommandList* getCommandList() const { return m_commandList.get(); }
        // Drops the finished recording (after a queue ran a list meant for one submission).
        void releaseCommandList() { m_commandList = nullptr; }
        D3D11::CBuffer* getPushConstantBuffer() const { return m_pushConstantBuffer.get(); }
        std::uint32_t getDirtyFlags() const { return m_dirtyFlags; }

        static constexpr std::uint32_t PushConstantBytes = 128;

        // Copying into a whole dynamic buffer discards it; into part of one, no-overwrite where the buffer's
        // bindings allow that map, else plain. Other buffers copy plain.
        static std::uint32_t getBufferCopyFlags(const D3D11::SBufferDesc& destination, const SDeviceBufferCopy& region,
                                                const D3D11::SFeatureDataOptions& options);

    private:
        // The two set bits mean that the tables no longer match the bound sets and _flatten has to
        // rebuild them.
        static constexpr std::uint32_t DirtyComputeSets = 0x01;
        static constexpr std::uint32_t DirtyGraphicsSets = 0x02;
        // Asks for constant buffer slot 0 alone to be bound again. It counts only while the table
        // bit of the same side is clear, because applying whole tables covers that slot too.
        static constexpr std::uint32_t DirtyPushConstants = 0x04;
        // The two table bits mean that the tables are still good but the context no longer holds
        // them. Applying one side sets the other side's bit, so a dispatch after a draw binds the
        // compute tables again even if no set changed.
        static constexpr std::uint32_t DirtyComputeTables = 0x08;
        static constexpr std::uint32_t DirtyGraphicsTables = 0x10;

        // Slot tables of one shader stage.
        struct SStageTable
        {
            // Empty until the first _resetTable, which gives this array 14 entries, samplers 16
            // and shaderResources 128, the counts the apply methods pass on. These are plain
            // pointers, so a table keeps no object alive. Entry 0 is reserved for the
            // push-constant buffer.
            CArray<D3D11::CBuffer*> constantBuffers;
            CArray<D3D11::CSamplerState*> samplers;
            CArray<D3D11::CShaderResourceView*> shaderResources;
        };

        // The values index m_tables. The graphics values 0 to 4 must keep the order of the stage
        // list in CDX11DeviceCommandListBindings.cpp, which is read with the same index. Compute
        // sits behind them at 5, so loops over the graphics stages can stop before it.
        enum TStageTable : std::uint32_t
        {
            VertexTable = 0,
            PixelTable,
            GeometryTable,
            HullTable,
            DomainTable,
            ComputeTable,
            TableCount
        };

        // The body is in CDX11DeviceCommandListBindings.cpp, so TSet can only be a type
        // instantiated there; a call from another source file with a new type would not link.
        template <typename TSet> void _bindSets(TPipelineBindPoint bindPoint, std::uint32_t firstSet, const TSet* sets,
                                                std::uint32_t count);
        void _loadSubpass();
        void _bindGraphicsPipeline(CDX11DeviceGraphicsPipeline* pipeline);
        // Has to run before the context call of the draw or dispatch it prepares, because it may
        // change what is bound to every stage.
        void _prepare(bool compute, const char* operation);
        void _finish();
        bool _needsFlatten(bool compute);
        void _flatten(bool compute);
        void _applyGraphicsTables();
        void _applyComputeTables();
        void _resetTable(SStageTable& table);
        void _unbindStage(D3D11::TShaderStage stage);
        void _copyPushConstants(std::uint32_t offsetWords, std::uint32_t countWords, const void* data);

        D3D11::CRef<D3D11::CDeviceContext> m_context;
        D3D11::CRef<D3D11::CDeviceContext> m_context1;
        D3D11::CRef<D3D11::CDeviceContext> m_context2;
        D3D11::CRef<D3D11::CDeviceContext> m_context3;
        D3D11::CRef<D3D11::CCommandList> m_commandList;
        // Takes slot 0 in each stage's table, which is why constant buffers from descriptor sets
        // start at slot 1.
        D3D11::CRef<D3D11::CBuffer> m_pushConstantBuffer;
        CRefPtr<CDeviceRenderPass> m_renderPass;
        CRefPtr<CDeviceFramebuffer> m_framebuffer;
        CRefPtr<CDX11DeviceGraphicsPipeline> m_graphicsPipeline;
        CRefPtr<CDX11DeviceComputePipeline> m_computePipeline;
        CArray<UClearValue> m_clearValues;
        // Indexed by set slot. _bindSets grows it to the highest slot bound, so binding only slot
        // 2 leaves slots 0 and 1 present but null.
        CArray<CRefPtr<CDeviceDescriptorSet>> m_graphicsDescriptorSets;
        CArray<CRefPtr<CDeviceDescriptorSet>> m_computeDescriptorSets;
        // Runs parallel to m_graphicsDescriptorSets and must not be shorter, or _needsFlatten
        // raises an exception. The compute pair follows the same rule.
        CArray<std::int64_t> m_graphicsSetTimeStamps;
        CArray<std::int64_t> m_computeSetTimeStamps;
        // Buffers whose secondary copy has to be refreshed after the current operation. It must be
        // empty whenever _prepare starts.
        CArray<CDX11DeviceBuffer*> m_secondaryConstantBuffers;
        // Kept between operations, so that one side can be bound again after the other without
        // another _flatten.
        SStageTable m_tables[TableCount];
        CArray<D3D11::CUnorderedAccessView*> m_computeUnorderedAccessViews;
        // What the list wrote into the push-constant buffer since it was last bound, for devices that
        // cannot map it without discarding.
        std::uint8_t m_pushConstants[PushConstantBytes] = {};
        SRenderArea m_renderArea;
        std::uint32_t m_subpassIndex = 0;
        std::uint32_t m_dirtyFlags = 0;
        // Stage bits of the shaders found by the last graphics _flatten, for example 0x03 for
        // vertex and pixel. Tables outside the mask can still hold entries of an earlier pipeline,
        // so the mask decides which ones count.
        std::uint32_t m_graphicsStageMask = 0;
    };
} // namespace Orvane::Engine
