/*
 * Gives application tests a fixture that builds a secondary application over the Direct3D 11
 * renderer and takes it down again. A derived fixture first selects a window layer, then calls
 * startApplication, and then feeds windows and renderers from short XML texts.
 */
#pragma once
// The application over the Direct3D 11 renderer on the stand-in, with the window layer the test chose.

#include "IEngine/CApplication.h"
#include "IEngine/TestSupport/SetupGame.h"

#include "IDX11Renderer/TestSupport/DX11TestSupport.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "OrvaneTestPaths.h"

#include <string>

namespace Orvane::Engine::Testing
{
    class CApplicationTest : public CDX11Test
    {
    protected:
        // After the test has chosen its window back end.
        void startApplication()
        {
            // The renderer and the shader source are installed before the application exists, so
            // its set-up steps find them.
            installIDX11Renderer();
            useSourceShaderLibrary(ORVANE_SOURCE_DIR);
            m_application = CRefPtr<CApplication>::adopt(new CApplication(&m_game));
            m_application->m_isMainApplication = false;
        }

        void TearDown() override
        {
            if (m_application != nullptr)
            {
                // Shuts down while the object is still referenced, then closes the windows this
                // released, and leaves the base tear-down for last.
                m_application->shutdown();
                m_application = nullptr;
            }
            closeReleasedWindows();
            CDX11Test::TearDown();
        }

        void createWindow(const std::string& text)
        {
            CConfigSection section(text, "Window");
            m_application->createWindow(section.get());
        }

        void createRenderer(const std::string& text)
        {
            CConfigSection section(text, "Renderer");
            m_application->createRenderer(section.get());
        }

        CSetupGame m_game;
        CRefPtr<CApplication> m_application;
    };
} // namespace Orvane::Engine::Testing
