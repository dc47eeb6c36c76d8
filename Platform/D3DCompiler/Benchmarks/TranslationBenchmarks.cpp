/*
 * Three benchmarks over one vertex and pixel shader pair. The first times calls that turn HLSL
 * text into compiled code, the second times the translation of that code to GLSL with the compiled
 * bytes prepared beforehand, and the third runs both steps in each iteration. They share the two
 * source strings and compileOrDie, which carries compiled code from the compiler's blob into an
 * ordinary vector. A failure in either stage ends the benchmark with an error, so no time is
 * reported for a pair that didn't get through.
 */
#include "Platform/D3DCompiler/Compiler.h"
#include "Platform/D3DCompiler/ShaderTranslation.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace Orvane::D3DCompiler;

namespace
{
    // A typical lit, textured mesh pair.
    const char* const VertexSource = R"(
cbuffer cbPerObject : register(b0) { float4x4 world; float4x4 viewProjection; float3x3 normalMatrix; float4 tint; };
struct VIn { float3 pos : POSITION; float3 normal : NORMAL; float4 tangent : TANGENT; float2 uv : TEXCOORD0; };
struct VOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; float3 normal : TEXCOORD1; float3 tangent : TEXCOORD2;
              float3 world : TEXCOORD3; };
VOut VSMain(VIn i)
{
    VOut o;
    float4 w = mul(float4(i.pos, 1), world);
    o.pos = mul(w, viewProjection);
    o.world = w.xyz;
    o.normal = mul(i.normal, normalMatrix);
    o.tangent = mul(i.tangent.xyz, normalMatrix) * i.tangent.w;
    o.uv = i.uv;
    return o;
}
)";
    // PIn repeats the semantics of VOut above in the same order, so the stages fit together as a
    // pair; a varying changed in one struct has to change in the other. The constant buffers use
    // separate slots, b0 for the vertex stage and b1 here.
    const char* const PixelSource = R"(
Texture2D albedo : register(t0);
Texture2D normalMap : register(t1);
Texture2D<float> shadowMap : register(t2);
SamplerState albedo_sampler : register(s0);
SamplerComparisonState shadow_sampler : register(s1);
cbuffer cbPerFrame : register(b1) { float3 lightDir; float ambient; float4 lightColour; float4x4 shadowMatrix; };
struct PIn { float4 pos : SV_Position; float2 uv : TEXCOORD0; float3 normal : TEXCOORD1; float3 tangent : TEXCOORD2;
             float3 world : TEXCOORD3; };
float4 PSMain(PIn i) : SV_Target
{
    float3 n = normalize(i.normal);
    float3 t = normalize(i.tangent);
    float3 b = cross(n, t);
    float3 m = normalMap.Sample(albedo_sampler, i.uv).xyz * 2 - 1;
    n = normalize(m.x * t + m.y * b + m.z * n);
    float4 s = mul(float4(i.world, 1), shadowMatrix);
    float lit = shadowMap.SampleCmpLevelZero(shadow_sampler, s.xy / s.w, s.z / s.w);
    float4 c = albedo.Sample(albedo_sampler, i.uv);
    return c * (ambient + lit * saturate(dot(n, -lightDir)) * lightColour);
}
)";

    // Failure comes back as an empty vector and doesn't end the process, so callers have to test
    // for it or let the next step report it. The compiler's messages are not asked for.
    std::vector<std::uint8_t> compileOrDie(const char* source, const char* entry, const char* target)
    {
        CBlob* code = nullptr;
        std::string text = source;
        if (failed(compile(text.data(), text.size(), "bench.hlsl", nullptr, nullptr, entry, target, 0, 0, &code,
                           nullptr)))
        {
            // Nothing needs releasing here: compile clears the code pointer at its start and
            // leaves it null when it fails.
            return {};
        }
        auto* p = static_cast<const std::uint8_t*>(code->getBufferPointer());
        // The bytes must be copied before release, since the blob owns them and this is its one
        // reference.
        std::vector<std::uint8_t> out(p, p + code->getBufferSize());
        code->release();
        return out;
    }

    void BM_CompileVertexPixelPair(benchmark::State& state)
    {
        for (auto _ : state)
        {
            auto vs = compileOrDie(VertexSource, "VSMain", "vs_5_0");
            auto ps = compileOrDie(PixelSource, "PSMain", "ps_5_0");
            if (vs.empty() || ps.empty())
            {
                // SkipWithError records the error but doesn't leave the function, hence the return
                // straight after it.
                state.SkipWithError("compile failed");
                return;
            }
            benchmark::DoNotOptimize(vs.data());
            benchmark::DoNotOptimize(ps.data());
        }
    }
    BENCHMARK(BM_CompileVertexPixelPair)->Unit(benchmark::kMillisecond);

    void BM_TranslateVertexPixelPair(benchmark::State& state)
    {
        // Compiled once before the timed loop, so its cost stays out of the translation figures.
        auto vs = compileOrDie(VertexSource, "VSMain", "vs_5_0");
        auto ps = compileOrDie(PixelSource, "PSMain", "ps_5_0");
        for (auto _ : state)
        {
            // Fresh outputs for each iteration, so nothing carries over from the previous
            // translation and their construction counts towards the time.
            STranslatedShader a;
            STranslatedShader b;
            std::string error;
            if (!translateShader(vs.data(), vs.size(), a, error) || !translateShader(ps.data(), ps.size(), b, error))
            {
                state.SkipWithError(error.c_str());
                return;
            }
            benchmark::DoNotOptimize(a.glsl.data());
            benchmark::DoNotOptimize(b.glsl.data());
        }
    }
    BENCHMARK(BM_TranslateVertexPixelPair)->Unit(benchmark::kMillisecond);

    // HLSL text to GLSL text for both stages, as a device sees a new shader pair.
    void BM_HlslToGlslVertexPixelPair(benchmark::State& state)
    {
        for (auto _ : state)
        {
            auto vs = compileOrDie(VertexSource, "VSMain", "vs_5_0");
            auto ps = compileOrDie(PixelSource, "PSMain", "ps_5_0");
            STranslatedShader a;
            STranslatedShader b;
            std::string error;
            if (!translateShader(vs.data(), vs.size(), a, error) || !translateShader(ps.data(), ps.size(), b, error))
            {
                state.SkipWithError(error.c_str());
                return;
            }
            benchmark::DoNotOptimize(a.glsl.data());
            benchmark::DoNotOptimize(b.glsl.data());
        }
    }
    BENCHMARK(BM_HlslToGlslVertexPixelPair)->Unit(benchmark::kMillisecond);
} // namespace
