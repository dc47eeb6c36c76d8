// The control scheme's frame services and the input events' frame update over a ship with engine, hull, shield,
// warp drive and turbo in a real ODE world, with the HUD pipe's warning and text areas: warp warnings and the
// emergency exit, tips, the smoothed warp limit, the aim convergence from a ray cast, the formation's range, the
// view input to the camera, the held fire, leaderboard, throttle and turbo inputs, and the debug switches.
#include "Client/Actors/Camera/CClientCameraComponent.h"
#include "Client/Events/CClientMenuManager.h"
#include "Client/GUI/CClientLeaderboard.h"
#include "Client/GUI/CClientTextArea.h"
#include "Client/GUI/CRadialMenu.h"
#include "Client/Input/CClientCursor.h"
#include "Client/Input/CClientCapshipController.h"
#include "Client/Input/CClientInputEvents.h"
#include "Client/Networking/CClientNetworkManager.h"
#include "Client/Tests/HUDIndicatorsSuite.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CHullComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CShieldComponent.h"
#include "Common/Actors/CTurboBoostComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Game/CGameDebugRenderer.h"
#include "Common/Protocol/CGameMessageStreams.h"
#include "Common/Protocol/GameMessages.h"
#include "IInput/CInputMapper.h"
#include "IKernel/Resources/CStringTable.h"
#include "INetwork/Data/CNetworkSnapshot.h"
#include "IODEPhysics/CODEPhysics.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysicsSpace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace ClientFrameInputTest
{
    // Drives the frame update of the controller and of the input events by hand, with chosen time
    // steps. Tests write component values directly, call update(), and then look at the
    // components, the HUD pipe or the sounds. gtest builds a new fixture for each test, so nothing
    // kept in its members carries over.
    class ClientFrameInputTest : public CHUDIndicatorsSuiteTest
    {
    protected:
        // The tests' percentages rest on these maxima: of 100 energy points 20 are 20 %, of 400
        // hit points 300 are 75 %, and of 250 shield points 12.5 are 5 %. Changing a number here
        // moves the cases that use it.
        std::string shipExtras() const override
        {
            return "<CEngineComponent><EnergyPoints>100</EnergyPoints></CEngineComponent>"
                   "<CHullComponent><HitPoints>400</HitPoints></CHullComponent>"
                   "<CShieldComponent><ShieldPoints>250</ShieldPoints></CShieldComponent>"
                   "<CWarpComponent><MinWarpSpeed>2.5</MinWarpSpeed></CWarpComponent>"
                   "<CTurboBoostComponent/>";
        }

        // The base goes first, because the lines after it use the application, client and actor
        // manager. The ship must be actor 1, the id part() looks up, and its engine starts
        // switched on with full energy, which several tests take for granted.
        void SetUp() override
        {
            CHUDIndicatorsSuiteTest::SetUp();
            m_savedMapper = m_application->m_inputMapper;
            m_application->m_inputMapper = m_mapper;
            m_client->m_inputSystem = CRefPtr<CClientInputSystem>::adopt(new CClientInputSystem(m_client.get()));
            m_ship = spawnPlayer(1, 1);
            engine().m_powerState.setStoredValues(TPowerState::On);
            engine().m_energyPoints.setStoredValues(100.0f);
            m_client->m_settings.m_viewSensitivity = 1.0f;
            m_actors->createCameraActor();
            const std::string strings = m_folder / "Strings.csv";
            // The stream is a temporary, so it is closed and its text written out at the end of
            // this statement, before loadCSV opens the file. The tests compare message lines with
            // these texts, and the separator must match the one passed to loadCSV.
            std::ofstream(strings) << "Tip_PowerUp;Power up\nTip_RadarZoom;Zoom the radar\n"
                                      "UI_HudLevel_Disabled;HUD off\n";
            m_application->m_stringTable = CRefPtr<CStringTable>::adopt(new CStringTable());
            ASSERT_TRUE(m_application->m_stringTable->loadCSV(CString(strings.c_str()), ";"));
        }

        // The reverse of SetUp: the application gets its own mapper back and drops the string
        // table while the base has not yet torn anything down.
        void TearDown() override
        {
            m_application->m_inputMapper = m_savedMapper;
            m_application->m_stringTable = nullptr;
            CHUDIndicatorsSuiteTest::TearDown();
        }

        // Looks the component up on actor 1 at each call instead of caching it. This stays the
        // first ship even when a test lets the player control another actor.
        template <typename T> T& part() const
        {
            CMyEntity* entity = m_actors->getActor(1);
            T* found = *entity->getComponent<T>();
            EXPECT_NE(found, nullptr);
            return *found;
        }
        CEngineComponent& engine() const { return part<CEngineComponent>(); }
        CWarpComponent& warp() const { return part<CWarpComponent>(); }
        CHardpointComponent& hardpoints() const { return part<CHardpointComponent>(); }
        CTurboBoostComponent& turbo() const { return part<CTurboBoostComponent>(); }
        CClientInputController& scheme() const { return *m_client->m_inputSystem->getController(); }
        CClientInputEvents& events() const { return *m_client->m_inputSystem->getEvents(); }

        void bind(const char* name, const char* keys, TInputEventType type = TInputEventType::ToggleButton)
        {
            m_mapper->addEvent(CNameTag(name), 0, keys, "", 0, false, false, type, "", {});
        }
        // The state lasts until the next call for the same code, so one call with true holds the
        // key over several updates.
        void key(TKeyCode code, bool down)
        {
            m_mapper->setKeyState(code, down, down ? 1.0f : 0.0f, TInputSource::Keyboard);
        }
        void axis(std::uint32_t number, float value)
        {
            m_mapper->setKeyState(KeyCodes::joystickAxis(0, number), value != 0.0f, value, TInputSource::JoystickAxis);
        }

        // The priority of the first warning with that id, or -1 if it is not in the list. The
        // tests expect priorities of 1, 3 and 4, so -1 cannot be mistaken for one of them.
        std::int32_t warningPriority(const char* id) const
        {
            const CArray<SClientWarningMessage>& warnings = m_pipe->getWarnings()->m_warnings;
            for (std::uint64_t i = 0; i < warnings.getSize(); ++i)
            {
                if (warnings[i].m_id == CNameTag(id).getID())
                {
                    return warnings[i].m_priority;
                }
            }
            return -1;
        }

        // The message area's lines with exactly that text.
        int linesWith(const char* text) const
        {
            int count = 0;
            const CArray<SClientTextAreaLine>& lines = m_pipe->getMessageArea()->m_lines;
            for (std::uint64_t i = 0; i < lines.getSize(); ++i)
            {
                count += lines[i].m_text == text ? 1 : 0;
            }
            return count;
        }
        std::string lastLine() const
        {
            const CArray<SClientTextAreaLine>& lines = m_pipe->getMessageArea()->m_lines;
            // The empty case is split off because the size is unsigned: 0 - 1 would wrap to a huge
            // index.
            return lines.isEmpty() ? std::string() : std::string(lines[lines.getSize() - 1].m_text.getBuffer());
        }
        // Hands the event straight to the client, past the mapper, so a name needs no bind()
        // first. The result tells whether the client consumed it.
        bool release(const char* name)
        {
            SInputEvent event;
            event.name = name;
            event.nameTag = CNameTag(name);
            return m_client->onAction(event, true);
        }

        // These are the codes of the capital letters, while bind() is given the same keys in lower
        // case.
        static constexpr TKeyCode C_KEY_F = 70;
        static constexpr TKeyCode C_KEY_T = 84;
        static constexpr TKeyCode C_KEY_L = 76;
        static constexpr TKeyCode C_KEY_B = 66;

        CRefPtr<CInputMapper> m_mapper = CRefPtr<CInputMapper>::adopt(new CInputMapper());
        CRefPtr<CInputMapper> m_savedMapper;
        CActorComponent* m_ship = nullptr;
    };

    TEST_F(ClientFrameInputTest, AWarpIsCutShortOnlyWhenEveryConditionHolds)
    {
        // The first row meets the conditions, with the hull at 50 % and the shield at 4 %; each
        // further row changes one value and must prevent the exit. The last two sit exactly on 75
        // % and 5 %, which shows that the bounds themselves do not trigger it.
        const struct
        {
            const char* change;
            TWarpMode mode;
            double speed;
            bool assists;
            float hull, shield;
            bool exits;
        } cases[] = {{"all", TWarpMode::Warping, 2.0, true, 200.0f, 10.0f, true},
                     {"charging", TWarpMode::Warmup, 2.0, true, 200.0f, 10.0f, false},
                     {"slow", TWarpMode::Warping, 1.05, true, 200.0f, 10.0f, false},
                     {"no assists", TWarpMode::Warping, 2.0, false, 200.0f, 10.0f, false},
                     {"hull at 75 %", TWarpMode::Warping, 2.0, true, 300.0f, 10.0f, false},
                     {"shield at 5 %", TWarpMode::Warping, 2.0, true, 200.0f, 12.5f, false}};
        // The yardstick for the speed column: 2.0 is twice the limit, while 1.05 is just 5 % above
        // it and still counts as slow.
        m_client->m_player->m_controlledSpeedLimit = 1.0;
        for (const auto& c : cases)
        {
            // Warnings of the row before would otherwise still be found. The warp mode has to be
            // set again as well, since an emergency exit resets it to None.
            m_pipe->getWarnings()->m_warnings.clear();
            warp().m_warpMode.setStoredValues(c.mode);
            m_ship->setLinearVelocity(SVec3DD(0.0, 0.0, c.speed), 1);
            scheme().m_autoAssist = c.assists;
            part<CHullComponent>().m_hitPoints.setStoredValues(c.hull);
            part<CShieldComponent>().m_shieldPoints.setStoredValues(c.shield);
            scheme().update(0.016f);
            // An exit shows in two places, the warning and the mode falling to None. The charging
            // warning is checked in each row too, so it must appear in the Warmup row and nowhere
            // else.
            EXPECT_EQ(warningPriority("UI_Warning_EmergencyWarpExit"), c.exits ? 4 : -1) << c.change;
            EXPECT_EQ(warp().m_warpMode.getValue() == TWarpMode::None, c.exits) << c.change;
            EXPECT_EQ(warningPriority("UI_Warning_WarpCharging"), c.mode == TWarpMode::Warmup ? 1 : -1) << c.change;
        }

        // A ship without a warp drive: no warning, and the smoothed limit halves each second.
        m_pipe->getWarnings()->m_warnings.clear();
        spawn(5, Station, SVec3DD(0.0, 0.0, 0.0), 1);
        m_client->m_player->m_controlledActorID = 5;
        // Two updates of one second each: 800 becomes 400, then 200.
        scheme().m_smoothedWarpLimit = 800.0;
        scheme().update(1.0f);
        scheme().update(1.0f);
        EXPECT_NEAR(scheme().m_smoothedWarpLimit, 200.0, 1e-9);
        EXPECT_TRUE(m_pipe->getWarnings()->m_warnings.isEmpty());
    }

    TEST_F(ClientFrameInputTest, ThePowerTipComesTenSecondsAfterTheEngineGoesOffThenEveryTwoMinutes)
    {
        // The engine is off for the power tip, and the warp mode is set so that the timer at index
        // 1 is held while the others run.
        engine().m_powerState.setStoredValues(TPowerState::Off);
        warp().m_warpMode.setStoredValues(TWarpMode::Warping);
        for (int second = 1; second <= 130; ++second)
        {
            scheme().update(1.0f);
            // One update is one second: no line up to second 9, one from 10 to 129, and the second
            // at 130, which is 120 s after the first.
            EXPECT_EQ(linesWith("Power up"), second < 10 ? 0 : second < 130 ? 1 : 2) << second;
        }
        EXPECT_EQ(linesWith("Zoom the radar"), 1) << "its timer always runs";
        EXPECT_EQ(scheme().m_tipTimers[1], 0.0f) << "held while warping";

        // Powered, the timer holds at -120; the help overlay stops every timer.
        engine().m_powerState.setStoredValues(TPowerState::On);
        scheme().update(1.0f);
        // Index 0 is the power tip's timer and index 3, used below, the radar tip's; the test
        // relies on that order.
        EXPECT_EQ(scheme().m_tipTimers[0], -120.0f);
        m_pipe->m_helpScreen = 1;
        const float radar = scheme().m_tipTimers[3];
        // Five seconds pass in this update, so a timer that was still running would show a clear
        // difference.
        scheme().update(5.0f);
        EXPECT_EQ(scheme().m_tipTimers[3], radar);
    }

    TEST_F(ClientFrameInputTest, TheAimConvergesOnWhatLiesAheadAndKeepsTheNearestOfSixteenFrames)
    {
        m_application->m_camera->setPosition(SVec3DD(0.0, 0.0, 0.0));
        hardpoints().m_maxRange = 100.0;
        // The box is 1 thick and centred at 50.5, so its near face lies at z = 50, the distance
        // the ray should report. With the range of 100 set above, a miss gives 0.9 x 100 = 90.
        CRefPtr<CPhysicsBody> wall = CRefPtr<CPhysicsBody>::adopt(
            m_application->m_physics->createBoxBody(SVec3DF(20.0f, 20.0f, 1.0f), PHYSICS_BODY_STATIC));
        wall->setPosition(SVec3DD(0.0, 0.0, 50.5), true);
        m_application->m_physicsSpace->addBody(wall.get());
        // One frame asks for the ray and then lets the physics space answer it. The answer
        // therefore reaches the history in the following frame, which is why the counts below are
        // one frame longer than the history.
        const auto frame = [this]()
        {
            scheme().updateAimConvergence();
            m_application->m_physicsSpace->processRayCasts();
        };
        // The answer comes at the step boundary; the history starts with the scheme's first value.
        for (int i = 0; i < 16; ++i)
        {
            frame();
        }
        EXPECT_NEAR(scheme().m_aimHit, 50.0, 0.01);
        EXPECT_NEAR(hardpoints().m_aimPoint.z, scheme().m_aimHistory[0], 1e-9) << "the first value is still there";
        EXPECT_LT(hardpoints().m_aimPoint.z, 49.0);
        frame();
        EXPECT_NEAR(hardpoints().m_aimPoint.z, 50.0, 0.01) << "gone after 17 frames";

        // Gone: the near answer stays the convergence for 16 frames, then 0.9 of the weapon range.
        m_application->m_physicsSpace->removeBody(wall.get());
        // The first of these frames still stores the 50 answered before the wall was removed; the
        // next 15 store 90. That single 50 remains the nearest until the 17th frame pushes it out.
        for (int i = 0; i < 16; ++i)
        {
            frame();
            EXPECT_NEAR(hardpoints().m_aimPoint.z, 50.0, 0.01) << i;
        }
        frame();
        // The history has a fixed length: new values replace old ones, and it does not grow with
        // the number of frames.
        EXPECT_EQ(scheme().m_aimHistory.getSize(), CClientInputController::C_AIM_HISTORY_SIZE);
        EXPECT_NEAR(hardpoints().m_aimPoint.z, 90.0, 1e-6);
    }

    // The server's states carry each ship's aim back. The controlled ship's is its own input of some ticks ago:
    // taken back, the next inputs sent it again, so the first aim the server held (0, the ship's centre) kept
    // coming round. Another ship's aim is what its guns converge on here.
    TEST_F(ClientFrameInputTest, TheServersCopyOfTheAimReachesOtherShipsButNotTheControlledOne)
    {
        spawn(7, Ship, SVec3DD(0.0, 0.0, 100.0), 2);
        auto manager = CRefPtr<CClientNetworkManager>::adopt(new CClientNetworkManager(m_client.get(), nullptr));
        m_client->m_networkManager = manager;
        m_application->m_camera->setPosition(SVec3DD(0.0, 0.0, 0.0));
        hardpoints().m_maxRange = 100.0;
        // The bound is inclusive, so this runs one frame more than the history holds. The value
        // from before the first answer is then gone and the aim rests at 90, which the later
        // checks need as a starting point.
        for (std::uint64_t i = 0; i <= CClientInputController::C_AIM_HISTORY_SIZE; ++i)
        {
            scheme().updateAimConvergence();
            m_application->m_physicsSpace->processRayCasts();
        }
        ASSERT_NEAR(hardpoints().m_aimPoint.z, 90.0, 1e-6);

        // The sending side's snapshot for each actor id. It lives outside the loop so that the
        // delta records of later ticks are written against what the earlier ones sent.
        std::map<std::uint16_t, CNetworkSnapshot> serverSnapshots;
        for (std::uint32_t tick = 64; tick < 67; ++tick)
        {
            std::vector<SActorStateRecord> records(2);
            for (SActorStateRecord& record : records)
            {
                record.tick = tick;
                // Tick 64 carries full records, and 65 and 66 carry deltas, so both ways of taking
                // in a state are covered.
                record.delta = tick != 64;
                record.orientation = SQuaternionF(0.0f, 0.0f, 0.0f, 1.0f);
            }
            // The controlled ship's record leaves its aim point at the default. If the client took
            // it over, the 90 checked after the dispatch would be lost.
            records[0].actorId = 1;
            records[1].actorId = 7;
            records[1].position = SVec3DD(0.0, 0.0, 100.0);
            records[1].aimPoint = SVec3DD(0.0, 0.0, 0.25);
            CGameMessageWriter writer;
            SActorStatesMessage{records}.write(writer, [&serverSnapshots](std::uint16_t id) -> CNetworkSnapshot&
                                               { return serverSnapshots[id]; });
            manager->dispatch(writer.getBytes().data(), writer.getBytes().size());
            EXPECT_NEAR(hardpoints().m_aimPoint.z, 90.0, 1e-6) << tick;
        }
        CHardpointComponent* other = *m_actors->getActor(7)->getComponent<CHardpointComponent>();
        ASSERT_NE(other, nullptr);
        // The same messages did reach the other ship, so the unchanged aim above is not just the
        // result of states being ignored. The tolerance is wider here because this value has been
        // through the message's encoding.
        EXPECT_NEAR(other->m_aimPoint.z, 0.25, 1e-4);
        m_client->m_networkManager = nullptr;
    }

    TEST_F(ClientFrameInputTest, AFormationEndsWhenTheLeaderIsTooFarOutsideWarp)
    {
        spawn(7, Ship, SVec3DD(0.0, 0.0, 1000.0), 1);
        add(7, TType::SmallShip, SVec3DD(0.0, 0.0, 1000.0), 1);
        selector().setTarget(7);
        scheme().m_formationMode = CClientInputController::ChaseBehind;
        // The distance stays the same for both updates and just the warp mode changes, so it is
        // leaving warp that ends the formation.
        warp().m_warpMode.setStoredValues(TWarpMode::Warping);
        scheme().update(0.016f);
        EXPECT_EQ(scheme().m_formationMode, CClientInputController::ChaseBehind) << "kept in warp";
        warp().m_warpMode.setStoredValues(TWarpMode::None);
        scheme().update(0.016f);
        EXPECT_EQ(scheme().m_formationMode, CClientInputController::Free);
        EXPECT_EQ(warningPriority("UI_Warning_Formation_TargetTooFar"), 3);
    }

    TEST_F(ClientFrameInputTest, WarpModeChangesSetTheTargetSpeeds)
    {
        warp().m_warpStartVelocity = SVec3DD(0.0, 0.0, 4.0);
        scheme().m_targetWarpSpeed = 1.0;
        // The handler is called directly, without any change of the ship's mode. For the pair 0, 2
        // the target becomes 1.1 times the start speed: 1.1 x 4 = 4.4.
        scheme().onWarpModeChanged(0, 2);
        EXPECT_NEAR(scheme().m_targetWarpSpeed, 4.4, 1e-12);
        scheme().onWarpModeChanged(0, 1);
        EXPECT_EQ(scheme().m_targetWarpSpeed, 300000.0);
        // The 300000 of the call before must survive; computing it from the start velocity again
        // would give 4.4.
        scheme().onWarpModeChanged(1, 2);
        EXPECT_EQ(scheme().m_targetWarpSpeed, 300000.0);
        scheme().m_targetSpeed = 0.3;
        // The pair 2, 1 keeps the normal target speed, while 2, 0 clears it. The 0.3 set above
        // makes the two outcomes distinguishable.
        scheme().onWarpModeChanged(2, 1);
        EXPECT_EQ(scheme().m_targetSpeed, 0.3);
        scheme().onWarpModeChanged(2, 0);
        EXPECT_EQ(scheme().m_targetSpeed, 0.0);
    }

    TEST_F(ClientFrameInputTest, TheViewAxesTurnTheCameraBySetOrAddAndTheCapitalShipAlwaysTurns)
    {
        CClientCameraComponent* camera = CClientActorManager::cameraOf(m_client.get());
        ASSERT_NE(camera, nullptr);
        camera->setMode(TCameraMode::External);
        bind("AddViewYaw", "Joystick0Axis3", TInputEventType::AxisX);
        bind("View", "v");
        axis(3, 1.0f);
        // A whole second at full deflection would turn the camera far, so a yaw of exactly 0 shows
        // that the input is gated.
        scheme().onViewInput(1.0f);
        EXPECT_EQ(camera->m_externalYaw, 0.0f) << "\"View\" is bound and released";
        key(86, true);
        scheme().onViewInput(0.1f);
        EXPECT_NEAR(camera->m_externalYaw, 1.0f, 1e-5) << "10 x sensitivity 1 x 0.1 s";
        key(86, false);

        // A new object starts with one reference. The input system takes its own in setController,
        // so release() gives up the first and leaves the input system as owner. From here on
        // scheme() returns this controller, since it asks the input system at each call.
        CClientCapshipController* capship = new CClientCapshipController(m_client.get());
        m_client->m_inputSystem->setController(capship);
        capship->release();
        scheme().onViewInput(0.05f);
        // Added to the yaw already reached: 1.0 + 10 x 0.05 = 1.5.
        EXPECT_NEAR(camera->m_externalYaw, 1.5f, 1e-5) << "the capital ship turns without \"View\"";

        bind("SetViewYaw", "Joystick0Axis4", TInputEventType::AxisX);
        axis(4, 1.0f);
        scheme().onViewInput(0.1f);
        // Full deflection of the set axis means a quarter turn, pi / 2. The add axis is still at 1
        // and would contribute another 1.0 in this step, so the set value is the one that
        // prevails.
        EXPECT_NEAR(camera->m_externalYaw, 1.5707963f, 1e-5);
        m_pipe->m_helpScreen = 1;
        axis(4, -1.0f);
        scheme().onViewInput(0.1f);
        EXPECT_NEAR(camera->m_externalYaw, 1.5707963f, 1e-5) << "not under the help overlay";
    }

    TEST_F(ClientFrameInputTest, TheViewIsResetAfterTwoIdleSeconds)
    {
        CClientCameraComponent* camera = CClientActorManager::cameraOf(m_client.get());
        ASSERT_NE(camera, nullptr);
        // Three idle steps make 1.5 s, and the fourth reaches exactly 2.0 s, which is already
        // enough. Halves add up without rounding error, so the comparison is exact. The reset also
        // starts the idle time again from 0.
        for (int i = 0; i < 3; ++i)
        {
            scheme().onViewInput(0.5f);
        }
        EXPECT_FALSE(camera->m_viewReset);
        scheme().onViewInput(0.5f);
        EXPECT_TRUE(camera->m_viewReset);
        EXPECT_EQ(camera->m_idleTime, 0.0f);
    }

    TEST_F(ClientFrameInputTest, HeldFireLeaderboardAndThrottleFollowTheirGates)
    {
        bind("PrimaryFire", "f");
        bind("Leaderboard", "l");
        bind("SetTargetSpeed", "Joystick0Axis2", TInputEventType::Throttle);
        // Both keys stay down through the following sections, so each change of the trigger or the
        // board comes from the gate being tested and not from the key.
        key(C_KEY_F, true);
        key(C_KEY_L, true);
        events().update(0.016f);
        EXPECT_TRUE(hardpoints().m_primaryFireState.getValue());
        EXPECT_TRUE(m_pipe->getLeaderboard()->m_visible);
        EXPECT_EQ(instances("MenuBleep"), 1);
        EXPECT_EQ(scheme().m_targetSpeed, 0.0) << "the throttle at 0";

        // Under the help screen neither fires nor shows the board.
        m_pipe->m_helpScreen = 1;
        events().update(0.016f);
        EXPECT_FALSE(hardpoints().m_primaryFireState.getValue());
        EXPECT_FALSE(m_pipe->getLeaderboard()->m_visible);
        // The board sounds when it hides as well as when it shows, hence the second bleep.
        EXPECT_EQ(instances("MenuBleep"), 2);
        m_pipe->m_helpScreen = 0;

        // In warp the trigger stays off.
        warp().m_warpMode.setStoredValues(TWarpMode::Warping);
        events().update(0.016f);
        EXPECT_FALSE(hardpoints().m_primaryFireState.getValue());
        warp().m_warpMode.setStoredValues(TWarpMode::None);

        // An unbound throttle leaves the preset alone; a bound one sets the speed.
        release("TargetSpeed5");
        EXPECT_EQ(scheme().m_targetSpeed, 0.25);
        // This mapper knows the event but has no key for it. The throttle in m_mapper still stands
        // at 0, so the next update with that mapper overwrites the preset's 0.25 again.
        CRefPtr<CInputMapper> unbound = CRefPtr<CInputMapper>::adopt(new CInputMapper());
        unbound->addEvent(CNameTag("SetTargetSpeed"), 0, "", "", 0, false, false, TInputEventType::Throttle, "", {});
        m_application->m_inputMapper = unbound;
        events().update(0.016f);
        EXPECT_EQ(scheme().m_targetSpeed, 0.25);
        m_application->m_inputMapper = m_mapper;
        events().update(0.016f);
        EXPECT_EQ(scheme().m_targetSpeed, 0.0);

        // Outside the play states nothing at all.
        m_client->m_stateManager->m_state = TClientState::Menu;
        key(C_KEY_F, false);
        events().update(0.016f);
        // The update before, with the fire key held, switched the trigger on. The key is now up,
        // yet the trigger stays on: outside the play states the update does not touch it, not even
        // to release it.
        EXPECT_TRUE(hardpoints().m_primaryFireState.getValue());
    }

    TEST_F(ClientFrameInputTest, TheTurboBurnsWhileHeldOrBrakingIfTheShipCan)
    {
        bind("Turbo", "t");
        key(C_KEY_T, true);
        // The two conditions are tested one at a time: first too little energy without a cooldown,
        // then 30 % energy with a cooldown, and then 30 % without one, which lets the turbo burn.
        // The key is held throughout.
        engine().m_energyPoints.setStoredValues(20.0f);
        events().update(0.016f);
        EXPECT_FALSE(turbo().m_boostMode.getValue()) << "20 % energy";
        engine().m_energyPoints.setStoredValues(30.0f);
        turbo().m_boostCooldown = 1.0f;
        events().update(0.016f);
        EXPECT_FALSE(turbo().m_boostMode.getValue()) << "cooling down";
        turbo().m_boostCooldown = 0.0f;
        events().update(0.016f);
        EXPECT_TRUE(turbo().m_boostMode.getValue());
        key(C_KEY_T, false);
        events().update(0.016f);
        EXPECT_FALSE(turbo().m_boostMode.getValue()) << "stopped in the frame of the release";

        // The turbo key is up by now, so the brake request alone has to start the turbo and its
        // end has to stop it.
        scheme().m_brakeRequest = true;
        events().update(0.016f);
        EXPECT_TRUE(turbo().m_boostMode.getValue()) << "braking burns it too";
        scheme().m_brakeRequest = false;
        events().update(0.016f);
        EXPECT_FALSE(turbo().m_boostMode.getValue());
    }

    TEST_F(ClientFrameInputTest, DebugSwitchesStepTheirIndicesAndToggleTheirOwnersFlags)
    {
        // 3 is the last level, so the step wraps to 0. The line shown comes from the string table
        // written in SetUp.
        m_pipe->m_hudLevelSetting = 3;
        EXPECT_TRUE(release("Debug_RenderHUD"));
        EXPECT_EQ(m_pipe->m_hudLevelSetting, 0);
        EXPECT_EQ(lastLine(), "HUD off");

        // The range index is the process's: four steps from wherever it stands come back to it.
        const std::uint32_t start = CClientInputEvents::netRangeIndex();
        for (std::uint32_t i = 1; i <= 4; ++i)
        {
            EXPECT_TRUE(release("Debug_NetRange"));
            const float scale = CClientInputEvents::C_NET_RANGE_SCALES[(start + i) % 4];
            EXPECT_EQ(lastLine(), std::string("DEBUG: network range scale set to: ") + CString(scale).getBuffer());
        }
        EXPECT_EQ(CClientInputEvents::netRangeIndex(), start);

        // This index is process-wide too but moves just one step here and is not brought back, so
        // other tests must not assume its value.
        const std::uint32_t lod = CClientInputEvents::debugLODPowerIndex();
        EXPECT_TRUE(release("Debug_LODPower"));
        EXPECT_EQ(CClientInputEvents::debugLODPowerIndex(), (lod + 1) % 6);
        EXPECT_EQ(lastLine(), std::string("DEBUG: changed LOD Power to: ") +
                                  CString(CClientInputEvents::C_LOD_POWERS[(lod + 1) % 6]).getBuffer());

        // Has to exist before the table below is built, since the last row takes the address of a
        // flag inside it.
        m_client->m_debugRenderer = CRefPtr<CGameDebugRenderer>::adopt(new CGameDebugRenderer(m_client.get()));
        const struct
        {
            const char* name;
            bool* flag;
        } toggles[] = {{"Debug_FrameGraphs", &m_pipe->m_debugGraphsVisible},
                       {"Debug_FrameStats", &m_pipe->m_debugTextVisible},
                       {"Debug_Actors", &m_pipe->m_worldDebugVisible},
                       {"Debug_ErrorCorrection", &m_client->m_player->m_errorCorrectionEnabled},
                       {"Debug_PhysicsHistory", &m_client->m_debugRenderer->m_enabled}};
        for (const auto& t : toggles)
        {
            // Compared with the value before, so the check holds whatever each flag's default is.
            const bool before = *t.flag;
            EXPECT_TRUE(release(t.name)) << t.name;
            EXPECT_NE(*t.flag, before) << t.name;
        }
        // Released after the loop, because the table's last pointer leads into this object.
        m_client->m_debugRenderer = nullptr;

        // The target commands refuse without a selection.
        EXPECT_TRUE(release("Debug_MoveTargetToSelf"));
        EXPECT_EQ(instances("GenericFailure"), 1);
        EXPECT_EQ(instances("MenuClick"), 0);
    }

    TEST_F(ClientFrameInputTest, ShadowingStepsFromTheAppliedQuality)
    {
        // The applied quality is set on the application, not in the settings. Stepping from its 3
        // wraps to 0, and the new value is then found in the client's settings.
        m_application->m_shadowQuality = 3;
        EXPECT_TRUE(release("Debug_Shadowing"));
        EXPECT_EQ(m_client->m_settings.m_shadowQuality, 0);
    }

    TEST_F(ClientFrameInputTest, WithAMenuOpenOnlyTheStatisticsLineAndTheLeaderboardStillAnswer)
    {
        m_client->m_menuManager = CRefPtr<CClientMenuManager>::adopt(new CClientMenuManager(m_client.get()));
        // The flag is set directly, without opening a real menu; the ASSERT makes sure that the
        // client takes it for an open one, as the rest of the test depends on it.
        m_client->m_menuManager->m_mainMenuShown = true;
        ASSERT_TRUE(m_client->isMenuOpen());
        EXPECT_TRUE(release("Debug_FrameStats"));
        EXPECT_TRUE(m_pipe->m_debugTextVisible);
        EXPECT_FALSE(release("Debug_Actors")) << "not consumed";
        EXPECT_FALSE(m_pipe->m_worldDebugVisible);

        bind("Leaderboard", "l");
        bind("PrimaryFire", "f");
        bind("Turbo", "t");
        // The three keys are held in the same frame, so the difference between the board and the
        // other two can only come from the open menu.
        key(C_KEY_L, true);
        key(C_KEY_F, true);
        key(C_KEY_T, true);
        events().update(0.016f);
        EXPECT_TRUE(m_pipe->getLeaderboard()->m_visible);
        EXPECT_FALSE(hardpoints().m_primaryFireState.getValue());
        EXPECT_FALSE(turbo().m_boostMode.getValue());
        m_client->m_menuManager = nullptr;
    }

    TEST_F(ClientFrameInputTest, TheRadialMenuShowsWhileItsKeyIsHeldAndFiresTheSliceOnRelease)
    {
        constexpr TKeyCode C_KEY_X = 88;
        constexpr TKeyCode C_KEY_Z = 90;
        constexpr TKeyCode C_KEY_G = 71;
        bind("SystemsMenu", "x");
        bind("WeaponsMenu", "z");
        bind("Debug", "g");
        bind("PrimaryFire", "f");
        CRadialMenu& radial = *m_pipe->getRadialMenu();
        key(C_KEY_X, true);
        key(C_KEY_Z, true);
        events().update(0.016f);
        EXPECT_EQ(radial.getType(), TRadialMenuType::Systems) << "the first key wins";
        // The second key has been down all along, so its menu takes over in the same update in
        // which the first is let go.
        key(C_KEY_X, false);
        events().update(0.016f);
        EXPECT_EQ(radial.getType(), TRadialMenuType::Weapons);

        // While a menu is open the trigger keeps its state.
        key(C_KEY_F, true);
        events().update(0.016f);
        EXPECT_FALSE(hardpoints().m_primaryFireState.getValue());
        key(C_KEY_F, false);
        key(C_KEY_Z, false);

        // The key's release fires the power slice under the cursor in the same frame.
        key(C_KEY_X, true);
        events().update(0.016f);
        EXPECT_EQ(radial.getType(), TRadialMenuType::Systems);
        // Puts the cursor 300 to the right of the centre; the offset is stored as a fraction of
        // the navigation radius, hence the division. Pointer mode is off so that this offset picks
        // the slice.
        m_client->m_inputSystem->getCursor()->m_pointerMode = false;
        m_client->m_inputSystem->getCursor()->m_offset = SVec2DF(300.0f / CClientCursor::C_NAVIGATION_RADIUS, 0.0f);
        key(C_KEY_X, false);
        events().update(0.016f);
        EXPECT_EQ(radial.getType(), TRadialMenuType::None);
        // SetUp switched the engine on, so the power slice turns it off. The menu's closing and
        // the slice's effect are both visible after a single update.
        EXPECT_EQ(engine().m_powerState.getValue(), TPowerState::Off);

        // Under the help screen only the debug menu opens.
        m_pipe->m_helpScreen = 1;
        key(C_KEY_X, true);
        events().update(0.016f);
        EXPECT_EQ(radial.getType(), TRadialMenuType::None);
        // The systems key is still down, so the debug menu opens beside a held key that the help
        // screen blocks.
        key(C_KEY_G, true);
        events().update(0.016f);
        EXPECT_EQ(radial.getType(), TRadialMenuType::Debug);
        // The keys go up before the help screen is closed; otherwise the held systems key would
        // open its menu again in the last update.
        key(C_KEY_G, false);
        key(C_KEY_X, false);
        m_pipe->m_helpScreen = 0;
        events().update(0.016f);
        EXPECT_EQ(radial.getType(), TRadialMenuType::None);
    }
} // namespace ClientFrameInputTest
