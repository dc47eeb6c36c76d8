#pragma once
// The scene graph's particle pipe scene with an application over a game whose scene root hangs in it.

#include "IEngine/CApplication.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "ISceneGraph/Tests/ParticlePipeScene.h"

namespace Orvane::Engine::Testing
{
    class CParticlePipeDrawTest : public CParticlePipeSceneTest
    {
    protected:
        // The application of the game, not the main one, with the scene and a scene root under its root.
        void makeApplication(CGame* game)
        {
            m_application = CRefPtr<CApplication>::adopt(new CApplication(game));
            m_application->m_isMainApplication = false;
            m_application->m_scene = m_scene;
            m_application->m_sceneRoot = m_scene->getResourceManager()->createTransformNode(CNameTag("ParticleDrawRoot"));
            m_scene->getRootNode()->addChild(m_application->m_sceneRoot.get());
        }

        // After the test's own references: the application, the material, then the scene's.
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
            CParticlePipeSceneTest::releaseScene();
        }

        CRefPtr<CApplication> m_application;
        CRefPtr<CCompiledMaterial> m_material;
    };
} // namespace Orvane::Engine::Testing
