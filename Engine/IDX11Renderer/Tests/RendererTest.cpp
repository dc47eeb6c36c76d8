/*
 * Drives the DX11 renderer on a device and reads the outcome back from textures, from the state
 * bound to the context and from the log. The base fixture installs the module and points the
 * Engine alias at the source tree's data; makeRenderer() then creates the device and a renderer
 * with or without a swap chain. A derived fixture adds helpers for off-screen targets. Pixel
 * checks go through readPixels(), which copies a texture level into memory the CPU can map.
 * Runtime options and aliases are read while device and renderer are created, so tests set them
 * beforehand.
 */
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"

#include "IDX11Renderer/3DRenderer/CDX11ComputeShader.h"
#include "IDX11Renderer/3DRenderer/CDX11DeviceCaps.h"
#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"
#include "IDX11Renderer/CDX11MaterialCompiler.h"
#include "IDX11Renderer/3DRenderer/CDX11StateBlocks.h"
#include "IDX11Renderer/3DRenderer/CDX11SwapChain.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IDX11Renderer/3DRenderer/CDX11TextureViews.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "Platform/D3D11/CDeviceContext.h"
#include "Platform/D3D11/CTexture.h"
#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace RendererTestDetail
    {
        constexpr std::uint32_t FormatRGBA8 = 28;

        using TPixel = std::array<std::uint8_t, 4>;

        // The RGBA8 pixels of one level of a 2D texture, through a staging copy.
        std::vector<TPixel> readPixels(D3D11::CDevice* device, D3D11::CDeviceContext* context,
                                       D3D11::CTexture2D* texture, std::uint32_t level = 0)
        {
            D3D11::STexture2DDesc source;
            texture->getDesc(&source);
            D3D11::STexture2DDesc desc;
            // Each level halves the size, but a side does not go below 1: an 8 by 2 texture at
            // level 2 is 2 by 1.
            desc.m_width = std::max(source.m_width >> level, 1u);
            desc.m_height = std::max(source.m_height >> level, 1u);
            desc.m_format = FormatRGBA8;
            desc.m_usage = D3D11::TUsage::Staging;
            desc.m_cpuAccessFlags = D3D11::CpuAccess::Read;
            D3D11::CTexture2D* staging = nullptr;
            EXPECT_EQ(device->createTexture2D(&desc, nullptr, &staging), Platform::TResult::Ok);
            // Creation hands over a reference. Adopting it releases the staging texture on return
            // without adding a second one.
            auto owned = D3D11::CRef<D3D11::CTexture2D>::adopt(staging);
            // The level serves directly as the subresource index, which holds for the first array
            // slice. The copy does not convert, so the source must itself be in an RGBA8 format.
            context->copySubresourceRegion(staging, 0, 0, 0, 0, texture, level, nullptr);
            D3D11::SMappedSubresource mapped;
            // Mapping for reading waits until the device has carried out the copy, so no flush or
            // query is needed before it.
            EXPECT_EQ(context->map(staging, 0, D3D11::TMap::Read, 0, &mapped), Platform::TResult::Ok);
            std::vector<TPixel> pixels(static_cast<std::size_t>(desc.m_width) * desc.m_height);
            // Rows are copied one by one because the driver may pad them: 40 pixels take 160
            // bytes, while m_rowPitch can be larger. One copy of the whole block would then shift
            // the later rows.
            for (std::uint32_t y = 0; y < desc.m_height; ++y)
            {
                std::memcpy(&pixels[static_cast<std::size_t>(y) * desc.m_width],
                            static_cast<const std::uint8_t*>(mapped.m_data) + static_cast<std::size_t>(y) * mapped.m_rowPitch,
                            static_cast<std::size_t>(desc.m_width) * 4);
            }
            context->unmap(staging, 0);
            return pixels;
        }

        void writeFile(const std::filesystem::path& path, const std::string& text)
        {
            // The stream does not create folders, so they have to be there before the file is
            // opened.
            std::filesystem::create_directories(path.parent_path());
            // The stream is a temporary and closes at the end of the statement, so the file is
            // complete when the function returns.
            std::ofstream(path) << text;
        }
    } // namespace RendererTestDetail

    class DX11RendererTest : public CDX11Test
    {
    protected:
        void SetUp() override
        {
            CDX11Test::SetUp();
            installIDX11Renderer();
            // The renderer's immediate-mode shaders are found through $StdShaderLib, which follows
            // Engine, so the alias must be set before a renderer is made.
            CFileUtils::setAlias("Engine", CString((std::string(ORVANE_SOURCE_DIR) + "/Data/Engine").c_str()));
        }

        void TearDown() override
        {
            // The renderer was made by the device and is dropped first. Both go while the module
            // is still there, ahead of the base fixture's teardown.
            m_renderer = nullptr;
            m_device = nullptr;
            // Aliases outlive a fixture, so this one is removed to keep it from reaching the next
            // test.
            CFileUtils::removeAlias("Engine");
            CDX11Test::TearDown();
        }

        // A renderer on a new device, with a swap chain of that size (none for 0 by 0).
        void makeRenderer(std::uint32_t width, std::uint32_t height, std::uint32_t flags = 0,
                          std::uint32_t debugFlags = 0)
        {
            m_device = createDevice(flags, debugFlags);
            ASSERT_TRUE(m_device);
            CRefPtr<C3DRenderer> renderer;
            // The width alone decides; the height is not looked at when it is 0.
            if (width == 0)
            {
                renderer = m_device->createRenderer(0);
            }
            else
            {
                SSwapChainDesc desc;
                desc.m_width = width;
                desc.m_height = height;
                desc.m_format = RendererTestDetail::FormatRGBA8;
                renderer = m_device->createRendererWithSwapChain(0, "Test", desc);
            }
            // The plain constructor takes a reference of its own, which is needed because the
            // local renderer gives up its reference on return. adopt() would leave the count one
            // short. A renderer of another class casts to null and fails the assert.
            m_renderer = CRefPtr<CDX11Renderer>(dynamic_cast<CDX11Renderer*>(renderer.get()));
            ASSERT_TRUE(m_renderer);
        }

        // Null when the renderer has no swap chain, since a dynamic_cast of null stays null.
        CDX11SwapChain* swapChain() const { return dynamic_cast<CDX11SwapChain*>(m_renderer->getSwapChain()); }
        D3D11::CDeviceContext* context() const { return m_device->getImmediateContext(); }

        std::vector<RendererTestDetail::TPixel> backBuffer()
        {
            D3D11::CTexture2D* buffer = nullptr;
            // The tests call this before present(), after which the contents of a back buffer need
            // not survive.
            EXPECT_EQ(swapChain()->getSwapChain()->getBuffer(0, &buffer), Platform::TResult::Ok);
            auto owned = D3D11::CRef<D3D11::CTexture2D>::adopt(buffer);
            return RendererTestDetail::readPixels(m_device->getDevice(), context(), buffer);
        }

        // The device's bound colour views (as many as asked) and depth view, without references.
        std::uint32_t boundColorViews(std::uint32_t slots, D3D11::CDepthStencilView** depth = nullptr)
        {
            // The array has room for the device's full set of slots, so a caller must not ask for
            // more than RenderTargetSlots.
            D3D11::CRenderTargetView* views[D3D11::RenderTargetSlots] = {};
            D3D11::CDepthStencilView* depthView = nullptr;
            // The context adds a reference to each view it returns. They are released at once
            // below, so the depth pointer given to the caller is meant for comparing with a view
            // that is owned elsewhere.
            context()->omGetRenderTargets(slots, views, &depthView);
            std::uint32_t count = 0;
            for (std::uint32_t i = 0; i < slots; ++i)
            {
                if (views[i] != nullptr)
                {
                    ++count;
                    views[i]->release();
                }
            }
            if (depthView != nullptr)
            {
                depthView->release();
            }
            if (depth != nullptr)
            {
                *depth = depthView;
            }
            return count;
        }

        CRefPtr<CDX11RenderingDevice> m_device;
        CRefPtr<CDX11Renderer> m_renderer;
    };

    TEST_F(DX11RendererTest, TheApplicationsFrameClearsEveryBackBufferPixel)
    {
        makeRenderer(40, 24);
        ASSERT_TRUE(swapChain());
        SViewport viewport;
        m_renderer->getViewport(viewport);
        // Without an explicit call the viewport already covers the swap chain's size.
        EXPECT_EQ(viewport, SViewport(40.0f, 24.0f));

        m_renderer->beginFrame();
        m_renderer->resetStates();
        m_renderer->clear(true, true, true, SColorF(0.0f, 0.0f, 0.15f, 1.0f), 1.0f);
        const std::vector<RendererTestDetail::TPixel> pixels = backBuffer();
        m_renderer->present();
        m_renderer->endFrame();

        ASSERT_EQ(pixels.size(), 40u * 24u);
        for (const RendererTestDetail::TPixel& pixel : pixels)
        {
            // Blue 0.15 becomes 0.15 * 255 = 38.25 and is stored as 38. The assert stops at the
            // first wrong pixel in place of reporting up to 960 of them.
            ASSERT_EQ(pixel, (RendererTestDetail::TPixel{0, 0, 38, 255}));
        }

        const std::string text = log();
        EXPECT_LT(text.find("Initializing D3D11 renderer...\n"), text.find("DirectX 11 renderer created!\n"));
        EXPECT_NE(text.find("Adapter: "), std::string::npos);
        EXPECT_NE(text.find("Shader Model: 5.0\n"), std::string::npos) << text;
        EXPECT_NE(text.find("VRAM: "), std::string::npos);
    }

    TEST_F(DX11RendererTest, InitialisationMakesUnitsTheImmediateBufferAndTechniques)
    {
        makeRenderer(0, 0);
        const SDeviceCapabilities& caps = m_renderer->getDeviceCaps()->getCapabilities();
        EXPECT_EQ(m_renderer->getTextureUnitCount(), caps.m_textureUnits);
        EXPECT_GT(m_renderer->getTextureUnitCount(), 0u);
        EXPECT_EQ(m_renderer->getTextureInterpolatorCount(), caps.m_textureInterpolators);

        D3D11::CBuffer* buffer = m_renderer->getImmediateBuffer();
        ASSERT_NE(buffer, nullptr);
        // 0x30000 is 196608 bytes. Dynamic usage with CPU write access is what lets vertices be
        // written by mapping the buffer.
        EXPECT_EQ(buffer->desc().m_byteWidth, 0x30000u);
        EXPECT_EQ(buffer->desc().m_usage, D3D11::TUsage::Dynamic);
        EXPECT_EQ(buffer->desc().m_cpuAccessFlags, D3D11::CpuAccess::Write);
        EXPECT_EQ(buffer->getDebugName(), "DX11 Immediate Mode Vertex Buffer");

        // The techniques belong to the shader manager under their names.
        for (const char* name :
             {"_orvane_techImmediateMode", "_orvane_techImmediateModeTex", "_orvane_techImmediateModeTexCube"})
        {
            bool found = false;
            const CArray<CShaderTechnique*>& techniques = m_renderer->getShaderManager()->getTechniques();
            for (std::uint64_t i = 0; i < techniques.getSize(); ++i)
            {
                // The manager gives out a plain array, so it is searched by name, and a hit is
                // kept while the loop runs on to the end.
                found = found || techniques[i]->getName().getString() == CString(name);
            }
            EXPECT_TRUE(found) << name;
        }

        // The material compiler writes HLSL for this renderer.
        CMaterialCompilerInstructions* instructions = m_renderer->createMaterialCompilerInstructions(nullptr);
        auto* hlsl = dynamic_cast<CDX11MaterialCompiler*>(instructions);
        ASSERT_NE(hlsl, nullptr);
        EXPECT_EQ(hlsl->getRenderer(), m_renderer.get());
        // There is no compiler yet because null was passed in when the instructions were created.
        EXPECT_EQ(hlsl->getCompiler(), nullptr);
        // The instructions come as a bare pointer, so they are handed back to the renderer that
        // made them. The hlsl pointer must not be used after this.
        m_renderer->releaseMaterialCompilerInstructions(instructions);

        // Without a swap chain nothing is bound and presenting still counts the frame.
        EXPECT_EQ(m_renderer->getSwapChain(), nullptr);
        D3D11::CDepthStencilView* depth = nullptr;
        EXPECT_EQ(boundColorViews(8, &depth), 0u);
        EXPECT_EQ(depth, nullptr);
        m_renderer->beginFrame();
        m_renderer->present();
        m_renderer->endFrame();
        EXPECT_EQ(m_renderer->getFrameCounter(), 1u);
    }

    TEST_F(DX11RendererTest, FrameOperationsInTheWrongStatusThrowAndChangeNothing)
    {
        makeRenderer(16, 16);
        // These two share a signature and can go through one member pointer. present() returns a
        // number and is therefore checked on its own.
        for (auto operation : {&C3DRenderer::endFrame, &C3DRenderer::resetStates})
        {
            EXPECT_EQ(messageOf([&] { (m_renderer.get()->*operation)(); }), "Invalid frame status\n");
        }
        EXPECT_EQ(messageOf([&] { m_renderer->present(); }), "Invalid frame status\n");
        // The status has to be tested before anything is done, so the failed present() has counted
        // no frame.
        EXPECT_EQ(m_renderer->getFrameCounter(), 0u);
        EXPECT_EQ(m_renderer->getFrameStatus(), 0u);

        m_renderer->beginFrame();
        // A second beginFrame() throws but leaves the open frame as it was, so the calls below
        // still work.
        EXPECT_EQ(messageOf([&] { m_renderer->beginFrame(); }), "Invalid frame status\n");
        EXPECT_EQ(m_renderer->getFrameStatus(), 1u);
        m_renderer->resetStates();
        m_renderer->present();
        // Presenting twice within one frame is allowed. It leaves the status at 1, and both calls
        // count, which gives the counter of 2 at the end.
        m_renderer->present();
        EXPECT_EQ(m_renderer->getFrameStatus(), 1u);
        m_renderer->endFrame();
        EXPECT_EQ(m_renderer->getFrameStatus(), 0u);
        EXPECT_EQ(m_renderer->getFrameCounter(), 2u);
    }

    TEST_F(DX11RendererTest, FramesPerSecondAreTakenOnceASecondHasPassed)
    {
        makeRenderer(16, 16);
        m_renderer->beginFrame();
        // The tally is process-wide: a full second empties whatever other renderers left in it.
        m_renderer->update(1.0f);
        // This present takes in the full second set above and so closes the running tally, letting
        // the counts below start at 1.
        m_renderer->present();

        // The time step is added by present() and not by update(). Four presents of 0.25 s make
        // exactly 1 s, which a float holds without rounding, so the fourth closes the tally.
        m_renderer->update(0.25f);
        std::vector<std::uint32_t> tallies;
        for (int i = 0; i < 4; ++i)
        {
            tallies.push_back(m_renderer->present());
        }
        EXPECT_EQ(tallies, (std::vector<std::uint32_t>{1, 2, 3, 4}));
        // The rate is the tally of the period just closed, and it stays readable until the next
        // one closes.
        EXPECT_EQ(m_renderer->getFramesPerSecond(), 4u);

        // 1.2 s after four frames of 0.3 s: the surplus is not carried over.
        m_renderer->update(0.3f);
        tallies.clear();
        for (int i = 0; i < 5; ++i)
        {
            tallies.push_back(m_renderer->present());
        }
        // Three steps make 0.9 s, which is not enough, and the fourth passes the second with 1.2
        // s. The fifth present then begins a new tally at 1 while the rate still reads 4.
        EXPECT_EQ(tallies, (std::vector<std::uint32_t>{1, 2, 3, 4, 1}));
        EXPECT_EQ(m_renderer->getFramesPerSecond(), 4u);
        m_renderer->endFrame();
    }

    TEST_F(DX11RendererTest, TheMemoryLineCountsMegabytesOfAThousandKilobytes)
    {
        D3D11::SScriptedAdapter adapter = scriptedAdapter(u"Scripted GPU", 0x10DE, 1);
        // 8 << 30 bytes are 8388608 kilobytes of 1024 bytes; divided by 1000 and cut off, that
        // prints as 8388. In the same way 512 << 20 bytes are 524288 kilobytes and print as 524.
        adapter.m_dedicatedVideoMemory = 8ull << 30;
        adapter.m_dedicatedSystemMemory = 512ull << 20;
        // One byte short of three units of 1024000 bytes, so the line must say 2: the division
        // cuts off and does not round.
        adapter.m_sharedSystemMemory = 1024000ull * 3 - 1;
        // Without the software adapter the scripted one is the sole choice. Both options must be
        // set before makeRenderer() creates the device.
        D3D11::runtimeOptions().m_softwareAdapter = false;
        D3D11::runtimeOptions().m_adapters = {adapter};
        makeRenderer(0, 0);
        const std::string text = log();
        EXPECT_NE(text.find("Adapter: Scripted GPU\n"), std::string::npos) << text;
        EXPECT_NE(text.find("VRAM: 8388 MB dedicated, 524 MB system, 2 MB shared\n"), std::string::npos) << text;
    }

    TEST_F(DX11RendererTest, ADeviceWithoutItsAdapterOnlyLosesTheMemoryLine)
    {
        D3D11::runtimeOptions().m_dxgiDeviceAvailable = false;
        makeRenderer(0, 0);
        const std::string text = log();
        EXPECT_NE(text.find("Cannot query amount of VRAM..\n"), std::string::npos) << text;
        // The warning above contains VRAM followed by dots, so a search for the word with a colon
        // and a space does not hit it.
        EXPECT_EQ(text.find("VRAM: "), std::string::npos);
    }

    TEST_F(DX11RendererTest, TheDebugReportNeedsTheDebugLayer)
    {
        const std::string dashes = "----------------------------------------------";
        makeRenderer(0, 0);
        // Without the debug layer there is no interface, and debugReport() has to return quietly,
        // leaving no heading in the log.
        EXPECT_EQ(m_renderer->getDebugInterface(), nullptr);
        m_renderer->debugReport();
        EXPECT_EQ(log().find(dashes + " Check Errors"), std::string::npos);

        D3D11::runtimeOptions().m_debugLayerAvailable = true;
        // The first renderer is dropped before makeRenderer() replaces the device it was created
        // on.
        m_renderer = nullptr;
        // The third argument is the device flags, which were 0 in the first run. The runtime
        // option just makes the layer available; the flag asks for it.
        makeRenderer(0, 0, 1);
        ASSERT_NE(m_renderer->getDebugInterface(), nullptr);
        m_renderer->debugReport();
        const std::string text = log();
        const std::size_t check = text.find(dashes + " Check Errors " + dashes + "\n");
        const std::size_t live = text.find(dashes + " Live Objects " + dashes + "\n");
        // The search starts at the second heading, so the closing rule that is found must stand
        // after the list of live objects.
        const std::size_t end = text.find(std::string(107, '-') + "\n", live);
        ASSERT_NE(check, std::string::npos) << text;
        EXPECT_LT(check, live);
        EXPECT_LT(live, end);
        EXPECT_NE(end, std::string::npos);
    }

    TEST_F(DX11RendererTest, AnImmediateShaderWithoutTheMatrixAbortsConstruction)
    {
        const std::filesystem::path folder = std::filesystem::path(m_folder / "engine/Shaders/HLSL");
        // The shaders are valid HLSL and compile; their constant buffer merely holds a matrix of
        // another name. The failure therefore comes from looking up the constant and not from the
        // compiler.
        const std::string header = std::string("cbuffer Other : register(b0) { float4x4 matOther; };\n") +
                                   "struct VSIn { float3 position : POSITION0; };\n"
                                   "struct PSIn { float4 position : SV_Position; };\n";
        RendererTestDetail::writeFile(folder / "immediateMode.fxh", header);
        RendererTestDetail::writeFile(folder / "immediateMode.vsh",
                                      "#include \"immediateMode.fxh\"\n"
                                      "PSIn VSMain(VSIn i) { PSIn o; o.position = mul(float4(i.position, 1), matOther); "
                                      "return o; }\n");
        // The three pixel shaders are written as well, so that a missing file cannot be what stops
        // the construction.
        for (const char* pixel : {"immediateMode.psh", "immediateModeTex.psh", "immediateModeTexCube.psh"})
        {
            RendererTestDetail::writeFile(folder / pixel, "#include \"immediateMode.fxh\"\n"
                                                          "float4 PSMain(PSIn i) : SV_Target { return 1; }\n");
        }
        // Replaces the fixture's alias before the renderer looks for its shaders. TearDown removes
        // it by name, whichever folder it points to.
        CFileUtils::setAlias("Engine", CString((m_folder / "engine").c_str()));
        m_device = createDevice();
        // makeRenderer() is of no use here, because it asserts that a renderer comes out.
        ASSERT_TRUE(m_device);
        EXPECT_EQ(messageOf([&] { m_device->createRenderer(0); }),
                  "Failed to load constant for immediate mode shader!\n");
    }

    TEST_F(DX11RendererTest, ARendererWhoseSwapChainFailsServesWithoutOne)
    {
        m_device = createDevice();
        ASSERT_TRUE(m_device);
        SSwapChainDesc desc;
        desc.m_width = 16;
        desc.m_height = 16;
        // The format is what breaks this swap chain: other tests create one of the same size with
        // FormatRGBA8.
        desc.m_format = 2;
        CRefPtr<C3DRenderer> renderer = m_device->createRendererWithSwapChain(0, "Broken", desc);
        // The failure is logged and not thrown. The caller gets a working renderer and has to
        // check getSwapChain() before using it.
        ASSERT_TRUE(renderer);
        EXPECT_EQ(renderer->getSwapChain(), nullptr);
        EXPECT_NE(log().find("Creating swap chain failed!"), std::string::npos);
    }

    class DX11RendererTargetsTest : public DX11RendererTest
    {
    protected:
        CRefPtr<CRenderTargetView> target(const char* name, std::uint32_t width, std::uint32_t height,
                                          std::uint32_t format = RendererTestDetail::FormatRGBA8, bool mips = false)
        {
            // The first 0 is where the multisampling test passes its 4 samples, so targets made
            // here are not multisampled.
            return m_renderer->getTextureManager()->createRenderTarget(CNameTag(name), width, height, format, 0, 0, mips);
        }

        static CDX11Texture* deviceTexture(CRenderTargetView* view)
        {
            return dynamic_cast<CDX11Texture*>(view->getTexture());
        }

        static D3D11::CDepthStencilView* depthViewOf(CRenderTargetView* view)
        {
            // The cast is used without a test, so the view must come from the DX11 renderer.
            return dynamic_cast<CDX11RenderTargetView*>(view)->getD3DDepthStencilView();
        }

        static std::string nameOf(const CNamed* object) { return object->getName().getString().getBuffer(); }
    };

    TEST_F(DX11RendererTargetsTest, ColourTargetsOfAnotherSizeShareTemporaryDepthBuffersBySize)
    {
        makeRenderer(1280, 720);
        // Passing the default depth target leaves the choice to the renderer: it is replaced below
        // when its size does not fit the colour target.
        CRenderTargetView* defaultDepth = m_renderer->getDefaultDepthTarget();
        CRefPtr<CRenderTargetView> first = target("first", 512, 512);
        CRefPtr<CRenderTargetView> second = target("second", 512, 512);
        CRefPtr<CRenderTargetView> small = target("small", 256, 256);
        CRefPtr<CRenderTargetView> full = target("full", 1280, 720);
        D3D11::CDepthStencilView* bound = nullptr;

        CRenderTargetView* views[1] = {first.get()};
        // The colour target is 512 by 512 and the swap chain's depth buffer 1280 by 720. D3D11
        // wants views that are bound together to agree in size, so a matching buffer has to be
        // made.
        m_renderer->setRenderTargets(1, views, defaultDepth);
        ASSERT_EQ(m_renderer->getTempDepthBuffers().getSize(), 1u);
        CRenderTargetView* buffer = m_renderer->getTempDepthBuffers()[0].get();
        const std::string name = nameOf(buffer);
        ASSERT_EQ(name.rfind("_orvane_tempZBuffer", 0), 0u) << name;
        // The number is read from the name and not assumed to be 0, so the test does not depend on
        // how many such buffers came before. The prefix was asserted above, which makes the substr
        // valid.
        const int number = std::stoi(name.substr(std::strlen("_orvane_tempZBuffer")));
        EXPECT_EQ(nameOf(buffer->getTexture()), name + "_texture");
        EXPECT_EQ(buffer->getTexture()->getFormat(), 40u);
        EXPECT_EQ(boundColorViews(1, &bound), 1u);
        EXPECT_EQ(bound, depthViewOf(buffer));

        views[0] = second.get();
        m_renderer->setRenderTargets(1, views, defaultDepth);
        // A second target of the same size finds the first buffer again, so the list does not grow
        // and the bound view is unchanged.
        EXPECT_EQ(m_renderer->getTempDepthBuffers().getSize(), 1u);
        boundColorViews(1, &bound);
        EXPECT_EQ(bound, depthViewOf(buffer));

        views[0] = small.get();
        m_renderer->setRenderTargets(1, views, defaultDepth);
        ASSERT_EQ(m_renderer->getTempDepthBuffers().getSize(), 2u);
        // 256 by 256 matches no buffer in the list, so another is appended and takes the next
        // number.
        EXPECT_EQ(nameOf(m_renderer->getTempDepthBuffers()[1].get()), "_orvane_tempZBuffer" + std::to_string(number + 1));
        boundColorViews(1, &bound);
        EXPECT_EQ(bound, depthViewOf(m_renderer->getTempDepthBuffers()[1].get()));

        // The swap chain's own size takes the swap chain's depth buffer.
        views[0] = full.get();
        m_renderer->setRenderTargets(1, views, defaultDepth);
        boundColorViews(1, &bound);
        EXPECT_EQ(bound, swapChain()->getDepthStencilView());
        // The list keeps both temporary buffers, although neither is bound now.
        EXPECT_EQ(m_renderer->getTempDepthBuffers().getSize(), 2u);
    }

    TEST_F(DX11RendererTargetsTest, BindingChecksDepthFormatsClampsToTheDeviceAndSizesTheViewport)
    {
        makeRenderer(64, 64);
        CRefPtr<CRenderTargetView> colour = target("colour", 640, 480);
        // Slot 0 is left empty on purpose: the viewport below must take its 640 by 480 from the
        // target in slot 1.
        CRenderTargetView* views[2] = {nullptr, colour.get()};
        // The colour target is offered as depth as well. Its format is not a depth format, so the
        // call throws.
        EXPECT_EQ(messageOf([&] { m_renderer->setRenderTargets(2, views, colour.get()); }),
                  "Only textures with a depth format can be bound as a depth texture\n");

        m_renderer->setRenderTargets(2, views, nullptr);
        SViewport viewport;
        m_renderer->getViewport(viewport);
        EXPECT_EQ(viewport, SViewport(640.0f, 480.0f));

        const std::uint32_t deviceTargets = m_renderer->getDeviceCaps()->getCapabilities().m_maxRenderTargets;
        // Asserted because the numbers below rest on it: ten targets are two more than the device
        // takes.
        ASSERT_EQ(deviceTargets, 8u);
        std::vector<CRefPtr<CRenderTargetView>> owned;
        std::vector<CRenderTargetView*> ten;
        for (int i = 0; i < 10; ++i)
        {
            // The second vector holds bare pointers, so this one keeps the targets alive.
            owned.push_back(target(("many" + std::to_string(i)).c_str(), 4, 4));
            ten.push_back(owned.back().get());
        }
        m_renderer->setRenderTargets(10, ten.data(), nullptr);
        EXPECT_EQ(boundColorViews(8), 8u);
        std::uint32_t count = 0;
        CRenderTargetView* recorded[16] = {};
        // Starts out non-null, so the null found afterwards must have been written by
        // getRenderTargets().
        CRenderTargetView* depth = colour.get();
        m_renderer->getRenderTargets(16, count, recorded, depth);
        // The renderer remembers all ten targets as they were asked for, although just eight of
        // them reached the device.
        EXPECT_EQ(count, 10u);
        EXPECT_EQ(recorded[9], ten[9]);
        EXPECT_EQ(depth, nullptr);

        // The defaults stand for the swap chain's buffers again.
        m_renderer->bindDefaultRenderTargets();
        D3D11::CDepthStencilView* bound = nullptr;
        EXPECT_EQ(boundColorViews(8, &bound), 1u);
        EXPECT_EQ(bound, swapChain()->getDepthStencilView());
        m_renderer->getViewport(viewport);
        EXPECT_EQ(viewport, SViewport(64.0f, 64.0f));
    }

    TEST_F(DX11RendererTargetsTest, AStencilOnlyClearLeavesDepthAlone)
    {
        makeRenderer(8, 8);
        CRefPtr<CRenderTargetView> colour = target("colour", 4, 4);
        CRefPtr<CRenderTargetView> depth = target("depth", 4, 4, 40);
        CRenderTargetView* views[1] = {colour.get()};
        m_renderer->setRenderTargets(1, views, depth.get());

        // Depth is read back through a draw-free path: a copy of the depth texture into a staging texture.
        auto readDepth = [&] {
            CDX11Texture* texture = deviceTexture(depth.get());
            // The description is taken from the depth texture because copyResource() needs the
            // same size, format and levels on both sides. Bind and misc flags are cleared, as a
            // staging texture cannot be bound to the pipeline.
            D3D11::STexture2DDesc desc = texture->getDesc2D();
            desc.m_usage = D3D11::TUsage::Staging;
            desc.m_bindFlags = 0;
            desc.m_cpuAccessFlags = D3D11::CpuAccess::Read;
            desc.m_miscFlags = 0;
            D3D11::CTexture2D* staging = nullptr;
            EXPECT_EQ(m_device->getDevice()->createTexture2D(&desc, nullptr, &staging), Platform::TResult::Ok);
            auto owned = D3D11::CRef<D3D11::CTexture2D>::adopt(staging);
            context()->copyResource(staging, texture->getResource());
            D3D11::SMappedSubresource mapped;
            EXPECT_EQ(context()->map(staging, 0, D3D11::TMap::Read, 0, &mapped), Platform::TResult::Ok);
            float value = 0.0f;
            // One texel is enough, since a clear gives the whole texture one value. The values
            // used are exact in binary, so they can be compared for equality.
            std::memcpy(&value, mapped.m_data, sizeof(value));
            context()->unmap(staging, 0);
            return value;
        };

        m_renderer->clear(true, true, false, SColorF(1.0f, 0.0f, 0.0f, 1.0f), 0.25f);
        EXPECT_EQ(readDepth(), 0.25f);
        // A depth of 0.75 and another colour are passed along but not asked for. Had the stencil
        // clear touched depth as well, the next line would read 0.75.
        m_renderer->clear(false, false, true, SColorF(0.0f, 1.0f, 0.0f, 1.0f), 0.75f);
        EXPECT_EQ(readDepth(), 0.25f);
        m_renderer->clearDepthStencil(true, false, 0.5f);
        EXPECT_EQ(readDepth(), 0.5f);

        m_renderer->clearRenderTarget(0, SColorF(0.0f, 0.0f, 1.0f, 1.0f));
        // Slot 8 is past the last of the device's eight targets, and the call must do nothing. If
        // it fell back to a bound target, the pixel read below would be white and not blue.
        m_renderer->clearRenderTarget(8, SColorF(1.0f, 1.0f, 1.0f, 1.0f));
        EXPECT_EQ(RendererTestDetail::readPixels(m_device->getDevice(), context(),
                                                 deviceTexture(colour.get())->getTexture2D())[0],
                  (RendererTestDetail::TPixel{0, 0, 255, 255}));
    }

    TEST_F(DX11RendererTargetsTest, MipsOfARenderedTargetAreRegeneratedWhenTheNextBindingUnbindsIt)
    {
        makeRenderer(8, 8);
        CRefPtr<CRenderTargetView> mipped = target("mipped", 8, 8, RendererTestDetail::FormatRGBA8, true);
        CDX11Texture* texture = deviceTexture(mipped.get());
        D3D11::STexture2DDesc made;
        texture->getTexture2D()->getDesc(&made);
        // 8 by 8 halves to 4, 2 and 1, which makes four levels.
        ASSERT_EQ(made.m_mipLevels, 4u);
        CRenderTargetView* views[1] = {mipped.get()};
        m_renderer->setRenderTargets(1, views, nullptr);

        // A checkerboard of red 0 and 200: every 2 by 2 box averages 100.
        std::vector<std::uint8_t> level0(8 * 8 * 4);
        for (std::uint32_t y = 0; y < 8; ++y)
        {
            for (std::uint32_t x = 0; x < 8; ++x)
            {
                std::uint8_t* pixel = &level0[(y * 8 + x) * 4];
                // In a 2 by 2 box two texels have an odd x + y and get 200, so the mean is 400 / 4
                // = 100. No texel of level 0 holds 100, so that value can only come from
                // filtering.
                pixel[0] = ((x + y) % 2) != 0 ? 200 : 0;
                pixel[3] = 255;
            }
        }
        // Writes through the context behind the renderer's back and to level 0 alone, with rows of
        // 8 * 4 bytes.
        context()->updateSubresource(texture->getResource(), 0, nullptr, level0.data(), 8 * 4, 0);
        // Level 1 still reads 0, which shows that filling level 0 does not refresh the others by
        // itself.
        EXPECT_EQ(RendererTestDetail::readPixels(m_device->getDevice(), context(), texture->getTexture2D(), 1)[0][0], 0);

        m_renderer->bindDefaultRenderTargets();
        for (const RendererTestDetail::TPixel& pixel :
             RendererTestDetail::readPixels(m_device->getDevice(), context(), texture->getTexture2D(), 1))
        {
            // The filter may round either way, hence the tolerance of 1.
            EXPECT_NEAR(pixel[0], 100, 1);
        }
    }

    TEST_F(DX11RendererTargetsTest, RegionCopiesAndResolvesMoveTexels)
    {
        makeRenderer(8, 8);
        CRefPtr<CRenderTargetView> source = target("source", 4, 4);
        CRefPtr<CRenderTargetView> destination = target("destination", 4, 4);
        std::vector<std::uint8_t> texels(4 * 4 * 4);
        for (std::uint32_t i = 0; i < 16; ++i)
        {
            // The red value names the texel: index y * 4 + x times 10, so the largest is 150 and
            // fits a byte.
            texels[i * 4] = static_cast<std::uint8_t>(i * 10);
            texels[i * 4 + 3] = 255;
        }
        context()->updateSubresource(deviceTexture(source.get())->getResource(), 0, nullptr, texels.data(), 16, 0);
        const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // Clearing to zero gives the untouched texels a known value, so the checks can tell what
        // the copy left alone.
        context()->clearRenderTargetView(dynamic_cast<CDX11RenderTargetView*>(destination.get())->getD3DRenderTargetView(),
                                         black);

        // The 2 by 2 box at (1, 1) of the source lands at (0, 2).
        STextureBox box;
        box.m_left = 1;
        box.m_top = 1;
        // Right, bottom and back are exclusive: 1 to 3 covers two texels, and back = 1 makes the
        // box one slice deep.
        box.m_right = 3;
        box.m_bottom = 3;
        box.m_back = 1;
        m_renderer->copyTextureRegion(destination->getTexture(), 0, 0, 2, 0, source->getTexture(), 0, &box);
        const std::vector<RendererTestDetail::TPixel> copied =
            RendererTestDetail::readPixels(m_device->getDevice(), context(), deviceTexture(destination.get())->getTexture2D());
        // Source texel (1, 1) has index 5 and holds 50, and its right neighbour holds 60. The row
        // below begins at index 9 with 90, followed by 100.
        EXPECT_EQ(copied[2 * 4 + 0][0], 50);
        EXPECT_EQ(copied[2 * 4 + 1][0], 60);
        EXPECT_EQ(copied[3 * 4 + 0][0], 90);
        EXPECT_EQ(copied[3 * 4 + 1][0], 100);
        EXPECT_EQ(copied[0][0], 0);

        // Made directly through the manager, because the target() helper cannot pass a sample
        // count.
        CRefPtr<CRenderTargetView> multisampled =
            m_renderer->getTextureManager()->createRenderTarget(CNameTag("multisampled"), 4, 4,
                                                                RendererTestDetail::FormatRGBA8, 4, 0, false);
        const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        context()->clearRenderTargetView(
            dynamic_cast<CDX11RenderTargetView*>(multisampled.get())->getD3DRenderTargetView(), green);
        // Texel 5, checked next, lies outside the box copied above and still held zeros, so the
        // green there must come from the resolve.
        m_renderer->resolveRenderTarget(destination.get(), multisampled.get());
        EXPECT_EQ(RendererTestDetail::readPixels(m_device->getDevice(), context(),
                                                 deviceTexture(destination.get())->getTexture2D())[5],
                  (RendererTestDetail::TPixel{0, 255, 0, 255}));
    }

    TEST_F(DX11RendererTargetsTest, StatesAndTheScissorReachTheContext)
    {
        makeRenderer(8, 8);
        CStateBlockManager* blocks = m_renderer->getStateBlockManager();
        SBlendStateDesc blendDesc;
        CRefPtr<CBlendStateBlock> blend = blocks->createBlendStateBlock(blendDesc, CNameTag());
        m_renderer->setBlendState(blend.get(), SColorF(0.5f, 0.25f, 0.0f, 1.0f));
        D3D11::CBlendState* boundBlend = nullptr;
        float factor[4] = {};
        // Starts at 0, so the full mask read below has to come from the context.
        std::uint32_t mask = 0;
        context()->omGetBlendState(&boundBlend, factor, &mask);
        EXPECT_EQ(boundBlend, dynamic_cast<CDX11BlendStateBlock*>(blend.get())->getState());
        EXPECT_EQ(factor[1], 0.25f);
        EXPECT_EQ(mask, 0xffffffffu);
        // The getters add a reference to what they return, and it has to be given back. A failed
        // expectation does not stop the test, so the pointer may still be null here.
        if (boundBlend != nullptr)
        {
            boundBlend->release();
        }

        m_renderer->setDepthStencilState(m_renderer->getDefaultDepthStencilState(), 7);
        D3D11::CDepthStencilState* boundDepth = nullptr;
        std::uint32_t reference = 0;
        context()->omGetDepthStencilState(&boundDepth, &reference);
        EXPECT_EQ(boundDepth,
                  dynamic_cast<CDX11DepthStencilStateBlock*>(m_renderer->getDefaultDepthStencilState())->getState());
        EXPECT_EQ(reference, 7u);
        if (boundDepth != nullptr)
        {
            boundDepth->release();
        }

        // Null blocks bind the device's defaults.
        m_renderer->setRasterState(m_renderer->getDefaultRasterState());
        // The default state was bound just before, so a null result shows that this call removed
        // it and did not simply find nothing bound.
        m_renderer->setRasterState(nullptr);
        D3D11::CRasterizerState* boundRaster = nullptr;
        context()->rsGetState(&boundRaster);
        EXPECT_EQ(boundRaster, nullptr);

        m_renderer->setScissorRect(1, 2, 5, 6);
        // The count goes in as the room in the array and comes back as the number of rectangles
        // set. The four values are edges, not a position with a width and height.
        std::uint32_t count = 1;
        D3D11::SRect rect;
        context()->rsGetScissorRects(&count, &rect);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(rect.m_left, 1);
        EXPECT_EQ(rect.m_top, 2);
        EXPECT_EQ(rect.m_right, 5);
        EXPECT_EQ(rect.m_bottom, 6);
    }

    TEST_F(DX11RendererTargetsTest, TechniquesAndComputeShadersAttachOneAtATime)
    {
        makeRenderer(8, 8);
        CRefPtr<CComputeShader> compute = m_renderer->createComputeShader(
            CNameTag("doubler"), "RWStructuredBuffer<uint> data : register(u0);\n"
                                 "[numthreads(4, 1, 1)] void CSMain(uint3 id : SV_DispatchThreadID) { data[id.x] *= 2; }\n",
            TShaderModel::SM50, 0, nullptr);
        ASSERT_TRUE(compute);
        // Without an attached shader both the dispatch and the detach throw; neither is quietly
        // ignored.
        EXPECT_EQ(messageOf([&] { m_renderer->dispatch(1, 1, 1); }), "No compute shader currently attached\n");
        EXPECT_EQ(messageOf([&] { m_renderer->detachComputeShader(); }), "No compute shader currently attached\n");
        EXPECT_EQ(messageOf([&] { m_renderer->detachTechnique(); }), "No shader technique currently attached\n");

        // The first technique is there without further setup, as the renderer registers its
        // immediate-mode techniques while it is constructed.
        CShaderTechnique* technique = m_renderer->getShaderManager()->getTechniques()[0];
        m_renderer->attachTechnique(technique);
        EXPECT_EQ(messageOf([&] { m_renderer->attachTechnique(technique); }), "Shader technique already attached\n");
        // A technique and a compute shader exclude each other, so this attach fails until
        // detachTechnique() has run. The message differs from the one for attaching the same
        // technique twice.
        EXPECT_EQ(messageOf([&] { m_renderer->attachComputeShader(compute.get()); }), "Shader already attached\n");
        m_renderer->detachTechnique();

        m_renderer->attachComputeShader(compute.get());
        D3D11::CShader* bound = nullptr;
        context()->getShader(D3D11::TShaderStage::Compute, &bound);
        EXPECT_EQ(bound, dynamic_cast<CDX11ComputeShader*>(compute.get())->getDeviceShader().getShader());
        if (bound != nullptr)
        {
            bound->release();
        }
        EXPECT_EQ(messageOf([&] { m_renderer->attachComputeShader(compute.get()); }), "Shader already attached\n");
        // No buffer is bound to u0, so the doubling itself is not tested, just that dispatching
        // with an attached shader does not throw.
        m_renderer->dispatch(1, 1, 1);
        m_renderer->detachComputeShader();
        EXPECT_EQ(m_renderer->getAttachedShader(), nullptr);
    }

    TEST_F(DX11RendererTargetsTest, TheTexturedImmediateShaderMultipliesUnitZeroByTheVertexColour)
    {
        makeRenderer(8, 8);
        CRefPtr<CRenderTargetView> texels = target("texels", 2, 2);
        const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
        // A clear fills the texture without drawing, so nothing but the quad below runs the shader
        // under test.
        context()->clearRenderTargetView(dynamic_cast<CDX11RenderTargetView*>(texels.get())->getD3DRenderTargetView(),
                                         orange);

        m_renderer->beginFrame();
        m_renderer->resetStates();
        m_renderer->clear(true, true, true, SColorF(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
        // Attached after resetStates(), which empties the texture units and would take the texture
        // away again.
        m_renderer->getTextureUnit(0)->attachTexture(texels->getTexture());
        m_renderer->setColor(SColorF(0.5f, 1.0f, 1.0f, 1.0f));
        m_renderer->renderFullScreenQuad(1);
        const std::vector<RendererTestDetail::TPixel> pixels = backBuffer();
        m_renderer->present();
        m_renderer->endFrame();
        for (const RendererTestDetail::TPixel& pixel : pixels)
        {
            // Red is 1.0 * 0.5 and green 0.5 * 1.0, both about 127.5, hence the tolerance. Using
            // just the texture would give red 255, and using just the vertex colour would give
            // green 255. Blue stays 0 because the texture has none.
            ASSERT_NEAR(pixel[0], 128, 1);
            ASSERT_NEAR(pixel[1], 128, 1);
            ASSERT_EQ(pixel[2], 0);
            ASSERT_EQ(pixel[3], 255);
        }
    }

    TEST_F(DX11RendererTargetsTest, ResetStatesPutsBackTheDefaultTargetsStatesViewportAndUnits)
    {
        makeRenderer(32, 16);
        CRefPtr<CRenderTargetView> side = target("side", 4, 4);
        CRenderTargetView* views[1] = {side.get()};
        // Targets, raster state and texture unit are all moved away from their defaults first, so
        // that the checks below can tell a reset from state that was never changed.
        m_renderer->setRenderTargets(1, views, nullptr);
        m_renderer->setRasterState(nullptr);
        m_renderer->getTextureUnit(0)->attachTexture(side->getTexture());

        m_renderer->beginFrame();
        m_renderer->resetStates();
        D3D11::CRenderTargetView* colour = nullptr;
        D3D11::CDepthStencilView* depth = nullptr;
        context()->omGetRenderTargets(1, &colour, &depth);
        EXPECT_EQ(colour, swapChain()->getRenderTargetView());
        EXPECT_EQ(depth, swapChain()->getDepthStencilView());
        // Both pointers came with a reference from the context. They share the base CObject, so
        // one loop can release them.
        for (D3D11::CObject* object : {static_cast<D3D11::CObject*>(colour), static_cast<D3D11::CObject*>(depth)})
        {
            if (object != nullptr)
            {
                object->release();
            }
        }
        D3D11::CRasterizerState* raster = nullptr;
        context()->rsGetState(&raster);
        EXPECT_EQ(raster, dynamic_cast<CDX11RasterStateBlock*>(m_renderer->getDefaultRasterState())->getState());
        if (raster != nullptr)
        {
            raster->release();
        }
        SViewport viewport;
        m_renderer->getViewport(viewport);
        // The small target had set its own 4 by 4 viewport, so the size of the swap chain here
        // comes from the reset.
        EXPECT_EQ(viewport, SViewport(32.0f, 16.0f));
        EXPECT_EQ(m_renderer->getTextureUnit(0)->getTexture(), nullptr);
        m_renderer->endFrame();
    }
} // namespace Orvane::Engine::Testing
