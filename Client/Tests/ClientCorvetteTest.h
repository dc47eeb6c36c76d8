/*
 * The fixture's constructor fills the client from the bottom up: the data's assets, then the mesh
 * cache, weapons and effects, then the hull's materials and the camera, and then the actor manager
 * that makes ships from them. A test asks corvette() for a ship, moves it on with updateShip() or
 * runSystems(), and reads what it draws with through segmentMaterial() and parameter(). The client
 * and the application belong to the base fixture's world and outlive this one, so the destructor
 * takes back what was put into them, users before the things they use.
 */
#pragma once
// The game data's corvette built by the client actor manager over the test world, with the data's meshes,
// particle systems, weapons and effects: hull segments drawn with materials that hold the glow and paint
// values, skin materials by their names, a perspective camera, the event manager's reactions and a recording
// effect manager.

#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/CClientHardpointComponent.h"
#include "Client/Actors/CClientHullComponent.h"
#include "Client/Events/CClientEventManager.h"
#include "Client/TestSupport/CTestClientEffectManager.h"
#include "Client/TestSupport/CTestClientWeaponManager.h"
#include "Client/Tests/ClientGameTest.h"
#include "Client/Tests/GameDataAssets.h"
#include "Client/Tests/UserMaterial.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/CGameMeshCache.h"
#include "IKernel/Maths/Rand.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Resources/CTableOfContents.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Orvane::Engine::Testing
{
    class CClientCorvetteTest : public CClientGameTest
    {
    protected:
        CClientCorvetteTest()
        {
            CApplication& application = *m_world.m_application;
            // Comes before the hull mesh is looked up by name further down. m_assets holds the
            // references until the members are destroyed, after the destructor's body.
            m_assets = readGameDataAssets(m_world.m_renderer, application.m_scene.get());
            // The checks here are EXPECT because gtest's ASSERT macros return from the function,
            // which a constructor does not allow. The set-up therefore runs on after a failure.
            EXPECT_FALSE(m_assets.empty());
            m_client->m_meshCache = CRefPtr<CGameMeshCache>::adopt(new CGameMeshCache(m_client.get()));
            m_weapons = CRefPtr<CTestClientWeaponManager>::adopt(new CTestClientWeaponManager(m_client.get()));
            EXPECT_TRUE(m_weapons->loadWeapons("$Dev/Config/Weapons.xml"));
            m_client->m_weaponManager = m_weapons;
            m_effects = CRefPtr<CTestClientEffectManager>::adopt(new CTestClientEffectManager(m_client.get()));
            EXPECT_TRUE(m_effects->load("$Dev/Config/Effects.xml"));
            m_client->m_effectManager = m_effects;

            // The hull's segments draw with a material each; the corvette's object copies them for itself.
            m_hullMesh = m_world.m_renderer->getGeometryManager()->findStaticMesh(CNameTag("Ships/Corvette"));
            EXPECT_NE(m_hullMesh, nullptr);
            // The segments' and the skins' instances are all made from this one compiled material,
            // so each has the three parameters named here.
            m_hullMaterial = makeUserMaterial(m_world.m_renderer, "Tests/CorvetteHull",
                                              {"emissivepower", "PaintStrength"}, {"PaintColour"});
            // With no mesh the loop makes no pass and m_segmentMaterials stays empty; otherwise
            // its entry i belongs to segment i.
            for (std::uint32_t i = 0; m_hullMesh != nullptr && i < m_hullMesh->getSegmentCount(); ++i)
            {
                m_segmentMaterials.push_back(CRefPtr<CCompiledMaterialInstance>::adopt(
                    new CCompiledMaterialInstance(CNameTag::fromID(CNameTag::UnnamedID), m_hullMaterial.get())));
                m_hullMesh->getSegment(i)->setMaterialInstance(m_segmentMaterials.back().get());
            }
            for (const char* name : {"Materials/Ships/CorvetteDesert", "Materials/Ships/CorvetteNight"})
            {
                m_skinMaterials.push_back(CRefPtr<CCompiledMaterialInstance>::adopt(
                    new CCompiledMaterialInstance(CNameTag(name), m_hullMaterial.get())));
            }

            m_camera = application.m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("CorvetteEye"));
            // Half pi, a right angle in radians; with an aspect ratio of 1 the view is as wide as
            // it is high.
            m_camera->setFieldOfView(1.5707964f);
            m_camera->setAspectRatio(1.0f);
            application.m_scene->getRootNode()->addChild(m_camera.get());
            application.m_camera = m_camera;

            m_manager = CRefPtr<CClientActorManager>::adopt(new CClientActorManager(&application, m_client.get()));
            EXPECT_TRUE(m_manager->loadActorClasses("$Dev/Config/ActorsList.xml"));
            m_client->m_actorManager = m_manager.get();
            // Needs the class list loaded above. corvette() passes the number to createActor.
            m_corvetteClass = m_manager->findActorClass("Corvette");
            m_events = CRefPtr<CClientEventManager>::adopt(new CClientEventManager(m_client.get()));
            // A fixed seed, set last, so each test starts at the same place in the random sequence
            // however many numbers the set-up drew.
            Orvane::Engine::srand(5);
        }

        ~CClientCorvetteTest() override
        {
            m_events = nullptr;
            // The fixture's own references go first, so that none of them keeps a ship alive past
            // removeAllActors.
            m_corvettes.clear();
            m_manager->removeAllActors();
            // A test may give the client its audio, which the ships' sounds use until they go.
            m_client->m_audioManager = nullptr;
            m_world.m_application->m_soundManager = nullptr;
            m_client->m_actorManager = nullptr;
            m_manager = nullptr;
            CApplication& application = *m_world.m_application;
            application.m_camera = nullptr;
            // A test may have moved or detached the camera, so its present parent is asked and not
            // the root node.
            if (m_camera->getParent() != nullptr)
            {
                m_camera->getParent()->removeChild(m_camera.get());
            }
            // Members are destroyed in reverse order of declaration, so m_segmentMaterials goes
            // before m_hullMesh; the segments must let go of the instances while these still
            // exist.
            for (std::uint32_t i = 0; m_hullMesh != nullptr && i < m_hullMesh->getSegmentCount(); ++i)
            {
                m_hullMesh->getSegment(i)->setMaterialInstance(nullptr);
            }
            m_client->m_effectManager = nullptr;
            m_effects = nullptr;
            m_client->m_weaponManager = nullptr;
            m_weapons->clear();
            m_weapons = nullptr;
            m_client->m_meshCache = nullptr;
            // This fixture's manager has gone by now and the application lives on, so its loader
            // must point at the world's own manager again.
            application.m_actorLoader = m_world.m_manager.get();
        }

        // A corvette at the position with its engine on.
        CMyEntity* corvette(std::uint32_t actorID, const SVec3DD& position)
        {
            // The vector's reference keeps the ship alive for the raw pointer returned, until the
            // destructor clears it.
            m_corvettes.push_back(m_manager->createActor(actorID, m_corvetteClass));
            CMyEntity* entity = m_corvettes.back().get();
            EXPECT_NE(entity, nullptr);
            component<CActorComponent>(entity)->setPosition(position, 1);
            component<CEngineComponent>(entity)->m_powerState.setStoredValues(TPowerState::On);
            return entity;
        }

        // The client hull's and hardpoints' updates of one ship on this thread, where no job of the frame holds
        // the client lock that their teardowns only try.
        static void updateShip(CMyEntity* entity, float dt)
        {
            CClientHullComponent::updateClientHull(dt, entity);
            CClientHardpointComponent::updateClientHardpoint(dt, entity);
        }

        CClientHullComponent* hull(CMyEntity* entity) const { return component<CClientHullComponent>(entity); }

        CObject* object(CMyEntity* entity) const
        {
            // Null when the ship's node is not a CObject.
            return dynamic_cast<CObject*>(component<CNodeComponent>(entity)->m_node.get());
        }

        // The material segment i of the ship's first level draws with.
        CCompiledMaterialInstance* segmentMaterial(CMyEntity* entity, std::uint32_t i) const
        {
            // Goes through the ship's own mesh instance and not m_hullMesh, since the object draws
            // with its copies of the materials.
            auto* instance = dynamic_cast<CStaticMeshInstance*>(object(entity)->getMeshInstance());
            return instance->getSegment(i)->getMaterialInstance();
        }

        float parameter(CMyEntity* entity, std::uint32_t segment, const char* name) const
        {
            // Gives the first component only: for a colour such as PaintColour that is x, and the
            // others need userParameter itself.
            return userParameter(*segmentMaterial(entity, segment), name).x;
        }

        // Applies the queued tree changes and runs every system once, as the actor manager's frame does.
        void runSystems(float dt)
        {
            // The first call puts nodes queued before the frame into the tree for the systems to
            // find; the second does the same for what the systems queued, so a test sees the
            // finished tree.
            m_world.m_application->m_scene->applyQueuedTreeChanges();
            m_manager->m_entityManager.update(dt);
            m_world.m_application->m_scene->applyQueuedTreeChanges();
        }

        // The order of these members matters: they are made from the top down before the
        // constructor's body runs, and destroyed from the bottom up.
        CResourceLocationManager m_locations;
        std::vector<CRefPtr<CNamed>> m_assets;
        CRefPtr<CTestClientWeaponManager> m_weapons;
        CRefPtr<CTestClientEffectManager> m_effects;
        CRefPtr<CStaticMesh> m_hullMesh;
        CRefPtr<CCompiledMaterial> m_hullMaterial;
        std::vector<CRefPtr<CCompiledMaterialInstance>> m_segmentMaterials;
        std::vector<CRefPtr<CCompiledMaterialInstance>> m_skinMaterials;
        CRefPtr<CPerspectiveCamera> m_camera;
        CRefPtr<CClientActorManager> m_manager;
        CRefPtr<CClientEventManager> m_events;
        std::uint32_t m_corvetteClass = 0;
        std::vector<CRefPtr<CMyEntity>> m_corvettes;
    };
} // namespace Orvane::Engine::Testing
