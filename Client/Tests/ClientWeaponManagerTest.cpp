// The client's weapon manager over the test world: a shot's way out of the barrel with its sound and shake, the
// frame that moves trails and plays predicted hits, hits that stop, pass through or bounce off a metal hull, the
// removal effect and the chaff cloud's effect.
#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/Effects/CClientCameraVibrator.h"
#include "Client/Game/CClientChaff.h"
#include "Client/Game/CClientProjectile.h"
#include "Client/Game/CClientProjectileRaycastQueue.h"
#include "Client/Game/CClientWeapon.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/SLoginParameters.h"
#include "Client/TestSupport/CHeadlessClientTest.h"
#include "Client/TestSupport/CTestClientEffectManager.h"
#include "Client/TestSupport/CTestClientWeaponManager.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CHullComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Tests/ActorClassTest.h"
#include "IPhysics/CPhysics.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISound/C3DSound.h"
#include "ISound/C3DSoundComponent.h"
#include "ISound/TestSupport/CTestSound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace ClientWeaponManagerTest
{
    const char* const s_audio = "<Audio>"
                                "<SoundEffect3D><Name>GunFire0</Name><Path>event:/GunFire0</Path><DistRange Y='1000'/></SoundEffect3D>"
                                "<SoundEffect3D><Name>GunFire1</Name><Path>event:/GunFire1</Path><DistRange Y='1000'/></SoundEffect3D>"
                                "<SoundEffect3D><Name>GunFire2</Name><Path>event:/GunFire2</Path><DistRange Y='1000'/></SoundEffect3D>"
                                "</Audio>";

    // A kinetic gun of damage 10 whose sound has three variants, and an energy gun without a sound.
    const char* const s_weapons =
        "<Weapons><Weapon><ID>Gun</ID><Shot><Type>Projectile</Type><Name>Effects/ManagerShot</Name><Speed>100</Speed>"
        "<LifeTime>2</LifeTime><Offset>0.5</Offset><Damage>10</Damage></Shot>"
        "<Sound><Name>GunFire</Name><PostFixRandomCount>3</PostFixRandomCount><DistRangeScale>2</DistRangeScale>"
        "</Sound><Muzzle><LightCutoff>40000</LightCutoff><LightDuration>0.3</LightDuration></Muzzle>"
        "<Impact><Metal><Effect>MetalHit</Effect><Scale>2</Scale><Bounce>0.5</Bounce><BounceEffect>Ricochet"
        "</BounceEffect><BounceEffectScale>3</BounceEffectScale></Metal><Shield><Effect>ShieldHit</Effect>"
        "<EffectSelf>ShieldSelf</EffectSelf></Shield></Impact></Weapon>"
        "<Weapon><ID>Laser</ID><Shot><Type>Projectile</Type><Name>Effects/ManagerShot</Name><Speed>100</Speed>"
        "<DamageType>Energy</DamageType><Damage>100</Damage></Shot><Sound><Name></Name></Sound>"
        "<Impact><Metal><Effect>MetalHit</Effect></Metal></Impact></Weapon></Weapons>";

    // A client with its player, audio, recording effect manager and weapons over the test world, and ships of a
    // metal hull of 100 hit points.
    class ClientWeaponManagerTest : public CActorClassTest
    {
    protected:
        ClientWeaponManagerTest()
        {
            m_world.makeODEPhysics(SVec3DF(0.0f, 0.0f, 0.0f));
            loadClassList("", {{"Ship", "<Ship><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent><CNodeComponent><TransformNode/></CNodeComponent>"
                                        "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='2' Y='2' Z='2'/><Mass>5"
                                        "</Mass></PhysicsBody></CBodyComponent><CHullComponent><HitPoints>100"
                                        "</HitPoints></CHullComponent></Ship>"}});
            CApplication& application = *m_world.m_application;
            m_shot = CRefPtr<CParticleSystem>::adopt(
                new CParticleSystem(application.m_scene.get(), CNameTag("Effects/ManagerShot"), 1));
            m_shot->createEmitter(CNameTag());
            m_client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), CString((m_folder / "none.xml").c_str())));
            m_client->m_application = m_world.m_application.get();
            m_client->m_actorManager = m_world.m_manager.get();
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            m_sound = CRefPtr<CTestSound>::adopt(new CTestSound());
            application.m_soundManager = m_sound.get();
            m_client->m_audioManager = CRefPtr<CClientAudioManager>::adopt(new CClientAudioManager(m_client.get()));
            EXPECT_TRUE(m_client->m_audioManager->load(CString(write("Audio.xml", s_audio).c_str())));
            m_effects = CRefPtr<CTestClientEffectManager>::adopt(new CTestClientEffectManager(m_client.get()));
            m_client->m_effectManager = m_effects;
            m_weapons = CRefPtr<CTestClientWeaponManager>::adopt(new CTestClientWeaponManager(m_client.get()));
            m_client->m_weaponManager = m_weapons.get();
            EXPECT_TRUE(m_weapons->loadWeapons(CString(write("Weapons.xml", s_weapons).c_str())));
        }

        ~ClientWeaponManagerTest() override
        {
            m_weapons->clear();
            m_client->m_weaponManager = nullptr;
            m_weapons = nullptr;
            m_client->m_effectManager = nullptr;
            m_effects = nullptr;
            m_client->shutdown();
            m_client->m_actorManager = nullptr;
            m_client = nullptr;
            m_actors.clear();
            manager().removeAllActors();
            m_world.m_application->m_soundManager = nullptr;
            m_shot = nullptr;
        }

        CMyEntity* spawn(std::uint32_t actorID)
        {
            m_actors.push_back(manager().createActor(actorID, manager().findActorClass("Ship")));
            return m_actors.back().get();
        }

        // The names of the sounds hung on the actor's node.
        std::vector<std::string> sounds(CMyEntity* entity) const
        {
            std::vector<std::string> names;
            CTransformNode* node = component<CNodeComponent>(entity)->m_node.get();
            const CArray<CComponent*> found = node->getComponents(static_cast<std::int32_t>(hashString("3DSound")));
            for (std::uint64_t i = 0; i < found.getSize(); ++i)
            {
                names.emplace_back(static_cast<C3DSoundComponent*>(found[i])->getSound()->getName().getBuffer());
            }
            return names;
        }

        std::uint32_t shakes() const
        {
            std::uint32_t count = 0;
            const auto& vibrations = m_effects->getVibrator()->getTimedVibrations();
            for (std::uint64_t i = 0; i < vibrations.getSize(); ++i)
            {
                count += vibrations[static_cast<unsigned int>(i)] != nullptr ? 1u : 0u;
            }
            return count;
        }

        CRefPtr<CClientProjectile> fire(std::int32_t owner, std::int32_t hardpoint, std::uint32_t weapon = 0)
        {
            CRefPtr<CGameProjectile> shot = m_weapons->fireWeapon(owner, hardpoint, SVec3DD(0.0, 0.0, 10.0), SQuaternionF(),
                                                                  SVec3DD(0.0, 0.0, 100.0), weapon, 0);
            return CRefPtr<CClientProjectile>(dynamic_cast<CClientProjectile*>(shot.get()));
        }

        CRefPtr<CParticleSystem> m_shot;
        CRefPtr<CClient> m_client;
        CRefPtr<CTestSound> m_sound;
        CRefPtr<CTestClientEffectManager> m_effects;
        CRefPtr<CTestClientWeaponManager> m_weapons;
        std::vector<CRefPtr<CMyEntity>> m_actors;
    };

    // Every shot leaves the barrel twice its offset ahead and is ray-cast; only a shot of a shooter's hardpoint,
    // with the effects on, sounds on the shooter, and only the viewed shooter's shakes the camera.
    TEST_F(ClientWeaponManagerTest, EveryShotIsOffsetAndRayCastButOnlyHardpointShotsSoundAndShake)
    {
        CMyEntity* viewed = spawn(3);
        CMyEntity* other = spawn(5);
        m_client->m_player->m_viewedActorID = 3;
        // The camera where the shots leave: within the shake's reach of 40000 x 0.001 x 0.05 = 2.
        CApplication& application = *m_world.m_application;
        application.m_camera = CRefPtr<CCamera>::adopt(new CCamera(CNameTag("WeaponCamera"), application.m_scene.get()));
        application.m_camera->setPosition(SVec3DD(0.0, 0.0, 10.0));
        // A planet near the viewed ship lets shots into the queue; with no such actor the rays find nothing.
        m_client->m_player->m_viewedPlanetID = 9;
        const struct
        {
            std::int32_t owner;
            std::int32_t hardpoint;
            std::uint8_t effects;
            CMyEntity* sounding;
            std::uint32_t shakes;
        } cases[] = {{3, 0, 1, viewed, 1}, {5, 2, 1, other, 0}, {3, -1, 1, nullptr, 0},
                     {-1, 0, 1, nullptr, 0}, {3, 0, 0, nullptr, 0}};
        std::uint64_t rays = 0;
        for (const auto& test : cases)
        {
            SCOPED_TRACE(std::to_string(test.owner) + " " + std::to_string(test.hardpoint) + " " +
                         std::to_string(test.effects));
            m_weapons->m_projectileEffects = test.effects;
            const std::size_t before = sounds(viewed).size() + sounds(other).size();
            const std::uint32_t shaken = shakes();
            CRefPtr<CClientProjectile> shot = fire(test.owner, test.hardpoint);
            ASSERT_TRUE(shot);
            EXPECT_DOUBLE_EQ(shot->m_previousPosition.z, 11.0);
            EXPECT_DOUBLE_EQ(shot->m_renderPosition.z, 11.0);
            EXPECT_NE(shot->m_particleIndex, -1);
            EXPECT_EQ(sounds(viewed).size() + sounds(other).size(), before + (test.sounding != nullptr ? 1u : 0u));
            EXPECT_EQ(shakes(), shaken + test.shakes);
            ++rays;
            CClientProjectileRaycastQueue* queue = m_weapons->getRaycastQueue();
            EXPECT_TRUE(waitUntil([&] { return queue->getActiveTaskCount() == 0 && queue->getDoneCount() == rays; }, 10));
        }
        // The sound is the name with a variant in [0, 2], at the shot's place in the ship's frame, its range scaled.
        const std::vector<std::string> names = sounds(other);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].substr(0, names[0].size() - 1), "event:/GunFire");
        std::set<std::string> variants;
        m_weapons->m_projectileEffects = 1;
        for (int i = 0; i < 40; ++i)
        {
            fire(5, 0);
        }
        for (const std::string& name : sounds(other))
        {
            variants.insert(name);
        }
        EXPECT_EQ(variants, (std::set<std::string>{"event:/GunFire0", "event:/GunFire1", "event:/GunFire2"}));
        CTransformNode* node = component<CNodeComponent>(other)->m_node.get();
        auto* soundComp = static_cast<C3DSoundComponent*>(node->getComponents(static_cast<std::int32_t>(hashString("3DSound")))[0]);
        EXPECT_DOUBLE_EQ(soundComp->getOffset().z, 10.0 - node->getWorldMatrix()(3, 2));
        const float range = m_client->m_audioManager->find3DSoundDefinition(CNameTag("GunFire0").getID())->m_distanceRange.y;
        EXPECT_EQ(soundComp->getSound()->getDistanceRange().y, 2.0f * range);
        EXPECT_NE(soundComp->getSound()->getState(), TSoundState::Initial);
        // A weapon whose sound has no definition plays nothing.
        fire(5, 0, 1);
        EXPECT_EQ(sounds(other).size(), 41u);
    }

    // A kinetic shot on a metal hull passes through when strong enough, bounces off when grazing, stops head on;
    // a shield hit takes the shield's effects, and the controlled ship's own shield effect is not shown here.
    TEST_F(ClientWeaponManagerTest, HitsOnAMetalHullStopPassThroughOrBounce)
    {
        CMyEntity* ship = spawn(3);
        CHullComponent* hull = component<CHullComponent>(ship);
        const SVec3DD point(0.0, 0.0, 20.0);
        const struct
        {
            const char* name;
            std::uint32_t weapon;
            float damage;
            float hitPoints;
            SVec3DF normal;
            bool shield;
            std::uint32_t controlled;
            std::int32_t result;
            const char* effect;
            float scale;
        } cases[] = {
            {"a quarter of the maximum passes", 0, 25.0f, 100.0f, SVec3DF(0, 0, -1), false, 99, 3, "MetalHit", 2.0f},
            {"a weak hull lets a hundredth pass", 0, 1.0f, 10.0f, SVec3DF(0, 0, -1), false, 99, 3, "MetalHit", 2.0f},
            {"head on it stops", 0, 10.0f, 100.0f, SVec3DF(0, 0, -1), false, 99, 1, "MetalHit", 2.0f},
            {"grazing it bounces", 0, 10.0f, 100.0f, SVec3DF(1, 0, 0), false, 99, 2, "Ricochet", 3.0f},
            {"a shield takes its own effect", 0, 10.0f, 100.0f, SVec3DF(0, 0, -1), true, 99, 1, "ShieldHit", 1.0f},
            {"the controlled ship's own", 0, 10.0f, 100.0f, SVec3DF(0, 0, -1), true, 3, 1, nullptr, 0.0f},
            {"energy never bounces", 1, 100.0f, 100.0f, SVec3DF(1, 0, 0), false, 99, 1, "MetalHit", 1.0f},
        };
        for (const auto& test : cases)
        {
            SCOPED_TRACE(test.name);
            m_weapons->weapon(test.weapon)->m_damage = test.damage;
            hull->m_hitPoints.setStoredValues(test.hitPoints);
            m_client->m_player->m_controlledActorID = test.controlled;
            m_effects->clearRequests();
            CRefPtr<CClientProjectile> shot = fire(-1, -1, test.weapon);
            const auto id = static_cast<std::uint32_t>(shot->m_projectileID);
            EXPECT_EQ(m_weapons->onProjectileHit(id, 3, -1, point, test.normal, test.shield), test.result);
            const std::vector<SClientImpactRequest> impacts = m_effects->impactRequests();
            ASSERT_EQ(impacts.size(), test.effect != nullptr ? 1u : 0u);
            if (test.effect != nullptr)
            {
                EXPECT_EQ(impacts[0].m_effectID, CNameTag(test.effect).getID());
                EXPECT_EQ(impacts[0].m_scale, test.scale);
            }
            const double speed = shot->m_velocity.length();
            EXPECT_DOUBLE_EQ(speed, test.result == 3 ? 50.0 : 100.0);
            if (test.result == 2)
            {
                // Just off the surface, at full speed, moving on from there.
                EXPECT_DOUBLE_EQ(shot->m_previousPosition.x, 0.001);
                EXPECT_DOUBLE_EQ(shot->m_previousPosition.z, 20.0);
                const double step = m_world.m_application->m_physics->getTimeStep();
                EXPECT_DOUBLE_EQ(shot->m_currentPosition.z, 20.0 + 100.0 * step);
                EXPECT_EQ(impacts[0].m_blend, 0.5f);
            }
        }
    }

    // The frame puts the trail particle behind each shot and, once a shot reaches its predicted hit, plays it
    // and frees the slot; a shot without a prediction flies on. The physics step's removal past the lifetime
    // leaves the "Metal" effect where the shot was, at half its speed; released chaff raises its cloud.
    TEST_F(ClientWeaponManagerTest, TheFrameMovesTrailsAndPlaysPredictedHitsAndRemovalsLeaveTheirEffects)
    {
        spawn(3);
        CRefPtr<CClientProjectile> hitting = fire(-1, -1);
        CRefPtr<CClientProjectile> flying = fire(-1, -1);
        hitting->m_impactTime = 0.1f;
        hitting->m_impactActor = 3;
        hitting->m_impactNormal = SVec3DF(0.0f, 0.0f, -1.0f);
        const auto hitID = static_cast<std::uint32_t>(hitting->m_projectileID);
        m_weapons->update(0.05f);
        CParticleSystemInstance* instance = m_weapons->weapon(0)->m_shotInstance.get();
        const SParticle& particle = instance->getParticle(static_cast<std::uint32_t>(hitting->m_particleIndex));
        EXPECT_EQ(m_weapons->m_projectiles[hitID], hitting.get());
        EXPECT_TRUE(m_effects->impactRequests().empty());
        // The base's interpolation places the shot anew: the trail follows wherever it is drawn.
        EXPECT_DOUBLE_EQ(particle.m_position.z, hitting->m_renderPosition.z - 0.5);
        EXPECT_EQ(particle.m_alignDir.z, 1.0f);

        m_weapons->update(0.06f);
        EXPECT_EQ(m_weapons->m_projectiles[hitID], nullptr);
        ASSERT_EQ(m_effects->impactRequests().size(), 1u);
        EXPECT_EQ(m_effects->impactRequests()[0].m_actorID, 3u);
        m_weapons->update(10.0f);
        EXPECT_EQ(m_effects->impactRequests().size(), 1u);
        const auto flyingID = static_cast<std::uint32_t>(flying->m_projectileID);
        EXPECT_EQ(m_weapons->m_projectiles[flyingID], flying.get());

        m_effects->clearRequests();
        m_weapons->step(2.5f, 0, -1);
        EXPECT_TRUE(flyingID >= m_weapons->m_projectiles.getSize() || m_weapons->m_projectiles[flyingID] == nullptr);
        std::vector<SClientEffectInstance> requests = m_effects->requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].m_effectID, CNameTag("MetalHit").getID());
        EXPECT_EQ(requests[0].m_position, flying->m_renderPosition);
        EXPECT_EQ(requests[0].m_velocity.z, 50.0);
        EXPECT_EQ(requests[0].m_scale, 2.0f);
        EXPECT_TRUE(requests[0].m_cull);

        m_effects->clearRequests();
        CRefPtr<CGameChaff> released =
            m_weapons->spawnChaff(SVec3DD(4.0, 5.0, 6.0), SQuaternionF(), SVec3DD(0.0, 0.0, 0.0), 5.0f);
        auto* chaff = dynamic_cast<CClientChaff*>(released.get());
        ASSERT_NE(chaff, nullptr);
        EXPECT_EQ(chaff->m_node->getPosition(), SVec3DD(4.0, 5.0, 6.0));
        requests = m_effects->requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].m_effectID, CNameTag("Chaff").getID());
        EXPECT_EQ(requests[0].m_node.get(), chaff->m_node.get());
        EXPECT_EQ(requests[0].m_scale, 1.0f);
    }
    // The physics step's grid test finds a hull in the shot's path: the client plays the impact there, under the
    // manager lock and then the client lock as everywhere, and the stopped shot leaves at the next step.
    TEST_F(ClientWeaponManagerTest, AGridHitOfTheStepPlaysTheImpactAndTheShotLeavesAtTheNextStep)
    {
        CMyEntity* ship = spawn(3);
        component<CActorComponent>(ship)->setPosition(SVec3DD(0.0, 0.0, 20.0), 1);
        // The body's bounds follow its new pose before the next physics step.
        component<CBodyComponent>(ship)->m_body->preStep();
        CRefPtr<CGameProjectile> shot = m_weapons->fireWeapon(-1, -1, SVec3DD(0.0, 0.0, 10.0), SQuaternionF(),
                                                              SVec3DD(0.0, 0.0, 320.0), 0, 0);
        for (int i = 0; i < 3 && !shot->m_hit; ++i)
        {
            m_weapons->step(C_PHYSICS_STEP, 0, -1);
        }
        ASSERT_TRUE(shot->m_hit);
        const std::vector<SClientImpactRequest> impacts = m_effects->impactRequests();
        ASSERT_EQ(impacts.size(), 1u);
        EXPECT_EQ(impacts[0].m_effectID, CNameTag("MetalHit").getID());
        EXPECT_EQ(impacts[0].m_actorID, 3u);
        m_weapons->step(C_PHYSICS_STEP, 0, -1);
        const auto id = static_cast<std::uint32_t>(shot->m_projectileID);
        EXPECT_TRUE(id >= m_weapons->m_projectiles.getSize() || m_weapons->m_projectiles[id] == nullptr);
    }
} // namespace ClientWeaponManagerTest
