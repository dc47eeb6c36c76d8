/*
 * Checks what the Direct3D 11 device's factory methods hand out and how submitted work runs its
 * course. A command list is recorded and ended, a batch points at it, and a queue's submit
 * executes it on the rendering thread. A fence given along is signalled by a job that a later
 * update() runs, so the tests keep updating while they wait. Some tests lower runtimeOptions() and
 * create a new device to reach the paths for older runtimes. The swap chain tests look at formats
 * and image indices, and the last one draws a triangle and reads its pixels back.
 */
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"

#include "IDX11Renderer/TestSupport/DevicePipelineTestSupport.h"

#include "IDX11Renderer/CDX11Util.h"
#include "IDX11Renderer/Device/CDX11DeviceCommandList.h"
#include "IDX11Renderer/Device/CDX11DeviceFence.h"
#include "IDX11Renderer/Device/CDX11DeviceSwapChain.h"
#include "IDX11Renderer/Device/CDX11DeviceViews.h"
#include "IKernel/TestSupport/SanitizerSlowdown.h"
#include "IRenderer/3DRenderer/Device/CDeviceSwapChain.h"
#include "IRenderer/3DRenderer/Device/CDisplayOutput.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "Platform/D3D11/CDeviceContext.h"
#include "Platform/D3D11/CTexture.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

namespace Orvane::Engine::Testing
{
    namespace
    {
        class DX11DeviceQueues : public CDX11Test
        {
        protected:
            void SetUp() override
            {
                CDX11Test::SetUp();
                m_device = createDevice();
                // If this fails, googletest does not run the test body, so the helpers below can
                // rely on a device.
                ASSERT_TRUE(m_device);
            }

            void TearDown() override
            {
                m_device = nullptr;
                CDX11Test::TearDown();
            }

            CRefPtr<CDeviceCommandQueue> queue(std::uint32_t type = 0)
            {
                SDeviceCommandQueueDesc desc;
                desc.type = type;
                return m_device->createCommandQueue(desc);
            }

            // A list that clears a small target, ended and ready to submit.
            CRefPtr<CDX11DeviceCommandList> endedList(std::uint32_t usage)
            {
                // With usage 1 the list can be submitted again and again; with usage 0 the first
                // submission uses it up.
                CRefPtr<CDeviceCommandList> list = m_device->createCommandList(usage, nullptr);
                EXPECT_TRUE(list);
                // The target is made on the first call and then shared by the lists of the test,
                // since its content does not matter to the tests that use this helper.
                if (!m_target)
                {
                    SDeviceTextureDesc desc;
                    desc.width = 4;
                    desc.height = 4;
                    desc.mipCount = 1;
                    desc.arraySize = 1;
                    desc.format = 28;
                    desc.usage = DeviceTextureUsage::RenderTarget;
                    desc.sampleCount = 1;
                    m_target = m_device->createCommittedTexture(desc, TDeviceMemoryType::DeviceLocal);
                }
                const float colour[4] = {0, 1, 0, 1};
                SDeviceSubresourceRange range;
                list->clearColorTexture(m_target.get(), colour, &range, 1);
                // A list has to be ended before it is submitted; a queue refuses one that is not,
                // with a warning in the log.
                EXPECT_TRUE(list->end());
                // The device under test makes lists of this concrete class, so the cast holds.
                // Callers need it to look at getCommandList().
                return CRefPtr<CDX11DeviceCommandList>(static_cast<CDX11DeviceCommandList*>(list.get()));
            }

            static SSubmitInfo batchOf(CDeviceCommandList* const* lists, std::uint32_t count)
            {
                // The batch stores the pointer and not the lists, so the caller's array has to
                // outlive every submit that uses the batch.
                SSubmitInfo info;
                info.commandLists = lists;
                info.commandListCount = count;
                return info;
            }

            // Updates the device until the fence is signalled; false when that takes more than five seconds (longer in
            // a sanitizer build).
            bool updateUntilSignalled(CDeviceFence* fence)
            {
                const auto until =
                    std::chrono::steady_clock::now() + std::chrono::seconds(5 * Orvane::Testing::C_SANITIZER_SLOWDOWN);
                while (!fence->isSignaled())
                {
                    // The time is checked only while the fence is unsignalled, so a signal that
                    // comes with the last update before the limit still counts as success.
                    if (std::chrono::steady_clock::now() > until)
                    {
                        return false;
                    }
                    // Looking at the fence alone would not get there: its signal comes from a job
                    // in the device's queue, and this call runs the queue.
                    m_device->update();
                    std::this_thread::yield();
                }
                return true;
            }

            CRefPtr<CDX11RenderingDevice> m_device;
            CRefPtr<CDeviceTexture> m_target;
        };
    } // namespace

    TEST_F(DX11DeviceQueues, OnlyListsOfUsageOneRunAgain)
    {
        CRefPtr<CDeviceCommandQueue> graphics = queue();
        CRefPtr<CDX11DeviceCommandList> kept = endedList(1);
        CRefPtr<CDX11DeviceCommandList> once = endedList(0);
        CDeviceCommandList* lists[] = {kept.get(), once.get()};
        const SSubmitInfo batch = batchOf(lists, 2);
        EXPECT_TRUE(graphics->submit(&batch, 1, nullptr));
        // The list of usage 1 still holds its native command list after running, while the list of
        // usage 0 has given its own up. That is why the second submission of the same batch is
        // refused.
        EXPECT_NE(kept->getCommandList(), nullptr);
        EXPECT_EQ(once->getCommandList(), nullptr);

        // The second time the list of usage 0 is refused and the other still runs.
        EXPECT_FALSE(graphics->submit(&batch, 1, nullptr));
        EXPECT_EQ(count(log(), "Warning: Cannot execute command list because it hasn't been ended.\n"), 1u);
        // The same array with a count of 1 leaves out the used-up list. Three more submissions
        // succeed, and the warning counted above stays the only one in the log.
        const SSubmitInfo keptOnly = batchOf(lists, 1);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_TRUE(graphics->submit(&keptOnly, 1, nullptr));
        }
        EXPECT_EQ(count(log(), "hasn't been ended"), 1u);
        // An empty submission counts as a success, even without a batch pointer.
        EXPECT_TRUE(graphics->submit(nullptr, 0, nullptr));
        EXPECT_TRUE(graphics->supportsTimestamps());
        EXPECT_FALSE(graphics->supportsSparseBinding());

        // Starts as true, so that false afterwards must be the answer submit gave on the other
        // thread.
        bool answer = true;
        std::thread([&] { answer = graphics->submit(&keptOnly, 1, nullptr); }).join();
        EXPECT_FALSE(answer);
        EXPECT_EQ(count(log(), "Warning: Cannot submit a command list on a thread that isn't a renering thread.\n"),
                  1u);
    }

    TEST_F(DX11DeviceQueues, AFenceIsSignalledOnceTheGpuPassedItsSubmission)
    {
        CRefPtr<CDeviceCommandQueue> graphics = queue();
        CRefPtr<CDeviceFence> signalled = m_device->createFence(true);
        ASSERT_TRUE(signalled);
        EXPECT_TRUE(signalled->isSignaled());
        EXPECT_TRUE(signalled->waitFor(999'999));
        CRefPtr<CDX11DeviceCommandList> list = endedList(1);
        CDeviceCommandList* lists[] = {list.get()};
        const SSubmitInfo batch = batchOf(lists, 1);
        EXPECT_EQ(messageOf([&] { graphics->submit(&batch, 1, signalled.get()); }),
                  "A fence cannot be submitted in a signalled state.\n");
        // Asked a second time to show that the refusal left the fence signalled.
        EXPECT_EQ(messageOf([&] { graphics->submit(&batch, 1, signalled.get()); }),
                  "A fence cannot be submitted in a signalled state.\n");

        // A signalled fence has to be reset before it can go with a submission.
        signalled->reset();
        EXPECT_FALSE(signalled->isSignaled());
        // 999,999 ns is less than a millisecond: a poll that answers at once.
        const auto before = std::chrono::steady_clock::now();
        EXPECT_FALSE(signalled->waitFor(999'999));
        // Half a second leaves room for a slow machine and still tells a poll from a real wait:
        // 999,999 taken as milliseconds would last more than 16 minutes.
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
        EXPECT_TRUE(graphics->submit(&batch, 1, signalled.get()));
        EXPECT_TRUE(updateUntilSignalled(signalled.get()));
        EXPECT_EQ(m_device->getQueuedJobCount(), 0u) << "the job went with the signal";

        // Nothing to run still signals the fence, so that nobody waits for it in vain.
        CRefPtr<CDeviceFence> empty = m_device->createFence(false);
        EXPECT_FALSE(empty->isSignaled());
        EXPECT_TRUE(graphics->submit(nullptr, 0, empty.get()));
        EXPECT_TRUE(updateUntilSignalled(empty.get()));
    }

    TEST_F(DX11DeviceQueues, AnotherThreadWaitsForAFenceThatUpdatesSignal)
    {
        CRefPtr<CDeviceCommandQueue> graphics = queue();
        CRefPtr<CDeviceFence> fence = m_device->createFence(false);
        // Taken before anything is submitted, so the future depends on a job that stays pending in
        // the device's queue until the fence is signalled.
        CFuture<> future = fence->getFuture();
        EXPECT_FALSE(future.isSignalled());
        EXPECT_EQ(m_device->getQueuedJobCount(), 1u) << "the future's job waits for the fence";

        std::atomic<bool> woken{false};
        // The waiter blocks in wait() while this thread goes on updating. Were the wait made on
        // this thread, nobody would run the job that signals the fence.
        std::thread waiter(
            [&]
            {
                fence->wait();
                woken = true;
            });
        CRefPtr<CDX11DeviceCommandList> list = endedList(0);
        CDeviceCommandList* lists[] = {list.get()};
        const SSubmitInfo batch = batchOf(lists, 1);
        EXPECT_TRUE(graphics->submit(&batch, 1, fence.get()));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!woken && std::chrono::steady_clock::now() < until)
        {
            m_device->update();
            std::this_thread::yield();
        }
        waiter.join();
        EXPECT_TRUE(woken);
        // The future's job was queued before the one that signals the fence, and jobs run in queue
        // order. In the update that signals, the future's job may already have had its turn and
        // found the fence unsignalled, so it needs one more update.
        m_device->update();
        EXPECT_TRUE(future.isSignalled());
        EXPECT_EQ(m_device->getQueuedJobCount(), 0u);

        // A signalled fence hands out a ready future and queues nothing.
        CFuture<> ready = fence->getFuture();
        EXPECT_TRUE(ready.isSignalled());
        EXPECT_EQ(m_device->getQueuedJobCount(), 0u);
    }

    TEST_F(DX11DeviceQueues, WaitingForIdleFinishesTheSubmittedWork)
    {
        // Type 1 is the one refused, with an exception; the loop below goes through the three
        // types that can wait.
        EXPECT_EQ(messageOf([&] { queue(1)->waitForIdle(); }),
                  "Only graphics, compute, and copy queues can wait for idle.");
        for (const std::uint32_t type : {0u, 2u, 3u})
        {
            CRefPtr<CDeviceCommandQueue> waiting = queue(type);
            CRefPtr<CDX11DeviceCommandList> list = endedList(0);
            CDeviceCommandList* lists[] = {list.get()};
            const SSubmitInfo batch = batchOf(lists, 1);
            CRefPtr<CDeviceFence> fence = m_device->createFence(false);
            ASSERT_TRUE(waiting->submit(&batch, 1, fence.get()));
            waiting->waitForIdle();
            // The GPU is past the fence's query: the first update signals it.
            m_device->update();
            // The type goes into the failure message, so that the failing round of the loop can be
            // told.
            EXPECT_TRUE(fence->isSignaled()) << type;
        }

        // Without the newer immediate context an event query is polled.
        D3D11::runtimeOptions().m_contextVersion = 2;
        // The option is set before the device is created, and the helpers use the new device from
        // here on. The assertion on getImmediateContext3() makes sure that the test really takes
        // the polling path and not the one already covered above.
        m_device = createDevice();
        ASSERT_TRUE(m_device);
        ASSERT_EQ(m_device->getImmediateContext3(), nullptr);
        CRefPtr<CDeviceCommandQueue> graphics = queue(0);
        CRefPtr<CDX11DeviceCommandList> list = endedList(0);
        CDeviceCommandList* lists[] = {list.get()};
        const SSubmitInfo batch = batchOf(lists, 1);
        CRefPtr<CDeviceFence> fence = m_device->createFence(false);
        ASSERT_TRUE(graphics->submit(&batch, 1, fence.get()));
        graphics->waitForIdle();
        m_device->update();
        EXPECT_TRUE(fence->isSignaled());
        EXPECT_EQ(count(log(), "Failed to wait for flush"), 0u);
    }

    TEST_F(DX11DeviceQueues, TheFactoryMakesListsHeapsAndSemaphores)
    {
        SMemoryHeapDesc nothing;
        EXPECT_FALSE(m_device->createMemoryHeap(nothing));
        // The first count matches just the start of the message, which rules out a second heap
        // error with another ending. The next one pins down the full text.
        EXPECT_EQ(count(log(), "Error: Tried to create device memory heap"), 1u);
        EXPECT_EQ(count(log(), "Error: Tried to create device memory heap with a size of 0.\n"), 1u);
        SMemoryHeapDesc heapDesc;
        heapDesc.size = 4096;
        heapDesc.memoryType = TDeviceMemoryType::DeviceLocal;
        heapDesc.resourceType = THeapResourceType::Buffer;
        CRefPtr<CDeviceMemoryHeap> heap = m_device->createMemoryHeap(heapDesc);
        ASSERT_TRUE(heap);
        EXPECT_EQ(heap->getDesc().size, 4096u);

        EXPECT_TRUE(m_device->createSemaphore());
        EXPECT_EQ(messageOf([&] { m_device->createEvent(); }), "Not implemented yet.\n");
        EXPECT_FALSE(m_device->createFence(false)->isSignaled());

        // The list records on the newest deferred context the runtime offers.
        CRefPtr<CDeviceCommandList> list = m_device->createCommandList(1, nullptr);
        ASSERT_TRUE(list);
        // A list reports the usage it was created with as its type.
        EXPECT_EQ(list->getType(), 1u);
        EXPECT_EQ(static_cast<CDX11DeviceCommandList*>(list.get())->getContext()->getInterfaceVersion(), 3u);
    }

    TEST_F(DX11DeviceQueues, OlderRuntimesGiveListsWithoutWarningsOrNoneAtAll)
    {
        struct SCase
        {
            std::uint32_t deviceVersion;
            std::uint32_t contextVersion;
            bool made;
        };
        // The context version decides: with version 1 a list is made on device version 0 as well
        // as 1, and with context version 0 there is none.
        const SCase cases[] = {{0, 1, true}, {1, 1, true}, {0, 0, false}};
        for (const SCase& c : cases)
        {
            // Both options have to be set before createDevice(), so each case makes a device of
            // its own instead of using the fixture's.
            D3D11::runtimeOptions().m_deviceVersion = c.deviceVersion;
            D3D11::runtimeOptions().m_contextVersion = c.contextVersion;
            CRefPtr<CDX11RenderingDevice> device = createDevice();
            ASSERT_TRUE(device);
            // The log keeps growing from case to case. Remembering its length lets the checks look
            // only at the text this case added.
            const std::string before = log();
            CRefPtr<CDeviceCommandList> list = device->createCommandList(0, nullptr);
            EXPECT_EQ(static_cast<bool>(list), c.made) << c.deviceVersion << "/" << c.contextVersion;
            const std::string added = log().substr(before.size());
            EXPECT_EQ(count(added, "Warning: Failed to create ID3D11DeviceContext"), 0u) << added;
            // The error appears exactly when no list was made. The warning about falling back is
            // not expected in any of the cases.
            EXPECT_EQ(count(added, "Error: Failed to create ID3D11DeviceContext1.\n"), c.made ? 0u : 1u) << added;
        }
    }

    TEST_F(DX11DeviceQueues, ADeviceSwapChainViewsLinearBuffersAsSrgbAndCountsItsImages)
    {
        struct SCase
        {
            std::uint32_t requested;
            std::uint32_t bufferFormat;
            std::uint32_t viewFormat;
        };
        // Asking for 91 gives buffers of format 87 seen through views of 91. Format 28 keeps its
        // buffers and is viewed as 29, and format 10 stays the same throughout.
        const SCase cases[] = {{91, 87, 91}, {10, 10, 10}, {28, 28, 29}};
        for (const SCase& c : cases)
        {
            SDeviceSwapChainDesc desc;
            desc.width = 16;
            desc.height = 8;
            desc.colorFormat = c.requested;
            desc.bufferCount = 3;
            CRefPtr<CDeviceSwapChain> chain = m_device->createSwapChain(desc);
            ASSERT_TRUE(chain) << c.requested;
            ASSERT_EQ(chain->getBackBuffers().getSize(), 3u);
            ASSERT_EQ(chain->getBackBufferViews().getSize(), 3u);
            EXPECT_EQ(chain->getBackBuffers()[0], chain->getBackBuffers()[2]) << "one buffer behind all three";
            EXPECT_EQ(chain->getBackBufferViews()[0], chain->getBackBufferViews()[2]);
            EXPECT_EQ(chain->getBackBuffers()[0]->getDesc().format, c.bufferFormat);
            EXPECT_EQ(chain->getBackBuffers()[0]->getDesc().width, 16u);
            auto* view = static_cast<CDX11DeviceRenderTargetView*>(chain->getBackBufferViews()[0].get());
            EXPECT_EQ(view->getDesc().format, c.viewFormat);
            // No depth format was asked for in these cases, so there is no depth texture.
            EXPECT_EQ(chain->getDepthTexture(), nullptr);
        }

        SDeviceSwapChainDesc desc;
        desc.colorFormat = 28;
        desc.depthFormat = 45; // D24_UNORM_S8_UINT
        desc.bufferCount = 3;
        CRefPtr<CDeviceSwapChain> chain = m_device->createSwapChain(desc);
        ASSERT_TRUE(chain);
        ASSERT_NE(chain->getDepthTexture(), nullptr);
        EXPECT_NE(chain->getDepthView(), nullptr);
        EXPECT_EQ(chain->getDepthTexture()->getDesc().format, 45u);

        // Presents advance the image index round the three buffers; acquiring signals the fence at once.
        CRefPtr<CDeviceFence> fence = m_device->createFence(false);
        // 99 cannot be an index into three buffers, so the 0 below proves that the call wrote its
        // result.
        std::uint32_t index = 99;
        EXPECT_TRUE(chain->acquireNextImage(0, nullptr, nullptr, index));
        EXPECT_EQ(index, 0u);
        std::vector<std::uint32_t> indices;
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_TRUE(chain->present());
            // Only the last of the four rounds passes the fence. It is signalled afterwards
            // without any update() in between, unlike a fence given to submit.
            chain->acquireNextImage(0, nullptr, i == 3 ? fence.get() : nullptr, index);
            indices.push_back(index);
        }
        // Counting starts at 0 and wraps after the third buffer: 0 + 1 = 1, then 2, then 3 becomes
        // 0, then 1 again.
        EXPECT_EQ(indices, (std::vector<std::uint32_t>{1, 2, 0, 1}));
        EXPECT_TRUE(fence->isSignaled());

        EXPECT_FALSE(chain->getFullscreenState());
        EXPECT_EQ(messageOf([&] { chain->resizeBuffers(4, 4); }), "Not implemented yet.");
        EXPECT_EQ(messageOf([&] { chain->resizeTarget(4, 4); }), "Not implemented yet.");
        // The caller owns the returned output, hence the unique_ptr. A machine without a matching
        // display gives null, which is accepted as long as the failure was logged exactly once.
        std::unique_ptr<CDisplayOutput> output(chain->getContainingOutput());
        EXPECT_TRUE(output != nullptr || count(log(), "Failed to retrieve containing output!\n") == 1u);
    }

    TEST_F(DX11DeviceQueues, AListSubmittedWithAFenceDrawsIntoTheSwapChain)
    {
        SDeviceSwapChainDesc desc;
        desc.width = 8;
        desc.height = 8;
        desc.colorFormat = 87;
        desc.bufferCount = 2;
        CRefPtr<CDeviceSwapChain> chain = m_device->createSwapChain(desc);
        ASSERT_TRUE(chain);
        CDeviceRenderTargetView* backBufferView = chain->getBackBufferViews()[0].get();
        const std::uint32_t viewFormat = static_cast<CDX11DeviceRenderTargetView*>(backBufferView)->getDesc().format;

        auto system = CRefPtr<CDX11RenderingSystem>::adopt(new CDX11RenderingSystem());
        // Both shaders come from the same source text; the entry point and the stage choose which
        // one is compiled. When there is no result the lambda answers null.
        auto compile = [&](const char* entry, std::uint32_t stage)
        {
            SShaderCompileRequest request;
            request.source = "float4 VSMain(float3 pos : POSITION) : SV_Position { return float4(pos, 1); }\n"
                             "float4 PSMain(float4 pos : SV_Position) : SV_Target { return float4(1, 1, 1, 1); }\n";
            request.fileName = "queue.hlsl";
            request.entryPoint = entry;
            request.shaderType = stage;
            request.shaderModel = 5;
            CArray<CRefPtr<CShaderCompilerResult>> results;
            EXPECT_TRUE(system->compileShaders(&request, 1, results)) << entry;
            return results.isEmpty() ? nullptr : CRefPtr<CDeviceShaderCode>(results[0]->getCode());
        };
        CRefPtr<CDeviceShaderCode> vertex = compile("VSMain", ShaderStage::Vertex);
        CRefPtr<CDeviceShaderCode> pixel = compile("PSMain", ShaderStage::Pixel);
        CRefPtr<CDeviceGraphicsPipeline> pipeline = createPositionPipeline(m_device.get(), vertex.get(), pixel.get());
        ASSERT_TRUE(pipeline);

        // The pass is made for the format of the view, 91, and not for the 87 that was asked for.
        const SClearingPass clearing = createClearingPass(m_device.get(), viewFormat, backBufferView);

        // The left half: x from -1 to 0.
        const float vertices[3][3] = {{-1, -1, 0}, {-1, 3, 0}, {0, -1, 0}};
        SDeviceBufferDesc bufferDesc;
        bufferDesc.size = sizeof(vertices);
        bufferDesc.usage = DeviceBufferUsage::Vertex;
        // The vertices are written by the CPU through map(), so the buffer is put into dynamic
        // memory. It is unmapped again before the list that draws from it is recorded.
        CRefPtr<CDeviceBuffer> vertexBuffer = m_device->createCommittedBuffer(bufferDesc, TDeviceMemoryType::Dynamic);
        std::memcpy(vertexBuffer->map(0, SDeviceRange{0, sizeof(vertices)}, DeviceMapFlags::Write), vertices,
                    sizeof(vertices));
        vertexBuffer->unmap(0, nullptr);

        CRefPtr<CDeviceCommandList> list = m_device->createCommandList(0, pipeline.get());
        ASSERT_TRUE(list);
        // The draw has to lie between the start and the end of the pass, and the pass has to be
        // closed before the list is ended.
        beginClearingPass(list.get(), clearing, vertexBuffer.get());
        list->draw(3, 0, 0, 0);
        list->endRenderPass();
        ASSERT_TRUE(list->end());

        SDeviceCommandQueueDesc queueDesc;
        CRefPtr<CDeviceCommandQueue> graphics = m_device->createCommandQueue(queueDesc);
        CRefPtr<CDeviceFence> fence = m_device->createFence(false);
        CDeviceCommandList* lists[] = {list.get()};
        SSubmitInfo batch;
        batch.commandLists = lists;
        batch.commandListCount = 1;
        ASSERT_TRUE(graphics->submit(&batch, 1, fence.get()));
        EXPECT_TRUE(updateUntilSignalled(fence.get()));

        CDeviceTexture* backBuffer = chain->getBackBuffers()[0].get();
        // Starting from the back buffer's own description gives the copy the same size and format,
        // as CopyResource requires. The usage is cleared because the copy is only read by the CPU
        // and not bound for rendering.
        SDeviceTextureDesc readDesc = backBuffer->getDesc();
        readDesc.usage = 0;
        CRefPtr<CDeviceTexture> readBack = m_device->createCommittedTexture(readDesc, TDeviceMemoryType::ReadBack);
        m_device->getImmediateContext()->copyResource(static_cast<CDX11DeviceTexture*>(readBack.get())->getResource(),
                                                      static_cast<CDX11DeviceTexture*>(backBuffer)->getResource());
        // 256 bytes are 8 rows of 8 texels with 4 bytes each. The offsets below rely on rows of 32
        // bytes that follow one another without padding.
        const auto* texels =
            static_cast<const std::uint8_t*>(readBack->map(0, SDeviceRange{0, 256}, DeviceMapFlags::Read));
        // B8G8R8A8: blue, green, red, alpha in memory. The back-buffer view is sRGB: the clear's 0.15 is
        // stored encoded (108) and reads back through the view as 0.15, which is 38 of 255.
        const std::uint8_t* outside = texels + (4 * 8 + 6) * 4;
        // Both samples lie in row 4. Column 1 has its centre at x = 1.5 / 8 * 2 - 1 = -0.625,
        // inside the triangle, which reaches to about -0.22 at that height. Column 6 is at 0.625
        // and keeps the clear colour.
        const std::uint8_t* inside = texels + (4 * 8 + 1) * 4;
        EXPECT_EQ(viewFormat, 91u);
        // Indices 2, 1, 0, 3 turn the stored blue, green, red, alpha into red, green, blue, alpha.
        EXPECT_EQ((std::vector<std::uint8_t>{outside[2], outside[1], outside[0], outside[3]}),
                  (std::vector<std::uint8_t>{0, 0, 108, 255}));
        const double encoded = outside[0] / 255.0;
        // The sRGB decoding curve, linear near black and a power above. 108 / 255 is about 0.4235,
        // which decodes to about 0.15, and 0.15 * 255 rounds to 38.
        const double linear = encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
        EXPECT_EQ(std::lround(linear * 255.0), 38);
        // White needs no such conversion, because 1.0 is encoded as 1.0 and is stored as 255.
        EXPECT_EQ((std::vector<std::uint8_t>{inside[2], inside[1], inside[0], inside[3]}),
                  (std::vector<std::uint8_t>{255, 255, 255, 255}));
        readBack->unmap(0, nullptr);
    }
} // namespace Orvane::Engine::Testing
