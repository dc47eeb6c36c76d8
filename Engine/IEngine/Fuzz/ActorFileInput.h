#pragma once
// Actor and scene files read by the actor loader of an application whose scene runs on the recording
// renderer, with test physics: as the fuzz target and the corpus replay in IEngine's tests run them. Engine
// exceptions are orderly refusals; anything else (a crash, a sanitizer report, a hang) is a finding.

#include "IEngine/CActorLoader.h"
#include "IEngine/CApplication.h"
#include "IEngine/TestSupport/SetupGame.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Fuzz/FileInput.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Tests/TempFolder.h"
#include "IPhysics/CPhysicsSpace.h"
#include "IPhysics/TestSupport/CTestPhysics.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Orvane::Engine::Fuzzing
{
    // The application, kept for a whole run; each input gets a loader of its own, so files it linked or
    // thruster models it read do not pile up.
    class CActorFileWorld
    {
    public:
        CActorFileWorld()
        {
            CNameManager::install();
            m_renderer = new Testing::CRecordingRenderer();
            m_renderer->init();
            m_application = CRefPtr<CApplication>::adopt(new CApplication(&m_game));
            m_application->m_isMainApplication = false;
            m_application->m_scene =
                CRefPtr<CScene>::adopt(new CScene(CNameTag(), m_renderer, m_application->m_actorManager.get()));
            CRefPtr<CTestPhysics> physics = CRefPtr<CTestPhysics>::adopt(new CTestPhysics());
            m_application->m_physics = physics;
            m_application->m_physicsSpace = CRefPtr<CPhysicsSpace>::adopt(physics->createSpace());
        }

        ~CActorFileWorld()
        {
            m_application->m_actorLoader = nullptr;
            m_application->m_physicsSpace = nullptr;
            m_application->m_physics = nullptr;
            m_application->shutdown();
            m_application = nullptr;
            m_renderer->release();
            CNameManager::uninstall();
        }

        CActorFileWorld(const CActorFileWorld&) = delete;
        CActorFileWorld& operator=(const CActorFileWorld&) = delete;

        // The bytes as an actor file, loaded and dropped.
        void run(const std::uint8_t* data, std::size_t size)
        {
            const std::string path = m_aliases.folder().path() + "/Actor.xml";
            if (!writeInputFile(path, data, size))
            {
                return;
            }
            m_application->m_actorLoader = CRefPtr<CActorLoader>::adopt(new CActorLoader(m_application.get()));
            try
            {
                SLoadedActor actor;
                m_application->m_actorLoader->loadActor(actor, CString(path.c_str()), CString("Client"), nullptr);
            }
            catch (const CException&)
            {
            }
            m_application->m_actorLoader = nullptr;
        }

    private:
        // Without the path aliases no path resolves; a test's own stay as they are.
        Testing::CAliasScope m_aliases;
        Testing::CSetupGame m_game;
        Testing::CRecordingRenderer* m_renderer = nullptr;
        CRefPtr<CApplication> m_application;
    };
} // namespace Orvane::Engine::Fuzzing
