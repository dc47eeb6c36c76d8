/*
 * Translates the engine's pipeline, texture and shader settings into the values Direct3D 11 and
 * its shader compiler expect, and reflected shader types back into engine constant types and
 * sizes. The functions keep no state beyond constant tables, so calls do not depend on one
 * another. Blend descriptions take the longest path: both public versions go through
 * fillBlendDesc, which converts targets with convertTarget and the factor and operation lookups.
 * Unknown input is handled in two ways that callers must tell apart: some lookups raise an
 * exception, others return a default.
 */
#include "IDX11Renderer/CDX11Util.h"

#include "IDX11Renderer/Device/CDX11DeviceViews.h"
#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    namespace DX11UtilDetail
    {
        // Profiles per stage, by shader model 1 to 5.
        constexpr const char* VertexProfiles[5] = {"vs_4_0_level_9_3", "vs_4_0", "vs_4_0", "vs_4_1", "vs_5_0"};
        constexpr const char* PixelProfiles[5] = {"ps_4_0_level_9_3", "ps_4_0", "ps_4_0", "ps_4_1", "ps_5_0"};
        constexpr const char* GeometryProfiles[5] = {"", "gs_4_0", "gs_4_0", "gs_4_1", "gs_5_0"};
        // Compute profiles start at index 2: model 3 gives cs_4_0, although model 2 already has
        // 4_0 profiles for the vertex and pixel stages.
        constexpr const char* ComputeProfiles[5] = {"", "", "cs_4_0", "cs_4_1", "cs_5_0"};
        constexpr const char* HullProfiles[5] = {"", "hs_4_0", "hs_4_0", "hs_4_1", "hs_5_0"};
        constexpr const char* DomainProfiles[5] = {"", "ds_4_0", "ds_4_0", "ds_4_1", "ds_5_0"};

        // The 64-bit parameter holds signed and unsigned callers' values unchanged: -1 stays
        // negative and 0xFFFFFFFF stays large, so both miss the range and get the fallback string.
        // The array reference makes the compiler reject a table that does not have five entries.
        const char* profileOf(const char* const (&profiles)[5], std::int64_t shaderModel)
        {
            return shaderModel >= 1 && shaderModel <= 5 ? profiles[shaderModel - 1] : "";
        }

        template <class TTarget> void convertTarget(const SPipelineBlendTargetDesc& source, TTarget& target)
        {
            target.m_blendEnable = source.blendEnabled ? 1 : 0;
            target.m_srcBlend = CDX11Util::getBlendFactor(source.sourceColor);
            target.m_destBlend = CDX11Util::getBlendFactor(source.destinationColor);
            target.m_blendOp = CDX11Util::getBlendOperation(source.colorOperation);
            target.m_srcBlendAlpha = CDX11Util::getBlendFactor(source.sourceAlpha);
            target.m_destBlendAlpha = CDX11Util::getBlendFactor(source.destinationAlpha);
            target.m_blendOpAlpha = CDX11Util::getBlendOperation(source.alphaOperation);
            // Keeps the four channel bits and drops the rest, 0x1F becoming 0xF. The bits are not
            // reordered, so the source mask must use D3D11's order: red 1, green 2, blue 4, alpha
            // 8.
            target.m_renderTargetWriteMask = static_cast<std::uint8_t>(source.writeMask & 0xF);
        }

        // Fills the eight targets: the defaults without targets, each given target with independent blending,
        // else the first one everywhere. `finish` adds what the version 1 description has beyond.
        template <class TDesc, class TFinish> void fillBlendDesc(const SPipelineBlendDesc& desc, TDesc& out, TFinish finish)
        {
            // Resetting first means that slots the code below does not reach hold the defaults of
            // TDesc, not what the caller had in out.
            out = TDesc();
            out.m_alphaToCoverageEnable = desc.alphaToCoverage ? 1 : 0;
            out.m_independentBlendEnable = desc.independentBlend ? 1 : 0;
            // Must precede the loop below, which uses targetCount as its limit; a ninth target
            // would be written past the eight slots.
            if (desc.targetCount > D3D11::RenderTargetSlots)
            {
                ORVANE_RAISE(CInvalidDataException, "Too many blend targets.\n");
            }
            if (desc.targetCount == 0 || desc.targets == nullptr)
            {
                return;
            }
            // Slots from targetCount on keep their defaults: with three targets, slots 3 to 7 are
            // untouched.
            if (desc.independentBlend)
            {
                for (std::uint32_t i = 0; i < desc.targetCount; ++i)
                {
                    convertTarget(desc.targets[i], out.m_renderTarget[i]);
                    finish(out.m_renderTarget[i]);
                }
                return;
            }
            convertTarget(desc.targets[0], out.m_renderTarget[0]);
            finish(out.m_renderTarget[0]);
            // Runs after finish so that the copies carry the logic operation as well.
            for (std::uint32_t i = 1; i < D3D11::RenderTargetSlots; ++i)
            {
                out.m_renderTarget[i] = out.m_renderTarget[0];
            }
        }
    } // namespace DX11UtilDetail

    D3D11::TPrimitiveTopology CDX11Util::getPrimitiveTopology(TPrimitiveType type)
    {
        switch (type)
        {
        case TPrimitiveType::TriangleList:
            return D3D11::TPrimitiveTopology::TriangleList;
        case TPrimitiveType::TriangleStrip:
            return D3D11::TPrimitiveTopology::TriangleStrip;
        case TPrimitiveType::LineList:
            return D3D11::TPrimitiveTopology::LineList;
        case TPrimitiveType::LineStrip:
            return D3D11::TPrimitiveTopology::LineStrip;
        case TPrimitiveType::PointList:
            return D3D11::TPrimitiveTopology::PointList;
        default:
            break;
        }
        ORVANE_RAISE(CInvalidOperationException, "Unknown primitive topology!\n");
    }

    // Builds D3DCompile flags from the engine's bits. Strictness is always on, and bits 0x01 and
    // 0x04 add to it independently, while the optimization bits are alternatives. For example,
    // 0x85 gives strictness, IEEE strictness, debug information and level 3.
    std::uint32_t CDX11Util::getShaderCompileFlags(std::uint32_t flags)
    {
        std::uint32_t result = D3DCompiler::CompileFlag::EnableStrictness;
        if (flags & 0x01)
        {
            result |= D3DCompiler::CompileFlag::IeeeStrictness;
        }
        if (flags & 0x04)
        {
            result |= D3DCompiler::CompileFlag::Debug;
        }
        // In this chain the lowest set bit wins: 0x88 skips optimization and ignores level 3. The
        // choice must stay exclusive because D3DCompile encodes the levels in two shared bits,
        // where level 0 combined with level 3 reads as level 2.
        if (flags & 0x08)
        {
            result |= D3DCompiler::CompileFlag::SkipOptimization;
        }
        else if (flags & 0x10)
        {
            result |= D3DCompiler::CompileFlag::OptimizationLevel0;
        }
        else if (flags & 0x20)
        {
            // Level 1 is the compiler's default and has no flag.
        }
        else if (flags & 0x40)
        {
            result |= D3DCompiler::CompileFlag::OptimizationLevel2;
        }
        else if (flags & 0x80)
        {
            result |= D3DCompiler::CompileFlag::OptimizationLevel3;
        }
        return result;
    }

    // Looks at the type's class first and then at its component type. Array length plays no part;
    // getShaderConstantSize accounts for it.
    TShaderConstantType CDX11Util::getShaderConstantType(const D3DCompiler::SShaderTypeDesc& desc)
    {
        using D3DCompiler::TVariableClass;
        using D3DCompiler::TVariableType;
        switch (desc.typeClass)
        {
        case TVariableClass::Scalar:
            switch (desc.type)
            {
            case TVariableType::Bool:
                return TShaderConstantType::Bool;
            case TVariableType::Int:
                return TShaderConstantType::Int;
            case TVariableType::Float:
                return TShaderConstantType::Float;
            case TVariableType::UInt:
                return TShaderConstantType::UInt;
            default:
                // An unlisted scalar does not raise as an unlisted vector does. The caller gets
                // the value 0, and getShaderConstantSize answers 0xFFFFFFFF for the same type.
                return static_cast<TShaderConstantType>(0);
            }
        case TVariableClass::Vector:
        {
            static constexpr TShaderConstantType Ints[3] = {TShaderConstantType::Int2, TShaderConstantType::Int3,
                                                            TShaderConstantType::Int4};
            static constexpr TShaderConstantType Floats[3] = {TShaderConstantType::Float2, TShaderConstantType::Float3,
                                                              TShaderConstantType::Float4};
            static constexpr TShaderConstantType UInts[3] = {TShaderConstantType::UInt2, TShaderConstantType::UInt3,
                                                             TShaderConstantType::UInt4};
            if (desc.columns >= 2 && desc.columns <= 4)
            {
                const std::uint32_t index = desc.columns - 2;
                if (desc.type == TVariableType::Int)
                {
                    return Ints[index];
                }
                if (desc.type == TVariableType::Float)
                {
                    return Floats[index];
                }
                if (desc.type == TVariableType::UInt)
                {
                    return UInts[index];
                }
            }
            // Reached by vectors of other component types, such as bool, and by other column
            // counts; both end in the exception below.
            break;
        }
        // Row-major and column-major matrices give the same result, so a caller that needs the
        // layout must read it from typeClass. Other shapes, such as float3x3, raise.
        case TVariableClass::MatrixRows:
        case TVariableClass::MatrixColumns:
            if (desc.type == TVariableType::Float && desc.rows == 4 && desc.columns == 4)
            {
                return TShaderConstantType::Float4x4;
            }
            break;
        case TVariableClass::Struct:
            return TShaderConstantType::Struct;
        default:
            break;
        }
        ORVANE_RAISE(CInvalidOperationException, "Unsupported shader type!\n");
    }

    // Gives the size in bytes under HLSL constant buffer packing, where each array element starts
    // on a new 16-byte register but the last one is not padded to the end. Structs and unlisted
    // scalars give 0xFFFFFFFF, which callers must test for before using the result as a size.
    std::uint32_t CDX11Util::getShaderConstantSize(const D3DCompiler::SShaderTypeDesc& desc)
    {
        using D3DCompiler::TVariableClass;
        using D3DCompiler::TVariableType;
        const std::uint32_t elements = desc.elements;
        // Reflection reports 0 elements for a non-array, on which the array formulas would wrap
        // around: 0 * 16 - 12 is a huge unsigned number. One element gives the same size either
        // way.
        const bool array = elements >= 2;
        const bool numeric = desc.type == TVariableType::Int || desc.type == TVariableType::Float ||
                             desc.type == TVariableType::UInt;
        switch (desc.typeClass)
        {
        case TVariableClass::Scalar:
            if (desc.type == TVariableType::Bool)
            {
                return 4;
            }
            if (numeric)
            {
                // Full registers less the 12 unused bytes of the last one: float[4] takes 4 * 16 -
                // 12 = 52.
                return array ? elements * 16 - 12 : 4;
            }
            return 0xFFFFFFFF;
        case TVariableClass::Vector:
            if (numeric && desc.columns >= 2 && desc.columns <= 4)
            {
                // The last element counts just its own columns: float3[2] takes 2 * 16 - 4 = 28,
                // and a single float3 takes 12.
                return array ? elements * 16 - (4 - desc.columns) * 4 : desc.columns * 4;
            }
            break;
        case TVariableClass::MatrixRows:
        case TVariableClass::MatrixColumns:
            if (desc.type == TVariableType::Float && desc.rows == 4 && desc.columns == 4)
            {
                return array ? elements * 64 : 64;
            }
            break;
        case TVariableClass::Struct:
            return 0xFFFFFFFF;
        default:
            break;
        }
        ORVANE_RAISE(CInvalidOperationException, "Unsupported shader type!\n");
    }

    // Serves colour and alpha fields alike. D3D11 accepts no colour factors in the alpha fields,
    // so alpha factors must not be 2, 3, 6 or 7. A number past the table gives One.
    D3D11::TBlend CDX11Util::getBlendFactor(std::uint32_t factor)
    {
        using D3D11::TBlend;
        // The position is the engine's factor number and differs from D3D11's numbering, so
        // reordering the table changes the meaning of existing descriptions.
        static constexpr TBlend Factors[12] = {
            TBlend::Zero,     TBlend::One,         TBlend::DestColor, TBlend::InvDestColor,
            TBlend::DestAlpha, TBlend::InvDestAlpha, TBlend::SrcColor,  TBlend::InvSrcColor,
            TBlend::SrcAlpha, TBlend::InvSrcAlpha, TBlend::BlendFactor, TBlend::InvBlendFactor,
        };
        return factor < 12 ? Factors[factor] : TBlend::One;
    }

    // Subtract is source minus destination and RevSubtract the opposite. Operation 0 and unknown
    // numbers give Add.
    D3D11::TBlendOp CDX11Util::getBlendOperation(std::uint32_t operation)
    {
        switch (operation)
        {
        case 1:
            return D3D11::TBlendOp::Subtract;
        case 2:
            return D3D11::TBlendOp::RevSubtract;
        default:
            return D3D11::TBlendOp::Add;
        }
    }

    // Answers from a fixed list without asking the device, so a format gives false until it is
    // added as a case.
    bool CDX11Util::canGenerateMips(std::uint32_t format)
    {
        switch (format)
        {
        case 2:
        case 6:
        case 10:
        case 11:
        case 13:
        case 16:
        case 24:
        case 26:
        case 28:
        case 29:
        case 31:
        case 34:
        case 35:
        case 37:
        case 41:
        case 49:
        case 51:
        case 54:
        case 56:
        case 58:
        case 61:
        case 63:
        case 65:
            return true;
        default:
            return false;
        }
    }

    D3D11::TTextureAddress CDX11Util::getTextureAddressMode(TTexAddressMode mode)
    {
        switch (mode)
        {
        case TTexAddressMode::Wrap:
            return D3D11::TTextureAddress::Wrap;
        case TTexAddressMode::Mirror:
            return D3D11::TTextureAddress::Mirror;
        case TTexAddressMode::Clamp:
            return D3D11::TTextureAddress::Clamp;
        case TTexAddressMode::Border:
            return D3D11::TTextureAddress::Border;
        }
        ORVANE_RAISE(CInvalidOperationException, "Unrecognized texture address mode!\n");
    }

    // Same results as getTextureAddressMode, but from the plain numbers 0 to 3. They cannot simply
    // be cast, since D3D11 counts its address modes from 1.
    D3D11::TTextureAddress CDX11Util::getDeviceAddressMode(std::uint32_t mode)
    {
        switch (mode)
        {
        case 0:
            return D3D11::TTextureAddress::Wrap;
        case 1:
            return D3D11::TTextureAddress::Mirror;
        case 2:
            return D3D11::TTextureAddress::Clamp;
        case 3:
            return D3D11::TTextureAddress::Border;
        default:
            break;
        }
        ORVANE_RAISE(CInvalidOperationException, "Unrecognized texture address mode!\n");
    }

    // Writes both outputs together; an invalid type raises before either is touched.
    void CDX11Util::getTextureMemoryUsage(std::uint32_t memoryType, D3D11::TUsage& usage, std::uint32_t& cpuAccess)
    {
        switch (static_cast<TDeviceMemoryType>(memoryType))
        {
        // Staging textures cannot be bound to the pipeline: the GPU copies into this one, and the
        // CPU then maps it for reading.
        case TDeviceMemoryType::ReadBack:
            usage = D3D11::TUsage::Staging;
            cpuAccess = D3D11::CpuAccess::Read;
            return;
        case TDeviceMemoryType::Upload:
            usage = D3D11::TUsage::Staging;
            cpuAccess = D3D11::CpuAccess::Write;
            return;
        case TDeviceMemoryType::Dynamic:
            usage = D3D11::TUsage::Dynamic;
            cpuAccess = D3D11::CpuAccess::Write;
            return;
        case TDeviceMemoryType::DeviceLocal:
            usage = D3D11::TUsage::Default;
            // Without CPU access the texture cannot be mapped, so later changes come from copies,
            // updates or GPU writes.
            cpuAccess = 0;
            return;
        default:
            break;
        }
        ORVANE_RAISE(CInvalidDataException, "Invalid memory type for texture 2D.\n");
    }

    D3D11::TComparison CDX11Util::getComparisonFunc(std::uint32_t function)
    {
        using D3D11::TComparison;
        // Engine order, with Always second, where D3D11 itself puts it last. Function 1 therefore
        // gives Always and 2 gives Less.
        static constexpr TComparison Functions[8] = {
            TComparison::Never, TComparison::Always,   TComparison::Less,         TComparison::LessEqual,
            TComparison::Equal, TComparison::NotEqual, TComparison::GreaterEqual, TComparison::Greater,
        };
        // Guards the lookup, which has no bound of its own. Unlike getBlendFactor, a bad number
        // raises here.
        if (function >= 8)
        {
            ORVANE_RAISE(CInvalidDataException, "Invalid comparison function.\n");
        }
        return Functions[function];
    }

    void CDX11Util::getBlendDesc(const SPipelineBlendDesc& desc, D3D11::SBlendDesc& out)
    {
        DX11UtilDetail::fillBlendDesc(desc, out, [](D3D11::SRenderTargetBlendDesc&) {});
    }

    // With no targets the logic operation number is not looked up, so even an invalid one does not
    // raise.
    void CDX11Util::getBlendDesc1(const SPipelineBlendDesc& desc, D3D11::SBlendDesc1& out)
    {
        // Validated before any target is converted.
        const D3D11::TLogicOp logicOp = desc.targetCount > 0 ? getLogicOp(desc.logicOperation) : D3D11::TLogicOp::Noop;
        const std::uint32_t logicOpEnable = desc.logicOperationEnabled ? 1 : 0;
        // The description has one logic operation, so each converted target gets the same one.
        // D3D11.1 allows it only with independent blending off and blending disabled on the
        // target, which the caller's description has to respect.
        DX11UtilDetail::fillBlendDesc(desc, out, [&](D3D11::SRenderTargetBlendDesc1& target) {
            target.m_logicOpEnable = logicOpEnable;
            target.m_logicOp = logicOp;
        });
    }

    D3D11::TLogicOp CDX11Util::getLogicOp(std::uint32_t operation)
    {
        using D3D11::TLogicOp;
        // Indexed by the engine's number: 3 is Copy, 5 is Noop. The table length and the range
        // check below have to stay in step.
        static constexpr TLogicOp Operations[16] = {
            TLogicOp::Clear, TLogicOp::And,   TLogicOp::AndReverse, TLogicOp::Copy,
            TLogicOp::AndInverted, TLogicOp::Noop, TLogicOp::Xor, TLogicOp::Or,
            TLogicOp::Nor,   TLogicOp::Equiv, TLogicOp::Invert,     TLogicOp::OrReverse,
            TLogicOp::CopyInverted, TLogicOp::OrInverted, TLogicOp::Nand, TLogicOp::Set,
        };
        if (operation >= 16)
        {
            ORVANE_RAISE(CInvalidDataException, "Invalid logic operation.\n");
        }
        return Operations[operation];
    }

    // Like the other per-stage functions, does not raise for a model outside 1 to 5 but returns
    // profileOf's fallback string, so check the result before compiling with it.
    const char* CDX11Util::getVertexShaderProfile(std::int32_t shaderModel)
    {
        return DX11UtilDetail::profileOf(DX11UtilDetail::VertexProfiles, shaderModel);
    }

    const char* CDX11Util::getPixelShaderProfile(std::int32_t shaderModel)
    {
        return DX11UtilDetail::profileOf(DX11UtilDetail::PixelProfiles, shaderModel);
    }

    const char* CDX11Util::getGeometryShaderProfile(std::int32_t shaderModel)
    {
        return DX11UtilDetail::profileOf(DX11UtilDetail::GeometryProfiles, shaderModel);
    }

    const char* CDX11Util::getComputeShaderProfile(std::int32_t shaderModel)
    {
        return DX11UtilDetail::profileOf(DX11UtilDetail::ComputeProfiles, shaderModel);
    }

    const char* CDX11Util::getHullShaderProfile(std::int32_t shaderModel)
    {
        return DX11UtilDetail::profileOf(DX11UtilDetail::HullProfiles, shaderModel);
    }

    const char* CDX11Util::getDomainShaderProfile(std::int32_t shaderModel)
    {
        return DX11UtilDetail::profileOf(DX11UtilDetail::DomainProfiles, shaderModel);
    }

    // For a stage known only at run time. A bad stage raises, while a bad model still gives the
    // fallback string.
    const char* CDX11Util::getShaderProfile(std::uint32_t stage, std::uint32_t shaderModel)
    {
        switch (stage)
        {
        case ShaderStage::Vertex:
            return DX11UtilDetail::profileOf(DX11UtilDetail::VertexProfiles, shaderModel);
        case ShaderStage::Pixel:
            return DX11UtilDetail::profileOf(DX11UtilDetail::PixelProfiles, shaderModel);
        case ShaderStage::Geometry:
            return DX11UtilDetail::profileOf(DX11UtilDetail::GeometryProfiles, shaderModel);
        case ShaderStage::Compute:
            return DX11UtilDetail::profileOf(DX11UtilDetail::ComputeProfiles, shaderModel);
        case ShaderStage::Hull:
            return DX11UtilDetail::profileOf(DX11UtilDetail::HullProfiles, shaderModel);
        case ShaderStage::Domain:
            return DX11UtilDetail::profileOf(DX11UtilDetail::DomainProfiles, shaderModel);
        default:
            break;
        }
        ORVANE_RAISE(CInvalidDataException, "Bad shader type.\n");
    }

    // Copies the caller's defines and appends SHADER_MODEL, returning a new array that the caller
    // must release with delete[]. With count 3 it has five entries: 0 to 2 are the defines, 3 is
    // SHADER_MODEL and 4 is the terminator. With count 0, defines is not read and may be null.
    D3DCompiler::SShaderMacro* CDX11Util::createShaderMacros(std::uint32_t count,
                                                             const D3DCompiler::SShaderMacro* defines,
                                                             std::int32_t shaderModel)
    {
        // The macro's value is not the model number: model 1 defines 2, model 2 defines 3, and
        // models 3 and 4 both define 4.
        static constexpr const char* ModelValues[5] = {"2", "3", "4", "4", "5"};
        // The trailing parentheses clear the entries, which gives the last one the null name that
        // D3DCompile needs to find the end of the list. Widening count first keeps the sum from
        // wrapping in 32 bits.
        auto* macros = new D3DCompiler::SShaderMacro[std::size_t(count) + 2]();
        for (std::uint32_t i = 0; i < count; ++i)
        {
            macros[i] = defines[i];
        }
        macros[count].name = "SHADER_MODEL";
        macros[count].definition = shaderModel >= 1 && shaderModel <= 5 ? ModelValues[shaderModel - 1] : nullptr;
        return macros;
    }

    // Finds the resource and subresource behind a framebuffer view. The view's mip and its first
    // layer are used, so further layers of an array view are not addressed. A null or unrecognized
    // target raises and leaves subresource unchanged.
    D3D11::CResource* CDX11Util::getFramebufferTargetResource(IDeviceFramebufferTarget* target,
                                                               std::uint32_t& subresource)
    {
        CDeviceTexture* texture = nullptr;
        std::uint32_t mipSlice = 0;
        std::uint32_t firstSlice = 0;
        // Casting a null target yields null. A branch below is taken only if the reported type and
        // the actual class agree.
        const auto* renderTarget = dynamic_cast<const CDX11DeviceRenderTargetView*>(target);
        const auto* depthStencil = dynamic_cast<const CDX11DeviceDepthStencilView*>(target);
        if (target != nullptr && target->getTargetType() == TDeviceFramebufferTargetType::RenderTargetView &&
            renderTarget != nullptr)
        {
            texture = renderTarget->getTexture();
            mipSlice = renderTarget->getDesc().mipSlice;
            firstSlice = renderTarget->getDesc().firstLayer;
        }
        else if (target != nullptr && target->getTargetType() == TDeviceFramebufferTargetType::DepthStencilView &&
                 depthStencil != nullptr)
        {
            texture = depthStencil->getTexture();
            mipSlice = depthStencil->getDesc().mipSlice;
            firstSlice = depthStencil->getDesc().firstLayer;
        }
        else
        {
            ORVANE_RAISE(CInvalidDataException, "Unrecognized framebuffer target type.\n");
        }
        // The cast is unchecked, so the view's texture must be a CDX11DeviceTexture.
        D3D11::CTexture* resource = texture != nullptr ? static_cast<CDX11DeviceTexture*>(texture)->getResource() : nullptr;
        // D3D11 numbers subresources as mip + layer * mip count, so mip 1 of layer 2 in a texture
        // with 4 mips is 1 + 2 * 4 = 9. Without a resource the index is 0, which is also a valid
        // index, so callers must test the returned pointer.
        subresource = resource != nullptr ? resource->subresourceIndex(mipSlice, firstSlice) : 0;
        return resource;
    }
} // namespace Orvane::Engine
