// The client's frame: the per-frame update, the physics phases around each step, the terrain contacts and
// the collision filter of the controlled ship, the sound listener, input offered to the game and the
// reactions to losing the server.
#include "Client/CClientGameManager.h"
#include "Client/Effects/CClientCameraVibrator.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Game/CClientMissionManager.h"
#include "Client/Networking/CClientNetwork.h"
#include "Client/Tests/ClientGameTest.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/Game/CGameDebugRenderer.h"
#include "Common/Game/CGameWeaponManager.h"
#include "Common/Protocol/GameMessages.h"
#include "IInput/CInputDevice.h"
#include "IInput/CInputMapper.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Maths/3D/SOrientedBox3DD.h"
#include "IKernel/Resources/Procedural/Noise.h"
#include "INetwork/CNetwork.h"
#include "INetwork/TestSupport/CLinkedSocket.h"
#include "IPhysics/CPhysics.h"
#include "IPhysics/TestSupport/CTestPhysics.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISound/CSoundListener.h"
#include "Platform/Win32/CMessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // One sixty-fourth is exact in binary, so the time step the weapons receive can be compared
    // with EXPECT_EQ instead of a tolerance.
    constexpr float C_FRAME_STEP = 1.0f / 64.0f;

    // Counts the steps the client asks of the weapons.
    class CStepCountingWeaponManager : public CGameWeaponManager
    {
    public:
        using CGameWeaponManager::CGameWeaponManager;

        // Replaces the base step without calling it, so no weapon logic runs in these tests and
        // only the call itself is observed.
        void step(float dt, std::int32_t first, std::int32_t last) override
        {
            ++m_steps;
            // Only the latest call is kept; a test that cares about an earlier one has to look
            // before the next step.
            m_lastStep = {dt, first, last};
        }

        int m_steps = 0;
        struct
        {
            float dt = 0.0f;
            std::int32_t first = 0;
            std::int32_t last = 0;
        } m_lastStep;
    };

    // The client world with a weapon manager that counts its steps and a shapeless physics world whose
    // bodies the filter reads and whose space takes the contacts.
    class ClientFrameTest : public CClientGameTest
    {
    protected:
        ClientFrameTest()
        {
            // The fixture keeps its own typed reference beside the client's pointer, because the
            // counters are not reachable through the base class.
            m_weapons = CRefPtr<CStepCountingWeaponManager>::adopt(new CStepCountingWeaponManager(m_client.get()));
            m_client->m_weaponManager = m_weapons.get();
            m_testPhysics->makeDefaultMaterial();
            m_testSpace = CRefPtr<CTestPhysicsSpace>::adopt(m_testPhysics->createTestSpace());
        }

        ~ClientFrameTest() override
        {
            // Bodies and space are let go before the physics object that created them. Keep this
            // order when adding members that come from m_testPhysics.
            m_weapons = nullptr;
            m_bodies.clear();
            m_testSpace = nullptr;
            m_testPhysics = nullptr;
        }

        // A body that names the actor (none for -1) and carries the collision category.
        CPhysicsBody* makeBody(std::int32_t actorID, std::uint32_t category)
        {
            // The vector owns the body and the caller gets a plain pointer. Growth of the vector
            // moves only the references, so pointers handed out earlier stay valid until the
            // fixture ends.
            m_bodies.push_back(CRefPtr<CPhysicsBody>::adopt(m_testPhysics->createTestBody(0)));
            // User data is the actor ID plus one, which leaves zero for a body without actor: -1
            // becomes 0, actor 0 becomes 1.
            m_bodies.back()->setUserData(static_cast<std::uint64_t>(actorID + 1));
            m_bodies.back()->setCollisionMask(category);
            return m_bodies.back().get();
        }

        CRefPtr<CStepCountingWeaponManager> m_weapons;
        // Bodies of a shapeless world, for the filter and as the space the contacts go to.
        CRefPtr<CTestPhysics> m_testPhysics = CRefPtr<CTestPhysics>::adopt(new CTestPhysics());
        CRefPtr<CTestPhysicsSpace> m_testSpace;
        std::vector<CRefPtr<CPhysicsBody>> m_bodies;
    };
} // namespace

TEST_F(ClientFrameTest, PhysicsPhasesWaitForTheGameThenFlyAndRecordTheControlledShip)
{
    spawn(0, Fighter);
    player().setControlledActor(0);
    // With correction off a pending state is discarded rather than applied, so the emptied queue
    // below shows that phase 1 ran without moving the ship.
    player().m_errorCorrectionEnabled = false;
    player().m_pendingStates.add(SPlayerState());

    // Logged in but not yet in a game: physics runs without the client.
    setState(TClientState::LoggedIn);
    // The order is that of a real step: 1 takes in the server's states, 0 applies the controls
    // before the physics moves, 2 records the result afterwards.
    for (std::uint32_t phase : {1u, 0u, 2u})
    {
        // The phase reports success even when the client has nothing to do, so the return value
        // alone doesn't tell whether it acted; the untouched queue, flag, tick and counter do.
        EXPECT_TRUE(m_client->onPhysicsStep(C_FRAME_STEP, phase));
    }
    EXPECT_EQ(player().m_pendingStates.getSize(), 1u);
    EXPECT_FALSE(player().m_controlsApplied);
    EXPECT_EQ(player().m_currentTick, 0);
    EXPECT_EQ(m_weapons->m_steps, 0);

    setState(TClientState::Ingame);
    EXPECT_TRUE(m_client->onPhysicsStep(C_FRAME_STEP, 1));
    // The correction ran: with correction off it drops what the server sent.
    EXPECT_EQ(player().m_pendingStates.getSize(), 0u);
    EXPECT_TRUE(m_client->onPhysicsStep(C_FRAME_STEP, 0));
    EXPECT_TRUE(player().m_controlsApplied);
    // The physics step belongs between phases 0 and 2: the controls must be in before it and the
    // recorded state is the one it leaves.
    m_world.m_application->m_physics->step(C_FRAME_STEP);
    m_world.m_application->m_physics->completeStep();
    EXPECT_TRUE(m_client->onPhysicsStep(C_FRAME_STEP, 2));
    EXPECT_EQ(player().m_clientStates.getSize(), 1u);
    // Phase 2 closes the tick, so the counter goes from 0 to 1 only after the state has been
    // recorded.
    EXPECT_EQ(player().m_currentTick, 1);
    EXPECT_EQ(m_weapons->m_steps, 1);
    EXPECT_EQ(m_weapons->m_lastStep.dt, C_FRAME_STEP);
    EXPECT_EQ(m_weapons->m_lastStep.first, 0);
    // The recorder's own default for this field is 0, so -1 can only have come from the client's
    // call.
    EXPECT_EQ(m_weapons->m_lastStep.last, -1);
}

TEST_F(ClientFrameTest, ThePreStepSendsTheTicksInputAndFliesWithWhatTheServerDecodes)
{
    m_world.m_application->m_network = new CNetwork();
    CNetworkLink link(m_world.m_application->m_network, 1, SLossSettings{});
    attachNetwork(link);
    spawn(0, Fighter);
    player().setControlledActor(0);
    // Tick and prediction lead get values other than zero so that a field missing from the message
    // would show up in the decoded copy.
    player().m_currentTick = 65;
    m_client->m_network->m_predictionLead = 4;
    setState(TClientState::Ingame);
    EXPECT_TRUE(m_client->onPhysicsStep(C_FRAME_STEP, 0));
    EXPECT_TRUE(player().m_controlsApplied);
    // Fifty steps of a millisecond give the link 0.05 seconds to carry the message to the server's
    // end.
    for (int i = 0; i < 50; ++i)
    {
        link.step(0.001f);
    }
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(link.server().receiveMessage(bytes));
    CGameMessageReader reader(bytes);
    // The message number leads the bytes and has to be read off first, since the decoding below
    // starts at the body.
    ASSERT_EQ(reader.readUInt16(), 24);
    CNetworkSnapshot snapshot;
    SPlayerInputMessage decoded;
    // One read fills both the input message and the snapshot head, which is why the two are
    // checked together.
    decoded.read(reader, snapshot);
    EXPECT_EQ(decoded.tick, 65);
    EXPECT_TRUE(snapshot.isDelta());
    EXPECT_EQ(decoded.predictionLead, 4);
    // The comparison is exact on purpose: the client must fly with the very values the server gets
    // out of the message, or the two simulations drift apart.
    EXPECT_EQ(decoded.translation, player().m_lastLinearCommand);
    EXPECT_EQ(decoded.rotation, player().m_lastRotationCommand);
    // A second receive finds nothing, so one pre-step sends exactly one input message.
    EXPECT_FALSE(link.server().receiveMessage(bytes));
    // The link is a local of this test and dies before the fixture's client, so the client drops
    // its socket here first.
    m_client->m_network->m_socket = nullptr;
}

TEST_F(ClientFrameTest, WithoutAControlledShipTheStepRecordsNothingButWeaponsAndDebugFramesRun)
{
    CMyEntity* other = spawn(1, Bare);
    setState(TClientState::Observing);
    // Viewing an actor is not controlling it: the debug frames follow the viewed actor, while the
    // state records checked below depend on a controlled one.
    player().m_viewedActorID = 1;
    m_client->m_debugRenderer = CRefPtr<CGameDebugRenderer>::adopt(new CGameDebugRenderer(m_client.get()));

    EXPECT_TRUE(m_client->onPhysicsStep(C_FRAME_STEP, 0));
    EXPECT_TRUE(m_client->onPhysicsStep(C_FRAME_STEP, 2));
    // Two phases ran but the weapons stepped once. The later call with phase 2 alone raises the
    // count to 2, so the step belongs to that phase.
    EXPECT_EQ(m_weapons->m_steps, 1);
    EXPECT_EQ(player().m_clientStates.getSize(), 0u);
    EXPECT_EQ(component<CActorComponent>(other)->m_stateHistory.getSize(), 0u);
    // A disabled view records no frame; an enabled one records the player's tick for the viewed actor.
    EXPECT_EQ(m_client->m_debugRenderer->m_frames.getSize(), 0u);
    m_client->m_debugRenderer->m_enabled = true;
    // A tick other than zero tells a recorded value from a default one in the frame and in
    // m_shownTick.
    player().m_currentTick = 7;
    EXPECT_TRUE(m_client->onPhysicsStep(C_FRAME_STEP, 2));
    ASSERT_EQ(m_client->m_debugRenderer->m_frames.getSize(), 1u);
    EXPECT_EQ(m_client->m_debugRenderer->m_frames[0]->m_tick, 7u);
    EXPECT_EQ(m_client->m_debugRenderer->m_frames[0]->m_viewedActor, 1u);
    EXPECT_EQ(m_client->m_debugRenderer->m_shownTick, 7u);
    EXPECT_EQ(m_weapons->m_steps, 2);
}

TEST_F(ClientFrameTest, CollisionFilterLetsTheControlledShipOnlyTouchWhatIsMuchSmaller)
{
    constexpr std::uint32_t C_MAIN = CKorvessa::C_CATEGORY_MAIN_BODY;
    for (std::uint32_t id = 0; id < 4; ++id)
    {
        spawn(id, Bare);
    }
    // Returns a reference into the actor's component, so the rows below can write sizes through
    // it. The actor is looked up on each call and must still exist.
    auto size = [this](std::uint32_t id) -> double&
    { return component<CActorComponent>(manager().getActor(id))->m_boundingSize; };
    // Each row gives the controlled actor, the sizes of actors 0 and 1, the actors of the two
    // bodies and the expected answer. The small sizes mark the edges: own 0.2 gives 2 against 0.3
    // but 1 against 0.1, equal sizes of 0.3 give 2, and 0.35 gives 1 even against 1.0, so the
    // ratio of sizes alone does not decide.
    const struct
    {
        const char* name;
        std::uint32_t controlled;
        double own;
        double other;
        std::int32_t first;
        std::int32_t second;
        std::uint32_t secondCategory;
        std::uint32_t expected;
    } cases[] = {
        {"both without actor", 0, 40.0, 20.0, -1, -1, C_MAIN, 0},
        {"one actor's two bodies", 0, 40.0, 20.0, 0, 0, C_MAIN, 0},
        {"categories that never meet", 0, 40.0, 20.0, 0, 1, CKorvessa::C_CATEGORY_MAIN_WITH_COLLISION_BODY, 0},
        {"40 against 20", 0, 40.0, 20.0, 0, 1, C_MAIN, 1},
        {"20 against 40, other first", 0, 40.0, 20.0, 1, 0, C_MAIN, 1},
        {"0.2 against 0.3", 0, 0.2, 0.3, 0, 1, C_MAIN, 2},
        {"0.2 against 0.1", 0, 0.2, 0.1, 0, 1, C_MAIN, 1},
        {"0.3 against 0.3", 0, 0.3, 0.3, 0, 1, C_MAIN, 2},
        {"0.35 against 1.0", 0, 0.35, 1.0, 0, 1, C_MAIN, 1},
        {"against a body without actor", 0, 40.0, 20.0, 0, -1, C_MAIN, 2},
        {"two other actors", 0, 40.0, 20.0, 2, 3, C_MAIN, 2},
        {"nothing controlled", CClientPlayer::C_NONE, 40.0, 20.0, 0, 1, C_MAIN, 2},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        // The ID is written straight into the field, so the row changes just what the filter
        // depends on and not what setControlledActor would do besides.
        player().m_controlledActorID = test.controlled;
        size(0) = test.own;
        size(1) = test.other;
        // Actors 2 and 3 differ ten thousandfold in size, so the answer 2 for that pair comes from
        // neither being controlled and not from similar sizes.
        size(2) = 0.01;
        size(3) = 100.0;
        // The pre-step takes over the row's sizes and controlled actor. Without it the filter
        // would still answer for the previous row.
        EXPECT_TRUE(m_client->onPhysicsStep(C_FRAME_STEP, 0));
        EXPECT_EQ(m_client->filterCollision(makeBody(test.first, C_MAIN), makeBody(test.second, test.secondCategory)),
                  test.expected);
    }

    // The step's thread answers from what the last pre-step saw: a change of sizes, of the controlled actor
    // or an actor destroyed meanwhile is seen at the next step.
    player().m_controlledActorID = 0;
    size(0) = 40.0;
    size(1) = 20.0;
    EXPECT_TRUE(m_client->onPhysicsStep(C_FRAME_STEP, 0));
    CPhysicsBody* ship = makeBody(0, C_MAIN);
    CPhysicsBody* small = makeBody(1, C_MAIN);
    // Read live, these changes would turn the answer into 2: the ship is now smaller than the
    // other was, actor 2 is controlled and actor 1 is gone.
    size(0) = 0.1;
    player().m_controlledActorID = 2;
    m_actors.clear();
    manager().destroyActor(1);
    // Still the answer for 40 against 20 with actor 0 controlled. The filter must not look up
    // actor 1 here, as it no longer exists.
    EXPECT_EQ(m_client->filterCollision(ship, small), 1u);
    EXPECT_TRUE(m_client->onPhysicsStep(C_FRAME_STEP, 0));
    // The new pre-step sees actor 2 controlled. Neither body names it, so the pair falls back to
    // 2.
    EXPECT_EQ(m_client->filterCollision(ship, small), 2u);
}

namespace
{
    // The frame fixture with a rocky planet of radius 100 at the origin, heights from the CPU.
    class ClientTerrainContactTest : public ClientFrameTest
    {
    protected:
        ClientTerrainContactTest()
        {
            // The scene handed over is a member and therefore already built when this constructor
            // body runs.
            m_world.m_application->m_planetManager =
                CRefPtr<CPlanetManager>::adopt(new CPlanetManager(m_scene.get(), nullptr, true));
        }

        ~ClientTerrainContactTest() override
        {
            // The actors go before the planet manager, because the rock's component refers to a
            // planet. Both go before the scene and the entity manager, which are members and die
            // after this body.
            m_actors.clear();
            manager().removeAllActors();
            m_world.m_application->m_planetManager = nullptr;
        }

        // Height programs read the kernel's noise tables, which its install would build.
        static void SetUpTestSuite()
        {
            // Tables an earlier suite may have left are released first, so the ones used here are
            // built by this suite alone.
            releaseNoiseImages();
            initNoiseTables();
            initRandomNoiseImage();
        }

        static void TearDownTestSuite() { releaseNoiseImages(); }

        // Declared before the scene, which takes its address: it is built first and destroyed
        // last. Swapping the two would leave the scene with a dangling pointer.
        CEntityManager m_entities{1};
        CRefPtr<CScene> m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &m_entities));
    };
} // namespace

TEST_F(ClientTerrainContactTest, TheControlledShipSunkInTheClosestPlanetTouchesItsTerrain)
{
    CMyEntity* ship = spawn(0, Hulk);
    CMyEntity* rock = spawn(5, Rock);
    CPlanetComponent* planet = component<CPlanetComponent>(rock);
    ASSERT_NE(planet->m_planet, nullptr);
    SPhysicsBodyState state = body(ship)->getBackendState();
    // At 80 from the centre of a planet of radius 100 the ship lies roughly 20 below the surface,
    // deep enough for its whole box to be under the ground.
    state.position = SVec3DD(0.0, 0.0, 80.0);
    body(ship)->setBackendState(state);
    player().m_controlledActorID = 0;

    // The closest planet not known yet: no contacts.
    EXPECT_TRUE(m_client->onPhysicsStep(C_FRAME_STEP, 0));
    m_client->onPhysicsObject(m_testSpace.get(), C_FRAME_STEP);
    EXPECT_TRUE(m_testSpace->m_addedContacts.empty());

    player().m_controlledPlanetID.store(5);
    EXPECT_TRUE(m_client->onPhysicsStep(C_FRAME_STEP, 0));
    m_client->onPhysicsObject(m_testSpace.get(), C_FRAME_STEP);
    // The box of the body's bounds: 2 x 4 x 1 about its place, all ten points under the ground.
    STerrainContact expected[CPlanetComponent::C_MAX_CONTACTS];
    // The box takes half extents, so 1, 2 and 0.5 stand for the full 2 x 4 x 1.
    const SOrientedBox3DD box(state.position, state.rotation, SVec3DD(1.0, 2.0, 0.5));
    // The planet is asked directly for the same box, which yields the reference the contacts in
    // the space are compared with, in the same order.
    ASSERT_EQ(planet->getTerrainContacts(box, expected), 10u);
    ASSERT_EQ(m_testSpace->m_addedContacts.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i)
    {
        EXPECT_EQ(m_testSpace->m_addedContacts[i].first, body(ship));
        // The ground has no body of its own, so the second side of the contact is null.
        EXPECT_EQ(m_testSpace->m_addedContacts[i].second, nullptr);
        // The sign turns between the two sides: the terrain gives depth below ground as negative,
        // the space takes penetration as positive. A terrain depth of -20 goes in as 20.
        EXPECT_DOUBLE_EQ(m_testSpace->m_addedContacts[i].depth, -expected[i].depth);
        EXPECT_GT(m_testSpace->m_addedContacts[i].depth, 0.0);
    }
}

TEST_F(ClientFrameTest, AFrameAdvancesTheClocksAndTheListenerFollowsTheCameraOnlyWhileAShipIsShown)
{
    CApplication* application = m_world.m_application.get();
    application->m_soundListener = CRefPtr<CSoundListener>::adopt(new CSoundListener());
    application->m_camera = CRefPtr<CCamera>::adopt(new CCamera(CNameTag("camera"), application->m_scene.get()));
    application->m_camera->setPosition(SVec3DD(1.0, 2.0, 3.0));
    CMyEntity* viewed = spawn(1, Hulk);
    body(viewed)->setLinearVelocity(SVec3DD(0.0, 4.0, 0.0), true);
    player().m_viewedActorID = 1;

    // A frame of 2.5 seconds is longer than the warm-up's limit, so one call shows both the clocks
    // that take it whole and the one that cuts it.
    m_client->update(2.5f);
    EXPECT_EQ(m_client->m_time, 2.5);
    // The warm-up counts at most a second per frame.
    EXPECT_EQ(m_client->m_iblWarmup, 59.0f);
    EXPECT_EQ(m_client->m_stateManager->m_timeInState, 2.5f);

    const struct
    {
        TClientState state;
        bool shown;
    } cases[] = {
        {TClientState::Menu, false},      {TClientState::Connecting, false}, {TClientState::LoggedIn, false},
        {TClientState::SpawnMenu, true},  {TClientState::Ingame, true},      {TClientState::Observing, true},
        {TClientState::Spectating, true}, {TClientState::Waiting, false},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(static_cast<int>(test.state));
        setState(test.state);
        m_client->update(0.01f);
        const SSoundListenerState ear = application->m_soundListener->getCurrent();
        // Where no ship is shown the ear is put at a fixed far point instead of the camera, and
        // its velocity is zero even though the viewed body still moves.
        const SVec3DD position = test.shown ? SVec3DD(1.0, 2.0, 3.0) : SVec3DD(9999999.0, -999999.0, 99999.0);
        EXPECT_EQ(ear.position.x, position.x);
        EXPECT_EQ(ear.position.y, position.y);
        EXPECT_EQ(ear.position.z, position.z);
        EXPECT_EQ(ear.velocity.y, test.shown ? 4.0 : 0.0);
    }
    // Without a viewed actor the ear stands still at the camera.
    player().m_viewedActorID = CClientPlayer::C_NONE;
    m_client->update(0.01f);
    EXPECT_EQ(application->m_soundListener->getCurrent().velocity.y, 0.0);
}

TEST_F(ClientFrameTest, AFrameCountsTheMissionTimersDownExceptWhereTheOddsAreShown)
{
    m_client->m_gameManager = CRefPtr<CClientGameManager>::adopt(new CClientGameManager());
    CClientMissionManager& missions = *m_client->m_gameManager->m_missionManager;
    SClientBattleMission timed;
    timed.m_battleID = 0;
    timed.m_timer = 1.0f;
    missions.setBattleMission(0, timed);
    // A copy of the timed mission that differs only in its ID and the odds flag, so both start at
    // 1.0 and the flag accounts for the different timers after the frame.
    SClientBattleMission odds = timed;
    odds.m_battleID = 2;
    odds.m_showOdds = 1;
    missions.setBattleMission(2, odds);

    m_client->update(0.25f);
    // 1.0 minus 0.25 is exact in binary, hence the plain comparison.
    EXPECT_EQ(missions.findMission(0)->m_timer, 0.75f);
    EXPECT_EQ(missions.findMission(2)->m_timer, 1.0f);
}

TEST_F(ClientFrameTest, APressedScreenshotTakesOneScreenshotAndControllersRumbleWithTheCamera)
{
    CApplication* application = m_world.m_application.get();
    SInputEvent screenshot;
    screenshot.name = "Screenshot";
    SInputEvent other;
    other.name = "Exit";
    EXPECT_FALSE(m_client->onAction(other, false));
    // The name alone is not enough: with the second argument true the action is declined and no
    // screenshot is requested.
    EXPECT_FALSE(m_client->onAction(screenshot, true));
    EXPECT_FALSE(application->m_screenshotRequested);
    EXPECT_TRUE(m_client->onAction(screenshot, false));
    EXPECT_TRUE(application->m_screenshotRequested);
    // While one is pending the engine keeps the key.
    EXPECT_FALSE(m_client->onAction(screenshot, false));

    // Only slots 1 and 3 are filled, so the rumble has to pass over empty slots on its way to the
    // later one.
    application->m_joysticks[1] = CRefPtr<CJoystick>::adopt(new CJoystick(0, false, true));
    application->m_joysticks[3] = CRefPtr<CJoystick>::adopt(new CJoystick(0, false, true));
    // The vector's length is 0.02, from 0.012 and 0.016 as the sides of a right triangle. Times 20
    // this is the strength of 0.4 expected on both channels.
    m_client->setControllerRumble(SVec3DF(0.012f, 0.0f, 0.016f));
    for (int slot : {1, 3})
    {
        EXPECT_FLOAT_EQ(application->m_joysticks[slot]->getForceFeedbackStrength(0), 0.4f);
        EXPECT_FLOAT_EQ(application->m_joysticks[slot]->getForceFeedbackStrength(1), 0.4f);
    }
}

TEST_F(ClientFrameTest, LosingTheServerShowsWhyAndEndsTheApplication)
{
    std::vector<std::pair<std::string, std::string>> boxes;
    // The handler stands in for the real box, which would wait for a click. It captures a local by
    // reference, so it must be removed before the test returns.
    Orvane::Platform::CMessageBox::setMessageHandler([&](const char* text, const char* caption)
                                                     { boxes.emplace_back(text, caption); });
    CApplication* application = m_world.m_application.get();
    // A null text means that losing the connection in this state is ignored: no box, no quit.
    const struct
    {
        TClientState state;
        const char* text;
    } cases[] = {
        {TClientState::Menu, nullptr},
        {TClientState::Connecting, "Connection lost.."},
        {TClientState::LoggedIn, "Failed to connect to server.."},
        {TClientState::SpawnMenu, "Connection lost.."},
        {TClientState::Ingame, "Connection lost.."},
        {TClientState::Observing, "Connection lost.."},
        {TClientState::Spectating, "Connection lost.."},
        {TClientState::Waiting, "Connection lost.."},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(static_cast<int>(test.state));
        boxes.clear();
        // A lost connection leaves the application quitting, and a client that is already quitting
        // shows no box. Each row therefore starts again from a running application without a quit
        // reason.
        application->m_quit = false;
        application->m_state = CApplication::StateRunning;
        m_client->m_quitReason = TClientQuitReason::None;
        setState(test.state);
        m_client->onConnectionLost();
        if (test.text == nullptr)
        {
            EXPECT_TRUE(boxes.empty());
            EXPECT_FALSE(application->m_quit);
            EXPECT_EQ(m_client->m_quitReason, TClientQuitReason::None);
            continue;
        }
        // An assertion rather than an expectation, since the next lines index the first box.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].first, test.text);
        EXPECT_EQ(boxes[0].second, "Korvessa Prototype");
        EXPECT_TRUE(application->m_quit);
        EXPECT_EQ(application->m_state, CApplication::StateQuitting);
        EXPECT_EQ(m_client->m_quitReason, TClientQuitReason::ConnectionLost);
        // Already quitting: no second box.
        m_client->onConnectionLost();
        EXPECT_EQ(boxes.size(), 1u);
    }
    EXPECT_NE(m_log.read().find("Client: socket is closed, exiting application..\n"), std::string::npos);

    // The same reset as in the rows above, or the server's error would be swallowed by the quit
    // still under way.
    boxes.clear();
    application->m_quit = false;
    application->m_state = CApplication::StateRunning;
    m_client->m_quitReason = TClientQuitReason::None;
    m_client->onServerError("Server is full");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "Korvessa server disconnected the client with the following error:\n\nServer is full");
    EXPECT_EQ(boxes[0].second, "Korvessa Error");
    EXPECT_TRUE(application->m_quit);
    EXPECT_EQ(application->m_state, CApplication::StateQuitting);
    EXPECT_EQ(m_client->m_quitReason, TClientQuitReason::ServerError);
    EXPECT_NE(m_log.read().find("Client: received error 'Server is full'\n"), std::string::npos);
    // Takes the handler away while the vector it writes to still exists.
    Orvane::Platform::CMessageBox::setMessageHandler(nullptr);
}

// The viewed ship's contacts of a step shake the camera, more the harder it hits them head on; each frame the
// effect manager advances the shake and the input update rumbles the controllers by it.
TEST_F(ClientFrameTest, TheViewedShipsContactsShakeTheCameraAndTheControllers)
{
    CApplication* application = m_world.m_application.get();
    m_client->m_effectManager = CRefPtr<CClientEffectManager>::adopt(new CClientEffectManager(m_client.get()));
    CClientCameraVibrator& vibrator = *m_client->m_effectManager->getVibrator();
    CMyEntity* viewed = spawn(1, Hulk);
    // The speed of 0.2 enters the shake squared, which is the 0.04 in the sums below.
    body(viewed)->setLinearVelocity(SVec3DD(0.0, 0.0, 0.2), true);
    player().m_viewedActorID = 1;
    setState(TClientState::Ingame);
    // A step without contacts adds no vibration, so the one found later comes from the contacts.
    EXPECT_TRUE(m_client->onPhysicsStep(C_FRAME_STEP, 2));
    EXPECT_EQ(vibrator.getTimedVibrations().getSize(), 0u);

    // Head on: w = 1 and m = 5 x 1 x 0.04; sideways: w = 0.2 and m grows by 5 x 0.2 x 0.04.
    for (const SVec3DF& normal : {SVec3DF(0.0f, 0.0f, -1.0f), SVec3DF(1.0f, 0.0f, 0.0f)})
    {
        SCollisionContact contact;
        contact.normal = normal;
        body(viewed)->getContacts().add(contact);
    }
    EXPECT_TRUE(m_client->onPhysicsStep(C_FRAME_STEP, 2));
    // The two contacts of the step are summed into a single vibration instead of starting one
    // each.
    ASSERT_EQ(vibrator.getTimedVibrations().getSize(), 1u);
    const CClientVibrationEffect& shake = *vibrator.getTimedVibrations()[0];
    // m is 0.2 from the head-on contact plus 0.04 from the sideways one, 0.24 in total, so the
    // amplitude is 0.2 x 0.24 = 0.048.
    EXPECT_FLOAT_EQ(shake.m_amplitude, 0.2f * 0.24f);
    EXPECT_FLOAT_EQ(shake.m_duration, 1.2f);
    EXPECT_FLOAT_EQ(shake.m_fadeInFraction, 0.3f);
    EXPECT_EQ(shake.m_lacunarity, 2.0f);
    EXPECT_EQ(shake.m_H, 0.1f);
    EXPECT_EQ(shake.m_fadeOutExponent, 2.0f);

    application->m_joysticks[2] = CRefPtr<CJoystick>::adopt(new CJoystick(0, false, true));
    // The frame's update has to come first: it advances the shake, and the input update only
    // passes on the output it finds.
    m_client->update(0.1f);
    const SVec3DD output = vibrator.getVibration();
    // Without this check the rumble comparison could pass as zero against zero.
    ASSERT_GT(output.length(), 0.0);
    m_client->updateInput(0.1f);
    EXPECT_FLOAT_EQ(application->m_joysticks[2]->getForceFeedbackStrength(0),
                    20.0f * static_cast<float>(output.length()));
}
