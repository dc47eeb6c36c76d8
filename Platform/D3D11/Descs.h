/*
 * Holds the plain records in which resources, views, pipeline state, queries, feature checks and
 * swap chains are described. There is no behaviour here: a caller fills a record, starting from
 * the defaults, and passes it on, or receives one as an answer. Field order and width are part of
 * the contract, so a field may not be moved, widened or inserted. Flags that are true or false are
 * 32-bit integers, since a C++ bool would shift what follows. Pointers in these records are
 * borrowed, and a byte copy or hash covers the address and not what it points to.
 */
#pragma once
// Plain description records passed to and returned by the stand-in, laid out like the ones the back end
// fills in (field order and widths), so that it can copy or hash them as byte images.

#include "Platform/D3D11/Types.h"

#include <cstdint>

namespace Orvane::D3D11
{
    // The defaults, one sample at quality 0, mean no multisampling.
    struct SSampleDesc
    {
        std::uint32_t m_count = 1;
        std::uint32_t m_quality = 0;
    };

    // The width is in bytes and not in elements. The default of 0 describes no usable buffer, so
    // the caller has to set it.
    struct SBufferDesc
    {
        std::uint32_t m_byteWidth = 0;
        TUsage m_usage = TUsage::Default;
        std::uint32_t m_bindFlags = 0;
        std::uint32_t m_cpuAccessFlags = 0;
        std::uint32_t m_miscFlags = 0;
        std::uint32_t m_structureByteStride = 0;
    };

    struct STexture1DDesc
    {
        std::uint32_t m_width = 0;
        // In Direct3D a count of 0 asks for the full mip chain, so the default of 1 is a choice of
        // its own: the top level alone.
        std::uint32_t m_mipLevels = 1;
        std::uint32_t m_arraySize = 1;
        std::uint32_t m_format = 0;
        TUsage m_usage = TUsage::Default;
        std::uint32_t m_bindFlags = 0;
        std::uint32_t m_cpuAccessFlags = 0;
        std::uint32_t m_miscFlags = 0;
    };

    // The sample record sits between format and usage, so from there on the offsets differ from
    // those of the 1D and 3D records. One cannot be read as another.
    struct STexture2DDesc
    {
        std::uint32_t m_width = 0;
        std::uint32_t m_height = 0;
        std::uint32_t m_mipLevels = 1;
        std::uint32_t m_arraySize = 1;
        std::uint32_t m_format = 0;
        SSampleDesc m_sampleDesc;
        TUsage m_usage = TUsage::Default;
        std::uint32_t m_bindFlags = 0;
        std::uint32_t m_cpuAccessFlags = 0;
        std::uint32_t m_miscFlags = 0;
    };

    // The newer 2D description adds the layout (0 undefined, 1 row-major, 2 64K standard swizzle).
    struct STexture2DDesc1 : STexture2DDesc
    {
        std::uint32_t m_textureLayout = 0;
    };

    // A volume has a depth in place of an array size and carries no sample record. Unlike array
    // slices, depth halves with each mip level along with width and height.
    struct STexture3DDesc
    {
        std::uint32_t m_width = 0;
        std::uint32_t m_height = 0;
        std::uint32_t m_depth = 0;
        std::uint32_t m_mipLevels = 1;
        std::uint32_t m_format = 0;
        TUsage m_usage = TUsage::Default;
        std::uint32_t m_bindFlags = 0;
        std::uint32_t m_cpuAccessFlags = 0;
        std::uint32_t m_miscFlags = 0;
    };

    // Deriving puts the layout after all the base fields, so the front of this record is still a
    // valid STexture3DDesc.
    struct STexture3DDesc1 : STexture3DDesc
    {
        std::uint32_t m_textureLayout = 0;
    };

    // Initial contents of one subresource. Pitches are in bytes, and for block-compressed formats
    // a row is a row of blocks: a BC1 image 16 texels wide has 4 blocks of 8 bytes, so its tight
    // pitch is 32.
    struct SSubresourceData
    {
        const void* m_sysMem = nullptr;
        std::uint32_t m_sysMemPitch = 0;
        std::uint32_t m_sysMemSlicePitch = 0;
    };

    // Whoever reads or writes the mapping must step by these pitches and not by width times texel
    // size, since rows and slices may be padded.
    struct SMappedSubresource
    {
        void* m_data = nullptr;
        std::uint32_t m_rowPitch = 0;
        std::uint32_t m_depthPitch = 0;
    };

    // Right, bottom and back are exclusive, so the extent is a plain difference: left 4 and right
    // 12 cover 8 texels, 4 to 11. The default box is empty. For a buffer, left and right are byte
    // offsets.
    struct SBox
    {
        std::uint32_t m_left = 0;
        std::uint32_t m_top = 0;
        std::uint32_t m_front = 0;
        std::uint32_t m_right = 0;
        std::uint32_t m_bottom = 0;
        std::uint32_t m_back = 0;
    };

    // All zero by default, the maximum depth included, so a caller that wants the usual range of 0
    // to 1 must set m_maxDepth itself.
    struct SViewport
    {
        float m_topLeftX = 0.0f;
        float m_topLeftY = 0.0f;
        float m_width = 0.0f;
        float m_height = 0.0f;
        float m_minDepth = 0.0f;
        float m_maxDepth = 0.0f;
    };

    // Signed, because desktop coordinates can be negative, as for a monitor to the left of the
    // primary one. Right and bottom are exclusive here too.
    struct SRect
    {
        std::int32_t m_left = 0;
        std::int32_t m_top = 0;
        std::int32_t m_right = 0;
        std::int32_t m_bottom = 0;
    };

    // View descriptions: the union members of the platform are flattened into one set of fields whose
    // meaning depends on the dimension (mostDetailedMip / mipSlice, firstArraySlice / firstElement, ...).
    struct SShaderResourceViewDesc
    {
        std::uint32_t m_format = 0;
        TSrvDimension m_viewDimension = TSrvDimension::Unknown;
        // Texture views: most detailed mip, mip levels (0xFFFFFFFF: all), first array slice (for cube
        // arrays the first 2D face), array size (for cube arrays the number of cubes).
        // Buffer views: first element, element count; BufferEx adds flags (1 raw).
        std::uint32_t m_mostDetailedMip = 0;
        // The default takes every level from the most detailed one down: with 10 levels and a most
        // detailed mip of 2, the view shows the 8 levels from 2 to 9.
        std::uint32_t m_mipLevels = 0xFFFFFFFF;
        std::uint32_t m_firstArraySlice = 0;
        std::uint32_t m_arraySize = 1;
        std::uint32_t m_firstElement = 0;
        std::uint32_t m_numElements = 0;
        std::uint32_t m_bufferFlags = 0;
    };

    // The mip slice picks a single level, as a target is written one level at a time. The
    // dimension starts as Unknown and must be set before the other fields have a meaning.
    struct SRenderTargetViewDesc
    {
        std::uint32_t m_format = 0;
        TRtvDimension m_viewDimension = TRtvDimension::Unknown;
        std::uint32_t m_mipSlice = 0;
        // Arrays: first slice and size; 3D: first w slice and w size (0xFFFFFFFF: to the end).
        std::uint32_t m_firstArraySlice = 0;
        std::uint32_t m_arraySize = 1;
        std::uint32_t m_firstElement = 0;
        std::uint32_t m_numElements = 0;
    };

    struct SDepthStencilViewDesc
    {
        std::uint32_t m_format = 0;
        TDsvDimension m_viewDimension = TDsvDimension::Unknown;
        // In Direct3D these bits make depth or stencil read-only in the view, which lets the same
        // texture be bound for reading in a shader meanwhile.
        std::uint32_t m_flags = 0;
        std::uint32_t m_mipSlice = 0;
        std::uint32_t m_firstArraySlice = 0;
        std::uint32_t m_arraySize = 1;
    };

    struct SUnorderedAccessViewDesc
    {
        std::uint32_t m_format = 0;
        TUavDimension m_viewDimension = TUavDimension::Unknown;
        std::uint32_t m_mipSlice = 0;
        // Arrays: first slice and size; 3D: first w slice and w size.
        std::uint32_t m_firstArraySlice = 0;
        // The default of 1 selects a single slice, for a volume as well, so a view of a whole
        // volume needs its size set.
        std::uint32_t m_arraySize = 1;
        // Buffers: first element, element count, BufferUavFlag bits.
        std::uint32_t m_firstElement = 0;
        std::uint32_t m_numElements = 0;
        std::uint32_t m_bufferFlags = 0;
    };

    // The defaults pass the source through even if blending is on: source times one plus
    // destination times zero. The mask 0xF writes all four channels.
    struct SRenderTargetBlendDesc
    {
        std::uint32_t m_blendEnable = 0;
        TBlend m_srcBlend = TBlend::One;
        TBlend m_destBlend = TBlend::Zero;
        TBlendOp m_blendOp = TBlendOp::Add;
        TBlend m_srcBlendAlpha = TBlend::One;
        TBlend m_destBlendAlpha = TBlend::Zero;
        TBlendOp m_blendOpAlpha = TBlendOp::Add;
        std::uint8_t m_renderTargetWriteMask = 0xF;
    };

    struct SBlendDesc
    {
        std::uint32_t m_alphaToCoverageEnable = 0;
        // While this is 0, entry 0 of the array holds for every target and the other entries are
        // ignored.
        std::uint32_t m_independentBlendEnable = 0;
        SRenderTargetBlendDesc m_renderTarget[RenderTargetSlots];
    };

    // Not an extension of the older record: the logic-op switch sits second and the operation
    // before the write mask, which shifts the fields around them. Conversion between the two has
    // to go field by field.
    struct SRenderTargetBlendDesc1
    {
        std::uint32_t m_blendEnable = 0;
        std::uint32_t m_logicOpEnable = 0;
        TBlend m_srcBlend = TBlend::One;
        TBlend m_destBlend = TBlend::Zero;
        TBlendOp m_blendOp = TBlendOp::Add;
        TBlend m_srcBlendAlpha = TBlend::One;
        TBlend m_destBlendAlpha = TBlend::Zero;
        TBlendOp m_blendOpAlpha = TBlendOp::Add;
        TLogicOp m_logicOp = TLogicOp::Noop;
        std::uint8_t m_renderTargetWriteMask = 0xF;
    };

    // The array elements differ in size from those of SBlendDesc, so only the two leading switches
    // lie at the same offsets in both.
    struct SBlendDesc1
    {
        std::uint32_t m_alphaToCoverageEnable = 0;
        std::uint32_t m_independentBlendEnable = 0;
        SRenderTargetBlendDesc1 m_renderTarget[RenderTargetSlots];
    };

    // With these defaults the stencil test passes for any value and leaves the buffer unchanged,
    // so a face left alone is harmless when stencil is turned on for the other.
    struct SDepthStencilOpDesc
    {
        TStencilOp m_stencilFailOp = TStencilOp::Keep;
        TStencilOp m_stencilDepthFailOp = TStencilOp::Keep;
        TStencilOp m_stencilPassOp = TStencilOp::Keep;
        TComparison m_stencilFunc = TComparison::Always;
    };

    // The defaults are those of Direct3D for an unset state: depth tested with Less and written,
    // stencil off. The two masks are single bytes, so moving them would change the padding and
    // with it the offsets of both faces.
    struct SDepthStencilDesc
    {
        std::uint32_t m_depthEnable = 1;
        TDepthWriteMask m_depthWriteMask = TDepthWriteMask::All;
        TComparison m_depthFunc = TComparison::Less;
        std::uint32_t m_stencilEnable = 0;
        std::uint8_t m_stencilReadMask = 0xFF;
        std::uint8_t m_stencilWriteMask = 0xFF;
        SDepthStencilOpDesc m_frontFace;
        SDepthStencilOpDesc m_backFace;
    };

    // Also the Direct3D defaults. Depth clipping is the one switch that starts on; a record
    // cleared to zero bytes would therefore not equal a default one.
    struct SRasterizerDesc
    {
        TFill m_fillMode = TFill::Solid;
        TCull m_cullMode = TCull::Back;
        std::uint32_t m_frontCounterClockwise = 0;
        std::int32_t m_depthBias = 0;
        float m_depthBiasClamp = 0.0f;
        float m_slopeScaledDepthBias = 0.0f;
        std::uint32_t m_depthClipEnable = 1;
        std::uint32_t m_scissorEnable = 0;
        std::uint32_t m_multisampleEnable = 0;
        std::uint32_t m_antialiasedLineEnable = 0;
    };

    struct SRasterizerDesc1 : SRasterizerDesc
    {
        std::uint32_t m_forcedSampleCount = 0;
    };

    // Direct3D's default sampler: trilinear, clamped, no comparison. The level range spans the
    // finite floats, so it does not limit the mip choice; narrowing it restricts sampling to fewer
    // levels.
    struct SSamplerDesc
    {
        std::uint32_t m_filter = Filter::MinMagMipLinear;
        TTextureAddress m_addressU = TTextureAddress::Clamp;
        TTextureAddress m_addressV = TTextureAddress::Clamp;
        TTextureAddress m_addressW = TTextureAddress::Clamp;
        float m_mipLodBias = 0.0f;
        std::uint32_t m_maxAnisotropy = 1;
        TComparison m_comparisonFunc = TComparison::Never;
        float m_borderColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        float m_minLod = -3.402823466e+38f;
        float m_maxLod = 3.402823466e+38f;
    };

    struct SInputElementDesc
    {
        // A borrowed string. Equal names at different addresses give different byte images, so a
        // comparison or hash by content must follow this pointer.
        const char* m_semanticName = nullptr;
        std::uint32_t m_semanticIndex = 0;
        std::uint32_t m_format = 0;
        std::uint32_t m_inputSlot = 0;
        // The default of 0 is a real offset, the start of the slot's element. Several elements
        // left at it in one slot would read the same bytes.
        std::uint32_t m_alignedByteOffset = 0;
        TInputClassification m_inputSlotClass = TInputClassification::PerVertex;
        // Counts the instances drawn before the next element is fetched. It applies to
        // per-instance data and stays 0 for per-vertex data.
        std::uint32_t m_instanceDataStepRate = 0;
    };

    struct SQueryDesc
    {
        TQuery m_query = TQuery::Event;
        std::uint32_t m_miscFlags = 0;
    };

    struct SQueryDesc1 : SQueryDesc
    {
        TContextType m_contextType = TContextType::All;
    };

    // Turns timestamp ticks into time: at a frequency of 1000000000, a difference of 2000000 ticks
    // is 2 ms. If m_disjoint is not 0, the clock was interrupted and the timestamps taken within
    // the query must be discarded.
    struct SQueryDataTimestampDisjoint
    {
        std::uint64_t m_frequency = 0;
        std::uint32_t m_disjoint = 0;
    };

    // Eleven 64-bit counters, 88 bytes. The order is not that of the pipeline: hull and domain
    // counts follow the pixel count, so a producer should fill them by name.
    struct SQueryDataPipelineStatistics
    {
        std::uint64_t m_iaVertices = 0;
        std::uint64_t m_iaPrimitives = 0;
        std::uint64_t m_vsInvocations = 0;
        std::uint64_t m_gsInvocations = 0;
        std::uint64_t m_gsPrimitives = 0;
        std::uint64_t m_cInvocations = 0;
        std::uint64_t m_cPrimitives = 0;
        std::uint64_t m_psInvocations = 0;
        std::uint64_t m_hsInvocations = 0;
        std::uint64_t m_dsInvocations = 0;
        std::uint64_t m_csInvocations = 0;
    };

    // Fourteen 32-bit booleans, 56 bytes, in the platform's order.
    struct SFeatureDataOptions
    {
        std::uint32_t m_outputMergerLogicOp = 0;
        std::uint32_t m_uavOnlyRenderingForcedSampleCount = 0;
        std::uint32_t m_discardApisSeenByDriver = 0;
        std::uint32_t m_flagsForUpdateAndCopySeenByDriver = 0;
        std::uint32_t m_clearView = 0;
        std::uint32_t m_copyWithOverlap = 0;
        std::uint32_t m_constantBufferPartialUpdate = 0;
        std::uint32_t m_constantBufferOffsetting = 0;
        std::uint32_t m_mapNoOverwriteOnDynamicConstantBuffer = 0;
        std::uint32_t m_mapNoOverwriteOnDynamicBufferSRV = 0;
        std::uint32_t m_multisampleRtvWithForcedSampleCountOne = 0;
        std::uint32_t m_sad4ShaderInstructions = 0;
        std::uint32_t m_extendedDoublesShaderInstructions = 0;
        std::uint32_t m_extendedResourceSharing = 0;
    };
    // Fourteen fields of 4 bytes make 56. An added, dropped or widened field stops the build here,
    // though a change of order would not.
    static_assert(sizeof(SFeatureDataOptions) == 56);

    struct SFeatureDataDoubles
    {
        std::uint32_t m_doublePrecisionFloatShaderOps = 0;
    };

    struct SFeatureDataThreading
    {
        std::uint32_t m_driverConcurrentCreates = 0;
        std::uint32_t m_driverCommandLists = 0;
    };

    // Goes both ways: the caller sets the format and the check fills in the support bits for it.
    struct SFeatureDataFormatSupport
    {
        std::uint32_t m_format = 0;
        std::uint32_t m_formatSupport = 0;
    };

    // Filter of the debug layer's message queue, kept by CInfoQueue for inspection.
    struct SInfoQueueFilterDesc
    {
        std::uint32_t m_numCategories = 0;
        const std::uint32_t* m_categoryList = nullptr;
        std::uint32_t m_numSeverities = 0;
        const std::uint32_t* m_severityList = nullptr;
        std::uint32_t m_numIds = 0;
        const std::uint32_t* m_idList = nullptr;
    };

    struct SInfoQueueFilter
    {
        SInfoQueueFilterDesc m_allowList;
        SInfoQueueFilterDesc m_denyList;
    };

    // DXGI records.
    struct SLuid
    {
        // The low half is unsigned and only the high half carries a sign, so joining them into 64
        // bits needs no masking of the low part.
        std::uint32_t m_lowPart = 0;
        std::int32_t m_highPart = 0;
    };

    struct SAdapterDesc1
    {
        // UTF-16 units of 2 bytes, as on the platform; wchar_t has 4 on Linux and would double the
        // array. The 256 bytes here and the four 32-bit ids put the next field at 272, a multiple
        // of 8, with no padding. Text must leave room for the terminating zero.
        char16_t m_description[128] = {};
        std::uint32_t m_vendorId = 0;
        std::uint32_t m_deviceId = 0;
        std::uint32_t m_subSysId = 0;
        std::uint32_t m_revision = 0;
        std::uint64_t m_dedicatedVideoMemory = 0;
        std::uint64_t m_dedicatedSystemMemory = 0;
        std::uint64_t m_sharedSystemMemory = 0;
        SLuid m_adapterLuid;
        std::uint32_t m_flags = 0;
    };

    struct SOutputDesc
    {
        char16_t m_deviceName[32] = {};
        SRect m_desktopCoordinates;
        std::uint32_t m_attachedToDesktop = 0;
        TModeRotation m_rotation = TModeRotation::Unspecified;
        void* m_monitor = nullptr;
    };

    // A fraction keeps rates exact: 60000 over 1001 is about 59.94 Hz. The default is 0 over 0, so
    // test the denominator before dividing.
    struct SRational
    {
        std::uint32_t m_numerator = 0;
        std::uint32_t m_denominator = 0;
    };

    struct SModeDesc
    {
        std::uint32_t m_width = 0;
        std::uint32_t m_height = 0;
        SRational m_refreshRate;
        std::uint32_t m_format = 0;
        std::uint32_t m_scanlineOrdering = 0;
        TScaling m_scaling = TScaling::Stretch;
    };

    // A window is named by its native handle (an X11 window id here, 0 for none).
    using WindowHandle = std::uintptr_t;

    // The older form holds the mode, window and windowed flag in one record.
    struct SSwapChainDesc
    {
        SModeDesc m_bufferDesc;
        SSampleDesc m_sampleDesc;
        std::uint32_t m_bufferUsage = 0;
        std::uint32_t m_bufferCount = 0;
        WindowHandle m_outputWindow = 0;
        std::uint32_t m_windowed = 1;
        TSwapEffect m_swapEffect = TSwapEffect::Discard;
        std::uint32_t m_flags = 0;
    };

    // The newer form has no window, refresh rate or windowed flag. The latter two moved to
    // SSwapChainFullscreenDesc, so converting from SSwapChainDesc fills both records and passes
    // the window separately.
    struct SSwapChainDesc1
    {
        std::uint32_t m_width = 0;
        std::uint32_t m_height = 0;
        std::uint32_t m_format = 0;
        std::uint32_t m_stereo = 0;
        SSampleDesc m_sampleDesc;
        std::uint32_t m_bufferUsage = 0;
        std::uint32_t m_bufferCount = 0;
        TScaling m_scaling = TScaling::Stretch;
        TSwapEffect m_swapEffect = TSwapEffect::Discard;
        TAlphaMode m_alphaMode = TAlphaMode::Unspecified;
        std::uint32_t m_flags = 0;
    };

    struct SSwapChainFullscreenDesc
    {
        SRational m_refreshRate;
        std::uint32_t m_scanlineOrdering = 0;
        TScaling m_scaling = TScaling::Stretch;
        std::uint32_t m_windowed = 1;
    };

    // The defaults, no rectangles and no scroll, stand for a whole new frame. The rectangle count
    // must match the array behind m_dirtyRects, which the caller owns.
    struct SPresentParameters
    {
        std::uint32_t m_dirtyRectsCount = 0;
        SRect* m_dirtyRects = nullptr;
        SRect* m_scrollRect = nullptr;
        void* m_scrollOffset = nullptr;
    };
} // namespace Orvane::D3D11
