#pragma once
// A HUD pipe under a root pipe of the suite's client, a back buffer of its own and a scene camera: whole frames of
// the pipe tree as the application runs them (the off-screen walk, then the back buffer bound and cleared and the
// on-screen walk), read back from the back buffer or from the HUD buffer.

#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/Tests/ClientApplicationSuite.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"
#include "Platform/Gdi/TestSupport/TestFonts.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace Orvane::Engine::Testing
{
    class CHUDFrameSuiteTest : public CClientApplicationSuiteTest
    {
    protected:
        // The pipe, its root, the back buffer and the camera for a window of this size; after the suite's SetUp.
        void setUpHUD(std::uint32_t width, std::uint32_t height)
        {
            m_width = width;
            m_height = height;
            m_application->m_antiAliasingQuality = 0;
            sharedRenderer()->setViewport(SViewport(static_cast<float>(width), static_cast<float>(height)));
            m_pipe = makeHUDPipe(m_client.get());
            m_pipe->m_fade = 1.0f;
            m_root = CRefPtr<CRenderPipe>::adopt(new CRenderPipe(m_scene.get(), CNameTag("TestRootPipe")));
            m_root->addChild(m_pipe.get());
            // The suite's renderer outlives the test: a name of its own each time.
            static int s_backBuffers = 0;
            const CString name = CString("_test_hudFrameBack_") + CString::fromUInt(s_backBuffers++);
            m_back = sharedRenderer()->getTextureManager()->createRenderTarget(CNameTag(name), width, height,
                                                                               CHUDPipe::C_FORMAT_SRGB, 1, 0, false);
            m_camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag());
            m_camera->setNearPlane(0.01f);
            m_camera->setFarPlane(1000.0f);
            m_camera->setFieldOfView(1.0471976f);
            m_camera->setAspectRatio(static_cast<float>(width) / static_cast<float>(height));
        }

        void TearDown() override
        {
            if (m_pipe != nullptr)
            {
                m_pipe->endBatch();
            }
            m_root = nullptr;
            m_pipe = nullptr;
            m_back = nullptr;
            m_camera = nullptr;
            CClientApplicationSuiteTest::TearDown();
        }

        // One frame as the application runs it over a back buffer cleared to the colour, for checks that read
        // other targets (the HUD buffer) or none: a full-HD read back costs more than the HUD's drawing.
        void drawFrame(const SColorF& clear)
        {
            C3DRenderer* renderer = sharedRenderer();
            renderer->beginFrame();
            m_root->prepare(m_camera.get());
            renderer->resetStates();
            CRenderTargetView* back = m_back.get();
            renderer->setRenderTargets(1, &back, nullptr);
            renderer->clearRenderTarget(0, clear);
            m_root->render(m_camera.get());
            renderer->endFrame();
        }

        // The same frame; the back buffer's bytes read back.
        std::vector<std::uint8_t> frame(const SColorF& clear)
        {
            drawFrame(clear);
            return readSubresource(*sharedDevice(), static_cast<CDX11Texture*>(m_back->getTexture())->getResource(), 0);
        }

        // What the last frame drew into the HUD buffer.
        std::vector<std::uint8_t> hudBufferBytes() const
        {
            return readSubresource(*sharedDevice(),
                                   static_cast<CDX11Texture*>(m_pipe->m_hudBuffer->getTexture())->getResource(), 0);
        }

        // The HUD buffer cleared and bound with the screen projection; its bytes after the drawing.
        std::vector<std::uint8_t> drawn(const std::function<void()>& draw)
        {
            C3DRenderer* renderer = sharedRenderer();
            renderer->beginFrame();
            CRenderTargetView* target = m_pipe->m_hudBuffer.get();
            renderer->setRenderTargets(1, &target, nullptr);
            renderer->clearRenderTarget(0, SColorF(0.0f, 0.0f, 0.0f, 0.0f));
            m_pipe->setHUDStates();
            m_pipe->_setScreenProjection();
            draw();
            m_pipe->endBatch();
            renderer->endFrame();
            return hudBufferBytes();
        }

        // RGBA bytes of a pixel of a window-sized picture.
        std::array<int, 4> pixel(const std::vector<std::uint8_t>& bytes, std::uint32_t x, std::uint32_t y) const
        {
            const std::uint8_t* at = bytes.data() + (std::size_t{y} * m_width + x) * 4;
            return {at[0], at[1], at[2], at[3]};
        }

        std::uint32_t m_width = 0;
        std::uint32_t m_height = 0;
        CRefPtr<CHUDPipe> m_pipe;
        CRefPtr<CRenderPipe> m_root;
        CRefPtr<CRenderTargetView> m_back;
        CRefPtr<CPerspectiveCamera> m_camera;
    };

    // Whole HUD frames with the test fonts, the UI manager and the client in game, at 1920 x 1080.
    class CHUDTextFrameSuiteTest : public CHUDFrameSuiteTest
    {
    public:
        static void SetUpTestSuite()
        {
            Orvane::Platform::Tests::useTestFonts();
            CHUDFrameSuiteTest::SetUpTestSuite();
        }

    protected:
        void SetUp() override
        {
            CHUDFrameSuiteTest::SetUp();
            m_client->m_uiManager = CRefPtr<CClientUIManager>::adopt(new CClientUIManager(m_client.get()));
            m_client->m_stateManager = CRefPtr<CClientStateManager>::adopt(new CClientStateManager(m_client.get()));
            m_client->m_stateManager->m_state = TClientState::Ingame;
            beforeHUD();
            setUpHUD(1920, 1080);
        }

        // What a suite's HUD needs of the client beyond the base's, made before the pipe.
        virtual void beforeHUD() {}

        void TearDown() override
        {
            if (m_pipe != nullptr)
            {
                m_pipe->endBatch();
            }
            m_root = nullptr;
            m_pipe = nullptr;
            m_client->m_global = nullptr;
            m_client->m_stateManager = nullptr;
            m_client->m_uiManager = nullptr;
            CFileUtils::removeAlias("UI");
            CHUDFrameSuiteTest::TearDown();
        }
    };
} // namespace Orvane::Engine::Testing
