#pragma once
// One kernel, Direct3D 11 back end, device and renderer for a whole test suite: starting a device is most of
// what a drawing test costs. The kernel's home, temporary and log folders are in a fresh folder for the suite.

#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Tests/TempFolder.h"
#include "OrvaneTestPaths.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace Orvane::Engine::Testing
{
    class CSharedRendererSuite : public CDX11Test
    {
    protected:
        struct SSharedRenderer
        {
            CTempFolder m_folder;
            std::string m_applicationName;
            std::optional<std::string> m_home;
            std::optional<std::string> m_tmp;
            CRefPtr<CDX11RenderingDevice> m_device;
            // Null when no device or renderer could be made.
            CRefPtr<CDX11Renderer> m_renderer;

            // The main log's text so far.
            std::string log() const
            {
                if (CLog* main = CLog::getMainLog())
                {
                    main->flush();
                }
                return readText(m_folder / ("logs/" + m_applicationName + "_log.txt"));
            }
        };

        // From SetUpTestSuite: the kernel with its log under the application name, the back end with the
        // standard shader library of the source tree, a device and its renderer in the depth mode.
        static SSharedRenderer* startSharedRenderer(const char* applicationName, std::int32_t depthMode = 0)
        {
            auto* shared = new SSharedRenderer();
            shared->m_applicationName = applicationName;
            const std::string root = shared->m_folder.path();
            mkdir((root + "/home").c_str(), 0777);
            mkdir((root + "/tmp").c_str(), 0777);
            shared->m_home = _replaceVariable("HOME", root + "/home");
            shared->m_tmp = _replaceVariable("TMPDIR", root + "/tmp");
            installKernel(root + "/logs", applicationName);
            installIDX11Renderer();
            useSourceShaderLibrary(ORVANE_SOURCE_DIR);
            shared->m_device = createDevice();
            if (shared->m_device)
            {
                CRefPtr<C3DRenderer> renderer = shared->m_device->createRenderer(depthMode);
                shared->m_renderer = CRefPtr<CDX11Renderer>(static_cast<CDX11Renderer*>(renderer.get()));
            }
            return shared;
        }

        // From TearDownTestSuite, after the suite released what it made with the renderer: the renderer and
        // device go, every install is undone and the environment is as it was.
        static void endSharedRenderer(SSharedRenderer*& shared)
        {
            if (shared->m_renderer && shared->m_renderer->getFrameStatus() == 1)
            {
                shared->m_renderer->endFrame();
            }
            shared->m_renderer = nullptr;
            shared->m_device = nullptr;
            while (IDX11Renderer::_getUseCount() > 0)
            {
                uninstallIDX11Renderer();
            }
            uninstallAll();
            _restoreVariable("HOME", shared->m_home);
            _restoreVariable("TMPDIR", shared->m_tmp);
            delete shared;
            shared = nullptr;
        }

    private:
        static std::optional<std::string> _replaceVariable(const char* name, const std::string& value)
        {
            std::optional<std::string> old;
            if (const char* current = std::getenv(name))
            {
                old = current;
            }
            setenv(name, value.c_str(), 1);
            return old;
        }

        static void _restoreVariable(const char* name, const std::optional<std::string>& value)
        {
            if (value)
            {
                setenv(name, value->c_str(), 1);
            }
            else
            {
                unsetenv(name);
            }
        }
    };
} // namespace Orvane::Engine::Testing
