// Factories, adapters, outputs and swap chains, with the switches that make the back end's fall-backs run.

#include "D3D11TestSupport.h"

#include "Platform/D3D11/CDxgi.h"
#include "Platform/D3D11/CGLQueue.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace Orvane::D3D11::Test
{
    namespace
    {
        // The fixture's helpers hand results back as a CRef, so the reference is released when the
        // test's scope ends. They check with EXPECT because the ASSERT macros of GoogleTest return
        // without a value and do not compile in a function that returns one.
        class CDxgiTest : public CDeviceTest
        {
        protected:
            // Makes a new factory on each call. The CRef takes over the reference the create call
            // handed out; if creation fails, the expectation reports it and f is still the null it
            // started as unless the call wrote to it.
            CRef<CDxgiFactory> factory()
            {
                CDxgiFactory* f = nullptr;
                EXPECT_EQ(createDxgiFactory1(&f), TResult::Ok);
                return CRef<CDxgiFactory>::adopt(f);
            }

            // Makes a chain through a factory that is a temporary and goes at the end of the
            // createSwapChain statement, so the chain has to work without the caller keeping a
            // factory. Two buffers satisfy the flip effects as well as Discard.
            CRef<CDxgiSwapChain> swapChain(std::uint32_t width, std::uint32_t height,
                                           TSwapEffect effect = TSwapEffect::Discard, std::uint32_t format = 28)
            {
                SSwapChainDesc d;
                d.m_bufferDesc.m_width = width;
                d.m_bufferDesc.m_height = height;
                d.m_bufferDesc.m_format = format;
                d.m_bufferUsage = DxgiUsage::RenderTargetOutput;
                d.m_bufferCount = 2;
                d.m_swapEffect = effect;
                CDxgiSwapChain* s = nullptr;
                EXPECT_EQ(factory()->createSwapChain(m_device.get(), &d, &s), TResult::Ok);
                return CRef<CDxgiSwapChain>::adopt(s);
            }
        };

        std::u16string description(CDxgiAdapter* adapter)
        {
            SAdapterDesc1 d;
            EXPECT_EQ(adapter->getDesc1(&d), TResult::Ok);
            return std::u16string(d.m_description);
        }
    } // namespace

    // Index 0 is the OpenGL adapter and the scripted ones follow in list order, so two scripted
    // adapters take indices 1 and 2, and index 3 is the first past the end. The script is set
    // before factory() runs, so that the factory made there can see it.
    TEST_F(CDxgiTest, AdaptersAreTheOpenGLOneThenTheScriptedOnes)
    {
        SScriptedAdapter green;
        green.m_description = u"Scripted 0x10DE";
        green.m_vendorId = 0x10DE;
        green.m_deviceId = 0x1234;
        // The ull suffix is needed: 8 << 30 does not fit a 32-bit int, while 8ull << 30 is
        // 8589934592 bytes, that is 8 GiB.
        green.m_dedicatedVideoMemory = 8ull << 30;
        SScriptedAdapter broken;
        broken.m_descFails = true;
        runtimeOptions().m_adapters = {green, broken};

        CRef<CDxgiFactory> f = factory();
        CDxgiAdapter* a = nullptr;
        ASSERT_EQ(f->enumAdapters1(0, &a), TResult::Ok);
        EXPECT_TRUE(a->isSoftware());
        SAdapterDesc1 d;
        ASSERT_EQ(a->getDesc1(&d), TResult::Ok);
        EXPECT_NE(d.m_deviceId, 0u);
        CDxgiOutput* output = nullptr;
        ASSERT_EQ(a->enumOutputs(0, &output), TResult::Ok);
        SOutputDesc od;
        ASSERT_EQ(output->getDesc(&od), TResult::Ok);
        EXPECT_EQ(od.m_rotation, TModeRotation::Identity);
        output->release();
        // DxgiNotFound at the first index past the last output is what ends a caller's enumeration
        // loop, so the OpenGL adapter has exactly one output.
        EXPECT_EQ(a->enumOutputs(1, &output), TResult::DxgiNotFound);
        a->release();

        ASSERT_EQ(f->enumAdapters1(1, &a), TResult::Ok);
        EXPECT_EQ(description(a), u"Scripted 0x10DE");
        a->getDesc1(&d);
        EXPECT_EQ(d.m_dedicatedVideoMemory, 8ull << 30);
        CDxgiFactory* parent = nullptr;
        // The parent must be the very factory the adapter was enumerated from. getParent hands out
        // a reference of its own, released here while f keeps the factory alive.
        ASSERT_EQ(a->getParent(&parent), TResult::Ok);
        EXPECT_EQ(parent, f.get());
        parent->release();
        a->release();

        // An adapter whose description fails is still enumerated; the failure shows up in
        // getDesc1, where a caller has to cope with it.
        ASSERT_EQ(f->enumAdapters1(2, &a), TResult::Ok);
        EXPECT_TRUE(failed(a->getDesc1(&d)));
        a->release();
        EXPECT_EQ(f->enumAdapters1(3, &a), TResult::DxgiNotFound);
    }

    // Turns the factory switches off one after the other, from the newest creation function down
    // to no factory at all. The order matters, as each switch stays set for the steps after it.
    TEST_F(CDxgiTest, FactorySwitches)
    {
        CDxgiFactory* f = nullptr;
        ASSERT_EQ(createDxgiFactory2(0, &f), TResult::Ok);
        CDxgiFactory* newer = nullptr;
        EXPECT_EQ(queryInterface(f, 4, &newer), TResult::Ok);
        newer->release();
        f->release();
        // The debug flag is answered as on a system without the SDK's debug layer, so callers must
        // be ready to try again without the flag.
        EXPECT_EQ(createDxgiFactory2(FactoryFlag::Debug, &f), TResult::DxgiSdkComponentMissing);

        runtimeOptions().m_createFactory2Available = false;
        EXPECT_FALSE(isCreateDxgiFactory2Available());
        EXPECT_TRUE(failed(createDxgiFactory2(0, &f)));
        // createDxgiFactory1 still works with the newer function switched off, but its factory now
        // stops at version 1, so a request for version 2 is refused.
        runtimeOptions().m_factoryVersion = 1;
        ASSERT_EQ(createDxgiFactory1(&f), TResult::Ok);
        EXPECT_EQ(queryInterface(f, 2, &newer), TResult::NoInterface);
        // newer still held the pointer released further up, so a null here shows that a refused
        // queryInterface clears its out parameter.
        EXPECT_EQ(newer, nullptr);
        f->release();
        runtimeOptions().m_factoryAvailable = false;
        EXPECT_TRUE(failed(createDxgiFactory1(&f)));
    }

    TEST_F(CDxgiTest, BackBufferIsARealTextureAndPresentsCount)
    {
        CRef<CDxgiSwapChain> chain = swapChain(64, 32);
        CTexture2D* raw = nullptr;
        ASSERT_EQ(chain->getBuffer(0, &raw), TResult::Ok);
        CRef<CTexture2D> back = CRef<CTexture2D>::adopt(raw);
        EXPECT_EQ(back->info().m_width, 64u);
        CRef<CRenderTargetView> view = rtv(back.get());
        const float color[4] = {0.0f, 0.0f, 0.15f, 1.0f};
        m_context->clearRenderTargetView(view.get(), color);
        std::uint32_t first;
        // 0.15 * 255 = 38.25 is stored as 38, or 0x26. Read as a little-endian integer the bytes
        // are red lowest and alpha highest, which gives 0xFF260000. The vector readBack returns
        // lives until the end of this statement, long enough for the copy.
        std::memcpy(&first, readBack(back.get()).data(), 4);
        EXPECT_EQ(first, 0xFF260000u);

        EXPECT_EQ(chain->present(1, 0), TResult::Ok);
        EXPECT_EQ(chain->present(0, 0), TResult::Ok);
        EXPECT_EQ(chain->present(0, 1), TResult::Ok); // a test present is not counted
        EXPECT_EQ(chain->presentCount(), 2u);
        SPresentParameters p;
        EXPECT_EQ(chain->present1(0, 0, &p), TResult::Ok);
        EXPECT_EQ(chain->presentCount(), 3u);
    }

    // A gate the OpenGL thread waits at, as it would behind a frame that takes long to draw.
    class CGate
    {
    public:
        // Posts a command that blocks the OpenGL thread until open() is called. The command
        // captures this, so the gate must outlive it: open the gate and let the queue drain before
        // the gate goes out of scope.
        void hold(CDevice* device)
        {
            device->_gl().post(
                [this](CGLExecutor&)
                {
                    std::unique_lock lock(m_lock);
                    // The predicate covers both an open() that came before the OpenGL thread got
                    // here and a spurious wake-up.
                    m_changed.wait(lock, [this] { return m_open; });
                });
        }
        // Opens the gate for good; nothing closes it again, which is why the test below makes a
        // new gate for each limit.
        void open()
        {
            std::lock_guard lock(m_lock);
            m_open = true;
            m_changed.notify_all();
        }

    private:
        std::mutex m_lock;
        std::condition_variable m_changed;
        bool m_open = false;
    };

    TEST_F(CDxgiTest, PresentWaitsOnceTheMaximumFrameLatencyIsQueued)
    {
        std::uint32_t latency = 0;
        ASSERT_EQ(m_device->getMaximumFrameLatency(&latency), TResult::Ok);
        EXPECT_EQ(latency, 3u) << "DXGI's default";
        // DXGI allows a latency of up to 16 frames, so 17 is the first value refused.
        EXPECT_EQ(m_device->setMaximumFrameLatency(17), TResult::InvalidArg);

        for (const std::uint32_t limit : {0u, 1u, 3u})
        {
            SCOPED_TRACE(limit);
            ASSERT_EQ(m_device->setMaximumFrameLatency(limit), TResult::Ok);
            // A limit of 0 stands for the default, so it must behave like 3.
            const std::uint32_t expected = limit == 0 ? 3 : limit;
            // The chain is made before the gate is held, so nothing its creation needs from the
            // OpenGL thread can get stuck behind the gate.
            CRef<CDxgiSwapChain> chain = swapChain(32, 32);
            CGate gate;
            gate.hold(m_device.get());
            std::atomic<std::uint32_t> presented{0};
            std::thread presenter(
                [&]
                {
                    // Eight presents are more than the largest limit tried, so the thread is sure
                    // to block while the gate is closed.
                    for (int i = 0; i < 8; ++i)
                    {
                        chain->present(0, 0);
                        ++presented;
                    }
                });
            // This ends once `expected` presents have returned without waiting for the held OpenGL
            // thread.
            while (presented.load() < expected)
            {
                std::this_thread::yield();
            }
            // The next present waits for the first frame, which the gate holds.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(presented.load(), expected);
            // The present that waits has already queued its frame, hence one more than have
            // returned: with a limit of 1, one present is back and two frames are queued.
            EXPECT_EQ(m_device->_framesQueued(), expected + 1);
            // The gate has to open before the join, since the presenter cannot finish its eight
            // presents behind it.
            gate.open();
            presenter.join();
            EXPECT_EQ(presented.load(), 8u);
            EXPECT_LE(m_device->_framesQueued(), expected);
            // Drains the queue while the gate still exists; the command it posted uses the gate's
            // members.
            m_context->waitIdle();
        }
    }

    TEST_F(CDxgiTest, QueueStaysBoundedOverManyFrames)
    {
        CRef<CDxgiSwapChain> chain = swapChain(256, 256);
        CTexture2D* raw = nullptr;
        ASSERT_EQ(chain->getBuffer(0, &raw), TResult::Ok);
        CRef<CTexture2D> back = CRef<CTexture2D>::adopt(raw);
        CRef<CRenderTargetView> view = rtv(back.get());
        CRef<CTexture2D> upload = texture2D(256, 256, 28, Bind::ShaderResource);
        std::vector<std::uint32_t> pixels(256 * 256);
        // The set-up's own commands are no frame's: the bound below counts frames only.
        m_context->waitIdle();
        // most is the longest the queue was seen after a present, perFrame the largest number of
        // commands posted by one frame.
        std::size_t most = 0;
        std::uint64_t perFrame = 0;
        for (std::uint32_t frame = 0; frame < 300; ++frame)
        {
            const std::uint64_t before = m_device->_gl().lastPosted();
            // Each frame copies 256 KiB into the command that uploads it, as dynamic geometry and HUD
            // textures do.
            std::fill(pixels.begin(), pixels.end(), 0xFF000000u | frame);
            m_context->updateSubresource(upload.get(), 0, nullptr, pixels.data(), 256 * 4, 0);
            const float color[4] = {float(frame % 256) / 255.0f, 0.0f, 0.0f, 1.0f};
            m_context->clearRenderTargetView(view.get(), color);
            ASSERT_EQ(chain->present(0, 0), TResult::Ok);
            perFrame = std::max(perFrame, m_device->_gl().lastPosted() - before);
            most = std::max(most, m_device->_gl().waiting());
            // Checked after each present, since it is present that holds the producer back when
            // too many frames are queued.
            ASSERT_LE(m_device->_framesQueued(), DefaultFrameLatency);
        }
        // A frame's few commands, three frames queued at most.
        EXPECT_LE(perFrame, 4u);
        // With the four commands allowed above, the queue may hold at most 4 * 3 = 12 at a time,
        // however many of the 300 frames have gone by.
        EXPECT_LE(most, perFrame * DefaultFrameLatency);
        std::uint32_t last;
        std::memcpy(&last, readBack(back.get()).data(), 4);
        EXPECT_EQ(last, 0xFF00002Bu) << "the last frame (299 % 256 = 43) is the one left drawn";
    }

    // A resize needs the old back buffer free of outside references, whether they are held
    // directly or through a view. The same call is made twice, and the only difference between
    // failure and success is the view released in between.
    TEST_F(CDxgiTest, ResizeBuffersFailsWhileTheBackBufferIsHeld)
    {
        CRef<CDxgiSwapChain> chain = swapChain(64, 32);
        CTexture2D* raw = nullptr;
        ASSERT_EQ(chain->getBuffer(0, &raw), TResult::Ok);
        CRef<CTexture2D> back = CRef<CTexture2D>::adopt(raw);
        CRef<CRenderTargetView> view = rtv(back.get());
        back.reset();
        // The view still holds the back buffer.
        EXPECT_EQ(chain->resizeBuffers(2, 128, 96, 0, 0), TResult::DxgiInvalidCall);
        // Work still queued with the view does not hold the buffer back.
        m_context->clearRenderTargetView(view.get(), std::array<float, 4>{0, 0, 0, 1}.data());
        view.reset();
        EXPECT_EQ(chain->resizeBuffers(2, 128, 96, 0, 0), TResult::Ok);
        SSwapChainDesc d;
        ASSERT_EQ(chain->getDesc(&d), TResult::Ok);
        EXPECT_EQ(d.m_bufferDesc.m_width, 128u);
        EXPECT_EQ(d.m_bufferDesc.m_height, 96u);
        // The format argument of the resize was 0, which keeps the format the chain had.
        EXPECT_EQ(d.m_bufferDesc.m_format, 28u);
        // The resized buffer has to be fetched anew; the pointer from before the resize must not
        // be used again.
        ASSERT_EQ(chain->getBuffer(0, &raw), TResult::Ok);
        EXPECT_EQ(raw->info().m_height, 96u);
        raw->release();
    }

    TEST_F(CDxgiTest, SwapChainDescriptionsAndRefusals)
    {
        CRef<CDxgiSwapChain> chain = swapChain(16, 16, TSwapEffect::FlipDiscard, 87);
        SSwapChainDesc1 d1;
        ASSERT_EQ(chain->getDesc1(&d1), TResult::Ok);
        EXPECT_EQ(d1.m_swapEffect, TSwapEffect::FlipDiscard);
        // Starts as true so that the false below proves the call wrote to it.
        bool fullscreen = true;
        ASSERT_EQ(chain->getFullscreenState(&fullscreen, nullptr), TResult::Ok);
        EXPECT_FALSE(fullscreen);
        CDxgiOutput* output = nullptr;
        EXPECT_EQ(chain->getContainingOutput(&output), TResult::Ok);
        output->release();

        // Flip effects take only the four flip formats and two or more buffers.
        SSwapChainDesc d;
        d.m_bufferDesc.m_width = 16;
        d.m_bufferDesc.m_height = 16;
        // The format is the one thing wrong in this description. The next attempt repairs it and
        // lowers the buffer count instead, so each refusal has a single cause.
        d.m_bufferDesc.m_format = 29;
        d.m_bufferCount = 2;
        d.m_swapEffect = TSwapEffect::FlipDiscard;
        CDxgiSwapChain* s = nullptr;
        EXPECT_EQ(factory()->createSwapChain(m_device.get(), &d, &s), TResult::DxgiInvalidCall);
        d.m_bufferDesc.m_format = 28;
        d.m_bufferCount = 1;
        EXPECT_EQ(factory()->createSwapChain(m_device.get(), &d, &s), TResult::DxgiInvalidCall);

        // A chain of version 0 has no getDesc1 and answers NoInterface, while the plain getDesc
        // goes on working.
        runtimeOptions().m_swapChainVersion = 0;
        CRef<CDxgiSwapChain> old = swapChain(0, 0);
        EXPECT_EQ(old->getDesc1(&d1), TResult::NoInterface);
        SSwapChainDesc plain;
        old->getDesc(&plain);
        EXPECT_EQ(plain.m_bufferDesc.m_width, 1u) << "a zero size without a window becomes 1";
    }
} // namespace Orvane::D3D11::Test
