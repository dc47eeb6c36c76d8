/*
 * These tests compile small HLSL shaders, translate the resulting code objects to GLSL, and check
 * both the text and the tables that come with it. The usual path runs from compileText to a code
 * object, then through translateOk or translateShader to an STranslatedShader, whose GLSL goes to
 * the reference front end for a verdict. Other tests hand in damaged or unsupported input and
 * expect a refusal with a message, or call the GLSL text rewrites directly. Translations are kept
 * for the whole process, so some tests depend on the order in which they ask for them.
 */
#include "ShaderTestUtil.h"

#include "Platform/D3DCompiler/Detail/LargeSwitches.h"
#include "Platform/D3DCompiler/Detail/ModuleCheck.h"
#include "Platform/D3DCompiler/Detail/SamplerLoops.h"
#include "Platform/D3DCompiler/Detail/ShaderCode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <sstream>

using namespace Orvane::D3DCompiler;
using namespace Orvane::D3DCompiler::Test;

namespace
{
    // One HLSL text together with the profile it is compiled for. The members only point at string
    // literals, so the cases can be copied and kept in static arrays without owning anything.
    struct SShaderCase
    {
        const char* name;
        const char* target;
        // The stage the translation is expected to report. It also tells the reference front end
        // which kind of shader to parse the GLSL as, so it has to agree with the target profile.
        TShaderKind kind;
        const char* source;
    };

    // Direct3D packs structured buffers tightly (float3: 12 bytes); GLSL's buffer layouts cannot.
    const char* const TightlyPackedBuffer = "StructuredBuffer<float3> points : register(t0);\n"
                                            "RWStructuredBuffer<float> lengths : register(u0);\n"
                                            "[numthreads(1, 1, 1)] void main(uint3 i : SV_DispatchThreadID)\n"
                                            "{ lengths[i.x] = length(points[i.x]); }\n";

    // Other tests pick entries by position: 0 for the sampler tables, 2 and 3 for linking vertex
    // to geometry, 4 for storage buffers and images. New cases therefore belong at the end. No
    // shader here may use an identifier containing the word "binding", because the first test
    // searches the whole GLSL text for it.
    const SShaderCase KnownConstructs[] = {
        {"sampling variety", "ps_5_0", TShaderKind::Pixel, R"(
Texture2D<float> shadowMap : register(t0);
SamplerComparisonState shadowSampler : register(s0);
Texture2DArray layers : register(t1);
TextureCube sky : register(t2);
Texture2D albedo : register(t3);
SamplerState linearSampler : register(s1);
cbuffer Frame : register(b0) { float4 tint; float cutoff; int count; };
struct PIn { float4 pos : SV_Position; float3 uvw : TEXCOORD0; nointerpolation uint layer : TEXCOORD1; };
float4 main(PIn i, out float depth : SV_Depth) : SV_Target
{
    float lit = shadowMap.SampleCmp(shadowSampler, i.uvw.xy, i.uvw.z);
    float4 c = layers.Sample(linearSampler, float3(i.uvw.xy, i.layer));
    c += sky.SampleLevel(linearSampler, i.uvw, 2);
    c += albedo.SampleGrad(linearSampler, i.uvw.xy, ddx(i.uvw.xy), ddy(i.uvw.xy));
    c += albedo.SampleBias(linearSampler, i.uvw.xy, 0.5);
    uint w, h;
    albedo.GetDimensions(w, h);
    [unroll] for (int k = 0; k < 4; ++k) { c += albedo.Load(int3(k, 0, 0)) / float(w + h); }
    [loop] for (int n = 0; n < count; ++n) { c *= 0.5; }
    clip(c.a - cutoff);
    if (c.r < 0) { discard; }
    depth = lit;
    return c * tint;
}
)"},
        {"four render targets", "ps_4_0", TShaderKind::Pixel, R"(
struct POut { float4 a : SV_Target0; float4 b : SV_Target1; float4 c : SV_Target2; float4 d : SV_Target3; };
POut main(float4 pos : SV_Position, bool front : SV_IsFrontFace)
{
    POut o;
    o.a = pos; o.b = front ? 1 : 0; o.c = 0.25; o.d = 1;
    return o;
}
)"},
        {"vertex transform", "vs_4_0", TShaderKind::Vertex, R"(
cbuffer Object : register(b0) { float4x4 world; row_major float4x4 view; float3x3 normalMatrix; };
struct VIn { float3 pos : POSITION; float3 normal : NORMAL; float2 uv : TEXCOORD0; uint instance : SV_InstanceID; };
struct VOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; float3 normal : NORMAL; nointerpolation uint id : TEXCOORD1; };
VOut main(VIn i)
{
    VOut o;
    o.pos = mul(mul(float4(i.pos, 1), world), view);
    o.normal = mul(i.normal, normalMatrix);
    o.uv = i.uv;
    o.id = i.instance;
    return o;
}
)"},
        {"geometry stream", "gs_4_0", TShaderKind::Geometry, R"(
struct V { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
[maxvertexcount(6)]
void main(triangle V input[3], inout TriangleStream<V> stream)
{
    for (int i = 0; i < 3; ++i) { stream.Append(input[i]); }
    stream.RestartStrip();
    for (int j = 0; j < 3; ++j) { V v = input[j]; v.pos.x += 1; stream.Append(v); }
}
)"},
        {"compute with shared memory", "cs_5_0", TShaderKind::Compute, R"(
StructuredBuffer<float> source : register(t0);
RWStructuredBuffer<float> target : register(u0);
RWStructuredBuffer<uint> counter : register(u1);
RWTexture2D<float4> image : register(u2);
groupshared float cache[64];
[numthreads(64, 1, 1)]
void main(uint3 id : SV_DispatchThreadID, uint3 local : SV_GroupThreadID)
{
    cache[local.x] = source[id.x];
    GroupMemoryBarrierWithGroupSync();
    target[id.x] = cache[63 - local.x] * 2;
    uint previous;
    InterlockedAdd(counter[0], 1, previous);
    image[id.xy] = float4(previous, 0, 0, 1);
}
)"},
        // A texture and sampler handed to a function, as shader libraries do.
        {"texture as a function argument", "ps_5_0", TShaderKind::Pixel, R"(
Texture2D table : register(t4);
SamplerState tableSampler : register(s2);
float4 lookUp(Texture2D source, SamplerState state, float2 uv) { return source.Sample(state, uv); }
float4 main(float4 pos : SV_Position) : SV_Target
{
    return lookUp(table, tableSampler, pos.xy / 8.0);
}
)"},
        // Depth-only passes return a structure without members.
        {"empty output structure", "ps_5_0", TShaderKind::Pixel, R"(
struct POut { };
POut main(float4 pos : SV_Position)
{
    POut o;
    clip(pos.x - 2);
    return o;
}
)"},
    };

    // The common pixel shader of several tests. The diffuse texture is sampled through s3 while
    // the detail texture is only loaded, which gives one sampler entry with a sampler register and
    // one without. Its inputs TEXCOORD0 and NORMAL are both written by the "vertex transform"
    // case, so the two can be linked.
    std::string pixelPassThrough = R"(
Texture2D diffuse : register(t0);
SamplerState diffuse_sampler : register(s3);
Texture2D detail : register(t1);
struct PIn { float4 pos : SV_Position; float2 uv : TEXCOORD0; float3 normal : NORMAL; };
float4 main(PIn i) : SV_Target
{
    return diffuse.Sample(diffuse_sampler, i.uv) + detail.Load(int3(0, 0, 0)) + float4(i.normal, 0);
}
)";

    // Member offsets the reference GLSL front end computes for the blocks of a GLSL text.
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> std140Offsets(const std::string& glsl,
                                                                                 TShaderKind kind)
    {
        // The extra options make the front end list every block member, including those the shader
        // does not read. Without that, a member left out of the listing could not be looked up by
        // the caller.
        SToolRun run = validateGlsl(glsl, kind, "-l -q --reflect-all-block-variables");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> out; // name -> offset, array stride
        std::istringstream in(run.output);
        std::string line;
        // The name is everything before ": offset", so array and structure paths such as
        // "lights[1].dir" stay in one piece as the key. Lines that do not have this shape are
        // skipped.
        std::regex pattern(R"(^(\S+): offset (\d+),)");
        std::regex stride(R"(, arrayStride (\d+))");
        while (std::getline(in, line))
        {
            std::smatch m;
            std::smatch s;
            if (std::regex_search(line, m, pattern))
            {
                // Only array members carry a stride in the listing. The others get 0, which does
                // no harm as long as the caller multiplies it by element index 0 alone.
                bool hasStride = std::regex_search(line, s, stride);
                out[m[1]] = {std::uint32_t(std::stoul(m[2])), hasStride ? std::uint32_t(std::stoul(s[1])) : 0u};
            }
        }
        return out;
    }
} // namespace

TEST(TranslationTest, GlslOfTheKnownConstructsCompilesWithTheReferenceFrontEnd)
{
    // The texts are collected first and validated together afterwards. Each pass of the loop adds
    // exactly one text or ends the test, so index i means the same case in the texts, the runs and
    // KnownConstructs.
    std::vector<std::pair<std::string, TShaderKind>> texts;
    for (const SShaderCase& c : KnownConstructs)
    {
        SCompiled compiled = compileText(c.source, c.target);
        ASSERT_EQ(compiled.result, TResult::Ok) << c.name << ": " << compiled.messages;
        STranslatedShader shader = translateOk(compiled);
        EXPECT_EQ(shader.kind, c.kind);
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for a prefix. The version line has to be the first thing in the text.
        ASSERT_EQ(shader.glsl.rfind("#version 450", 0), 0u) << c.name << ": " << shader.glsl;
        // The text must hold no binding numbers: resources are found by the GLSL names in the
        // tables, from which the Direct3D registers can be read.
        EXPECT_EQ(shader.glsl.find("binding"), std::string::npos) << c.name;
        texts.emplace_back(shader.glsl, c.kind);
    }
    const std::vector<SToolRun> runs = validateEach(texts);
    for (std::size_t i = 0; i < runs.size(); ++i)
    {
        EXPECT_EQ(runs[i].exitCode, 0) << KnownConstructs[i].name << ":\n" << runs[i].output << "\n" << texts[i].first;
    }
}

TEST(TranslationTest, TablesNameTheRegistersOfEveryResource)
{
    STranslatedShader ps = translateOk(compileText(pixelPassThrough, "ps_5_0"));
    // The names are built from the stage, the texture register and, where there is one, the
    // sampler register. The diffuse texture at t0 used with s3 thus becomes ps_t0_s3, and the
    // detail texture at t1 is just ps_t1.
    ASSERT_EQ(ps.samplers.size(), 2u) << ps.glsl;
    EXPECT_EQ(ps.samplers[0].glName, "ps_t0_s3");
    EXPECT_EQ(ps.samplers[0].textureReg, 0u);
    EXPECT_EQ(ps.samplers[0].samplerReg, 3);
    EXPECT_EQ(ps.samplers[1].glName, "ps_t1");
    EXPECT_EQ(ps.samplers[1].textureReg, 1u);
    EXPECT_EQ(ps.samplers[1].samplerReg, -1) << "Load needs no sampler object";
    EXPECT_EQ(ps.samplers[1].kind, TSamplerKind::Tex2D);
    ASSERT_EQ(ps.outputs.size(), 1u);
    EXPECT_EQ(ps.outputs[0].location, 0u);
    EXPECT_NE(ps.glsl.find("layout(location = 0) out vec4 ps_target0;"), std::string::npos) << ps.glsl;

    const SShaderCase& sampling = KnownConstructs[0];
    STranslatedShader variety = translateOk(compileText(sampling.source, sampling.target));
    // Keyed by name so that the comparison does not depend on the order in which the translation
    // lists the samplers.
    std::map<std::string, std::tuple<std::int32_t, TSamplerKind, bool>> pairs;
    for (const SCombinedSampler& s : variety.samplers)
    {
        pairs[s.glName] = {s.samplerReg, s.kind, s.shadow};
    }
    // The texture at t3 appears twice. Its Sample variants go through s1 and give ps_t3_s1, while
    // Load and GetDimensions use no sampler object and give ps_t3 with register -1. Only the pair
    // used by SampleCmp is marked as a shadow sampler.
    std::map<std::string, std::tuple<std::int32_t, TSamplerKind, bool>> expected = {
        {"ps_t0_s0", {0, TSamplerKind::Tex2D, true}},
        {"ps_t1_s1", {1, TSamplerKind::Tex2DArray, false}},
        {"ps_t2_s1", {1, TSamplerKind::Cube, false}},
        {"ps_t3_s1", {1, TSamplerKind::Tex2D, false}},
        {"ps_t3", {-1, TSamplerKind::Tex2D, false}}};
    EXPECT_EQ(pairs, expected);
    ASSERT_EQ(variety.uniformBlocks.size(), 1u);
    EXPECT_EQ(variety.uniformBlocks[0].glName, "ps_cb0");
    // An empty list of ranges means that no bytes have to move. Here tint lies at 0, cutoff at 16
    // and count at 20 under both sets of packing rules.
    EXPECT_TRUE(variety.uniformBlocks[0].ranges.empty()) << "float4, float, int pack the same in both layouts";

    const SShaderCase& compute = KnownConstructs[4];
    STranslatedShader cs = translateOk(compileText(compute.source, compute.target));
    EXPECT_EQ(std::vector<std::uint32_t>(cs.threadGroup, cs.threadGroup + 3), (std::vector<std::uint32_t>{64, 1, 1}));
    std::vector<std::tuple<std::string, std::uint32_t, bool, std::uint32_t>> buffers;
    for (const SStorageBuffer& b : cs.storageBuffers)
    {
        buffers.emplace_back(b.glName, b.reg, b.uav, b.stride);
    }
    // Sorted by name first, so the expected list can be written down without knowing the order of
    // the table. Each buffer holds 4-byte elements, hence the stride of 4 throughout.
    std::sort(buffers.begin(), buffers.end());
    EXPECT_EQ(buffers, (std::vector<std::tuple<std::string, std::uint32_t, bool, std::uint32_t>>{
                           {"cs_t0", 0, false, 4}, {"cs_u0", 0, true, 4}, {"cs_u1", 1, true, 4}}));
    // A writable texture shares the u registers with the writable buffers but is listed as an
    // image, so u2 must turn up here and not among the storage buffers above.
    ASSERT_EQ(cs.images.size(), 1u);
    EXPECT_EQ(cs.images[0].glName, "cs_u2");
    EXPECT_EQ(cs.images[0].reg, 2u);
}

TEST(TranslationTest, StagesLinkByNameAndVertexInputsKeepLocations)
{
    const SShaderCase& vertexCase = KnownConstructs[2];
    SCompiled vs = compileText(vertexCase.source, vertexCase.target);
    STranslatedShader toPixel = translateOk(vs);
    // The same code object is translated a second time for a different following stage. Outputs
    // are named after the stage that reads them, so TEXCOORD0 is ps_TEXCOORD0 in the first
    // translation and gs_TEXCOORD0 in this one.
    STranslatedShader toGeometry = translateOk(vs, TShaderKind::Geometry);
    STranslatedShader gs = translateOk(compileText(KnownConstructs[3].source, KnownConstructs[3].target));
    STranslatedShader ps = translateOk(compileText(pixelPassThrough, "ps_5_0"));

    std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t, std::string, bool>> inputs;
    for (const SVarying& v : toPixel.inputs)
    {
        inputs.emplace_back(v.semantic, v.index, v.location, v.glName, v.systemValue);
    }
    // Vertex inputs keep numbered locations in the order of their declaration, because vertex data
    // is attached by location. The instance id is a system value: it has an empty GLSL name, and
    // its location of 0 does not clash with POSITION.
    EXPECT_EQ(inputs, (std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t, std::string, bool>>{
                          {"POSITION", 0, 0, "vs_in_POSITION0", false},
                          {"NORMAL", 0, 1, "vs_in_NORMAL0", false},
                          {"TEXCOORD", 0, 2, "vs_in_TEXCOORD0", false},
                          {"SV_INSTANCEID", 0, 0, "", true}}));
    EXPECT_NE(toPixel.glsl.find("layout(location = 2) in vec2 vs_in_TEXCOORD0;"), std::string::npos) << toPixel.glsl;
    // Direct3D's instance id leaves out the start instance, as GL's does.
    EXPECT_NE(toPixel.glsl.find("gl_InstanceID"), std::string::npos) << toPixel.glsl;
    EXPECT_EQ(toPixel.glsl.find("BaseInstance"), std::string::npos) << toPixel.glsl;

    // Collects the names that stages link by, sorted for comparison. System values are left out
    // because they travel through built-in variables such as gl_InstanceID and have no name to
    // match.
    auto names = [](const std::vector<SVarying>& list)
    {
        std::vector<std::string> out;
        for (const SVarying& v : list)
        {
            if (!v.systemValue)
            {
                out.push_back(v.glName);
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    // The pixel shader reads a subset of what the vertex shader writes, under the same names.
    std::vector<std::string> written = names(toPixel.outputs);
    for (const std::string& read : names(ps.inputs))
    {
        EXPECT_NE(std::find(written.begin(), written.end(), read), written.end()) << read;
    }
    // The output TEXCOORD1 is the instance id the vertex shader passes on. The geometry shader
    // does not read it, so it is missing from the inputs on the next line.
    EXPECT_EQ(names(toGeometry.outputs), (std::vector<std::string>{"gs_NORMAL0", "gs_TEXCOORD0", "gs_TEXCOORD1"}));
    EXPECT_EQ(names(gs.inputs), (std::vector<std::string>{"gs_TEXCOORD0"}));
    EXPECT_EQ(names(gs.outputs), (std::vector<std::string>{"ps_TEXCOORD0"}));
    EXPECT_EQ(names(ps.inputs), (std::vector<std::string>{"ps_NORMAL0", "ps_TEXCOORD0"}));
    // Validating the stages in one run makes the front end link them, which catches varyings whose
    // types or qualifiers disagree. Checking each text alone would not show that.
    SToolRun pair = validateStages({{toPixel.glsl, TShaderKind::Vertex}, {ps.glsl, TShaderKind::Pixel}}, "-l");
    EXPECT_EQ(pair.exitCode, 0) << pair.output;
    SToolRun triple = validateStages(
        {{toGeometry.glsl, TShaderKind::Vertex}, {gs.glsl, TShaderKind::Geometry}, {ps.glsl, TShaderKind::Pixel}},
        "-l");
    EXPECT_EQ(triple.exitCode, 0) << triple.output;
}

TEST(TranslationTest, CopyRangesMoveDirect3DBytesToTheStd140OffsetsOfTheGlsl)
{
    // The Direct3D offsets are the ones the reflection test checks; each float slot of the Direct3D buffer holds
    // its own slot number, and after the copy every member must read back its slots at the std140 offsets the
    // reference GLSL front end computes for the translated block.
    const char* source = R"(
struct Light { float3 dir; float power; float2 range; };
cbuffer Mix : register(b2)
{
    float x; Light light; float y; float2 arr[2]; float z; row_major float3x2 rm; float w; float2x3 cm; float v;
    Light lights[2]; float u;
};
float4 main() : SV_Target
{
    return x + light.power + light.dir.x + light.range.y + y + arr[1].x + z + rm[2].y + w + cm[1].z + v +
           lights[1].range.y + lights[0].dir.z + u;
}
)";
    SCompiled compiled = compileText(source, "ps_5_0");
    ASSERT_EQ(compiled.result, TResult::Ok) << compiled.messages;
    STranslatedShader shader = translateOk(compiled);
    ASSERT_EQ(shader.uniformBlocks.size(), 1u) << shader.glsl;
    const SUniformBlock& block = shader.uniformBlocks[0];
    EXPECT_EQ(block.reg, 2u);
    // The last member u starts at 232 and ends at 236, and Direct3D rounds the buffer up to whole
    // 16-byte registers, which gives 240.
    EXPECT_EQ(block.d3dSize, 240u);
    // The layouts must differ for this test to mean anything. The structure light starts at 16 and
    // its members end at 40, where Direct3D places y at once; std140 pads the structure to a
    // multiple of 16, so y can start no earlier than 48.
    ASSERT_FALSE(block.ranges.empty());

    // One float for each 4 bytes, so 240 bytes give 60 slots holding the values 0 to 59. A member
    // that lands in the wrong place then shows by its value which slot was copied instead.
    std::vector<float> d3d(block.d3dSize / 4);
    for (std::size_t i = 0; i < d3d.size(); ++i)
    {
        d3d[i] = float(i);
    }
    // Slot numbers are not negative, so -1 marks bytes that no range wrote. A member missed by the
    // copy ranges fails the comparison below, where a fill of 0 could pass for slot 0.
    std::vector<float> gl(block.glSize / 4, -1.0f);
    for (const SCopyRange& r : block.ranges)
    {
        // Both ends are checked before the copy, since a range that is too long would make memcpy
        // read or write past the vectors. The assertions end the test in that case.
        ASSERT_LE(r.d3dOffset + r.size, block.d3dSize);
        ASSERT_LE(r.glOffset + r.size, block.glSize);
        // Offsets and sizes are in bytes, so the float arrays are addressed through char pointers.
        // Adding the offset to a float pointer would move four times too far.
        std::memcpy(reinterpret_cast<char*>(gl.data()) + r.glOffset, reinterpret_cast<char*>(d3d.data()) + r.d3dOffset,
                    r.size);
    }

    auto offsets = std140Offsets(shader.glsl, TShaderKind::Pixel);
    ASSERT_FALSE(offsets.empty());
    // Member path, Direct3D offset, floats per vector, vectors, array elements (stride 16 in both layouts apart
    // from structures).
    struct SLeaf
    {
        // The path as the front end prints it after the block name and a dot, with structure
        // arrays spelt out element by element.
        const char* path;
        // A d3dStride of 0 goes with members that have a single element, where it is multiplied by
        // index 0 only. The GLSL stride is not kept here but taken from the front end's listing.
        std::uint32_t d3dOffset, floats, vectors, elements, d3dStride;
    };
    // The offsets show Direct3D's packing. Both matrices are three vectors of two floats, rm by
    // its rows and cm by its columns, and each vector starts a new 16-byte register. The third row
    // of rm lies at 112 and takes 8 bytes, so w follows at 120 inside the same register.
    const SLeaf leaves[] = {
        {"x", 0, 1, 1, 1, 0},
        {"light.dir", 16, 3, 1, 1, 0},
        {"light.power", 28, 1, 1, 1, 0},
        {"light.range", 32, 2, 1, 1, 0},
        {"y", 40, 1, 1, 1, 0},
        {"arr", 48, 2, 1, 2, 16},
        {"z", 72, 1, 1, 1, 0},
        {"rm", 80, 2, 3, 1, 0},
        {"w", 120, 1, 1, 1, 0},
        {"cm", 128, 2, 3, 1, 0},
        {"v", 168, 1, 1, 1, 0},
        {"lights[0].dir", 176, 3, 1, 1, 0},
        {"lights[0].range", 192, 2, 1, 1, 0},
        {"lights[1].dir", 208, 3, 1, 1, 0},
        {"lights[1].power", 220, 1, 1, 1, 0},
        {"lights[1].range", 224, 2, 1, 1, 0},
        {"u", 232, 1, 1, 1, 0},
    };
    for (const SLeaf& leaf : leaves)
    {
        std::string name = block.glName + "." + leaf.path;
        auto found = offsets.find(name);
        ASSERT_NE(found, offsets.end()) << name << "\n" << shader.glsl;
        // Read from the listing, so the test does not assume how the translated array is declared.
        // If the stride of arr were missing, it would be 0 here, and element 1 would read the
        // value of element 0 and fail.
        std::uint32_t glStride = found->second.second;
        for (std::uint32_t e = 0; e < leaf.elements; ++e)
        {
            for (std::uint32_t vec = 0; vec < leaf.vectors; ++vec)
            {
                for (std::uint32_t f = 0; f < leaf.floats; ++f)
                {
                    // For the second float in the third row of rm, the Direct3D side is 80 + 0 + 2
                    // * 16 + 4 = 116, which is slot 29. The float found at the matching GLSL
                    // offset must therefore be 29.
                    std::uint32_t glAt = found->second.first + e * glStride + vec * 16 + f * 4;
                    std::uint32_t d3dAt = leaf.d3dOffset + e * leaf.d3dStride + vec * 16 + f * 4;
                    // Guards the index on the next line: an offset beyond the block ends the test
                    // instead of reading outside the vector.
                    ASSERT_LT(glAt / 4, gl.size()) << name;
                    EXPECT_EQ(gl[glAt / 4], float(d3dAt / 4))
                        << name << " element " << e << " vector " << vec << " float " << f;
                }
            }
        }
    }
}

TEST(TranslationTest, MalformedCodeObjectsAreRefusedWithAMessage)
{
    SCompiled compiled = compileText(pixelPassThrough, "ps_5_0");
    ASSERT_EQ(compiled.result, TResult::Ok);
    // Each entry is damaged in one way, so a failure reported with its index points to the check
    // that let it through: nothing at all, a cut in the header, a cut halfway, a cut at the very
    // end, and then single wrong fields in an object of the right length.
    std::vector<std::vector<std::uint8_t>> broken;
    broken.push_back({});
    broken.push_back(std::vector<std::uint8_t>(compiled.code.begin(), compiled.code.begin() + 12));
    broken.push_back(
        std::vector<std::uint8_t>(compiled.code.begin(), compiled.code.begin() + compiled.code.size() / 2));
    // Only the last four bytes are missing, so the header is whole and the object can be refused
    // only by comparing what it announces with the bytes that are there.
    broken.push_back(std::vector<std::uint8_t>(compiled.code.begin(), compiled.code.end() - 4));
    std::vector<std::uint8_t> badMagic = compiled.code;
    badMagic[0] ^= 0xFF;
    broken.push_back(badMagic);
    // The length of the object stays correct, but the first section now claims to reach far past
    // its end. The reader has to compare the section's size with the real size before it touches
    // the data.
    std::vector<std::uint8_t> badSection = compiled.code;
    badSection[20] = 0xFF; // the first section's size
    badSection[21] = 0xFF;
    badSection[22] = 0xFF;
    broken.push_back(badSection);
    std::vector<std::uint8_t> badKind = compiled.code;
    badKind[8] = 9;
    broken.push_back(badKind);
    for (std::size_t i = 0; i < broken.size(); ++i)
    {
        // Fresh for each object, so that a message left from the one before cannot satisfy the
        // check for a non-empty error.
        STranslatedShader out;
        std::string error;
        EXPECT_FALSE(translateShader(broken[i].data(), broken[i].size(), out, error)) << i;
        EXPECT_FALSE(error.empty()) << i;
        // Starts as null and must still be null after the refusal. Callers can then test the
        // pointer without risking the use of, or a need to release, a half-made reflection.
        CShaderReflection* reflection = nullptr;
        EXPECT_TRUE(failed(reflect(broken[i].data(), broken[i].size(), &reflection))) << i;
        EXPECT_EQ(reflection, nullptr);
        CBlob* stripped = nullptr;
        EXPECT_TRUE(failed(stripShader(broken[i].data(), broken[i].size(), 14, &stripped))) << i;
    }
    STranslatedShader out;
    std::string error;
    // The last argument is the stage that follows, and a compute shader cannot follow a pixel
    // shader. The code object itself is intact, so only the combination is refused.
    EXPECT_FALSE(translateShader(compiled.code.data(), compiled.code.size(), out, error, TShaderKind::Compute));

    // Damaged modules inside a well-formed object (a corrupt file) are refused before the GLSL back end sees them.
    Detail::SCodeObject object;
    ASSERT_TRUE(Detail::readCodeObject(compiled.code.data(), compiled.code.size(), object, error));
    int refused = 0;
    // A SPIR-V module starts with a header of five words, so the instructions begin at word 5.
    // Each later word is damaged in turn, which covers every instruction of the module.
    for (std::size_t at = 5; at < object.spirv.size(); ++at)
    {
        // Zero and all ones give impossible lengths and ids. Flipping bit 16 changes the lowest
        // bit of an instruction's word count, so everything after it is read out of step. Adding 7
        // yields a different but plausible opcode, id or literal.
        for (std::uint32_t value : {0u, 0xFFFFFFFFu, object.spirv[at] ^ 0x00010000u, object.spirv[at] + 7})
        {
            // Copied from the intact object each time, so exactly one word is wrong in each trial.
            Detail::SCodeObject damaged = object;
            damaged.spirv[at] = value;
            std::vector<std::uint8_t> bytes = Detail::writeCodeObject(damaged);
            // Some damaged words still form a valid module, for example a changed constant or a
            // letter in a name, so success is allowed. What counts is that every trial returns and
            // that every refusal comes with a message.
            if (!translateShader(bytes.data(), bytes.size(), out, error))
            {
                ++refused;
                EXPECT_FALSE(error.empty());
            }
        }
    }
    EXPECT_GT(refused, 0);
}

// A refused module's message names the ids it is about as the module names them, whether the module came from
// elsewhere or (checked first without names) from this process's compiler.
TEST(TranslationTest, RefusedModulesAreNamedByTheirOwnNamesInTheMessage)
{
    SCompiled compiled = compileText(pixelPassThrough, "ps_5_0");
    ASSERT_EQ(compiled.result, TResult::Ok);
    Detail::SCodeObject object;
    std::string error;
    ASSERT_TRUE(Detail::readCodeObject(compiled.code.data(), compiled.code.size(), object, error));
    // The entry point made to name the void type instead of a function.
    constexpr std::uint32_t OpTypeVoid = 19;
    constexpr std::uint32_t OpEntryPoint = 15;
    // Zero stands for "not found" in both variables. It is not a valid SPIR-V id, and as a word
    // index it would lie in the header.
    std::uint32_t voidType = 0;
    std::size_t entryFunction = 0;
    // The upper 16 bits of an instruction's first word hold its length in words, the lower 16 its
    // opcode. The walk relies on the module coming straight from the compiler: a length of zero
    // would keep it in place forever.
    for (std::size_t at = 5; at < object.spirv.size(); at += object.spirv[at] >> 16)
    {
        const std::uint32_t op = object.spirv[at] & 0xFFFF;
        // The id that the void type defines is in the word after the opcode.
        voidType = op == OpTypeVoid ? object.spirv[at + 1] : voidType;
        // An entry point lists its execution model in word 1 and its function's id in word 2. The
        // index of that word is kept, not the id, because the word is overwritten below.
        entryFunction = op == OpEntryPoint ? at + 2 : entryFunction;
    }
    ASSERT_NE(voidType, 0u);
    ASSERT_NE(entryFunction, 0u);
    object.spirv[entryFunction] = voidType;
    // The id is given as a number followed by its readable name, so for id 2 the message must
    // contain '2[%void]' is not a function.
    const std::string expected = "'" + std::to_string(voidType) + "[%void]' is not a function";
    // The unnoted round must come first. Both rounds use the same module words, and once these
    // have been noted as compiled by this process, the path for foreign modules could no longer be
    // tried with them.
    for (bool compiledHere : {false, true})
    {
        // Their own debug text keeps the two objects, and so their kept translations, apart.
        object.hasDebug = true;
        object.debugSource = compiledHere ? "noted" : "not noted";
        if (compiledHere)
        {
            // Has to happen before the translation below, which is where the difference between a
            // noted module and a foreign one matters.
            Detail::noteCompiledModule(object.spirv);
        }
        const std::vector<std::uint8_t> bytes = Detail::writeCodeObject(object);
        STranslatedShader out;
        EXPECT_FALSE(translateShader(bytes.data(), bytes.size(), out, error)) << compiledHere;
        EXPECT_NE(error.find(expected), std::string::npos) << compiledHere << ": " << error;
    }
}

TEST(StripTest, DebugDataGoesAndEverythingElseStays)
{
    // A comment has no effect on the compiled code, so its text can be in the object only if the
    // source was stored as debug data. Finding or missing it shows whether that data is there.
    std::string marker = "// a comment only the debug data keeps\n";
    SCompiled debug = compileText(marker + pixelPassThrough, "ps_5_0", "main", nullptr, nullptr, CompileFlag::Debug);
    ASSERT_EQ(debug.result, TResult::Ok) << debug.messages;
    auto contains = [&](const std::vector<std::uint8_t>& code)
    { return std::search(code.begin(), code.end(), marker.begin(), marker.end()) != code.end(); };
    // Checked before stripping, since the later check that the marker is gone would prove nothing
    // if it had not been there.
    ASSERT_TRUE(contains(debug.code));

    CBlob* blob = nullptr;
    ASSERT_EQ(stripShader(debug.code.data(), debug.code.size(), 14, &blob), TResult::Ok);
    auto* p = static_cast<const std::uint8_t*>(blob->getBufferPointer());
    // The bytes are copied out before the blob is released, because the pointer belongs to the
    // blob.
    std::vector<std::uint8_t> stripped(p, p + blob->getBufferSize());
    blob->release();
    EXPECT_FALSE(contains(stripped));
    EXPECT_LT(stripped.size(), debug.code.size());

    // Stripping leaves the same reflection and the same GLSL.
    CReflectionRef before(debug.code);
    CReflectionRef after(stripped);
    ASSERT_EQ(after.result(), TResult::Ok);
    SShaderDesc a;
    SShaderDesc b;
    before->getDesc(&a);
    after->getDesc(&b);
    EXPECT_EQ(std::make_tuple(a.version, a.boundResources, a.inputParameters, a.outputParameters),
              std::make_tuple(b.version, b.boundResources, b.inputParameters, b.outputParameters));
    // Wraps the stripped bytes so that translateOk can take them like a fresh compilation. Only
    // the code is filled in.
    SCompiled strippedCompiled;
    strippedCompiled.code = stripped;
    STranslatedShader fromDebug = translateOk(debug);
    STranslatedShader fromStripped = translateOk(strippedCompiled);
    // The debug data must not influence the translation: the same shader gives the same text
    // whether it was stripped or not.
    EXPECT_EQ(fromDebug.glsl, fromStripped.glsl);
    EXPECT_EQ(validateGlsl(fromStripped.glsl, TShaderKind::Pixel).exitCode, 0);

    // Without reflection data the code still translates, but does not reflect.
    ASSERT_EQ(stripShader(stripped.data(), stripped.size(), StripFlag::ReflectionData, &blob), TResult::Ok);
    SCompiled bare;
    p = static_cast<const std::uint8_t*>(blob->getBufferPointer());
    bare.code.assign(p, p + blob->getBufferSize());
    blob->release();
    CReflectionRef none(bare.code);
    // The reflection fails while the translation on the next line gives the same GLSL. The
    // translation may therefore not draw on the reflection data for its names or tables.
    EXPECT_EQ(none.result(), TResult::Fail);
    EXPECT_EQ(translateOk(bare).glsl, fromStripped.glsl);
}

TEST(TranslationTest, ConstructsGlslCannotHoldAreRefusedByName)
{
    SCompiled tight = compileText(TightlyPackedBuffer, "cs_5_0");
    ASSERT_EQ(tight.result, TResult::Ok) << tight.messages;
    CReflectionRef r(tight.code);
    SShaderInputBindDesc b;
    ASSERT_EQ(r->getResourceBindingDescByName("points", &b), TResult::Ok);
    // For a structured buffer this field holds the size of one element: a float3 is 3 * 4 = 12
    // bytes. That is the tight packing the translation then has to refuse.
    EXPECT_EQ(b.numSamples, 12u);
    STranslatedShader out;
    std::string error;
    EXPECT_FALSE(translateShader(tight.code.data(), tight.code.size(), out, error));
    EXPECT_NE(error.find("'points'"), std::string::npos) << error;

    // Append buffers are turned down one step earlier than the other constructs here, by the
    // compiler itself, so the message is looked for in the compilation's output.
    SCompiled append = compileText("AppendStructuredBuffer<float4> points : register(u1);\n"
                                   "[numthreads(1, 1, 1)] void main(uint3 i : SV_DispatchThreadID)\n"
                                   "{ points.Append(float4(i, 1)); }\n",
                                   "cs_5_0");
    EXPECT_EQ(append.result, TResult::Fail);
    EXPECT_NE(append.messages.find("'points': append, consume and counter buffers are not supported"),
              std::string::npos)
        << append.messages;

    // Hull shaders do compile and are refused only on translation. The message has to name the
    // stage, as there is no single resource to blame.
    const char* hull = R"(
struct V { float4 pos : POSITION; };
struct C { float edges[3] : SV_TessFactor; float inside : SV_InsideTessFactor; };
C constants(InputPatch<V, 3> p) { C c; c.edges[0] = c.edges[1] = c.edges[2] = 1; c.inside = 1; return c; }
[domain("tri")] [partitioning("integer")] [outputtopology("triangle_cw")] [outputcontrolpoints(3)]
[patchconstantfunc("constants")]
V main(InputPatch<V, 3> p, uint i : SV_OutputControlPointID) { return p[i]; }
)";
    SCompiled hs = compileText(hull, "hs_5_0");
    ASSERT_EQ(hs.result, TResult::Ok) << hs.messages;
    EXPECT_FALSE(translateShader(hs.code.data(), hs.code.size(), out, error));
    EXPECT_NE(error.find("hull"), std::string::npos) << error;
}

TEST(TranslationTest, GlobalVariablesFormTheGlobalsBufferAtB0)
{
    SCompiled compiled = compileText("float4 colour; float scale;\n"
                                     "float4 main() : SV_Target { return colour * scale; }\n",
                                     "ps_5_0");
    ASSERT_EQ(compiled.result, TResult::Ok) << compiled.messages;
    CReflectionRef r(compiled.code);
    SShaderInputBindDesc b;
    ASSERT_EQ(r->getResourceBindingDesc(0, &b), TResult::Ok);
    // Loose global variables have no block of their own in the source. They are gathered in a
    // buffer with this fixed name, bound to b0 here as no register is declared.
    EXPECT_EQ(std::string(b.name), "$Globals");
    EXPECT_EQ(b.type, TInputType::CBuffer);
    EXPECT_EQ(b.bindPoint, 0u);
    STranslatedShader shader = translateOk(compiled);
    ASSERT_EQ(shader.uniformBlocks.size(), 1u);
    EXPECT_EQ(shader.uniformBlocks[0].reg, 0u);
    // The colour takes bytes 0 to 15 and the scale 16 to 19, and the size is rounded up to the
    // next multiple of 16.
    EXPECT_EQ(shader.uniformBlocks[0].d3dSize, 32u);
}

TEST(TranslationTest, MatrixInterpolantsTakeOneSemanticPerRowAndLinkByName)
{
    // The material back end passes the tangent frame as a float3x3 over TEXTURE0 to TEXTURE2.
    const char* vertex = R"(
struct VOut { float4 pos : SV_Position; float3x3 frame : TEXTURE0; float2 uv : TEXTURE3; };
VOut main(float3 p : POSITION, float3 n : NORMAL, float2 uv : TEXTURE0)
{
    VOut o;
    o.pos = float4(p, 1);
    o.frame = float3x3(n, n.yzx, n.zxy);
    o.uv = uv;
    return o;
}
)";
    const char* pixel = R"(
struct PIn { float4 pos : SV_Position; float3x3 frame : TEXTURE0; float2 uv : TEXTURE3; };
float4 main(PIn i) : SV_Target { return float4(mul(float3(i.uv, 1), i.frame), 1); }
)";
    SCompiled vs = compileText(vertex, "vs_5_0");
    SCompiled ps = compileText(pixel, "ps_5_0");
    ASSERT_EQ(vs.result, TResult::Ok) << vs.messages;
    ASSERT_EQ(ps.result, TResult::Ok) << ps.messages;
    CReflectionRef r(vs.code);
    std::vector<std::pair<std::string, std::uint32_t>> outputs;
    SSignatureParameterDesc p;
    // There is no count to loop up to: the call fails for the first index past the last parameter,
    // and that ends the loop.
    for (std::uint32_t i = 0; succeeded(r->getOutputParameterDesc(i, &p)); ++i)
    {
        outputs.emplace_back(p.semanticName + std::to_string(p.semanticIndex), p.reg);
    }
    // The signature lists each row as a parameter with a register of its own, although the source
    // declares one member.
    EXPECT_EQ(outputs, (std::vector<std::pair<std::string, std::uint32_t>>{
                           {"SV_POSITION0", 0}, {"TEXTURE0", 1}, {"TEXTURE1", 2}, {"TEXTURE2", 3}, {"TEXTURE3", 4}}));
    STranslatedShader v = translateOk(vs);
    STranslatedShader f = translateOk(ps);
    SToolRun run = validateStages({{v.glsl, TShaderKind::Vertex}, {f.glsl, TShaderKind::Pixel}}, "-l");
    EXPECT_EQ(run.exitCode, 0) << run.output << v.glsl << f.glsl;
    // In GLSL the matrix stays a single variable named after its first semantic. If one stage
    // split it into rows and the other did not, linking by name would fail.
    EXPECT_NE(f.glsl.find("in mat3 ps_TEXTURE0;"), std::string::npos) << f.glsl;
}

TEST(TranslationTest, BufferTexturesBecomeLoadOnlySamplersInEveryStage)
{
    // Adds the expected sampler table to a shader case.
    struct SBufferCase
    {
        SShaderCase shader;
        // Sorted by name, and it lists plain textures too. The buffer under test must be the last
        // entry, because its register is compared with the reflected bind point through back().
        std::vector<std::pair<std::string, std::uint32_t>> buffers; // glName, t register
    };
    // The compute and vertex cases read a buffer in two ways, by index and by Load. The pixel case
    // also has a texture that is only loaded and a buffer at t4 that is not used; the latter must
    // not appear in the table.
    const SBufferCase cases[] = {
        {{"compute", "cs_5_0", TShaderKind::Compute, R"(
Buffer<float> source : register(t1);
RWBuffer<float> destination : register(u2);
[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID) { uint i = id.y * 8 + id.x; destination[i] = source[i] + 1.0; }
)"},
         {{"cs_t1", 1}}},
        {{"vertex", "vs_5_0", TShaderKind::Vertex, R"(
Buffer<float4> positions : register(t2);
float4 main(uint v : SV_VertexID) : SV_Position { return positions.Load(v); }
)"},
         {{"vs_t2", 2}}},
        {{"pixel beside a Load-only texture", "ps_5_0", TShaderKind::Pixel, R"(
Texture2D image : register(t0);
Buffer<float4> colours : register(t3);
Buffer<uint> unused : register(t4);
float4 main(float4 p : SV_Position) : SV_Target
{
    uint n;
    colours.GetDimensions(n);
    return colours[uint(p.x) % n] + image.Load(int3(0, 0, 0));
}
)"},
         {{"ps_t0", 0}, {"ps_t3", 3}}},
    };
    std::vector<std::pair<std::string, TShaderKind>> texts;
    for (const SBufferCase& c : cases)
    {
        SCompiled compiled = compileText(c.shader.source, c.shader.target);
        ASSERT_EQ(compiled.result, TResult::Ok) << c.shader.name << ": " << compiled.messages;
        STranslatedShader shader = translateOk(compiled);
        texts.emplace_back(shader.glsl, c.shader.kind);
        EXPECT_EQ(shader.glsl.find("binding"), std::string::npos) << c.shader.name << ":\n" << shader.glsl;

        std::vector<std::pair<std::string, std::uint32_t>> names;
        for (const SCombinedSampler& s : shader.samplers)
        {
            names.emplace_back(s.glName, s.textureReg);
            // Neither a buffer nor a texture read by Load needs a sampler object, so every entry
            // in these cases has register -1.
            EXPECT_EQ(s.samplerReg, -1) << s.glName;
            EXPECT_FALSE(s.shadow) << s.glName;
            EXPECT_EQ(s.count, 1u) << s.glName;
            // ps_t0 is the only ordinary texture in the three cases; all other entries are
            // buffers. A new case with another plain texture would need this condition widened.
            bool buffer = s.glName != "ps_t0";
            EXPECT_EQ(s.kind, buffer ? TSamplerKind::Buffer : TSamplerKind::Tex2D) << s.glName;
            if (buffer)
            {
                EXPECT_NE(shader.glsl.find("uniform samplerBuffer " + s.glName + ";"), std::string::npos)
                    << shader.glsl;
            }
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.buffers) << c.shader.name;

        CReflectionRef r(compiled.code);
        SShaderInputBindDesc b;
        // The reflection is asked by the HLSL name, which differs from case to case, whereas the
        // table above uses names built from registers.
        const char* name = c.shader.kind == TShaderKind::Compute  ? "source"
                           : c.shader.kind == TShaderKind::Vertex ? "positions"
                                                                  : "colours";
        ASSERT_EQ(r->getResourceBindingDescByName(name, &b), TResult::Ok) << name;
        // Direct3D counts a typed buffer as a texture and tells it apart only by its dimension, so
        // both fields are checked.
        EXPECT_EQ(b.type, TInputType::Texture);
        EXPECT_EQ(b.dimension, TResourceDimension::Buffer);
        EXPECT_EQ(b.bindPoint, c.buffers.back().second);
        EXPECT_EQ(b.bindCount, 1u);
    }
    const std::vector<SToolRun> runs = validateEach(texts);
    for (std::size_t i = 0; i < runs.size(); ++i)
    {
        EXPECT_EQ(runs[i].exitCode, 0) << cases[i].shader.name << ":\n" << runs[i].output << "\n" << texts[i].first;
    }
}

// A large switch inside a loop, with continue, return and a nested large switch, comes out as switches of at
// most 64 cases each that the reference front end accepts.
TEST(TranslationTest, LargeSwitchesBecomeSmallOnes)
{
    std::string source = "cbuffer C : register(b0) { int count; };\nfloat4 main(float4 pos : SV_Position) : SV_Target\n"
                         "{\n    float v = 0;\n    [loop] for (int i = 0; i < count; ++i)\n    {\n"
                         "        switch ((int)pos.x + i)\n        {\n";
    // The 150 cases are well over the limit of 64, and each adds a different number, so no two
    // bodies are alike. Three cases do more than break, as these are what makes cutting a switch
    // delicate: 7 continues the enclosing loop, 9 returns, and 11 holds a switch of 70 cases that
    // is itself too large.
    for (int k = 0; k < 150; ++k)
    {
        source += "        case " + std::to_string(k) + ": v += " + std::to_string(k) + ".5; ";
        if (k == 7)
        {
            source += "continue;\n";
        }
        else if (k == 9)
        {
            source += "return float4(v, 0, 0, 1);\n";
        }
        else if (k == 11)
        {
            source += "switch ((int)pos.y) {\n";
            for (int j = 0; j < 70; ++j)
            {
                // The factors start at 2, so every body changes the value, and ".0" makes them
                // float literals.
                source += "        case " + std::to_string(j) + ": v *= " + std::to_string(j + 2) + ".0; break;\n";
            }
            source += "        default: v = 1; break; }\n        break;\n";
        }
        else
        {
            source += "break;\n";
        }
    }
    source += "        default: v -= 1; break;\n        }\n    }\n    return float4(v, 0, 0, 1);\n}\n";
    SCompiled compiled = compileText(source, "ps_5_0");
    ASSERT_EQ(compiled.result, TResult::Ok) << compiled.messages;
    STranslatedShader shader = translateOk(compiled);
    SToolRun run = validateGlsl(shader.glsl, TShaderKind::Pixel);
    EXPECT_EQ(run.exitCode, 0) << run.output << "\n" << shader.glsl;

    // Labels per switch, counted by the indentation of the switch each label sits in.
    std::istringstream in(shader.glsl);
    std::string line;
    // A stack of the switches that are open at the current line, innermost last. It lets the
    // labels of a nested switch be counted apart from those of the switch around it.
    std::vector<std::pair<std::size_t, std::size_t>> open; // indentation, labels
    std::size_t largest = 0, switches = 0;
    while (std::getline(in, line))
    {
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos)
        {
            continue;
        }
        // A closing brace at the indentation of the innermost switch ends that switch. Braces that
        // close single cases stand further in: for a switch at column 4 they are at column 8, so
        // they do not end it.
        while (!open.empty() && indent <= open.back().first && line.compare(indent, 1, "}") == 0 &&
               indent == open.back().first)
        {
            largest = std::max(largest, open.back().second);
            open.pop_back();
        }
        if (line.compare(indent, 8, "switch (") == 0)
        {
            open.push_back({indent, 0});
            ++switches;
        }
        else if (line.compare(indent, 5, "case ") == 0 && !open.empty() && indent == open.back().first + 4)
        {
            ++open.back().second;
        }
    }
    // With at most 64 cases in each, 150 cases need at least three switches and the nested 70 need
    // two more. That makes five or more altogether.
    EXPECT_GT(switches, 4u);
    EXPECT_LE(largest, Detail::MaxSwitchCases) << shader.glsl;
}

// A large switch whose bodies all run on into the next cannot be cut anywhere: it is refused, naming the limit.
TEST(TranslationTest, LargeSwitchesThatCannotBeSplitAreRefused)
{
    // Handwritten GLSL passed straight to the rewrite, laid out with the four-column indentation
    // of translated shaders. No case has a break, so each runs into the next.
    std::string glsl = "#version 450\nvoid main()\n{\n    int v = 0;\n    switch (v)\n    {\n";
    for (int k = 0; k < 70; ++k)
    {
        glsl += "        case " + std::to_string(k) + ":\n        {\n            v += 1;\n        }\n";
    }
    glsl += "    }\n}\n";
    std::string error;
    EXPECT_FALSE(Detail::splitLargeSwitches(glsl, error));
    // The message must give both the number of cases found and the limit.
    EXPECT_NE(error.find("70 cases"), std::string::npos) << error;
    EXPECT_NE(error.find("64"), std::string::npos) << error;
}

// A texture reached through a function parameter keeps the registers it was declared with.
TEST(TranslationTest, TexturesHandedToFunctionsKeepTheirRegisters)
{
    SCompiled compiled = compileText(R"(
Texture2D table : register(t4);
SamplerState tableSampler : register(s2);
float4 lookUp(Texture2D source, SamplerState state, float2 uv) { return source.Sample(state, uv); }
float4 main(float4 pos : SV_Position) : SV_Target { return lookUp(table, tableSampler, pos.xy / 8.0); }
)",
                                     "ps_5_0");
    ASSERT_EQ(compiled.result, TResult::Ok) << compiled.messages;
    STranslatedShader shader = translateOk(compiled);
    // Inside the function the texture and sampler are known only as parameters. The registers t4
    // and s2 can be found only by following the call back to the declarations, and the parameters
    // must not add entries of their own.
    ASSERT_EQ(shader.samplers.size(), 1u);
    EXPECT_EQ(shader.samplers[0].textureReg, 4u);
    EXPECT_EQ(shader.samplers[0].samplerReg, 2);
}

TEST(TranslationTest, AskedAgainATranslationGivesTheSameShaderOrTheSameRefusal)
{
    // Translations are kept per process: a second request must answer what the first did, whatever came between.
    SCompiled lookUp = compileText("Texture2D t : register(t3);\nSamplerState s : register(s1);\n"
                                   "float4 get(Texture2D x, SamplerState y, float2 uv) { return x.Sample(y, uv); }\n"
                                   "float4 main(float4 pos : SV_Position) : SV_Target { return get(t, s, pos.xy); }\n",
                                   "ps_5_0");
    SCompiled tight = compileText(TightlyPackedBuffer, "cs_5_0");
    ASSERT_EQ(lookUp.result, TResult::Ok) << lookUp.messages;
    ASSERT_EQ(tight.result, TResult::Ok) << tight.messages;
    // Filled in the order lookUp, tight, lookUp, tight, so entries 2 and 3 are the repeats of 0
    // and 1 and each repeat has another translation in between.
    std::vector<std::string> answers;
    for (int round = 0; round < 2; ++round)
    {
        for (const SCompiled* compiled : {&lookUp, &tight})
        {
            STranslatedShader out;
            // Both outputs start with old contents, to show that a call does not leave them
            // standing. The refused answer must begin with "refused||", which holds only if the
            // old GLSL was emptied.
            out.glsl = "left over";
            std::string error = "left over";
            const bool ok = translateShader(compiled->code.data(), compiled->code.size(), out, error);
            // Flattens the whole answer into one string: the outcome, the GLSL, the message and
            // the sampler table. A single comparison then covers everything a caller would see.
            std::string answer =
                (ok ? "ok|" : "refused|") + out.glsl + "|" + error + "|" + std::to_string(out.samplers.size());
            for (const SCombinedSampler& sampler : out.samplers)
            {
                answer +=
                    "|" + sampler.glName + std::to_string(sampler.textureReg) + std::to_string(sampler.samplerReg);
            }
            answers.push_back(answer);
        }
    }
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0].rfind("ok|#version 450", 0), 0u) << answers[0];
    // The name ps_t3_s1 is followed directly by texture register 3 and sampler register 1, which
    // gives ps_t3_s131.
    EXPECT_NE(answers[0].find("|ps_t3_s131"), std::string::npos) << answers[0];
    EXPECT_EQ(answers[1].rfind("refused||", 0), 0u) << answers[1];
    EXPECT_NE(answers[1].find("'points'"), std::string::npos) << answers[1];
    EXPECT_EQ(answers[2], answers[0]);
    EXPECT_EQ(answers[3], answers[1]);
}

// A material compiled twice names its temporaries after its node ids: code that differs in nothing but the names of
// its function variables is translated once, and the other is served that GLSL, names and all; code that differs
// in a value is translated for itself.
TEST(TranslationTest, CodeDifferingOnlyInLocalNamesSharesOneTranslation)
{
    // Builds the same shader around a given local name and factor. The variable is changed in a
    // loop whose length is not known at compile time, so it has to remain a variable in the
    // compiled code.
    const auto pixel = [](const std::string& name, const char* scale)
    {
        return compileText("cbuffer C : register(b0) { float4 tint; int count; };\n"
                           "float4 main(float4 pos : SV_Position) : SV_Target\n{\n    float4 " +
                               name + " = tint;\n    for (int i = 0; i < count; ++i) { " + name + " = " + name + " * " +
                               scale + " + pos; }\n    return " + name + ";\n}\n",
                           "ps_5_0");
    };
    const SCompiled first = pixel("sharedTemp230", "0.5");
    const SCompiled renamed = pixel("sharedTemp354", "0.5");
    const SCompiled other = pixel("sharedTemp230", "0.75");
    for (const SCompiled* c : {&first, &renamed, &other})
    {
        ASSERT_EQ(c->result, TResult::Ok) << c->messages;
    }
    // The two objects must really differ in their bytes. If the names were lost in compilation,
    // the test would pass without any sharing having taken place.
    ASSERT_NE(first.code, renamed.code);
    // This shader has to be translated before the renamed one, since the first translation decides
    // which names the shared GLSL carries.
    const STranslatedShader a = translateOk(first);
    ASSERT_NE(a.glsl.find("sharedTemp230"), std::string::npos) << a.glsl;
    // The renamed shader is given the text with sharedTemp230 in it, not its own name.
    EXPECT_EQ(translateOk(renamed).glsl, a.glsl);
    const STranslatedShader b = translateOk(other);
    // The local name is the same as in the first shader and only the factor differs. A lookup that
    // went by names and ignored constants would wrongly return the first text here.
    EXPECT_NE(b.glsl, a.glsl);
    EXPECT_NE(b.glsl.find("0.75"), std::string::npos) << b.glsl;
}

// Arrays of textures and samplers indexed by a loop counter become one array of combined samplers when texture i
// is only sampled with sampler i; any other use of the arrays is still refused by name.
TEST(TranslationTest, TextureAndSamplerArraysIndexedTogetherBecomeCombinedArrays)
{
    // Three ways of indexing in step are covered: by the plain counter, by an expression (i % 2)
    // used for both arrays, and by the constant 3. The two pairs also differ in kind, one being a
    // 2D shadow map and the other a cube map.
    const char* const paired = R"(
Texture2D maps[4] : register(t8);
SamplerComparisonState maps_sampler[4] : register(s8);
TextureCube cubes[2] : register(t2);
SamplerState cubes_sampler[2] : register(s2);
cbuffer Lights : register(b0) { int count; float4 offsets[4]; };
float4 main(float4 pos : SV_Position, float3 uvw : TEXCOORD0) : SV_Target
{
    float lit = 0;
    float4 sky = 0;
    for (int i = 0; i < count; ++i)
    {
        lit += maps[i].SampleCmp(maps_sampler[i], uvw.xy + offsets[i].xy, uvw.z);
        sky += cubes[i % 2].Sample(cubes_sampler[i % 2], uvw);
    }
    return sky * lit + maps[3].SampleCmpLevelZero(maps_sampler[3], uvw.xy, 0.5);
}
)";
    SCompiled compiled = compileText(paired, "ps_5_0");
    ASSERT_EQ(compiled.result, TResult::Ok) << compiled.messages;
    STranslatedShader shader = translateOk(compiled);
    std::map<std::string, std::tuple<std::uint32_t, std::int32_t, std::uint32_t, TSamplerKind, bool, bool>> tables;
    for (const SCombinedSampler& s : shader.samplers)
    {
        tables[s.glName] = {s.textureReg, s.samplerReg, s.count, s.kind, s.shadow, s.samplerArray};
    }
    // The registers are those of the first element, and the count gives the length of the run. The
    // maps at t8 with s8 and a count of 4 therefore stand for t8 to t11 with s8 to s11.
    decltype(tables) expected = {{"ps_t8_s8", {8, 8, 4, TSamplerKind::Tex2D, true, true}},
                                 {"ps_t2_s2", {2, 2, 2, TSamplerKind::Cube, false, true}}};
    EXPECT_EQ(tables, expected) << shader.glsl;
    SToolRun run = validateGlsl(shader.glsl, TShaderKind::Pixel);
    EXPECT_EQ(run.exitCode, 0) << run.output << "\n" << shader.glsl;

    // Both cases break the pairing. In the first, n = 0 would combine texture 0 with sampler 1; in
    // the second, one texture meets several samplers. Neither can be expressed as one array in
    // which element i joins texture i with sampler i.
    const struct
    {
        const char* name;
        const char* source;
    } refused[] = {
        {"texture i with sampler j", R"(
Texture2D maps[2] : register(t0);
SamplerState samplers[2] : register(s0);
cbuffer C : register(b0) { int n; };
float4 main(float2 uv : TEXCOORD0) : SV_Target { return maps[n].Sample(samplers[1 - n], uv); }
)"},
        {"one texture with a sampler array", R"(
Texture2D map : register(t0);
SamplerState samplers[2] : register(s0);
cbuffer C : register(b0) { int n; };
float4 main(float2 uv : TEXCOORD0) : SV_Target { return map.Sample(samplers[n], uv); }
)"},
    };
    for (const auto& c : refused)
    {
        SCompiled code = compileText(c.source, "ps_5_0");
        // The HLSL is valid and has to compile, so that the refusal below is known to come from
        // the translation.
        ASSERT_EQ(code.result, TResult::Ok) << c.name << ": " << code.messages;
        STranslatedShader out;
        std::string error;
        EXPECT_FALSE(translateShader(code.code.data(), code.code.size(), out, error)) << c.name << "\n" << out.glsl;
        EXPECT_NE(error.find("arrays or structs of separate samplers"), std::string::npos) << c.name << ": " << error;
    }
}

// A light loop over the first n of three shadow maps reads them at constant indices after translation: one
// guarded block per map, the loop-carried values kept, nested switches and loops left inside.
TEST(TranslationTest, LoopsIndexingSamplerArraysWithTheirCounterAreUnrolled)
{
    SCompiled compiled = compileText(R"(
Texture2D maps[3] : register(t0);
SamplerState maps_sampler[3] : register(s0);
cbuffer Lights : register(b0) { int taps; int count; float4 weights[3]; };
float4 main(float4 pos : SV_Position) : SV_Target
{
    float4 sum = 0;
    for (int i = 0; i < count; ++i)
    {
        float4 t = 0;
        for (int k = 0; k < taps; ++k) { t += maps[i].Sample(maps_sampler[i], pos.xy / (8.0 + k)); }
        switch (i) { case 1: t *= 2; break; default: break; }
        sum = sum * 0.5 + t * weights[i];
    }
    return sum;
}
)", "ps_5_0");
    ASSERT_EQ(compiled.result, TResult::Ok) << compiled.messages;
    STranslatedShader shader = translateOk(compiled);
    SToolRun run = validateGlsl(shader.glsl, TShaderKind::Pixel);
    EXPECT_EQ(run.exitCode, 0) << run.output << "\n" << shader.glsl;
    // Every index of the array is a constant.
    const std::regex index(R"(ps_t0_s0\[([A-Za-z_]\w*)\])");
    for (auto it = std::sregex_iterator(shader.glsl.begin(), shader.glsl.end(), index); it != std::sregex_iterator(); ++it)
    {
        // Every identifier used as an index must be declared as a constant somewhere in the text,
        // which would not hold for a loop counter.
        EXPECT_NE(shader.glsl.find("const int " + (*it)[1].str() + " = "), std::string::npos) << (*it)[0] << "\n" << shader.glsl;
    }
    // There is one constant for each of the three maps, and the check after this loop makes sure
    // there is no fourth one past the end of the array.
    for (const char* index : {"= 0;", "= 1;", "= 2;"})
    {
        EXPECT_TRUE(std::regex_search(shader.glsl, std::regex(std::string(R"(const int \w+ )") + index))) << shader.glsl;
    }
    EXPECT_FALSE(std::regex_search(shader.glsl, std::regex(R"(const int \w+ = 3;)"))) << shader.glsl;

    // The count's place, for a program made with the value a draw's buffer holds: every guard then compares
    // with that value (a larger one with the array's length, a negative one with none), and the text compiles.
    ASSERT_EQ(shader.countGuards.size(), 1u);
    const SCountGuard& guard = shader.countGuards[0];
    EXPECT_EQ(guard.reg, 0u);
    // The member taps takes the first four bytes of the buffer, so count lies at 4.
    EXPECT_EQ(guard.d3dOffset, 4u);
    EXPECT_FALSE(guard.isUnsigned);
    // The guarded elements run from first up to, but not including, end: 0, 1 and 2 for an array
    // of three.
    EXPECT_EQ(guard.first, 0u);
    EXPECT_EQ(guard.end, 3u);
    const std::string guardHead = "if (" + guard.counter + " < ";
    // Counts the guards that compare the counter with the given text. The closing parenthesis is
    // part of the pattern, so a bound of "2" does not also match a longer expression starting with
    // 2.
    const auto guardsWith = [&](const std::string& glsl, const std::string& bound)
    {
        const std::string text = guardHead + bound + ")";
        std::size_t n = 0;
        for (std::size_t at = glsl.find(text); at != std::string::npos; at = glsl.find(text, at + 1))
        {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(guardsWith(shader.glsl, guard.bound), 3u) << shader.glsl;
    // The values are clamped to the range from 0 to the array's length: 9 becomes 3 and -4 becomes
    // 0. With 2, the blocks for elements 0 and 1 run and the one for element 2 is skipped.
    const struct
    {
        std::int64_t count;
        const char* compared;
    } counts[] = {{0, "0"}, {2, "2"}, {9, "3"}, {-4, "0"}};
    for (const auto& c : counts)
    {
        // Takes one value for each guard, in the order of the guard list. The text passed in is
        // not changed, so every round starts from the same GLSL.
        const std::string glsl = specialiseCounts(shader.glsl, shader.countGuards, {c.count});
        // No guard may still read the buffer member. Together with the next line this shows that
        // all three were replaced and not just the first.
        EXPECT_EQ(guardsWith(glsl, guard.bound), 0u) << c.count << "\n" << glsl;
        EXPECT_EQ(guardsWith(glsl, c.compared), 3u) << c.count << "\n" << glsl;
        SToolRun specialised = validateGlsl(glsl, TShaderKind::Pixel);
        EXPECT_EQ(specialised.exitCode, 0) << c.count << "\n" << specialised.output << "\n" << glsl;
    }
}

// Scalar members that ifs compare with numbers are selectors: found once each with their place and signedness,
// and a program made with their values reads the values instead (a value past the end keeps the member).
TEST(TranslationTest, MembersComparedWithNumbersAreSelectorsThatSpecialise)
{
    SCompiled compiled = compileText(R"(
cbuffer Select : register(b1) { float4 unused; int id; uint dim; int other; };
float4 main(float4 pos : SV_Position) : SV_Target
{
    float4 c = float4(pos.xy, 0, 1);
    if (id == 1) { c.r += 1.0; }
    else if (id == 2) { c.g += 1.0; }
    if (id == 1 && dim != 0) { c.b = 1.0; }
    if (dim != 0) { c *= 0.5; }
    if (other > 3) { c.a = 0.5; }
    return c;
}
)", "ps_5_0");
    ASSERT_EQ(compiled.result, TResult::Ok) << compiled.messages;
    STranslatedShader shader = translateOk(compiled);
    // The member id is compared three times and dim twice, yet each is listed once. The member
    // other is tested only with a greater-than and is not taken as a selector.
    ASSERT_EQ(shader.countGuards.size(), 2u) << shader.glsl;
    for (const SCountGuard& g : shader.countGuards)
    {
        // An empty counter tells a selector from the guard of an unrolled loop, which names the
        // counter it compares.
        EXPECT_TRUE(g.counter.empty());
        EXPECT_EQ(g.reg, 1u);
        // For a selector this is the largest value that may be written into the text, not the end
        // of an array.
        EXPECT_EQ(g.end, MaxSelectorValue);
    }
    // The bound is the exact GLSL text that gets replaced: the block's instance name, a dot and
    // the member.
    EXPECT_EQ(shader.countGuards[0].bound, "ps_cb1_.id");
    // The float4 before it fills bytes 0 to 15, so id is at 16 and dim follows at 20.
    EXPECT_EQ(shader.countGuards[0].d3dOffset, 16u);
    EXPECT_FALSE(shader.countGuards[0].isUnsigned);
    EXPECT_EQ(shader.countGuards[1].bound, "ps_cb1_.dim");
    EXPECT_EQ(shader.countGuards[1].d3dOffset, 20u);
    EXPECT_TRUE(shader.countGuards[1].isUnsigned);
    // The values follow the order of the guards, so id becomes 2 and dim becomes 0.
    const std::string specialised = specialiseCounts(shader.glsl, shader.countGuards, {2, 0});
    EXPECT_EQ(specialised.find("ps_cb1_.id"), std::string::npos) << specialised;
    EXPECT_EQ(specialised.find("ps_cb1_.dim"), std::string::npos) << specialised;
    EXPECT_NE(specialised.find("ps_cb1_.other"), std::string::npos) << specialised;
    // The value of an unsigned member is written with the suffix u, so that it keeps the type of
    // the member it replaces in the comparison.
    EXPECT_NE(specialised.find("0u"), std::string::npos) << specialised;
    SToolRun run = validateGlsl(specialised, TShaderKind::Pixel);
    EXPECT_EQ(run.exitCode, 0) << run.output << "\n" << specialised;
    // One value is above the largest and the other is negative. Both members then stay as they are
    // and the text is unchanged, unlike the loop guards, where such values are clamped.
    const std::string past = specialiseCounts(shader.glsl, shader.countGuards, {MaxSelectorValue + 1, -1});
    EXPECT_EQ(past, shader.glsl);
}

// Loops the rewrite must leave alone, and the forms it takes; the text is GLSL as the back end writes it.
TEST(TranslationTest, SamplerLoopsThatLeaveOrChangeTheirCounterStayLoops)
{
    // The array has two elements, so a loop that is unrolled must become two blocks.
    const std::string declarations = "#version 450\nlayout(std140) uniform ps_cb0\n{\n    int count;\n} ps_cb0_;\n"
                                     "uniform sampler2D ps_t0_s0[2];\nlayout(location = 0) out vec4 o;\n";
    // A break or continue that belongs to an inner loop or switch can move along with its block,
    // but one that acts on the outer loop cannot, as no loop is left for it to act on. A continue
    // inside a switch still means the outer loop, and the end of a do-while must not hide a later
    // break. The counter may not be written in the body, and the bound must be a buffer member.
    const struct
    {
        const char* name;
        const char* loop;
        // The number of loops the rewrite should report as unrolled; 0 means that the text has to
        // stay as it was.
        std::size_t unrolled;
    } cases[] = {
        {"plain", "int n = 0;\nfor (int i = 0; i < ps_cb0_.count; n = n + 1, i++)\n{\n    o += texture(ps_t0_s0[i], vec2(0.5));\n}\n", 1},
        {"break in a nested switch and loop",
         "for (int i = 0; i < ps_cb0_.count; i++)\n{\n    switch (i)\n    {\n        case 0:\n        {\n            break;\n        }\n    }\n"
         "    for (int k = 0; k < 2; k++)\n    {\n        if (o.x > 1.0)\n        {\n            continue;\n        }\n    }\n"
         "    o += texture(ps_t0_s0[i], vec2(0.5));\n}\n",
         1},
        {"break", "for (int i = 0; i < ps_cb0_.count; i++)\n{\n    if (o.x > 1.0)\n    {\n        break;\n    }\n    o += texture(ps_t0_s0[i], vec2(0.5));\n}\n", 0},
        {"continue in a switch", "for (int i = 0; i < ps_cb0_.count; i++)\n{\n    switch (i)\n    {\n        case 0:\n        {\n            continue;\n        }\n    }\n    o += texture(ps_t0_s0[i], vec2(0.5));\n}\n", 0},
        {"break after a do-while", "for (int i = 0; i < ps_cb0_.count; i++)\n{\n    do\n    {\n        o.x += 1.0;\n    } while (false);\n    if (o.x > 1.0)\n    {\n        break;\n    }\n    o += texture(ps_t0_s0[i], vec2(0.5));\n}\n", 0},
        {"counter written", "for (int i = 0; i < ps_cb0_.count; i++)\n{\n    o += texture(ps_t0_s0[i], vec2(0.5));\n    i += 1;\n}\n", 0},
        {"bound a local", "int n = 2;\nfor (int i = 0; i < n; i++)\n{\n    o += texture(ps_t0_s0[i], vec2(0.5));\n}\n", 0},
        {"no sampler indexed by the counter", "for (int i = 0; i < ps_cb0_.count; i++)\n{\n    o += texture(ps_t0_s0[1], vec2(0.5));\n}\n", 0},
    };
    for (const auto& c : cases)
    {
        std::string glsl = declarations + "void main()\n{\n" + c.loop + "}\n";
        const std::string before = glsl;
        EXPECT_EQ(Detail::unrollSamplerArrayLoops(glsl), c.unrolled) << c.name << "\n" << glsl;
        if (c.unrolled == 0)
        {
            // A loop that is turned down must leave no partial changes behind, so the whole text
            // is compared.
            EXPECT_EQ(glsl, before) << c.name;
            continue;
        }
        EXPECT_EQ(glsl.find("for (int i"), std::string::npos) << c.name << "\n" << glsl;
        // The second element's block: the old counter lives on as a constant of the same name, so
        // the body needs no changes, and the guard repeats the loop's condition for this element.
        EXPECT_NE(glsl.find("const int i = 1;\nif (i < ps_cb0_.count)"), std::string::npos) << c.name << "\n" << glsl;
        // The continue expression's copies run at the end of each element's block.
        if (before.find("n = n + 1") != std::string::npos)
        {
            // The closing brace in the pattern ties each copy to the end of a block, where the
            // loop would have run it after the body. Two elements give two copies.
            const std::regex copy(R"(n = n \+ 1;\n\})");
            EXPECT_EQ(std::distance(std::sregex_iterator(glsl.begin(), glsl.end(), copy), std::sregex_iterator()), 2)
                << glsl;
        }
        SToolRun run = validateGlsl(glsl, TShaderKind::Pixel);
        EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << run.output << "\n" << glsl;
    }
}
