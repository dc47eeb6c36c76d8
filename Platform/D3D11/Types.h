/*
 * Defines the numbers that pass between the engine and the Direct3D 11 layer. Scoped enums hold
 * values of which exactly one applies, while the constants in the small namespaces are mostly bits
 * to be combined with a bitwise or. Many lists start at 1 or have gaps, so a number can't be
 * assumed to be a valid index, nor zero a valid choice. Similar lists number the same idea
 * differently, so values must be translated by name rather than cast from one type to another.
 */
#pragma once
// Result codes, enumerations and flag values of the Direct3D 11 / DXGI stand-in. The numeric values are
// the ones the engine stores and compares (format numbers, bind flags, result codes); the names are ours.

#include "Platform/Win32/TResult.h"

#include <cstdint>

namespace Orvane::D3D11
{
    using Platform::TResult;
    using Platform::succeeded;
    using Platform::failed;

    // Symbolic name ("E_INVALIDARG") and a one-line description of a result code, for error reports.
    const char* getResultName(TResult r);
    const char* getResultDescription(TResult r);

    // The top hex digit is the major version and the next one the minor: 0xB100 is 11.1. Later
    // levels therefore compare greater, and a minimum level can be tested with >=.
    enum class TFeatureLevel : std::uint32_t
    {
        Level9_1 = 0x9100,
        Level9_2 = 0x9200,
        Level9_3 = 0x9300,
        Level10_0 = 0xA000,
        Level10_1 = 0xA100,
        Level11_0 = 0xB000,
        Level11_1 = 0xB100,
    };

    enum class TDriverType : std::uint32_t
    {
        Unknown = 0,
        Hardware = 1,
        Reference = 2,
        Null = 3,
        Software = 4,
        Warp = 5,
    };

    // Device creation flags.
    namespace CreateFlag
    {
        constexpr std::uint32_t SingleThreaded = 0x1;
        constexpr std::uint32_t Debug = 0x2;
        constexpr std::uint32_t BgraSupport = 0x20;
    } // namespace CreateFlag

    enum class TUsage : std::uint32_t
    {
        Default = 0,
        Immutable = 1,
        Dynamic = 2,
        Staging = 3,
    };

    namespace Bind
    {
        // Each use is one bit, so a texture that is both drawn to and sampled has 0x20 | 0x8 =
        // 0x28.
        constexpr std::uint32_t VertexBuffer = 0x1;
        constexpr std::uint32_t IndexBuffer = 0x2;
        constexpr std::uint32_t ConstantBuffer = 0x4;
        constexpr std::uint32_t ShaderResource = 0x8;
        constexpr std::uint32_t StreamOutput = 0x10;
        constexpr std::uint32_t RenderTarget = 0x20;
        constexpr std::uint32_t DepthStencil = 0x40;
        constexpr std::uint32_t UnorderedAccess = 0x80;
    } // namespace Bind

    namespace CpuAccess
    {
        constexpr std::uint32_t Write = 0x10000;
        constexpr std::uint32_t Read = 0x20000;
    } // namespace CpuAccess

    namespace Misc
    {
        constexpr std::uint32_t GenerateMips = 0x1;
        constexpr std::uint32_t Shared = 0x2;
        constexpr std::uint32_t TextureCube = 0x4;
        constexpr std::uint32_t DrawIndirectArgs = 0x10;
        constexpr std::uint32_t BufferAllowRawViews = 0x20;
        constexpr std::uint32_t BufferStructured = 0x40;
    } // namespace Misc

    // These are consecutive numbers, not bits. Read | Write happens to give ReadWrite (1 | 2 = 3),
    // but WriteNoOverwrite (5) does not contain Read (1), so compare whole values instead of
    // masking.
    enum class TMap : std::uint32_t
    {
        Read = 1,
        Write = 2,
        ReadWrite = 3,
        WriteDiscard = 4,
        WriteNoOverwrite = 5,
    };

    namespace MapFlag
    {
        // In Direct3D 11 this makes a map of a busy resource return DXGI_ERROR_WAS_STILL_DRAWING
        // instead of blocking, so a caller that passes it has to handle that result.
        constexpr std::uint32_t DoNotWait = 0x100000;
    }

    namespace ClearFlag
    {
        constexpr std::uint32_t Depth = 0x1;
        constexpr std::uint32_t Stencil = 0x2;
    } // namespace ClearFlag

    namespace CopyFlag
    {
        constexpr std::uint32_t NoOverwrite = 0x1;
        constexpr std::uint32_t Discard = 0x2;
    } // namespace CopyFlag

    namespace AsyncGetDataFlag
    {
        // In Direct3D 11 a polling loop that always passes this may never finish, because the
        // commands it waits for might not have been submitted.
        constexpr std::uint32_t DoNotFlush = 0x1;
    }

    enum class TResourceDimension : std::uint32_t
    {
        Unknown = 0,
        Buffer = 1,
        Texture1D = 2,
        Texture2D = 3,
        Texture3D = 4,
    };

    // Shares its numbers with TRtvDimension up to Texture3D, but not with TResourceDimension: a 2D
    // texture is 4 here and 3 there.
    enum class TSrvDimension : std::uint32_t
    {
        Unknown = 0,
        Buffer = 1,
        Texture1D = 2,
        Texture1DArray = 3,
        Texture2D = 4,
        Texture2DArray = 5,
        Texture2DMS = 6,
        Texture2DMSArray = 7,
        Texture3D = 8,
        TextureCube = 9,
        TextureCubeArray = 10,
        BufferEx = 11,
    };

    enum class TRtvDimension : std::uint32_t
    {
        Unknown = 0,
        Buffer = 1,
        Texture1D = 2,
        Texture1DArray = 3,
        Texture2D = 4,
        Texture2DArray = 5,
        Texture2DMS = 6,
        Texture2DMSArray = 7,
        Texture3D = 8,
    };

    // There is no buffer entry, so the texture values sit one lower than in the other view lists:
    // Texture2D is 3 here and 4 in TSrvDimension.
    enum class TDsvDimension : std::uint32_t
    {
        Unknown = 0,
        Texture1D = 1,
        Texture1DArray = 2,
        Texture2D = 3,
        Texture2DArray = 4,
        Texture2DMS = 5,
        Texture2DMSArray = 6,
    };

    enum class TUavDimension : std::uint32_t
    {
        Unknown = 0,
        Buffer = 1,
        Texture1D = 2,
        Texture1DArray = 3,
        Texture2D = 4,
        Texture2DArray = 5,
        // Skips 6 and 7, the multisampled entries of the shader resource and render target lists,
        // so that 3D textures keep the value 8 in all three.
        Texture3D = 8,
    };

    namespace BufferUavFlag
    {
        constexpr std::uint32_t Raw = 0x1;
        constexpr std::uint32_t Append = 0x2;
        constexpr std::uint32_t Counter = 0x4;
    } // namespace BufferUavFlag

    namespace DsvFlag
    {
        constexpr std::uint32_t ReadOnlyDepth = 0x1;
        constexpr std::uint32_t ReadOnlyStencil = 0x2;
    } // namespace DsvFlag

    enum class TPrimitiveTopology : std::uint32_t
    {
        Undefined = 0,
        PointList = 1,
        LineList = 2,
        LineStrip = 3,
        TriangleList = 4,
        TriangleStrip = 5,
        // Patch lists are numbered 32 plus their control point count, up to 32 points. Only the
        // first has a name; a list of 4-point patches is 32 + 4 = 36.
        PatchList1 = 33,
    };

    enum class TInputClassification : std::uint32_t
    {
        PerVertex = 0,
        PerInstance = 1,
    };

    // A marker, not an offset: in Direct3D 11 it places the element right after the previous one
    // in the same slot. Test for it before doing arithmetic, since adding 4 would wrap round to 3.
    constexpr std::uint32_t AppendAlignedElement = 0xFFFFFFFF;

    // Starts at 1, so a zero-filled description holds no valid factor; the factor called Zero is
    // 1. The Src1 entries read the pixel shader's second colour output.
    enum class TBlend : std::uint32_t
    {
        Zero = 1,
        One = 2,
        SrcColor = 3,
        InvSrcColor = 4,
        SrcAlpha = 5,
        InvSrcAlpha = 6,
        DestAlpha = 7,
        InvDestAlpha = 8,
        DestColor = 9,
        InvDestColor = 10,
        SrcAlphaSat = 11,
        BlendFactor = 14,
        InvBlendFactor = 15,
        Src1Color = 16,
        InvSrc1Color = 17,
        Src1Alpha = 18,
        InvSrc1Alpha = 19,
    };

    enum class TBlendOp : std::uint32_t
    {
        Add = 1,
        Subtract = 2,
        RevSubtract = 3,
        Min = 4,
        Max = 5,
    };

    // Values after Clear follow from their position, ending with OrInverted at 15. Inserting or
    // reordering an entry would renumber those behind it.
    enum class TLogicOp : std::uint32_t
    {
        Clear = 0,
        Set,
        Copy,
        CopyInverted,
        Noop,
        Invert,
        And,
        Nand,
        Or,
        Nor,
        Xor,
        Equiv,
        AndReverse,
        AndInverted,
        OrReverse,
        OrInverted,
    };

    // Less one, each value is a mask of accepted outcomes: 1 for less, 2 for equal, 4 for greater.
    // GreaterEqual is 7 - 1 = 6 = 4 + 2, and Always is 8 - 1 = 7.
    enum class TComparison : std::uint32_t
    {
        Never = 1,
        Less = 2,
        Equal = 3,
        LessEqual = 4,
        Greater = 5,
        NotEqual = 6,
        GreaterEqual = 7,
        Always = 8,
    };

    enum class TStencilOp : std::uint32_t
    {
        Keep = 1,
        Zero = 2,
        Replace = 3,
        // The Sat forms stop at the ends of the range while Incr and Decr wrap: from 255 in an
        // 8-bit stencil, IncrSat stays at 255 and Incr gives 0.
        IncrSat = 4,
        DecrSat = 5,
        Invert = 6,
        Incr = 7,
        Decr = 8,
    };

    enum class TDepthWriteMask : std::uint32_t
    {
        Zero = 0,
        All = 1,
    };

    enum class TFill : std::uint32_t
    {
        Wireframe = 2,
        Solid = 3,
    };

    enum class TCull : std::uint32_t
    {
        None = 1,
        Front = 2,
        Back = 3,
    };

    // For a coordinate of 1.25, Wrap samples at 0.25, Mirror at 0.75 and Clamp at the edge, 1.0.
    enum class TTextureAddress : std::uint32_t
    {
        Wrap = 1,
        Mirror = 2,
        Clamp = 3,
        Border = 4,
        MirrorOnce = 5,
    };

    // Filter numbers: bits 0 (mip linear), 2 (mag linear), 4 (min linear), 6 (anisotropic), 7 (comparison).
    namespace Filter
    {
        constexpr std::uint32_t MinMagMipPoint = 0x00;
        constexpr std::uint32_t MinMagMipLinear = 0x15;
        constexpr std::uint32_t Anisotropic = 0x55;
        // Added to one of the filters above: a linear comparison filter is 0x15 | 0x80 = 0x95.
        // Mask it off before comparing with the plain filter values.
        constexpr std::uint32_t ComparisonBit = 0x80;
    } // namespace Filter

    enum class TQuery : std::uint32_t
    {
        Event = 0,
        Occlusion = 1,
        Timestamp = 2,
        TimestampDisjoint = 3,
        PipelineStatistics = 4,
        OcclusionPredicate = 5,
    };

    enum class TContextType : std::uint32_t
    {
        All = 0,
        Graphics3D = 1,
        Compute = 2,
        Copy = 3,
        Video = 4,
    };

    enum class TDeviceContextType : std::uint32_t
    {
        Immediate = 0,
        Deferred = 1,
    };

    enum class TFeature : std::uint32_t
    {
        Threading = 0,
        Doubles = 1,
        FormatSupport = 2,
        D3D11Options = 7,
    };

    // Runs from 0 without gaps, so a stage can index an array of ShaderStageCount entries once
    // cast to an integer.
    enum class TShaderStage : std::uint32_t
    {
        Vertex = 0,
        Hull = 1,
        Domain = 2,
        Geometry = 3,
        Pixel = 4,
        Compute = 5,
    };
    // Has to stay one more than the last stage, here Compute at 5.
    constexpr std::uint32_t ShaderStageCount = 6;

    // Slot counts of the pipeline.
    constexpr std::uint32_t ConstantBufferSlots = 14;
    constexpr std::uint32_t SamplerSlots = 16;
    // A bit mask over these slots needs two 64-bit words.
    constexpr std::uint32_t ShaderResourceSlots = 128;
    constexpr std::uint32_t UnorderedAccessSlots = 64;
    constexpr std::uint32_t VertexBufferSlots = 32;
    constexpr std::uint32_t RenderTargetSlots = 8;
    constexpr std::uint32_t ViewportSlots = 16;
    constexpr std::uint32_t InputElementLimit = 32;

    // Format support bits answered by CDevice::checkFormatSupport.
    namespace FormatSupport
    {
        // A format may have several of these bits. To require more than one, compare the masked
        // value with the whole mask: for Texture2D and RenderTarget, (bits & 0x4020) == 0x4020.
        constexpr std::uint32_t Buffer = 0x1;
        constexpr std::uint32_t IAVertexBuffer = 0x2;
        constexpr std::uint32_t IAIndexBuffer = 0x4;
        constexpr std::uint32_t Texture1D = 0x10;
        constexpr std::uint32_t Texture2D = 0x20;
        constexpr std::uint32_t Texture3D = 0x40;
        constexpr std::uint32_t TextureCube = 0x80;
        constexpr std::uint32_t ShaderSample = 0x200;
        constexpr std::uint32_t Mip = 0x1000;
        constexpr std::uint32_t MipAutogen = 0x2000;
        constexpr std::uint32_t RenderTarget = 0x4000;
        constexpr std::uint32_t Blendable = 0x8000;
        constexpr std::uint32_t DepthStencil = 0x10000;
        constexpr std::uint32_t MultisampleResolve = 0x40000;
        constexpr std::uint32_t Display = 0x80000;
        constexpr std::uint32_t MultisampleRenderTarget = 0x200000;
        constexpr std::uint32_t TypedUnorderedAccessView = 0x400000;
    } // namespace FormatSupport

    // DXGI swap chain values.
    enum class TSwapEffect : std::uint32_t
    {
        Discard = 0,
        Sequential = 1,
        FlipSequential = 3,
        FlipDiscard = 4,
    };

    enum class TScaling : std::uint32_t
    {
        Stretch = 0,
        None = 1,
        AspectRatioStretch = 2,
    };

    enum class TAlphaMode : std::uint32_t
    {
        Unspecified = 0,
        // Premultiplied colour is already scaled by alpha: half-transparent white is (0.5, 0.5,
        // 0.5, 0.5), but (1, 1, 1, 0.5) when Straight.
        Premultiplied = 1,
        Straight = 2,
        Ignore = 3,
    };

    namespace DxgiUsage
    {
        // Not interchangeable with the Bind flags: 0x10 means StreamOutput there, and shader input
        // is 0x8. Only the render target bit, 0x20, is the same in both.
        constexpr std::uint32_t ShaderInput = 0x10;
        constexpr std::uint32_t RenderTargetOutput = 0x20;
    } // namespace DxgiUsage

    namespace SwapChainFlag
    {
        constexpr std::uint32_t AllowModeSwitch = 0x2;
    }

    namespace FactoryFlag
    {
        constexpr std::uint32_t Debug = 0x1;
    }

    // From Identity on, the angle is (value - 1) * 90 degrees, so 4 gives 270. Unspecified has to
    // be handled before using that formula.
    enum class TModeRotation : std::uint32_t
    {
        Unspecified = 0,
        Identity = 1,
        Rotate90 = 2,
        Rotate180 = 3,
        Rotate270 = 4,
    };

    // Flags of CDevice::reportLiveObjects.
    namespace ReportLiveFlag
    {
        // The two bits can be combined, 0x3 asking for both.
        constexpr std::uint32_t Summary = 0x1;
        constexpr std::uint32_t Detail = 0x2;
    } // namespace ReportLiveFlag
} // namespace Orvane::D3D11
