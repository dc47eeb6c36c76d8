#pragma once
// The engine main over the Direct3D 11 renderer on the stand-in, a headless window and the scripted
// devices: a game that records its calls and what the setup steps had built, and configuration files
// written into the test's folder.
#include "IEngine/CApplication.h"
#include "IEngine/IEngine.h"
#include "IEngine/TestSupport/SetupGame.h"

#include "IDX11Renderer/TestSupport/DX11TestSupport.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IKernel/IKernel.h"
#include "OrvaneTestPaths.h"
#include "Platform/Input/TestSupport/CScriptedInputSystem.h"
#include "Platform/Window/CWindowLayer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    // Records init and shutdown around the per-frame calls and quits after a number of frames.
    class CRunGame : public CSetupGame
    {
    public:
        bool init(CApplication* application, CXMLNode*, void* userData) override
        {
            calls.push_back("init");
            m_application = application;
            m_userData = userData;
            m_built = {application->m_window != nullptr,  application->m_renderer != nullptr,
                       application->m_scene != nullptr,   application->m_renderPipe != nullptr,
                       application->m_physics != nullptr, application->m_planetManager != nullptr,
                       application->m_network != nullptr, application->m_soundManager != nullptr};
            return m_initResult;
        }
        void shutdown() override { calls.push_back("shutdown"); }

        void quitAfter(int frames)
        {
            onUpdate = [this, frames]
            {
                if (++m_frames >= frames)
                {
                    m_application->m_quit = true;
                }
            };
        }

        bool m_initResult = true;
        CApplication* m_application = nullptr;
        void* m_userData = nullptr;
        int m_frames = 0;
        // What the setup steps had built when the game started: window, renderer, scene, pipeline,
        // physics, planet engine, network, sound.
        std::vector<bool> m_built;
    };

    class RunEngineTest : public CDX11Test
    {
    protected:
        void SetUp() override
        {
            CDX11Test::SetUp();
            m_title = getApplicationStrings().title;
            ASSERT_TRUE(Platform::CWindowLayer::selectHeadless());
            m_input = Platform::Input::Testing::CScriptedInputSystem::install();
            installIEngine(nullptr, 0, nullptr);
            useSourceShaderLibrary(ORVANE_SOURCE_DIR);
        }

        void TearDown() override
        {
            while (getIEngineUseCount() > 0)
            {
                uninstallIEngine();
            }
            closeReleasedWindows();
            // A run whose configuration hid the cursor leaves the process-wide flag down; later tests start shown.
            if (!CApplication::s_cursorShown)
            {
                CApplication::s_cursorShown = true;
                Platform::CWindowLayer::showCursor(true);
            }
            Platform::Input::Testing::CScriptedInputSystem::uninstall();
            getApplicationStrings().title = m_title;
            CDX11Test::TearDown();
        }

        std::string writeConfig(const std::string& name, const std::string& body)
        {
            const std::string path = m_folder / name;
            writeText(path, "<Config>" + body + "</Config>");
            return path;
        }

        static std::string description(const std::string& text)
        {
            return "<Application><Description>" + text + "</Description></Application>";
        }

        int run(std::vector<std::string> tokens, const char* configPath, IGame* game, void* userData = nullptr)
        {
            std::vector<char*> pointers;
            for (std::string& token : tokens)
            {
                pointers.push_back(token.data());
            }
            return runEngine(pointers.data(), static_cast<int>(pointers.size()), configPath, game, nullptr, userData);
        }

        CString m_title;
        std::shared_ptr<Platform::Input::Testing::CScriptedInputSystem> m_input;
    };
} // namespace Orvane::Engine::Testing
