// Costs of the stand-in's paths that frames use: state changes, a clear with read-back, write-discard
// maps of a dynamic buffer, and recording plus replaying a command list.

#include "BenchmarkSupport.h"

#include "Platform/D3D11/CBuffer.h"
#include "Platform/D3D11/CDevice.h"
#include "Platform/D3D11/CDeviceContext.h"
#include "Platform/D3D11/CTexture.h"
#include "Platform/D3D11/CViews.h"
#include "Platform/D3D11/Format.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace Orvane::D3D11;
using namespace Orvane::D3D11::Benchmarks;

namespace
{
    // The device and immediate context that the benchmarks below share. The constructor runs at
    // the first call of fixture(), which each benchmark makes before its timed loop, so device
    // creation is not measured.
    struct SFixture
    {
        SFixture()
        {
            // Set before the device is created, so that the driver finds it when it starts. The
            // last argument 0 keeps a value the user has already set.
            const std::string folder = (std::filesystem::temp_directory_path() / "orvane-mesa-cache").string();
            setenv("MESA_SHADER_CACHE_DIR", folder.c_str(), 0);
            createBenchmarkDevice(device, context);
        }

        // Makes a square RGBA8 texture. The reference that createTexture2D hands out is adopted,
        // not added to, so the returned CRef is its owner.
        CRef<CTexture2D> texture(std::uint32_t size, std::uint32_t bind, TUsage usage, std::uint32_t cpu)
        {
            STexture2DDesc t;
            t.m_width = t.m_height = size;
            t.m_format = Format::R8G8B8A8Unorm;
            t.m_bindFlags = bind;
            t.m_usage = usage;
            t.m_cpuAccessFlags = cpu;
            CTexture2D* p = nullptr;
            device->createTexture2D(&t, nullptr, &p);
            return CRef<CTexture2D>::adopt(p);
        }

        // Declared before the context, so that members are destroyed in the order context, then
        // device.
        CRef<CDevice> device;
        CRef<CDeviceContext> context;
    };

    SFixture& fixture()
    {
        static SFixture f;
        return f;
    }

    void BM_ClearAndReadBack(benchmark::State& state)
    {
        SFixture& f = fixture();
        const auto size = static_cast<std::uint32_t>(state.range(0));
        CRef<CTexture2D> target = f.texture(size, Bind::RenderTarget, TUsage::Default, 0);
        // The render target has no CPU access, so its pixels are copied into this staging texture,
        // which has no bind flags and can be mapped for reading.
        CRef<CTexture2D> staging = f.texture(size, 0, TUsage::Staging, CpuAccess::Read);
        CRenderTargetView* view = nullptr;
        f.device->createRenderTargetView(target.get(), nullptr, &view);
        const float color[4] = {0.0f, 0.0f, 0.15f, 1.0f};
        for (auto _ : state)
        {
            f.context->clearRenderTargetView(view, color);
            f.context->copyResource(staging.get(), target.get());
            SMappedSubresource m;
            // A read map with no flags waits until the copy has finished, so each iteration pays
            // for the clear and the copy and not just for queueing them.
            f.context->map(staging.get(), 0, TMap::Read, 0, &m);
            // Keeps the compiler from dropping the read. One byte is enough, as the map has
            // already waited for the whole copy.
            benchmark::DoNotOptimize(static_cast<std::uint8_t*>(m.m_data)[0]);
            f.context->unmap(staging.get(), 0);
        }
        view->release();
        // Four bytes per texel: 262144 bytes per iteration at size 256, and 6553600 at 1280. The
        // 64-bit factor comes first so that the product does not overflow 32 bits.
        state.SetBytesProcessed(std::int64_t(state.iterations()) * size * size * 4);
    }
    BENCHMARK(BM_ClearAndReadBack)->Arg(256)->Arg(1280)->UseRealTime()->Unit(benchmark::kMicrosecond);

    void BM_DynamicBufferDiscard(benchmark::State& state)
    {
        SFixture& f = fixture();
        SBufferDesc d;
        d.m_byteWidth = static_cast<std::uint32_t>(state.range(0));
        d.m_usage = TUsage::Dynamic;
        d.m_bindFlags = Bind::VertexBuffer;
        d.m_cpuAccessFlags = CpuAccess::Write;
        CBuffer* b = nullptr;
        f.device->createBuffer(&d, nullptr, &b);
        for (auto _ : state)
        {
            SMappedSubresource m;
            // Discarding gives up the old contents, so the map need not wait for earlier uses of
            // the buffer. The memset therefore fills the whole width again.
            f.context->map(b, 0, TMap::WriteDiscard, 0, &m);
            std::memset(m.m_data, 1, d.m_byteWidth);
            f.context->unmap(b, 0);
        }
        // Comes after the loop, so this wait is not part of the measured time.
        f.context->waitIdle();
        b->release();
    }
    BENCHMARK(BM_DynamicBufferDiscard)->Arg(256)->Arg(196608)->UseRealTime()->Unit(benchmark::kMicrosecond);

    void BM_StateChanges(benchmark::State& state)
    {
        SFixture& f = fixture();
        CRef<CTexture2D> texture = f.texture(64, Bind::ShaderResource | Bind::RenderTarget, TUsage::Default, 0);
        CShaderResourceView* srv = nullptr;
        f.device->createShaderResourceView(texture.get(), nullptr, &srv);
        const SViewport viewport{0, 0, 64, 64, 0, 1};
        // Sets the same view and viewport again in each iteration and draws nothing, which leaves
        // the cost of the two calls alone.
        for (auto _ : state)
        {
            f.context->setShaderResources(TShaderStage::Pixel, 0, 1, &srv);
            f.context->rsSetViewports(1, &viewport);
        }
        // Unbinds the view before its release, and leaves no state behind for the next benchmark.
        f.context->clearState();
        f.context->waitIdle();
        srv->release();
    }
    BENCHMARK(BM_StateChanges);

    void BM_RecordAndExecuteList(benchmark::State& state)
    {
        SFixture& f = fixture();
        CRef<CTexture2D> target = f.texture(64, Bind::RenderTarget, TUsage::Default, 0);
        CRenderTargetView* view = nullptr;
        f.device->createRenderTargetView(target.get(), nullptr, &view);
        CDeviceContext* deferred = nullptr;
        f.device->createDeferredContext(0, &deferred);
        const float color[4] = {1, 0, 0, 1};
        for (auto _ : state)
        {
            // One iteration is 16 recorded clears, one finished list and one replay, so the
            // reported time is per list and not per clear.
            for (int i = 0; i < 16; ++i)
            {
                deferred->clearRenderTargetView(view, color);
            }
            CCommandList* list = nullptr;
            // False lets the deferred context fall back to default state. That costs nothing here,
            // since a clear names its view itself and needs no bound state.
            deferred->finishCommandList(false, &list);
            f.context->executeCommandList(list, false);
            list->release();
        }
        f.context->waitIdle();
        deferred->release();
        view->release();
    }
    BENCHMARK(BM_RecordAndExecuteList)->UseRealTime()->Unit(benchmark::kMicrosecond);
} // namespace
