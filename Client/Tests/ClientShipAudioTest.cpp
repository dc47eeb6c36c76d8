// A ship's looping sounds over the client actor manager: the slots read from the class with ranges scaled by
// the ship's size, one slot per thruster of its thruster model, the volumes and pitches the frame gives each
// slot from the engine, speed, turbo, warp, alarms and scanner, and the shield-down sound.
#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/CClientAudioComponent.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/Entities/CClientEntitySystemDeclaration.h"
#include "Client/Events/CClientEventManager.h"
#include "Client/Game/CClientAlerts.h"
#include "Client/Tests/ClientGameTest.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CScannerComponent.h"
#include "Common/Actors/CTurboBoostComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "ISceneGraph/Components/CThrusterComponent.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISound/C2DSound.h"
#include "ISound/C3DSound.h"
#include "ISound/C3DSoundComponent.h"
#include "ISound/TestSupport/CTestSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // The name doubles as the last part of the event path. The range of 1 to 200 is the base that
    // the load test later expects halved and scaled.
    std::string loop3D(const char* name)
    {
        return std::string("<SoundEffect3D><Name>") + name + "</Name><Path>event:/World/" + name +
               "</Path><Looping>true</Looping><DistRange X='1' Y='200'/></SoundEffect3D>";
    }

    // Covers each target that the ships' audio element names, plus the tones used without one.
    // ShieldDown and Friction carry no Looping element, unlike the engine, warp, alarm, thruster
    // and scan sounds.
    std::string shipAudioFile()
    {
        std::string text = "<Audio>";
        for (const char* name : {"Idle", "Slow", "Fast", "Turbo", "Warp", "Power", "Broken", "Thrust", "Puff"})
        {
            text += loop3D(name);
        }
        return text + "<SoundEffect3D><Name>ShieldDown</Name><Path>event:/World/ShieldDown</Path></SoundEffect3D>"
                      "<SoundEffect2D><Name>Friction</Name><Path>event:/UI/Friction</Path></SoundEffect2D>"
                      "<SoundEffect2D><Name>Scan</Name><Path>event:/UI/Scan</Path><Looping>true</Looping>"
                      "</SoundEffect2D><SoundEffect2D><Name>Weapons_Locking</Name><Path>event:/UI/Locking</Path>"
                      "</SoundEffect2D></Audio>";
    }

    // The audio element of every test ship; a main and a side slot of their own.
    const char* const s_audioElement =
        "<CClientAudioComponent><EngineIdle Target='Idle'/><EngineSlow Target='Slow'/><EngineFast Target='Fast'/>"
        "<EngineTurbo Target='Turbo'/><WarpAmbient Target='Warp'/><DamagePower Target='Power'/>"
        "<DamageEngine Target='Broken'/><MainThruster Target='Thrust'/><SideThruster Target='Puff'/>"
        "<DamageShield Target='ShieldDown'/><AtmoFriction Target='Friction'/></CClientAudioComponent>";

    // Builds a client with a test sound backend, an audio manager and three actor classes written
    // to temporary files. Tests create ships with ship(), change component state directly, run one
    // frame() and read back the volume each slot's sound was given.
    class ClientShipAudioTest : public CClientGameTest
    {
    protected:
        // The values are passed to createActor as class IDs, so they must stay in the order of the
        // classes array that the constructor writes into the actor list.
        enum TShipClass : std::uint32_t
        {
            // Engine, turbo, warp and scanner; two main thrusters and a side one.
            Ship,
            // The same without an engine.
            Glider,
            // A node that is no object.
            Ghost,
        };

        // The camera, sound manager and audio definitions are set up before the actor classes are
        // loaded and any ship exists, because the ships' sounds depend on all three. The
        // destructor takes them down in reverse.
        ClientShipAudioTest()
        {
            CApplication* application = m_world.m_application.get();
            application->m_camera =
                CRefPtr<CCamera>::adopt(new CCamera(CNameTag("ShipAudioCamera"), application->m_scene.get()));
            application->m_soundManager = CRefPtr<CSound>::adopt(new CTestSound());
            m_client->m_audioManager = CRefPtr<CClientAudioManager>::adopt(new CClientAudioManager(m_client.get()));
            EXPECT_TRUE(m_client->m_audioManager->load(CString(write("ShipAudio.xml", shipAudioFile()).c_str())));
            // The Object element of Ship and Glider refers to this mesh by name.
            registerMesh("AudioHull");

            // Two thrusters project backwards and one sideways. The second direction is a unit
            // vector whose z of -0.8 puts it acos(0.8), about 37 degrees, off straight back, so it
            // checks that a slanted thruster still counts as a main one.
            const std::string thrusters = write(
                "AudioThrusters.xml",
                "<ThrusterModel><Group ID='0'/>"
                "<Thruster GroupID='0'><Position X='-1' Z='-2'/><ProjDir X='0' Y='0' Z='-1'/></Thruster>"
                "<Thruster GroupID='0'><Position X='1' Z='-4'/><ProjDir X='0.6' Y='0' Z='-0.8'/></Thruster>"
                "<Thruster GroupID='0'><Position X='2'/><ProjDir X='1' Y='0' Z='0'/></Thruster></ThrusterModel>");
            // The box's diagonal is sqrt(4 + 16 + 1) = sqrt(21), about 4.58, which is the bounding
            // size the range test expects.
            const std::string body = "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='2' Y='4' Z='1'/>"
                                     "<Mass>5</Mass></PhysicsBody></CBodyComponent>";
            // Shared by Ship and Glider, so the engine component appended to Ship below is the
            // only difference between the two.
            const std::string ship = "<CActorComponent/><CNodeComponent><Object Mesh='AudioHull'><ThrusterModel "
                                     "ConfigFile='" + thrusters + "'/></Object></CNodeComponent>" + body +
                                     "<CTurboBoostComponent/><CWarpComponent/>" + s_audioElement;
            std::string list = "<Actors>";
            // The position in this array becomes the class ID, so an entry added or moved here
            // needs the same change in TShipClass.
            const std::pair<const char*, std::string> classes[] = {
                {"Ship", "<Ship>" + ship + "<CEngineComponent/></Ship>"},
                {"Glider", "<Glider>" + ship + "</Glider>"},
                {"Ghost", std::string("<Ghost><CActorComponent/><CNodeComponent><TransformNode/></CNodeComponent>") +
                              body + s_audioElement + "</Ghost>"},
            };
            for (const auto& [name, text] : classes)
            {
                list += "<ActorType ClassName='" + std::string(name) + "' ConfigFile='" +
                        write(std::string("audio-") + name + ".xml", text) + "'/>";
            }
            m_manager = CRefPtr<CClientActorManager>::adopt(new CClientActorManager(application, m_client.get()));
            EXPECT_TRUE(m_manager->loadActorClasses(CString(write("AudioActors.xml", list + "</Actors>").c_str())));
            // The client gets its pointer from the fixture's reference; the destructor clears it
            // before that reference is dropped.
            m_client->m_actorManager = m_manager.get();
        }

        // The order matters: the test's own references go first, then the actors are removed while
        // the audio and sound managers they play through still exist, and only then are the
        // managers and the camera dropped.
        ~ClientShipAudioTest() override
        {
            m_ships.clear();
            m_manager->removeAllActors();
            m_client->m_actorManager = nullptr;
            m_manager = nullptr;
            m_client->m_audioManager = nullptr;
            m_world.m_application->m_soundManager = nullptr;
            m_world.m_application->m_camera = nullptr;
        }


        // Creates the actor, keeps a reference in m_ships so that the returned raw pointer stays
        // valid until the fixture ends, and switches the engine on if the class has one. Without
        // that step a Ship would be silent, as an engine that is off silences its engine sounds. A
        // failed creation returns null.
        CMyEntity* ship(std::uint32_t actorID, TShipClass shipClass)
        {
            m_ships.push_back(m_manager->createActor(actorID, shipClass));
            CMyEntity* entity = m_ships.back().get();
            if (CEngineComponent* engine = entity != nullptr ? *entity->getComponent<CEngineComponent>() : nullptr)
            {
                engine->m_powerState.setValue(TPowerState::On);
            }
            return entity;
        }

        CClientAudioComponent* audio(CMyEntity* entity) const { return component<CClientAudioComponent>(entity); }

        // Needs a ship whose node is an object, so Ship or Glider but not Ghost, whose node fails
        // the first cast.
        CThrusterComponent* thrusters(CMyEntity* entity) const
        {
            auto* object = dynamic_cast<CObject*>(component<CNodeComponent>(entity)->m_node.get());
            return dynamic_cast<CThrusterComponent*>(object->findComponent(componentTypeID("Thruster")));
        }

        // Sets the physics body's velocity along the world's z axis; the sounds react at the next
        // frame().
        void setSpeed(CMyEntity* entity, double speed) const
        {
            body(entity)->setLinearVelocity(SVec3DD(0.0, 0.0, speed), true);
        }

        // Runs the audio system's function for a single entity, without the entity manager and its
        // ordering. Being static, it can be called from the job threads without capturing the
        // fixture.
        static void frame(CMyEntity* entity) { CClientAudioComponent::updateAudio(0.016f, entity); }

        // The volume the slot's sound plays at; -1 while the slot holds no sound.
        static float volumeOf(const SClientAudioSound& slot)
        {
            // The -1 keeps two silent cases apart: a slot that gave its sound up reads -1, while
            // one still holding a sound at no volume reads 0.
            return slot.m_sound != nullptr ? slot.m_sound->getVolume() : -1.0f;
        }

        CRefPtr<CClientActorManager> m_manager;
        // Owning references for the raw pointers that ship() hands out. They must be cleared
        // before the actors are removed and the manager goes.
        std::vector<CRefPtr<CMyEntity>> m_ships;
        // Collects log output from before the constructor's body runs, so that tests can look for
        // the text of a failed check, or for its absence.
        CLogCapture m_log;
    };
} // namespace

TEST_F(ClientShipAudioTest, UpdateAudioRunsAfterTheCameraOverAudioAndNodeComponents)
{
    const CArray<CMyEntitySystemDeclaration>& declarations = getEntitySystemDeclarations();
    const CMyEntitySystemDeclaration* system = nullptr;
    for (std::uint64_t i = 0; i < declarations.getSize(); ++i)
    {
        if (declarations[i].m_name == "updateAudio")
        {
            system = &declarations[i];
        }
    }
    // Stops here when the system is not declared, as the checks below dereference the pointer; the
    // size assertions guard the indexing in the same way.
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->m_group, TEntitySystemGroup::Client);
    ASSERT_EQ(system->m_access.m_required.getSize(), 2u);
    EXPECT_EQ(system->m_access.m_required[0], getComponentTypeID<CClientAudioComponent>());
    EXPECT_EQ(system->m_access.m_required[1], getComponentTypeID<CNodeComponent>());
    ASSERT_EQ(system->m_dependencies.getSize(), 1u);
    EXPECT_EQ(system->m_dependencies[0], CNameTag("updateCamera"));

    // The manager's frame runs it: a ship at the camera sounds its idle engine.
    CMyEntity* entity = ship(1, Ship);
    // Goes through the manager's own update instead of frame(), which shows that the declared
    // system is really scheduled and reaches the ship.
    m_manager->m_entityManager.update(0.016f);
    EXPECT_FLOAT_EQ(volumeOf(audio(entity)->m_sounds[CClientAudioComponent::EngineIdle]), 1.0f);
}

TEST_F(ClientShipAudioTest, LoadScalesTheRangesAndGivesEachThrusterItsSlot)
{
    CMyEntity* entity = ship(1, Ship);
    CClientAudioComponent* comp = audio(entity);
    ASSERT_NE(comp, nullptr);
    const float size = static_cast<float>(component<CActorComponent>(entity)->m_boundingSize);
    EXPECT_NEAR(size, std::sqrt(21.0f), 1e-5f);
    // The audio element names seven slot sounds, from the idle engine to the engine alarm, and
    // they fill indices 0 to 6.
    for (std::uint32_t i = 0; i < 7; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_TRUE(comp->m_sounds[i].m_valid);
        // The definition's range is halved, then scaled by the ship's size.
        EXPECT_FLOAT_EQ(comp->m_sounds[i].m_distanceRange.x, 0.5f * size);
        // The file's 200 becomes 100, and a size of about 4.58 makes it roughly 458; the lower end
        // goes from 1 to about 2.29.
        EXPECT_FLOAT_EQ(comp->m_sounds[i].m_distanceRange.y, 100.0f * size);
    }
    EXPECT_FALSE(comp->m_sounds[7].m_valid);
    // The shield sound is kept as a name only and takes up no slot, since it is played once on an
    // event and not updated per frame.
    EXPECT_STREQ(comp->m_soundNames[0].getBuffer(), "ShieldDown");

    // Two thrusters point backwards (one 37 degrees off); the third pushes sideways.
    ASSERT_EQ(comp->m_thrusterSounds.getSize(), 3u);
    EXPECT_EQ(comp->m_thrusterSounds[0].m_target, CNameTag("Thrust"));
    EXPECT_EQ(comp->m_thrusterSounds[1].m_target, CNameTag("Thrust"));
    EXPECT_EQ(comp->m_thrusterSounds[2].m_target, CNameTag("Puff"));
    for (std::uint64_t i = 0; i < 3; ++i)
    {
        // With a minimum of 0 a thruster slot is not given up for being too quiet, unlike the fast
        // engine's slot at standstill.
        EXPECT_EQ(comp->m_thrusterSounds[i].m_minimumVolume, 0.0f);
        EXPECT_FLOAT_EQ(comp->m_thrusterSounds[i].m_distanceRange.y, 100.0f * size);
    }
    // The average of the two main thrusters only: x is (-1 + 1) / 2 = 0 and z is (-2 - 4) / 2 =
    // -3. Counting the side thruster in would move the centre to x = 2/3 and z = -2.
    EXPECT_EQ(comp->m_mainThrusterCenter.x, 0.0);
    EXPECT_EQ(comp->m_mainThrusterCenter.z, -3.0);

    // The engine sounds play at the main thrusters' centre, placed by the ship.
    component<CNodeComponent>(entity)->m_node->setPosition(SVec3DD(10.0, 0.0, 0.0));
    // The node stands at x = 10 and the centre lies at z = -3 in the ship, so the sound has to end
    // up at (10, 0, -3).
    frame(entity);
    const SVec3DD at = comp->m_sounds[CClientAudioComponent::EngineIdle].m_sound->getPosition();
    EXPECT_NEAR(at.x, 10.0, 1e-9);
    EXPECT_NEAR(at.z, -3.0, 1e-9);

    // A node that is no object has no thruster slots and no sound.
    CMyEntity* ghost = ship(2, Ghost);
    // The failed object check is logged while the ghost is being created, before any frame runs.
    EXPECT_NE(m_log.read().find("obj != nullptr"), std::string::npos);
    EXPECT_EQ(audio(ghost)->m_thrusterSounds.getSize(), 0u);
    frame(ghost);
    EXPECT_EQ(audio(ghost)->m_sounds[CClientAudioComponent::EngineIdle].m_sound, nullptr);
}

TEST_F(ClientShipAudioTest, EngineSoundsSplitBySpeedAndFollowTheEngine)
{
    CMyEntity* entity = ship(1, Ship);
    CClientAudioComponent* comp = audio(entity);
    const SClientAudioSound& slow = comp->m_sounds[CClientAudioComponent::EngineSlow];
    const SClientAudioSound& fast = comp->m_sounds[CClientAudioComponent::EngineFast];
    frame(entity);
    // At standstill only the slow engine sounds; the fast one is too quiet to hold a sound.
    EXPECT_FLOAT_EQ(volumeOf(slow), 1.0f);
    EXPECT_FLOAT_EQ(volumeOf(fast), -1.0f);
    setSpeed(entity, 1.0);
    frame(entity);
    // At speed 1 the slow engine has e^-1 = 0.3679 and the fast one the remaining 0.6321, so the
    // two add up to full volume, as they do at standstill with 1 and 0.
    EXPECT_NEAR(volumeOf(slow), 0.3679f, 1e-4f);
    EXPECT_NEAR(volumeOf(fast), 0.6321f, 1e-4f);

    // An engine switched off silences the engine sounds and the alarms; the flicker factor scales them.
    CEngineComponent* engine = component<CEngineComponent>(entity);
    // Sets the bits 0x08 and 0x40 together, which raises both alarms. The glider below gets 0x08
    // alone and sounds only the power alarm.
    component<CActorComponent>(entity)->m_actorStatus.setStoredValues(static_cast<TActorStatus>(0x48));
    frame(entity);
    EXPECT_FLOAT_EQ(volumeOf(comp->m_sounds[CClientAudioComponent::DamagePower]), 1.0f);
    EXPECT_FLOAT_EQ(volumeOf(comp->m_sounds[CClientAudioComponent::DamageEngine]), 1.0f);
    // The speed is still 1 here, so the slow engine falls to 0.5 x 0.3679, about 0.184, and the
    // idle engine from 1 to 0.5.
    engine->m_outputFactor = 0.5f;
    frame(entity);
    EXPECT_NEAR(volumeOf(slow), 0.5f * 0.3679f, 1e-4f);
    EXPECT_FLOAT_EQ(volumeOf(comp->m_sounds[CClientAudioComponent::EngineIdle]), 0.5f);
    // The status bits stay set, so it is the engine's state alone that silences the alarm.
    engine->m_powerState.setValue(TPowerState::Off);
    frame(entity);
    EXPECT_FLOAT_EQ(volumeOf(slow), -1.0f);
    EXPECT_FLOAT_EQ(volumeOf(comp->m_sounds[CClientAudioComponent::EngineIdle]), -1.0f);
    EXPECT_FLOAT_EQ(volumeOf(comp->m_sounds[CClientAudioComponent::DamagePower]), -1.0f);

    // Without an engine: no engine sounds, but alarms and thrusters as if it ran.
    CMyEntity* glider = ship(2, Glider);
    CClientAudioComponent* gliderAudio = audio(glider);
    // The engine alarm's bit is left out, so its slot belongs to the silent ones in the loop
    // below.
    component<CActorComponent>(glider)->m_actorStatus.setStoredValues(static_cast<TActorStatus>(0x08));
    frame(glider);
    for (std::uint32_t slot : {CClientAudioComponent::EngineIdle, CClientAudioComponent::EngineSlow,
                               CClientAudioComponent::EngineFast, CClientAudioComponent::DamageEngine})
    {
        EXPECT_EQ(gliderAudio->m_sounds[slot].m_sound, nullptr) << slot;
    }
    EXPECT_FLOAT_EQ(volumeOf(gliderAudio->m_sounds[CClientAudioComponent::DamagePower]), 1.0f);
    // The throttle is zero, so this is the floor of one half that another ship's main thrusters
    // keep while the engine runs; a missing engine counts as running.
    EXPECT_FLOAT_EQ(volumeOf(gliderAudio->m_thrusterSounds[0]), 0.5f);
}

TEST_F(ClientShipAudioTest, ThrustersFollowTheirThrottleQuieterAboardTheOwnShip)
{
    CMyEntity* entity = ship(1, Ship);
    CClientAudioComponent* comp = audio(entity);
    CThrusterComponent* model = thrusters(entity);
    ASSERT_NE(model, nullptr);
    // Another ship's main volume is 0.5 + throttle / 2, so 0.6 gives 0.8, while its side volume is
    // the throttle itself. Aboard the own ship both are throttle / 8, so 0.8 gives 0.1 and the
    // floor of one half does not apply.
    const struct
    {
        float throttle;
        bool own;
        float main;
        float side;
    } cases[] = {
        // Another ship's main engines never fall below half while the engine runs.
        {0.0f, false, 0.5f, 0.0f},
        {0.6f, false, 0.8f, 0.6f},
        {1.0f, false, 1.0f, 1.0f},
        // The player's own at an eighth of the throttle, main or side.
        {0.0f, true, 0.0f, 0.0f},
        {0.8f, true, 0.1f, 0.1f},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.throttle << (test.own ? " own" : " other"));
        // Set directly, without the player's viewed actor, so that only the volume rule changes
        // between the cases.
        comp->m_isPlayerActor = test.own;
        for (std::uint64_t i = 0; i < 3; ++i)
        {
            // Slots and model thrusters share their index, so entry i of the model drives slot i
            // of the component.
            model->m_thrusters[i].m_throttle = test.throttle;
        }
        frame(entity);
        EXPECT_FLOAT_EQ(volumeOf(comp->m_thrusterSounds[0]), test.main);
        EXPECT_FLOAT_EQ(volumeOf(comp->m_thrusterSounds[1]), test.main);
        // A silent thruster keeps its sound: only range drops it.
        EXPECT_FLOAT_EQ(volumeOf(comp->m_thrusterSounds[2]), test.side);
    }
    // Each thruster's sound stands where the thruster is.
    const SVec3DD at = comp->m_thrusterSounds[1].m_sound->getPosition();
    // This is the second thruster's own position and not the main centre at z = -3, where the
    // engine sounds play.
    EXPECT_NEAR(at.x, 1.0, 1e-9);
    EXPECT_NEAR(at.z, -4.0, 1e-9);

    // A slot whose target has no definition stays silent without asking the pool for it.
    SClientAudioSound unknown;
    unknown.m_target = CNameTag("Nowhere");
    // The range reaches well past the thruster, so distance is not what keeps this slot silent.
    unknown.m_distanceRange = SVec2DF(0.0f, 100.0f);
    // Stopped while the slot still leads to it, as the next line replaces the whole entry.
    comp->m_thrusterSounds[2].m_sound->stop();
    comp->m_thrusterSounds.set(2, unknown);
    frame(entity);
    EXPECT_EQ(comp->m_thrusterSounds[2].m_sound, nullptr);
    EXPECT_EQ(m_log.read().find("soundSettings != nullptr"), std::string::npos);
}

TEST_F(ClientShipAudioTest, TurboAndWarpAmbience)
{
    CMyEntity* entity = ship(1, Ship);
    CClientAudioComponent* comp = audio(entity);
    const SClientAudioSound& turboSlot = comp->m_sounds[CClientAudioComponent::EngineTurbo];
    CTurboBoostComponent* turbo = component<CTurboBoostComponent>(entity);
    turbo->m_turboInitialBoost = 4.0f;
    turbo->m_turboThrustRate = 2.0f;
    // Peak at (4 x 0.25 + 1) x 2 = 4: factor 2.5 is half way.
    const struct
    {
        bool mode;
        float factor;
        float volume;
    } turboCases[] = {{true, 1.0f, -1.0f}, {true, 2.5f, 0.5f}, {true, 4.0f, 1.0f}, {true, 6.0f, 1.0f},
                      {false, 4.0f, -1.0f}};
    for (const auto& test : turboCases)
    {
        SCOPED_TRACE(test.factor);
        turbo->m_boostMode.setValue(test.mode);
        turbo->m_linearThrustFactor[2] = test.factor;
        frame(entity);
        EXPECT_FLOAT_EQ(volumeOf(turboSlot), test.volume);
    }
    // A turbo whose peak is no boost at all gives silence, not a division by zero.
    turbo->m_turboInitialBoost = 0.0f;
    turbo->m_turboThrustRate = 1.0f;
    turbo->m_boostMode.setValue(true);
    turbo->m_linearThrustFactor[2] = 1.0f;
    frame(entity);
    EXPECT_FLOAT_EQ(volumeOf(turboSlot), -1.0f);
    EXPECT_EQ(turbo->getBoostIntensity(), 0.0f);

    CWarpComponent* warp = component<CWarpComponent>(entity);
    const SClientAudioSound& warpSlot = comp->m_sounds[CClientAudioComponent::WarpAmbient];
    frame(entity);
    EXPECT_EQ(warpSlot.m_sound, nullptr);
    warp->m_warpMode.setValue(TWarpMode::Warping);
    warp->m_warpStartVelocity = SVec3DD(0.0, 0.0, 100.0);
    // The pitch starts at 0.75 and rises with the speed gained since the warp began: 100000 above
    // the starting 100 adds 1 and gives 1.75. A speed below the start keeps 0.75, and a huge one
    // stops at 2.
    const struct
    {
        double speed;
        float pitch;
    } warpCases[] = {{50.0, 0.75f}, {100.0, 0.75f}, {100100.0, 1.75f}, {1e9, 2.0f}};
    for (const auto& test : warpCases)
    {
        SCOPED_TRACE(test.speed);
        setSpeed(entity, test.speed);
        frame(entity);
        EXPECT_FLOAT_EQ(volumeOf(warpSlot), 1.0f);
        // Checked before the pitch is read, because volumeOf() accepts an empty slot but the next
        // line does not.
        ASSERT_NE(warpSlot.m_sound, nullptr);
        EXPECT_NEAR(warpSlot.m_sound->getPitch(), test.pitch, 1e-5f);
    }
}

TEST_F(ClientShipAudioTest, ScanTonesFollowTheEchoesOfThePlayersShipOnly)
{
    CMyEntity* entity = ship(1, Ship);
    CClientAudioComponent* comp = audio(entity);
    // No actor class here has a scanner, so the test attaches one by hand. It gets its entity
    // manager before it is added, and the release gives up the creating reference, after which the
    // entity keeps it alive.
    auto* scanner = new CScannerComponent(component<CActorComponent>(entity));
    scanner->setEntityManager(entity->m_entityMgr.get(), getComponentTypeID<CScannerComponent>());
    entity->addComponent(scanner);
    scanner->release();
    // The second argument places the echo in the band, giving pitch 4 at 0 and 0.25 at 1. The
    // fourth is its strength, a quarter of which is the volume: 0.8 gives 0.2, while 3 is held to
    // 1 and gives 0.25.
    scanner->addOrUpdateEcho(5, 0.0f, 1.0f, 0.8f, 10.0f);
    scanner->addOrUpdateEcho(6, 1.0f, 1.0f, 3.0f, 10.0f);
    // Both echoes exist already, but the ship is not yet the player's, so no tones may appear.
    frame(entity);
    EXPECT_TRUE(comp->m_scanSounds.isEmpty());

    // The player's ship: one playing tone per echo in the same frame, high at the band's start.
    comp->m_isPlayerActor = true;
    frame(entity);
    ASSERT_EQ(comp->m_scanSounds.getSize(), 2u);
    C2DSound* first = comp->m_scanSounds[0].get();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->getName().getBuffer(), "event:/UI/Scan");
    EXPECT_FLOAT_EQ(first->getPitch(), 4.0f);
    EXPECT_FLOAT_EQ(first->getVolume(), 0.2f);
    EXPECT_FLOAT_EQ(comp->m_scanSounds[1]->getPitch(), 0.25f);
    EXPECT_FLOAT_EQ(comp->m_scanSounds[1]->getVolume(), 0.25f);
    EXPECT_NE(first->getState(), TSoundState::Initial);

    // A silent echo silences its tone; losing the scanner stops and drops them all.
    scanner->m_echoes[0].m_strength = 0.0f;
    frame(entity);
    EXPECT_EQ(first->getVolume(), 0.0f);
    // A counted reference, so that the tone outlives the component's list and its state can still
    // be read after the list is emptied.
    CRefPtr<C2DSound> kept = comp->m_scanSounds[1];
    entity->removeComponent(scanner);
    frame(entity);
    EXPECT_TRUE(comp->m_scanSounds.isEmpty());
    // Either state will do: the stop has been requested, whether or not it has finished.
    EXPECT_TRUE(kept->getState() == TSoundState::Stopping || kept->getState() == TSoundState::Stopped);
}

TEST_F(ClientShipAudioTest, ThePlayersSoundsFollowTheViewedShipAndTheShieldSoundPlaysAtTheShip)
{
    CMyEntity* entity = ship(1, Ship);
    CClientAudioComponent* comp = audio(entity);
    CClientAudioComponent* other = audio(ship(2, Ship));
    // Flying a ship the player does not look at gives it none.
    player().setControlledActor(2);
    EXPECT_FALSE(other->m_isPlayerActor);
    EXPECT_EQ(other->m_sounds2D[0], nullptr);
    player().setViewedActor(1);
    EXPECT_TRUE(comp->m_isPlayerActor);
    ASSERT_NE(comp->m_sounds2D[0], nullptr);
    EXPECT_STREQ(comp->m_sounds2D[0]->getName().getBuffer(), "event:/UI/Friction");
    const TSoundState friction = comp->m_sounds2D[0]->getState();
    // The friction sound is created with the view but not started; it waits until the alerts make
    // it audible.
    EXPECT_TRUE(friction != TSoundState::Starting && friction != TSoundState::Playing);
    // They go with the view: to the other ship, then nowhere.
    player().setViewedActor(2);
    EXPECT_FALSE(comp->m_isPlayerActor);
    EXPECT_EQ(comp->m_sounds2D[0], nullptr);
    EXPECT_TRUE(other->m_isPlayerActor);
    EXPECT_NE(other->m_sounds2D[0], nullptr);
    player().setControlledActor(CClientPlayer::C_NONE);
    EXPECT_TRUE(other->m_isPlayerActor);
    player().setViewedActor(CClientPlayer::C_NONE);
    EXPECT_FALSE(other->m_isPlayerActor);
    EXPECT_EQ(other->m_sounds2D[0], nullptr);

    // The shield failing plays its sound once, at the ship's node, through the event manager.
    m_client->m_eventManager = CRefPtr<CClientEventManager>::adopt(new CClientEventManager(m_client.get()));
    // The second call keeps 0x20 set while adding 0x08, and together the two calls may leave only
    // one sound at the node.
    m_client->m_eventManager->onActorStatusChanged(1, TActorStatus::None, static_cast<TActorStatus>(0x20));
    m_client->m_eventManager->onActorStatusChanged(1, static_cast<TActorStatus>(0x20),
                                                   static_cast<TActorStatus>(0x28));
    CTransformNode* node = component<CNodeComponent>(entity)->m_node.get();
    std::vector<C3DSoundComponent*> sounds;
    const CPool<CRefPtr<CComponent>>* components = node->getComponentPool();
    // Goes through all the node's components instead of stopping at the first match, so that a
    // second shield sound would be noticed. A node without a component pool gives null and skips
    // the loop.
    for (std::uint64_t i = 0; components != nullptr && i < components->getSize(); ++i)
    {
        if (auto* sound = dynamic_cast<C3DSoundComponent*>((*components)[static_cast<unsigned int>(i)].get()))
        {
            sounds.push_back(sound);
        }
    }
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_STREQ(sounds[0]->getSound()->getName().getBuffer(), "event:/World/ShieldDown");
    EXPECT_NE(sounds[0]->getSound()->getState(), TSoundState::Initial);
    // Dropped here because the fixture's destructor does not know about the event manager, which
    // only this test creates.
    m_client->m_eventManager = nullptr;
}

TEST_F(ClientShipAudioTest, ShipsOnSeveralJobsShareThePoolWhileTheClientLockIsBusy)
{
    // All ships are created before the first thread starts, so the jobs share the audio state but
    // not the building of the fleet. Odd IDs are gliders, which mixes ships with and without an
    // engine.
    std::vector<CMyEntity*> fleet;
    for (std::uint32_t id = 1; id <= 8; ++id)
    {
        fleet.push_back(ship(id, id % 2 == 0 ? Ship : Glider));
    }
    std::vector<std::thread> jobs;
    for (CMyEntity* entity : fleet)
    {
        // Each job updates one ship of its own, so no entity is updated by two threads; what they
        // compete for is the sound pool and the camera.
        jobs.emplace_back(
            [entity]
            {
                for (int i = 0; i < 40; ++i)
                {
                    frame(entity);
                }
            });
    }
    // The main thread moves the camera under the client lock meanwhile: near every ship, then far from all.
    for (int i = 0; i < 40; ++i)
    {
        std::lock_guard<std::recursive_mutex> guard(m_client->m_gameLock);
        // The camera's z cycles through 0, 1000 and 2000. The ships' sounds reach to about 458, so
        // the slots keep losing their sounds and asking the pool for new ones.
        m_world.m_application->m_camera->setPosition(SVec3DD(0.0, 0.0, static_cast<double>(i % 3) * 1000.0));
    }
    // Every job has to be joined before the ships are inspected and before the fixture tears down
    // the managers the jobs use.
    for (std::thread& job : jobs)
    {
        job.join();
    }
    for (CMyEntity* entity : fleet)
    {
        // Volumes depend on where the camera was at each job's last frame, so only the number of
        // thruster slots is certain.
        EXPECT_EQ(audio(entity)->m_thrusterSounds.getSize(), 3u);
    }
}

TEST_F(ClientShipAudioTest, TheViewedShipsFrictionSoundPlaysWithTheAirSpeedIntensity)
{
    CMyEntity* entity = ship(1, Ship);
    player().setControlledActor(1);
    player().setViewedActor(1);
    // Held by reference across the frames, so each check reads the same sound.
    const CRefPtr<C2DSound> friction = audio(entity)->m_sounds2D[0];
    ASSERT_NE(friction, nullptr);
    // The alerts need only that the atmosphere's actor exists; another ship stands for it.
    ship(2, Glider);
    // Actor 2 must exist before this ID is used, which is why the glider is created first.
    player().m_controlledPlanetID.store(2);
    player().m_controlledSpeedLimit = 10.0;
    auto alerts = CRefPtr<CClientAlerts>::adopt(new CClientAlerts(m_client.get()));
    // Silent below half the limit, where it has not started; it starts once audible.
    const struct
    {
        double speed;
        float volume;
    } frames[] = {{4.0, 0.0f}, {10.0, 0.5f}, {15.0, 1.0f}, {30.0, 1.0f}, {5.0, 0.0f}};
    for (const auto& frame : frames)
    {
        SCOPED_TRACE(frame.speed);
        body(entity)->setLinearVelocity(SVec3DD(0.0, frame.speed, 0.0), true);
        // The alerts drive this sound, not the audio system, so the test never calls the fixture's
        // frame(), whose name the loop variable hides.
        alerts->update(0.1f);
        EXPECT_NEAR(friction->getVolume(), frame.volume, 1e-6f);
        const TSoundState state = friction->getState();
        const bool started = state == TSoundState::Starting || state == TSoundState::Playing;
        // Only the first case comes before the sound has started. The last one is silent too, but
        // its state is left unchecked, since the sound was already started by then.
        if (frame.speed == 4.0)
        {
            EXPECT_FALSE(started);
        }
        else if (frame.volume > 0.0f)
        {
            EXPECT_TRUE(started);
        }
    }
}
