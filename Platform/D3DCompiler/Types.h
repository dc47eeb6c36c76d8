/*
 * Holds the plain values that describe a compiled shader: flag words combined with bitwise or,
 * enumerations with fixed numbers, and one description struct for each kind of reflected item.
 * SShaderDesc is the top level, and its counts tell how many constant buffers, bound resources and
 * signature parameters there are. A buffer description in turn counts its variables, and a type
 * description its members. The structs have no destructors and hold names as bare pointers, so
 * copying a description copies the pointer and not the text. The numbers are shared with callers,
 * so none may be renumbered.
 */
#pragma once
// Result codes, flags, enumerations and descriptions of the shader compiler stand-in. Numeric values are the
// ones the engine passes and compares (compile and strip flags, resource kinds, system values); names are ours.

#include "Platform/Win32/TResult.h"

#include <cstdint>

namespace Orvane::D3DCompiler
{
    using Platform::TResult;
    using Platform::succeeded;
    using Platform::failed;

    namespace CompileFlag
    {
        constexpr std::uint32_t Debug = 0x1;
        constexpr std::uint32_t SkipValidation = 0x2;
        constexpr std::uint32_t SkipOptimization = 0x4;
        // Row and column order are two separate bits, so a flag word can have neither set, and a
        // clear bit here does not imply the other one. AvoidFlowControl and PreferFlowControl work
        // the same way.
        constexpr std::uint32_t PackMatrixRowMajor = 0x8;
        constexpr std::uint32_t PackMatrixColumnMajor = 0x10;
        constexpr std::uint32_t PartialPrecision = 0x20;
        constexpr std::uint32_t AvoidFlowControl = 0x200;
        constexpr std::uint32_t PreferFlowControl = 0x400;
        constexpr std::uint32_t EnableStrictness = 0x800;
        constexpr std::uint32_t EnableBackwardsCompatibility = 0x1000;
        constexpr std::uint32_t IeeeStrictness = 0x2000;
        // The levels share the two bits 0xC000 and are not independent flags. Level 2 has both
        // bits set, so testing only 0x4000 would also match it. Mask with 0xC000 and compare the
        // whole result. Level 1 is 0, which is also what a word naming no level gives.
        constexpr std::uint32_t OptimizationLevel0 = 0x4000;
        constexpr std::uint32_t OptimizationLevel1 = 0x0;
        constexpr std::uint32_t OptimizationLevel2 = 0xC000;
        constexpr std::uint32_t OptimizationLevel3 = 0x8000;
        constexpr std::uint32_t WarningsAreErrors = 0x40000;
    } // namespace CompileFlag

    namespace StripFlag
    {
        constexpr std::uint32_t ReflectionData = 0x1;
        constexpr std::uint32_t DebugInfo = 0x2;
        constexpr std::uint32_t TestBlobs = 0x4;
        constexpr std::uint32_t PrivateData = 0x8;
        constexpr std::uint32_t RootSignature = 0x10;
    } // namespace StripFlag

    enum class TIncludeType : std::uint32_t
    {
        Local = 0,
        System = 1,
    };

    // Program type inside SShaderDesc::version: (type << 16) | (major << 4) | minor.
    enum class TProgramType : std::uint32_t
    {
        Pixel = 0,
        Vertex = 1,
        Geometry = 2,
        Hull = 3,
        Domain = 4,
        Compute = 5,
    };
    // The cast is unchecked: 0x50050 gives 5, Compute, but an upper half above 5 gives a value
    // with no enumerator, so a switch over the result needs a default.
    inline TProgramType getProgramType(std::uint32_t version)
    {
        return static_cast<TProgramType>(version >> 16);
    }
    inline std::uint32_t getMajorVersion(std::uint32_t version)
    {
        // The mask drops the program type, which the shift leaves in place: 0x10041 >> 4 is
        // 0x1004, and & 0xF makes it 4.
        return (version >> 4) & 0xF;
    }
    inline std::uint32_t getMinorVersion(std::uint32_t version)
    {
        return version & 0xF;
    }

    enum class TCBufferType : std::uint32_t
    {
        CBuffer = 0,
        TBuffer = 1,
        InterfacePointers = 2,
        ResourceBindInfo = 3,
    };

    enum class TVariableClass : std::uint32_t
    {
        Scalar = 0,
        Vector = 1,
        MatrixRows = 2,
        MatrixColumns = 3,
        Object = 4,
        Struct = 5,
    };

    // The numbers jump from 3 to 19 and 39, so they cannot index a dense table.
    enum class TVariableType : std::uint32_t
    {
        Void = 0,
        Bool = 1,
        Int = 2,
        Float = 3,
        UInt = 19,
        Double = 39,
    };

    namespace VariableFlag
    {
        constexpr std::uint32_t UserPacked = 0x1;
        constexpr std::uint32_t Used = 0x2;
    } // namespace VariableFlag

    // Read-only and unordered-access kinds are interleaved: 5 and 7 are read-only while 4, 6 and 8
    // to 11 are UAVs. No single range comparison separates them, so test the values by name.
    enum class TInputType : std::uint32_t
    {
        CBuffer = 0,
        TBuffer = 1,
        Texture = 2,
        Sampler = 3,
        UavRwTyped = 4,
        Structured = 5,
        UavRwStructured = 6,
        ByteAddress = 7,
        UavRwByteAddress = 8,
        UavAppendStructured = 9,
        UavConsumeStructured = 10,
        UavRwStructuredWithCounter = 11,
    };

    namespace InputFlag
    {
        constexpr std::uint32_t UserPacked = 0x1;
        constexpr std::uint32_t ComparisonSampler = 0x2;
        constexpr std::uint32_t TextureComponent0 = 0x4;
        constexpr std::uint32_t TextureComponent1 = 0x8;
        // Mask over the two component bits, 0x4 | 0x8. Together they form one number from 0 to 3,
        // read as (flags & 0xC) >> 2.
        constexpr std::uint32_t TextureComponents = 0xC;
    } // namespace InputFlag

    enum class TReturnType : std::uint32_t
    {
        None = 0,
        UNorm = 1,
        SNorm = 2,
        SInt = 3,
        UInt = 4,
        Float = 5,
        Mixed = 6,
        Double = 7,
        Continued = 8,
    };

    // Resource dimension of a bound texture, buffer or UAV.
    enum class TResourceDimension : std::uint32_t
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

    // The numbering jumps from 10 to 64, where the pixel output values begin, so a table indexed
    // by this value needs a lookup and not a plain cast.
    enum class TSystemValue : std::uint32_t
    {
        Undefined = 0,
        Position = 1,
        ClipDistance = 2,
        CullDistance = 3,
        RenderTargetArrayIndex = 4,
        ViewportArrayIndex = 5,
        VertexId = 6,
        PrimitiveId = 7,
        InstanceId = 8,
        IsFrontFace = 9,
        SampleIndex = 10,
        Target = 64,
        Depth = 65,
        Coverage = 66,
        DepthGreaterEqual = 67,
        DepthLessEqual = 68,
    };

    enum class TComponentType : std::uint32_t
    {
        Unknown = 0,
        UInt32 = 1,
        SInt32 = 2,
        Float32 = 3,
    };

    // Geometry-shader input primitive.
    enum class TPrimitive : std::uint32_t
    {
        Undefined = 0,
        Point = 1,
        Line = 2,
        Triangle = 3,
        LineAdj = 6,
        TriangleAdj = 7,
    };

    // Geometry-shader output topology.
    enum class TPrimitiveTopology : std::uint32_t
    {
        Undefined = 0,
        PointList = 1,
        LineList = 2,
        LineStrip = 3,
        TriangleList = 4,
        TriangleStrip = 5,
    };

    // Unlike the description structs below, this one has no default initialisers, so a local
    // declared without braces holds indeterminate pointers.
    struct SShaderMacro
    {
        const char* name;
        const char* definition;
    };

    // The last three fields concern geometry shaders. Check getProgramType(version) before reading
    // a meaning into them, as their defaults are Undefined and 0.
    struct SShaderDesc
    {
        std::uint32_t version = 0;
        const char* creator = nullptr;
        std::uint32_t flags = 0; // compile flags
        std::uint32_t constantBuffers = 0;
        std::uint32_t boundResources = 0;
        std::uint32_t inputParameters = 0;
        std::uint32_t outputParameters = 0;
        std::uint32_t instructionCount = 0; // SPIR-V words of the code
        TPrimitive inputPrimitive = TPrimitive::Undefined;
        TPrimitiveTopology gsOutputTopology = TPrimitiveTopology::Undefined;
        std::uint32_t gsMaxOutputVertexCount = 0;
    };

    struct SShaderBufferDesc
    {
        const char* name = nullptr;
        TCBufferType type = TCBufferType::CBuffer;
        std::uint32_t variables = 0;
        // Because of the rounding this can exceed the end of the last variable: 20 bytes of
        // variables give a size of 32.
        std::uint32_t size = 0; // bytes, a multiple of 16
        std::uint32_t flags = 0;
    };

    struct SShaderVariableDesc
    {
        const char* name = nullptr;
        std::uint32_t startOffset = 0; // bytes from the start of the constant buffer
        std::uint32_t size = 0;
        std::uint32_t flags = 0; // VariableFlag
        const void* defaultValue = nullptr;
        // All ones stands for no slot, since 0 is a valid slot number. The same holds for
        // startSampler.
        std::uint32_t startTexture = 0xFFFFFFFF;
        std::uint32_t textureSize = 0;
        std::uint32_t startSampler = 0xFFFFFFFF;
        std::uint32_t samplerSize = 0;
    };

    struct SShaderTypeDesc
    {
        TVariableClass typeClass = TVariableClass::Scalar;
        TVariableType type = TVariableType::Void;
        std::uint32_t rows = 0;
        std::uint32_t columns = 0;
        // An array of one element reports 1, so 0 and 1 differ in meaning. Code that multiplies by
        // this count has to treat 0 as a single item.
        std::uint32_t elements = 0; // 0 when not an array
        std::uint32_t members = 0;
        // Add the offsets of the enclosing levels to get a position in the buffer: a member at 16
        // in a structure variable whose startOffset is 32 lies at byte 48.
        std::uint32_t offset = 0; // from the start of the parent structure
        const char* name = nullptr;
    };

    // Describes a run of consecutive slots: bindPoint 3 with bindCount 2 covers slots 3 and 4.
    struct SShaderInputBindDesc
    {
        const char* name = nullptr;
        TInputType type = TInputType::CBuffer;
        std::uint32_t bindPoint = 0;
        std::uint32_t bindCount = 0;
        std::uint32_t flags = 0; // InputFlag
        TReturnType returnType = TReturnType::None;
        TResourceDimension dimension = TResourceDimension::Unknown;
        // The meaning depends on type, so look at that field first: the same number is a sample
        // count for one resource and a byte stride for another.
        std::uint32_t numSamples = 0; // structured buffers: the element stride
    };

    // The semantic is split into its name and its number, so TEXCOORD3 is held as TEXCOORD with
    // semanticIndex 3. Compare both parts when matching the outputs of one stage with the inputs
    // of the next.
    struct SSignatureParameterDesc
    {
        const char* semanticName = nullptr;
        std::uint32_t semanticIndex = 0;
        std::uint32_t reg = 0;
        TSystemValue systemValueType = TSystemValue::Undefined;
        TComponentType componentType = TComponentType::Unknown;
        // One bit per register component, x in the lowest: 0x3 means x and y, 0xF all four.
        std::uint8_t mask = 0;
        std::uint8_t readWriteMask = 0;
        std::uint32_t stream = 0;
        std::uint32_t minPrecision = 0;
    };
} // namespace Orvane::D3DCompiler
