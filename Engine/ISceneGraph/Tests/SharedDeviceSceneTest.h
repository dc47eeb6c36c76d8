#pragma once
// Scenes on the Direct3D 11 renderer over one device of the stand-in that every test of a suite shares (the
// device start is most of a small drawing test's cost): the kernel, the scene graph's shader library and the
// engine data of the source tree are installed once per suite; each test gets a renderer of its own on the
// device (in the depth mode it asks for), a recording swap chain giving the window size, and a scene.

#include "IDX11Renderer/TestSupport/DX11TestSupport.h"
#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/ISceneGraph.h"
#include "OrvaneTestPaths.h"
#include "TextureReadback.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <iostream>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    class CSharedDeviceSceneTest : public CDX11Test
    {
    public:
        static void SetUpTestSuite()
        {
            s_shared = new SShared();
            // The kernel's user folders lie in the suite's folder.
            for (std::size_t i = 0; i < 2; ++i)
            {
                const char* name = i == 0 ? "HOME" : "TMPDIR";
                const std::string folder = s_shared->m_folder / (i == 0 ? "home" : "tmp");
                mkdir(folder.c_str(), 0777);
                if (const char* old = std::getenv(name))
                {
                    s_shared->m_saved[i] = old;
                }
                setenv(name, folder.c_str(), 1);
            }
            installKernel(s_shared->m_folder / "logs", "SharedSceneTests");
            installIDX11Renderer();
            useSourceShaderLibrary(ORVANE_SOURCE_DIR);
            s_shared->m_device = createDevice();
            installISceneGraph();
            CFileUtils::setAlias("Engine", CString((std::string(ORVANE_SOURCE_DIR) + "/Data/Engine").c_str()));
        }

        static void TearDownTestSuite()
        {
            s_shared->m_device = nullptr;
            uninstallISceneGraph();
            CFileUtils::removeAlias("Engine");
            while (IDX11Renderer::_getUseCount() > 0)
            {
                uninstallIDX11Renderer();
            }
            uninstallAll();
            for (std::size_t i = 0; i < 2; ++i)
            {
                const char* name = i == 0 ? "HOME" : "TMPDIR";
                if (s_shared->m_saved[i])
                {
                    setenv(name, s_shared->m_saved[i]->c_str(), 1);
                }
                else
                {
                    unsetenv(name);
                }
            }
            delete s_shared;
            s_shared = nullptr;
        }

    protected:
        // The suite's kernel stays installed: the kernel test's own set-up and tear-down do not run.
        void SetUp() override
        {
            ASSERT_TRUE(s_shared->m_device) << sharedLog();
            m_logStart = sharedLog().size();
            startRenderer(0);
        }

        void TearDown() override
        {
            if (HasFailure())
            {
                std::cout << testLog();
            }
            stopRenderer();
        }

        // A new renderer and scene in the depth mode (3: infinite reversed depth).
        void startRenderer(std::int32_t depthMode)
        {
            stopRenderer();
            CRefPtr<C3DRenderer> renderer = s_shared->m_device->createRenderer(static_cast<std::uint32_t>(depthMode));
            m_renderer = CRefPtr<CDX11Renderer>(static_cast<CDX11Renderer*>(renderer.get()));
            ASSERT_TRUE(m_renderer) << testLog();
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), m_renderer.get(), &m_entities));
            // A frame is open with the renderer's default states on the device.
            m_renderer->beginFrame();
            m_renderer->resetStates();
        }

        void stopRenderer()
        {
            if (!m_renderer)
            {
                return;
            }
            if (m_renderer->getAttachedTechnique() != nullptr)
            {
                m_renderer->detachTechnique();
            }
            if (m_renderer->getFrameStatus() == 1)
            {
                m_renderer->endFrame();
            }
            m_scene = nullptr;
            if (m_chain != nullptr)
            {
                m_renderer->setSwapChain(nullptr);
                m_chain->release();
                m_chain = nullptr;
            }
            m_renderer = nullptr;
        }

        // The window size the renderer's resize rules read.
        void setBackBuffer(std::uint32_t width, std::uint32_t height)
        {
            if (m_chain == nullptr)
            {
                m_chain = new CRecordingSwapChain(width, height);
                m_renderer->setSwapChain(m_chain);
            }
            m_chain->m_desc.m_width = width;
            m_chain->m_desc.m_height = height;
        }

        static std::string sharedLog()
        {
            if (CLog* main = CLog::getMainLog())
            {
                main->flush();
            }
            return readText(s_shared->m_folder / "logs/SharedSceneTests_log.txt");
        }

        // What this test logged.
        std::string testLog() const { return sharedLog().substr(m_logStart); }

        D3D11::CDeviceContext* context() const { return s_shared->m_device->getImmediateContext(); }

        // The texels as floats: 32-bit formats as they are, 16-bit floats widened.
        std::vector<float> floats(CTexture* texture) { return textureFloats(*s_shared->m_device, texture); }

        // One float per texel of a single-channel 32-bit texture, row after row.
        void upload(CTexture* texture, const std::vector<float>& texels)
        {
            context()->updateSubresource(static_cast<CDX11Texture*>(texture)->getResource(), 0, nullptr, texels.data(),
                                         texture->getWidth() * 4, 0);
        }

        CEntityManager m_entities{1};
        CRefPtr<CDX11Renderer> m_renderer;
        CRefPtr<CScene> m_scene;
        CRecordingSwapChain* m_chain = nullptr;
        std::size_t m_logStart = 0;

    private:
        struct SShared
        {
            CTempFolder m_folder;
            CRefPtr<CDX11RenderingDevice> m_device;
            std::optional<std::string> m_saved[2];
        };
        static inline SShared* s_shared = nullptr;
    };
} // namespace Orvane::Engine::Testing
