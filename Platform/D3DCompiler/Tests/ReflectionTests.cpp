/*
 * Compiles small HLSL sources at run time and checks what reflection reports about them: bindings,
 * constant buffer layout, signatures, resource kinds and thread group size. Each test passes
 * source text to compileText, hands the resulting code to a CReflectionRef and compares the
 * descriptions with literal values. Two helpers flatten bindings and variables into lists, and
 * since these are compared as whole vectors, a missing, extra or reordered entry fails too. The
 * resource array test goes further: it translates the compiled code to GLSL and has the result
 * checked by the external validator. Tests share no mutable state, only one constant shader
 * source.
 */
#include "ShaderTestUtil.h"

#include <gtest/gtest.h>

using namespace Orvane::D3DCompiler;
using namespace Orvane::D3DCompiler::Test;

namespace
{
    // One bound resource cut down to the fields the tests compare. It holds the name as its own
    // string, so a list of these does not lean on the reflection it was read from.
    struct SBinding
    {
        std::string name;
        TInputType type;
        std::uint32_t bindPoint;
        std::uint32_t bindCount;
    };

    // Reads the bindings in index order, which is the order the expected lists must follow. The
    // reflection is dereferenced at once, so r must not be null.
    std::vector<SBinding> bindingsOf(CShaderReflection* r)
    {
        SShaderDesc desc;
        r->getDesc(&desc);
        std::vector<SBinding> out;
        for (std::uint32_t i = 0; i < desc.boundResources; ++i)
        {
            SShaderInputBindDesc b;
            // EXPECT rather than ASSERT, because a fatal assertion returns from the function
            // without a value and so does not compile in one that returns a vector.
            EXPECT_EQ(r->getResourceBindingDesc(i, &b), TResult::Ok);
            out.push_back({b.name, b.type, b.bindPoint, b.bindCount});
        }
        return out;
    }

    // Lets whole vectors of bindings be compared. It and the stream operator stay in the namespace
    // of SBinding so that argument-dependent lookup finds them from inside the standard library
    // and GoogleTest.
    bool operator==(const SBinding& a, const SBinding& b)
    {
        return a.name == b.name && a.type == b.type && a.bindPoint == b.bindPoint && a.bindCount == b.bindCount;
    }

    // GoogleTest uses this to print both lists when a comparison fails. The type comes out as its
    // number, so a sampler array at s4 with two elements ends in "at 4 x2".
    std::ostream& operator<<(std::ostream& os, const SBinding& b)
    {
        return os << b.name << " type " << std::uint32_t(b.type) << " at " << b.bindPoint << " x" << b.bindCount;
    }

    struct SVar
    {
        std::string name;
        std::uint32_t offset;
        std::uint32_t size;
    };

    // Lists the variables by index, which the tests expect to be declaration order. Offsets count
    // bytes from the start of the buffer, and the size of an array covers all its elements but no
    // padding after the last one.
    std::vector<SVar> variablesOf(CShaderReflectionConstantBuffer* cb)
    {
        SShaderBufferDesc desc;
        EXPECT_EQ(cb->getDesc(&desc), TResult::Ok);
        std::vector<SVar> out;
        for (std::uint32_t i = 0; i < desc.variables; ++i)
        {
            SShaderVariableDesc v;
            EXPECT_EQ(cb->getVariableByIndex(i)->getDesc(&v), TResult::Ok);
            out.push_back({v.name, v.startOffset, v.size});
        }
        return out;
    }

    // Three tests share this source, so a change here shifts expected values in each of them. The
    // entry point reads every member of Params but touches neither unusedTexture nor unusedBuffer,
    // which lets the tests tell declared resources from used ones.
    const char* const PackedBufferSource = R"(
Texture2D diffuse : register(t0);
SamplerState diffuse_sampler : register(s3);
Texture2D unusedTexture : register(t5);
cbuffer unusedBuffer : register(b4) { float4 never; };
cbuffer Params : register(b1)
{
    float a;
    float2 b;
    float3 c;
    float4x4 m;
    float d[3];
};
float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    return diffuse.Sample(diffuse_sampler, uv) * a + float4(b, c.x, d[2]) + mul(pos, m);
}
)";
} // namespace

TEST(ReflectionTest, PixelShaderReportsExactlyTheRegistersItUses)
{
    SCompiled compiled = compileText(PackedBufferSource, "ps_5_0");
    // ASSERT ends the test here and prints the compiler messages, since there would be no code
    // worth reflecting after a failed compile.
    ASSERT_EQ(compiled.result, TResult::Ok) << compiled.messages;
    CReflectionRef r(compiled.code);
    // The arrow operator hands out the raw pointer, so the result is checked before the first use
    // of the reflection.
    ASSERT_EQ(r.result(), TResult::Ok);
    // Samplers come first, then textures, then constant buffers, whatever order the source
    // declares them in. The resources at t5 and b4 are missing because main never reads them.
    std::vector<SBinding> expected = {{"diffuse_sampler", TInputType::Sampler, 3, 1},
                                      {"diffuse", TInputType::Texture, 0, 1},
                                      {"Params", TInputType::CBuffer, 1, 1}};
    EXPECT_EQ(bindingsOf(r.get()), expected);

    SShaderInputBindDesc texture;
    ASSERT_EQ(r->getResourceBindingDescByName("diffuse", &texture), TResult::Ok);
    // The source writes plain Texture2D with no element type, which HLSL takes as float4, hence
    // the Float return type.
    EXPECT_EQ(texture.dimension, TResourceDimension::Texture2D);
    EXPECT_EQ(texture.returnType, TReturnType::Float);
    SShaderDesc desc;
    ASSERT_EQ(r->getDesc(&desc), TResult::Ok);
    // Two buffers are declared but only Params is used, so the count is 1.
    EXPECT_EQ(desc.constantBuffers, 1u);
}

TEST(ReflectionTest, ConstantBufferUsesDirect3DPacking)
{
    SCompiled compiled = compileText(PackedBufferSource, "ps_5_0");
    CReflectionRef r(compiled.code);
    // Nothing here releases cb or the variables and types reached through it. Only the reflection
    // itself is released, by CReflectionRef at the end of the scope.
    CShaderReflectionConstantBuffer* cb = r->getConstantBufferByName("Params");
    SShaderBufferDesc desc;
    ASSERT_EQ(cb->getDesc(&desc), TResult::Ok);
    // The last member, d, starts at 96 and takes 36 bytes, ending at 132. The buffer size is
    // rounded up to whole 16-byte registers, which gives 144.
    EXPECT_EQ(desc.size, 144u);
    EXPECT_EQ(desc.type, TCBufferType::CBuffer);
    std::vector<std::pair<std::string, std::uint32_t>> offsets;
    for (const SVar& v : variablesOf(cb))
    {
        offsets.emplace_back(v.name, v.offset);
    }
    // A vector may not straddle a 16-byte register. b fits behind a and ends at 12, but c needs 12
    // bytes and would run to 24, so it moves to 16. It ends at 28, and the matrix starts the next
    // register at 32. Its four registers end at 96, where the array begins.
    EXPECT_EQ(offsets, (std::vector<std::pair<std::string, std::uint32_t>>{
                           {"a", 0}, {"b", 4}, {"c", 16}, {"m", 32}, {"d", 96}}));

    // Expected shape of one variable. An elements value of 0 means the variable is no array, as
    // opposed to an array of one.
    struct SType
    {
        const char* variable;
        TVariableClass typeClass;
        TVariableType type;
        std::uint32_t rows, columns, elements, size;
    };
    // The array d has the class, rows and columns of its element, and only elements and size show
    // that it is an array. Its size is two full 16-byte strides plus the last float: 16 + 16 + 4 =
    // 36.
    const SType types[] = {
        {"a", TVariableClass::Scalar, TVariableType::Float, 1, 1, 0, 4},
        {"b", TVariableClass::Vector, TVariableType::Float, 1, 2, 0, 8},
        {"c", TVariableClass::Vector, TVariableType::Float, 1, 3, 0, 12},
        {"m", TVariableClass::MatrixColumns, TVariableType::Float, 4, 4, 0, 64},
        {"d", TVariableClass::Scalar, TVariableType::Float, 1, 1, 3, 36},
    };
    for (const SType& t : types)
    {
        CShaderReflectionVariable* v = cb->getVariableByName(t.variable);
        SShaderVariableDesc vd;
        SShaderTypeDesc td;
        ASSERT_EQ(v->getDesc(&vd), TResult::Ok) << t.variable;
        ASSERT_EQ(v->getType()->getDesc(&td), TResult::Ok) << t.variable;
        EXPECT_EQ(vd.size, t.size) << t.variable;
        // Masking leaves other flag bits free to be set. The check holds for all five variables
        // because main reads each of them, if only in part, such as c.x or d[2].
        EXPECT_EQ(vd.flags & VariableFlag::Used, VariableFlag::Used) << t.variable;
        EXPECT_EQ(td.typeClass, t.typeClass) << t.variable;
        EXPECT_EQ(td.type, t.type) << t.variable;
        EXPECT_EQ(td.rows, t.rows) << t.variable;
        EXPECT_EQ(td.columns, t.columns) << t.variable;
        EXPECT_EQ(td.elements, t.elements) << t.variable;
        // Compares pointers: a variable must lead back to the very buffer object it was fetched
        // from, not to an equal copy.
        EXPECT_EQ(v->getBuffer(), cb);
    }
}

TEST(ReflectionTest, StructuresArraysAndMatricesPackLikeDirect3D)
{
    // Each scalar between the larger members probes whether the space left in the last register of
    // the member before it gets filled. The shader reads something from every variable.
    const char* source = R"(
struct Light { float3 dir; float power; float2 range; };
cbuffer Mix : register(b0)
{
    float x;                 // 0
    Light light;             // 16: a structure starts a register; 24 bytes
    float y;                 // 40: packs behind the structure
    float2 arr[2];           // 48: every element starts a register
    float z;                 // 72
    row_major float3x2 rm;   // 80: three rows of two
    float w;                 // 120
    float2x3 cm;             // 128: three columns of two
    float v;                 // 168
    Light lights[2];         // 176: stride 32
    float u;                 // 232
};
float4 main() : SV_Target
{
    return x + light.power + y + arr[1].x + z + rm[2].y + w + cm[1].z + v + lights[1].range.y + u;
}
)";
    SCompiled compiled = compileText(source, "ps_5_0");
    ASSERT_EQ(compiled.result, TResult::Ok) << compiled.messages;
    CReflectionRef r(compiled.code);
    // Mix is the only buffer in the source, so it has index 0.
    CShaderReflectionConstantBuffer* cb = r->getConstantBufferByIndex(0);
    std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> vars;
    for (const SVar& v : variablesOf(cb))
    {
        vars.emplace_back(v.name, v.offset, v.size);
    }
    // Arrays and matrices pad every row or element to 16 bytes except the last. arr takes 16 + 8 =
    // 24, so z follows at 72. rm has three rows of two floats and cm three columns of two, so both
    // take 16 + 16 + 8 = 40. Light is 24 bytes with a stride of 32, so lights takes 32 + 24 = 56
    // and u lands at 176 + 56 = 232.
    EXPECT_EQ(vars, (std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>>{
                        {"x", 0, 4},
                        {"light", 16, 24},
                        {"y", 40, 4},
                        {"arr", 48, 24},
                        {"z", 72, 4},
                        {"rm", 80, 40},
                        {"w", 120, 4},
                        {"cm", 128, 40},
                        {"v", 168, 4},
                        {"lights", 176, 56},
                        {"u", 232, 4}}));
    SShaderBufferDesc desc;
    cb->getDesc(&desc);
    // u ends at 236, which rounds up to 240.
    EXPECT_EQ(desc.size, 240u);

    CShaderReflectionType* light = cb->getVariableByName("light")->getType();
    SShaderTypeDesc td;
    ASSERT_EQ(light->getDesc(&td), TResult::Ok);
    EXPECT_EQ(td.typeClass, TVariableClass::Struct);
    EXPECT_EQ(std::string(td.name), "Light");
    // Fatal, because the next lines reach for the third member.
    ASSERT_EQ(td.members, 3u);
    EXPECT_EQ(std::string(light->getMemberTypeName(2)), "range");
    ASSERT_EQ(light->getMemberTypeByName("range")->getDesc(&td), TResult::Ok);
    // A member offset counts from the start of its structure, not of the buffer. dir and power
    // fill the first 16 bytes, so range is at 16, although within Mix it lies at 16 + 16 = 32.
    EXPECT_EQ(td.offset, 16u);
    EXPECT_EQ(td.columns, 2u);
    ASSERT_EQ(cb->getVariableByName("rm")->getType()->getDesc(&td), TResult::Ok);
    // The row_major keyword changes the class but not the shape: rows and columns stay as written
    // in float3x2.
    EXPECT_EQ(td.typeClass, TVariableClass::MatrixRows);
    EXPECT_EQ(td.rows, 3u);
    EXPECT_EQ(td.columns, 2u);
    ASSERT_EQ(cb->getVariableByName("lights")->getType()->getDesc(&td), TResult::Ok);
    EXPECT_EQ(td.elements, 2u);
}

TEST(ReflectionTest, SignaturesCarrySemanticsRegistersAndMasks)
{
    const char* vertex = R"(
struct VIn { float3 pos : POSITION; float2 uv0 : TEXCOORD0; int4 bones : BLENDINDICES; float2 uv1 : TEXCOORD1;
             uint instance : SV_InstanceID; };
struct VOut { float4 pos : SV_Position; float2 uv : TEXCOORD3; nointerpolation uint id : COLOR1; };
VOut main(VIn i)
{
    VOut o;
    o.pos = float4(i.pos, 1) + i.bones.x;
    o.uv = i.uv0 + i.uv1;
    o.id = i.instance;
    return o;
}
)";
    SCompiled compiled = compileText(vertex, "vs_5_0");
    ASSERT_EQ(compiled.result, TResult::Ok) << compiled.messages;
    CReflectionRef r(compiled.code);
    // One signature entry. The mask has a bit for each component, x being 1 and w being 8, so a
    // float3 gives 7 and a float2 gives 3.
    struct SParam
    {
        std::string semantic;
        std::uint32_t index, reg;
        TSystemValue sv;
        TComponentType type;
        std::uint8_t mask;
    };
    // Reads either signature of the vertex shader. The same flag selects both the count and the
    // getter, and these must agree, or the loop would run past one signature or stop short in the
    // other.
    auto read = [&](bool output)
    {
        SShaderDesc desc;
        r->getDesc(&desc);
        std::vector<SParam> out;
        for (std::uint32_t i = 0; i < (output ? desc.outputParameters : desc.inputParameters); ++i)
        {
            SSignatureParameterDesc p;
            EXPECT_EQ(output ? r->getOutputParameterDesc(i, &p) : r->getInputParameterDesc(i, &p), TResult::Ok);
            out.push_back({p.semanticName, p.semanticIndex, p.reg, p.systemValueType, p.componentType, p.mask});
        }
        return out;
    };
    // Compares field by field after checking the lengths, so that indexing b by the size of a
    // stays in range. It is used under EXPECT_TRUE, so a failure says only that the lists differ,
    // not where.
    auto same = [](const std::vector<SParam>& a, const std::vector<SParam>& b)
    {
        if (a.size() != b.size())
        {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i)
        {
            if (a[i].semantic != b[i].semantic || a[i].index != b[i].index || a[i].reg != b[i].reg ||
                a[i].sv != b[i].sv || a[i].type != b[i].type || a[i].mask != b[i].mask)
            {
                return false;
            }
        }
        return true;
    };
    // Each input takes a register of its own in declaration order. The trailing digits of a
    // semantic are split off as its index, so TEXCOORD1 becomes TEXCOORD with 1, and a semantic
    // without digits gets 0. System value names are expected in upper case, although the source
    // writes SV_InstanceID.
    EXPECT_TRUE(same(read(false), {{"POSITION", 0, 0, TSystemValue::Undefined, TComponentType::Float32, 7},
                                   {"TEXCOORD", 0, 1, TSystemValue::Undefined, TComponentType::Float32, 3},
                                   {"BLENDINDICES", 0, 2, TSystemValue::Undefined, TComponentType::SInt32, 15},
                                   {"TEXCOORD", 1, 3, TSystemValue::Undefined, TComponentType::Float32, 3},
                                   {"SV_INSTANCEID", 0, 4, TSystemValue::InstanceId, TComponentType::UInt32, 1}}));
    // The semantic index does not choose the register here: TEXCOORD3 is the second output and so
    // sits in register 1, and COLOR1 in register 2.
    EXPECT_TRUE(same(read(true), {{"SV_POSITION", 0, 0, TSystemValue::Position, TComponentType::Float32, 15},
                                  {"TEXCOORD", 3, 1, TSystemValue::Undefined, TComponentType::Float32, 3},
                                  {"COLOR", 1, 2, TSystemValue::Undefined, TComponentType::UInt32, 1}}));

    const char* pixel = R"(
struct POut { float4 c0 : SV_Target0; float4 c2 : SV_Target2; float depth : SV_Depth; };
POut main(float4 pos : SV_Position, bool front : SV_IsFrontFace)
{
    POut o;
    o.c0 = pos;
    o.c2 = front ? 1 : 0;
    o.depth = 0.5;
    return o;
}
)";
    SCompiled ps = compileText(pixel, "ps_5_0");
    ASSERT_EQ(ps.result, TResult::Ok) << ps.messages;
    CReflectionRef rp(ps.code);
    SSignatureParameterDesc p;
    std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t, TSystemValue>> outputs;
    // Runs until an index is refused instead of asking for the count, so it also relies on the
    // getter failing just past the last output.
    for (std::uint32_t i = 0; succeeded(rp->getOutputParameterDesc(i, &p)); ++i)
    {
        outputs.emplace_back(p.semanticName, p.semanticIndex, p.reg, p.systemValueType);
    }
    // For render targets the register does follow the semantic index, so SV_Target2 gets register
    // 2 and leaves 1 unused. Depth has no numbered register and reports all bits set.
    EXPECT_EQ(outputs, (std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t, TSystemValue>>{
                           {"SV_TARGET", 0, 0, TSystemValue::Target},
                           {"SV_TARGET", 2, 2, TSystemValue::Target},
                           {"SV_DEPTH", 0, 0xFFFFFFFF, TSystemValue::Depth}}));
    // Index 1 is the front-face flag, since the position parameter comes first.
    ASSERT_EQ(rp->getInputParameterDesc(1, &p), TResult::Ok);
    EXPECT_EQ(p.systemValueType, TSystemValue::IsFrontFace);
}

TEST(ReflectionTest, ComputeResourcesAndThreadGroup)
{
    // The textures and buffers are declared out of register order on purpose of the order check
    // below, and register number 1 occurs in the t, s and u classes at once, where the bindings
    // must stay apart.
    const char* source = R"(
StructuredBuffer<float4> input : register(t2);
RWStructuredBuffer<float> output : register(u1);
RWTexture2D<float4> image : register(u3);
Texture2DArray<uint> layers : register(t0);
Texture2D<float> depth : register(t1);
SamplerComparisonState shadow : register(s0);
SamplerState linearSampler : register(s1);
[numthreads(16, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    float s = depth.SampleCmpLevelZero(shadow, float2(0.5, 0.5), 0.25);
    float l = depth.SampleLevel(linearSampler, float2(0.5, 0.5), 0);
    output[id.x] = input[id.x].x * 2 + layers.Load(int4(0, 0, 0, 0)) + s + l;
    image[id.xy] = float4(1, 1, 1, 1);
}
)";
    SCompiled compiled = compileText(source, "cs_5_0");
    ASSERT_EQ(compiled.result, TResult::Ok) << compiled.messages;
    CReflectionRef r(compiled.code);
    // Read-only resources are sorted by register, not by declaration: input is declared first but
    // comes last of its group, at t2. Writable resources follow in a group of their own, and their
    // register numbers count separately from the t registers.
    std::vector<SBinding> expected = {{"shadow", TInputType::Sampler, 0, 1},
                                      {"linearSampler", TInputType::Sampler, 1, 1},
                                      {"layers", TInputType::Texture, 0, 1},
                                      {"depth", TInputType::Texture, 1, 1},
                                      {"input", TInputType::Structured, 2, 1},
                                      {"output", TInputType::UavRwStructured, 1, 1},
                                      {"image", TInputType::UavRwTyped, 3, 1}};
    EXPECT_EQ(bindingsOf(r.get()), expected);
    SShaderInputBindDesc b;
    ASSERT_EQ(r->getResourceBindingDescByName("input", &b), TResult::Ok);
    // For a structured buffer this field holds the element size in bytes: a float4 is 4 * 4 = 16.
    EXPECT_EQ(b.numSamples, 16u) << "structured buffers report their stride";
    ASSERT_EQ(r->getResourceBindingDescByName("layers", &b), TResult::Ok);
    EXPECT_EQ(b.dimension, TResourceDimension::Texture2DArray);
    EXPECT_EQ(b.returnType, TReturnType::UInt);
    ASSERT_EQ(r->getResourceBindingDescByName("image", &b), TResult::Ok);
    // A writable texture is bound as a typed UAV but still reports the plain 2D dimension.
    EXPECT_EQ(b.dimension, TResourceDimension::Texture2D);
    ASSERT_EQ(r->getResourceBindingDescByName("shadow", &b), TResult::Ok);
    EXPECT_EQ(b.flags & InputFlag::ComparisonSampler, InputFlag::ComparisonSampler);
    ASSERT_EQ(r->getResourceBindingDescByName("linearSampler", &b), TResult::Ok);
    // The ordinary sampler is the counter-check: the flag must tell the two kinds apart, not be
    // set on every sampler.
    EXPECT_EQ(b.flags & InputFlag::ComparisonSampler, 0u);

    std::uint32_t x = 0, y = 0, z = 0;
    // The call returns the product of the three sizes it stores, 16 * 8 * 1 = 128.
    EXPECT_EQ(r->getThreadGroupSize(&x, &y, &z), 128u);
    EXPECT_EQ(std::make_tuple(x, y, z), std::make_tuple(16u, 8u, 1u));
}

TEST(ReflectionTest, IndicesOutOfRangeFailWithoutCrashing)
{
    SCompiled compiled = compileText(PackedBufferSource, "ps_5_0");
    CReflectionRef r(compiled.code);
    SShaderBufferDesc bd;
    SShaderVariableDesc vd;
    SShaderTypeDesc td;
    SShaderInputBindDesc bind;
    SSignatureParameterDesc param;
    // Lookups of buffers, variables and types return an object even when nothing matches, and that
    // object's getDesc fails. This is why the chains below can go on through several failed
    // lookups without a null check.
    EXPECT_EQ(r->getConstantBufferByIndex(7)->getDesc(&bd), TResult::Fail);
    EXPECT_EQ(r->getConstantBufferByName("nothing")->getVariableByIndex(0)->getDesc(&vd), TResult::Fail);
    EXPECT_EQ(r->getConstantBufferByIndex(0)->getVariableByIndex(99)->getType()->getDesc(&td), TResult::Fail);
    EXPECT_EQ(r->getVariableByName("nothing")->getType()->getMemberTypeByIndex(3)->getDesc(&td), TResult::Fail);
    // Bindings and parameters are filled in directly, so a bad index is reported as an invalid
    // argument instead. The shader has three bindings, two inputs and one output, so 3, 2 and 1
    // are the first indices past the end.
    EXPECT_EQ(r->getResourceBindingDesc(3, &bind), TResult::InvalidArg);
    EXPECT_EQ(r->getInputParameterDesc(2, &param), TResult::InvalidArg);
    EXPECT_EQ(r->getOutputParameterDesc(1, &param), TResult::InvalidArg);
    // A lookup that must succeed, by variable name alone without going through the buffer.
    EXPECT_EQ(r->getVariableByName("d")->getDesc(&vd), TResult::Ok);
}

TEST(ReflectionTest, ResourceArraysTakeOneBindingWithTheirCount)
{
    const char* source = R"(
Texture2D maps[3] : register(t2);
SamplerState samplers[2] : register(s4);
float4 main(float2 uv : TEXCOORD0) : SV_Target
{
    return maps[0].Sample(samplers[0], uv) + maps[2].Sample(samplers[1], uv);
}
)";
    SCompiled compiled = compileText(source, "ps_5_0");
    ASSERT_EQ(compiled.result, TResult::Ok) << compiled.messages;
    CReflectionRef r(compiled.code);
    // The count is the declared length, not the number of elements used: maps reports 3 although
    // maps[1] is never sampled.
    std::vector<SBinding> expected = {{"samplers", TInputType::Sampler, 4, 2}, {"maps", TInputType::Texture, 2, 3}};
    EXPECT_EQ(bindingsOf(r.get()), expected);
    // GLSL has no arrays of samplers: elements indexed with constants become combined samplers of their own.
    STranslatedShader shader = translateOk(compiled);
    std::vector<std::tuple<std::string, std::uint32_t, std::int32_t, std::uint32_t>> pairs;
    for (const SCombinedSampler& s : shader.samplers)
    {
        pairs.emplace_back(s.glName, s.textureReg, s.samplerReg, s.count);
    }
    // An element's register is the base plus its index: maps[2] is t4 and samplers[1] is s5. Each
    // pair that is sampled together gives one combined sampler named after both registers, with a
    // count of 1.
    EXPECT_EQ(pairs, (std::vector<std::tuple<std::string, std::uint32_t, std::int32_t, std::uint32_t>>{
                         {"ps_t2_s4", 2, 4, 1}, {"ps_t4_s5", 4, 5, 1}}))
        << shader.glsl;
    // Exit code 0 means the validator accepted the text. On failure the GLSL is printed, which
    // also shows a failed translation, because translateOk puts its error text there.
    EXPECT_EQ(validateGlsl(shader.glsl, TShaderKind::Pixel).exitCode, 0) << shader.glsl;

    // The shadow-map form: arrays of textures with arrays of comparison samplers.
    SCompiled shadows = compileText("Texture2D shadowMaps[4] : register(t8);\n"
                                    "SamplerComparisonState shadowMaps_sampler[4] : register(s8);\n"
                                    "float4 main(float3 uvz : TEXCOORD0) : SV_Target\n"
                                    "{ return shadowMaps[1].SampleCmp(shadowMaps_sampler[1], uvz.xy, uvz.z)\n"
                                    "       + shadowMaps[3].SampleCmpLevelZero(shadowMaps_sampler[3], uvz.xy, uvz.z); }\n",
                                    "ps_5_0");
    ASSERT_EQ(shadows.result, TResult::Ok) << shadows.messages;
    CReflectionRef rs(shadows.code);
    EXPECT_EQ(bindingsOf(rs.get()), (std::vector<SBinding>{{"shadowMaps_sampler", TInputType::Sampler, 8, 4},
                                                            {"shadowMaps", TInputType::Texture, 8, 4}}));
    shader = translateOk(shadows);
    std::vector<std::tuple<std::string, bool>> shadowPairs;
    for (const SCombinedSampler& s : shader.samplers)
    {
        shadowPairs.emplace_back(s.glName, s.shadow);
    }
    // Indices 1 and 3 on a base of 8 give registers 9 and 11. Both comparison calls, with and
    // without an explicit level zero, must mark their sampler as a shadow sampler.
    EXPECT_EQ(shadowPairs, (std::vector<std::tuple<std::string, bool>>{{"ps_t9_s9", true}, {"ps_t11_s11", true}}))
        << shader.glsl;
    EXPECT_EQ(validateGlsl(shader.glsl, TShaderKind::Pixel).exitCode, 0) << shader.glsl;

    // A dynamic index that picks texture and sampler alike makes one array of combined samplers.
    SCompiled dynamic = compileText("Texture2D maps[2] : register(t0); SamplerState maps_sampler[2] : register(s0);\n"
                                    "float4 main(float2 uv : TEXCOORD0, uint k : TEXCOORD1) : SV_Target\n"
                                    "{ return maps[k].Sample(maps_sampler[k], uv); }\n",
                                    "ps_5_0");
    ASSERT_EQ(dynamic.result, TResult::Ok) << dynamic.messages;
    shader = translateOk(dynamic);
    // Fatal, because the checks below index the first element.
    ASSERT_EQ(shader.samplers.size(), 1u) << shader.glsl;
    // With a run-time index the name comes from the base registers, and the count covers the whole
    // array.
    EXPECT_EQ(shader.samplers[0].glName, "ps_t0_s0");
    EXPECT_EQ(shader.samplers[0].count, 2u);
    EXPECT_TRUE(shader.samplers[0].samplerArray);
    // Textures indexed at run time with one sampler become an array of combined samplers.
    SCompiled one = compileText("Texture2D maps[3] : register(t2);\n"
                                "SamplerState linearSampler : register(s1);\n"
                                "float4 main(float2 uv : TEXCOORD0, uint k : TEXCOORD1) : SV_Target\n"
                                "{ return maps[k].Sample(linearSampler, uv); }\n",
                                "ps_5_0");
    ASSERT_EQ(one.result, TResult::Ok) << one.messages;
    shader = translateOk(one);
    ASSERT_EQ(shader.samplers.size(), 1u) << shader.glsl;
    EXPECT_EQ(shader.samplers[0].glName, "ps_t2_s1");
    EXPECT_EQ(shader.samplers[0].textureReg, 2u);
    // The length comes from the texture array alone, as the single sampler at s1 is shared by all
    // three elements.
    EXPECT_EQ(shader.samplers[0].count, 3u);
    EXPECT_NE(shader.glsl.find("uniform sampler2D ps_t2_s1[3];"), std::string::npos) << shader.glsl;
    EXPECT_EQ(validateGlsl(shader.glsl, TShaderKind::Pixel).exitCode, 0);
}

TEST(ReflectionTest, BoolConstantsReflectAsBool)
{
    const char* source = R"(
struct Light { bool on; float power; };
cbuffer Flags : register(b0) { bool enabled; uint count; bool2 axes; Light lights[2]; };
float4 main() : SV_Target { return enabled && axes.y && lights[1].on ? lights[0].power : float(count); }
)";
    SCompiled compiled = compileText(source, "ps_5_0");
    ASSERT_EQ(compiled.result, TResult::Ok) << compiled.messages;
    CReflectionRef r(compiled.code);
    CShaderReflectionConstantBuffer* cb = r->getConstantBufferByIndex(0);
    // Reduces a type object to its base type, so that the checks below read as one line each.
    auto typeOf = [](CShaderReflectionType* t)
    {
        SShaderTypeDesc d;
        t->getDesc(&d);
        return d.type;
    };
    EXPECT_EQ(typeOf(cb->getVariableByName("enabled")->getType()), TVariableType::Bool);
    // An unsigned integer beside the bools shows that the two are kept apart.
    EXPECT_EQ(typeOf(cb->getVariableByName("count")->getType()), TVariableType::UInt);
    EXPECT_EQ(typeOf(cb->getVariableByName("axes")->getType()), TVariableType::Bool);
    // The type of an array of structures gives access to the members directly, with no step
    // through an element.
    CShaderReflectionType* light = cb->getVariableByName("lights")->getType();
    EXPECT_EQ(typeOf(light->getMemberTypeByName("on")), TVariableType::Bool);
    EXPECT_EQ(typeOf(light->getMemberTypeByName("power")), TVariableType::Float);
}
