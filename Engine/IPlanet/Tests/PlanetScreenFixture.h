/*
 * Builds a scene, camera, standard pipeline and planet manager on the renderer of the base
 * fixture, and drives them one frame at a time. SetUp makes each object after the ones it is
 * given, and TearDown drops them in the reverse order before the base shuts down. A test calls
 * frame() repeatedly until it returns true, then looks at the float target, which holds the last
 * image drawn.
 */
#pragma once
// Planets through the whole stack on the stand-in: planet manager, terrain and the standard rendering pipeline
// drawing into a 256 x 256 float target, with the scene graph installed for the suite on its own device.

#include "IPlanet/Materials/CPlanetMaterialManager.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CPlanetSurface.h"
#include "PlanetDrawFixture.h"

#include "IKernel/Entities/CEntityManager.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/ISceneGraph.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"
#include "ISceneGraph/Pipes/PostPasses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace PlanetScreenFixtureDetail
    {
        // Shared by the swap chain and the float target, so both stay square and match the
        // camera's aspect ratio of 1.
        constexpr std::uint32_t kScreenSize = 256;

        class PlanetOnScreen : public PlanetSceneDraw
        {
        protected:
            void SetUp() override
            {
                // The base goes first because renderer() is needed from the next lines on.
                PlanetSceneDraw::SetUp();
                m_chain = new CRecordingSwapChain(kScreenSize, kScreenSize);
                renderer()->setSwapChain(m_chain);
                m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), renderer(), &m_entities));
                m_camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("ScreenEye"));
                m_camera->setFieldOfView(static_cast<float>(std::numbers::pi / 3.0));
                m_camera->setAspectRatio(1.0f);
                m_camera->setNearPlane(1.0f);
                m_camera->setFarPlane(2000.0f);
                // A fixed exposure: the adaptation would not settle in the frames the terrain takes.
                m_camera->m_useAutoExposure = false;
                m_camera->m_apertureSize = -2.0f;
                m_scene->setCamera(m_camera.get());
                m_scene->getPipeManager()->createStandardRenderingPipe(m_pipe, CNameTag("ScreenPipeline"), CString(""));
                // A fatal failure here leaves m_manager and m_screen null. The test body is then
                // skipped, but TearDown still runs and copes with the null members.
                ASSERT_NE(m_pipe, nullptr) << s_shared->log();
                m_manager = CRefPtr<CPlanetManager>::adopt(new CPlanetManager(m_scene.get(), m_pipe.get(), false));
                m_screen = PostPasses::createTarget(renderer(), kScreenSize, kScreenSize, PostPasses::FormatRGBA32F);
            }

            void TearDown() override
            {
                // Users go before what they use: the manager was given the pipe and the scene, so
                // it is dropped ahead of both.
                m_screen = nullptr;
                m_manager = nullptr;
                m_pipe = nullptr;
                m_camera = nullptr;
                m_scene = nullptr;
                renderer()->setSwapChain(nullptr);
                if (m_chain != nullptr)
                {
                    // m_chain is a raw pointer, so its reference is given back by hand, and only
                    // after the renderer has let go of the chain.
                    m_chain->release();
                    m_chain = nullptr;
                }
                PlanetSceneDraw::TearDown();
            }

            // One frame as the application runs it; whether the planets' terrain was complete.
            bool frame()
            {
                const float dt = 1.0f / 60.0f;
                const bool complete = m_manager->update(m_camera.get(), dt);
                m_scene->update(dt);
                m_pipe->update(dt);
                // Status 1 means a frame is already open at this point, and beginFrame must not be
                // called a second time for it.
                if (renderer()->getFrameStatus() != 1)
                {
                    renderer()->beginFrame();
                }
                m_pipe->prepare(m_camera.get());
                renderer()->resetStates();
                PostPasses::bindTarget(renderer(), m_screen.get());
                renderer()->clear(true, true, true, SColorF(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
                m_pipe->render(m_camera.get());
                renderer()->bindDefaultRenderTargets();
                renderer()->endFrame();
                // Returning only after the drawing is done lets a test read m_screen straight
                // away.
                waitForDrawing();
                return complete;
            }

            // Declared ahead of m_scene, which keeps its address, so it is destroyed later than
            // the scene.
            CEntityManager m_entities{1};
            CRecordingSwapChain* m_chain = nullptr;
            CRefPtr<CScene> m_scene;
            CRefPtr<CPerspectiveCamera> m_camera;
            CRefPtr<CStandardRenderingPipe> m_pipe;
            CRefPtr<CPlanetManager> m_manager;
            CRefPtr<CRenderTargetView> m_screen;
        };
    } // namespace PlanetScreenFixtureDetail

} // namespace Orvane::Engine::Testing
