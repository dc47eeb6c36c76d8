/*
 * Defines the interface for recording GPU commands and submitting them to queues, with the plain
 * structures that describe viewports, copies and clears. A command list is reset, filled through
 * its virtual calls, ended, and then passed in a submit description to a queue, which can signal a
 * fence when the work completes. Back ends implement the pure virtual calls, while the base
 * classes keep the creation parameters and check queue types and bind points.
 */
#pragma once

#include "IRenderer/3DRenderer/Device/CDeviceObject.h"
#include "IRenderer/3DRenderer/Device/DeviceInterfaces.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CDeviceBuffer;
    class CDeviceDescriptorSet;
    class CDeviceFence;
    class CDeviceQueryPool;
    class CDeviceTexture;
    struct SRenderPassBeginDesc;

    // The queue description stores these values as raw numbers that are cast back, not translated,
    // so renumbering an enumerator would change which queue a stored type means.
    enum class TDeviceQueueType : std::uint32_t
    {
        Graphics = 0,
        Compute = 2,
        Copy = 3,
    };

    struct SDeviceCommandQueueDesc
    {
        // Kept as a raw number and cast to TDeviceQueueType when waiting; the default of 0 means a
        // graphics queue.
        std::uint32_t type = 0;
        // Passed to the back end unchanged.
        std::uint32_t priority = 0;
        std::uint32_t flags = 0;
    };

    class CDeviceCommandList;

    // One batch for submit: an array of list pointers and its length. The structure owns neither
    // the array nor the lists, so both must stay valid during the call.
    struct SSubmitInfo
    {
        CDeviceCommandList* const* commandLists = nullptr;
        std::uint32_t commandListCount = 0;
    };

    class CDeviceCommandQueue : public CDeviceObject
    {
    public:
        CDeviceCommandQueue(CRenderingDevice* device, const SDeviceCommandQueueDesc& desc)
            : CDeviceObject(device), m_desc(desc)
        {
        }

        // False when a list was not ended; the fence, when given, is signalled when the work completes.
        virtual bool submit(const SSubmitInfo* infos, std::uint32_t count, CDeviceFence* fence) = 0;
        // Graphics, compute and copy queues only.
        void waitForIdle();
        virtual bool supportsTimestamps() = 0;
        virtual bool supportsSparseBinding() = 0;

        const SDeviceCommandQueueDesc& getDesc() const { return m_desc; }

    protected:
        // Called by waitForIdle only after the queue type has been accepted, so an implementation
        // need not check the type again.
        virtual void _waitForIdle() = 0;

    private:
        // Copied at construction, so the caller's description need not outlive the constructor.
        SDeviceCommandQueueDesc m_desc;
    };

    enum class TPipelineBindPoint : std::uint32_t
    {
        Graphics = 0,
        Compute = 1,
    };

    // The defaults give the full 0 to 1 depth range but an empty area, so width and height must be
    // set before it covers anything.
    struct SDeviceViewport
    {
        float x = 0.0f;
        float y = 0.0f;
        float width = 0.0f;
        float height = 0.0f;
        float minDepth = 0.0f;
        float maxDepth = 1.0f;
    };

    // Four edges rather than an origin and a size, unlike the viewport; they are signed, so an
    // edge can be negative.
    struct SDeviceScissor
    {
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t right = 0;
        std::int32_t bottom = 0;
    };

    struct SDeviceBufferCopy
    {
        std::uint64_t sourceOffset = 0;
        std::uint64_t destinationOffset = 0;
        std::uint64_t size = 0;
    };

    // A mip level of a run of array layers, and an offset into it. The aspect is kept for back ends that
    // copy depth and stencil apart.
    struct SDeviceTextureRegion
    {
        std::uint32_t aspect = 0;
        std::uint32_t mipLevel = 0;
        std::uint32_t firstLayer = 0;
        std::uint32_t layerCount = 1;
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        std::uint32_t z = 0;
    };

    // One extent serves both sides, so source and destination may differ in mip level, layer and
    // position but not in size. It starts at 0 in all three dimensions, so the default describes
    // an empty copy.
    struct SDeviceTextureCopy
    {
        SDeviceTextureRegion source;
        SDeviceTextureRegion destination;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t depth = 0;
    };

    // Mips and slices are each given as a first index and a count: firstMip 2 with mipCount 3
    // covers mips 2, 3 and 4. The defaults pick the first mip of the first slice.
    struct SDeviceSubresourceRange
    {
        std::uint32_t firstMip = 0;
        std::uint32_t mipCount = 1;
        std::uint32_t firstSlice = 0;
        std::uint32_t sliceCount = 1;
    };

    // Commands recorded between reset and end, then submitted to a queue. The list re-binds its initial
    // pipeline at every reset.
    class CDeviceCommandList : public CDeviceObject
    {
    public:
        // Throws for an initial pipeline that is neither graphics nor compute.
        CDeviceCommandList(CRenderingDevice* device, std::uint32_t type, IDevicePipeline* initialPipeline);

        // Bind points other than graphics and compute throw.
        virtual void bindDescriptorSets(TPipelineBindPoint bindPoint, std::uint32_t firstSet,
                                        CDeviceDescriptorSet* const* sets, std::uint32_t count) = 0;
        // The same binding for callers that hold an array of counted references, which cannot be
        // passed as an array of plain pointers.
        virtual void bindDescriptorSetRefs(TPipelineBindPoint bindPoint, std::uint32_t firstSet,
                                           const CRefPtr<CDeviceDescriptorSet>* sets, std::uint32_t count) = 0;
        virtual void beginRenderPass(const SRenderPassBeginDesc& desc) = 0;
        virtual void endRenderPass() = 0;
        // False when the list was not reset first.
        virtual bool end() = 0;
        virtual void reset() = 0;
        virtual void bindPipeline(IDevicePipeline* pipeline) = 0;
        virtual void nextSubpass() = 0;
        virtual void insertDebugMarker(const char* text) = 0;
        // Buffers and offsets are parallel arrays of count entries, placed in consecutive streams:
        // firstStream 2 with count 2 fills streams 2 and 3.
        virtual void bindVertexBuffers(CDeviceBuffer* const* buffers, const std::uint64_t* offsets, std::uint32_t count,
                                       std::uint32_t firstStream) = 0;
        // Index width 0: 16-bit indices, otherwise 32-bit.
        virtual void bindIndexBuffer(CDeviceBuffer* buffer, std::uint64_t offset, std::uint32_t indexWidth) = 0;
        virtual void draw(std::uint32_t vertexCount, std::uint32_t instanceCount, std::uint32_t firstVertex,
                          std::uint32_t firstInstance) = 0;
        // The vertex offset is added to each index read from the index buffer and is signed: index
        // 5 with offset -3 fetches vertex 2.
        virtual void drawIndexed(std::uint32_t indexCount, std::uint32_t instanceCount, std::uint32_t firstIndex,
                                 std::int32_t vertexOffset, std::uint32_t firstInstance) = 0;
        // The draw parameters come from the buffer, one record per draw and stride bytes apart:
        // with offset 64 and stride 16, the third record starts at 96.
        virtual void drawIndirect(CDeviceBuffer* arguments, std::uint64_t offset, std::uint32_t drawCount,
                                  std::uint32_t stride) = 0;
        virtual void drawIndexedIndirect(CDeviceBuffer* arguments, std::uint64_t offset, std::uint32_t drawCount,
                                         std::uint32_t stride) = 0;
        virtual void dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z) = 0;
        virtual void dispatchIndirect(CDeviceBuffer* arguments, std::uint64_t offset) = 0;
        // The offset must be a multiple of 4.
        virtual void fillBuffer(CDeviceBuffer* buffer, std::uint64_t offset, std::uint32_t value) = 0;
        virtual void setViewports(const SDeviceViewport* viewports, std::uint32_t count) = 0;
        virtual void setScissors(const SDeviceScissor* scissors, std::uint32_t count) = 0;
        virtual void setStencilReference(std::uint32_t reference) = 0;
        virtual void setBlendConstants(const float constants[4]) = 0;
        virtual void setDepthBias(float constant, float clamp, float slope) = 0;
        virtual void setDepthBounds(float minimum, float maximum) = 0;
        virtual void pushDebugGroup(const char* text) = 0;
        virtual void beginQuery(CDeviceQueryPool* pool, std::uint32_t query) = 0;
        virtual void endQuery(CDeviceQueryPool* pool, std::uint32_t query) = 0;
        virtual void popDebugGroup() = 0;
        // At most 128 bytes in all.
        virtual void pushConstants(std::uint32_t offsetWords, std::uint32_t countWords, const void* data) = 0;
        virtual void copyBuffer(CDeviceBuffer* source, CDeviceBuffer* destination, const SDeviceBufferCopy* regions,
                                std::uint32_t count) = 0;
        virtual void copyTexture(CDeviceTexture* source, CDeviceTexture* destination, const SDeviceTextureCopy* regions,
                                 std::uint32_t count) = 0;
        virtual void copyBufferToTexture(CDeviceBuffer* source, CDeviceTexture* destination,
                                         const SDeviceTextureCopy* regions, std::uint32_t count) = 0;
        virtual void copyTextureToBuffer(CDeviceTexture* source, CDeviceBuffer* destination,
                                         const SDeviceTextureCopy* regions, std::uint32_t count) = 0;
        virtual void clearColorTexture(CDeviceTexture* texture, const float color[4],
                                       const SDeviceSubresourceRange* ranges, std::uint32_t count) = 0;
        virtual void clearDepthStencilTexture(CDeviceTexture* texture, float depth, std::uint8_t stencil,
                                              const SDeviceSubresourceRange* ranges, std::uint32_t count) = 0;
        virtual void resolveTexture(CDeviceTexture* source, CDeviceTexture* destination,
                                    const SDeviceTextureCopy* regions, std::uint32_t count) = 0;

        std::uint32_t getType() const { return m_type; }
        IDevicePipeline* getInitialPipeline() const { return m_initialPipeline; }

        // Throws "Invalid pipeline bind point." for values other than graphics and compute.
        static void checkBindPoint(TPipelineBindPoint bindPoint);

    private:
        std::uint32_t m_type;
        // Keeps the owner of the pipeline below alive; it stays empty when the list was created
        // without an initial pipeline.
        CRefPtr<CReferenced> m_initialPipelineOwner;
        IDevicePipeline* m_initialPipeline;
    };
} // namespace Orvane::Engine
