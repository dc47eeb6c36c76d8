#pragma once
// A game and an actor manager that do what the sides' own do, as far as the shared code needs: the
// manager creates actors with their Common components and destroys them; the game is the shared game class.
// With an application whose scene runs on the recording renderer.

#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/CKorvessa.h"
#include "IEngine/CApplication.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/Properties/CPropertyManager.h"
#include "IODEPhysics/CODEPhysics.h"
#include "IPhysics/CPhysicsSpace.h"
#include "IPhysics/TestSupport/CTestPhysics.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "ISceneGraph/CScene.h"

namespace Orvane::Engine::Testing
{
    // The shared game's own answers to IGame.
    class CTestGame : public CKorvessa
    {
    };

    class CTestActorManager : public CGameActorManager
    {
    public:
        CTestActorManager(CApplication* application, CKorvessa* game, bool authority, const char* prefix)
            : CGameActorManager(application), m_game(game), m_prefix(prefix)
        {
            m_propertyManager = CRefPtr<CPropertyManager>::adopt(new CPropertyManager());
            m_propertyManager->setAuthority(authority);
        }

        CRefPtr<CMyEntity> createActor(std::uint32_t actorID, std::uint32_t classID) override
        {
            if (!checkActorID(actorID) || getActor(actorID) != nullptr)
            {
                return CRefPtr<CMyEntity>();
            }
            CRefPtr<CMyEntity> entity = m_entityManager.createEntity();
            m_actors.setAt(actorID, entity);
            const SActorClassEntry* actorClass = getActorClass(classID);
            m_lastCreateResult = actorClass != nullptr &&
                                 createComponent(m_game, actorID, classID, entity.get(),
                                                 actorClass->m_config->getRoot(), CString(m_prefix));
            return entity;
        }

        void destroyActorOfEntity(CMyEntity* entity) override
        {
            CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
            if (actorComp != nullptr)
            {
                destroyActor(actorComp->m_actorID);
            }
        }

        void destroyActor(std::uint32_t actorID) override
        {
            if (getActor(actorID) == nullptr)
            {
                return;
            }
            cancelSpawnRequest(actorID);
            m_actors[actorID] = nullptr;
            m_actors.free(actorID);
        }

        CKorvessa* m_game;
        const char* m_prefix;
        bool m_lastCreateResult = false;
    };

    // An application with a scene on the recording renderer, a game and its actor manager (server-side
    // when authority is set).
    class CTestWorld
    {
    public:
        explicit CTestWorld(bool authority = false, const char* prefix = "Client")
        {
            CNameManager::install();
            m_renderer = new CRecordingRenderer();
            m_renderer->init();
            m_game = CRefPtr<CTestGame>::adopt(new CTestGame());
            m_application = CRefPtr<CApplication>::adopt(new CApplication(m_game.get()));
            m_application->m_isMainApplication = false;
            m_application->m_scene =
                CRefPtr<CScene>::adopt(new CScene(CNameTag(), m_renderer, m_application->m_actorManager.get()));
            m_game->m_application = m_application.get();
            m_manager = CRefPtr<CTestActorManager>::adopt(
                new CTestActorManager(m_application.get(), m_game.get(), authority, prefix));
            m_game->m_actorManager = m_manager.get();
        }

        ~CTestWorld()
        {
            m_manager->removeAllActors();
            m_game->m_actorManager = nullptr;
            m_manager = nullptr;
            m_application->m_physicsSpace = nullptr;
            m_application->m_physics = nullptr;
            m_application->shutdown();
            m_application = nullptr;
            m_game = nullptr;
            m_renderer->release();
            CNameManager::uninstall();
        }

        CTestWorld(const CTestWorld&) = delete;
        CTestWorld& operator=(const CTestWorld&) = delete;

        // A test physics world with its main space, as the application's.
        CTestPhysicsSpace* makePhysics()
        {
            CRefPtr<CTestPhysics> physics = CRefPtr<CTestPhysics>::adopt(new CTestPhysics());
            m_application->m_physics = physics;
            m_application->m_physicsSpace = CRefPtr<CPhysicsSpace>::adopt(physics->createSpace());
            return static_cast<CTestPhysicsSpace*>(m_application->m_physicsSpace.get());
        }

        // A world of the real back end at the game's step, with its main space, as the application's;
        // bodies made afterwards take the gravity.
        CPhysicsSpace* makeODEPhysics(const SVec3DF& gravity, float timeStep = 1.0f / 64.0f)
        {
            CRefPtr<CODEPhysics> physics = CRefPtr<CODEPhysics>::adopt(new CODEPhysics(timeStep, 15.0f));
            physics->setGravity(gravity);
            m_application->m_physics = physics;
            m_application->m_physicsSpace = CRefPtr<CPhysicsSpace>::adopt(physics->createSpace());
            return m_application->m_physicsSpace.get();
        }

        CRecordingRenderer* m_renderer = nullptr;
        CRefPtr<CTestGame> m_game;
        CRefPtr<CApplication> m_application;
        CRefPtr<CTestActorManager> m_manager;
    };
} // namespace Orvane::Engine::Testing
