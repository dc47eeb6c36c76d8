#pragma once
// Device contexts. The immediate context posts its work to the device's OpenGL thread; a deferred context
// records the same work into a command list that the immediate context executes later. Both keep the
// pipeline state they have set, which the getters answer and tests inspect.

#include "Platform/D3D11/CGLQueue.h"
#include "Platform/D3D11/CObject.h"
#include "Platform/D3D11/SPipelineState.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace Orvane::D3D11
{
    class CResource;
    class CQuery;
    class CTexture;
    struct SDrawCall;
    struct SDispatchCall;

    class CCommandList : public CDeviceChild
    {
    public:
        const char* getTypeName() const override { return "CommandList"; }
        std::size_t commandCount() const { return m_commands.size(); }

    private:
        explicit CCommandList(CDevice* device);
        std::vector<TGLCommand> m_commands;
        // Resources whose CPU memory the commands touch (maps wait for the execution).
        std::vector<CRef<CResource>> m_touched;
        // Buffers whose storage the draws read (no-overwrite maps write that storage only once they are done).
        std::vector<CRef<CBuffer>> m_read;
        friend class CDeviceContext;
    };

    class CDeviceContext : public CDeviceChild
    {
    public:
        const char* getTypeName() const override
        {
            return m_type == TDeviceContextType::Immediate ? "ImmediateContext" : "DeferredContext";
        }
        // The immediate context lives as long as its device: its count is the device's.
        std::uint32_t addRef() override;
        std::uint32_t release() override;

        TDeviceContextType getType() const { return m_type; }
        std::uint32_t getContextFlags() const { return 0; }
        const SPipelineState& state() const { return m_state; }

        // Input assembler.
        void iaSetInputLayout(CInputLayout* layout);
        void iaSetPrimitiveTopology(TPrimitiveTopology topology);
        void iaSetVertexBuffers(std::uint32_t start, std::uint32_t count, CBuffer* const* buffers,
                                const std::uint32_t* strides, const std::uint32_t* offsets);
        void iaSetIndexBuffer(CBuffer* buffer, std::uint32_t format, std::uint32_t offset);
        void iaGetInputLayout(CInputLayout** layout) const;
        void iaGetPrimitiveTopology(TPrimitiveTopology* topology) const;
        void iaGetVertexBuffers(std::uint32_t start, std::uint32_t count, CBuffer** buffers, std::uint32_t* strides,
                                std::uint32_t* offsets) const;
        void iaGetIndexBuffer(CBuffer** buffer, std::uint32_t* format, std::uint32_t* offset) const;

        // Shader stages.
        void setShader(TShaderStage stage, CShader* shader);
        void setConstantBuffers(TShaderStage stage, std::uint32_t start, std::uint32_t count, CBuffer* const* buffers);
        void setShaderResources(TShaderStage stage, std::uint32_t start, std::uint32_t count,
                                CShaderResourceView* const* views);
        void setSamplers(TShaderStage stage, std::uint32_t start, std::uint32_t count, CSamplerState* const* samplers);
        void csSetUnorderedAccessViews(std::uint32_t start, std::uint32_t count, CUnorderedAccessView* const* views,
                                       const std::uint32_t* initialCounts);
        void getShader(TShaderStage stage, CShader** shader) const;
        void getConstantBuffers(TShaderStage stage, std::uint32_t start, std::uint32_t count, CBuffer** buffers) const;
        void getShaderResources(TShaderStage stage, std::uint32_t start, std::uint32_t count,
                                CShaderResourceView** views) const;
        void getSamplers(TShaderStage stage, std::uint32_t start, std::uint32_t count, CSamplerState** samplers) const;
        void csGetUnorderedAccessViews(std::uint32_t start, std::uint32_t count, CUnorderedAccessView** views) const;

        // Rasterizer.
        void rsSetState(CRasterizerState* state);
        void rsSetViewports(std::uint32_t count, const SViewport* viewports);
        void rsSetScissorRects(std::uint32_t count, const SRect* rects);
        void rsGetState(CRasterizerState** state) const;
        // In: capacity (a null array asks for the count); out: the count.
        void rsGetViewports(std::uint32_t* count, SViewport* viewports) const;
        void rsGetScissorRects(std::uint32_t* count, SRect* rects) const;

        // Output merger.
        void omSetRenderTargets(std::uint32_t count, CRenderTargetView* const* views, CDepthStencilView* depth);
        void omSetBlendState(CBlendState* state, const float factor[4], std::uint32_t sampleMask);
        void omSetDepthStencilState(CDepthStencilState* state, std::uint32_t stencilRef);
        void omGetRenderTargets(std::uint32_t count, CRenderTargetView** views, CDepthStencilView** depth) const;
        void omGetBlendState(CBlendState** state, float factor[4], std::uint32_t* sampleMask) const;
        void omGetDepthStencilState(CDepthStencilState** state, std::uint32_t* stencilRef) const;

        // Draws and dispatches with the bound state. Calls the platform drops (indirect arguments in a buffer
        // without the indirect-arguments flag or out of its range, more than 65535 groups) do nothing.
        void draw(std::uint32_t vertexCount, std::uint32_t startVertex);
        void drawIndexed(std::uint32_t indexCount, std::uint32_t startIndex, std::int32_t baseVertex);
        void drawInstanced(std::uint32_t vertexCountPerInstance, std::uint32_t instanceCount, std::uint32_t startVertex,
                           std::uint32_t startInstance);
        void drawIndexedInstanced(std::uint32_t indexCountPerInstance, std::uint32_t instanceCount,
                                  std::uint32_t startIndex, std::int32_t baseVertex, std::uint32_t startInstance);
        void drawInstancedIndirect(CBuffer* arguments, std::uint32_t offset);
        void drawIndexedInstancedIndirect(CBuffer* arguments, std::uint32_t offset);
        void dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z);
        void dispatchIndirect(CBuffer* arguments, std::uint32_t offset);

        // Clears. Refused calls (wrong view kind, null view) answer InvalidArg and do nothing.
        TResult clearRenderTargetView(CRenderTargetView* view, const float color[4]);
        TResult clearDepthStencilView(CDepthStencilView* view, std::uint32_t flags, float depth, std::uint8_t stencil);
        TResult clearUnorderedAccessViewUint(CUnorderedAccessView* view, const std::uint32_t values[4]);
        TResult clearUnorderedAccessViewFloat(CUnorderedAccessView* view, const float values[4]);

        // Transfers.
        TResult copyResource(CResource* destination, CResource* source);
        TResult copySubresourceRegion(CResource* destination, std::uint32_t dstSubresource, std::uint32_t dstX,
                                      std::uint32_t dstY, std::uint32_t dstZ, CResource* source,
                                      std::uint32_t srcSubresource, const SBox* srcBox);
        // Newer form with CopyFlag bits (version 1 of the context).
        TResult copySubresourceRegion1(CResource* destination, std::uint32_t dstSubresource, std::uint32_t dstX,
                                       std::uint32_t dstY, std::uint32_t dstZ, CResource* source,
                                       std::uint32_t srcSubresource, const SBox* srcBox, std::uint32_t copyFlags);
        TResult updateSubresource(CResource* destination, std::uint32_t subresource, const SBox* box, const void* data,
                                  std::uint32_t rowPitch, std::uint32_t depthPitch);
        TResult resolveSubresource(CResource* destination, std::uint32_t dstSubresource, CResource* source,
                                   std::uint32_t srcSubresource, std::uint32_t format);
        TResult generateMips(CShaderResourceView* view);

        // Maps. Staging resources map their own memory (waiting for the work that uses it, or answering
        // DxgiWasStillDrawing with MapFlag::DoNotWait); dynamic resources map a shadow that the unmap uploads.
        TResult map(CResource* resource, std::uint32_t subresource, TMap type, std::uint32_t flags,
                    SMappedSubresource* mapped);
        void unmap(CResource* resource, std::uint32_t subresource);

        // Queries (data only on the immediate context).
        void begin(CQuery* query);
        void end(CQuery* query);
        TResult getData(CQuery* query, void* data, std::uint32_t size, std::uint32_t flags);

        void flush();
        // Version 3: flushes and calls the function once the work submitted so far has finished.
        TResult flush1(TContextType type, std::function<void()> onFinished);
        void clearState();

        TResult finishCommandList(bool restoreDeferredState, CCommandList** list);
        void executeCommandList(CCommandList* list, bool restoreContextState);

        // Blocks until the OpenGL thread has run everything posted so far (immediate context).
        void waitIdle();

    private:
        CDeviceContext(CDevice* device, TDeviceContextType type, std::uint32_t version);
        ~CDeviceContext() override;

        // Posts (immediate) or records (deferred) a command; the resources are those whose CPU memory
        // the command reads or writes.
        void _submit(TGLCommand command, std::initializer_list<CResource*> touched = {});
        // A draw also reads the storage of the bound vertex buffers that maps may write directly.
        void _submitReading(TGLCommand command);
        // The bindings changed since the last record (null when none), and a command that takes them over
        // without drawing.
        std::shared_ptr<const CStateChanges> _takeStateChanges();
        void _submitStateChanges();
        void _submitDraw(SDrawCall call);
        void _submitDispatch(SDispatchCall call);
        TResult _copyRegion(CResource* destination, std::uint32_t dstSubresource, std::uint32_t dstX,
                            std::uint32_t dstY, std::uint32_t dstZ, CResource* source, std::uint32_t srcSubresource,
                            const SBox* srcBox);

        TDeviceContextType m_type;
        SPipelineState m_state;
        SStateDirty m_dirty;
        // Deferred recording.
        CRef<CCommandList> m_recording;
        // Deferred maps: the block of the last write-discard per resource and subresource.
        std::map<std::pair<CResource*, std::uint32_t>, std::vector<std::uint8_t>> m_deferredBlocks;
        std::map<std::pair<CResource*, std::uint32_t>, TMap> m_deferredMapped;
        std::vector<CRef<CResource>> m_deferredKeep; // keeps the keys above alive

        friend class CDevice;
    };
} // namespace Orvane::D3D11
