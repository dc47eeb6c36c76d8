#pragma once
// Reads a SPIR-V module made by the HLSL front end through SPIRV-Cross: the Direct3D view of it (constant
// buffers laid out by Direct3D's packing rules, bound resources, signatures) and, for the translation, the
// std140 layout of every constant buffer with the table that moves Direct3D bytes into it.

#include "Platform/D3DCompiler/Detail/ShaderCode.h"

#include <spirv_cross/spirv_cross_c.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Orvane::D3DCompiler::Detail
{
    // The front end gives every register class its own binding range: bN, tN, sN, uN.
    enum class TRegisterClass : std::uint32_t
    {
        B = 0,
        T = 1,
        S = 2,
        U = 3,
    };
    constexpr std::uint32_t RegisterClassStride = 1024;

    struct SBlockInfo
    {
        spvc_variable_id var = 0;
        spvc_type_id blockType = 0;
        std::uint32_t reg = 0;
        bool active = false;
        std::uint32_t d3dSize = 0;
        std::uint32_t glSize = 0;
        std::vector<SCopyRange> ranges; // empty when both layouts are the same
        std::vector<std::pair<std::string, std::uint32_t>> members; // top-level member names, Direct3D offsets
    };

    struct SResourceInfo
    {
        spvc_variable_id var = 0;
        spvc_type_id baseType = 0;
        TRegisterClass registerClass = TRegisterClass::T;
        std::uint32_t reg = 0;
        bool active = false;
        std::uint32_t count = 1;    // array elements
        std::uint32_t stride = 0;   // storage buffers: element size as Direct3D packs it (tightly)
        bool sameLayout = true;     // storage buffers: the module's layout is Direct3D's
    };

    struct SIoVariable
    {
        spvc_variable_id var = 0;
        spvc_type_id typeId = 0;
        bool builtin = false;
        std::uint32_t location = 0;
        std::uint32_t components = 4;
        std::uint8_t componentType = 0; // 0 float, 1 int, 2 uint
        SReflParameter param;
    };

    struct SAnalysis
    {
        SReflection reflection;
        std::vector<SBlockInfo> blocks;
        std::vector<SResourceInfo> storageBuffers;
        std::vector<SResourceInfo> images;   // separate images (tN)
        std::vector<SResourceInfo> samplers; // separate samplers (sN)
        std::vector<SResourceInfo> storageImages;
        std::vector<SIoVariable> inputs;
        std::vector<SIoVariable> outputs;
    };

    // `rewriteStd140` rewrites the member offsets of every constant buffer to std140 in the compiler, so that
    // the GLSL back end declares plain std140 blocks.
    // `boolMembers` names the constant-buffer members that the source declares bool ("flag", "light.on"):
    // the module holds them as 32-bit integers.
    // `combined` names the arrays of combined samplers the translation made itself; any other combined sampler
    // is refused.
    bool analyseModule(spvc_compiler compiler, const std::vector<std::uint32_t>& spirv, TShaderKind kind,
                       bool rewriteStd140, SAnalysis& out, std::string& error,
                       const std::set<std::string>* boolMembers = nullptr,
                       const std::set<std::uint32_t>* combined = nullptr);

    // Splits "TEXCOORD12" into "TEXCOORD" and 12.
    void splitSemantic(const std::string& semantic, std::string& name, std::uint32_t& index);
} // namespace Orvane::D3DCompiler::Detail
