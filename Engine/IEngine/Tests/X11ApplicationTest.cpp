// The application on a private Xvfb server: real X11 windows that the stand-in's presents are copied into.

#include "IEngine/CApplication.h"
#include "IEngine/Tests/ApplicationTestFixture.h"

#include "IDX11Renderer/TestSupport/DX11TestSupport.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/IKernel.h"
#include "IKernel/System/CTimer.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/TestSupport/CPattern.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"
#include "IRenderer/Windows/CWindow.h"
#include "OrvaneTestPaths.h"
#include "Platform/D3D11/RuntimeOptions.h"
#include "Platform/Window/CWindowLayer.h"
#include "Platform/Window/TestSupport/CXvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using namespace Orvane::Engine;
    using namespace Orvane::Engine::Testing;

    class ApplicationX11Test : public CApplicationTest
    {
    protected:
        void SetUp() override
        {
            CDX11Test::SetUp();
            if (!m_server.isRunning())
            {
                GTEST_SKIP() << "no X server for the X11 back end: " << m_server.getError();
            }
            ASSERT_TRUE(Orvane::Platform::CWindowLayer::selectX11(m_server.getDisplayName().c_str()));
            // The stand-in copies presents to the display named by $DISPLAY.
            if (const char* display = std::getenv("DISPLAY"))
            {
                m_savedDisplay = display;
            }
            setenv("DISPLAY", m_server.getDisplayName().c_str(), 1);
            // The application itself sends presents to the window, as on any display.
            Orvane::D3D11::runtimeOptions().m_presentToWindow = false;
            startApplication();
        }

        void TearDown() override
        {
            if (m_application != nullptr)
            {
                m_application->shutdown();
                m_application = nullptr;
            }
            closeReleasedWindows();
            if (m_server.isRunning())
            {
                Orvane::Platform::CWindowLayer::selectHeadless();
                if (m_savedDisplay)
                {
                    setenv("DISPLAY", m_savedDisplay->c_str(), 1);
                }
                else
                {
                    unsetenv("DISPLAY");
                }
            }
            CApplicationTest::TearDown();
        }

        std::string windowInfo()
        {
            return m_server.run("xwininfo -id " + std::to_string(m_application->m_window->getHandle()));
        }

        Orvane::Platform::Testing::CXvfbServer m_server;
        std::optional<std::string> m_savedDisplay;
    };
} // namespace

TEST_F(ApplicationX11Test, WindowsCoverTheMonitorAndTheLoopTitlesAndDrawsThem)
{
    // An empty section: a borderless window over monitor 0, the server's one screen.
    std::vector<std::string> screen;
    const std::string display = m_server.run("xdpyinfo");
    ASSERT_TRUE(CPattern(R"(dimensions:\s+([0-9]+x[0-9]+) pixels)").foundIn(display, &screen)) << display;
    createWindow("<Window/>");
    std::string info = windowInfo();
    EXPECT_NE(info.find("-geometry " + screen[1] + "+0+0"), std::string::npos) << info;

    createWindow("<Window><Attribs>NoBorder</Attribs><Width>800</Width><Height>600</Height></Window>");
    info = windowInfo();
    EXPECT_NE(info.find("Width: 800"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 600"), std::string::npos) << info;

    createRenderer("<Renderer Type=\"DX11\"/>");
    // A little over a second of frames at about 50 a second.
    m_application->m_fpsLimitTime = 0.02f;
    CTimer clock;
    clock.start();
    m_game.onUpdate = [&] {
        if (clock.getElapsed() > 1.15f)
        {
            m_application->m_quit = true;
        }
    };
    m_application->runFrameLoop();

    const std::string id = std::to_string(m_application->m_window->getHandle());
    const std::string name = m_server.run("xprop -id " + id + " WM_NAME");
    const std::string expected = std::string(getApplicationStrings().title.getBuffer()) +
                                 R"( \| D3D11 \| FPS: ([0-9]+) \| Tris: 0 \| DC: 0)";
    std::vector<std::string> match;
    ASSERT_TRUE(CPattern(expected).foundIn(name, &match)) << name;
    // The limiter caps the rate; how many frames a loaded machine manages says nothing about the loop.
    const int frames = std::stoi(match[1]);
    EXPECT_GE(frames, 1);
    EXPECT_LT(frames, 60);

    // The clear colour (0, 0, 0.15) as sRGB, read from the server by a real tool. The last frames reach the
    // window after the loop, as the drawing thread gets to them.
    const CPattern cleared(R"(\(0,0,10[789]\))");
    std::string pixel;
    for (int attempt = 0; attempt < 100 && !cleared.foundIn(pixel); ++attempt)
    {
        pixel = m_server.run("import -window " + id + " -crop 1x1+400+300 txt:-");
    }
    EXPECT_TRUE(cleared.foundIn(pixel)) << pixel;
}

// F12 writes the picture the window shows, at the window's size, whatever viewport the frame's last pass left
// behind; judged against the X server's own capture of the window.
TEST_F(ApplicationX11Test, TheScreenshotIsThePictureTheWindowShows)
{
    createWindow("<Window><Attribs>NoBorder</Attribs><Width>320</Width><Height>200</Height></Window>");
    createRenderer("<Renderer Type=\"DX11\"/>");
    C3DRenderer* renderer = m_application->m_renderer.get();
    // A gradient over the top left of the frame, then a small viewport, as a HUD pass may leave it.
    m_game.onPostRender = [renderer]
    {
        const SMatrix44F identity;
        renderer->setWorldMatrix(identity);
        renderer->setViewMatrix(identity);
        renderer->setProjectionMatrix(identity);
        renderer->beginPrimitive(TPrimitiveType::TriangleStrip, ImmediateFormat::Position | ImmediateFormat::Color);
        const float corners[4][2] = {{-1.0f, 0.0f}, {0.2f, 0.0f}, {-1.0f, 1.0f}, {0.2f, 1.0f}};
        const SColorF colours[4] = {SColorF(1.0f, 0.0f, 0.0f, 1.0f), SColorF(0.0f, 1.0f, 0.0f, 1.0f),
                                    SColorF(0.0f, 0.0f, 1.0f, 1.0f), SColorF(1.0f, 1.0f, 1.0f, 1.0f)};
        for (int i = 0; i < 4; ++i)
        {
            renderer->setVertexColor(colours[i]);
            renderer->setVertexPosition(corners[i][0], corners[i][1], 0.5f);
            renderer->emitVertex();
        }
        renderer->endPrimitive();
        SViewport corner(40.0f, 30.0f);
        corner.m_x = 10.0f;
        renderer->setViewport(corner);
    };
    std::string resolved = CFileUtils::resolvePath(CString("$User/Screenshots")).getBuffer();
    std::replace(resolved.begin(), resolved.end(), '\\', '/');
    const std::filesystem::path folder = resolved;
    std::filesystem::remove_all(folder);
    m_application->render();
    m_application->m_screenshotRequested = true;
    m_application->render();
    EXPECT_FALSE(m_application->m_screenshotRequested);

    const std::string shot = (folder / "screenshot0.png").string();
    const std::string capture = (folder / "window.png").string();
    const std::string id = std::to_string(m_application->m_window->getHandle());
    const std::string check = "/usr/bin/python3 '" + std::string(ORVANE_TEST_DIR) + "/ScreenshotCheck.py' '" + shot +
                              "' '" + capture + "'";
    // The writer works on the thread pool and the frame reaches the window as the drawing thread gets to it.
    for (int wait = 0; wait < 1200 && !std::filesystem::exists(shot); ++wait)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(std::filesystem::exists(shot)) << folder;
    std::string verdict;
    for (int attempt = 0; attempt < 20 && verdict.find("same") == std::string::npos; ++attempt)
    {
        m_server.run("import -window " + id + " '" + capture + "'");
        verdict = m_server.run(check + " 2>&1 && echo same");
    }
    EXPECT_NE(verdict.find("same"), std::string::npos) << verdict;
}
