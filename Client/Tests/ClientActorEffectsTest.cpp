// The effect manager's composite effects: a class's death explosions and shrapnel, impact sparks on the
// instance's own cone, smoke fed particle by particle by graphics quality, battle smog kept apart and raised
// near fights, and the shrapnel repulsors with their bumps.
#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClientSceneComponent.h"
#include "Client/Effects/CClientCameraVibrator.h"
#include "Client/Effects/CClientEffect.h"
#include "Client/Game/CClientWeaponManager.h"
#include "Client/TestSupport/CTestClientEffectManager.h"
#include "Client/Tests/ClientGameTest.h"
#include "Client/Tests/UserMaterial.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "IKernel/Maths/Rand.h"
#include "IKernel/Resources/CXML.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleMotionBehaviors.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleVelocityBehaviors.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Effects/Particles/SParticle.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISound/C3DSound.h"
#include "ISound/TestSupport/CTestSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    constexpr double C_PI = 3.14159265358979323846;

    std::uint32_t effectID(const char* name)
    {
        return CNameTag(name).getID();
    }

    // A client world with a recording effect manager (delayed and composite requests are kept; effects made
    // now and the feeders are real), the effects the composite effects name, and ship classes of its own.
    class ClientActorEffectsTest : public CClientGameTest
    {
    protected:
        // Class ids in the order of the entries given to loadClassList below. A new class goes to
        // the same place in both lists, or spawn would build another class than the one named.
        enum TEffectsClass : std::uint32_t
        {
            // Three explosions over 2 s with a core and shrapnel.
            Boomer = Moon + 1,
            // No explosions, only the core.
            Fizzle,
            // Every key at its default.
            Plain,
            // A small ship: a 2 x 2 x 2 box.
            Ship,
            // A structure with a node and no body. It can be the enemy near a ship that raises
            // smog, but raises none on its own account.
            Tower,
        };

        ClientActorEffectsTest()
        {
            const std::string node = "<CNodeComponent><TransformNode/></CNodeComponent>";
            // Has what the tests ask of a ship: the SmallShip indicator, a node for impact effects
            // to hang from and a body. The 2 x 2 x 2 box gives the bounding size of sqrt(12) used
            // by the repulsor test.
            const std::string ship = "<CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>" + node +
                                     "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='2' Y='2' Z='2'/>"
                                     "<Mass>1</Mass></PhysicsBody></CBodyComponent>";
            // Boomer sets the effect keys to values that differ from one another, so a mixed-up
            // key shows in the results. Plain has no hull elements at all, which leaves the
            // defaults.
            loadClassList(
                "", {
                        {"Boomer",
                         "<Boomer><CActorComponent/>" + node +
                             "<CClientHullComponent><DeathEffect>Kaboom"
                             "</DeathEffect><DeathCoreEffect>Core</DeathCoreEffect><ShrapnelEffect>Bits"
                             "</ShrapnelEffect><DeathExplosions>3</DeathExplosions><DeathEffectScale>2"
                             "</DeathEffectScale><DeathCoreEffectScale>4</DeathCoreEffectScale><ShrapnelEffectScale>"
                             "0.5</ShrapnelEffectScale></CClientHullComponent><CHullComponent><DeathDuration>2"
                             "</DeathDuration></CHullComponent></Boomer>"},
                        {"Fizzle",
                         "<Fizzle><CActorComponent/><CClientHullComponent><DeathCoreEffect>Core"
                         "</DeathCoreEffect><DeathExplosions>0</DeathExplosions></CClientHullComponent></Fizzle>"},
                        {"Plain", "<Plain><CActorComponent/></Plain>"},
                        {"Ship", "<Ship>" + ship + "</Ship>"},
                        {"Tower", "<Tower><CActorComponent><Indicator>Structure</Indicator></CActorComponent>" + node +
                                      "</Tower>"},
                    });
            CApplication& application = *m_world.m_application;
            CResourceManager* resources = application.m_scene->getResourceManager();
            application.m_sceneRoot = resources->createTransformNode(CNameTag("ActorEffectsRoot"));
            // Actors and effects need a place in the scene graph. The root is created by the
            // resource manager and has to be added under the scene's root node separately.
            application.m_scene->getRootNode()->addChild(application.m_sceneRoot.get());
            // At the origin: shrapnel bumps there shake it.
            application.m_camera =
                CRefPtr<CCamera>::adopt(new CCamera(CNameTag("EffectsCamera"), application.m_scene.get()));
            m_sound = CRefPtr<CTestSound>::adopt(new CTestSound());
            application.m_soundManager = m_sound;
            // The sound's name is what the shrapnel bump asks for, and its path is the name the
            // created sound carries, which soundsNamed counts. The two must stay in step with the
            // test at the end.
            const std::string audio = write("Audio.xml", "<Audio><SoundEffect3D><Name>CollisionShrapnel</Name><Path>"
                                                         "event:/Shrapnel</Path><DistRange Y='1000'/></SoundEffect3D>"
                                                         "</Audio>");
            m_client->m_audioManager = CRefPtr<CClientAudioManager>::adopt(new CClientAudioManager(m_client.get()));
            EXPECT_TRUE(m_client->m_audioManager->load(CString(audio.c_str())));
            m_client->m_weaponManager = CRefPtr<CClientWeaponManager>::adopt(new CClientWeaponManager(m_client.get()));
            // The client and the fixture share this manager: the client's code reaches it through
            // the client, and the tests read its recorded requests through m_effects.
            m_effects = CRefPtr<CTestClientEffectManager>::adopt(new CTestClientEffectManager(m_client.get()));
            m_client->m_effectManager = m_effects;

            // The order counts: tests reach these systems as m_systems[1] for smog, [2] for sparks
            // and [3] for shrapnel. The streams number is the amount of user data kept per
            // particle, and smoke needs one for the value its feeders pass in.
            const struct
            {
                const char* name;
                std::uint32_t streams;
                const char* text;
            } systems[] = {
                {"Effects/TestSmoke", 1,
                 "<ParticleSystem UserParams='1'><Emitter Name='Smoke'><LifeTime Default='2' NbKeys='0'/></Emitter>"
                 "</ParticleSystem>"},
                {"Effects/TestSmog", 0, "<ParticleSystem><Emitter Name='Smog'/></ParticleSystem>"},
                {"Effects/TestSparks", 0,
                 "<ParticleSystem><Emitter Name='Sparks'><Behavior Type='CParticleConeVelocityBehavior' "
                 "Name='SparksConeVelocity' Angle='1' MaxRadius='4'/></Emitter></ParticleSystem>"},
                {"Effects/TestShrapnel", 0,
                 "<ParticleSystem><Emitter Name='Shrapnel'><Behavior Type='CParticleWorldAttractorBehavior' "
                 "Name='CameraRepulsor' Dist='0.5'/><Behavior Type='CParticleFrictionBehavior' Name='Friction'/>"
                 "</Emitter></ParticleSystem>"},
            };
            for (const auto& entry : systems)
            {
                // Each system is registered under the tag that Effects.xml uses for it, so the
                // systems are created before the effects are loaded. The vector keeps a reference
                // to each for the length of the test.
                auto system = CRefPtr<CParticleSystem>::adopt(
                    new CParticleSystem(application.m_scene.get(), CNameTag(entry.name), entry.streams));
                CXML document(entry.text, static_cast<std::uint32_t>(std::strlen(entry.text)));
                system->readXML(*document.getRoot());
                m_systems.push_back(system);
            }
            // Smoke and smog are marked as instances: one standing instance is fed particle by
            // particle, and fed relies on it. Spark and ShrapnelSmall are not marked, so an
            // instance is made when needed. Smoky has no particle system, only the smog flag.
            const std::string effects =
                write("Effects.xml",
                      "<Effects><Effect><Name>SmokeTrail</Name><ParticleSystem>Effects/TestSmoke</ParticleSystem>"
                      "<Instance>true</Instance></Effect>"
                      "<Effect><Name>WeaponDamageSmoke</Name><ParticleSystem>Effects/TestSmoke</ParticleSystem>"
                      "<Instance>true</Instance></Effect>"
                      "<Effect><Name>BattleSmog</Name><ParticleSystem>Effects/TestSmog</ParticleSystem>"
                      "<Instance>true</Instance></Effect>"
                      "<Effect><Name>Spark</Name><ParticleSystem>Effects/TestSparks</ParticleSystem></Effect>"
                      "<Effect><Name>Smoky</Name><Smog>true</Smog></Effect>"
                      "<Effect><Name>ShrapnelSmall</Name><ParticleSystem>Effects/TestShrapnel</ParticleSystem></Effect>"
                      "</Effects>");
            EXPECT_TRUE(m_effects->load(CString(effects.c_str())));
            // A fixed seed for the engine's random numbers, so that the scattered places, delays
            // and smog draws come out the same from run to run.
            Orvane::Engine::srand(7);
        }

        // The application and the client belong to the base fixture and are still there while this
        // runs. The effect manager goes first, then the weapon and audio managers, and after them
        // the particle systems and the sound manager those were using. The camera and the scene
        // root go last.
        ~ClientActorEffectsTest() override
        {
            CApplication& application = *m_world.m_application;
            m_client->m_effectManager = nullptr;
            m_effects = nullptr;
            m_client->m_weaponManager = nullptr;
            m_client->m_audioManager = nullptr;
            m_systems.clear();
            application.m_soundManager = nullptr;
            m_sound = nullptr;
            m_client->m_sceneComponent = nullptr;
            application.m_camera = nullptr;
            application.m_sceneRoot = nullptr;
        }

        // Spawns an actor and gives it a place and a team. The team is written straight into the
        // stored value, which is all the search for enemies needs. The component belongs to its
        // entity, so the returned pointer is good for as long as the actor is.
        CActorComponent* placed(std::uint32_t actorID, std::uint32_t classID, const SVec3DD& position,
                                std::uint8_t team = 0)
        {
            CActorComponent* actor = component<CActorComponent>(spawn(actorID, classID));
            actor->setPosition(position, 1);
            actor->m_teamID.setStoredValues(team);
            return actor;
        }

        // Works for effects marked as instances in Effects.xml: the effect must be loaded and have
        // a standing instance, as neither is checked. The test systems have one emitter each, so
        // index 0 is the right one.
        CParticleEmitterInstance& fed(const char* name) const
        {
            return *m_effects->findEffect(effectID(name))->m_instance->getEmitterInstanceAt(0);
        }

        // The emitter lists indices into the particle pool of its system instance, and this turns
        // them into pointers in list order. Tests take back() as the particle just added, so they
        // call this again after each feed instead of keeping an old result.
        static std::vector<SParticle*> live(CParticleEmitterInstance& emitter)
        {
            std::vector<SParticle*> particles;
            for (std::uint64_t i = 0; i < emitter.m_localList.getSize(); ++i)
            {
                particles.push_back(&emitter.getSystemInstance()->getParticle(emitter.m_localList[i]));
            }
            return particles;
        }

        // Counts the 3D sounds in the test sound manager whose name is the given event path. Slots
        // of the pool may be null and are passed over.
        std::size_t soundsNamed(const char* path) const
        {
            std::size_t count = 0;
            const CPool<C3DSound*>& sounds = m_sound->get3DSounds();
            for (std::uint64_t i = 0; i < sounds.getSize(); ++i)
            {
                C3DSound* sound = sounds[static_cast<unsigned int>(i)];
                count += sound != nullptr && std::string(sound->getName().getBuffer()) == path ? 1 : 0;
            }
            return count;
        }

        CRefPtr<CTestSound> m_sound;
        CRefPtr<CTestClientEffectManager> m_effects;
        // Keeps the systems in the order of the table in the constructor, because the tests pick
        // them by index.
        std::vector<CRefPtr<CParticleSystem>> m_systems;
    };
} // namespace

TEST_F(ClientActorEffectsTest, DeathEffectsSpreadTheClassesExplosionsOverTheBoxAndTheDeathDuration)
{
    // Turned a quarter about y, at (100, 0, 0), drifting along +x.
    const SMatrix44F turn = SMatrix44F::rotationY(static_cast<float>(C_PI / 2.0));
    const SVec3DD position(100.0, 0.0, 0.0);
    const SVec3DD velocity(3.0, 0.0, 0.0);
    const SVec3DF low(-1.0f, -2.0f, -4.0f);
    const SVec3DF high(1.0f, 2.0f, 4.0f);
    // The matrix of the ship in the world: the turn, with the position in the fourth row. Its
    // inverse takes a blast back into the box's own frame. There the limits are 1, 2 and 4,
    // whereas in the world the quarter turn has swapped the x and z extents.
    const SMatrix44D inverse = [&]
    {
        SMatrix44D world(turn);
        world(3, 0) = position.x;
        return world.inverse();
    }();
    m_effects->generateDeathEffects(Boomer, position, turn, velocity, low, high);
    const std::vector<SClientEffectInstance> requests = m_effects->requests();
    // One core, then a blast and its shrapnel for each of the three explosions: 1 + 3 x 2 = 7. The
    // core comes first, so the pairs begin at index 1.
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[0].m_effectID, effectID("Core"));
    EXPECT_EQ(requests[0].m_position.x, 100.0);
    EXPECT_EQ(requests[0].m_scale, 4.0f);
    EXPECT_EQ(requests[0].m_velocity.x, 3.0);
    EXPECT_FALSE(requests[0].m_cull);
    for (std::size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        // For i = 2 the blast is request 5 and its shrapnel request 6, the last of the seven.
        const SClientEffectInstance& blast = requests[1 + 2 * i];
        const SClientEffectInstance& bits = requests[2 + 2 * i];
        EXPECT_EQ(blast.m_effectID, effectID("Kaboom"));
        // The class scale of 2 is varied at random by a factor from 0.66 to 1.33, which gives 1.32
        // to 2.66.
        EXPECT_GE(blast.m_scale, 0.66f * 2.0f);
        EXPECT_LE(blast.m_scale, 1.33f * 2.0f);
        EXPECT_EQ(blast.m_velocity.x, 3.0);
        EXPECT_FALSE(blast.m_cull);
        EXPECT_EQ(blast.m_node, nullptr);
        const SVec3DD local = inverse.transformPoint(blast.m_position);
        if (i == 0)
        {
            EXPECT_NEAR(local.length(), 0.0, 1e-9) << "the first is the box centre";
            EXPECT_EQ(blast.m_delay, 0.0f);
        }
        else
        {
            // The box is symmetric about its centre, so one comparison of the absolute value
            // covers both of its faces on an axis. The small tolerance allows for rounding in the
            // inverse.
            EXPECT_LE(std::fabs(local.x), 1.0 + 1e-6);
            EXPECT_LE(std::fabs(local.y), 2.0 + 1e-6);
            EXPECT_LE(std::fabs(local.z), 4.0 + 1e-6);
            EXPECT_GE(blast.m_delay, 0.0f);
            // The later blasts are spread over the class's death duration of 2 s, so a delay may
            // be anything from zero up to that.
            EXPECT_LE(blast.m_delay, 2.0f);
        }
        // The shrapnel leaves from the same place at the same time, slightly scattered.
        EXPECT_EQ(bits.m_effectID, effectID("Bits"));
        EXPECT_EQ(bits.m_position.x, blast.m_position.x);
        EXPECT_EQ(bits.m_delay, blast.m_delay);
        EXPECT_EQ(bits.m_scale, 0.5f);
        EXPECT_TRUE(bits.m_cull);
        // The scatter has a random direction but a fixed length of 0.005, so the shrapnel still
        // drifts along with the ship.
        EXPECT_NEAR((bits.m_velocity - velocity).length(), 0.005, 1e-6);
    }

    // No explosions: the core alone. Every key at its default: one small-ship explosion at the centre.
    m_effects->clearRequests();
    m_effects->generateDeathEffects(Fizzle, position, turn, velocity, low, high);
    ASSERT_EQ(m_effects->requests().size(), 1u);
    EXPECT_EQ(m_effects->requests()[0].m_effectID, effectID("Core"));
    m_effects->clearRequests();
    // Placed at the origin without a turn, so the box centre is the origin itself and the single
    // blast can be checked by its distance from there.
    m_effects->generateDeathEffects(Plain, SVec3DD(0.0, 0.0, 0.0), SMatrix44F(), velocity, low, high);
    ASSERT_EQ(m_effects->requests().size(), 1u);
    EXPECT_EQ(m_effects->requests()[0].m_effectID, effectID("SmallShipExplosion"));
    EXPECT_NEAR(m_effects->requests()[0].m_position.length(), 0.0, 1e-9);
    // A class the client does not know raises nothing.
    m_effects->clearRequests();
    // The failed check is written to the log and the call returns without effects. It does not
    // stop the program.
    m_effects->generateDeathEffects(999, position, turn, velocity, low, high);
    EXPECT_TRUE(m_effects->requests().empty());
    EXPECT_NE(m_log.read().find("classEntry != nullptr"), std::string::npos);
}

TEST_F(ClientActorEffectsTest, ImpactSparksLeaveBetweenTheNormalAndTheReflectionOnTheInstancesOwnCone)
{
    CActorComponent* actor = placed(4, Ship, SVec3DD(10.0, 0.0, 0.0));
    CTransformNode* node = component<CNodeComponent>(actor->m_entity.get())->m_node.get();
    // The emitter of the loaded system, shared by the instances made from it. Its cone is kept
    // here so the test can show that an impact changes a copy and leaves this one alone.
    CParticleEmitter* shared = m_systems[2]->findEmitter(CNameTag("Sparks")).get();
    auto* sharedCone =
        dynamic_cast<CParticleConeVelocityBehavior*>(shared->findBehavior(CNameTag("SparksConeVelocity")));
    ASSERT_NE(sharedCone, nullptr);
    const SVec3DF normal(0.0f, 1.0f, 0.0f);
    const struct
    {
        // Both angles and radii start from the loaded cone with its radius of 4. Head-on gives
        // half of it, 2, with the full quarter turn as the angle. Grazing gives twice it, 8, with
        // a hundredth of that angle.
        SVec3DF direction;
        float angle;
        float maxRadius;
    } cases[] = {
        // Head-on: a wide cone of half the radius.
        {SVec3DF(0.0f, -1.0f, 0.0f), static_cast<float>(C_PI / 2.0), 2.0f},
        // Grazing: a narrow cone of twice the radius.
        {SVec3DF(1.0f, 0.0f, 0.0f), static_cast<float>(C_PI / 2.0 * 0.01), 8.0f},
    };
    for (const auto& entry : cases)
    {
        // The effect is hung from the actor's node as a new last child, so the old slot count is
        // also the index of the new instance.
        const std::size_t before = node->getChildSlotCount();
        m_effects->generateImpactEffect(entry.direction, 4, SVec3DD(10.0, 1.0, 0.0), normal, effectID("Spark"), 1.0f,
                                        0.5f);
        ASSERT_EQ(node->getChildSlotCount(), before + 1);
        auto* instance = dynamic_cast<CParticleSystemInstance*>(node->getChild(static_cast<std::uint32_t>(before)));
        ASSERT_NE(instance, nullptr);
        // The hit is at (10, 1, 0) and the actor at (10, 0, 0), which leaves (0, 1, 0) in the
        // actor's frame. An effect left in world coordinates would be off by the ship's own
        // position.
        EXPECT_NEAR(instance->getPosition().y, 1.0, 1e-9) << "at the hit, in the actor's frame";
        auto* cone = dynamic_cast<CParticleConeVelocityBehavior*>(
            instance->findEmitterInstance(CNameTag("Sparks"))->getBehavior(CNameTag("SparksConeVelocity")).get());
        ASSERT_NE(cone, nullptr);
        // Each impact needs its own angle, so the instance must have its own behaviour. Writing to
        // the shared one would also change sparks that are already flying.
        ASSERT_NE(cone, sharedCone);
        EXPECT_NEAR(cone->m_angle, entry.angle, 1e-5);
        EXPECT_NEAR(cone->m_maxRadius, entry.maxRadius, 1e-5);
        // The reflection in the effect's frame: along its y axis for a head-on hit.
        if (entry.direction.y < 0.0f)
        {
            EXPECT_NEAR(cone->m_direction.y, 1.0f, 1e-5);
        }
    }
    EXPECT_EQ(sharedCone->m_angle, 1.0f) << "the shared behaviour stays as loaded";
    EXPECT_EQ(sharedCone->m_maxRadius, 4.0f);
    // No effect id: nothing.
    const std::size_t children = node->getChildSlotCount();
    // An effect id of 0 stands for no effect: the call returns without adding a child to the
    // actor's node.
    m_effects->generateImpactEffect(SVec3DF(0.0f, -1.0f, 0.0f), 4, SVec3DD(10.0, 1.0, 0.0), normal, 0, 1.0f, 0.5f);
    EXPECT_EQ(node->getChildSlotCount(), children);
}

TEST_F(ClientActorEffectsTest, SmokeLivesAsLongAsTheGraphicsQualityAllows)
{
    const float color[4] = {0.5f, 0.25f, 1.0f, 0.75f};
    // Without a scene component there is no sunlight tint to apply, so the first part looks at
    // life times alone. The tint has its own check at the end.
    m_client->m_sceneComponent = nullptr;
    // Life times in seconds by quality level, except for the last column, which is a factor. Zero
    // means that no particle is added at all. Level 4 gives the same as level 3.
    const struct
    {
        std::uint32_t quality;
        float contrail;
        float damage;
        float weaponFactor;
    } cases[] = {{0, 0.0f, 1.5f, 0.0f},
                 {1, 4.0f, 2.5f, 0.5f},
                 {2, 7.5f, 3.75f, 0.8f},
                 {3, 10.0f, 5.0f, 1.0f},
                 {4, 10.0f, 5.0f, 1.0f}};
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.quality);
        m_client->m_settings.m_qualityLevel = entry.quality;
        CParticleEmitterInstance& trail = fed("SmokeTrail");
        CParticleEmitterInstance& weapon = fed("WeaponDamageSmoke");
        // Particles from earlier rounds are still alive, because nothing updates the emitters
        // between them. Counts are therefore compared with the number found at the start of the
        // round.
        const std::size_t trails = live(trail).size();
        m_effects->addContrail(SVec3DD(1.0, 2.0, 3.0), SVec3DD(0.0, 4.0, 0.0), color, 0.25f);
        ASSERT_EQ(live(trail).size(), trails + (entry.contrail > 0.0f ? 1 : 0));
        if (entry.contrail > 0.0f)
        {
            EXPECT_EQ(live(trail).back()->m_lifeTime, entry.contrail);
        }
        m_effects->addDamageSmoke(SVec3DD(1.0, 2.0, 3.0), SVec3DD(0.0, 4.0, 0.0), color, 0.25f);
        // Damage smoke is added at every level, even at 0 where the contrail is left out. The
        // emitter has then grown by one or by two.
        ASSERT_EQ(live(trail).size(), trails + (entry.contrail > 0.0f ? 2 : 1));
        SParticle& smoke = *live(trail).back();
        EXPECT_EQ(smoke.m_lifeTime, entry.damage);
        EXPECT_EQ(smoke.m_position.z, 3.0);
        EXPECT_EQ(smoke.m_velocity.y, 4.0f);
        const std::uint32_t index = trail.m_localList[trail.m_localList.getSize() - 1];
        // The last argument of the feeder is kept in the fourth component of the particle's user
        // data. The index comes from the end of the emitter's list, so it belongs to the particle
        // just added.
        EXPECT_EQ(trail.getSystemInstance()->getParticleData(0, index)->w, 0.25f);
        const std::size_t weapons = live(weapon).size();
        m_effects->addWeaponDamageSmoke(SVec3DD(1.0, 2.0, 3.0), SVec3DD(), color, 1.0f);
        ASSERT_EQ(live(weapon).size(), weapons + (entry.weaponFactor > 0.0f ? 1 : 0));
        if (entry.weaponFactor > 0.0f)
        {
            // The factor scales the life time the emitter gives at spawn: at level 2 that is 0.8 x
            // 2 = 1.6 s. Contrails and damage smoke get a fixed time instead.
            EXPECT_NEAR(live(weapon).back()->m_lifeTime, entry.weaponFactor * 2.0f, 1e-6) << "of the spawn's 2 s";
        }
    }
    // The sunlight tint at the camera colours the smoke; alpha stays the caller's.
    m_client->m_sceneComponent = CRefPtr<CClientSceneComponent>::adopt(new CClientSceneComponent(m_client.get()));
    m_client->m_sceneComponent->m_particleTint = SVec4DF(0.5f, 1.0f, 0.25f, 1.0f);
    m_effects->addDamageSmoke(SVec3DD(), SVec3DD(), color, 0.0f);
    const SVec4DF& tinted = live(fed("SmokeTrail")).back()->m_color;
    // Each colour channel is multiplied by the tint: 0.5 x 0.5, 0.25 x 1 and 1 x 0.25 all come to
    // 0.25. The alpha of 0.75 is passed through.
    EXPECT_EQ(tinted.x, 0.25f);
    EXPECT_EQ(tinted.y, 0.25f);
    EXPECT_EQ(tinted.z, 0.25f);
    EXPECT_EQ(tinted.w, 0.75f);
}

TEST_F(ClientActorEffectsTest, BattleSmogKeepsItsParticlesApartNearTheAskedPoint)
{
    CParticleEmitterInstance& smog = fed("BattleSmog");
    const SVec3DD centre(5.0, 0.0, 0.0);
    for (int i = 0; i < 16; ++i)
    {
        // The qualified name calls the base class directly and passes by an override that would
        // record the request. Real particles are needed here to check their spacing.
        m_effects->CClientEffectManager::addBattleSmog(centre, SVec3DD(4.0, 0.0, 0.0));
    }
    const std::vector<SParticle*> particles = live(smog);
    ASSERT_GE(particles.size(), 1u);
    EXPECT_LT(particles.size(), 16u) << "candidates within 0.3 of a particle add nothing";
    for (std::size_t i = 0; i < particles.size(); ++i)
    {
        const SParticle& particle = *particles[i];
        // Candidates fall within a cube reaching 0.6 from the centre along each axis, so its
        // corner is sqrt(3) x 0.6, about 1.04, away.
        EXPECT_LE((particle.m_position - centre).length(), std::sqrt(3.0) * 0.6 + 1e-6);
        EXPECT_GE(particle.m_lifeTime, 30.0f);
        EXPECT_LE(particle.m_lifeTime, 40.0f);
        // The size is 0.65 varied by a tenth either way, so 0.585 to 0.715.
        EXPECT_GE(particle.m_size.x, 0.9f * 0.65f - 1e-6f);
        EXPECT_LE(particle.m_size.x, 1.1f * 0.65f + 1e-6f);
        EXPECT_EQ(particle.m_color.w, 0.0f);
        // Carried by a quarter of the velocity, plus a slow drift.
        EXPECT_NEAR((SVec3DD(particle.m_velocity) - SVec3DD(1.0, 0.0, 0.0)).length(), 0.03, 1e-5);
        for (std::size_t j = 0; j < i; ++j)
        {
            // Compares each pair once. The spacing holds for every pair and not just for
            // neighbours in the list, since a new particle is tested against those already there.
            EXPECT_GE(particle.m_position.distance(particles[j]->m_position), 0.3 - 1e-6);
        }
    }
}

TEST_F(ClientActorEffectsTest, EnemyShipsCloseTogetherSometimesRaiseSmogBetweenThem)
{
    // Seen from ship 0 on team 1: enemy ship 1 is 9 away, friend 2 is 9 away, enemy ship 3 is 11
    // away and enemy tower 4 is 1 away. The reach lies between 9 and 11, so ship 1 and the tower
    // can raise smog.
    placed(0, Ship, SVec3DD(0.0, 0.0, 0.0), 1);
    placed(1, Ship, SVec3DD(9.0, 0.0, 0.0), 2);
    placed(2, Ship, SVec3DD(0.0, 9.0, 0.0), 1);
    placed(3, Ship, SVec3DD(0.0, 0.0, 11.0), 2);
    placed(4, Tower, SVec3DD(0.0, 0.0, 1.0), 2);
    // 11 draws in 101 come up: about one creation in nine.
    int bursts = 0;
    for (int i = 0; i < 900; ++i)
    {
        // Clearing in each round keeps the bursts apart, so that a round in which both enemies
        // raise smog still counts as one.
        m_effects->clearRequests();
        m_effects->addBattleSmogNearEnemies(0);
        const auto smog = m_effects->smogRequests();
        if (smog.empty())
        {
            continue;
        }
        ++bursts;
        // Only the enemy 9 away: the friend is of the same team, the other enemy too far.
        std::size_t atFirst = 0;
        std::size_t atTower = 0;
        for (const auto& [position, velocity] : smog)
        {
            // Smog is asked for halfway between the two: (0 + 9) / 2 = 4.5 along x for the ship
            // and 0.5 along z for the tower. Between them these must account for all requests of
            // the round.
            atFirst += position.distance(SVec3DD(4.5, 0.0, 0.0)) < 1e-9 && velocity.length() == 0.0 ? 1 : 0;
            atTower += position.distance(SVec3DD(0.0, 0.0, 0.5)) < 1e-9 ? 1 : 0;
        }
        ASSERT_EQ(atFirst + atTower, smog.size());
        // A burst is sixteen requests for one enemy, so each count is zero or a full sixteen.
        ASSERT_EQ(atFirst % 16, 0u);
        ASSERT_EQ(atTower % 16, 0u);
    }
    // With two separate draws of 11 in 101, a round has smog with a chance of 1 - (90 / 101)
    // squared, about 0.21. Over 900 rounds that is about 185, well inside the limits.
    EXPECT_GT(bursts, 130) << "the enemy ship and the enemy tower nearby";
    EXPECT_LT(bursts, 250);
    // A tower does not fight; the player's own ship is left out.
    m_effects->clearRequests();
    for (int i = 0; i < 300; ++i)
    {
        // With 300 tries at one chance in nine, staying empty by luck is practically ruled out.
        m_effects->addBattleSmogNearEnemies(4);
    }
    EXPECT_TRUE(m_effects->smogRequests().empty());
    // From ship 2 at (0, 9, 0) the tower is about 9.06 away, and enemies 1 and 3 are over 12.
    // Making the tower the player's own therefore takes away the one enemy in reach.
    m_client->m_player->m_controlledActorID = 4;
    for (int i = 0; i < 300; ++i)
    {
        m_effects->addBattleSmogNearEnemies(2);
    }
    EXPECT_TRUE(m_effects->smogRequests().empty()) << "the friend's only enemy near is the player's";
}

TEST_F(ClientActorEffectsTest, AnEffectWithSmogAsksForSixteenSmogParticlesAtItsPlace)
{
    SClientEffectHandles handles;
    // Succeeds although the effect has no particle system. The sixteen smog requests are recorded
    // by the test manager, and they rest at the effect's place with no velocity.
    ASSERT_TRUE(m_effects->generateEffectNow(effectID("Smoky"), SVec3DD(1.0, 2.0, 3.0), SQuaternionF(), 1.0f, nullptr,
                                             false, 0.0f, handles));
    const auto smog = m_effects->smogRequests();
    ASSERT_EQ(smog.size(), 16u);
    for (const auto& [position, velocity] : smog)
    {
        EXPECT_EQ(position.z, 3.0);
        EXPECT_EQ(velocity.length(), 0.0);
    }
}

TEST_F(ClientActorEffectsTest, TheUpdateLightsTheSmogAndSteersTheShrapnelToThePlayersShip)
{
    CActorComponent* ship = placed(6, Ship, SVec3DD(0.0, 5.0, 0.0));
    m_client->m_sceneComponent = CRefPtr<CClientSceneComponent>::adopt(new CClientSceneComponent(m_client.get()));
    m_client->m_sceneComponent->m_atmosphereDensity = 40.0f;
    CParticleEmitter* emitter = m_systems[3]->findEmitter(CNameTag("Shrapnel")).get();
    auto* repulsor = dynamic_cast<CParticleWorldAttractorBehavior*>(emitter->findBehavior(CNameTag("CameraRepulsor")));
    auto* friction = dynamic_cast<CParticleFrictionBehavior*>(emitter->findBehavior(CNameTag("Friction")));
    ASSERT_NE(repulsor, nullptr);
    ASSERT_NE(friction, nullptr);
    // The smog is lit by strong lights only, and by a share of the sunlight at the camera.
    CRefPtr<CCompiledMaterial> smogMaterial =
        makeUserMaterial(m_world.m_renderer, "SmogMaterial", {}, {"Ambient", "FadeParams"});
    // Gives the emitter a material with the parameters the update writes. They are read back from
    // the emitter's material instance below.
    m_systems[1]->findEmitter(CNameTag("Smog"))->setMaterial(smogMaterial.get());
    m_client->m_sceneComponent->m_sunColor = SVec3DF(2.0f, 4.0f, 8.0f);
    // Without a ship of the player's the repulsor stays where it was.
    m_effects->update(0.01f);
    // No actor is controlled yet, so the distance still has the 0.5 of the system's text.
    EXPECT_EQ(repulsor->m_dist, 0.5f);
    EXPECT_EQ(fed("BattleSmog").getSystemInstance()->m_lightThreshold, 1.0e8f);
    CCompiledMaterialInstance& smog = *m_systems[1]->findEmitter(CNameTag("Smog"))->m_materialInstance;
    const SVec4DF ambient = userParameter(smog, "Ambient");
    // The smog takes three tenths of the sunlight: 2 x 0.3 = 0.6 for red and 8 x 0.3 = 2.4 for
    // blue.
    EXPECT_FLOAT_EQ(ambient.x, 0.6f);
    EXPECT_FLOAT_EQ(ambient.z, 2.4f);
    EXPECT_EQ(ambient.w, 1.0f);
    const SVec4DF fade = userParameter(smog, "FadeParams");
    EXPECT_EQ(fade.x, 1.0f);
    EXPECT_EQ(fade.z, 0.0f);
    EXPECT_EQ(fade.w, 1.0f);
    m_client->m_player->m_controlledActorID = 6;
    m_effects->update(0.01f);
    EXPECT_EQ(repulsor->m_position.y, 5.0f);
    // The reach follows the size of the ship: the box's diagonal is sqrt(4 + 4 + 4), about 3.46,
    // and 0.35 of it is about 1.21. The repulsor's centre has moved to the ship at y = 5.
    EXPECT_NEAR(repulsor->m_dist, 0.35 * ship->m_boundingSize, 1e-6);
    EXPECT_NEAR(ship->m_boundingSize, std::sqrt(12.0), 1e-6);
    EXPECT_FLOAT_EQ(friction->m_friction, 0.2f);
    // Friction grows with the density of the air and stops at 1. A density of 40 gave 0.2, so 1000
    // would be far beyond the limit.
    m_client->m_sceneComponent->m_atmosphereDensity = 1000.0f;
    m_effects->update(0.01f);
    EXPECT_EQ(friction->m_friction, 1.0f);
}

TEST_F(ClientActorEffectsTest, AShrapnelParticleBumpsTheShipOnceASecond)
{
    placed(6, Ship, SVec3DD(0.0, 0.0, 0.0));
    m_client->m_player->m_controlledActorID = 6;
    CRefPtr<CParticleSystemInstance> instance = m_systems[3]->createInstance(CNameTag("Flying"));
    SParticle particle;
    // The particle is filled in by hand, but its emitter comes from a real instance, so the bump
    // can follow the particle back to the effect it belongs to.
    particle.m_emitter = instance->getEmitterInstanceAt(0);
    particle.m_velocity = SVec3DF(0.0f, 0.0f, 0.5f);
    const auto& timed = m_effects->getVibrator()->getTimedVibrations();
    m_effects->onShrapnelBump(3, particle);
    // Repeated at once with the same index, so it falls into the pause that follows the first
    // bump. One vibration and one sound remain.
    m_effects->onShrapnelBump(3, particle);
    EXPECT_EQ(timed.getSize(), 1u);
    EXPECT_EQ(soundsNamed("event:/Shrapnel"), 1u);
    EXPECT_EQ(timed[0]->m_duration, 0.25f);
    EXPECT_EQ(timed[0]->m_frequency, 1.0f);
    // Another particle bumps at once; the first again only after its second.
    m_effects->onShrapnelBump(4, particle);
    EXPECT_EQ(timed.getSize(), 2u);
    m_effects->update(0.6f);
    // Only 0.6 s have passed, so the bump is refused and the count stays at two: one for particle
    // 3 and one for particle 4.
    m_effects->onShrapnelBump(3, particle);
    EXPECT_EQ(soundsNamed("event:/Shrapnel"), 2u);
    m_effects->update(0.6f);
    m_effects->update(0.01f);
    // Two updates of 0.6 s and a short one make 1.21 s, past the pause of one second, so particle
    // 3 may bump again.
    m_effects->onShrapnelBump(3, particle);
    EXPECT_EQ(soundsNamed("event:/Shrapnel"), 3u);
}

TEST_F(ClientActorEffectsTest, SmokeAndSmogFedFromSeveralThreadsAtOnceAreAllKept)
{
    m_client->m_settings.m_qualityLevel = 3;
    const float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<std::thread> feeders;
    for (int t = 0; t < 4; ++t)
    {
        feeders.emplace_back(
            [this, t, &color]
            {
                for (int i = 0; i < 50; ++i)
                {
                    m_effects->addDamageSmoke(SVec3DD(t, i, 0.0), SVec3DD(), color, 1.0f);
                    // Places are 10 apart and the scatter reaches about 1.04 at most, so no
                    // candidate comes within 0.3 of another call's particle. A missing particle
                    // would thus mean one lost between threads and not one turned down.
                    m_effects->CClientEffectManager::addBattleSmog(SVec3DD(10.0 * t, 10.0 * i, 0.0), SVec3DD());
                }
            });
    }
    for (std::thread& feeder : feeders)
    {
        // Counting has to wait for all feeders. Four threads with fifty rounds each make the 200
        // particles expected in both emitters.
        feeder.join();
    }
    EXPECT_EQ(live(fed("SmokeTrail")).size(), 200u);
    EXPECT_EQ(live(fed("BattleSmog")).size(), 200u) << "far apart, every one is kept";
}
