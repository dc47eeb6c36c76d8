#pragma once
// Translation of a compiled code object into GLSL 4.50 core source plus the tables the device needs to
// bind Direct3D registers to GL objects.
//
// What the GLSL guarantees:
// - No binding layouts on uniform blocks, samplers, images or storage buffers: the device assigns binding
//   points and texture units per program (names carry a per-stage prefix so two stages never collide).
// - Vertex inputs carry layout(location = L); match input-layout elements to them by semantic and index.
// - Stage-to-stage varyings have no location and link by name: the name is derived from the semantic and
//   the stage that reads it, so both sides of one linkage agree. System values map to GL built-ins.
//   Pixel outputs SV_TargetN have location N.
// - Names, with <p> the stage prefix (vs, gs, ps, cs): uniform blocks "<p>_cb<N>"; combined samplers
//   "<p>_t<T>_s<S>", or "<p>_t<T>" for a texture only read with Load (arrays: element 0's registers); storage blocks "<p>_t<N>" and
//   "<p>_u<N>"; images "<p>_u<N>"; vertex inputs "vs_in_<SEMANTIC><index>"; varyings
//   "<reader>_<SEMANTIC><index>" ("ps_TEXCOORD0"); pixel outputs "ps_target<N>".
// - Matrices: the bytes Direct3D would upload, repacked by the copy ranges, give the same result.
// - Clip space stays Direct3D's (z in 0..1); the device sets the GL side up to match.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Orvane::D3DCompiler
{
    // Same order as the Direct3D stand-in's shader stages.
    enum class TShaderKind : std::uint8_t
    {
        Vertex,
        Hull,
        Domain,
        Geometry,
        Pixel,
        Compute,
    };

    struct SCopyRange
    {
        std::uint32_t d3dOffset;
        std::uint32_t glOffset;
        std::uint32_t size;
    };

    // One constant buffer bN.
    struct SUniformBlock
    {
        std::uint32_t reg = 0;         // N of bN
        std::string glName;            // GLSL block name (glGetUniformBlockIndex)
        std::uint32_t d3dSize = 0;     // bytes of the Direct3D layout (multiple of 16)
        std::uint32_t glSize = 0;      // bytes of the std140 block
        std::vector<SCopyRange> ranges; // Direct3D bytes -> std140 bytes; empty = identical layout: copy
                                        // d3dSize bytes as they are (glSize is never smaller)
    };

    enum class TSamplerKind : std::uint8_t
    {
        Tex1D,
        Tex1DArray,
        Tex2D,
        Tex2DArray,
        Tex2DMS,
        Tex2DMSArray,
        Tex3D,
        Cube,
        CubeArray,
        Buffer,
    };

    // One texture/sampler pair the shader uses = one GLSL sampler uniform.
    struct SCombinedSampler
    {
        std::string glName;          // uniform name (glGetUniformLocation -> texture unit)
        std::uint32_t textureReg = 0; // N of tN
        std::int32_t samplerReg = -1; // N of sN; -1 = no sampler (Load): bind no sampler object
        TSamplerKind kind = TSamplerKind::Tex2D;
        bool shadow = false;          // comparison sampling (sampler2DShadow etc.)
        std::uint32_t count = 1;      // > 1: an array of textures; element i is register textureReg + i
        bool samplerArray = false;    // element i also takes sampler register samplerReg + i
    };

    // RWTextureXD at uN (glBindImageTexture).
    struct SImageBinding
    {
        std::string glName;
        std::uint32_t reg = 0;
        TSamplerKind kind = TSamplerKind::Tex2D;
    };

    // (RW)StructuredBuffer / (RW)ByteAddressBuffer at tN (uav false) or uN (uav true): a shader storage block.
    struct SStorageBuffer
    {
        std::string glName; // block name (glGetProgramResourceIndex(GL_SHADER_STORAGE_BLOCK))
        std::uint32_t reg = 0;
        bool uav = false;
        std::uint32_t stride = 0; // element size of a structured buffer; 4 for byte-address buffers
    };

    struct SVarying
    {
        std::string semantic;         // upper case, without index ("TEXCOORD", "SV_POSITION")
        std::uint32_t index = 0;      // semantic index
        std::uint32_t location = 0;   // vertex inputs: attribute location; pixel outputs: render target
        std::string glName;           // GLSL name (empty for system values)
        std::uint32_t components = 4; // 1..4
        std::uint8_t componentType = 0; // 0 float, 1 int, 2 uint
        bool systemValue = false;     // SV_* mapped to a GL built-in (no location, no name)
    };

    // A loop over a constant-buffer count that the translation unrolled (the light loop over "the first n of 5
    // shadow maps"). llvmpipe runs both sides of every if, so each element's guarded block costs as much as a
    // taken one; a program made with the count's current value in place of the member folds away the blocks
    // past it (specialiseCounts).
    //
    // A guard without a counter is a selector: a scalar int or uint member that ifs compare with numbers (the tone
    // mapper's id). A program made with its value (0 to MaxSelectorValue; others keep the member) folds the
    // branches not taken.
    constexpr std::uint32_t MaxSelectorValue = 13;

    struct SCountGuard
    {
        std::string counter;          // the loop's counter in the GLSL; empty for a selector
        std::string bound;            // the member expression the guards compare with ("ps_cb5_._orvane_lightCount")
        std::uint32_t reg = 0;        // N of the bN holding it
        std::uint32_t d3dOffset = 0;  // its byte offset in the Direct3D layout
        bool isUnsigned = false;      // uint, else int
        std::uint32_t first = 0;      // elements [first, end) were unrolled
        std::uint32_t end = 0;        // a selector: the largest value specialised
    };

    struct STranslatedShader
    {
        TShaderKind kind = TShaderKind::Vertex;
        std::string glsl; // "#version 450 core" source, ready for glShaderSource
        std::vector<SUniformBlock> uniformBlocks;
        std::vector<SCombinedSampler> samplers;
        std::vector<SImageBinding> images;
        std::vector<SStorageBuffer> storageBuffers;
        std::vector<SVarying> inputs;
        std::vector<SVarying> outputs;
        std::uint32_t threadGroup[3] = {1, 1, 1}; // compute
        std::vector<SCountGuard> countGuards;
    };

    // The GLSL with the guards of count i compared with counts[i] instead of the member: the program of a draw
    // whose constant buffer holds these values. A count past the last element unrolled needs no more than the
    // last; a negative int count is none. A selector's reads become counts[i] when it is 0 to its end.
    std::string specialiseCounts(const std::string& glsl, const std::vector<SCountGuard>& guards,
                                 const std::vector<std::int64_t>& counts);

    // What a translation reads of a code object (its kind and SPIR-V), less the names of function variables, which
    // the GLSL carries as labels only: code objects of equal identity translate to programs that differ in nothing
    // but those names (a material compiled twice whose temporaries are named after its node ids). Empty for a
    // malformed object.
    std::string programIdentity(const void* code, std::size_t size);

    // A compiled code object into GLSL + tables. `nextStage` names the stage that reads a vertex (or domain)
    // shader's outputs (Pixel, or Geometry when a geometry shader follows); it changes only the varying
    // names. False with a readable message on a malformed object or a construct the translation cannot
    // express.
    bool translateShader(const void* code, std::size_t size, STranslatedShader& out, std::string& error,
                         TShaderKind nextStage = TShaderKind::Pixel);
} // namespace Orvane::D3DCompiler
