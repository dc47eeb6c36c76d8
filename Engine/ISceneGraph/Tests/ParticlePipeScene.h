#pragma once
// A scene on the suite's shared renderer whose camera sits at the origin looking along +z with a 90 degree
// view through a particle pipe, and the pipe's two passes into a small float target read back.

#include "IKernel/Entities/CEntityManager.h"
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
    class CParticlePipeSceneTest : public CSharedDeviceSuiteTest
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

        // After the test's own references: the pipe, the camera, the scene.
        void releaseScene()
        {
            m_pipe = nullptr;
            m_camera = nullptr;
            m_scene = nullptr;
        }

        // The particle pipe's two passes into a cleared float target; the texels (RGBA floats) read back. The
        // frame's draw calls are kept in m_draws.
        std::vector<float> drawParticles()
        {
            CDX11Renderer* renderer = sharedRenderer();
            static const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            bindFloatTargets(C_DRAW_SIZE, black);
            renderer->beginFrame();
            m_pipe->prepare(m_camera.get());
            m_pipe->render(m_camera.get());
            m_draws = renderer->getDrawCallCount();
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
        std::uint32_t m_draws = 0;
    };
} // namespace Orvane::Engine::Testing
