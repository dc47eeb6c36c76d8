// Per-draw constant updates and what dynamic buffers cost: 10 000 one-triangle draws that each change a
// constant buffer (write-discard map of a dynamic buffer, or an update of a default one), write-discard map
// rates, and the resident memory of 1000 live dynamic 64 KiB buffers against default ones.

#include "BenchmarkSupport.h"

#include "Platform/D3D11/CBuffer.h"
#include "Platform/D3D11/CDevice.h"
#include "Platform/D3D11/CDeviceContext.h"
#include "Platform/D3D11/CQuery.h"
#include "Platform/D3D11/CStateObjects.h"
#include "Platform/D3D11/CTexture.h"
#include "Platform/D3D11/CViews.h"
#include "Platform/D3D11/Format.h"
#include "Platform/D3DCompiler/Compiler.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace Orvane::D3D11;
using namespace Orvane::D3D11::Benchmarks;

namespace
{
    constexpr int DrawsPerRound = 10000;

    // Needs no vertex buffer: ids 0, 1 and 2 become (0, 0), (0.1, 0) and (0, 0.1), moved by
    // offset. The constant buffer is 16 float4 values, 256 bytes, and that size is repeated in the
    // values array and in both update paths below; change them together.
    const char* const TriangleHlsl = R"(
cbuffer PerDraw : register(b0) { float4 offset; float4 color; float4 pad[14]; };
float4 VSMain(uint id : SV_VertexID) : SV_Position
{
    return float4(id == 1 ? 0.1 : 0.0, id == 2 ? 0.1 : 0.0, 0.5, 1.0) + float4(offset.xy, 0, 0);
}
float4 PSMain(float4 pos : SV_Position) : SV_Target
{
    return color;
}
)";

    // Shared by all benchmarks of this group and built once by dynamicScene(). It keeps the shader
    // pair and the event query, while each benchmark makes its own buffers, so their usage and
    // size can vary.
    struct SScene
    {
        SScene()
        {
            createBenchmarkDevice(device, context);
            rtv = createRenderTarget(device.get(), 64, 64);
            const std::vector<std::uint8_t> vsCode = compileHlsl(TriangleHlsl, "VSMain", "vs_5_0");
            const std::vector<std::uint8_t> psCode = compileHlsl(TriangleHlsl, "PSMain", "ps_5_0");
            CShader* shader = nullptr;
            device->createVertexShader(vsCode.data(), vsCode.size(), &shader);
            vs = CRef<CShader>::adopt(shader);
            device->createPixelShader(psCode.data(), psCode.size(), &shader);
            ps = CRef<CShader>::adopt(shader);
            SQueryDesc q;
            q.m_query = TQuery::Event;
            CQuery* query = nullptr;
            device->createQuery(&q, &query);
            event = CRef<CQuery>::adopt(query);
            // Program link and the driver's shader compiles happen here, outside the measured rounds.
            CRenderTargetView* views[] = {rtv.get()};
            const SViewport viewport{0, 0, 64, 64, 0, 1};
            context->omSetRenderTargets(1, views, nullptr);
            context->rsSetViewports(1, &viewport);
            context->iaSetPrimitiveTopology(TPrimitiveTopology::TriangleList);
            context->setShader(TShaderStage::Vertex, vs.get());
            context->setShader(TShaderStage::Pixel, ps.get());
            // No layout or vertex buffer is bound, as VSMain works from the vertex id alone.
            context->draw(3, 0);
            finish();
            // Nothing bound here has to last: drawRounds sets its whole state again for each draw.
            context->clearState();
        }

        CRef<CBuffer> makeBuffer(std::uint32_t size, TUsage usage, std::uint32_t bind)
        {
            SBufferDesc d;
            d.m_byteWidth = size;
            d.m_usage = usage;
            d.m_bindFlags = bind;
            // A write-discard map needs CPU write access on a dynamic buffer, while Direct3D 11
            // does not accept CPU access flags on a default one.
            d.m_cpuAccessFlags = usage == TUsage::Dynamic ? CpuAccess::Write : 0;
            CBuffer* b = nullptr;
            device->createBuffer(&d, nullptr, &b);
            return CRef<CBuffer>::adopt(b);
        }

        // Waits until the rasterizer has finished everything submitted.
        void finish()
        {
            context->end(event.get());
            std::uint32_t done = 0;
            // As flags are 0, getData() also submits queued commands, so the wait can end.
            while (context->getData(event.get(), &done, sizeof(done), 0) != TResult::Ok)
            {
            }
        }

        CRef<CDevice> device;
        CRef<CDeviceContext> context;
        CRef<CRenderTargetView> rtv;
        CRef<CShader> vs, ps;
        CRef<CQuery> event;
    };

    SScene& dynamicScene()
    {
        static SScene s;
        return s;
    }

    // CPU time of the whole process (the caller, the OpenGL thread and the rasterizer's threads), which a
    // loaded machine does not inflate the way it does wall time.
    double processCpuSeconds()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        // Adds user and system time, seconds and microseconds apart: 1 s 750000 us of user time
        // and 500000 us of system time give 1 + 1.25 = 2.25 s.
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }

    // The draw loop an engine runs per object: bind state, change the per-draw constants, draw.
    // us_per_draw is wall time, cpu_us_per_draw the process's CPU time, both per draw.
    template <class Update> void drawRounds(benchmark::State& state, CBuffer* constants, Update update)
    {
        SScene& s = dynamicScene();
        // Read after the scene exists, so that its construction does not count as drawing.
        const double cpuBefore = processCpuSeconds();
        const SViewport viewport{0, 0, 64, 64, 0, 1};
        CRenderTargetView* views[] = {s.rtv.get()};
        // 64 floats are the 256 bytes of the shader's constant buffer. Indices 0 and 1 are
        // offset.xy, 4 to 7 are color, and those not set in the loop stay 0.
        float values[64] = {};
        for (auto _ : state)
        {
            for (int i = 0; i < DrawsPerRound; ++i)
            {
                // Varies the constants from draw to draw: i = 8 gives the offset (-0.4, -0.2) and
                // red 1.0. The combination repeats after 7 * 5 * 3 = 105 draws.
                values[0] = float(i % 7) * 0.1f - 0.5f;
                values[1] = float(i % 5) * 0.1f - 0.5f;
                values[4] = float(i % 3) * 0.5f;
                values[7] = 1.0f;
                s.context->omSetRenderTargets(1, views, nullptr);
                s.context->rsSetViewports(1, &viewport);
                s.context->iaSetPrimitiveTopology(TPrimitiveTopology::TriangleList);
                s.context->setShader(TShaderStage::Vertex, s.vs.get());
                s.context->setShader(TShaderStage::Pixel, s.ps.get());
                s.context->setConstantBuffers(TShaderStage::Vertex, 0, 1, &constants);
                s.context->setConstantBuffers(TShaderStage::Pixel, 0, 1, &constants);
                // Runs while the buffer is already bound and earlier draws may still be pending,
                // so each of those draws has to keep the values it was issued with. Keeping them
                // apart is part of the measured cost.
                update(values);
                s.context->draw(3, 0);
            }
            // Inside the loop, so a round lasts until its draws are finished and not just
            // submitted.
            s.finish();
        }
        const double draws = double(state.iterations()) * DrawsPerRound;
        // The rate flag divides by the elapsed time and the invert flag turns the result over,
        // giving time per million draws' worth, that is microseconds per draw. 10000 draws in 20
        // ms: 0.01 / 0.02 s = 0.5, inverted 2 us. The elapsed time is wall time because the
        // benchmarks are registered with UseRealTime.
        state.counters["us_per_draw"] =
            benchmark::Counter(draws / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        // Already a finished per-draw value, so it carries no rate flag.
        state.counters["cpu_us_per_draw"] = (processCpuSeconds() - cpuBefore) * 1e6 / draws;
        s.context->clearState();
        s.context->waitIdle();
    }

    void BM_DrawsWithMapDiscard(benchmark::State& state)
    {
        SScene& s = dynamicScene();
        const auto size = std::uint32_t(state.range(0));
        CRef<CBuffer> constants = s.makeBuffer(size, TUsage::Dynamic, Bind::ConstantBuffer);
        drawRounds(state, constants.get(),
                   [&](const float* values)
                   {
                       SMappedSubresource m;
                       s.context->map(constants.get(), 0, TMap::WriteDiscard, 0, &m);
                       // Writes 256 bytes whatever the buffer's size. With 65536 the rest is
                       // undefined after the discard, which does no harm as the shader reads no
                       // further. The two sizes thus compare buffer size at equal data written.
                       std::memcpy(m.m_data, values, 256);
                       s.context->unmap(constants.get(), 0);
                   });
    }
    BENCHMARK(BM_DrawsWithMapDiscard)->Arg(256)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);

    void BM_DrawsWithUpdateSubresource(benchmark::State& state)
    {
        SScene& s = dynamicScene();
        const auto size = std::uint32_t(state.range(0));
        CRef<CBuffer> constants = s.makeBuffer(size, TUsage::Default, Bind::ConstantBuffer);
        // For a buffer the box counts bytes from left up to, but not including, right: here 0 to
        // 256. The larger buffer is therefore updated in its first 256 bytes only.
        const SBox box{0, 0, 0, 256, 1, 1};
        drawRounds(state, constants.get(),
                   [&](const float* values) { s.context->updateSubresource(constants.get(), 0, &box, values, 0, 0); });
    }
    BENCHMARK(BM_DrawsWithUpdateSubresource)->Arg(256)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);

    // Write-discard maps that fill the whole buffer, without draws.
    void BM_MapDiscardRate(benchmark::State& state)
    {
        SScene& s = dynamicScene();
        const auto size = std::uint32_t(state.range(0));
        CRef<CBuffer> b = s.makeBuffer(size, TUsage::Dynamic, Bind::VertexBuffer);
        for (auto _ : state)
        {
            SMappedSubresource m;
            s.context->map(b.get(), 0, TMap::WriteDiscard, 0, &m);
            std::memset(m.m_data, 1, size);
            s.context->unmap(b.get(), 0);
        }
        s.context->waitIdle();
        state.SetItemsProcessed(std::int64_t(state.iterations()));
    }
    BENCHMARK(BM_MapDiscardRate)->Arg(256)->Arg(65536)->UseRealTime()->Unit(benchmark::kMicrosecond);

    double residentMiB()
    {
        std::ifstream statm("/proc/self/statm");
        long pages = 0, resident = 0;
        statm >> pages >> resident;
        // The second field of statm counts resident pages, taken here as 4096 bytes each: 25600
        // pages make 100 MiB.
        return double(resident) * 4096.0 / (1024.0 * 1024.0);
    }

    // 1000 live 64 KiB buffers, each written once (write-discard map, or initial data for default ones);
    // the counter is the growth of the resident set while they live.
    void BM_ResidentMemoryOf1000Buffers(benchmark::State& state)
    {
        SScene& s = dynamicScene();
        const bool dynamic = state.range(0) != 0;
        constexpr std::uint32_t Size = 65536;
        std::vector<std::uint8_t> data(Size, 7);
        double growth = 0;
        for (auto _ : state)
        {
            // Lets earlier work finish first, so that its memory does not move the baseline.
            s.finish();
            const double before = residentMiB();
            std::vector<CRef<CBuffer>> buffers;
            for (int i = 0; i < 1000; ++i)
            {
                SBufferDesc d;
                d.m_byteWidth = Size;
                d.m_usage = dynamic ? TUsage::Dynamic : TUsage::Default;
                d.m_bindFlags = Bind::VertexBuffer;
                d.m_cpuAccessFlags = dynamic ? CpuAccess::Write : 0;
                const SSubresourceData init{data.data(), 0, 0};
                CBuffer* b = nullptr;
                // A default buffer takes its contents at creation; a dynamic one is created empty
                // and filled through the map below.
                s.device->createBuffer(&d, dynamic ? nullptr : &init, &b);
                if (dynamic)
                {
                    SMappedSubresource m;
                    s.context->map(b, 0, TMap::WriteDiscard, 0, &m);
                    // Fills the whole buffer, since memory generally counts as resident only once
                    // it has been touched.
                    std::memcpy(m.m_data, data.data(), Size);
                    s.context->unmap(b, 0);
                }
                buffers.push_back(CRef<CBuffer>::adopt(b));
            }
            // Lets pending work complete while all the buffers are still held, then measures. The
            // contents alone are 1000 * 64 KiB = 62.5 MiB, so growth beyond that is overhead or
            // extra copies.
            s.finish();
            growth = residentMiB() - before;
            buffers.clear();
            s.finish();
        }
        state.counters["resident_MiB"] = growth;
    }
    // Fixed at one iteration: memory freed by one round may stay with the process, which would
    // raise the next round's baseline and shrink its growth.
    BENCHMARK(BM_ResidentMemoryOf1000Buffers)
        ->ArgName("dynamic")
        ->Arg(0)
        ->Arg(1)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
} // namespace
