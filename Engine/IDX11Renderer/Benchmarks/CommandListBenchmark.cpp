// Draws per second through a device command list with two descriptor sets bound, against the same draws
// recorded straight on a deferred context of the stand-in. Each frame records 1000 one-pixel draws with a
// push-constant write each, ends the recording, executes it on the immediate context and waits until the
// rasterizer is done. Items per second are draws per second.
//
// The list flattens its bound sets into the slot tables before every draw (a set's time stamp never
// matches the list's). sets:0 records the same frame with a pipeline that expects no sets and none bound,
// so that the list flattens only once, after its reset: the share of time spent flattening is
// (time sets:2 - time sets:0) / time sets:2, for the whole frame and (record_us) for the recording alone.

#include "DX11BenchmarkDevice.h"

#include "IDX11Renderer/CDX11Adapter.h"
#include "IDX11Renderer/CDX11Util.h"
#include "IDX11Renderer/Device/CDX11DeviceCommandList.h"
#include "IDX11Renderer/Device/CDX11DeviceViews.h"
#include "IDX11Renderer/Device/CDX11RenderingDevice.h"
#include "IDX11Renderer/Device/CDX11RenderingSystem.h"
#include "IDX11Renderer/TestSupport/DevicePipelineTestSupport.h"
#include "IKernel/IKernel.h"
#include "Platform/D3D11/CBuffer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace Orvane::Engine::CommandListBenchmarkDetail
{
    // Before any device exists: the rasterizer reads this when the first context is made.
    const int g_commandListRasterizerThreads = setenv("LP_NUM_THREADS", "2", 0);

    // Also the factor that turns frames into items in both benchmarks, so their draw rates compare
    // directly.
    constexpr int DrawsPerFrame = 1000;
    // Used for the texture and for the view on it, so that the two formats agree.
    constexpr std::uint32_t TargetFormat = 28; // R8G8B8A8_UNORM

    // The vertex shader reads b1 and the pixel shader b0 and b2. The registers must match the
    // order in which the reference binds its buffers and the registers that the root signature
    // gives the two sets.
    constexpr const char* BenchmarkShaders =
        "cbuffer Push : register(b0) { float4 pushed; };\n"
        "cbuffer Object : register(b1) { float4 offset; };\n"
        "cbuffer Material : register(b2) { float4 tint; };\n"
        "float4 VSMain(float3 pos : POSITION) : SV_Position { return float4(pos + offset.xyz, 1); }\n"
        "float4 PSMain(float4 pos : SV_Position) : SV_Target { return pushed * tint; }\n";

    // Ends the process rather than skipping one benchmark, because both share the scene and
    // neither can run on a half-built one.
    [[noreturn]] void failSetUp(const char* what)
    {
        std::fprintf(stderr, "command list benchmark: %s\n", what);
        std::abort();
    }

    // The kernel, a device on the first adapter, and everything both kinds of recording draw with.
    struct SCommandListScene
    {
        // Builds in order of dependence: the device, then the shaders, the root signature that the
        // first pipeline needs, the buffers, the views on them and the sets that hold those views.
        // Everything is made and written here once, so that the timed loops only record and
        // execute.
        SCommandListScene()
        {
            DX11BenchmarkDevice::SBenchmarkDevice made =
                DX11BenchmarkDevice::createBenchmarkDevice("CommandListBenchmark");
            system = made.system;
            adapter = made.adapter;
            device = made.device;

            vertexCode = compile("VSMain", ShaderStage::Vertex);
            pixelCode = compile("PSMain", ShaderStage::Pixel);

            // Two sets of one constant buffer each, for the vertex and pixel stages: registers 1 and 2.
            const SDescriptorSetEntryDesc entry = {0, TDescriptorSetEntryType::ConstantBuffer, 1};
            SDeviceDescriptorSetDesc layouts[2];
            for (SDeviceDescriptorSetDesc& layout : layouts)
            {
                // Both layouts point at the same local entry, which therefore has to outlive the
                // root signature's creation and the creation of the sets further down.
                layout.entries = &entry;
                layout.entryCount = 1;
                layout.stages = 0x03;
            }
            SRootSignatureDesc rootDesc;
            rootDesc.sets = layouts;
            rootDesc.setCount = 2;
            root = device->createRootSignature(rootDesc);

            // The two pipelines use the same shaders and differ in the root signature alone, so
            // the difference between the sets:2 and sets:0 runs does not come from other shader
            // code.
            pipeline = Testing::createPositionPipeline(device.get(), vertexCode.get(), pixelCode.get(), root.get());
            pipelineWithoutSets = Testing::createPositionPipeline(device.get(), vertexCode.get(), pixelCode.get());
            if (!pipeline || !pipelineWithoutSets)
            {
                failSetUp("no pipeline");
            }

            // A triangle covering one pixel of the 8 x 8 target.
            const float triangle[3][3] = {{-1, -1, 0}, {-1, -0.5f, 0}, {-0.5f, -1, 0}};
            // In pixels the legs run from 0 to 2, since (-0.5 + 1) / 2 * 8 = 2. The centre at
            // (0.5, 0.5) from the corner lies inside; those at (1.5, 0.5) and (0.5, 1.5) fall on
            // the slanted edge, which is neither a top nor a left edge and so does not count as
            // covered.
            vertices = makeBuffer(sizeof(triangle), DeviceBufferUsage::Vertex, triangle);
            const float offset[4] = {0, 0, 0, 0};
            const float tint[4] = {1, 0.5f, 0.25f, 1};
            // Four floats make 16 bytes, the unit in which Direct3D 11 sizes constant buffers. The
            // zero offset leaves the triangle where its vertices put it.
            objectConstants = makeBuffer(16, DeviceBufferUsage::Constant, offset);
            materialConstants = makeBuffer(16, DeviceBufferUsage::Constant, tint);

            SDescriptorHeapDesc heapDesc;
            heap = device->createDescriptorHeap(heapDesc);
            CDeviceBuffer* constants[2] = {objectConstants.get(), materialConstants.get()};
            // Set i gets the view of buffer i: set 0 the offset for b1, set 1 the tint for b2.
            // Swapping the buffers would move the triangle by the tint and multiply the colour by
            // zero.
            for (int i = 0; i < 2; ++i)
            {
                SConstantBufferViewDesc range;
                range.size = 16;
                views[i] = device->createConstantBufferView(constants[i], range);
                sets[i] = device->createDescriptorSet(heap.get(), layouts[i]);
                IDeviceDescriptor* written[] = {views[i].get()};
                const SDescriptorWrite write = {written, 1, 0, 0};
                sets[i]->updateDescriptors(&write, 1);
            }

            // A small target with one level and one sample keeps the pixel work low, so that the
            // cost of recording and submitting draws stands out.
            SDeviceTextureDesc textureDesc;
            textureDesc.width = 8;
            textureDesc.height = 8;
            textureDesc.mipCount = 1;
            textureDesc.arraySize = 1;
            textureDesc.format = TargetFormat;
            textureDesc.usage = DeviceTextureUsage::RenderTarget;
            textureDesc.sampleCount = 1;
            texture = device->createCommittedTexture(textureDesc, TDeviceMemoryType::DeviceLocal);
            SDeviceRenderTargetViewDesc viewDesc;
            viewDesc.format = TargetFormat;
            target = device->createRenderTargetView(texture.get(), viewDesc);
            if (!target)
            {
                failSetUp("no render target");
            }

            // The reference's own push-constant block, as the list keeps one.
            D3D11::SBufferDesc pushDesc;
            // The size comes from the list's own constant, so that a discarding map in the
            // reference asks for a block as large as the list's.
            pushDesc.m_byteWidth = CDX11DeviceCommandList::PushConstantBytes;
            pushDesc.m_usage = D3D11::TUsage::Dynamic;
            pushDesc.m_bindFlags = D3D11::Bind::ConstantBuffer;
            pushDesc.m_cpuAccessFlags = D3D11::CpuAccess::Write;
            D3D11::CBuffer* push = nullptr;
            if (D3D11::failed(device->getDevice()->createBuffer(&pushDesc, nullptr, &push)))
            {
                failSetUp("no push-constant buffer");
            }
            // Creation hands over one reference; adopting takes it without adding another, so the
            // buffer is released with its holder.
            referencePushConstants = D3D11::CRef<D3D11::CBuffer>::adopt(push);
        }

        // Sends one request and takes the first result. A failed call and an empty result array
        // both end the process, so callers go on without a check of their own.
        CRefPtr<CDeviceShaderCode> compile(const char* entry, std::uint32_t stage)
        {
            SShaderCompileRequest request;
            request.source = BenchmarkShaders;
            request.fileName = "bench.hlsl";
            request.entryPoint = entry;
            request.shaderType = stage;
            request.shaderModel = 5;
            CArray<CRefPtr<CShaderCompilerResult>> results;
            if (!system->compileShaders(&request, 1, results) || results.isEmpty())
            {
                failSetUp("the benchmark's HLSL does not compile");
            }
            return CRefPtr<CDeviceShaderCode>(results[0]->getCode());
        }

        // Makes a processor-writable buffer and fills all of it by one map. The data must hold at
        // least size bytes, as that many are copied from it.
        CRefPtr<CDeviceBuffer> makeBuffer(std::uint64_t size, std::uint32_t usage, const void* data)
        {
            SDeviceBufferDesc desc;
            desc.size = size;
            desc.usage = usage;
            CRefPtr<CDeviceBuffer> made = device->createCommittedBuffer(desc, TDeviceMemoryType::Dynamic);
            if (!made)
            {
                failSetUp("no buffer");
            }
            void* mapped = made->map(0, SDeviceRange{0, size}, DeviceMapFlags::Write);
            std::memcpy(mapped, data, size);
            made->unmap(0, nullptr);
            return made;
        }

        // The cast is unchecked: it holds for buffers made by this scene's Direct3D 11 device and
        // for no other kind. The pointer is borrowed from the buffer.
        D3D11::CBuffer* d3dBuffer(const CRefPtr<CDeviceBuffer>& buffer) const
        {
            return static_cast<CDX11DeviceBuffer*>(buffer.get())->getBuffer();
        }

        // Unchecked and borrowed in the same way as d3dBuffer: the target has to come from this
        // scene's device and stay alive while the pointer is used.
        D3D11::CRenderTargetView* d3dTarget() const
        {
            return static_cast<CDX11DeviceRenderTargetView*>(target.get())->getView();
        }

        CRefPtr<CDX11RenderingSystem> system;
        CRefPtr<CDX11Adapter> adapter;
        CRefPtr<CDX11RenderingDevice> device;
        CRefPtr<CDeviceShaderCode> vertexCode;
        CRefPtr<CDeviceShaderCode> pixelCode;
        CRefPtr<CDeviceRootSignature> root;
        CRefPtr<CDeviceGraphicsPipeline> pipeline;
        CRefPtr<CDeviceGraphicsPipeline> pipelineWithoutSets;
        CRefPtr<CDeviceBuffer> vertices;
        CRefPtr<CDeviceBuffer> objectConstants;
        CRefPtr<CDeviceBuffer> materialConstants;
        CRefPtr<CDeviceDescriptorHeap> heap;
        CRefPtr<CDeviceConstantBufferView> views[2];
        CRefPtr<CDeviceDescriptorSet> sets[2];
        CRefPtr<CDeviceTexture> texture;
        CRefPtr<CDeviceRenderTargetView> target;
        D3D11::CRef<D3D11::CBuffer> referencePushConstants;
    };

    // Left to the end of the process: the kernel it installed stays installed as long.
    SCommandListScene& commandListScene()
    {
        // Built on the first call, which both benchmarks make ahead of their loops, so no set-up
        // time enters a measurement. Holding a pointer keeps the destructor from running at exit.
        static SCommandListScene* scene = new SCommandListScene();
        return *scene;
    }

    // The steady clock never steps back, so a change of the system time cannot distort a span; the
    // double keeps fractions of a microsecond.
    double microsecondsSince(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    }

    // Measures two spans at once: the library times the whole loop body, while recordMicroseconds
    // sums the part up to the end of the recording. The context and the list are made once per run
    // and reused by its frames.
    void BM_DeviceCommandListDraws(benchmark::State& state)
    {
        SCommandListScene& s = commandListScene();
        const std::uint32_t setCount = static_cast<std::uint32_t>(state.range(0));
        D3D11::CDeviceContext* deferred = nullptr;
        if (D3D11::failed(s.device->getDevice()->createDeferredContext(0, &deferred)))
        {
            state.SkipWithError("no deferred context");
            return;
        }
        auto context = D3D11::CRef<D3D11::CDeviceContext>::adopt(deferred);
        // The pipeline must fit what the loop binds: the one with a root signature when sets
        // follow, the other when setCount is 0.
        auto list = CRefPtr<CDX11DeviceCommandList>::adopt(new CDX11DeviceCommandList(
            s.device.get(), context.get(), 0, setCount != 0 ? s.pipeline.get() : s.pipelineWithoutSets.get()));
        D3D11::CDeviceContext* immediate = s.device->getImmediateContext();
        CDeviceDescriptorSet* sets[] = {s.sets[0].get(), s.sets[1].get()};
        CDeviceBuffer* vertexBuffers[] = {s.vertices.get()};
        const std::uint64_t offsets[] = {0};
        D3D11::CRenderTargetView* rtv = s.d3dTarget();
        double recordMicroseconds = 0;
        for (auto _ : state)
        {
            // Taken before the reset, so that preparing the list for a new frame counts as
            // recording.
            const auto start = std::chrono::steady_clock::now();
            list->reset();
            // The target and the vertex buffer are bound after the reset in every frame, so a
            // frame does not lean on what the one before it left bound.
            list->getContext()->omSetRenderTargets(1, &rtv, nullptr);
            list->bindVertexBuffers(vertexBuffers, offsets, 1, 0);
            if (setCount != 0)
            {
                list->bindDescriptorSets(TPipelineBindPoint::Graphics, 0, sets, setCount);
            }
            for (int i = 0; i < DrawsPerFrame; ++i)
            {
                // The red value cycles through 256 steps, 0 at draw 0, 1 at draw 255 and 0 again
                // at draw 256, so neighbouring draws push different data.
                const float color[4] = {static_cast<float>(i & 0xFF) / 255.0f, 1, 1, 1};
                list->pushConstants(0, 4, color);
                list->draw(3, 0, 0, 0);
            }
            // The recording has to end before its command list can be executed. After
            // SkipWithError the loop must be left by hand, hence the break.
            if (!list->end())
            {
                state.SkipWithError("the list did not end");
                break;
            }
            // Stops the recording's clock before execution; what follows counts only towards the
            // whole frame.
            recordMicroseconds += microsecondsSince(start);
            immediate->executeCommandList(list->getCommandList(), false);
            // Without the wait, rasterizing would run on into the next frame's recording and the
            // last frame's work could escape the measurement.
            immediate->waitIdle();
        }
        state.SetItemsProcessed(state.iterations() * DrawsPerFrame);
        // Averages over the frames: 3 frames with 1200 microseconds in total give 400. The lower
        // bound of 1 avoids a division by zero if no iteration was completed.
        state.counters["record_us"] =
            benchmark::Counter(recordMicroseconds / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1)));
    }
    // Real time is the measure because rasterizer threads do part of the work, which the calling
    // thread's processor time would miss. The warm-up is a separate run of at least two seconds,
    // and its recording sum is a local that does not reach the results.
    BENCHMARK(BM_DeviceCommandListDraws)
        ->ArgName("sets")
        ->Arg(2)
        ->Arg(0)
        ->MinWarmUpTime(2)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);

    // The outside reference: the same frame recorded straight on a deferred context, with the three constant
    // buffers bound to both stages once.
    void BM_DeferredContextDraws(benchmark::State& state)
    {
        SCommandListScene& s = commandListScene();
        D3D11::CDeviceContext* deferred = nullptr;
        if (D3D11::failed(s.device->getDevice()->createDeferredContext(0, &deferred)))
        {
            state.SkipWithError("no deferred context");
            return;
        }
        auto context = D3D11::CRef<D3D11::CDeviceContext>::adopt(deferred);
        D3D11::CDeviceContext* immediate = s.device->getImmediateContext();
        // Shaders, input layout and fixed-function states come from the pipeline that the sets:2
        // run uses, so both benchmarks draw with the same objects. The reference stays valid
        // because the scene keeps the pipeline.
        const SDX11GraphicsPipelineObjects& objects =
            static_cast<CDX11DeviceGraphicsPipeline*>(s.pipeline.get())->getObjects();
        // The index is the register: push constants at b0, the offset at b1 and the tint at b2, as
        // the shaders declare them.
        D3D11::CBuffer* constants[] = {s.referencePushConstants.get(), s.d3dBuffer(s.objectConstants),
                                       s.d3dBuffer(s.materialConstants)};
        D3D11::CBuffer* vertexBuffers[] = {s.d3dBuffer(s.vertices)};
        // One vertex is a float3 position, 3 * 4 = 12 bytes.
        const std::uint32_t strides[] = {12};
        const std::uint32_t offsets[] = {0};
        // Covers the whole 8 x 8 target with the full depth range; the one-pixel size of the
        // triangle rests on these dimensions.
        const D3D11::SViewport viewport = {0, 0, 8, 8, 0, 1};
        D3D11::CRenderTargetView* rtv = s.d3dTarget();
        double recordMicroseconds = 0;
        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            // All state is set anew in each frame: finishing the command list with false returns
            // the deferred context to its defaults, so nothing bound earlier would still be there.
            context->omSetRenderTargets(1, &rtv, nullptr);
            context->iaSetInputLayout(objects.inputLayout.get());
            context->iaSetPrimitiveTopology(D3D11::TPrimitiveTopology::TriangleList);
            context->iaSetVertexBuffers(0, 1, vertexBuffers, strides, offsets);
            context->setShader(D3D11::TShaderStage::Vertex, objects.vertexShader.get());
            context->setShader(D3D11::TShaderStage::Pixel, objects.pixelShader.get());
            context->omSetDepthStencilState(objects.depthStencilState.get(), 0);
            context->rsSetState(objects.rasterizerState.get());
            context->rsSetViewports(1, &viewport);
            // One call per stage fills slots 0 to 2, and the bindings then last for all draws of
            // the frame. This is the work that the list repeats per draw when it flattens its
            // sets.
            context->setConstantBuffers(D3D11::TShaderStage::Vertex, 0, 3, constants);
            context->setConstantBuffers(D3D11::TShaderStage::Pixel, 0, 3, constants);
            for (int i = 0; i < DrawsPerFrame; ++i)
            {
                const float color[4] = {static_cast<float>(i & 0xFF) / 255.0f, 1, 1, 1};
                D3D11::SMappedSubresource mapped;
                // Discarding gives each draw fresh memory behind the same buffer: earlier draws of
                // the frame keep their colour, and the buffer need not be bound again.
                if (D3D11::succeeded(
                        context->map(s.referencePushConstants.get(), 0, D3D11::TMap::WriteDiscard, 0, &mapped)))
                {
                    std::memcpy(mapped.m_data, color, sizeof(color));
                    context->unmap(s.referencePushConstants.get(), 0);
                }
                context->draw(3, 0);
            }
            D3D11::CCommandList* recorded = nullptr;
            // Closes the frame's recording and yields a command list that this loop owns; on
            // failure there is nothing to execute or release.
            if (D3D11::failed(context->finishCommandList(false, &recorded)))
            {
                state.SkipWithError("the deferred context did not finish");
                break;
            }
            recordMicroseconds += microsecondsSince(start);
            immediate->executeCommandList(recorded, false);
            // The raw pointer holds a reference of its own, and each frame makes a new list, so
            // without the release one list per frame would pile up.
            recorded->release();
            immediate->waitIdle();
        }
        // Counts items as the other benchmark does: 50 frames give 50 * 1000 = 50000 draws.
        state.SetItemsProcessed(state.iterations() * DrawsPerFrame);
        state.counters["record_us"] =
            benchmark::Counter(recordMicroseconds / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1)));
    }
    // Warm-up, clock and unit match the registration above, which the comparison depends on; there
    // is no sets argument, since this path binds its buffers directly.
    BENCHMARK(BM_DeferredContextDraws)->MinWarmUpTime(2)->UseRealTime()->Unit(benchmark::kMicrosecond);
} // namespace Orvane::Engine::CommandListBenchmarkDetail
