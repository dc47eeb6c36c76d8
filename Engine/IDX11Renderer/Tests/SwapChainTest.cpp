/*
 * Exercises the swap chain wrapper and the device's factory for it. The first fixture makes a
 * device and wraps windowless DXGI chains by hand, then checks names, descriptions, resizing,
 * restoring of bound render targets, and presenting. The second fixture goes through the device's
 * own factory, where the reported Windows version and the requested format decide which kind of
 * chain is made. Failures inside the engine are mostly seen through the log, which several tests
 * search for messages.
 */
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"

#include "ID3DShared/CD3DDisplayOutput.h"
#include "IDX11Renderer/3DRenderer/CDX11SwapChain.h"
#include "IKernel/Debugging/CException.h"
#include "Platform/D3D11/CDevice.h"
#include "Platform/D3D11/CDeviceContext.h"
#include "Platform/Win32/CWindowsVersion.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane::Engine;

namespace SwapChainTestDetail
{
    constexpr std::uint32_t FormatRGBA8 = 28;
    constexpr std::uint32_t FormatD32 = 40;

    // The user data must point to an int that is still alive whenever the chain notifies its
    // listeners.
    void countResize(CSwapChain*, void* userData)
    {
        ++*static_cast<int*>(userData);
    }
} // namespace SwapChainTestDetail

namespace Orvane::Engine::Testing
{
    class DX11SwapChainTest : public CDX11Test
    {
    protected:
        void SetUp() override
        {
            // The base set-up has to run before a device can be made. If the assertion below
            // fails, gtest skips the test body, so the tests can use m_device without checking it.
            CDX11Test::SetUp();
            m_device = createDevice();
            ASSERT_TRUE(m_device);
        }

        // A swap chain with no window, as the device's factory would make it.
        CRefPtr<CDX11SwapChain> create(const char* name, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t depthFormat, bool vsync = false)
        {
            D3D11::CDxgiFactory* rawFactory = nullptr;
            EXPECT_EQ(D3D11::createDxgiFactory1(&rawFactory), Platform::TResult::Ok);
            // The factory comes back with a reference already held, and adopt() takes that one
            // over without adding another.
            auto factory = D3D11::CRef<D3D11::CDxgiFactory>::adopt(rawFactory);
            D3D11::SSwapChainDesc desc;
            desc.m_bufferDesc.m_width = width;
            desc.m_bufferDesc.m_height = height;
            desc.m_bufferDesc.m_format = SwapChainTestDetail::FormatRGBA8;
            desc.m_bufferCount = 2;
            D3D11::CDxgiSwapChain* chain = nullptr;
            EXPECT_EQ(factory->createSwapChain(m_device->getDevice(), &desc, &chain), Platform::TResult::Ok);
            // The wrapper gets its own description next to the DXGI chain, so size, format and
            // buffer count must be the same in both. The depth format and vsync exist only on this
            // side.
            SSwapChainDesc ours;
            ours.m_width = width;
            ours.m_height = height;
            ours.m_format = SwapChainTestDetail::FormatRGBA8;
            ours.m_depthFormat = depthFormat;
            ours.m_bufferCount = 2;
            ours.m_vsync = vsync ? 1 : 0;
            // The reference that createSwapChain() returned is not released here; the raw pointer
            // goes to the wrapper.
            return CRefPtr<CDX11SwapChain>::adopt(new CDX11SwapChain(name, chain, ours));
        }

        D3D11::CDeviceContext* context() const { return m_device->getImmediateContext(); }

        CRefPtr<CDX11RenderingDevice> m_device;
    };

    TEST_F(DX11SwapChainTest, ConstructionNamesEverythingAndDescribesItselfWithOrWithoutDxgi12)
    {
        for (std::uint32_t version : {0u, 3u})
        {
            SCOPED_TRACE(version);
            // This must be set before create(), as it governs the chain made there. The last pass
            // leaves 3 in place, so the "Main" chain after the loop is made under that version
            // too.
            D3D11::runtimeOptions().m_swapChainVersion = version;
            CRefPtr<CDX11SwapChain> chain = create("", 320, 200, 0, true);
            // With an empty name the chain itself gets the "Unnamed" form, while its views and
            // depth texture use the bare class name as their prefix.
            EXPECT_EQ(chain->getSwapChain()->getDebugName(), "Unnamed CDX11SwapChain");
            ASSERT_TRUE(chain->getRenderTargetView());
            ASSERT_TRUE(chain->getDepthStencilView());
            EXPECT_EQ(chain->getRenderTargetView()->getDebugName(), "CDX11SwapChain Render Target View");
            EXPECT_EQ(chain->getDepthTexture()->getDebugName(), "CDX11SwapChain Depth Stencil");
            EXPECT_EQ(chain->getDepthStencilView()->getDebugName(), "CDX11SwapChain Depth Stencil View");

            SSwapChainDesc desc;
            chain->getDescription(desc);
            EXPECT_EQ(desc.m_width, 320u);
            EXPECT_EQ(desc.m_height, 200u);
            EXPECT_EQ(desc.m_format, SwapChainTestDetail::FormatRGBA8);
            // No depth format asked for: a D24S8 buffer.
            EXPECT_EQ(desc.m_depthFormat, 45u);
            EXPECT_EQ(chain->getDepthFormat(), 45u);
            EXPECT_EQ(desc.m_bufferCount, 2u);
            EXPECT_EQ(desc.m_vsync, 1);
            EXPECT_EQ(desc.m_fullscreen, 0);

            EXPECT_TRUE(chain->setFullscreen(true));
            EXPECT_TRUE(chain->isFullscreen());
            // getDescription() fills the caller's structure, so it has to be called again to see
            // the new fullscreen state.
            chain->getDescription(desc);
            EXPECT_EQ(desc.m_fullscreen, 1);
        }
        CRefPtr<CDX11SwapChain> named = create("Main", 8, 8, SwapChainTestDetail::FormatD32);
        EXPECT_EQ(named->getSwapChain()->getDebugName(), "Main");
        // A depth format that was asked for is kept; only 0 is replaced by the default.
        EXPECT_EQ(named->getDepthFormat(), SwapChainTestDetail::FormatD32);
    }

    TEST_F(DX11SwapChainTest, ResizeRaisesZeroToOneAndSkipsTheCurrentSize)
    {
        CRefPtr<CDX11SwapChain> chain = create("Main", 64, 32, 0);
        int calls = 0;
        chain->addListener(this, {&SwapChainTestDetail::countResize, &calls});

        // Size and format equal the current ones, so the resize returns early and the listener is
        // not called.
        chain->resizeBuffers(64, 32, SwapChainTestDetail::FormatRGBA8);
        EXPECT_EQ(calls, 0);

        // Width and height are each raised to 1. The result differs from 64 by 32, so this is a
        // real resize and the listener is called once.
        chain->resizeBuffers(0, 0, SwapChainTestDetail::FormatRGBA8);
        EXPECT_EQ(calls, 1);
        SSwapChainDesc desc;
        chain->getDescription(desc);
        EXPECT_EQ(desc.m_width, 1u);
        EXPECT_EQ(desc.m_height, 1u);
        // The depth texture must follow the colour buffers, because D3D11 needs the render target
        // and depth view to match in size when bound together.
        D3D11::STexture2DDesc depth;
        chain->getDepthTexture()->getDesc(&depth);
        EXPECT_EQ(depth.m_width, 1u);
        EXPECT_EQ(depth.m_height, 1u);

        chain->resizeBuffers(200, 100, SwapChainTestDetail::FormatRGBA8);
        EXPECT_EQ(calls, 2);
        chain->getDescription(desc);
        EXPECT_EQ(desc.m_width, 200u);
        EXPECT_EQ(desc.m_height, 100u);
        EXPECT_EQ(log().find("Failed to resize"), std::string::npos) << log();

        // The target: unchanged values do nothing, others are passed on.
        chain->resizeTarget(200, 100, SwapChainTestDetail::FormatRGBA8);
        // Only the absence of a logged failure is checked for the two target calls; the listener
        // count is not looked at again.
        chain->resizeTarget(0, 0, SwapChainTestDetail::FormatRGBA8);
        EXPECT_EQ(log().find("Failed to resize target"), std::string::npos) << log();
    }

    // DXGI refuses to resize buffers while references to them remain, and a view bound to the
    // context is such a reference. The chain therefore has to unbind its views, resize, make new
    // ones and bind them again. The test checks that the other slots and a depth view of another
    // chain survive this.
    TEST_F(DX11SwapChainTest, ResizePutsEveryBoundTargetBack)
    {
        CRefPtr<CDX11SwapChain> chain = create("Main", 64, 32, 0);
        CRefPtr<CDX11SwapChain> other = create("Other", 64, 32, 0);

        // Own view in slot 3, a foreign depth view.
        D3D11::CRenderTargetView* views[8] = {};
        // Slot 0 holds another chain's view and slot 3 this chain's, with empty slots between, so
        // a restore that only handled slot 0 or packed the views together would fail.
        views[0] = other->getRenderTargetView();
        views[3] = chain->getRenderTargetView();
        context()->omSetRenderTargets(8, views, other->getDepthStencilView());
        chain->resizeBuffers(128, 64, SwapChainTestDetail::FormatRGBA8);

        D3D11::CRenderTargetView* bound[8] = {};
        D3D11::CDepthStencilView* boundDepth = nullptr;
        context()->omGetRenderTargets(8, bound, &boundDepth);
        EXPECT_EQ(bound[0], other->getRenderTargetView());
        // The view is asked for again after the resize, so the slot is compared with the chain's
        // current view and not with the one bound earlier.
        EXPECT_EQ(bound[3], chain->getRenderTargetView());
        EXPECT_EQ(boundDepth, other->getDepthStencilView());
        // omGetRenderTargets() adds a reference to each view it returns. Slots that had nothing
        // bound come back null and are skipped.
        for (auto* view : bound)
        {
            if (view)
            {
                view->release();
            }
        }
        boundDepth->release();
        D3D11::STexture2DDesc back;
        D3D11::CTexture2D* buffer = nullptr;
        ASSERT_EQ(chain->getSwapChain()->getBuffer(0, &buffer), Platform::TResult::Ok);
        buffer->getDesc(&back);
        // This has to be released before the next resize, since a held back buffer would make DXGI
        // refuse it.
        buffer->release();
        EXPECT_EQ(back.m_width, 128u);

        // Own colour and depth views in slot 0.
        D3D11::CRenderTargetView* own = chain->getRenderTargetView();
        context()->omSetRenderTargets(1, &own, chain->getDepthStencilView());
        chain->resizeBuffers(16, 16, SwapChainTestDetail::FormatRGBA8);
        // Only slot 0 is read this time. The other entries of the array still hold pointers
        // released above and must not be used.
        context()->omGetRenderTargets(1, bound, &boundDepth);
        EXPECT_EQ(bound[0], chain->getRenderTargetView());
        EXPECT_EQ(boundDepth, chain->getDepthStencilView());
        bound[0]->release();
        boundDepth->release();
        EXPECT_EQ(log().find("Failed"), std::string::npos) << log();
    }

    TEST_F(DX11SwapChainTest, PresentsAndFindsItsOutput)
    {
        CRefPtr<CDX11SwapChain> chain = create("Main", 16, 16, 0);
        chain->present();
        chain->present();
        EXPECT_EQ(chain->getSwapChain()->presentCount(), 2u);

        // The caller owns the returned output, so it is adopted and released at the end of the
        // test.
        CRefPtr<CDisplayOutput> output = CRefPtr<CDisplayOutput>::adopt(chain->getContainingOutput());
        ASSERT_TRUE(output);
        EXPECT_TRUE(dynamic_cast<CD3DDisplayOutput*>(output.get())->getOutput() != nullptr);

        SSwapChainDesc none;
        // A wrapper around a null chain can be constructed; the exception comes only when
        // present() is called.
        auto empty = CRefPtr<CDX11SwapChain>::adopt(new CDX11SwapChain("Empty", nullptr, none));
        try
        {
            empty->present();
            // Reached only if present() returns normally. FAIL() then leaves the test at once.
            FAIL() << "no exception";
        }
        catch (const CInvalidOperationException& e)
        {
            EXPECT_STREQ(e.getMessage().getBuffer(), "Invalid swap chain\n");
        }
    }
} // namespace Orvane::Engine::Testing

namespace Orvane::Engine::Testing
{
    // Derives directly from the base fixture, so no device is made during set-up. The tests create
    // their own, which lets each case report its Windows version first.
    class DX11RendererSwapChainFactory : public CDX11Test
    {
    };

    TEST_F(DX11RendererSwapChainFactory, ChoosesTheSwapEffectByWindowsVersionAndFormat)
    {
        struct SCase
        {
            Platform::SWindowsVersion windows;
            std::uint32_t format;
            // The requested count, where 0 leaves the choice to the factory and gives 2 buffers.
            // The count actually made is held separately in "buffers".
            std::uint32_t bufferCount;
            D3D11::TSwapEffect effect;
            D3D11::TScaling scaling;
            std::uint32_t buffers;
            // True when the first attempt, through DXGI 1.2, is expected to fail and log a message
            // before the plain chain is made.
            bool dxgi2Refused;
        };
        using D3D11::TScaling;
        using D3D11::TSwapEffect;
        // On 10.0, format 87 gets flip-discard but format 29 gets discard, so the format matters
        // as well as the version. 6.2 gets flip-sequential and 6.1 discard, both with plain
        // stretching. The last row asks for one buffer and ends with the plain chain's values even
        // though it reports 10.0.
        const SCase cases[] = {
            {{10, 0, 0}, 87, 0, TSwapEffect::FlipDiscard, TScaling::AspectRatioStretch, 2, false},
            {{10, 0, 0}, 29, 0, TSwapEffect::Discard, TScaling::AspectRatioStretch, 2, false},
            {{6, 2, 0}, 28, 3, TSwapEffect::FlipSequential, TScaling::Stretch, 3, false},
            {{6, 1, 1}, 28, 0, TSwapEffect::Discard, TScaling::Stretch, 2, false},
            // One buffer is too few for flip-discard: the plain swap chain is made instead.
            {{10, 0, 0}, 28, 1, TSwapEffect::Discard, TScaling::Stretch, 1, true},
        };
        for (const SCase& c : cases)
        {
            SCOPED_TRACE(std::to_string(c.windows.major) + "." + std::to_string(c.windows.minor) + " format " +
                         std::to_string(c.format));
            // Reported before the device exists, so that creating the device and creating the
            // chain both run under the same version.
            Platform::setReportedWindowsVersion(c.windows);
            CRefPtr<CDX11RenderingDevice> device = createDevice();
            ASSERT_TRUE(device);
            // The log keeps growing from case to case, so the count is taken before and subtracted
            // afterwards to see only this case's refusals.
            const std::size_t refusalsBefore = count(log(), "Creating DXGI2 swap chain failed!");
            SSwapChainDesc desc;
            desc.m_format = c.format;
            desc.m_bufferCount = c.bufferCount;
            CRefPtr<CSwapChain> chain = device->createRendererSwapChain("Main", desc);
            ASSERT_TRUE(chain);
            auto* dx11 = static_cast<CDX11SwapChain*>(chain.get());
            EXPECT_EQ(dx11->getSwapChain()->getDebugName(), "Main");
            D3D11::SSwapChainDesc1 made;
            ASSERT_EQ(dx11->getSwapChain()->getDesc1(&made), Platform::TResult::Ok);
            // The request sets no size, and the chain comes out one pixel by one.
            EXPECT_EQ(made.m_width, 1u);
            EXPECT_EQ(made.m_height, 1u);
            EXPECT_EQ(made.m_bufferCount, c.buffers);
            EXPECT_EQ(made.m_swapEffect, c.effect);
            EXPECT_EQ(made.m_scaling, c.scaling);
            EXPECT_EQ(made.m_bufferUsage, D3D11::DxgiUsage::RenderTargetOutput);
            EXPECT_EQ(count(log(), "Creating DXGI2 swap chain failed!") - refusalsBefore, c.dxgi2Refused ? 1u : 0u);
        }
    }

    TEST_F(DX11RendererSwapChainFactory, AnUnpresentableFormatGivesNoSwapChain)
    {
        CRefPtr<CDX11RenderingDevice> device = createDevice();
        ASSERT_TRUE(device);
        SSwapChainDesc desc;
        // A usable size is given, so the refusal is down to the format.
        desc.m_width = 64;
        desc.m_height = 64;
        desc.m_format = 2;
        EXPECT_FALSE(device->createRendererSwapChain("Main", desc));
        // Exactly one message is expected. The DXGI2 message has different wording after
        // "Creating", so it is not counted here.
        EXPECT_EQ(count(log(), "Creating swap chain failed!"), 1u) << log();
    }
} // namespace Orvane::Engine::Testing
