// The client's reactions to replicated changes (sounds on the actor's node, warp bookkeeping, flicker, boost
// factors, equipment, the match clock) delivered as the server's values arrive, and its answers to the server's
// game events (voice, hits on the viewed ship, chaff, mines, deaths).
#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/Events/CClientEventManager.h"
#include "Client/Input/CClientCursor.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Networking/CClientNetworkManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/SLoginParameters.h"
#include "Client/TestSupport/CTestClientWeaponManager.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CFrontLightComponent.h"
#include "Common/Actors/CHullComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CScannerComponent.h"
#include "Common/Actors/CShipComponent.h"
#include "Common/Actors/CTurboBoostComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Actors/CWarpJamComponent.h"
#include "Common/Game/CGameGlobal.h"
#include "Common/Game/CGameProjectile.h"
#include "Common/Protocol/CGameMessageStreams.h"
#include "Common/Protocol/GameMessages.h"
#include "Common/Tests/ActorClassTest.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISound/C2DSound.h"
#include "ISound/C3DSound.h"
#include "ISound/C3DSoundComponent.h"
#include "ISound/TestSupport/CTestSound.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Each reaction looks its sound up by Name, while the tests see the Path, because the sounds()
    // helper reads the name of the playing sound. Leaving a name out is deliberate test input:
    // "BoostStart" and "Nonsense" are not listed, and two tests depend on that, so adding either
    // entry changes what they prove. RadarEcho is a 2D sound, so it is looked for in the sound
    // manager's 2D pool and not on an actor's node.
    const char* const s_eventAudio =
        "<Audio>"
        "<SoundEffect3D><Name>PowerOn</Name><Path>event:/PowerOn</Path></SoundEffect3D>"
        "<SoundEffect3D><Name>PowerOff</Name><Path>event:/PowerOff</Path></SoundEffect3D>"
        "<SoundEffect3D><Name>WarpCharging</Name><Path>event:/WarpCharging</Path></SoundEffect3D>"
        "<SoundEffect3D><Name>WarpLaunch</Name><Path>event:/WarpLaunch</Path></SoundEffect3D>"
        "<SoundEffect3D><Name>WarpExit</Name><Path>event:/WarpExit</Path></SoundEffect3D>"
        "<SoundEffect3D><Name>FrontLightOn</Name><Path>event:/FrontLightOn</Path></SoundEffect3D>"
        "<SoundEffect3D><Name>MineLaunch</Name><Path>event:/MineLaunch</Path></SoundEffect3D>"
        "<SoundEffect3D><Name>Radio</Name><Path>event:/Radio</Path></SoundEffect3D>"
        "<SoundEffect2D><Name>RadarEcho</Name><Path>event:/RadarEcho</Path></SoundEffect2D>"
        "</Audio>";

    // Kinetic, with a self effect on every material; the second weapon does energy damage.
    const char* const s_eventWeapons =
        "<Weapon><ID>Gun</ID><Shot><Type>Projectile</Type><Name>Effects/EventShot</Name><Speed>100</Speed>"
        "<LifeTime>2</LifeTime></Shot><Impact><Metal><Effect>Spark</Effect><EffectSelf>SelfSpark</EffectSelf><BounceEffect>Bounce</BounceEffect>"
        "</Metal></Impact></Weapon>"
        "<Weapon><ID>Laser</ID><Shot><Type>Projectile</Type><Name>Effects/EventShot</Name><DamageType>Energy</DamageType>"
        "</Shot><Impact><Metal><EffectSelf>SelfSpark</EffectSelf></Metal></Impact></Weapon>"
        "<Weapon><ID>Plain</ID><Shot><Type>Object</Type></Shot></Weapon>";

    // A client (not the properties' authority) over the test world with its player, audio and weapons, a ship
    // class of every shared component the reactions touch, and the event manager subscribed.
    class ClientEventManagerTest : public CActorClassTest
    {
    protected:
        // The parts are put together in the order they need each other: actor classes and
        // equipment first, then the shot's particle system, the client with its player, the sound
        // manager before the audio list is loaded, the weapons, the global state and last the
        // event manager. By the time the event manager is constructed, the client already holds
        // everything the reactions reach for. Keep it last when adding another part.
        ClientEventManagerTest() : CActorClassTest(false)
        {
            m_world.makeODEPhysics(SVec3DF(0.0f, 0.0f, 0.0f));
            // Ship's thrust scales 1, 2 and 0.5 differ so that a boost test can tell the axes
            // apart, and its DyingDuration of 3 is read back by the death test. Rock differs in
            // surface type, which changes what a hit does. Bare has no node, body or hull, so the
            // reactions can be run against an actor that lacks them.
            loadClassList("", {
                {"Ship", "<Ship><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent><CNodeComponent><TransformNode/></CNodeComponent>"
                         "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='2' Y='4' Z='6'/><Mass>5</Mass>"
                         "</PhysicsBody></CBodyComponent><CEngineComponent/><CWarpComponent/><CTurboBoostComponent>"
                         "<ThrustScale X='1' Y='2' Z='0.5'/></CTurboBoostComponent><CShipComponent/>"
                         "<CHullComponent><HitPoints>1000</HitPoints><DyingDuration>3</DyingDuration>"
                         "</CHullComponent><CFrontLightComponent/></Ship>"},
                {"Rock", "<Rock><CActorComponent><Indicator>SmallShip</Indicator><SurfaceType>Rock</SurfaceType>"
                         "</CActorComponent>"
                         "<CNodeComponent><TransformNode/></CNodeComponent><CBodyComponent><PhysicsBody Type='box'>"
                         "<SidesSize X='2' Y='2' Z='2'/><Mass>5</Mass></PhysicsBody></CBodyComponent><CHullComponent>"
                         "<HitPoints>1000</HitPoints></CHullComponent></Rock>"},
                {"Bare", "<Bare><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent><CWarpComponent/><CTurboBoostComponent/><CShipComponent/></Bare>"},
            });
            // An equipment's ID is its bit position in the ship's equipment masks: Scan is 0x1,
            // Jam is 0x2 and Plate is 0x4. Plate names no component, which gives the tests a bit
            // that is known to the list but attaches nothing.
            EXPECT_TRUE(manager().loadEquipments(CString(
                write("Equipments.xml", "<Equipments><Equipment ID='0' Name='Scan' Component='CScannerComponent'/>"
                                        "<Equipment ID='1' Name='Jam' Component='CWarpJamComponent'/>"
                                        "<Equipment ID='2' Name='Plate'/></Equipments>")
                    .c_str())));

            // The tag is the same string as the shot Name in the Gun and Laser entries. The system
            // exists, with one emitter, before the weapons are loaded further down.
            m_shot = CRefPtr<CParticleSystem>::adopt(
                new CParticleSystem(m_world.m_application->m_scene.get(), CNameTag("Effects/EventShot"), 1));
            m_shot->createEmitter(CNameTag());
            m_client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), CString((m_folder / "none.xml").c_str())));
            m_client->m_application = m_world.m_application.get();
            m_client->m_actorManager = m_world.m_manager.get();
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            m_sound = CRefPtr<CTestSound>::adopt(new CTestSound());
            m_world.m_application->m_soundManager = m_sound.get();
            m_client->m_audioManager = CRefPtr<CClientAudioManager>::adopt(new CClientAudioManager(m_client.get()));
            EXPECT_TRUE(m_client->m_audioManager->load(CString(write("Audio.xml", s_eventAudio).c_str())));
            m_weapons = CRefPtr<CTestClientWeaponManager>::adopt(new CTestClientWeaponManager(m_client.get()));
            m_client->m_weaponManager = m_weapons.get();
            // A weapon's place in this list is the index that the hit events carry: Gun is 0,
            // Laser is 1 and Plain is 2. Inserting a weapon before the last one shifts the indices
            // used in the hit tests.
            EXPECT_TRUE(m_weapons->loadWeapons(
                CString(write("Weapons.xml", std::string("<Weapons>") + s_eventWeapons + "</Weapons>").c_str())));
            m_client->m_global = CRefPtr<CGameGlobal>::adopt(new CGameGlobal(m_client.get()));
            m_events = CRefPtr<CClientEventManager>::adopt(new CClientEventManager(m_client.get()));
            m_client->m_eventManager = m_events;
        }

        // Teardown runs from the users to the used. The event manager's two references go first,
        // then the actors, then the weapons' contents, and the client shuts down while it still
        // has its actor manager. The application sits in the base class's m_world and outlives
        // this class's members, so its sound manager pointer is cleared here, before m_sound is
        // destroyed.
        ~ClientEventManagerTest() override
        {
            m_client->m_eventManager = nullptr;
            m_events = nullptr;
            m_actors.clear();
            manager().removeAllActors();
            m_weapons->clear();
            m_client->shutdown();
            m_client->m_actorManager = nullptr;
            m_weapons = nullptr;
            m_client = nullptr;
            m_world.m_application->m_soundManager = nullptr;
            m_shot = nullptr;
        }

        // The reference stored in m_actors keeps the entity alive, so the raw pointer returned
        // stays usable until the destructor clears the list. Entities are kept in spawn order, and
        // one test fetches its second actor as m_actors[1].
        CMyEntity* spawn(std::uint32_t actorID, const char* className)
        {
            m_actors.push_back(manager().createActor(actorID, manager().findActorClass(className)));
            return m_actors.back().get();
        }

        // The event names of the sounds on the actor's node, with their tags and whether they play.
        std::vector<std::string> sounds(CMyEntity* entity, std::int32_t tag = -2) const
        {
            std::vector<std::string> names;
            // The node component is dereferenced without a check, so this helper suits Ship and
            // Rock but not Bare, which has no node.
            CTransformNode* node = component<CNodeComponent>(entity)->m_node.get();
            // Components are found by the hash of their type name. Asking for "3DSound" is what
            // makes the static_cast to C3DSoundComponent in the loop valid, so the string and the
            // cast must change together.
            const CArray<CComponent*> found = node->getComponents(static_cast<std::int32_t>(hashString("3DSound")));
            for (std::uint64_t i = 0; i < found.getSize(); ++i)
            {
                auto* soundComp = static_cast<C3DSoundComponent*>(found[i]);
                // The default of -2 means every tag. It cannot be -1, because -1 is a real tag
                // that the power and light test filters by.
                if (tag != -2 && soundComp->getTag() != tag)
                {
                    continue;
                }
                const TSoundState state = soundComp->getSound()->getState();
                // Whatever is not initial, stopped or stopping counts as playing. A sound that has
                // been told to stop but is still fading is therefore reported as stopped, which
                // lets a test check a cancelled sound without advancing time.
                const bool playing = state != TSoundState::Initial && state != TSoundState::Stopped &&
                                     state != TSoundState::Stopping;
                names.push_back(std::string(soundComp->getSound()->getName().getBuffer()) + (playing ? "" : " stopped"));
            }
            return names;
        }

        // The pool can hold empty slots, so its size is not the number of live projectiles. The
        // null ones are skipped and the rest come back in slot order.
        std::vector<CGameProjectile*> projectiles() const
        {
            std::vector<CGameProjectile*> all;
            for (std::uint32_t i = 0; i < m_weapons->m_projectiles.getSize(); ++i)
            {
                if (CGameProjectile* projectile = m_weapons->m_projectiles[i].get())
                {
                    all.push_back(projectile);
                }
            }
            return all;
        }

        // The shot particles of the projectile weapons.
        CRefPtr<CParticleSystem> m_shot;
        CRefPtr<CClient> m_client;
        CRefPtr<CTestSound> m_sound;
        CRefPtr<CTestClientWeaponManager> m_weapons;
        CRefPtr<CClientEventManager> m_events;
        std::vector<CRefPtr<CMyEntity>> m_actors;
        // The address of one of these bytes goes to receiveValue as its second argument: a 1
        // suppresses the sound, a 0 lets it play. Passing nullptr acts like m_loud. The
        // bookkeeping runs in all three cases.
        std::uint8_t m_quiet = 1;
        std::uint8_t m_loud = 0;
    };
} // namespace

TEST_F(ClientEventManagerTest, AWarmUpCancelledStopsTheChargingSoundAndAWarpThatEndsStopsNone)
{
    CMyEntity* ship = spawn(3, "Ship");
    CWarpComponent* warp = component<CWarpComponent>(ship);
    // The speed is 50, since 30 and 40 are the legs of a 3-4-5 triangle, so the direction is (0,
    // 0.6, 0.8). The warm-up keeps that direction and replaces the length with m_minWarpSpeed,
    // which is where the 0.6 and 0.8 in the checks below come from.
    component<CActorComponent>(ship)->setLinearVelocity(SVec3DD(0.0, 30.0, 40.0), 1);
    // A leftover value that the warm-up must clear. Without it the check for zero could pass on
    // the timer's initial value.
    warp->m_warmupTimer = 4.0f;

    warp->m_warpMode.receiveValue(TWarpMode::Warmup, &m_loud);
    EXPECT_EQ(sounds(ship, CClientEventManager::C_WARP_CHARGING_TAG), std::vector<std::string>{"event:/WarpCharging"});
    EXPECT_FLOAT_EQ(warp->m_warmupTimer, 0.0f);
    EXPECT_NEAR(warp->m_warpStartVelocity.y, 0.6 * warp->m_minWarpSpeed, 1e-9);
    EXPECT_NEAR(warp->m_warpStartVelocity.z, 0.8 * warp->m_minWarpSpeed, 1e-9);

    // Going from Warmup straight to None is a cancel: the charging sound is found by its tag and
    // stopped, the exit sound plays and the cooldown is set to its minimum. The stopped component
    // is still on the node, so it appears in the list with the "stopped" suffix.
    warp->m_warpMode.receiveValue(TWarpMode::None, nullptr);
    EXPECT_EQ(sounds(ship), (std::vector<std::string>{"event:/WarpCharging stopped", "event:/WarpExit"}));
    EXPECT_FLOAT_EQ(warp->m_warpCooldown, CWarpComponent::C_MIN_COOLDOWN);

    // Warming up, warping, then leaving: the charging sound of the new warm-up keeps playing.
    warp->m_warpMode.receiveValue(TWarpMode::Warmup, nullptr);
    // Passing through Warping is what separates this round from the cancel above. It sets
    // m_inWarp, and the change to None then clears the flag but leaves the charging sound alone.
    // The final list holds the first round's stopped sound followed by the second round's, still
    // playing.
    warp->m_warpMode.receiveValue(TWarpMode::Warping, nullptr);
    EXPECT_TRUE(warp->m_inWarp);
    warp->m_warpMode.receiveValue(TWarpMode::None, nullptr);
    EXPECT_FALSE(warp->m_inWarp);
    EXPECT_EQ(sounds(ship, CClientEventManager::C_WARP_CHARGING_TAG),
              (std::vector<std::string>{"event:/WarpCharging stopped", "event:/WarpCharging"}));
}

// The same three changes as a full warp, each with the quiet byte. The ship moves along x alone,
// so its direction is (1, 0, 0) and the start velocity's x must equal m_minWarpSpeed. Timer, flag
// and cooldown all change while the node ends up with no sound component, not even a stopped one.
TEST_F(ClientEventManagerTest, QuietWarpChangesPlayNothingButKeepTheBookkeeping)
{
    CMyEntity* ship = spawn(3, "Ship");
    CWarpComponent* warp = component<CWarpComponent>(ship);
    component<CActorComponent>(ship)->setLinearVelocity(SVec3DD(10.0, 0.0, 0.0), 1);
    warp->m_warmupTimer = 4.0f;

    warp->m_warpMode.receiveValue(TWarpMode::Warmup, &m_quiet);
    EXPECT_FLOAT_EQ(warp->m_warmupTimer, 0.0f);
    EXPECT_NEAR(warp->m_warpStartVelocity.x, warp->m_minWarpSpeed, 1e-9);
    warp->m_warpMode.receiveValue(TWarpMode::Warping, &m_quiet);
    EXPECT_TRUE(warp->m_inWarp);
    warp->m_warpMode.receiveValue(TWarpMode::None, &m_quiet);
    EXPECT_FALSE(warp->m_inWarp);
    EXPECT_FLOAT_EQ(warp->m_warpCooldown, CWarpComponent::C_MIN_COOLDOWN);
    EXPECT_TRUE(sounds(ship).empty());
}

TEST_F(ClientEventManagerTest, AWarpChangeOfTheControlledShipCentresTheCursorAndOfAnotherLeavesIt)
{
    // The window size is set before the input system is created, because the cursor starts at half
    // of it: 640 / 2 = 320 and 480 / 2 = 240. A centred cursor reads (0, 0), so the two pairs of
    // checks tell an untouched cursor from a recentred one.
    m_world.m_application->m_windowWidth = 640;
    m_world.m_application->m_windowHeight = 480;
    m_client->m_inputSystem = CRefPtr<CClientInputSystem>::adopt(new CClientInputSystem(m_client.get()));
    CClientCursor* cursor = m_client->m_inputSystem->getCursor();
    CMyEntity* other = spawn(2, "Ship");
    CMyEntity* own = spawn(3, "Ship");
    // Ownership is decided by comparing actor IDs, so the change to actor 2 leaves the cursor
    // alone and the same change to actor 3 moves it. Both changes are quiet, which shows that
    // recentring does not depend on the sound being played.
    m_client->m_player->m_controlledActorID = 3;
    component<CWarpComponent>(other)->m_warpMode.receiveValue(TWarpMode::Warmup, &m_quiet);
    EXPECT_FLOAT_EQ(cursor->m_position.x, 320.0f);
    EXPECT_FLOAT_EQ(cursor->m_position.y, 240.0f);
    component<CWarpComponent>(own)->m_warpMode.receiveValue(TWarpMode::Warmup, &m_quiet);
    EXPECT_FLOAT_EQ(cursor->m_position.x, 0.0f);
    EXPECT_FLOAT_EQ(cursor->m_position.y, 0.0f);
}

TEST_F(ClientEventManagerTest, PowerAndLightChangesPlayTheirSoundUnlessQuiet)
{
    CMyEntity* ship = spawn(4, "Ship");
    component<CEngineComponent>(ship)->m_powerState.receiveValue(TPowerState::On, &m_quiet);
    EXPECT_TRUE(sounds(ship).empty());
    // The quiet change to On left no component behind, so the list below holds just the two sounds
    // played from here on. Both are attached with tag -1, unlike the charging sound, which has a
    // tag of its own so that it can be found and stopped.
    component<CEngineComponent>(ship)->m_powerState.receiveValue(TPowerState::Off, &m_loud);
    component<CFrontLightComponent>(ship)->m_frontLightState.receiveValue(true, nullptr);
    EXPECT_EQ(sounds(ship, -1), (std::vector<std::string>{"event:/PowerOff", "event:/FrontLightOn"}));
}

TEST_F(ClientEventManagerTest, TheFlickerFollowsStatusBitEightAndResetsTheOutputOnlyWhenItChanges)
{
    CMyEntity* ship = spawn(5, "Ship");
    CEngineComponent* engine = component<CEngineComponent>(ship);
    CActorComponent* actor = component<CActorComponent>(ship);
    // The output factor is set to an odd value before each change so that a reset to 1 shows. 0x08
    // turns the flicker on and resets 0.25 to 1. 0x48 still contains 0x08, so the flicker state is
    // the same and 0.5 survives. 0x20 does not contain it, so the flicker ends and the factor
    // returns to 1.
    engine->m_outputFactor = 0.25f;
    actor->m_actorStatus.receiveValue(static_cast<TActorStatus>(0x08), nullptr);
    EXPECT_TRUE(engine->m_flicker);
    EXPECT_FLOAT_EQ(engine->m_outputFactor, 1.0f);

    engine->m_outputFactor = 0.5f;
    actor->m_actorStatus.receiveValue(static_cast<TActorStatus>(0x48), nullptr);
    EXPECT_TRUE(engine->m_flicker);
    EXPECT_FLOAT_EQ(engine->m_outputFactor, 0.5f);
    actor->m_actorStatus.receiveValue(static_cast<TActorStatus>(0x20), nullptr);
    EXPECT_FALSE(engine->m_flicker);
    EXPECT_FLOAT_EQ(engine->m_outputFactor, 1.0f);
}

TEST_F(ClientEventManagerTest, ABoostSetsTheFactorsOfBoostTimeZeroAndItsEndResetsThem)
{
    CMyEntity* ship = spawn(6, "Ship");
    CTurboBoostComponent* boost = component<CTurboBoostComponent>(ship);
    // The timer is set to 3 first, because the factors must be those of time zero and not of an
    // earlier boost. At time zero each axis gets 1 + 8.5 * scale: scale 1 gives 9.5, scale 2 gives
    // 18 and scale 0.5 gives 5.25. The rotation factor matches a scale of 1.
    boost->m_boostTimer = 3.0f;
    boost->m_boostMode.receiveValue(true, &m_quiet);
    EXPECT_FLOAT_EQ(boost->m_rotationThrustFactor, 9.5f);
    EXPECT_FLOAT_EQ(boost->m_linearThrustFactor[0], 9.5f);
    EXPECT_FLOAT_EQ(boost->m_linearThrustFactor[1], 18.0f);
    EXPECT_FLOAT_EQ(boost->m_linearThrustFactor[2], 5.25f);
    EXPECT_FLOAT_EQ(boost->m_boostTimer, 0.0f);

    // The end of a boost puts the factors back to 1, the neutral multiplier, and starts a cooldown
    // of 1.
    boost->m_boostMode.receiveValue(false, nullptr);
    EXPECT_FLOAT_EQ(boost->m_rotationThrustFactor, 1.0f);
    EXPECT_FLOAT_EQ(boost->m_linearThrustFactor[1], 1.0f);
    EXPECT_FLOAT_EQ(boost->m_boostCooldown, 1.0f);
    // Out loud, with no "BoostStart" in the audio list: no sound, the factors all the same.
    boost->m_boostMode.receiveValue(true, nullptr);
    EXPECT_TRUE(sounds(ship).empty());
    EXPECT_FLOAT_EQ(boost->m_rotationThrustFactor, 9.5f);
}

TEST_F(ClientEventManagerTest, EquipmentBitsAttachAndDetachTheirComponentsAndOthersStay)
{
    CMyEntity* ship = spawn(7, "Ship");
    CShipComponent* shipComp = component<CShipComponent>(ship);
    // 0x5 is bits 0 and 2, Scan and Plate: the scanner is attached and Plate adds nothing.
    shipComp->m_pubEquipments.receiveValue(0x5, nullptr);
    EXPECT_NE(component<CScannerComponent>(ship), nullptr);
    EXPECT_EQ(component<CWarpJamComponent>(ship), nullptr);

    // 0x6 is bits 1 and 2. Compared with 0x5, bit 0 has gone and bit 1 is new, so the scanner is
    // detached and the jammer attached in the same update, while bit 2 is unchanged.
    shipComp->m_pubEquipments.receiveValue(0x6, nullptr);
    EXPECT_EQ(component<CScannerComponent>(ship), nullptr);
    EXPECT_NE(component<CWarpJamComponent>(ship), nullptr);

    // Bits beyond the list are reported and skipped.
    shipComp->m_privEquipments.receiveValue(0x8000000000000000ull, nullptr);
    EXPECT_NE(component<CWarpJamComponent>(ship), nullptr);
}

TEST_F(ClientEventManagerTest, TheGlobalStateIsLoggedAndTheMatchTimerCopied)
{
    m_client->m_global->m_globalState.receiveValue(static_cast<TServerState>(2), nullptr);
    // The log line names the old and the new state, so a first value has to be received before
    // this one for "2 to 3" to appear.
    m_client->m_global->m_globalState.receiveValue(static_cast<TServerState>(3), nullptr);
    EXPECT_NE(m_log.read().find("Client: notified of server state change: 2 to 3\n"), std::string::npos);
    m_client->m_global->m_globalTimer.receiveValue(42.5, nullptr);
    EXPECT_DOUBLE_EQ(m_client->m_time, 42.5);
}

TEST_F(ClientEventManagerTest, AReactionWhoseSoundIsMissingLetsTheRestOfTheServersUpdateApply)
{
    // Replaces the fixture's audio manager with one whose list is empty, so that each lookup by a
    // reaction fails. The point is that a failed sound must not cut short the reading of the
    // properties that follow it in the same stream.
    m_client->m_audioManager = CRefPtr<CClientAudioManager>::adopt(new CClientAudioManager(m_client.get()));
    ASSERT_TRUE(m_client->m_audioManager->load(CString(write("Empty.xml", "<Audio/>").c_str())));
    CMyEntity* ship = spawn(2, "Ship");
    // A property set as the server sends it: power on, then status 0x08, both owned by actor 2.
    CMemoryStream stream(64);
    // The stream starts with a 16-bit property count. Each property then has a 16-bit owner with
    // the actor ID above the low four bits (2 << 4 = 32), the 32-bit hash of the property's name
    // and the bare value.
    const std::uint16_t count = 2;
    const std::uint16_t owner = 2 << 4;
    stream.writeBytes(&count, 2);
    for (int round = 0; round < 2; ++round)
    {
        stream.writeBytes(&owner, 2);
        const std::uint32_t hash = CNameTag(round == 0 ? "m_powerState" : "m_actorStatus").getID();
        stream.writeBytes(&hash, 4);
        const std::uint16_t value = round == 0 ? 1 : 0x08;
        // The value's width depends on the property: one byte for the power state, two for the
        // status. The reader must consume exactly as much, or the next property starts at the
        // wrong byte. Writing one byte of a 16-bit variable yields its low byte on a little-endian
        // machine, here 1.
        stream.writeBytes(&value, round == 0 ? 1 : 2);
    }
    // Writing left the position at the end, so the stream is rewound before it is read.
    stream.seek(TSeekOrigin::Begin, 0);
    ASSERT_TRUE(manager().m_propertyManager->readProperties(&stream, nullptr));
    component<CEngineComponent>(ship)->m_powerState.receiveValue(TPowerState::Off, nullptr);
    // The status is the second property in the stream. The flicker being on shows that it was
    // applied after the power state's sound could not be found.
    EXPECT_TRUE(component<CEngineComponent>(ship)->m_flicker);
    const std::string log = m_log.read();
    EXPECT_NE(log.find("no sound 'PowerOn'"), std::string::npos);
    // The first and the last occurrence being at the same place means that the message was logged
    // exactly once.
    EXPECT_EQ(log.find("no sound 'PowerOn'"), log.rfind("no sound 'PowerOn'"));
}

TEST_F(ClientEventManagerTest, VoiceTextsSplitIntoSoundTextAndArgument)
{
    const struct
    {
        const char* text;
        const char* sound;
        const char* textID;
        const char* argument;
    } cases[] = {
        {"S;T;X", "S", "T", "X"}, {"Radio", "Radio", "", ""}, {"S;T", "S", "T", ""},
        {";T;X;Y", "", "T", "X;Y"}, {"", "", "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const SVoiceText parts = CClientEventManager::splitVoiceText(CString(c.text));
        EXPECT_STREQ(parts.m_sound.getBuffer(), c.sound);
        EXPECT_STREQ(parts.m_textID.getBuffer(), c.textID);
        EXPECT_STREQ(parts.m_argument.getBuffer(), c.argument);
    }
}

TEST_F(ClientEventManagerTest, VoiceRangeAndLevelDependOnTeamDistanceAndFlag)
{
    // A teammate at 1000 or more gets a range of 1000000, anyone else 1000. The level starts at 1
    // and is multiplied by 0.375 for a distant teammate and again when the flag is 0, so both
    // together give 0.375 * 0.375 = 0.140625. The 999 and 1000 rows pin the boundary, which
    // belongs to the distant side.
    const struct
    {
        bool teammate;
        float distance;
        std::uint16_t flags;
        float range;
        float level;
    } cases[] = {
        {false, 500.0f, 1, 1000.0f, 1.0f},       {true, 5000.0f, 1, 1000000.0f, 0.375f},
        {true, 5000.0f, 0, 1000000.0f, 0.140625f}, {true, 999.0f, 1, 1000.0f, 1.0f},
        {true, 1000.0f, 1, 1000000.0f, 0.375f},  {false, 5000.0f, 0, 1000.0f, 0.375f},
    };
    for (const auto& c : cases)
    {
        const SVec2DF result = CClientEventManager::computeVoiceRange(c.teammate, c.distance, c.flags);
        EXPECT_FLOAT_EQ(result.x, c.range) << c.teammate << " " << c.distance;
        EXPECT_FLOAT_EQ(result.y, c.level) << c.teammate << " " << c.distance;
    }
}

TEST_F(ClientEventManagerTest, AVoiceSoundPlaysOnTheSpeakerOrWhereTheSpeakerIsAndAnUnknownNameIsSkipped)
{
    CMyEntity* ship = spawn(3, "Ship");
    EXPECT_TRUE(m_events->playVoiceSound(3, CString("Radio"), SVec3DD(), SVec3DD(), 1000.0f, 0.375f));
    const std::vector<std::string> onShip = sounds(ship);
    EXPECT_EQ(onShip, std::vector<std::string>{"event:/Radio"});
    // Index 0 is the voice sound because it is the one sound on the node, as the check above
    // expects. The range passed in becomes the upper distance, and the level becomes both ends of
    // the normalized range.
    C3DSound* sound =
        static_cast<C3DSoundComponent*>(component<CNodeComponent>(ship)->m_node->getComponents(
                                            static_cast<std::int32_t>(hashString("3DSound")))[0])
            ->getSound();
    EXPECT_FLOAT_EQ(sound->getDistanceRange().y, 1000.0f);
    EXPECT_FLOAT_EQ(sound->getNormalizedRange().x, 0.375f);
    EXPECT_FLOAT_EQ(sound->getNormalizedRange().y, 0.375f);

    // No entity: at the speaker's place, attached to nothing.
    EXPECT_TRUE(m_events->playVoiceSound(40, CString("Radio"), SVec3DD(1.0, 2.0, 3.0), SVec3DD(), 1000.0f, 1.0f));
    // The unknown name is tried twice so that the log can show it is reported just once. Both
    // calls still return false.
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_FALSE(m_events->playVoiceSound(3, CString("Nonsense"), SVec3DD(), SVec3DD(), 1000.0f, 1.0f));
    }
    EXPECT_FALSE(m_events->playVoiceSound(3, CString(""), SVec3DD(), SVec3DD(), 1000.0f, 1.0f));
    const std::string log = m_log.read();
    EXPECT_NE(log.find("no known sound 'Nonsense'"), std::string::npos);
    EXPECT_EQ(log.find("no known sound 'Nonsense'"), log.rfind("no known sound 'Nonsense'"));

    // An overlong text is dropped as a whole, and the log names its size and sender.
    m_events->onVoiceSquad(3, CString::repeat(CString("x"), 5000));
    EXPECT_NE(m_log.read().find("voice message of 5000 bytes from actor 3 ignored"), std::string::npos);
}

TEST_F(ClientEventManagerTest, HitsOnTheViewedShipImpactPenetrateOrRicochetByMaterialWeaponAndDamage)
{
    CMyEntity* ship = spawn(3, "Ship");
    spawn(4, "Rock");
    m_client->m_player->m_viewedActorID = 3;
    // The hit position is the third-last vector argument's partner to the shot's velocity: the
    // point lies towards +z of the ship, so a velocity of (0, 0, -50) strikes head on and (50, 0,
    // 0) grazes the surface.
    const SVec3DF top(0.0f, 0.0f, 1.0f);
    // Not the viewed actor, no weapon, a weapon beyond the list, a weapon without a self effect: no effects.
    EXPECT_EQ(m_events->onHitSelf(4, -1, 0, top, SVec3DF(0.0f, 0.0f, -50.0f), 10.0f, 0.0f), THitSelfOutcome::None);
    EXPECT_EQ(m_events->onHitSelf(3, -1, -1, top, SVec3DF(0.0f, 0.0f, -50.0f), 10.0f, 0.0f), THitSelfOutcome::None);
    EXPECT_EQ(m_events->onHitSelf(3, -1, 99, top, SVec3DF(0.0f, 0.0f, -50.0f), 10.0f, 0.0f), THitSelfOutcome::None);
    EXPECT_EQ(m_events->onHitSelf(3, -1, 2, top, SVec3DF(0.0f, 0.0f, -50.0f), 10.0f, 0.0f), THitSelfOutcome::None);
    EXPECT_NE(m_log.read().find("weapon 99 beyond the weapons list"), std::string::npos);
    // An energy weapon, a shield hit taken as the shield's material, or a rock ship: the impact only.
    EXPECT_EQ(m_events->onHitSelf(3, -1, 1, top, SVec3DF(50.0f, 0.0f, 0.0f), 10.0f, 0.0f), THitSelfOutcome::Impact);
    // A hit produces effects for the viewed actor alone, so the view has to move to the rock
    // before its material can be tested, and back to the ship afterwards. The shot is the same
    // grazing Gun shot that ricochets off the ship below, which leaves the surface type as the
    // difference.
    m_client->m_player->m_viewedActorID = 4;
    EXPECT_EQ(m_events->onHitSelf(4, -1, 0, top, SVec3DF(50.0f, 0.0f, 0.0f), 10.0f, 0.0f), THitSelfOutcome::Impact);
    EXPECT_TRUE(projectiles().empty());

    // A grazing kinetic shot on metal always bounces: the mirrored shot flies on and never hits.
    m_client->m_player->m_viewedActorID = 3;
    EXPECT_EQ(m_events->onHitSelf(3, -1, 0, top, SVec3DF(50.0f, 0.0f, 0.0f), 10.0f, 0.0f), THitSelfOutcome::Ricochet);
    ASSERT_EQ(projectiles().size(), 1u);
    CGameProjectile* bounced = projectiles()[0];
    EXPECT_TRUE(bounced->m_hit);
    // Mirroring flips the part of the velocity along the surface normal, here z. The shot has
    // none, so (50, 0, 0) comes out unchanged. The new shot starts 0.001 above the top of the
    // ship's bounds, not at the z of 1 that was passed in.
    EXPECT_NEAR(bounced->m_velocity.x, 50.0, 1e-4);
    EXPECT_NEAR(bounced->m_velocity.z, 0.0, 1e-4);
    const SBox3DD& bounds = component<CActorComponent>(ship)->m_bounds;
    EXPECT_NEAR(bounced->m_currentPosition.z, bounds.max.z + 0.001, 1e-3);

    // Enough damage to go through, but the ship has no hit mesh for the exit: the impact only.
    EXPECT_EQ(m_events->onHitSelf(3, -1, 0, top, SVec3DF(0.0f, 0.0f, -50.0f), 400.0f, 0.0f), THitSelfOutcome::Impact);
    // Still the one projectile from the ricochet: the head-on hit added no exit shot.
    EXPECT_EQ(projectiles().size(), 1u);
}

TEST_F(ClientEventManagerTest, ServerValuesBeyondReasonShowNothingAndCrashNothing)
{
    spawn(3, "Ship");
    spawn(5, "Bare");
    m_client->m_player->m_viewedActorID = 3;
    const float nan = std::nanf("");
    // 3.0e38 is itself a finite float, but its square overflows to infinity. It therefore
    // exercises the length calculations, where a check of the single components would find nothing
    // wrong.
    const float huge = 3.0e38f;
    EXPECT_EQ(m_events->onHitSelf(3, 7, 0, SVec3DF(nan, huge, -huge), SVec3DF(huge, huge, 0.0f), 10.0f, 0.0f),
              THitSelfOutcome::None);
    EXPECT_EQ(m_events->onHitSelf(3, 7, 0, SVec3DF(0.0f, 0.0f, 1.0f), SVec3DF(1.0f, 0.0f, 0.0f), nan, 0.0f),
              THitSelfOutcome::None);
    EXPECT_TRUE(projectiles().empty());
    // Without hull or body the hit can neither go through nor bounce.
    m_client->m_player->m_viewedActorID = 5;
    EXPECT_EQ(m_events->onHitSelf(5, -1, 0, SVec3DF(), SVec3DF(1.0f, 0.0f, 0.0f), 1.0f, 0.0f), THitSelfOutcome::Impact);
    // Actor 5 exists but has no node, body or hull, and no actor 60000 was spawned. The events are
    // given out-of-range indices and a NaN as well. There is nothing to compare afterwards: the
    // loop passes if every call returns.
    for (std::uint32_t actor : {5u, 60000u})
    {
        m_events->onFireChaff(actor);
        m_events->onMineLaunch(actor);
        m_events->onDeath(actor, 0xFFFF, SVec3DD(), SQuaternionF(), SVec3DF(), SVec3DF(), SVec3DF());
        m_events->onHitFeedback(actor, 200, nan, 0xFFFF);
        m_events->onVoiceSquad(actor, CString(";;;"));
    }
    // Bare's warp and boost reactions run their bookkeeping without a scene node to sound on.
    CMyEntity* bare = m_actors[1].get();
    // Bare goes straight to Warping without a warm-up and with sound allowed, so the reaction does
    // try to play something and has to cope with having no node.
    component<CWarpComponent>(bare)->m_warpMode.receiveValue(TWarpMode::Warping, nullptr);
    EXPECT_TRUE(component<CWarpComponent>(bare)->m_inWarp);
    component<CTurboBoostComponent>(bare)->m_boostMode.receiveValue(true, nullptr);
    EXPECT_FLOAT_EQ(component<CTurboBoostComponent>(bare)->m_rotationThrustFactor, 9.5f);
}

TEST_F(ClientEventManagerTest, AChaffLaunchSpawnsTwelveSecondChaffSlowerThanTheShipAlongItsZAxis)
{
    CMyEntity* ship = spawn(3, "Ship");
    CActorComponent* actor = component<CActorComponent>(ship);
    actor->setPosition(SVec3DD(10.0, 0.0, 0.0), 1);
    // A quarter turn about y lays the ship's z axis along the x axis, so an offset taken along the
    // world's z by mistake would fail. The expected values use the axis read back from the
    // orientation and do not assume its sign.
    actor->setOrientation(SQuaternionF(SMatrix44F::rotationY(3.14159265f / 2.0f)), 1);
    actor->setLinearVelocity(SVec3DD(0.0, 5.0, 0.0), 1);
    m_events->onFireChaff(3);
    ASSERT_EQ(m_weapons->m_chaff.getSize() > 0, true);
    CGameChaff* chaff = nullptr;
    for (std::uint32_t i = 0; i < m_weapons->m_chaff.getSize(); ++i)
    {
        // Slots may be empty, so the loop keeps the last occupied one. A single chaff was fired,
        // which makes that the one wanted.
        chaff = m_weapons->m_chaff[i].get() != nullptr ? m_weapons->m_chaff[i].get() : chaff;
    }
    ASSERT_NE(chaff, nullptr);
    const SVec3DF zAxis = actor->getOrientation().getRowXYZ(2);
    EXPECT_FLOAT_EQ(chaff->m_lifeTime, 12.0f);
    // The chaff takes the ship's velocity less 0.04 along the ship's z axis. The ship moves at 5
    // along y, so that value shows up in the y check alone.
    EXPECT_NEAR(chaff->m_velocity.x, -0.04 * zAxis.x, 1e-6);
    EXPECT_NEAR(chaff->m_velocity.y, 5.0 - 0.04 * zAxis.y, 1e-6);
    EXPECT_NEAR(chaff->m_velocity.z, -0.04 * zAxis.z, 1e-6);
    // Placed as launched up to a step before, at its own velocity.
    EXPECT_NEAR(chaff->m_currentPosition.x, 10.0 - 0.5 * actor->m_extents.z * zAxis.x, 1e-3);
}

TEST_F(ClientEventManagerTest, AMineLaunchStartsTheCooldownAndADeathStartsTheDyingTimer)
{
    CMyEntity* ship = spawn(3, "Ship");
    CShipComponent* shipComp = component<CShipComponent>(ship);
    // A value chosen by the test, so that the cooldown is seen to be copied from the duration
    // field.
    shipComp->m_mineCooldownDuration = 25.0f;
    m_events->onMineLaunch(3);
    EXPECT_FLOAT_EQ(shipComp->m_mineCooldown, 25.0f);
    EXPECT_EQ(sounds(ship), std::vector<std::string>{"event:/MineLaunch"});

    m_events->onDeath(3, 0, SVec3DD(), SQuaternionF(), SVec3DF(), SVec3DF(), SVec3DF());
    CHullComponent* hull = component<CHullComponent>(ship);
    EXPECT_EQ(hull->m_deathState, CHullComponent::C_DYING);
    // The 3 is the DyingDuration given in the Ship class above.
    EXPECT_FLOAT_EQ(hull->m_dyingTimer, 3.0f);
}

// The server's events about ships, as the network manager hands them on: a scan's new echo plays "RadarEcho" at a
// pitch of 0.05 / period within [0.25, 4] and a known one is only renewed, a jam starts its 30 s only when none
// runs, the team detection flags are the player's, and the positional "Death" marks the ship as dying.
TEST_F(ClientEventManagerTest, TheServersShipEventsReachTheirComponentsThroughTheNetworkManager)
{
    CMyEntity* ship = spawn(3, "Ship");
    CShipComponent* shipComp = component<CShipComponent>(ship);
    // 0x3 is bits 0 and 1, which attach the scanner and the jammer. This has to come before the
    // two lookups, because the Ship class has neither component by itself.
    shipComp->m_pubEquipments.receiveValue(0x3, nullptr);
    CScannerComponent* scanner = component<CScannerComponent>(ship);
    CWarpJamComponent* jam = component<CWarpJamComponent>(ship);
    ASSERT_NE(scanner, nullptr);
    ASSERT_NE(jam, nullptr);
    auto network = CRefPtr<CClientNetworkManager>::adopt(new CClientNetworkManager(m_client.get(), nullptr));
    // Packs the payload into a game event message for actor 3 and hands the bytes to dispatch, so
    // the decoding and the routing by name hash are covered along with the reaction.
    const auto event = [&](const char* name, const std::vector<std::uint8_t>& payload) {
        CGameMessageWriter writer;
        SGameEventMessage{3, CNameTag(name).getID(), payload}.write(writer);
        network->dispatch(writer.getBytes().data(), writer.getBytes().size());
    };
    // Each echo is written as a 16-bit actor ID, a float and two 16-bit values, the first of which
    // is the period in units of 1/64000. The list ends with 0xFFFF in the place of an actor ID, so
    // that number cannot stand for an echo.
    const auto echoes = [](std::initializer_list<std::array<std::uint16_t, 3>> list) {
        CGameMessageWriter out;
        for (const auto& echo : list)
        {
            out.writeUInt16(echo[0]);
            out.writeFloat(1.0f);
            out.writeUInt16(echo[1]);
            out.writeUInt16(echo[2]);
        }
        out.writeUInt16(0xFFFF);
        return out.getBytes();
    };
    const auto radarPitches = [&] {
        std::vector<float> pitches;
        const CPool<C2DSound*>& pool = m_sound->get2DSounds();
        for (std::uint64_t i = 0; i < pool.getSize(); ++i)
        {
            C2DSound* sound = pool[static_cast<unsigned int>(i)];
            if (sound != nullptr && sound->getName() == CString("event:/RadarEcho"))
            {
                pitches.push_back(sound->getPitch());
            }
        }
        return pitches;
    };
    // Period 0 is the fastest echo: pitch 4; a period of 1 gives 0.05, raised to 0.25.
    event("Scan", echoes({{5, 0, 32000}, {6, 64000, 0}}));
    EXPECT_EQ(radarPitches(), (std::vector<float>{4.0f, 0.25f}));
    EXPECT_NE(scanner->findScanEcho(5), -1);
    EXPECT_NE(scanner->findScanEcho(6), -1);
    // Actor 5 is already known to the scanner. Its new period of 3200 / 64000 = 0.05 would give a
    // pitch of 1, but no third sound appears, because a known echo is renewed silently.
    event("Scan", echoes({{5, 3200, 0}}));
    EXPECT_EQ(radarPitches().size(), 2u);

    event("WarpJam", {});
    EXPECT_EQ(jam->m_jamTimer, 30.0f);
    // Moved away from 30 so that a restart would show. The second event finds a running jam and
    // leaves the 10 as it is.
    jam->m_jamTimer = 10.0f;
    event("WarpJam", {});
    EXPECT_EQ(jam->m_jamTimer, 10.0f);

    // One byte per team: the payload's length sets the number of flags, and any value other than
    // zero counts as detected, as the 7 shows.
    event("TeamDetection", {1, 0, 7});
    ASSERT_EQ(m_client->m_player->m_detectedByTeam.getSize(), 3u);
    EXPECT_TRUE(m_client->m_player->m_detectedByTeam[0]);
    EXPECT_FALSE(m_client->m_player->m_detectedByTeam[1]);
    EXPECT_TRUE(m_client->m_player->m_detectedByTeam[2]);

    // This death travels as a positional event message and not through the helper above. The actor
    // and the tag are filled in and the other fields keep their defaults, which is enough to mark
    // the hull as dying.
    SPositionalEventMessage death;
    death.actorId = 3;
    death.eventTag = CNameTag("Death").getID();
    CGameMessageWriter writer;
    death.write(writer);
    network->dispatch(writer.getBytes().data(), writer.getBytes().size());
    EXPECT_EQ(component<CHullComponent>(ship)->m_deathState, CHullComponent::C_DYING);
}
