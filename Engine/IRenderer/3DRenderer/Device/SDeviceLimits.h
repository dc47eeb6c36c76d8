/*
 * Holds the numeric limits of one graphics device as plain data, with no methods and no graphics
 * API header, so renderer code can read them without depending on a back end. Every member starts
 * at zero, so a record that was never filled reports nothing as supported instead of holding
 * garbage. Read it only after device creation has filled it. Field types are mixed on purpose:
 * counts, byte sizes, signed offsets, ranges and bit masks sit side by side, and each kind has to
 * be compared in its own way.
 */
#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // What the back end's device can do; filled when the device is created. The fields follow the
    // explicit graphics APIs' limits record, with a double-precision time-stamp period.
    struct SDeviceLimits
    {
        std::uint32_t maxImageDimension1D = 0;
        std::uint32_t maxImageDimension2D = 0;
        std::uint32_t maxImageDimension3D = 0;
        std::uint32_t maxImageDimensionCube = 0;
        std::uint32_t maxImageArrayLayers = 0;
        std::uint32_t maxTexelBufferElements = 0;
        std::uint32_t maxUniformBufferRange = 0;
        std::uint32_t maxStorageBufferRange = 0;
        std::uint32_t maxPushConstantsSize = 0;
        std::uint32_t maxMemoryAllocationCount = 0;
        std::uint32_t maxSamplerAllocationCount = 0;
        // In bytes. The eleven 32-bit fields above take 44 bytes, so four bytes of padding
        // normally precede this 64-bit one.
        std::uint64_t bufferImageGranularity = 0;
        std::uint64_t sparseAddressSpaceSize = 0;
        std::uint32_t maxBoundDescriptorSets = 0;
        std::uint32_t maxPerStageDescriptorSamplers = 0;
        std::uint32_t maxPerStageDescriptorUniformBuffers = 0;
        std::uint32_t maxPerStageDescriptorStorageBuffers = 0;
        std::uint32_t maxPerStageDescriptorSampledImages = 0;
        std::uint32_t maxPerStageDescriptorStorageImages = 0;
        std::uint32_t maxPerStageDescriptorInputAttachments = 0;
        std::uint32_t maxPerStageResources = 0;
        std::uint32_t maxDescriptorSetSamplers = 0;
        std::uint32_t maxDescriptorSetUniformBuffers = 0;
        std::uint32_t maxDescriptorSetUniformBuffersDynamic = 0;
        std::uint32_t maxDescriptorSetStorageBuffers = 0;
        std::uint32_t maxDescriptorSetStorageBuffersDynamic = 0;
        std::uint32_t maxDescriptorSetSampledImages = 0;
        std::uint32_t maxDescriptorSetStorageImages = 0;
        std::uint32_t maxDescriptorSetInputAttachments = 0;
        std::uint32_t maxVertexInputAttributes = 0;
        std::uint32_t maxVertexInputBindings = 0;
        std::uint32_t maxVertexInputAttributeOffset = 0;
        std::uint32_t maxVertexInputBindingStride = 0;
        std::uint32_t maxVertexOutputComponents = 0;
        std::uint32_t maxTessellationGenerationLevel = 0;
        std::uint32_t maxTessellationPatchSize = 0;
        std::uint32_t maxTessellationControlPerVertexInputComponents = 0;
        std::uint32_t maxTessellationControlPerVertexOutputComponents = 0;
        std::uint32_t maxTessellationControlPerPatchOutputComponents = 0;
        std::uint32_t maxTessellationControlTotalOutputComponents = 0;
        std::uint32_t maxTessellationEvaluationInputComponents = 0;
        std::uint32_t maxTessellationEvaluationOutputComponents = 0;
        std::uint32_t maxGeometryShaderInvocations = 0;
        std::uint32_t maxGeometryInputComponents = 0;
        std::uint32_t maxGeometryOutputComponents = 0;
        std::uint32_t maxGeometryOutputVertices = 0;
        std::uint32_t maxGeometryTotalOutputComponents = 0;
        std::uint32_t maxFragmentInputComponents = 0;
        std::uint32_t maxFragmentOutputAttachments = 0;
        std::uint32_t maxFragmentDualSrcAttachments = 0;
        std::uint32_t maxFragmentCombinedOutputResources = 0;
        std::uint32_t maxComputeSharedMemorySize = 0;
        // One entry per axis, in the order x, y, z; each axis is checked on its own.
        std::uint32_t maxComputeWorkGroupCount[3] = {};
        // Bounds the product of the three local sizes, on top of the per-axis limits below: a
        // group of 8 x 8 x 4 needs 256 here.
        std::uint32_t maxComputeWorkGroupInvocations = 0;
        std::uint32_t maxComputeWorkGroupSize[3] = {};
        std::uint32_t subPixelPrecisionBits = 0;
        std::uint32_t subTexelPrecisionBits = 0;
        std::uint32_t mipmapPrecisionBits = 0;
        std::uint32_t maxDrawIndexedIndexValue = 0;
        std::uint32_t maxDrawIndirectCount = 0;
        // Bounds the magnitude of the bias, so negative biases are held to it as well.
        float maxSamplerLodBias = 0.0f;
        float maxSamplerAnisotropy = 0.0f;
        std::uint32_t maxViewports = 0;
        std::uint32_t maxViewportDimensions[2] = {};
        // Lowest bound first, then the highest.
        float viewportBoundsRange[2] = {};
        std::uint32_t viewportSubPixelBits = 0;
        std::uint64_t minMemoryMapAlignment = 0;
        std::uint64_t minTexelBufferOffsetAlignment = 0;
        // Buffer offsets must be multiples of this. With 256, offset 300 rounds up as (300 + 255)
        // & ~255 = 512. With the unfilled value 0 the same formula gives 0 for every offset, so
        // the record must be filled first.
        std::uint64_t minUniformBufferOffsetAlignment = 0;
        std::uint64_t minStorageBufferOffsetAlignment = 0;
        // Signed because the lowest offset is normally negative, while the maximum is unsigned.
        // Cast before comparing an offset with both: -8 converted to 32-bit unsigned becomes
        // 4294967288.
        std::int32_t minTexelOffset = 0;
        std::uint32_t maxTexelOffset = 0;
        std::int32_t minTexelGatherOffset = 0;
        std::uint32_t maxTexelGatherOffset = 0;
        float minInterpolationOffset = 0.0f;
        float maxInterpolationOffset = 0.0f;
        std::uint32_t subPixelInterpolationOffsetBits = 0;
        std::uint32_t maxFramebufferWidth = 0;
        std::uint32_t maxFramebufferHeight = 0;
        std::uint32_t maxFramebufferLayers = 0;
        // This and the other SampleCounts fields are bit masks, not numbers: the bit of value n
        // stands for n samples, so 5 means 1 and 4 samples. Test with &, never with <.
        std::uint32_t framebufferColorSampleCounts = 0;
        std::uint32_t framebufferDepthSampleCounts = 0;
        std::uint32_t framebufferStencilSampleCounts = 0;
        std::uint32_t framebufferNoAttachmentsSampleCounts = 0;
        std::uint32_t maxColorAttachments = 0;
        std::uint32_t sampledImageColorSampleCounts = 0;
        std::uint32_t sampledImageIntegerSampleCounts = 0;
        std::uint32_t sampledImageDepthSampleCounts = 0;
        std::uint32_t sampledImageStencilSampleCounts = 0;
        std::uint32_t storageImageSampleCounts = 0;
        // Each word covers 32 samples, so a 64-sample mask needs two.
        std::uint32_t maxSampleMaskWords = 0;
        // A yes/no value kept in 32 bits, as are strictLines and standardSampleLocations; test for
        // non-zero.
        std::uint32_t timestampComputeAndGraphics = 0;
        // Nanoseconds per GPU time-stamp tick; 0 until measured.
        double timestampPeriod = 0.0;
        std::uint32_t maxClipDistances = 0;
        std::uint32_t maxCullDistances = 0;
        std::uint32_t maxCombinedClipAndCullDistances = 0;
        std::uint32_t discreteQueuePriorities = 0;
        // Both ranges hold the minimum first, then the maximum; the granularity fields give the
        // step between sizes within them.
        float pointSizeRange[2] = {};
        float lineWidthRange[2] = {};
        float pointSizeGranularity = 0.0f;
        float lineWidthGranularity = 0.0f;
        std::uint32_t strictLines = 0;
        std::uint32_t standardSampleLocations = 0;
        // The two optimal values are advice for faster copies, not validity rules like the min
        // alignments above.
        std::uint64_t optimalBufferCopyOffsetAlignment = 0;
        std::uint64_t optimalBufferCopyRowPitchAlignment = 0;
        // Three bytes after 64-bit fields normally leave padding at the end, so compare records
        // field by field, not with memcmp.
        std::uint8_t capabilities[3] = {};
    };
} // namespace Orvane::Engine
