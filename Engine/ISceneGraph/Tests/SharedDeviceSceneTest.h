#pragma once
// Scenes on the Direct3D 11 renderer over the suite's shared device: the scene graph's shader library and the
// engine data of the source tree are installed once per suite too; each test gets a renderer of its own on the
// device (in the depth mode it asks for), a recording swap chain giving the window size, and a scene.

#include "IDX11Renderer/TestSupport/SharedRendererSuite.h"
#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/ISceneGraph.h"
#include "OrvaneTestPaths.h"
#include "TextureReadback.h"

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    class CSharedDeviceSceneTest : public CSharedRendererSuite
    {
    public:
        static void SetUpTestSuite()
        {
            s_shared = startSharedRenderer("SharedSceneTests");
            // Each test makes a renderer of its own on the device.
            s_shared->m_renderer = nullptr;
            installISceneGraph();
            CFileUtils::setAlias("Engine", CString((std::string(ORVANE_SOURCE_DIR) + "/Data/Engine").c_str()));
        }

        static void TearDownTestSuite()
        {
            uninstallISceneGraph();
            CFileUtils::removeAlias("Engine");
            endSharedRenderer(s_shared);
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

        static std::string sharedLog() { return s_shared->log(); }

        // What this test logged.
        std::string testLog() const { return sharedLog().substr(m_logStart); }

        D3D11::CDeviceContext* context() const { return s_shared->m_device->getImmediateContext(); }

        // The texels as floats: 32-bit formats as they are, 16-bit floats widened.
        std::vector<float> floats(CTexture* texture, std::uint32_t subresource = 0)
        {
            return textureFloats(*s_shared->m_device, texture, subresource);
        }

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
        static inline SSharedRenderer* s_shared = nullptr;
    };
} // namespace Orvane::Engine::Testing
