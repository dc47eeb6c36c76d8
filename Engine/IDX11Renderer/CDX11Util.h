#pragma once

#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/Device/CDeviceMemory.h"
#include "IRenderer/3DRenderer/Device/CDevicePipelineObjects.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"
#include "IRenderer/3DRenderer/STextureDesc.h"
#include "Platform/D3D11/Descs.h"
#include "Platform/D3D11/CResource.h"
#include "Platform/D3DCompiler/Types.h"
#include "IKernel/Types/CUCString.h"

#include <cstdint>

namespace Orvane::D3DCompiler
{
    class CShaderReflection;
    class CShaderReflectionType;
} // namespace Orvane::D3DCompiler

namespace Orvane::Engine
{
    class C3DRenderer;
    struct SShaderBindings;
    struct SShaderConstantMemberInfo;
    // Shader stages of the device layer, one bit each.
    namespace ShaderStage
    {
        inline constexpr std::uint32_t Vertex = 1;
        inline constexpr std::uint32_t Pixel = 2;
        inline constexpr std::uint32_t Geometry = 4;
        inline constexpr std::uint32_t Compute = 8;
        inline constexpr std::uint32_t Hull = 16;
        inline constexpr std::uint32_t Domain = 32;
    } // namespace ShaderStage

    // Every conversion of the engine's enumerations and descriptions into Direct3D 11 and compiler values.
    // A value without a counterpart throws, unless a default is named.
    class CDX11Util
    {
    public:
        // Throws "Unknown primitive topology!\n" outside 1 to 5.
        static D3D11::TPrimitiveTopology getPrimitiveTopology(TPrimitiveType type);
        // Compiler flags of the engine's compile options (bits without meaning are ignored).
        static std::uint32_t getShaderCompileFlags(std::uint32_t flags);
        // Throws "Unsupported shader type!\n" for types constants cannot have; 0 for scalars of other types.
        static TShaderConstantType getShaderConstantType(const D3DCompiler::SShaderTypeDesc& desc);
        // Bytes the constant covers in its buffer; 0xFFFFFFFF for structures and scalars of other types.
        static std::uint32_t getShaderConstantSize(const D3DCompiler::SShaderTypeDesc& desc);
        // ONE for a value outside the table.
        static D3D11::TBlend getBlendFactor(std::uint32_t factor);
        // ADD for every value but 1 (subtract) and 2 (reverse subtract).
        static D3D11::TBlendOp getBlendOperation(std::uint32_t operation);
        static bool canGenerateMips(std::uint32_t format);
        // Throw "Unrecognized texture address mode!\n" outside 0 to 3.
        static D3D11::TTextureAddress getTextureAddressMode(TTexAddressMode mode);
        static D3D11::TTextureAddress getDeviceAddressMode(std::uint32_t mode);
        // Throws "Invalid memory type for texture 2D.\n" outside 1 to 4.
        static void getTextureMemoryUsage(std::uint32_t memoryType, D3D11::TUsage& usage, std::uint32_t& cpuAccess);
        // Throws "Invalid comparison function.\n" outside 0 to 7.
        static D3D11::TComparison getComparisonFunc(std::uint32_t function);
        // Throw "Too many blend targets.\n" past 8 targets.
        static void getBlendDesc(const SPipelineBlendDesc& desc, D3D11::SBlendDesc& out);
        static void getBlendDesc1(const SPipelineBlendDesc& desc, D3D11::SBlendDesc1& out);
        // Throws "Invalid logic operation.\n" outside 0 to 15.
        static D3D11::TLogicOp getLogicOp(std::uint32_t operation);
        // The texture resource behind a device render-target or depth-stencil view (null when it has none)
        // and the subresource the view shows; other targets throw "Unrecognized framebuffer target type.\n".
        static D3D11::CResource* getFramebufferTargetResource(IDeviceFramebufferTarget* target,
                                                              std::uint32_t& subresource);

        // Compiler profiles by shader model (1 SM2.0 to 5 SM5.0); "" where the stage has none.
        static const char* getVertexShaderProfile(std::int32_t shaderModel);
        static const char* getPixelShaderProfile(std::int32_t shaderModel);
        static const char* getGeometryShaderProfile(std::int32_t shaderModel);
        static const char* getComputeShaderProfile(std::int32_t shaderModel);
        static const char* getHullShaderProfile(std::int32_t shaderModel);
        static const char* getDomainShaderProfile(std::int32_t shaderModel);
        // The profile of a stage bit; throws "Bad shader type.\n" for any other stage value.
        static const char* getShaderProfile(std::uint32_t stage, std::uint32_t shaderModel);

        // The given defines, then SHADER_MODEL ("2", "3", "4", "4", "5" for models 1 to 5, else a null value),
        // then the terminating empty pair. The caller frees the array with delete[].
        static D3DCompiler::SShaderMacro* createShaderMacros(std::uint32_t count, const D3DCompiler::SShaderMacro* defines,
                                                            std::int32_t shaderModel);
        // The folder of a shader source file (aliases expanded, relative to the working folder), where its
        // includes are looked up first; empty without one.
        static CUCString getSourceFolder(const CString& fileName);

        // Enters a compiled shader's constant buffers, textures, samplers and UAVs into the bindings, with the
        // stage bit in their masks; the bindings' counts are set anew.
        static void reflectShader(const CString& name, C3DRenderer* renderer, D3DCompiler::CShaderReflection* reflection,
                                  SShaderBindings& bindings, std::uint32_t stage);
        // Bytes of a structure type packed in 16-byte registers.
        static std::uint32_t getStructSize(D3DCompiler::CShaderReflectionType* type);
        // The members of a structure type; the caller owns the entries (also when this throws).
        static void collectStructMembers(D3DCompiler::CShaderReflectionType* type,
                                         CArray<SShaderConstantMemberInfo*>& members);
    };
} // namespace Orvane::Engine
