#pragma once
// A scene on the suite's shared renderer whose camera sits at the origin looking along +z with a 90 degree
// view through a particle pipe, an application over a game whose scene root hangs in it, and the pipe's two passes into a small float target read back.

#include "IEngine/CApplication.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CParticlePipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Tests/SharedDeviceSuite.h"

#include <cstdint>
#include <vector>

namespace Orvane::Engine::Testing
{
    class CParticlePipeDrawTest : public CSharedDeviceSuiteTest
    {
    protected:
        static constexpr std::uint32_t C_DRAW_SIZE = 32;

        void SetUp() override
        {
            CSharedDeviceSuiteTest::SetUp();
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), sharedRenderer(), &m_entities));
            m_camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("ParticleDrawEye"));
            m_camera->setNearPlane(0.5f);
            m_camera->setFarPlane(1000.0f);
            m_scene->setCamera(m_camera.get());
            m_scene->getPipeManager()->createParticlePipe(m_pipe, CNameTag());
        }

        // The application of the game, not the main one, with the scene and a scene root under its root.
        void makeApplication(CGame* game)
        {
            m_application = CRefPtr<CApplication>::adopt(new CApplication(game));
            m_application->m_isMainApplication = false;
            m_application->m_scene = m_scene;
            m_application->m_sceneRoot = m_scene->getResourceManager()->createTransformNode(CNameTag("ParticleDrawRoot"));
            m_scene->getRootNode()->addChild(m_application->m_sceneRoot.get());
        }

        // After the test's own references: the application, the material, the pipe, the camera, the scene.
        void releaseScene()
        {
            if (m_application)
            {
                m_application->m_camera = nullptr;
                m_application->m_sceneRoot = nullptr;
                m_application->m_scene = nullptr;
                m_application->shutdown();
                m_application = nullptr;
            }
            m_material = nullptr;
            m_pipe = nullptr;
            m_camera = nullptr;
            m_scene = nullptr;
        }

        // The particle pipe's two passes into a cleared float target; the texels read back.
        std::vector<float> drawParticles()
        {
            CDX11Renderer* renderer = sharedRenderer();
            static const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            bindFloatTargets(C_DRAW_SIZE, black);
            renderer->beginFrame();
            m_pipe->prepare(m_camera.get());
            m_pipe->render(m_camera.get());
            renderer->endFrame();
            return readFloatTarget();
        }

        static SVec4DF texel(const std::vector<float>& texels, std::uint32_t x, std::uint32_t y)
        {
            const float* at = texels.data() + (std::size_t{y} * C_DRAW_SIZE + x) * 4;
            return SVec4DF(at[0], at[1], at[2], at[3]);
        }

        CEntityManager m_entities{1};
        CRefPtr<CScene> m_scene;
        CRefPtr<CPerspectiveCamera> m_camera;
        CRefPtr<CParticlePipe> m_pipe;
        CRefPtr<CApplication> m_application;
        CRefPtr<CCompiledMaterial> m_material;
    };
} // namespace Orvane::Engine::Testing
