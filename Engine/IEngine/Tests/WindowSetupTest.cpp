/*
 * Runs the application's setup, frame loop and shutdown on a headless window layer and checks what
 * comes out. A test feeds XML sections to createWindow and then createRenderer, in that order
 * because the Direct3D 11 renderer needs a window, and drives frames through render, update or
 * runFrameLoop. Results are read from the application's members, the recorded cursor calls, the
 * scripted game's call list, the log, back-buffer pixels and PNG files. Where the loading-screen
 * thread is at work, m_lock is held while pixels are read.
 */
#include "IEngine/CApplication.h"
#include "IEngine/Tests/ApplicationTestFixture.h"

#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"
#include "IDX11Renderer/3DRenderer/CDX11SwapChain.h"
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"
#include "Platform/D3D11/CDxgi.h"
#include "Platform/D3D11/CTexture.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Debugging/CMiniDump.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Patterns/CNamed.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CSwapChain.h"
#include "IRenderer/3DRenderer/CTextureDataView.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/Windows/CWindow.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterial.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterialCompiler.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/ISceneGraph.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"
#include "OrvaneTestPaths.h"
#include "Platform/Window/CDisplayLayer.h"
#include "Platform/Window/CWindowLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
namespace D3D11 = Orvane::D3D11;

namespace
{
    using Pixel = std::array<int, 4>;

    // Adds to the application fixture a headless start, a window in captured mode, and pixels in
    // both directions: colour bands written to a PNG for the application to load, and the back
    // buffer read back for comparison.
    class ApplicationSetupTest : public CApplicationTest
    {
    protected:
        void SetUp() override
        {
            CDX11Test::SetUp();
            // The headless layer is chosen before startApplication. ASSERT_TRUE returns from SetUp
            // when that fails, so the application is then not started on a real display.
            ASSERT_TRUE(Orvane::Platform::CWindowLayer::selectHeadless());
            startApplication();
        }

        // A 200 x 100 window at (40, 30) in captured mode, with the cursor records of its setup taken.
        CWindow* createCapturedWindow()
        {
            // The word Centered under Focus is what selects captured mode. Width and height are
            // even, so the centre falls on whole pixels.
            createWindow("<Window><Attribs>NoBorder</Attribs><Width>200</Width><Height>100</Height><MouseCursor>"
                         "<Focus>Centered</Focus></MouseCursor></Window>");
            CWindow* window = m_application->m_window.get();
            window->setPosition(40, 30);
            // Taking empties the recorded lists. What a test takes later therefore stems from its
            // own steps and not from the setup here.
            Orvane::Platform::CWindowLayer::takeCursorPlacements();
            Orvane::Platform::CWindowLayer::takeCursorClips();
            // The application still owns the window. The raw pointer is good until the next
            // createWindow or shutdown releases it.
            return window;
        }

        // The window's back buffer (8-bit RGBA rows) through a staging copy.
        std::vector<std::uint8_t> readBackBuffer(std::uint32_t& width)
        {
            // Both casts are unchecked and rely on createRenderer having made the Direct3D 11
            // renderer, which also gives the window its swap chain. Call this after both exist.
            auto* renderer = static_cast<CDX11Renderer*>(m_application->m_renderer.get());
            auto* chain = static_cast<CDX11SwapChain*>(m_application->m_window->getSwapChain());
            D3D11::CTexture2D* buffer = nullptr;
            EXPECT_EQ(chain->getSwapChain()->getBuffer(0, &buffer), Orvane::Platform::TResult::Ok);
            // The reference that getBuffer hands out is adopted, not added to, so it is released
            // once at the end of the method. The staging texture below is treated in the same way.
            auto owned = D3D11::CRef<D3D11::CTexture2D>::adopt(buffer);
            // The CPU cannot map the back buffer itself. A staging texture with read access and
            // the same size and format takes a copy, since a copy between resources needs matching
            // formats.
            D3D11::STexture2DDesc desc;
            desc.m_width = buffer->info().m_width;
            desc.m_height = buffer->info().m_height;
            desc.m_format = buffer->info().m_format;
            desc.m_usage = D3D11::TUsage::Staging;
            desc.m_cpuAccessFlags = D3D11::CpuAccess::Read;
            D3D11::CTexture2D* staging = nullptr;
            EXPECT_EQ(renderer->getD3DDevice()->createTexture2D(&desc, nullptr, &staging), Orvane::Platform::TResult::Ok);
            auto ownedStaging = D3D11::CRef<D3D11::CTexture2D>::adopt(staging);
            D3D11::CDeviceContext* context = renderer->getD3DContext();
            context->copySubresourceRegion(staging, 0, 0, 0, 0, buffer, 0, nullptr);
            D3D11::SMappedSubresource mapped;
            // Mapping for reading waits until the GPU has finished the copy, so no separate flush
            // or fence is needed before the bytes are used.
            EXPECT_EQ(context->map(staging, 0, D3D11::TMap::Read, 0, &mapped), Orvane::Platform::TResult::Ok);
            width = desc.m_width;
            std::vector<std::uint8_t> pixels;
            for (std::uint32_t y = 0; y < desc.m_height; ++y)
            {
                // Mapped rows may be padded, so the step between them is m_rowPitch while just
                // width * 4 bytes are kept. At width 64 each row adds 256 bytes whatever the
                // pitch, and the result is tightly packed, as at() expects.
                const auto* row = static_cast<const std::uint8_t*>(mapped.m_data) + std::size_t{y} * mapped.m_rowPitch;
                pixels.insert(pixels.end(), row, row + std::size_t{width} * 4);
            }
            context->unmap(staging, 0);
            return pixels;
        }

        static Pixel at(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t x, std::uint32_t y)
        {
            // Byte offset of the pixel: in an image 64 wide, (1, 30) starts at (30 * 64 + 1) * 4 =
            // 7684. Nothing checks the range, so x and y must lie inside the image.
            const std::size_t i = (std::size_t{y} * width + x) * 4;
            return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
        }

        // A PNG of bands of colour, left to right, written with the engine's image writer.
        std::string writeBands(const char* name, std::uint32_t bandWidth, std::uint32_t height,
                               const std::vector<Pixel>& bands)
        {
            // The width follows from the bands: four bands of 10 give 40, which with a height of
            // 30 makes a 4:3 picture.
            const std::uint32_t width = bandWidth * static_cast<std::uint32_t>(bands.size());
            std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
            for (std::uint32_t y = 0; y < height; ++y)
            {
                for (std::uint32_t x = 0; x < width; ++x)
                {
                    for (int c = 0; c < 4; ++c)
                    {
                        // Integer division finds the band: with bandWidth 10, x = 9 is still band
                        // 0 and x = 10 is band 1. As the width is a multiple of bandWidth, the
                        // index stays below bands.size().
                        pixels[(std::size_t{y} * width + x) * 4 + c] = static_cast<std::uint8_t>(bands[x / bandWidth][c]);
                    }
                }
            }
            auto image = CRefPtr<C2DImage>::adopt(new C2DImage(CNameTag(name), width, height, 28, pixels.data(), 1, 1));
            const std::string path = m_folder.path() + "/" + name;
            image->save(CString(path.c_str()), 100);
            // The full path goes back to the caller, because the tests paste it into the
            // Background and LoadingIcon elements.
            return path;
        }

    };

    // The screenshot folder as the system spells it.
    std::string screenshotFolder()
    {
        std::string folder = CFileUtils::resolvePath("$User/Screenshots").getBuffer();
        // With forward slashes throughout, callers can append "/screenshot1.png" and put the
        // result into a shell command.
        std::replace(folder.begin(), folder.end(), '\\', '/');
        return folder;
    }

    // Compares red, green and blue. The alpha in expected is ignored and is there to fill the
    // Pixel. The checks are not fatal, so a wrong pixel reports its other channels too and the
    // test goes on.
    void expectNear(const Pixel& actual, const Pixel& expected, int tolerance, const char* where)
    {
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(actual[c], expected[c], tolerance) << where << " channel " << c;
        }
    }
} // namespace

// The first half compares the window made from each section with its expected values. The second
// half lets the game answer the same questions and shows that its answers beat the file's, and
// that a false state ends the setup early.
TEST_F(ApplicationSetupTest, WindowFollowsTheSectionThenTheGames)
{
    struct SCase
    {
        const char* section;
        std::uint32_t width, height;
        std::int32_t x, y;
        // Expected bits: NoBorder gives 1, and FullWindow gives 1 | 2 and displaces Centered, so
        // the third case expects 3 without Centered's 4. A section without an Attribs element gets
        // 1 | 2 | 8.
        std::uint32_t attributes;
    };
    // The headless display is one 1920 x 1080 monitor at the origin.
    const SCase cases[] = {
        {"<Window/>", 1920, 1080, 0, 0, 1 | 2 | 8},
        {"<Window><Attribs>NoBorder</Attribs><Width>800</Width><Height>600</Height></Window>", 800, 600, 0, 0, 1},
        {"<Window><Attribs>Centered;FullWindow</Attribs><Monitor>5</Monitor></Window>", 1920, 1080, 0, 0, 1 | 2},
        {"<Window><Attribs>noborder nosysmenu stereo Fullscreen</Attribs><Width>64</Width><Height>48</Height></Window>",
         64, 48, 0, 0, 1 | 2 | 16 | 32},
    };
    // An empty section fills the 1920 x 1080 monitor, and so does FullWindow on monitor 5, which
    // the single display does not have. The words may be parted by semicolons or by spaces. Each
    // pass replaces the window of the pass before.
    for (const SCase& c : cases)
    {
        createWindow(c.section);
        CWindow* window = m_application->m_window.get();
        // Fatal, because the checks that follow dereference the window.
        ASSERT_NE(window, nullptr) << c.section;
        EXPECT_EQ(window->getClientWidth(), c.width) << c.section;
        EXPECT_EQ(window->getClientHeight(), c.height) << c.section;
        EXPECT_EQ(window->getPositionX(), c.x) << c.section;
        EXPECT_EQ(window->getPositionY(), c.y) << c.section;
        EXPECT_EQ(window->getAttributes(), c.attributes) << c.section;
        // The count must be 1 after each pass; a higher number would mean that listeners pile up
        // on the new window.
        EXPECT_EQ(window->getListenerCount(), 1u) << c.section;
        EXPECT_EQ(Orvane::Platform::CWindowLayer::getFocus(), window->getHandle()) << c.section;
    }
    // The previous window is released before the next is made.
    EXPECT_EQ(m_application->m_window->getRefCount(), 1u);

    // The games override state, title, size and words, asked in order.
    m_game.asked.clear();
    // The section below carries a title of its own, so the result tells which source won. Size and
    // attributes are left out of the file and come from the game alone.
    m_game.strings["Window.Title"] = "Game title";
    m_game.strings["Window.Attribs"] = "NoBorder";
    m_game.sizes["Window.Size"] = {320, 200};
    createWindow("<Window><Title>File title</Title><MouseCursor><Focus>centered</Focus><Visible>true</Visible>"
                 "</MouseCursor><Screenshot><Width>3840</Width></Screenshot></Window>");
    // Five names are expected although the game has answers for three, since it notes a name
    // before it looks for an answer. Comparing whole vectors also fixes the order.
    EXPECT_EQ((std::vector<std::string>{"Window.State", "Window.Title", "Window.Size", "Window.Attribs",
                                        "Window.Monitor"}),
              m_game.asked);
    EXPECT_STREQ(m_application->m_window->getTitle().getBuffer(), "Game title");
    EXPECT_EQ(m_application->m_window->getClientWidth(), 320u);
    // Mode 1 comes from the word centered, here in lower case; createCapturedWindow writes it with
    // a capital and gets the same mode.
    EXPECT_EQ(m_application->m_mouseMode, 1);
    EXPECT_EQ(m_application->m_screenshotWidth, 3840u);
    // The file gives a width and no height, so the height stays 0. The screenshot test uses such a
    // pair to get a picture at the window's size.
    EXPECT_EQ(m_application->m_screenshotHeight, 0u);
    // Captured mode clips the cursor to the new window.
    const auto clips = Orvane::Platform::CWindowLayer::takeCursorClips();
    // back() on an empty vector is undefined, so the test stops here if nothing was recorded.
    ASSERT_FALSE(clips.empty());
    EXPECT_TRUE(clips.back().confined);

    // State false: no window, nothing else asked or read.
    m_game.asked.clear();
    // The window before left mode 1. Set to 0 first, the mode would turn to 1 again if the Focus
    // element of a section with State false were still read.
    m_application->m_mouseMode = 0;
    createWindow("<Window State=\"false\"><MouseCursor><Focus>Centered</Focus></MouseCursor></Window>");
    EXPECT_EQ(m_application->m_window, nullptr);
    EXPECT_EQ(m_game.asked, std::vector<std::string>{"Window.State"});
    EXPECT_EQ(m_application->m_mouseMode, 0);
    // Now the two sources disagree the other way round: the file says true, the game says false,
    // and the game wins.
    m_game.bools["Window.State"] = false;
    createWindow("<Window State=\"true\"/>");
    EXPECT_EQ(m_application->m_window, nullptr);
}

// Swaps the headless monitor list to give the window a known resolution and physical size, then
// checks the scale, which is dots per inch divided by 96.
TEST_F(ApplicationSetupTest, TheDisplayScaleIsTheDpiOfTheMonitorUnderTheWindow)
{
    // 1440 rows on 254 mm: 144 dots per inch.
    Orvane::Platform::SDisplayMonitor dense;
    dense.name = "DENSE-1";
    dense.width = 1920;
    dense.height = 1440;
    dense.widthMm = 339;
    dense.heightMm = 254;
    dense.primary = true;
    Orvane::Platform::CDisplayLayer::setHeadlessMonitors({dense});
    createWindow("<Window><Attribs>NoBorder</Attribs><Width>64</Width><Height>48</Height></Window>");
    // 254 mm are 10 inches, so 1440 rows give 144 dots per inch and 144 / 96 = 1.5. The height
    // decides: the width would give 1920 / 339 * 25.4 = 143.86 and a scale of 1.4985, outside the
    // tolerance.
    EXPECT_NEAR(m_application->m_displayScale, 1.5f, 1e-6f);

    // A monitor that reports no size: 96 dots per inch.
    Orvane::Platform::SDisplayMonitor plain;
    plain.name = "PLAIN-1";
    plain.width = 1920;
    plain.height = 1080;
    plain.primary = true;
    Orvane::Platform::CDisplayLayer::setHeadlessMonitors({plain});
    createWindow("<Window><Attribs>NoBorder</Attribs><Width>64</Width><Height>48</Height></Window>");
    EXPECT_EQ(m_application->m_displayScale, 1.0f);
    // The dense monitor comes back before the window goes. A scale of 1 then has to come from the
    // missing window and not from the plain monitor.
    Orvane::Platform::CDisplayLayer::setHeadlessMonitors({dense});
    createWindow("<Window State=\"false\"/>");
    m_application->updateDisplayScale();
    EXPECT_EQ(m_application->m_displayScale, 1.0f) << "no window";
    // The list belongs to the display layer and not to this fixture's application, so it outlives
    // the test. Without the reset, later tests would not find the 1920 x 1080 monitor they count
    // on.
    Orvane::Platform::CDisplayLayer::resetHeadlessMonitors();
}

TEST_F(ApplicationSetupTest, AttributeWordsAreFoundAnywhereWithoutRegardToCase)
{
    bool fullWindow = false;
    // The search is for a substring: the letters on both sides do not hide the word, and its bit
    // is 8.
    EXPECT_EQ(CApplication::parseWindowAttributes("xNOVSYNCx", fullWindow), 8u);
    EXPECT_FALSE(fullWindow);
    EXPECT_EQ(CApplication::parseWindowAttributes("Centered", fullWindow), 4u);
    // With both words present, fullwindow gives 1 | 2 = 3 and Centered's 4 is dropped; adding it
    // would give 7.
    EXPECT_EQ(CApplication::parseWindowAttributes("centered;fullwindow", fullWindow), 3u);
    EXPECT_TRUE(fullWindow);
}

TEST_F(ApplicationSetupTest, MissingCursorImageNamesTheFile)
{
    try
    {
        createWindow("<Window><Attribs>NoBorder</Attribs><Width>32</Width><Height>32</Height><MouseCursor>"
                     "<Icon File=\"/nonexistent/cursor.png\"/></MouseCursor></Window>");
        // Reached when createWindow returns without throwing. FAIL then ends the test, as the
        // missing exception is itself the error.
        FAIL() << "no exception";
    }
    catch (const CInvalidOperationException& error)
    {
        // The whole text is compared, trailing newline included, so the path has to appear just as
        // the section spelled it.
        EXPECT_STREQ(error.getMessage().getBuffer(), "Mouse cursor file /nonexistent/cursor.png cannot be loaded\n");
    }
}

// Goes from no window, through a renderer type that makes nothing, to a real renderer. The order
// matters: the first two parts need the state without a window.
TEST_F(ApplicationSetupTest, RendererTypesAndDepthModes)
{
    // Without a window the Direct3D 11 renderer cannot be made.
    createWindow("<Window State=\"false\"/>");
    try
    {
        createRenderer("<Renderer/>");
        FAIL() << "no exception";
    }
    catch (const CInvalidOperationException& error)
    {
        EXPECT_STREQ(error.getMessage().getBuffer(), "A window must be created first\n");
    }
    // Another type: no renderer and no loading screen, without a window too.
    createRenderer("<Renderer Type=\"none\"><Progress><Background>missing.png</Background></Progress></Renderer>");
    EXPECT_EQ(m_application->m_renderer, nullptr);
    // The switch has to work with neither renderer nor window behind it. It is turned off again so
    // that the later check for a disabled loading screen does not see a flag left over from here.
    m_application->setLoadingScreenEnabled(true);
    EXPECT_TRUE(m_application->m_loadingScreenEnabled.load());
    m_application->setLoadingScreenEnabled(false);

    createWindow("<Window><Attribs>NoBorder</Attribs><Width>48</Width><Height>32</Height></Window>");
    // 40 is above the 16 that Direct3D 11 allows, and the texture manager must report 16: the
    // value is clamped on its way from the application to the renderer.
    m_application->m_maxAnisotropy = 40.0f;
    createRenderer("<Renderer Type=\"DX11\"><DepthMode>Reversed</DepthMode><Progress><LoadingIcon>icon.png</LoadingIcon>"
                   "</Progress></Renderer>");
    C3DRenderer* renderer = m_application->m_renderer.get();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->getDepthMode(), 3);
    EXPECT_EQ(renderer->getTextureManager()->getMaxAnisotropy(), 16.0f);
    // The renderer draws into the window's swap chain.
    ASSERT_NE(m_application->m_window->getSwapChain(), nullptr);
    // Window and renderer must share one swap chain object, not two of equal size, or frames would
    // be drawn where the window does not show them.
    EXPECT_EQ(renderer->getSwapChain(), m_application->m_window->getSwapChain());
    SSwapChainDesc desc;
    renderer->getSwapChain()->getDescription(desc);
    EXPECT_EQ(desc.m_width, 48u);
    EXPECT_EQ(desc.m_height, 32u);
    // An icon without a background: no loading screen at all.
    EXPECT_EQ(m_application->m_loadingIcon, nullptr);
    EXPECT_FALSE(m_application->m_loadingScreenEnabled.load());
}

// Follows the loading screen through its life: the thread is started by createRenderer, draws
// background and icon, falls silent when switched off, and is gone after shutdown. Sampled pixels
// check the layout.
TEST_F(ApplicationSetupTest, SplashThreadDrawsTheLoadingScreenUntilItIsSwitchedOff)
{
    // A 4:3 background of four bands on a 16:9 window: full height, the middle shown, the sides extended.
    const std::string background = writeBands("background.png", 10, 30,
                                              {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}});
    // A black icon stands out because the background is white where it lands: at pixel 48 the
    // background's u is 0.84, inside the last quarter.
    const std::string icon = writeBands("icon.png", 2, 2, {{0, 0, 0, 255}});
    createWindow("<Window><Attribs>NoBorder</Attribs><Width>64</Width><Height>36</Height></Window>");
    createRenderer("<Renderer><Progress><Background>" + background + "</Background><LoadingIcon X=\"0.5\" Y=\"0.5\" "
                   "Size=\"0.25\" Speed=\"0\">" + icon + "</LoadingIcon></Progress></Renderer>");
    ASSERT_NE(m_application->m_splashThread, nullptr);
    EXPECT_TRUE(m_application->m_loadingScreenEnabled.load());
    EXPECT_FLOAT_EQ(m_application->m_loadingIconX, 0.5f);
    EXPECT_FLOAT_EQ(m_application->m_loadingIconSize, 0.25f);

    // Wait for the thread's images.
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    // At most 200 tries of 20 ms, about four seconds. Strong red at (1, 1) tells that the
    // background is up; if it never comes, the loop ends and the colour checks below fail.
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Locked after the sleep and released at the end of the pass, so the splash thread gets
        // its turns. The read-back uses the immediate context, which two threads must not use at
        // once.
        std::lock_guard<std::recursive_mutex> guard(m_application->m_lock);
        pixels = readBackBuffer(width);
        if (at(pixels, width, 1, 1)[0] > 200)
        {
            break;
        }
    }
    ASSERT_EQ(width, 64u);
    // u = -1/6 + 4/3 x: band centres at x = 0.219, 0.406, 0.594, 0.781; the edges clamp.
    expectNear(at(pixels, width, 1, 30), {255, 0, 0, 255}, 2, "left edge");
    // Pixel 14 has its centre at 14.5 / 64 = 0.227, so u = -0.167 + 0.302 = 0.135, in the red
    // quarter. Pixel 26 gives 0.385, green, and pixel 38 gives 0.635, blue. Row 30 stays well
    // below the icon.
    expectNear(at(pixels, width, 14, 30), {255, 0, 0, 255}, 8, "first band");
    expectNear(at(pixels, width, 26, 30), {0, 255, 0, 255}, 8, "second band");
    expectNear(at(pixels, width, 38, 30), {0, 0, 255, 255}, 8, "third band");
    // Here u = -0.167 + 4/3 * 0.977 = 1.14, past the end of the picture, so the colour of its last
    // column is repeated.
    expectNear(at(pixels, width, 62, 30), {255, 255, 255, 255}, 2, "right edge");
    // The icon: a square of height 0.25 (4.5 pixels) around clip (0.5, 0.5), pixel (48, 9).
    expectNear(at(pixels, width, 48, 9), {0, 0, 0, 255}, 2, "icon");
    // The icon spans 2.25 pixels up and down from row 9, about rows 6.75 to 11.25. Row 3 is
    // outside it and shows the white band again.
    expectNear(at(pixels, width, 48, 3), {255, 255, 255, 255}, 8, "above the icon");

    // Switched off: the frame's own clear colour from the render step, and the thread stays quiet.
    m_application->setLoadingScreenEnabled(false);
    EXPECT_FALSE(m_application->m_renderer->isLoadingScreenEnabled());
    m_application->render();
    // Time for the splash thread to draw over the frame if it were still active. The pixels read
    // next must be the ones render left behind.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    {
        std::lock_guard<std::recursive_mutex> guard(m_application->m_lock);
        pixels = readBackBuffer(width);
    }
    // (0, 0, 0.15) in an sRGB back buffer.
    expectNear(at(pixels, width, 1, 30), {0, 0, 108, 255}, 1, "frame");
    // 0.15 in linear light becomes 1.055 * 0.15^(1 / 2.4) - 0.055 = 0.424 in sRGB, and 0.424 * 255
    // = 108. This pixel lay under the icon, so it also shows that the loading screen has been
    // cleared away.
    expectNear(at(pixels, width, 48, 9), {0, 0, 108, 255}, 1, "frame");

    m_application->shutdown();
    EXPECT_EQ(m_application->m_splashThread, nullptr);
}

// Gains the focus on the main thread, lets the splash thread present for a while, and checks that
// its callbacks have not taken the focus away.
TEST_F(ApplicationSetupTest, TheSplashThreadLeavesTheWindowToTheMainThread)
{
    const std::string background = writeBands("background.png", 2, 2, {{255, 0, 0, 255}});
    createCapturedWindow();
    createRenderer("<Renderer><Progress><Background>" + background + "</Background></Progress></Renderer>");
    ASSERT_NE(m_application->m_splashThread, nullptr);
    // The focus has to be held beforehand; the last check can then tell whether a callback on the
    // splash thread changed the flag.
    m_application->updateWindowFocus();
    ASSERT_TRUE(m_application->m_hasFocus);

    // The thread's presents run the loading-screen callback, which pumps the window and sees its focus
    // only on the main thread.
    bool drawn = false;
    // Stops as soon as the red background is seen. The lock is taken anew in each pass, since the
    // thread could not draw while the test held it throughout.
    for (int attempt = 0; attempt < 200 && !drawn; ++attempt)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard<std::recursive_mutex> guard(m_application->m_lock);
        std::uint32_t width = 0;
        const std::vector<std::uint8_t> pixels = readBackBuffer(width);
        drawn = at(pixels, width, 1, 1)[0] > 200;
    }
    // Without a drawn background the thread might never have presented, and the focus check would
    // prove nothing. The pause after it leaves room for further presents.
    ASSERT_TRUE(drawn);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    std::lock_guard<std::recursive_mutex> guard(m_application->m_lock);
    EXPECT_TRUE(m_application->m_hasFocus);
}

TEST_F(ApplicationSetupTest, LoadingScreenWithoutBackgroundDrawsNothing)
{
    createWindow("<Window><Attribs>NoBorder</Attribs><Width>16</Width><Height>16</Height></Window>");
    createRenderer("<Renderer/>");
    // The thread exists to draw a background; with none in the section it is not started.
    EXPECT_EQ(m_application->m_splashThread, nullptr);
    m_application->render();
    m_application->setLoadingScreenEnabled(true);
    // The frame rendered above has filled the list. Cleared here, it shows whether the next frame
    // reaches the game's preRender or postRender while the loading screen is on.
    m_game.calls.clear();
    m_application->render();
    EXPECT_TRUE(m_game.calls.empty());
    m_application->setLoadingScreenEnabled(false);
    m_application->render();
    // The suppressed frame added nothing, so these two calls belong to the last render. Input and
    // update are absent because render is called directly, outside the loop.
    EXPECT_EQ(m_game.calls, (std::vector<std::string>{"prerender", "postrender"}));
}

// Needs no window or application, since both functions under test are static; hence a plain TEST
// without the fixture.
TEST(FrameLoopTest, LimiterSleepsWholeMillisecondsOnlyWhenMoreThanOneRemains)
{
    struct SCase
    {
        float limit, elapsed;
        std::uint32_t sleep;
    };
    const SCase cases[] = {
        {0.0166f, 0.005f, 11}, {0.0166f, 0.0155f, 1}, {0.0166f, 0.0157f, 0}, {0.0166f, 0.02f, 0},
        {1.0e-8f, 0.0f, 0},    {0.0f, 0.0f, 0},
    };
    // 0.0166 - 0.005 leaves 11.6 ms and sleeps 11; 1.1 ms left sleeps 1, and 0.9 ms sleeps 0. A
    // frame over its limit leaves a negative rest, which has to give 0 and not a huge unsigned
    // number.
    for (const SCase& c : cases)
    {
        EXPECT_EQ(CApplication::getLimiterSleep(c.limit, c.elapsed), c.sleep) << c.limit << " " << c.elapsed;
    }
    EXPECT_STREQ(CApplication::formatStatisticsTitle("Korvessa", 60, 12, 3).getBuffer(),
                 "Korvessa | D3D11 | FPS: 60 | Tris: 12 | DC: 3");
    // An empty name leaves the separator in place, so the title begins with a space.
    EXPECT_STREQ(CApplication::formatStatisticsTitle("", 1, 0, 0).getBuffer(), " | D3D11 | FPS: 1 | Tris: 0 | DC: 0");
}

TEST_F(ApplicationSetupTest, FocusIsSeenAndPumpedOnlyOnTheWindowsThread)
{
    // No window exists yet; the call has to cope with that and leave the focus unset.
    m_application->updateWindowFocus();
    EXPECT_FALSE(m_application->m_hasFocus);

    CWindow* window = createCapturedWindow();

    // The loading-screen callback on another thread: no focus, and the window's messages stay queued.
    window->close();
    // close() leaves its message queued until someone pumps the window, so m_quit tells whether
    // this callback did. Capturing by reference works because the thread is joined before the test
    // goes on.
    std::thread other([&] { CApplication::onLoadingScreen(m_application.get(), nullptr); });
    other.join();
    EXPECT_FALSE(m_application->m_hasFocus);
    EXPECT_FALSE(m_application->m_quit);
    // createCapturedWindow emptied the list, so a record here would mean that the other thread had
    // centred the cursor.
    EXPECT_TRUE(Orvane::Platform::CWindowLayer::takeCursorPlacements().empty());

    // On the main thread: the focus is gained, the cursor clipped and centred; the close is noticed.
    m_application->updateWindowFocus();
    // The same queued close, now pumped on the window's own thread: it sets the quit flag and
    // moves the state on.
    EXPECT_TRUE(m_application->m_quit);
    EXPECT_EQ(m_application->m_state, CApplication::StateQuitting);
}

// Checks the two effects of a focus change in captured mode apart from each other: clipping
// happens once, when the focus is gained, while centring is repeated with each input step.
TEST_F(ApplicationSetupTest, GainingTheFocusInCapturedModeClipsAndCentresTheCursor)
{
    createCapturedWindow();
    m_application->updateWindowFocus();
    EXPECT_TRUE(m_application->m_hasFocus);
    const auto clips = Orvane::Platform::CWindowLayer::takeCursorClips();
    ASSERT_FALSE(clips.empty());
    EXPECT_TRUE(clips.back().confined);
    auto placements = Orvane::Platform::CWindowLayer::takeCursorPlacements();
    ASSERT_EQ(placements.size(), 1u);
    // The centre in screen coordinates: the window is 200 x 100 at (40, 30), so 40 + 100 = 140 and
    // 30 + 50 = 80.
    EXPECT_EQ(placements[0].x, 140);
    EXPECT_EQ(placements[0].y, 80);
    // Keeping the focus clips nothing again; each input step re-centres.
    m_application->updateWindowFocus();
    EXPECT_TRUE(Orvane::Platform::CWindowLayer::takeCursorClips().empty());
    // The placements were taken above, so the single record found next comes from this step.
    m_application->processInput(0.01f);
    placements = Orvane::Platform::CWindowLayer::takeCursorPlacements();
    ASSERT_EQ(placements.size(), 1u);
    EXPECT_EQ(placements[0].x, 140);
}

// Closes the window at three points, after drawing, during update and before the loop starts, and
// counts the frames that still run by the calls the game received.
TEST_F(ApplicationSetupTest, ClosingTheWindowFinishesThatFrameAndEndsTheLoop)
{
    createWindow("<Window><Attribs>NoBorder</Attribs><Width>16</Width><Height>16</Height></Window>");
    createRenderer("<Renderer/>");
    int frames = 0;
    // The counter makes the hook close the window once, at the end of the first frame. It is
    // captured by reference, so the hook must not outlive this test's locals.
    m_game.onPostRender = [&] {
        if (++frames == 1)
        {
            m_application->m_window->close();
        }
    };
    m_application->runFrameLoop();
    // Two whole frames: the close made in the first frame's postrender is noticed in the second,
    // which still runs to its end before the loop stops.
    EXPECT_EQ(m_game.calls, (std::vector<std::string>{"input", "update", "prerender", "postrender", "input", "update",
                                                      "prerender", "postrender"}));
    EXPECT_EQ(m_application->m_state, CApplication::StateQuitting);

    // With the loading screen on, the frame runs input and update and draws nothing.
    createWindow("<Window><Attribs>NoBorder</Attribs><Width>16</Width><Height>16</Height></Window>");
    // m_quit stays set after the loop has ended. Left at true, it would keep runFrameLoop from
    // running a frame at all, as the last part of this test shows.
    m_application->m_quit = false;
    m_application->setLoadingScreenEnabled(true);
    m_game.calls.clear();
    m_game.onPostRender = nullptr;
    // With the loading screen on postRender is not reached, so the close moves to the update hook.
    // It has no counter and runs in both frames; closing again does no harm to the outcome.
    m_game.onUpdate = [&] { m_application->m_window->close(); };
    m_application->runFrameLoop();
    EXPECT_EQ(m_game.calls, (std::vector<std::string>{"input", "update", "input", "update"}));

    // Closed during a long load: the loader's call to the renderer notices it, and no frame runs.
    createWindow("<Window><Attribs>NoBorder</Attribs><Width>16</Width><Height>16</Height></Window>");
    m_application->m_quit = false;
    m_application->m_window->close();
    // Nothing else pumps the window between close and the check, so it has to be this call that
    // notices the closing, through the loading-screen callback.
    m_application->m_renderer->updateLoadingScreen(0.0f);
    EXPECT_TRUE(m_application->m_quit);
    m_game.calls.clear();
    m_application->runFrameLoop();
    EXPECT_TRUE(m_game.calls.empty());
}

// The asked size is three times the window's, kept small: a 3840 x 2160 capture costs seconds on llvmpipe.
TEST_F(ApplicationSetupTest, ScreenshotsTakeFreeNumbersAtTheAskedSize)
{
    createWindow("<Window><Attribs>NoBorder</Attribs><Width>128</Width><Height>72</Height><Screenshot>"
                 "<Width>384</Width><Height>216</Height></Screenshot></Window>");
    createRenderer("<Renderer/>");
    const std::string folder = screenshotFolder();
    CFileUtils::createDirectory(CString(folder.c_str()));
    // Text files hold the numbers 0 and 2, so the two pictures must become 1 and 3. That the files
    // are no real PNGs is of no matter: the name alone makes the number taken.
    writeText(folder + "/screenshot0.png", "taken");
    writeText(folder + "/screenshot2.png", "taken");

    // The picture is written on another thread, so a file that exists may still be incomplete.
    // pngcheck returns 0 once the PNG is whole; 500 tries with 20 ms between them bound the wait.
    const auto waitFor = [](const std::string& path) {
        for (int attempt = 0; attempt < 500; ++attempt)
        {
            if (std::system(("pngcheck -q '" + path + "' >/dev/null 2>&1").c_str()) == 0)
            {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    m_application->m_screenshotRequested = true;
    m_application->render();
    // The request counts for one frame: render clears it, so the next frame takes no second
    // picture.
    EXPECT_FALSE(m_application->m_screenshotRequested);
    SSwapChainDesc desc;
    m_application->m_window->getSwapChain()->getDescription(desc);
    // The picture is taken at 384 x 216, yet the swap chain must keep its 128 x 72 and the
    // viewport must be the window's again afterwards.
    EXPECT_EQ(desc.m_width, 128u);
    EXPECT_EQ(desc.m_height, 72u);
    SViewport viewport;
    m_application->m_renderer->getViewport(viewport);
    EXPECT_EQ(viewport.m_width, 128.0f);
    ASSERT_TRUE(waitFor(folder + "/screenshot1.png")) << log();

    // At the window's size when only a width is set.
    m_application->m_screenshotHeight = 0;
    // The width is still 384 while the height is 0. One of the two is not enough, so this picture
    // is expected at 128 x 72.
    m_application->m_screenshotRequested = true;
    m_application->render();
    ASSERT_TRUE(waitFor(folder + "/screenshot3.png")) << log();
    EXPECT_NE(log().find("Recording screenshot 1\n"), std::string::npos);
    EXPECT_NE(log().find("Recording screenshot 3\n"), std::string::npos);

    const auto identify = [](const std::string& path) {
        std::string out;
        // Asks for width, height, opacity and the colour of pixel (5, 5) in one line. The error
        // stream is joined in, so a failed run shows its message in the comparison.
        FILE* pipe = popen(("identify -format '%w %h %[opaque] %[pixel:p{5,5}]' '" + path + "' 2>&1").c_str(), "r");
        char buffer[256];
        while (pipe != nullptr && fgets(buffer, sizeof(buffer), pipe) != nullptr)
        {
            out += buffer;
        }
        if (pipe != nullptr)
        {
            pclose(pipe);
        }
        // Lower case makes the comparison independent of whether the tool prints True or true. The
        // unsigned char parameter matters, as tolower is undefined for negative values.
        std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
        return out;
    };
    // Fully opaque, the frame's clear colour as sRGB.
    EXPECT_EQ(identify(folder + "/screenshot1.png"), "384 216 true srgba(0,0,108,1)");
    EXPECT_EQ(identify(folder + "/screenshot3.png"), "128 72 true srgba(0,0,108,1)");
}

namespace
{
    // A root pipe that notes its passes with the camera each one got, and the games' calls around them.
    class CNotingPipe : public CRenderPipe
    {
    public:
        CNotingPipe(CScene* scene, CSetupGame& game) : CRenderPipe(scene, CNameTag()), m_game(game) {}
        void prepare(CCamera* camera) override { note("prepare", camera); }
        void render(CCamera* camera) override { note("render", camera); }
        void update(float dt) override { m_updates.push_back(dt); }

        // Writes into two lists at once: the pass name joins the game's calls, and the camera goes
        // into the pipe's own list at the position of that pass.
        void note(const char* pass, CCamera* camera)
        {
            m_game.calls.push_back(pass);
            m_cameras.push_back(camera);
        }

        // The fixture's game, so that pipe passes and game calls share one list and their order
        // can be compared. Held by reference: the game has to outlive the pipe.
        CSetupGame& m_game;
        // One entry for each pass, hence two for a frame. The pointers are kept for comparison and
        // hold no reference.
        std::vector<CCamera*> m_cameras;
        std::vector<float> m_updates;
    };
} // namespace

TEST_F(ApplicationSetupTest, FramesAndScreenshotsRunBothPassesOfTheRootPipe)
{
    createWindow("<Window><Attribs>NoBorder</Attribs><Width>64</Width><Height>32</Height></Window>");
    createRenderer("<Renderer/>");
    // Scene, camera and pipe are put straight into the application instead of being loaded. The
    // scene comes first, as the other two are built on it.
    m_application->m_scene = CRefPtr<CScene>::adopt(
        new CScene(CNameTag(), m_application->m_renderer.get(), m_application->m_actorManager.get()));
    m_application->m_camera =
        CRefPtr<CCamera>::adopt(new CPerspectiveCamera(CNameTag(), m_application->m_scene.get()));
    auto pipe = CRefPtr<CNotingPipe>::adopt(new CNotingPipe(m_application->m_scene.get(), m_game));
    // The test keeps its own reference, so the pipe's records can still be read after the
    // application has used it.
    m_application->m_renderPipe = pipe;

    m_application->update(0.25f);
    EXPECT_EQ(pipe->m_updates, std::vector<float>{0.25f});
    m_game.calls.clear();
    m_application->render();
    // prepare comes before the game's preRender, while render sits between preRender and
    // postRender. Code in the game's hooks may depend on that nesting.
    EXPECT_EQ(m_game.calls, (std::vector<std::string>{"prepare", "prerender", "render", "postrender"}));

    // The override camera wins, in the screenshot's passes too.
    m_application->m_overrideCamera =
        CRefPtr<CCamera>::adopt(new CPerspectiveCamera(CNameTag(), m_application->m_scene.get()));
    CFileUtils::createDirectory(CString(screenshotFolder().c_str()));
    m_game.calls.clear();
    m_application->m_screenshotRequested = true;
    m_application->render();
    // The first four calls are the frame itself, the next four the screenshot, which runs the same
    // sequence again.
    EXPECT_EQ(m_game.calls, (std::vector<std::string>{"prepare", "prerender", "render", "postrender", "prepare",
                                                      "prerender", "render", "postrender"}));
    // Two passes for the first frame, two for the second and two for the screenshot make 6. Fatal,
    // because the entries are indexed below.
    ASSERT_EQ(pipe->m_cameras.size(), 6u);
    EXPECT_EQ(pipe->m_cameras[0], m_application->m_camera.get());
    // Entries 0 and 1 date from the frame before the override was set; 2 to 5 are the later frame
    // and its screenshot.
    for (std::size_t i = 2; i < 6; ++i)
    {
        EXPECT_EQ(pipe->m_cameras[i], m_application->m_overrideCamera.get()) << i;
    }
}

// Builds a small scene by hand on top of one loaded from XML, renders it through the default
// pipeline, and expects the same red square in the back buffer and in the saved PNG.
TEST_F(ApplicationSetupTest, FrameAndScreenshotShowThePipelinesImageOfTheScene)
{
    installISceneGraph();
    // The alias and the installed scene graph are process-wide and not part of the application, so
    // both are undone at the end of the test.
    CFileUtils::setAlias("Engine", CString((std::string(ORVANE_SOURCE_DIR) + "/Data/Engine").c_str()));
    createWindow("<Window><Attribs>NoBorder</Attribs><Width>96</Width><Height>64</Height></Window>");
    createRenderer("<Renderer/>");
    // Auto exposure is switched off, so the brightness of the image does not adapt from one frame
    // to the next.
    CConfigSection scene("<Scene State=\"true\"><Node Type=\"octree\" Name=\"World\"><Node Type=\"inflight\"><Direction X=\"1\" Y=\"0\" Z=\"0\"/><Right X=\"0\" Y=\"0\" Z=\"1\"/><Position X=\"0\" Y=\"0\" Z=\"1000\"/><Intensity>0.05</Intensity></Node>"
                         "<Node Type=\"camera\"><ZNear>0.1</ZNear><ZFar>1000</ZFar><UseAutoExposure>false</UseAutoExposure>"
                         "<ApertureSize>-2</ApertureSize></Node></Node></Scene>",
                         "Scene");
    m_application->createScene(scene.get());
    CConfigSection pipeline("<Pipeline State=\"true\"/>", "Pipeline");
    m_application->createPipeline(pipeline.get());
    ASSERT_NE(m_application->m_renderPipe, nullptr);

    // A red square of the deferred unlit model filling the middle of the view, 10 m ahead.
    C3DRenderer* renderer = m_application->m_renderer.get();
    CMaterialManager* materials = CMaterialManager::getCurrent();
    CRefPtr<CStandardMaterial> made = materials->createStandardMaterial();
    made->m_compiledName = CNameTag("AppFrame red");
    made->m_settings.m_lightingModel = 0;
    made->m_settings.m_cullMode = 0;
    // The colour goes into target 5, and the compile call below names the same target; the two
    // numbers have to be changed together.
    made->getOrCreateTarget(5)->setInput(0, makeConstantVectorNode(0.8f, 0.1f, 0.1f, 1.0f).get(),
                                         TMaterialValueType::Float4);
    CRefPtr<CCompiledMaterial> red = materials->createStandardMaterialCompiler()->compile(*made, 5);
    ASSERT_TRUE(red) << log();
    const float h = 2.0f;
    // Two triangles sharing a diagonal, six floats a vertex: position, then normal. The normals
    // point along -z, back from the square at z = 10 toward the viewer.
    const float vertices[6][6] = {{-h, -h, 0, 0, 0, -1}, {h, -h, 0, 0, 0, -1}, {-h, h, 0, 0, 0, -1},
                                  {h, -h, 0, 0, 0, -1},  {h, h, 0, 0, 0, -1},  {-h, h, 0, 0, 0, -1}};
    CRefPtr<CVertexFormat> format = renderer->createVertexFormat();
    // Components are added in the order of the floats in memory, position and then normal.
    // Swapping the two calls would make the renderer read normals as positions.
    format->addComponentOfType(static_cast<std::int32_t>(TVertexComponent::Position), TVertexComponentType::Float3);
    format->addComponentOfType(static_cast<std::int32_t>(TVertexComponent::Normal), TVertexComponentType::Float3);
    format->commit();
    CRefPtr<CVertexBuffer> buffer = renderer->createVertexBuffer(format.get(), TBufferUsage::Static, vertices, 6, 0);
    CRefPtr<CVertexBufferGroup> group = renderer->createVertexBufferGroup(&buffer, 1, nullptr);
    // The bounds must enclose the square. Its half diagonal is 2 * 1.414 = 2.83, and the sphere's
    // radius is 2 * 1.5 = 3; the box gets 0.01 on both sides so that it has some depth.
    auto mesh = CRefPtr<CRenderMesh>::adopt(new CRenderMesh(CNameTag(), renderer, group.get(),
                                                            SBox3DD(SVec3DD(-h, -h, -0.01), SVec3DD(h, h, 0.01)),
                                                            SSphere3DD(SVec3DD(0.0, 0.0, 0.0), h * 1.5), 6, 0));
    CRefPtr<CRenderMeshInstance> instance = mesh->createInstance(CNameTag(), red->getDefaultInstance().get());
    CRefPtr<CObject> object =
        m_application->m_scene->getResourceManager()->createObject(instance.get(), CNameTag("Square"));
    object->setPosition(SVec3DD(0.0, 0.0, 10.0));
    m_application->m_sceneRoot->addChild(object.get());

    for (int frame = 0; frame < 2; ++frame)
    {
        m_application->update(1.0f / 60.0f);
        m_application->render();
    }
    std::uint32_t width = 0;
    const std::vector<std::uint8_t> pixels = readBackBuffer(width);
    const Pixel middle = at(pixels, width, 48, 32);
    const Pixel corner = at(pixels, width, 1, 1);
    // The square's colour has passed through the pipeline, so its exact value is not tested, just
    // that red leads green and blue by more than 20.
    EXPECT_GT(middle[0], middle[1] + 20) << "the square, red: " << middle[0] << " " << middle[1] << " " << middle[2];
    EXPECT_GT(middle[0], middle[2] + 20);
    // Around it the pipeline's image of empty space, not the frame's clear colour.
    EXPECT_NE(corner, (Pixel{0, 0, 38, 255}));

    const std::string folder = screenshotFolder();
    CFileUtils::createDirectory(CString(folder.c_str()));
    m_application->m_screenshotRequested = true;
    m_application->render();
    std::string out;
    // The picture is written in the background. A try that prints nothing leaves the text empty
    // and is repeated after 20 ms, up to 500 times.
    for (int attempt = 0; attempt < 500 && out.empty(); ++attempt)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Pixel (48, 32) is the one read from the back buffer above, scaled to 0 to 255 and
        // printed as two whole numbers for sscanf.
        FILE* pipe = popen(("identify -format '%[fx:int(255*p{48,32}.r)] %[fx:int(255*p{48,32}.g)]' '" + folder +
                            "/screenshot0.png' 2>/dev/null").c_str(), "r");
        char text[128] = {};
        if (pipe != nullptr && fgets(text, sizeof(text), pipe) != nullptr)
        {
            out = text;
        }
        if (pipe != nullptr)
        {
            pclose(pipe);
        }
    }
    int r = 0;
    int g = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "%d %d", &r, &g), 2) << out << log();
    EXPECT_GT(r, g + 20) << out;

    // Users are released before what they use: object, instance, mesh, then group, buffer and
    // format, and last the materials. It happens before shutdown, while the renderer that made
    // them still exists.
    object = nullptr;
    instance = nullptr;
    mesh = nullptr;
    group = nullptr;
    buffer = nullptr;
    format = nullptr;
    red = nullptr;
    made = nullptr;
    m_application->shutdown();
    // The application's scene is made of the scene graph's types, so the application goes before
    // uninstallISceneGraph.
    m_application = nullptr;
    CFileUtils::removeAlias("Engine");
    uninstallISceneGraph();
}

TEST_F(ApplicationSetupTest, ScreenshotWriterFailuresAreLoggedAndReleaseTheLock)
{
    const std::string folder = screenshotFolder();
    CFileUtils::createDirectory(CString(folder.c_str()));
    // Numbers that fail stay taken for the process: keep them clear of the other tests' numbers, and of the
    // number an earlier run of this test in the same process left taken.
    static int s_runs = 0;
    // The first run gets 10 and the next 12. A run uses up two numbers, the failing one and the
    // one after it, hence the step of 2.
    const int failing = 10 + 2 * s_runs++;
    const auto shot = [&](int number) { return folder + "/screenshot" + std::to_string(number) + ".png"; };
    // With 0 to failing - 1 occupied, failing is the first free number, so the test knows which
    // file the writer will try.
    for (int i = 0; i < failing; ++i)
    {
        writeText(shot(i), "taken");
    }
    // A dangling link where the file would go: writing fails after numbering, and the number stays taken.
    std::filesystem::create_symlink("/nonexistent/screenshot.png", shot(failing));
    std::vector<std::uint8_t> pixels(4 * 4 * 4, 128);
    auto image = CRefPtr<C2DImage>::adopt(new C2DImage(CNameTag("shot"), 4, 4, 28, pixels.data(), 1, 1));
    // Called directly and not through a frame, so the writer runs on this thread and its message
    // can be checked at once.
    m_application->saveScreenshot(image);
    EXPECT_NE(log().find("screenshot" + std::to_string(failing) + ".png cannot be written"), std::string::npos) << log();
    // With the link gone the number is free on disk. If the writer still passes it by, that comes
    // from its own record of numbers handed out.
    std::filesystem::remove(shot(failing));

    // The lock is free again, and the next writer passes the failed number by.
    image = CRefPtr<C2DImage>::adopt(new C2DImage(CNameTag("shot"), 4, 4, 28, pixels.data(), 1, 1));
    m_application->saveScreenshot(image);
    EXPECT_FALSE(std::filesystem::exists(shot(failing)));
    // On a first run the failed picture was 10 and this one is 11: a whole PNG there shows that
    // one failure does not stop later screenshots.
    EXPECT_EQ(std::system(("pngcheck -q '" + shot(failing + 1) + "' >/dev/null").c_str()), 0);
}

TEST_F(ApplicationSetupTest, ShutdownWaitsForTheScreenshotWriter)
{
    createWindow("<Window><Attribs>NoBorder</Attribs><Width>64</Width><Height>48</Height></Window>");
    createRenderer("<Renderer/>");
    const std::string folder = screenshotFolder();
    m_application->m_screenshotRequested = true;
    m_application->render();
    // The writer runs on the pool; once the application is shut down, the kernel it uses may go.
    m_application->shutdown();
    // A single check without retries, unlike the other screenshot tests: the PNG has to be
    // complete by the time shutdown returns.
    EXPECT_EQ(std::system(("pngcheck -q '" + folder + "/screenshot0.png' >/dev/null 2>&1").c_str()), 0) << log();
}

TEST_F(ApplicationSetupTest, AScreenshotWriterWithoutPathsLogsTheEngineFailure)
{
    std::vector<std::uint8_t> pixels(4 * 4 * 4, 128);
    auto image = CRefPtr<C2DImage>::adopt(new C2DImage(CNameTag("shot"), 4, 4, 28, pixels.data(), 1, 1));
    // The engine's exceptions are no std::exception: one raised on the writer's pool thread must be logged.
    const CString user = CFileUtils::getAlias("User");
    // The log opens its file at its first write, on a pool thread that may run while the aliases are gone:
    // it is open before they go.
    logPrint("A screenshot without paths follows\n");
    log();
    // Takes the aliases away, so that resolving $User fails inside the writer.
    CFileUtils::shutdown();
    // The writer has to catch the exception itself. One that leaves a thread's function ends the
    // process through std::terminate.
    EXPECT_NO_THROW(m_application->saveScreenshot(image));
    CFileUtils::initialise();
    // User is put back to the value saved above, so that the rest of the test and its teardown
    // find the same folder as before.
    CFileUtils::setAlias("User", user);
    EXPECT_NE(log().find("Screenshot folder $User/Screenshots cannot be made: Alias array does not exist"),
              std::string::npos)
        << log();
}

// Follows the owner window of the crash handler through a window made, replaced by none, made
// again and shut down.
TEST_F(ApplicationSetupTest, CrashDialogsBelongToTheMainWindowWhileItExists)
{
    CMiniDump* crashHandler = CMiniDump::getInstalled();
    ASSERT_NE(crashHandler, nullptr);
    createWindow("<Window><Width>64</Width><Height>48</Height></Window>");
    ASSERT_NE(m_application->m_window, nullptr);
    // The handler keeps the owner as a void pointer, so the handle is cast to that type for the
    // comparison.
    EXPECT_EQ(crashHandler->m_ownerWindow, reinterpret_cast<void*>(m_application->m_window->getHandle()));

    createWindow("<Window State=\"false\"/>");
    // The pointer has to be cleared along with the window, or a crash dialog would be given a
    // handle whose window is gone.
    EXPECT_EQ(crashHandler->m_ownerWindow, nullptr);

    createWindow("<Window><Width>64</Width><Height>48</Height></Window>");
    EXPECT_NE(crashHandler->m_ownerWindow, nullptr);
    m_application->shutdown();
    EXPECT_EQ(crashHandler->m_ownerWindow, nullptr);
}

namespace
{
    // Carries the type name under which the test registers its callbacks, and takes its own name
    // from the create callback.
    class CLoadedThing : public CNamed
    {
    public:
        explicit CLoadedThing(CNameTag name) : CNamed(name, CNameTag("AppDeferredThing")) {}
    };

    // An empty source object to register the name with; the load callback ignores it.
    class CLoadSource : public CReferenced
    {
    };

    // Counts runs of the create callback, which captures nothing and so reaches the count through
    // a global. It is atomic because another thread than the reading one could raise it.
    std::atomic<int> g_deferredCreates{0};
}

TEST_F(ApplicationSetupTest, TheMainApplicationsUpdateCreatesObjectsLoadedOnOtherThreads)
{
    // A type whose objects must be created on the render thread, as textures and shaders are.
    SNamedTypeCallbacks callbacks;
    // Loading yields a fixed 7 that create does not look at: what matters here is which thread's
    // work makes the object, not its data.
    callbacks.load = [](CReferenced*, std::uint32_t, void*, void*, std::uint64_t* result) { *result = 7; };
    callbacks.create = [](CReferenced*, std::uint32_t name, void*, void*, std::uint64_t) -> CManaged*
    {
        ++g_deferredCreates;
        return new CLoadedThing(CNameTag::fromID(name));
    };
    callbacks.destroy = [](CManaged* object, void*, void*) { delete object; };
    // Splits the work in two: the load may run on the thread that asks, but the create callback
    // waits for the render thread.
    callbacks.finishOnRenderThread = true;
    const CNameTag type("AppDeferredThing");
    CNameManager::registerTypeManager(type, callbacks, nullptr);
    // The clock value makes the name new for each run, so the lookup cannot be answered by an
    // object from an earlier run in the same process.
    const std::string name = "AppDeferredThing_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    CRefPtr<CLoadSource> source = CRefPtr<CLoadSource>::adopt(new CLoadSource());
    CNameManager::registerNamed(CNameTag(name.c_str()), type, source.get(), nullptr, false);
    g_deferredCreates = 0;

    std::atomic<bool> done{false};
    CRefPtr<CNamed> found;
    // findNamed blocks until the object exists, so it runs on a second thread while the frames
    // that are to create the object run on this one.
    std::thread worker(
        [&]
        {
            found = CNameManager::findNamed(CNameTag(name.c_str()));
            done = true;
        });
    // Another application's frames leave the request waiting.
    m_application->m_isMainApplication = false;
    for (int i = 0; i < 5; ++i)
    {
        m_application->update(0.01f);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(done.load());
    EXPECT_EQ(g_deferredCreates.load(), 0);

    m_application->m_isMainApplication = true;
    // Ten seconds at most, so a request that is never served makes the test fail instead of
    // looping forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done.load() && std::chrono::steady_clock::now() < deadline)
    {
        m_application->update(0.01f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(done.load()) << "the main application's frames did not create the object";
    if (!done.load())
    {
        CNameManager::processCompletions(); // lets the worker go
    }
    // After the join, found can be read without a lock: the worker wrote it before it ended.
    // Before this point done is the value to look at.
    worker.join();
    m_application->m_isMainApplication = false;
    ASSERT_NE(found, nullptr);
    // Many updates ran, yet the object was created once: a served request is not served again.
    EXPECT_EQ(g_deferredCreates.load(), 1);
    EXPECT_STREQ(found->getName().getString().getBuffer(), name.c_str());
}
