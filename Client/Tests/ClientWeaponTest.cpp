// The client's weapon visuals, shot particles and lights, chaff and the terrain-ray queue, over the test
// world's scene on the recording renderer: what is loaded, placed in the scene and released where.
#include "Client/CClient.h"
#include "Client/Game/CClientChaff.h"
#include "Client/Game/CClientProjectile.h"
#include "Client/Game/CClientProjectileRaycastQueue.h"
#include "Client/Game/CClientWeapon.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/SLoginParameters.h"
#include "Client/TestSupport/CHeadlessClientTest.h"
#include "Client/TestSupport/CTestClientWeaponManager.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/CGameMeshCache.h"
#include "Common/Game/CGameWeaponManager.h"
#include "Common/Tests/ActorClassTest.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Resources/CTableOfContents.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/System/CFileStream.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CThread.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Resources/Procedural/Noise.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISound/C3DSoundComponent.h"
#include "ISound/TestSupport/CTestSound.h"
#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // A queue whose rays wait at a gate and are noted in order.
    class CGatedRaycastQueue : public CClientProjectileRaycastQueue
    {
    public:
        using CClientProjectileRaycastQueue::CClientProjectileRaycastQueue;

        // Notes the shot's id and then holds the calling thread until the gate opens. No ray is
        // cast, so the shot's impact fields stay as they were, and a test can look at the queue
        // while a job is known to be busy.
        void raycastPlanet(CClientProjectile* projectile) override
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The id goes in before the wait, so waitForRays() counts a ray that has entered but
            // is still held at the gate.
            m_order.push_back(projectile->m_projectileID);
            m_entered.notify_all();
            // The wait gives the mutex back while it sleeps, so open(), order() and waitForRays()
            // can get in. The predicate lets a ray that arrives after open() pass straight
            // through.
            m_opened.wait(lock, [this] { return m_open; });
        }

        // Opens the gate for good: nothing sets m_open back to false, so later rays no longer
        // wait.
        void open()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
            m_opened.notify_all();
        }

        // Waits until at least this many rays have entered since the queue was made, and returns
        // false after ten seconds, so that a stuck job fails the test instead of hanging it.
        bool waitForRays(std::size_t count)
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            return m_entered.wait_for(lock, std::chrono::seconds(10), [&] { return m_order.size() >= count; });
        }

        // Hands out a copy made under the lock, because a job on another thread may be appending
        // at the same moment.
        std::vector<std::int32_t> order()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_order;
        }

    private:
        // Guards m_open and m_order; both condition variables wait on it.
        std::mutex m_mutex;
        std::condition_variable m_entered;
        std::condition_variable m_opened;
        bool m_open = false;
        std::vector<std::int32_t> m_order;
    };

    // The test world's scene with a scene root, a client with its player and the client's weapon records,
    // the game's gun mesh under a few names and two particle systems of one user parameter.
    class ClientWeaponTest : public CActorClassTest
    {
    protected:
        // Builds the scene root first, then the client, then the manager over the client, and last
        // the assets. Loading a weapon puts its shot instance under the scene root and finds
        // meshes and effects by name, so these must stand before a test calls load() or
        // loadList().
        ClientWeaponTest()
        {
            CApplication& application = *m_world.m_application;
            CScene* scene = application.m_scene.get();
            CRefPtr<CTransformNode> root = scene->getResourceManager()->createTransformNode(CNameTag("WeaponTestRoot"));
            scene->getRootNode()->addChild(root.get());
            application.m_sceneRoot = root;
            m_client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), CString((m_folder / "none.xml").c_str())));
            m_client->m_application = m_world.m_application.get();
            m_client->m_actorManager = m_world.m_manager.get();
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            m_manager = CRefPtr<CTestClientWeaponManager>::adopt(new CTestClientWeaponManager(m_client.get()));

            // One mesh file is read under three names, so that each LOD level can name a mesh of
            // its own without three files.
            for (const char* name : {"Weapons/TestGun", "Weapons/TestGunFar", "Weapons/TestGunFarther"})
            {
                CFileStream file(TStreamAccess::Read, ORVANE_SOURCE_DIR "/Data/Dev/Meshes/Weapons/Gun.orsm");
                m_meshes.push_back(CStaticMesh::read(CNameTag(name), m_world.m_renderer, file));
                EXPECT_TRUE(m_meshes.back());
            }
            for (const char* name : {"Effects/TestShot", "Effects/TestMuzzle"})
            {
                auto system = CRefPtr<CParticleSystem>::adopt(new CParticleSystem(scene, CNameTag(name), 1));
                CRefPtr<CParticleEmitter> emitter = system->createEmitter(CNameTag());
                // A start burst and detaching are switched on here so that the tests can see a
                // weapon's shot instance turn both off for itself.
                emitter->m_startCount = 5;
                system->m_detachWhenDone = true;
                // The order matters: m_systems[0] is the shot effect and m_systems[1] the muzzle
                // effect, and the tests compare pointers by these indices.
                m_systems.push_back(system);
            }
            // Taken last, so that whatever the setup wrote is left out of log() and a test can ask
            // for an empty log.
            m_logStart = m_log.read().size();
        }

        // Takes things down from the user to the used: the queue was built over the manager, the
        // manager and the player over the client, each with a plain pointer. The assets follow
        // once the weapons that refer to them are gone, and the actors last.
        ~ClientWeaponTest() override
        {
            m_queue = nullptr;
            m_manager->clear();
            m_manager = nullptr;
            m_client->m_player = nullptr;
            m_client->m_actorManager = nullptr;
            m_client = nullptr;
            m_systems.clear();
            m_meshes.clear();
            m_actors.clear();
            manager().removeAllActors();
        }

        CApplication& application() const { return *m_world.m_application; }
        // What was logged since the world was set up.
        std::string log() const { return m_log.read().substr(m_logStart); }
        CSceneNode* sceneRoot() const { return application().m_sceneRoot.get(); }

        // Loads one "Weapon" element into a client weapon of its own.
        CRefPtr<CClientWeapon> load(const std::string& element, bool expected = true)
        {
            // The document lives only for this call, so the tests read the weapon's values after
            // the XML is gone.
            CXML xml(element.c_str(), static_cast<std::uint32_t>(element.size()));
            auto weapon = CRefPtr<CClientWeapon>::adopt(new CClientWeapon(m_manager.get(), 0));
            // The weapon is returned even when the load fails as expected; such a weapon is only
            // partly filled in, and the failure cases don't look at it.
            EXPECT_EQ(weapon->load(xml.getRoot()), expected) << log();
            return weapon;
        }

        // The list of these weapons, loaded as the game loads its list.
        void loadList(const std::string& weapons)
        {
            // A failed ASSERT leaves only this helper, not the calling test, so the tests that go
            // on to use weapon(0) depend on the load having worked.
            ASSERT_TRUE(m_manager->loadWeapons(CString(write("Weapons.xml", "<Weapons>" + weapons + "</Weapons>").c_str())));
        }

        CRefPtr<CClientProjectile> fire(const SVec3DD& position, const SVec3DD& velocity, std::int32_t owner = -1,
                                        const SQuaternionF& orientation = SQuaternionF())
        {
            return m_manager->fire(position, velocity, owner, orientation);
        }

        CRefPtr<CClient> m_client;
        CRefPtr<CTestClientWeaponManager> m_manager;
        // For tests that make a queue of their own. The base type lets it hold the gated queue
        // too, and the destructor drops it before the manager.
        CRefPtr<CClientProjectileRaycastQueue> m_queue;
        std::vector<CRefPtr<CStaticMesh>> m_meshes;
        std::vector<CRefPtr<CParticleSystem>> m_systems;
        std::vector<CRefPtr<CMyEntity>> m_actors;
        std::size_t m_logStart = 0;
    };

    // The scale differs on each axis, so a swapped axis would show. The light cutoff of 4 gives an
    // intensity of 2048 x 4 x 4 = 32768, and the light quality is left out to get its default of
    // 4.
    const char* const s_shotGun = "<Weapon><ID>Gun</ID><Shot><Name>Effects/TestShot</Name><Speed>100</Speed>"
                                  "<LifeTime>2</LifeTime><Offset>0.5</Offset><Scale X='2' Y='3' Z='4'/>"
                                  "<LightColor X='1' Y='0.5' Z='0.25'/><LightCutoff>4</LightCutoff></Shot></Weapon>";
} // namespace

// Checks the value each visual field gets when its key is absent. The shot is of type Object
// because a projectile without an effect name fails to load.
TEST_F(ClientWeaponTest, AWeaponWithoutVisualKeysLoadsWithItsDefaults)
{
    CRefPtr<CClientWeapon> weapon = load("<Weapon><ID>Plain</ID><Shot><Type>Object</Type></Shot></Weapon>");
    for (const SWeaponMeshSet* set : {&weapon->m_attachMeshSet, &weapon->m_baseMeshSet, &weapon->m_barrelMeshSet})
    {
        EXPECT_EQ(set->m_levels.getSize(), 0u);
    }
    EXPECT_EQ(weapon->m_icon.getID(), CNameTag().getID());
    EXPECT_TRUE(weapon->m_showReticle);
    // A missing sound name falls back to a named sound, not to an empty tag.
    EXPECT_EQ(weapon->m_sound, CNameTag("GenericAction"));
    EXPECT_EQ(weapon->m_soundVariantCount, -1);
    EXPECT_FALSE(weapon->m_muzzleEffect);
    // A cutoff c gives 2048 x c x c, so the default equals that of a cutoff of 50: 50 x 50 = 2500.
    // The shot's light below has the same default.
    EXPECT_FLOAT_EQ(weapon->m_muzzleLightIntensity, 2048.0f * 2500.0f);
    EXPECT_FLOAT_EQ(weapon->m_muzzleLightDuration, 0.1f);
    EXPECT_FALSE(weapon->m_shotEffect);
    EXPECT_FALSE(weapon->m_shotInstance);
    EXPECT_EQ(weapon->m_shotLightQuality, 4);
    EXPECT_FLOAT_EQ(weapon->m_shotLightIntensity, 2048.0f * 2500.0f);
    // Goes through the whole array, so the materials that take their values from Metal are checked
    // too when Metal itself has no keys.
    for (const SWeaponImpact& impact : weapon->m_impacts)
    {
        EXPECT_EQ(impact.m_effect.getID(), CNameTag().getID());
        EXPECT_EQ(impact.m_scale, 1.0f);
        EXPECT_EQ(impact.m_bounceEffectScale, 1.0f);
        EXPECT_EQ(impact.m_bounce, 0.0f);
    }
    // A new weapon starts at 1; the load writes 0 for a missing key.
    EXPECT_EQ(CClientWeapon(m_manager.get(), 1).m_smokeDamageScale, 1.0f);
    EXPECT_EQ(weapon->m_smokeDamageScale, 0.0f);
    // Absent keys are normal and must not be logged, or the other tests that ask for an empty log
    // would fail.
    EXPECT_EQ(log(), "");
}

// Loads one weapon with nearly every visual key, then follows what it made: the mesh sets, the
// shot instance in the scene and the object built for a hardpoint. Some keys are left out on
// purpose, such as the shot scale's Z and the shield's bounce, to show which default fills the
// gap.
TEST_F(ClientWeaponTest, VisualKeysLoadMeshesEffectsLightsAndImpacts)
{
    application().m_lodFactor = 0.5f;
    CRefPtr<CClientWeapon> weapon = load(
        "<Weapon><ID>Gun</ID><Name>Autocannon</Name>"
        "<Mesh><Barrel Mesh='Weapons/TestGun'><LOD Level='3' Mesh='Weapons/TestGunFar'/></Barrel>"
        "<Base Mesh='Weapons/TestGunFar'><LODPower>2</LODPower><LOD Level='1' Mesh='Weapons/TestGunFarther'/></Base></Mesh>"
        "<Icon>GunIcon</Icon><ShowReticle>0</ShowReticle>"
        "<Sound><Name>GunFire</Name><PostFixRandomCount>3</PostFixRandomCount><DistRangeScale>2.5</DistRangeScale></Sound>"
        "<Muzzle><Effect>Effects/TestMuzzle</Effect><Scale>1.5</Scale><Offset>0.25</Offset><LightCutoff>10</LightCutoff>"
        "<LightColor X='0.5'/><LightDuration>0.2</LightDuration></Muzzle>"
        "<Shot><Name>Effects/TestShot</Name><Scale X='2' Y='3'/><Offset>0.75</Offset><LightQuality>1</LightQuality>"
        "<LightIntensity>300</LightIntensity></Shot>"
        "<Impact><Metal><Effect>Sparks</Effect><Scale>2</Scale><Bounce>0.5</Bounce></Metal>"
        "<Shield><Effect>Ripple</Effect><EffectSelf>Flash</EffectSelf><ScaleSelf>3</ScaleSelf></Shield>"
        "<SmokeDamageScale>0.3</SmokeDamageScale></Impact></Weapon>");

    // Level 3 without 1 and 2: four entries, the middle two empty; the power is 6 (or the key) times the LOD scale.
    ASSERT_EQ(weapon->m_barrelMeshSet.m_levels.getSize(), 4u);
    EXPECT_TRUE(weapon->m_barrelMeshSet.m_levels[0]);
    // The gaps are kept so that a slot's index is its LOD level. Code that walks the levels has to
    // expect null entries between filled ones.
    EXPECT_FALSE(weapon->m_barrelMeshSet.m_levels[1]);
    EXPECT_FALSE(weapon->m_barrelMeshSet.m_levels[2]);
    EXPECT_TRUE(weapon->m_barrelMeshSet.m_levels[3]);
    // No LODPower key, so 6 x the factor of 0.5 set above = 3. The factor goes in during the load,
    // which is why the test sets it first.
    EXPECT_EQ(weapon->m_barrelMeshSet.m_lodPower, 3.0f);
    EXPECT_EQ(weapon->m_baseMeshSet.m_levels.getSize(), 2u);
    // With the key: 2 x 0.5 = 1.
    EXPECT_EQ(weapon->m_baseMeshSet.m_lodPower, 1.0f);
    EXPECT_EQ(weapon->m_attachMeshSet.m_levels.getSize(), 0u);

    EXPECT_EQ(weapon->m_icon, CNameTag("GunIcon"));
    EXPECT_FALSE(weapon->m_showReticle);
    EXPECT_EQ(weapon->m_sound, CNameTag("GunFire"));
    EXPECT_EQ(weapon->m_soundVariantCount, 3);
    EXPECT_EQ(weapon->m_soundDistanceScale, 2.5f);
    // The same object as the fixture's: the effect is looked up by name and shared, not copied.
    EXPECT_EQ(weapon->m_muzzleEffect.get(), m_systems[1].get());
    EXPECT_EQ(weapon->m_muzzleScale, 1.5f);
    EXPECT_EQ(weapon->m_muzzleOffset, 0.25f);
    // From the cutoff of 10: 2048 x 10 x 10 = 204800.
    EXPECT_FLOAT_EQ(weapon->m_muzzleLightIntensity, 204800.0f);
    EXPECT_EQ(weapon->m_muzzleLightColor.getSamples()[0], 0.5f);
    // Only X was given; a channel left out stays at full strength.
    EXPECT_EQ(weapon->m_muzzleLightColor.getSamples()[1], 1.0f);
    EXPECT_EQ(weapon->m_muzzleLightDuration, 0.2f);
    EXPECT_EQ(weapon->m_shotEffect.get(), m_systems[0].get());
    EXPECT_EQ(weapon->m_shotScale.x, 2.0f);
    EXPECT_EQ(weapon->m_shotScale.y, 3.0f);
    // Z was left out of the scale and becomes 1, not 0, which would flatten the shot.
    EXPECT_EQ(weapon->m_shotScale.z, 1.0f);
    EXPECT_EQ(weapon->m_shotOffset, 0.75f);
    EXPECT_EQ(weapon->m_shotLightQuality, 1);
    // An intensity given by its own key is taken as it stands; the 2048 applies only when it is
    // worked out from a cutoff.
    EXPECT_EQ(weapon->m_shotLightIntensity, 300.0f);

    // Shield has its own values; Rock, Surface and Liquid take Metal's.
    for (const TImpactMaterial material : {TImpactMaterial::Metal, TImpactMaterial::Rock, TImpactMaterial::Surface,
                                           TImpactMaterial::Liquid})
    {
        const SWeaponImpact& impact = weapon->m_impacts[static_cast<std::uint32_t>(material)];
        EXPECT_EQ(impact.m_effect, CNameTag("Sparks"));
        EXPECT_EQ(impact.m_scale, 2.0f);
        EXPECT_EQ(impact.m_bounce, 0.5f);
        EXPECT_EQ(impact.m_selfScale, 1.0f);
    }
    const SWeaponImpact& shield = weapon->m_impacts[static_cast<std::uint32_t>(TImpactMaterial::Shield)];
    EXPECT_EQ(shield.m_effect, CNameTag("Ripple"));
    EXPECT_EQ(shield.m_selfEffect, CNameTag("Flash"));
    EXPECT_EQ(shield.m_selfScale, 3.0f);
    // Once Shield has an element of its own, a key missing there goes to the plain default and not
    // to Metal's value: 1 here instead of 2, and a bounce of 0 instead of 0.5.
    EXPECT_EQ(shield.m_scale, 1.0f);
    EXPECT_EQ(shield.m_bounce, 0.0f);
    EXPECT_FLOAT_EQ(weapon->m_smokeDamageScale, 0.3f);

    // The shot instance shows only the shots' particles and stays in the scene while it has none.
    CParticleSystemInstance* instance = weapon->m_shotInstance.get();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getParent(), sceneRoot());
    EXPECT_EQ(instance->m_groupMask, 2u);
    // The fixture's system asks to detach when done. The instance must not take that over, or it
    // would leave the scene whenever no shot is in flight and later shots would not be drawn.
    EXPECT_FALSE(instance->m_detachWhenDone);
    // The system's start count is 5; if the instance kept it, five particles would appear that
    // belong to no shot.
    EXPECT_EQ(instance->getEmitterInstanceAt(0)->m_pendingStartCount, 0u);
    // An update without live particles is the moment at which a detaching instance would go, so
    // the parent is checked again after it.
    instance->update(0.1f);
    EXPECT_EQ(instance->getLiveParticleCount(), 0u);
    EXPECT_EQ(instance->getParent(), sceneRoot());

    // A hardpoint's object: the level-0 mesh with the further levels in their slots and the set's power.
    CRefPtr<CObject> object = weapon->createMeshObject(weapon->m_barrelMeshSet);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->getMeshInstance(), static_cast<CRenderObject*>(weapon->m_barrelMeshSet.m_levels[0].get()));
    // The far mesh sits in slot 3 of the object as it did in the set, with slots 1 and 2 skipped.
    EXPECT_EQ(object->getLodMesh(3).get(), static_cast<CRenderObject*>(weapon->m_barrelMeshSet.m_levels[3].get()));
    EXPECT_EQ(object->m_lodPower, 3.0f);
    EXPECT_EQ(log(), "");

    // The weapon takes its instance out of the scene when it goes.
    CRefPtr<CParticleSystemInstance> kept(instance);
    // The extra reference keeps the instance alive past its weapon; without it there would be
    // nothing left to ask for a parent.
    weapon = nullptr;
    EXPECT_EQ(kept->getParent(), nullptr);
}

// Runs each kind of missing asset through a load that must fail, then checks that one bad
// definition in a list does not take the good ones with it. The last table entry is a projectile
// without a name: it fails with an empty name in the message, while an Object shot loads without
// one.
TEST_F(ClientWeaponTest, MissingMeshesAndEffectsFailTheLoadWithTheirMessage)
{
    const struct
    {
        const char* element;
        const char* message;
    } cases[] = {
        {"<Mesh><Attach Mesh='Weapons/Nothing'/></Mesh>",
         "Warning: Cannot find weapon mesh 'Weapons/Nothing' for weapon 'Broken'"},
        {"<Mesh><Barrel Mesh='Weapons/TestGun'><LOD Level='1' Mesh='Weapons/NoLod'/></Barrel></Mesh>",
         "Warning: Cannot find LOD weapon mesh 'Weapons/NoLod' for weapon 'Broken'"},
        {"<Muzzle><Effect>Effects/NoFlash</Effect></Muzzle>",
         "Cannot find muzzle effect 'Effects/NoFlash' for weapon 'Broken'"},
        {"<Shot><Name>Effects/NoShot</Name></Shot>", "Cannot find shot effect 'Effects/NoShot' for weapon 'Broken'"},
        {"<Shot><Type>Projectile</Type></Shot>", "Cannot find shot effect '' for weapon 'Broken'"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.element);
        load(std::string("<Weapon><ID>Broken</ID>") + test.element + "</Weapon>", false);
        // The log grows from case to case, which does no harm here: the five messages differ, so
        // an earlier one cannot stand in for a later one.
        EXPECT_NE(log().find(test.message), std::string::npos) << log();
    }
    // A failed definition is dropped: the next one takes its id.
    loadList("<Weapon><ID>Broken</ID><Muzzle><Effect>Effects/NoFlash</Effect></Muzzle></Weapon>" + std::string(s_shotGun));
    // The list load itself succeeds, as loadList() asserts, although its first definition failed.
    // Weapon ids therefore count the loaded definitions, not the elements in the file.
    ASSERT_EQ(m_manager->getWeapons().getSize(), 1u);
    EXPECT_EQ(m_manager->weapon(0)->m_id, CNameTag("Gun"));

    // A LOD without a mesh is refused by an exception.
    EXPECT_THROW(load("<Weapon><ID>Broken</ID><Mesh><Barrel Mesh='Weapons/TestGun'><LOD Level='1'/></Barrel></Mesh></Weapon>",
                      false),
                 CInvalidOperationException);
    // An empty reticle key keeps the reticle; an Object shot needs no effect.
    EXPECT_TRUE(load("<Weapon><ID>Quiet</ID><ShowReticle></ShowReticle><Shot><Type>Object</Type></Shot></Weapon>")
                    ->m_showReticle);
}

// Loads the real weapon list against the real assets, so a renamed mesh or effect in the data
// shows up here. The assets have to be read first, because the weapons find them by name.
TEST_F(ClientWeaponTest, EveryWeaponOfTheGameDataLoadsWithItsMeshesAndEffects)
{
    // The static meshes and particle systems of the table of contents, read as the client's start does.
    CFileUtils::setAlias("Dev", CString(ORVANE_SOURCE_DIR "/Data/Dev"));
    CResourceLocationManager locations;
    CResourceLocationManager::registerFactory(CNameTag("File"), &CFileResourceLocation::createFromXML);
    std::unique_ptr<CTableOfContents> table(loadTableOfContents("$Dev/toc.xml"));
    ASSERT_NE(table, nullptr);
    // Holds the meshes and systems for the whole test; it is a local, so the weapons have to be
    // cleared before it goes out of scope.
    std::vector<CRefPtr<CNamed>> assets;
    table->visit(CTableOfContents::TVisitor(
                     [&](CNameTag id, const STOCEntry& entry, void*)
                     {
                         CRefPtr<CStream> stream = entry.location->openStream();
                         // Inside the lambda a failed ASSERT ends only this entry's visit; the
                         // table goes on to the next entry.
                         ASSERT_NE(stream, nullptr);
                         if (entry.type == static_cast<std::int32_t>(CNameTag("StaticMesh").getID()))
                         {
                             assets.push_back(CRefPtr<CNamed>(CStaticMesh::read(id, m_world.m_renderer, *stream).get()));
                         }
                         else if (entry.type == static_cast<std::int32_t>(CNameTag(CParticleSystem::TypeName).getID()))
                         {
                             auto system = CRefPtr<CParticleSystem>::adopt(
                                 new CParticleSystem(application().m_scene.get(), id, 0));
                             system->loadStream(*stream);
                             assets.push_back(CRefPtr<CNamed>(system.get()));
                         }
                         else
                         {
                             // Materials are the renderer's to load.
                             return;
                         }
                         // Reached only by the two branches that append; the else branch has
                         // returned by then, so back() is the asset just read.
                         EXPECT_TRUE(assets.back());
                     }),
                 nullptr);
    // The shared load reads the barrel's sockets through the game's mesh cache.
    m_client->m_meshCache = CRefPtr<CGameMeshCache>::adopt(new CGameMeshCache(m_client.get()));
    ASSERT_TRUE(m_manager->loadWeapons("$Dev/Config/Weapons.xml"));
    // The cache is needed for the load alone and was built over the client, so it goes while the
    // client still stands.
    m_client->m_meshCache = nullptr;
    // Aliases are shared by the whole process; left in place, this one would carry over into later
    // tests.
    CFileUtils::removeAlias("Dev");
    // Guards the indices used below. Since a failed definition is dropped from the list, a smaller
    // count means that one did not load, and the log printed with it says why.
    ASSERT_EQ(m_manager->getWeapons().getSize(), 6u) << log();
    // The mesh cache notes the sockets it read; nothing is missing.
    for (const char* complaint : {"Warning", "Cannot", "Error", "Assert"})
    {
        EXPECT_EQ(log().find(complaint), std::string::npos) << log();
    }
    CClientWeapon* gun = m_manager->weapon(0);
    // A fixed mount draws its attach mesh: the node its muzzle flash hangs on.
    EXPECT_EQ(gun->m_attachMeshSet.m_levels.getSize(), 1u);
    EXPECT_TRUE(gun->m_muzzleEffect);
    EXPECT_TRUE(gun->m_shotInstance);
    EXPECT_TRUE(m_manager->weapon(1)->m_shotInstance);
    // A weapon without a shot instance is a valid result, as with the Object shots above, so users
    // of m_shotInstance have to allow for null.
    EXPECT_FALSE(m_manager->weapon(2)->m_shotInstance);
    // Done by hand because the asset list dies at the end of this test, before the fixture's
    // destructor clears the manager.
    m_manager->m_weapons.clear();
}

// Follows a shot's particle from firing to release. The particle is tied to the life of the
// projectile object, not to its own lifetime or to the manager's list: it goes when the last
// reference to the projectile goes.
TEST_F(ClientWeaponTest, AShotIsOneParticleOfItsWeaponsInstanceUntilItGoes)
{
    loadList(s_shotGun);
    CClientWeapon* weapon = m_manager->weapon(0);
    CParticleSystemInstance* instance = weapon->m_shotInstance.get();
    ASSERT_NE(instance, nullptr);
    // Turned a quarter about y: its forward axis is +x.
    const SQuaternionF turn(0.0f, std::sin(0.25f * 3.14159265f), 0.0f, std::cos(0.25f * 3.14159265f));
    CRefPtr<CClientProjectile> shot = fire(SVec3DD(10.0, 20.0, 30.0), SVec3DD(100.0, 0.0, 0.0), -1, turn);
    ASSERT_TRUE(shot);
    ASSERT_NE(shot->m_particleIndex, -1);
    // The index is -1 for a shot without a particle, so the cast to unsigned is only valid after
    // the assertion above.
    const auto index = static_cast<std::uint32_t>(shot->m_particleIndex);
    const SParticle& particle = instance->getParticle(index);
    const SVec3DF forward = turn.toMatrix().getRowXYZ(2);
    EXPECT_NEAR(forward.x, 1.0f, 1e-6f);
    // The particle trails the drawn shot by the weapon's offset along its forward axis: here x is
    // 0.5 less than the shot's and z is unchanged.
    const SVec3DD expected = shot->m_renderPosition - SVec3DD(forward).scaled(0.5);
    EXPECT_NEAR(particle.m_position.x, expected.x, 1e-9);
    EXPECT_NEAR(particle.m_position.z, expected.z, 1e-9);
    // The particle's velocity holds the direction only, with length 1, and not the shot's speed of
    // 100; the shot moves its particle itself.
    EXPECT_NEAR(particle.m_velocity.x, 1.0f, 1e-6f);
    EXPECT_NEAR(particle.m_alignDir.x, 1.0f, 1e-6f);
    EXPECT_EQ(particle.m_size.x, 2.0f);
    EXPECT_EQ(particle.m_size.y, 3.0f);
    EXPECT_EQ(particle.m_size.z, 4.0f);
    EXPECT_EQ(particle.m_lifeRatio, 0.0f);
    EXPECT_EQ(particle.m_lifeTime, 2.0f);
    // The scale is also passed on as the system's first user parameter, with w left at 0. That is
    // why the fixture makes its systems with one parameter.
    const SVec4DF* parameter = instance->getParticleData(0, index);
    EXPECT_EQ(parameter->x, 2.0f);
    EXPECT_EQ(parameter->z, 4.0f);
    EXPECT_EQ(parameter->w, 0.0f);
    EXPECT_EQ(instance->getLiveParticleCount(), 1u);

    // The particle lives as long as the shot, past its own lifetime, and dies with it.
    instance->update(1.5f);
    // Two steps of 1.5 make 3 seconds, past the particle's lifetime of 2; an ordinary particle
    // would be gone by now.
    instance->update(1.5f);
    EXPECT_EQ(instance->getLiveParticleCount(), 1u);
    CRefPtr<CClientProjectile> second = fire(SVec3DD(0.0, 0.0, 0.0), SVec3DD(0.0, 0.0, 100.0));
    EXPECT_EQ(instance->getLiveParticleCount(), 2u);
    // The manager lets go of both shots, but the locals still hold them, so both particles stay
    // until each reference is dropped.
    m_manager->clear();
    shot = nullptr;
    EXPECT_EQ(instance->getLiveParticleCount(), 1u);
    // Freeing the first shot's particle must leave the second shot's index pointing at its own
    // particle. This shot is not turned, so the offset of 0.5 lies along z.
    EXPECT_EQ(instance->getParticle(static_cast<std::uint32_t>(second->m_particleIndex)).m_position.z, second->m_renderPosition.z - 0.5);
    second = nullptr;
    EXPECT_EQ(instance->getLiveParticleCount(), 0u);
    EXPECT_EQ(log(), "");
}

// Goes through lighting level against shooter, then the switches that turn a light off, and last a
// light's values. A weapon's quality is the level from which everyone's shots are lit; the viewed
// actor's shots may be lit earlier.
TEST_F(ClientWeaponTest, ShotLightsFollowTheLightQualityAndTheViewedActor)
{
    loadList(s_shotGun);
    CClientWeapon* weapon = m_manager->weapon(0);
    ASSERT_EQ(weapon->m_shotLightQuality, 4);
    constexpr std::int32_t viewed = 7;
    m_client->m_player->m_viewedActorID = viewed;
    // Quality 4 asked: only the viewed actor's shots are lit, from level 2.
    for (std::int32_t quality = 0; quality <= 3; ++quality)
    {
        for (const std::int32_t owner : {viewed, 3, -1})
        {
            SCOPED_TRACE(std::to_string(quality) + " " + std::to_string(owner));
            application().m_lightingQuality = quality;
            CRefPtr<CClientProjectile> shot = fire(SVec3DD(1.0, 2.0, 3.0), SVec3DD(0.0, 0.0, 100.0), owner);
            // For example, at level 2 the viewed actor's shot is lit and actor 3's is not. Level 3
            // is still below the 4 the weapon asks for, so nothing changes there for the others.
            EXPECT_EQ(static_cast<bool>(shot->m_light), owner == viewed && quality >= 2);
            // Drops the manager's reference to the shot, so that the shots don't pile up over the
            // twelve rounds.
            m_manager->clear();
        }
    }
    // The effects switch off: no light; a weapon asking for quality 1 lights every shot at level 1.
    application().m_lightingQuality = 3;
    // Level 3 and the viewed shooter would give a light, so only this switch can be what prevents
    // it.
    m_manager->m_projectileEffects = 0;
    CRefPtr<CClientProjectile> dark = fire(SVec3DD(), SVec3DD(0.0, 0.0, 100.0), viewed);
    EXPECT_FALSE(dark->m_light);
    m_manager->m_projectileEffects = 1;
    weapon->m_shotLightQuality = 1;
    application().m_lightingQuality = 1;
    // Set before the shot is fired, because the light takes the fade range from the application
    // when it is made.
    application().m_lightFadeStart = 0.1f;
    application().m_lightFadeEnd = 0.2f;
    CRefPtr<CClientProjectile> lit = fire(SVec3DD(1.0, 2.0, 3.0), SVec3DD(0.0, 0.0, 100.0), 3);
    ASSERT_TRUE(lit->m_light);
    // A reference of its own, so the light can still be asked for its parent after the shot is
    // gone.
    CRefPtr<CPointLight> light = lit->m_light;
    EXPECT_EQ(light->getParent(), sceneRoot());
    EXPECT_EQ(light->getPosition().z, lit->m_renderPosition.z);
    EXPECT_EQ(light->getCutoffIntensity(), 4.0);
    // The power is worked back from the stored intensity: cutoff 4 gives 2048 x 16 = 32768. The
    // tolerance covers float rounding on the way there and back.
    EXPECT_NEAR(light->intensityToPower(light->getIntensity()), 2048.0 * 16.0, 0.1);
    EXPECT_EQ(light->getFadeStart(), 0.1f);
    EXPECT_EQ(light->getFadeEnd(), 0.2f);
    const float* color = light->getColor().getSamples();
    // Compares green to red, 0.5 to 1, so a common factor on all channels would not matter.
    EXPECT_NEAR(color[1] / color[0], 0.5f, 1e-5f);
    // An intensity of nothing makes no light.
    weapon->m_shotLightIntensity = 0.0f;
    // Same shooter and level as the lit shot above, so the zero intensity alone decides.
    CRefPtr<CClientProjectile> unlit = fire(SVec3DD(), SVec3DD(0.0, 0.0, 100.0), 3);
    EXPECT_FALSE(unlit->m_light);
    m_manager->clear();
    // The manager has let go already, so this is the last reference to the shot, and with it the
    // light leaves the scene.
    lit = nullptr;
    EXPECT_EQ(light->getParent(), nullptr);
}

// The volume is 1 minus the fourth root of age over lifetime: at 2.5 of 5 seconds that is 1 -
// 0.841 = 0.159, a steep drop at first and a slow tail. Ages outside the lifetime are held at the
// ends, 1 before it and 0 after it.
TEST_F(ClientWeaponTest, ChaffFollowsItsCloudAndItsSoundFadesOut)
{
    const struct
    {
        float age;
        float volume;
    } cases[] = {{0.0f, 1.0f}, {2.5f, 1.0f - std::pow(0.5f, 0.25f)}, {5.0f, 0.0f}, {7.0f, 0.0f}, {-1.0f, 1.0f}};
    for (const auto& test : cases)
    {
        EXPECT_FLOAT_EQ(CClientChaff::fadeVolume(test.age, 5.0f), test.volume) << test.age;
    }
    EXPECT_NEAR(CClientChaff::fadeVolume(2.5f, 5.0f), 0.159f, 0.001f);
    // A lifetime of zero gives silence and not a division by zero.
    EXPECT_EQ(CClientChaff::fadeVolume(1.0f, 0.0f), 0.0f);

    CRefPtr<CGameChaff> released = m_manager->spawnChaff(SVec3DD(1.0, 2.0, 3.0), SQuaternionF(0.0f, 1.0f, 0.0f, 0.0f),
                                                         SVec3DD(0.0, 0.0, 0.0), 5.0f);
    // spawnChaff() returns the base type; the cast proves that the client's manager makes its own
    // kind.
    auto* chaff = dynamic_cast<CClientChaff*>(released.get());
    ASSERT_NE(chaff, nullptr);
    // Its own node in the scene.
    ASSERT_TRUE(chaff->m_node);
    // Unlike the shot instances and lights, which hang under the application's scene root, chaff
    // goes directly under the scene's root node.
    EXPECT_EQ(chaff->m_node->getParent(), application().m_scene->getRootNode());
    auto sound = CRefPtr<C3DSound>::adopt(new CTest3DSound(CString("Chaff")));
    auto soundComp = CRefPtr<C3DSoundComponent>::adopt(new C3DSoundComponent(sound.get(), false));
    // updateVisual() reaches the sound through the node, so hanging it there is enough for the
    // fade to find it.
    chaff->m_node->addComponent(soundComp.get());
    // Set by hand instead of stepping the manager, which keeps the chaff in place and makes the
    // expected volume exact.
    chaff->m_age = 2.5f;
    chaff->updateVisual();
    EXPECT_EQ(chaff->m_node->getPosition().y, 2.0);
    EXPECT_EQ(chaff->m_node->getRotation().y, 1.0f);
    EXPECT_NEAR(sound->getVolume(), 0.159f, 0.001f);
    chaff->m_age = 5.0f;
    chaff->updateVisual();
    EXPECT_EQ(sound->getVolume(), 0.0f);

    // Outlives the chaff, so the test can see that the node was taken out of the scene and not
    // merely released.
    CRefPtr<CTransformNode> node = chaff->m_node;
    m_manager->clear();
    released = nullptr;
    EXPECT_EQ(node->getParent(), nullptr);
}

// Holds the single job at the gate while three more shots are queued, so that the order in which
// they are served depends on the queue and not on thread timing. Two counters of destroyed shots
// then show who held the last reference and on which thread it was dropped.
TEST_F(ClientWeaponTest, TheQueueServesNearestFirstSkipsOldShotsAndReleasesOnTheMainThread)
{
    loadList(s_shotGun);
    auto queue = CRefPtr<CGatedRaycastQueue>::adopt(new CGatedRaycastQueue(m_manager.get(), 1));
    // The fixture holds it as well, so the queue goes before the manager it was built over, even
    // when an assertion ends the test early.
    m_queue = queue;
    EXPECT_EQ(queue->getJobLimit(), 1);

    // Without a planet near the player nothing is queued.
    CRefPtr<CClientProjectile> ignored = fire(SVec3DD(), SVec3DD(0.0, 0.0, 100.0));
    queue->enqueue(ignored);
    EXPECT_EQ(queue->getActiveTaskCount(), 0);
    // A shot turned away is not counted as done either, so it never waits for releaseDone().
    EXPECT_EQ(queue->getPendingCount() + queue->getDoneCount(), 0u);

    CRefPtr<CPerspectiveCamera> camera = application().m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("Eye"));
    camera->setPosition(SVec3DD(0.0, 0.0, 0.0));
    application().m_camera = camera;
    // Any planet id lets shots in. No actor has this one, which doesn't matter, as the gated queue
    // casts no rays.
    m_client->m_player->m_viewedPlanetID = 5;

    // Makes this thread the main thread for the destruction count and keeps the former value,
    // which is put back at the end.
    const std::uint32_t mainThread = g_mainThreadID.exchange(CThread::getCurrentThreadId());
    // The manager's own queue keeps out of the way: the shots go only to the gated one.
    m_manager->getRaycastQueue()->stop();
    // The counters are static and so carry over from earlier tests.
    CTestClientProjectile::s_destroyed = 0;
    CTestClientProjectile::s_destroyedOffMainThread = 0;
    {
        // The first starts the one job and waits at the gate; the others wait in the list.
        CRefPtr<CClientProjectile> first = fire(SVec3DD(0.0, 0.0, 500.0), SVec3DD(0.0, 0.0, 100.0));
        CRefPtr<CClientProjectile> far = fire(SVec3DD(0.0, 0.0, 300.0), SVec3DD(0.0, 0.0, 100.0));
        CRefPtr<CClientProjectile> near = fire(SVec3DD(0.0, 0.0, 100.0), SVec3DD(0.0, 0.0, 100.0));
        CRefPtr<CClientProjectile> old = fire(SVec3DD(0.0, 0.0, 10.0), SVec3DD(0.0, 0.0, 100.0));
        // Lifetime 10, age 7.5: past three quarters, it leaves without a ray.
        old->m_lifeTime = 10.0f;
        // 7.5 of 10 is exactly three quarters, so the limit itself already counts as too old.
        old->m_age = 7.5f;
        queue->enqueue(first);
        // Without this wait the job might pick its first shot after the others have arrived, and
        // the farthest one, at 500, would no longer come first.
        ASSERT_TRUE(queue->waitForRays(1));
        EXPECT_EQ(queue->getRunningJobCount(), 1);
        for (const CRefPtr<CClientProjectile>& shot : {far, near, old})
        {
            queue->enqueue(shot);
        }
        ASSERT_TRUE(waitUntil([&] { return queue->getPendingCount() == 3; }, 10));
        // Three shots are waiting, but the limit of one job keeps a second from starting.
        EXPECT_EQ(queue->getRunningJobCount(), 1);
        // The frame moves the camera meanwhile: the jobs order by where the last shot found it and leave the
        // camera's transform to the main thread.
        camera->setPosition(SVec3DD(0.0, 0.0, 1000.0));
        // Measured from the camera's old place at 0, the shot at 100 comes before the one at 300.
        // From its new place at 1000 they would be 900 and 700 away and change places. The old
        // shot would be nearest at 10 but is skipped. The ids are copied now because the shots are
        // let go below.
        const std::vector<std::int32_t> expected = {first->m_projectileID, near->m_projectileID, far->m_projectileID};
        // The game lets go of its shots while they are in the queue.
        m_manager->clear();
        ignored = nullptr;
        // Only the ignored shot is gone: the four others still have the locals as well as the
        // queue.
        EXPECT_EQ(CTestClientProjectile::s_destroyed.load(), 1);
        // From here on the queue holds the last references, so it alone decides where the shots
        // are destroyed.
        first = far = near = old = nullptr;
        queue->open();
        ASSERT_TRUE(waitUntil([&] { return queue->getActiveTaskCount() == 0; }, 10));
        EXPECT_EQ(queue->order(), expected);
        // Setting the position left the transform dirty. A job that asked the camera for its
        // matrix would have brought it up to date from the wrong thread.
        EXPECT_TRUE(camera->isTransformDirty());
    }
    EXPECT_EQ(queue->getRunningJobCount(), 0);
    // Three rays were cast but four shots are done: the skipped one also goes through the done
    // list, so that it too is released by the main thread.
    EXPECT_EQ(queue->getDoneCount(), 4u);
    // Still only the ignored shot: the finished ones are kept alive until releaseDone().
    EXPECT_EQ(CTestClientProjectile::s_destroyed.load(), 1);
    queue->releaseDone();
    // The ignored shot and the four from the queue.
    EXPECT_EQ(CTestClientProjectile::s_destroyed.load(), 5);
    EXPECT_EQ(CTestClientProjectile::s_destroyedOffMainThread.load(), 0);
    g_mainThreadID = mainThread;
    application().m_camera = nullptr;
}

// A shot appended while the only job is ending is taken up then, not left for the next shot fired: once the
// pool is idle nothing waits.
TEST_F(ClientWeaponTest, NoShotIsLeftPendingOnceThePoolIsIdle)
{
    loadList(s_shotGun);
    auto queue = CRefPtr<CGatedRaycastQueue>::adopt(new CGatedRaycastQueue(m_manager.get(), 1));
    m_queue = queue;
    // With the gate open from the start a job is over almost at once, so shots are often appended
    // just as it ends, which is the moment this test is after.
    queue->open();
    m_client->m_player->m_viewedPlanetID = 5;
    std::vector<CRefPtr<CClientProjectile>> burst;
    for (int i = 0; i < 8; ++i)
    {
        // The same eight shots are used again in each round. Nothing steps the manager, so they
        // don't age and none is skipped as too old.
        burst.push_back(fire(SVec3DD(0.0, 0.0, 10.0 * i), SVec3DD(0.0, 0.0, 100.0)));
    }
    // The overlap depends on thread timing, so it is tried many times; a single round could pass
    // by luck.
    for (int round = 0; round < 100; ++round)
    {
        for (const CRefPtr<CClientProjectile>& shot : burst)
        {
            queue->enqueue(shot);
        }
        ASSERT_TRUE(waitUntil([&] { return queue->getActiveTaskCount() == 0; }, 10));
        ASSERT_EQ(queue->getPendingCount(), 0u) << "round " << round;
        EXPECT_EQ(queue->getRunningJobCount(), 0);
        // The count starts from zero in each round because releaseDone() empties the list below.
        EXPECT_EQ(queue->getDoneCount(), burst.size());
        queue->releaseDone();
    }
    // Each shot got one ray per round, 800 in all: none was lost and none was served twice.
    EXPECT_EQ(queue->order().size(), 100u * burst.size());
}

namespace
{
    // A planet with terrain at the origin of the world, nearest the viewed actor.
    class ClientProjectileTerrainTest : public ClientWeaponTest
    {
    protected:
        // The noise data is shared by the process, so it is built once for the suite. Images left
        // over from elsewhere are released first.
        static void SetUpTestSuite()
        {
            releaseNoiseImages();
            initNoiseTables();
            initRandomNoiseImage();
        }

        static void TearDownTestSuite() { releaseNoiseImages(); }

        ClientProjectileTerrainTest()
        {
            // Has to be there before the planet actor is created, and is taken away only after
            // that actor is gone.
            application().m_planetManager = CRefPtr<CPlanetManager>::adopt(new CPlanetManager(m_planetScene.get(), nullptr, true));
            loadClasses({"<Planet><CActorComponent><Indicator>Planet</Indicator></CActorComponent><CPlanetComponent>"
                         "<Type>Asteroid</Type><Radius>100</Radius><Ground State='true'/></CPlanetComponent></Planet>",
                         "<Rock><CActorComponent/></Rock>"});
            m_actors.push_back(manager().createActor(C_PLANET, 0));
            // An actor without a planet component, used as the viewed planet to provoke the error
            // case.
            m_actors.push_back(manager().createActor(C_ROCK, 1));
            m_queue = CRefPtr<CClientProjectileRaycastQueue>::adopt(new CClientProjectileRaycastQueue(m_manager.get(), 2));
        }

        // Runs before the base destructor, while the planet scene and its manager still exist; the
        // planet actor must not outlive them. The base then repeats the clearing on lists that are
        // already empty.
        ~ClientProjectileTerrainTest() override
        {
            m_queue = nullptr;
            m_manager->clear();
            m_actors.clear();
            manager().removeAllActors();
            application().m_planetManager = nullptr;
        }

        static constexpr std::int32_t C_PLANET = 3;
        static constexpr std::int32_t C_ROCK = 4;
        // Declared before the scene, which keeps a pointer to it: members are destroyed in reverse
        // order, so the scene goes first.
        CEntityManager m_planetEntities{1};
        CRefPtr<CScene> m_planetScene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &m_planetEntities));
    };
} // namespace

// Casts rays directly on this thread first, where the results can be read at once, then sends one
// through the pool and expects the same answer. The ray only writes a hit that comes earlier than
// the one the shot already has.
TEST_F(ClientProjectileTerrainTest, TerrainHitsBecomeImpactsUnlessAPhysicsImpactComesSooner)
{
    loadList(s_shotGun);
    m_client->m_player->m_viewedPlanetID = C_PLANET;
    // Straight down onto the ground (between 96.4 and 108.4 from the centre) from 250 up.
    CRefPtr<CClientProjectile> shot = fire(SVec3DD(0.0, 0.0, 250.0), SVec3DD(0.0, 0.0, -100.0));
    CRefPtr<CClientProjectile> sooner = fire(SVec3DD(0.0, 0.0, 250.0), SVec3DD(0.0, 0.0, -100.0));
    // A hit after 0.5 seconds, well before the ground, which the shot reaches after about 1.4 to
    // 1.5 seconds at speed 100. Both the time and the actor must survive the ray.
    sooner->m_impactTime = 0.5f;
    sooner->m_impactActor = 9;
    CRefPtr<CClientProjectile> away = fire(SVec3DD(0.0, 0.0, 250.0), SVec3DD(0.0, 0.0, 100.0));
    for (CClientProjectile* projectile : {shot.get(), sooner.get(), away.get()})
    {
        m_queue->raycastPlanet(projectile);
    }
    const double height = shot->m_impactPoint.z;
    EXPECT_GE(height, 96.0);
    EXPECT_LE(height, 108.5);
    // The time counts from the shot's previous position, not from where the test fired it: a fall
    // of 150 at speed 100 would take 1.5 seconds.
    EXPECT_NEAR(shot->m_impactTime, (shot->m_previousPosition.z - height) / 100.0, 1e-5);
    EXPECT_EQ(shot->m_impactActor, C_PLANET);
    // Terrain has no part to name, so the part stays at -1.
    EXPECT_EQ(shot->m_impactPart, -1);
    // The hit lies on the z axis through the planet's centre, so up from the ground is +z.
    EXPECT_NEAR(shot->m_impactNormal.z, 1.0f, 1e-6f);
    EXPECT_EQ(sooner->m_impactTime, 0.5f);
    EXPECT_EQ(sooner->m_impactActor, 9);
    EXPECT_EQ(away->m_impactTime, C_PROJECTILE_NO_IMPACT);

    // Through the pool: the job finds the same hit.
    CRefPtr<CClientProjectile> queued = fire(SVec3DD(0.0, 0.0, 250.0), SVec3DD(0.0, 0.0, -100.0));
    m_queue->enqueue(queued);
    ASSERT_TRUE(waitUntil([&] { return m_queue->getActiveTaskCount() == 0; }, 10));
    EXPECT_EQ(m_queue->getDoneCount(), 1u);
    EXPECT_EQ(queued->m_impactActor, C_PLANET);
    EXPECT_NEAR(queued->m_impactTime, shot->m_impactTime, 1e-6f);
    // Gives the finished shot back on this thread, the same duty the game's frame has.
    m_queue->releaseDone();

    // A planet actor without its planet is reported and the ray stops; an id past the actors finds nothing.
    m_client->m_player->m_viewedPlanetID = C_ROCK;
    CRefPtr<CClientProjectile> lost = fire(SVec3DD(0.0, 0.0, 250.0), SVec3DD(0.0, 0.0, -100.0));
    m_queue->raycastPlanet(lost.get());
    EXPECT_EQ(lost->m_impactTime, C_PROJECTILE_NO_IMPACT);
    // The log holds the text of the failed check. It reports and the ray returns, so the shot
    // keeps flying without a predicted hit.
    EXPECT_NE(log().find("planetComp != nullptr"), std::string::npos);
    // The highest actor id here is 4, so 40 lies past the end of the actors, and the lookup must
    // come back empty-handed without reading there.
    m_client->m_player->m_viewedPlanetID = 40;
    m_queue->raycastPlanet(lost.get());
    EXPECT_EQ(lost->m_impactTime, C_PROJECTILE_NO_IMPACT);
}
