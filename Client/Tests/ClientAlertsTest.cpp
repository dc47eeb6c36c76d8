// Cockpit alerts of the player's own ship: the warnings chosen each frame, the camera shake of the
// atmosphere and the warp, the warning sounds and the lock sounds.
#include "Client/Audio/CClientAudioManager.h"
#include "Client/Effects/CClientCameraVibrator.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Game/CClientAlerts.h"
#include "Client/Input/CClientInputController.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Tests/ClientGameTest.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CPropulsionComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Game/CGameGlobal.h"
#include "IEngine/CApplication.h"
#include "IInput/CInputMapper.h"
#include "IKernel/Resources/CStringTable.h"
#include "ISound/C2DSound.h"
#include "ISound/TestSupport/CTestSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // The test sound manager, noting the events of every 2D sound it makes.
    class CAlertSounds : public CTestSound
    {
    public:
        // The name is noted before the base class is called, so a request counts whatever the base
        // returns.
        C2DSound* create2DSound(const CString& name) override
        {
            m_made.emplace_back(name.getBuffer());
            return CTestSound::create2DSound(name);
        }

        // Counts exact matches over the whole list, which updates do not reset. The numbers a test
        // expects are therefore running totals, not beeps or sounds per frame.
        std::size_t made(const std::string& name) const { return std::count(m_made.begin(), m_made.end(), name); }

        std::vector<std::string> m_made;
    };

    // The client world with an audio manager over the test sounds, a string table of the warning texts, the
    // global state that lets a warp start, the alerts, and the game data's fighter controlled at the origin.
    class ClientAlertsTest : public CClientGameTest
    {
    protected:
        // The order matters: the sound manager must be in the application before the audio manager
        // loads, since the load already makes sounds through it.
        ClientAlertsTest()
        {
            CApplication* application = m_world.m_application.get();
            m_sound = CRefPtr<CAlertSounds>::adopt(new CAlertSounds());
            // The application and the fixture use the same object; m_sound gives the tests access
            // to the list of made sounds.
            application->m_soundManager = m_sound.get();
            std::string audio = "<Audio>";
            // Each name is also its event path: "Scan" becomes "event:/Scan", the string that
            // made() has to be asked for.
            for (const char* name :
                 {"Weapons_Locking", "Scan", "MissileAlert", "Weapons_Lock_Acquired", "Weapons_Lock_Lost"})
            {
                audio += std::string("<SoundEffect2D><Name>") + name + "</Name><Path>event:/" + name +
                         "</Path></SoundEffect2D>";
            }
            m_client->m_audioManager = CRefPtr<CClientAudioManager>::adopt(new CClientAudioManager(m_client.get()));
            EXPECT_TRUE(m_client->m_audioManager->load(CString(write("Audio.xml", audio + "</Audio>").c_str())));
            // The load makes each event once.
            m_sound->m_made.clear();

            std::string strings = "<Strings>";
            // Each value repeats its tag, so a posted text shows which entry was looked up. A tag
            // missing from this list would have no such text to compare with.
            for (const char* tag :
                 {"UI_Warning_AirSpeed", "UI_Warning_WarpSpeed", "UI_Warp_Warning_Engage", "UI_Warning_Radiations",
                  "UI_Warning_heat", "UI_Warning_Missile", "UI_Warning_Torpedo", "UI_Warning_Mine",
                  "UI_Warning_SafeWarpSpeed", "UI_Info_SafeWarpSpeed"})
            {
                strings += std::string("<String Tag='") + tag + "' Value='text of " + tag + "'/>";
            }
            application->m_stringTable = CRefPtr<CStringTable>::adopt(new CStringTable());
            EXPECT_TRUE(
                application->m_stringTable->loadXML(CString(write("Strings.xml", strings + "</Strings>").c_str())));

            m_client->m_global = CRefPtr<CGameGlobal>::adopt(new CGameGlobal(m_client.get()));
            m_client->m_global->m_globalState.setStoredValues(static_cast<TServerState>(3));
            // The actors reach the game of the world.
            m_world.m_game->m_global = m_client->m_global;
            m_alerts = CRefPtr<CClientAlerts>::adopt(new CClientAlerts(m_client.get()));
            m_client->m_effectManager = CRefPtr<CClientEffectManager>::adopt(new CClientEffectManager(m_client.get()));
            // The ship is spawned under id 0, and the same id is handed to the player as the
            // controlled actor. The two must agree, or the alerts would not watch m_ship.
            m_ship = spawn(0, Fighter);
            player().setControlledActor(0);
        }

        // Runs before the base class takes down the client and the world, so both can still be
        // reached here. The objects built on the client go first, the global is cleared from both
        // holders, and the audio manager goes before the sound manager it loaded its sounds
        // through. The input mapper is cleared for the test that installs one.
        ~ClientAlertsTest() override
        {
            m_alerts = nullptr;
            m_client->m_effectManager = nullptr;
            m_world.m_game->m_global = nullptr;
            m_client->m_global = nullptr;
            m_client->m_audioManager = nullptr;
            m_world.m_application->m_soundManager = nullptr;
            m_world.m_application->m_stringTable = nullptr;
            m_world.m_application->m_inputMapper = nullptr;
            m_sound = nullptr;
        }

        // Sets the velocity directly and runs no simulation step, so the next update of the alerts
        // sees exactly this speed.
        void fly(const SVec3DD& velocity) const { body(m_ship)->setLinearVelocity(velocity, true); }

        // The texts of the warnings the last update posted, in order.
        std::vector<std::string> posted() const
        {
            std::vector<std::string> texts;
            for (std::uint64_t i = 0; i < m_alerts->m_warnings.getSize(); ++i)
            {
                texts.emplace_back(m_alerts->m_warnings[i].m_text.getBuffer());
            }
            return texts;
        }

        // The target intensity the alerts gave the camera vibrator's slot.
        float shakeTarget(std::uint32_t slot) const
        {
            // This is the target and not the shake the camera has reached, so it can be checked
            // right after an update of the alerts, without updating the vibrator.
            return m_client->m_effectManager->getVibrator()->getPersistent(slot)->m_targetIntensity;
        }

        // Searches by id and not by text, since one id can carry several texts: torpedo and mine
        // warnings are posted under "UI_Warning_Missile". The result points into the alerts' own
        // list, so look it up again after each update. It is null when no warning has the id.
        const SClientWarning* find(const char* id) const
        {
            for (std::uint64_t i = 0; i < m_alerts->m_warnings.getSize(); ++i)
            {
                if (m_alerts->m_warnings[i].m_id == CNameTag(id))
                {
                    return &m_alerts->m_warnings[i];
                }
            }
            return nullptr;
        }

        CRefPtr<CAlertSounds> m_sound;
        CRefPtr<CClientAlerts> m_alerts;
        CMyEntity* m_ship = nullptr;
    };
} // namespace

TEST_F(ClientAlertsTest, SpeedInTheAtmosphereWarnsAtTheLimitAndShakesSmoothly)
{
    // The atmosphere's actor gets the id that the player is then told is the controlled planet;
    // the limit counts only while that id leads to an actor.
    spawn(6, Air);
    player().m_controlledPlanetID.store(6);
    player().m_controlledSpeedLimit = 10.0;
    // With a limit of 10 the expected shake is speed / limit - 0.5, held between 0 and 1: 4 gives
    // -0.1 and so 0, 5 gives 0, 10 gives 0.5, 15 gives 1, and 30 gives 2.5, held at 1. The shake
    // thus begins at half the limit, while the text begins at the limit itself, which is included.
    const struct
    {
        double speed;
        bool warned;
        float shake;
    } cases[] = {{4.0, false, 0.0f}, {5.0, false, 0.0f}, {10.0, true, 0.5f}, {15.0, true, 1.0f}, {30.0, true, 1.0f}};
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.speed);
        fly(SVec3DD(0.0, test.speed, 0.0));
        m_alerts->update(0.1f);
        const SClientWarning* warning = find("UI_Warning_AirSpeed");
        // A mismatch ends the test here; the check for null below only skips the cases that
        // rightly have no warning.
        ASSERT_EQ(warning != nullptr, test.warned);
        if (warning != nullptr)
        {
            EXPECT_STREQ(warning->m_text.getBuffer(), "text of UI_Warning_AirSpeed");
            EXPECT_STREQ(warning->m_subtext.getBuffer(), "");
            EXPECT_EQ(warning->m_duration, 1.0f);
            EXPECT_EQ(warning->m_priority, 2);
        }
        EXPECT_NEAR(m_alerts->m_airSpeedShake, test.shake, 1e-6f);
        // Compared exactly, unlike the line above: the slot must receive the very value the alerts
        // keep.
        EXPECT_EQ(shakeTarget(CClientAlerts::C_AIR_SPEED_SLOT), m_alerts->m_airSpeedShake);
    }
    // No limit below 0.001, nor without the atmosphere's actor.
    player().m_controlledSpeedLimit = 0.0005;
    // The ship still flies at 30 from the last case, far above 0.0005, so silence here can only
    // come from the limit being ignored.
    m_alerts->update(0.1f);
    EXPECT_EQ(find("UI_Warning_AirSpeed"), nullptr);
    EXPECT_EQ(m_alerts->m_airSpeedShake, 0.0f);
    EXPECT_EQ(shakeTarget(CClientAlerts::C_AIR_SPEED_SLOT), 0.0f);
    // The usable limit is restored first, so that the id 9, under which this test spawned nothing,
    // is the only reason left for no warning.
    player().m_controlledSpeedLimit = 10.0;
    player().m_controlledPlanetID.store(9);
    m_alerts->update(0.1f);
    EXPECT_EQ(find("UI_Warning_AirSpeed"), nullptr);
}

// At rest the drag sets no limit: the atmosphere's limit is infinite, which shakes nothing and leaves the
// camera's shake a number.
TEST_F(ClientAlertsTest, AnInfiniteAirSpeedLimitIsNoLimit)
{
    spawn(6, Air);
    player().m_controlledPlanetID.store(6);
    player().m_controlledSpeedLimit = std::numeric_limits<double>::infinity();
    CClientCameraVibrator* vibrator = m_client->m_effectManager->getVibrator();
    // Both speeds matter. An infinite limit easily turns arithmetic into NaN, as infinity -
    // infinity does, and NaN can slip through comparisons meant to hold a value between 0 and 1.
    for (const double speed : {0.0, 50.0})
    {
        SCOPED_TRACE(speed);
        fly(SVec3DD(0.0, speed, 0.0));
        m_alerts->update(0.1f);
        // The vibrator has to be updated too, since only then does the target intensity reach the
        // vibration read below.
        vibrator->update(0.1f);
        EXPECT_EQ(find("UI_Warning_AirSpeed"), nullptr);
        EXPECT_EQ(m_alerts->m_airSpeedShake, 0.0f);
        EXPECT_EQ(shakeTarget(CClientAlerts::C_AIR_SPEED_SLOT), 0.0f);
        const SVec3DD shake = vibrator->getVibration();
        // isfinite rejects NaN as well as infinity, on each axis separately.
        EXPECT_TRUE(std::isfinite(shake.x) && std::isfinite(shake.y) && std::isfinite(shake.z));
    }
}

TEST_F(ClientAlertsTest, WarpTooFastShakesAndWarpCouldStartIsHintedOnceOnCrossing)
{
    CWarpComponent* warp = component<CWarpComponent>(m_ship);
    warp->m_warpMode.setStoredValues(TWarpMode::Warping);
    const double safe = warp->computeSafeWarpSpeed();
    // The bound is 2.6 times the safe speed, rounded to single precision. The rounded value can
    // lie slightly above or below the double product, which would decide the case that flies at
    // exactly this speed.
    const double lo = static_cast<double>(static_cast<float>(2.0 * (1.3 * safe)));
    // One percent below the bound nothing happens; exactly at it the warning appears while the
    // shake is still 0; at 4 times the safe speed the shake is full. The warning therefore
    // includes its bound, and the shake grows from there.
    for (const auto& [speed, warned, shake] :
         {std::tuple{0.99 * lo, false, 0.0f}, std::tuple{lo, true, 0.0f}, std::tuple{4.0 * safe, true, 1.0f}})
    {
        SCOPED_TRACE(speed / safe);
        fly(SVec3DD(0.0, 0.0, speed));
        m_alerts->update(0.1f);
        EXPECT_EQ(find("UI_Warning_WarpSpeed") != nullptr, warned);
        EXPECT_NEAR(m_alerts->m_warpSpeedShake, shake, 1e-6f);
        EXPECT_EQ(shakeTarget(CClientAlerts::C_WARP_SPEED_SLOT), m_alerts->m_warpSpeedShake);
    }

    // Out of warp, in the game, with power and energy: crossing the threshold along the nose hints once.
    warp->m_warpMode.setStoredValues(TWarpMode::None);
    setState(TClientState::Ingame);
    CEngineComponent* engine = component<CEngineComponent>(m_ship);
    engine->m_powerState.setStoredValues(TPowerState::On);
    engine->m_energyPoints.setStoredValues(engine->m_maxEnergyPoints.getValue());
    // The larger of the two bounds counts. With a minimum warp speed of 100 and a maximum speed of
    // 80 they would be 105 and 112, so the threshold would be 112. The frames below are multiples
    // of it and hold whichever bound wins for the fighter.
    const double threshold =
        std::max(warp->m_minWarpSpeed * 1.05, component<CPropulsionComponent>(m_ship)->getMaxSpeed() * 1.4);
    CApplication* application = m_world.m_application.get();
    application->m_inputMapper = CRefPtr<CInputMapper>::adopt(new CInputMapper());
    ASSERT_TRUE(application->m_inputMapper->addEvent(CNameTag("Warp"), -1, "LeftCtrl+J", "", 0, false, false,
                                                     TInputEventType::ToggleButton, "", CArray<CNameTag>()));
    // The frames depend on their order, since the hint belongs to the crossing and not to the
    // speed: 0.9 is below, 1.1 crosses and hints, 1.2 is still above and stays silent, 0.5 drops
    // below again, and the next 1.1 is a new crossing.
    const struct
    {
        double speed;
        bool hinted;
    } frames[] = {{0.9, false}, {1.1, true}, {1.2, false}, {0.5, false}, {1.1, true}};
    for (const auto& frame : frames)
    {
        SCOPED_TRACE(frame.speed);
        fly(SVec3DD(0.0, 0.0, frame.speed * threshold));
        m_alerts->update(0.1f);
        // The ship is out of warp here, so the warning for warping too fast must stay away at
        // every speed.
        EXPECT_EQ(find("UI_Warning_WarpSpeed"), nullptr);
        const SClientWarning* hint = find("UI_Warp_Warning_Engage");
        ASSERT_EQ(hint != nullptr, frame.hinted);
        if (hint != nullptr)
        {
            // The key combination was registered as "LeftCtrl+J" and arrives in lower case.
            EXPECT_STREQ(hint->m_argument.getBuffer(), "leftctrl+j");
            // The hint is posted in a single update, yet lasts 5 seconds; the speed warnings last
            // 1 second and are posted again while their cause remains.
            EXPECT_EQ(hint->m_duration, 5.0f);
        }
    }
    // Without a binding the argument is empty; outside the game there is no hint.
    application->m_inputMapper = CRefPtr<CInputMapper>::adopt(new CInputMapper());
    // The last frame left the ship above the threshold. Without dropping below it first there
    // would be no crossing, and no hint to read the argument from.
    fly(SVec3DD(0.0, 0.0, 0.5 * threshold));
    m_alerts->update(0.1f);
    fly(SVec3DD(0.0, 0.0, 1.1 * threshold));
    m_alerts->update(0.1f);
    ASSERT_NE(find("UI_Warp_Warning_Engage"), nullptr);
    EXPECT_STREQ(find("UI_Warp_Warning_Engage")->m_argument.getBuffer(), "");
    setState(TClientState::Observing);
    // The same drop and crossing as before, so the client's state is the only thing that differs
    // from the run that hinted.
    fly(SVec3DD(0.0, 0.0, 0.5 * threshold));
    m_alerts->update(0.1f);
    fly(SVec3DD(0.0, 0.0, 1.1 * threshold));
    m_alerts->update(0.1f);
    EXPECT_EQ(find("UI_Warp_Warning_Engage"), nullptr);
}

TEST_F(ClientAlertsTest, InWarpFasterThanTheSchemeHoldsTheSafeWarpSpeedIsWarned)
{
    m_client->m_inputSystem = CRefPtr<CClientInputSystem>::adopt(new CClientInputSystem(m_client.get()));
    CClientInputController* scheme = m_client->m_inputSystem->getController();
    // The scheme holds the smaller of its warp target and the smoothed safe warp speed.
    scheme->m_targetWarpSpeed = 200.0;
    scheme->m_smoothedWarpLimit = 100.0;
    CWarpComponent* warp = component<CWarpComponent>(m_ship);
    warp->m_warpMode.setStoredValues(TWarpMode::Warping);
    setState(TClientState::Ingame);
    // The warning starts above 1.05 times the held speed, which is the smaller of 200 and the
    // frame's limit. A limit of 100 holds 100, so 104.9 passes and 105.1 warns. A limit of 300
    // holds 200, which moves the bound to 210: 105.1 passes and 210.1 warns. The last two frames
    // repeat the warned "above" case with only the warp mode or the client's state changed.
    const struct
    {
        const char* name;
        double speed;
        double limit;
        TWarpMode mode;
        TClientState state;
        bool warned;
    } frames[] = {
        {"below", 104.9, 100.0, TWarpMode::Warping, TClientState::Ingame, false},
        {"above", 105.1, 100.0, TWarpMode::Warping, TClientState::Ingame, true},
        {"target held", 105.1, 300.0, TWarpMode::Warping, TClientState::Ingame, false},
        {"above the target", 210.1, 300.0, TWarpMode::Warping, TClientState::Ingame, true},
        {"charging", 105.1, 100.0, TWarpMode::Warmup, TClientState::Ingame, false},
        {"spawn menu", 105.1, 100.0, TWarpMode::Warping, TClientState::SpawnMenu, false},
    };
    for (const auto& frame : frames)
    {
        SCOPED_TRACE(frame.name);
        scheme->m_smoothedWarpLimit = frame.limit;
        warp->m_warpMode.setStoredValues(frame.mode);
        setState(frame.state);
        fly(SVec3DD(0.0, 0.0, frame.speed));
        m_alerts->update(0.1f);
        const SClientWarning* warning = find("UI_Warning_SafeWarpSpeed");
        ASSERT_EQ(warning != nullptr, frame.warned);
        if (warning != nullptr)
        {
            EXPECT_STREQ(warning->m_text.getBuffer(), "text of UI_Warning_SafeWarpSpeed");
            // The second line comes from a string entry of its own, not from the warning's id.
            EXPECT_STREQ(warning->m_subtext.getBuffer(), "text of UI_Info_SafeWarpSpeed");
            EXPECT_EQ(warning->m_duration, 1.0f);
            EXPECT_EQ(warning->m_priority, 1);
        }
    }
}

TEST_F(ClientAlertsTest, RadiationHeatAndTheTrackedThreatAreWarnedWhileTheyLast)
{
    // At the origin, with nothing set, the list is empty, so the warnings below come from what the
    // test changes.
    m_alerts->update(0.1f);
    EXPECT_TRUE(posted().empty());

    // Close to the sun, with the engine shedding heat.
    body(m_ship)->setPosition(SVec3DD(-29000000.0, 0.0, 0.0), true);
    component<CEngineComponent>(m_ship)->m_dissipateHeat.setStoredValues(true);
    m_alerts->update(0.1f);
    // The whole list is compared, which also fixes the order, radiation before heat, and rules out
    // further warnings.
    EXPECT_EQ(posted(), (std::vector<std::string>{"text of UI_Warning_Radiations", "text of UI_Warning_heat"}));
    EXPECT_EQ(find("UI_Warning_heat")->m_priority, 1);
    body(m_ship)->setPosition(SVec3DD(0.0, 0.0, 0.0), true);
    // Both causes are undone, so that from here on only the tracked threat can post; the check for
    // an empty list at the end relies on it.
    component<CEngineComponent>(m_ship)->m_dissipateHeat.setStoredValues(false);

    // A torpedo 2 km away: its own text under the missile's id, and a beep about every 1.004 s.
    CMyEntity* threat = spawn(5, Bare);
    CActorComponent* actor = component<CActorComponent>(m_ship);
    // The distance is kept in kilometres and shown in metres: 2.0 becomes "[ 2000m ]".
    actor->m_trackedDist.setStoredValues(2.0f);
    actor->m_trackedActorID.setStoredValues(5);
    // The tracked id and distance stay the same throughout; the kind of the tracked actor alone
    // picks the text. A structure is tracked too but gives no warning.
    const struct
    {
        TTargetIndicatorType kind;
        const char* text;
    } kinds[] = {{TTargetIndicatorType::Torpedo, "text of UI_Warning_Torpedo"},
                 {TTargetIndicatorType::Missile, "text of UI_Warning_Missile"},
                 {TTargetIndicatorType::Mine, "text of UI_Warning_Mine"},
                 {TTargetIndicatorType::Structure, nullptr}};
    for (const auto& test : kinds)
    {
        SCOPED_TRACE(static_cast<int>(test.kind));
        component<CActorComponent>(threat)->m_targetIndicator = test.kind;
        // No time passes in this step, so checking the texts does not bring the next beep closer.
        m_alerts->update(0.0f);
        const SClientWarning* warning = find("UI_Warning_Missile");
        ASSERT_EQ(warning != nullptr, test.text != nullptr);
        if (warning != nullptr)
        {
            EXPECT_STREQ(warning->m_text.getBuffer(), test.text);
            EXPECT_STREQ(warning->m_subtext.getBuffer(), "[ 2000m ]");
            EXPECT_EQ(warning->m_priority, 3);
        }
    }
    component<CActorComponent>(threat)->m_targetIndicator = TTargetIndicatorType::Torpedo;
    m_alerts->m_missileAlertTimer = 0.0f;
    // The steps add up to 0.5, 1.0 and 1.005, where the first beep falls. The following 1.0 is
    // just short of another interval, and 0.01 more completes it. The expected counts are totals,
    // hence 1 twice and then 2.
    for (const auto& [dt, beeps] :
         {std::pair{0.5f, 0u}, std::pair{0.5f, 0u}, std::pair{0.005f, 1u}, std::pair{1.0f, 1u}, std::pair{0.01f, 2u}})
    {
        m_alerts->update(dt);
        EXPECT_EQ(m_sound->made("event:/MissileAlert"), beeps);
    }
    // Nothing tracked any more: no warning, no beep.
    actor->m_trackedActorID.setStoredValues(0xFFFF);
    // Two seconds are longer than the beep's interval, so a timer still running without a threat
    // would show up as a third beep.
    m_alerts->update(2.0f);
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(m_sound->made("event:/MissileAlert"), 2u);
}

TEST_F(ClientAlertsTest, LocksSoundWhileBuildingAndWhenAcquiredOrLostAndScanningHums)
{
    CHardpointComponent* hardpoints = component<CHardpointComponent>(m_ship);
    // The fighter's hardpoints come with its equipment: two records of the test's own with their lock.
    ASSERT_EQ(hardpoints->m_hardpoints.getSize(), 0u);
    for (const char* name : {"m_hardpointLock_0", "m_hardpointLock_1"})
    {
        // add() gives the index of the new record. The reference is used only within this pass,
        // before the next record is added.
        SHardpointData& record = hardpoints->m_hardpoints[hardpoints->m_hardpoints.add(SHardpointData())];
        record.m_lock = std::make_unique<CPropertyValue<TWeaponLockingState>>(component<CActorComponent>(m_ship), name,
                                                                              TWeaponLockingState::None, 29);
    }
    // Looks the record up by index on each call and returns the property itself, so that setting
    // it changes what the alerts read.
    auto lockOf = [hardpoints](std::uint32_t i) -> CPropertyValue<TWeaponLockingState>&
    { return *hardpoints->m_hardpoints[i].m_lock; };
    // The strongest lock of all hardpoints decides: 0 for none, 1 for locking, 2 for locked.
    // Sounds follow changes of that state. Going from 0 to 1 makes neither sound, 1 to 2 makes the
    // acquired sound, and 2 to 0 the lost one. From the fourth frame to the fifth the hardpoints
    // swap roles, but the state stays 2, so the totals stay 2 and 1.
    const struct
    {
        TWeaponLockingState first;
        TWeaponLockingState second;
        std::uint8_t state;
        float lockingVolume;
        std::size_t acquired;
        std::size_t lost;
    } frames[] = {
        {TWeaponLockingState::Locking, TWeaponLockingState::None, 1, 1.0f, 0, 0},
        {TWeaponLockingState::Locked, TWeaponLockingState::None, 2, 0.0f, 1, 0},
        {TWeaponLockingState::None, TWeaponLockingState::None, 0, 0.0f, 1, 1},
        // One locking and one locked: locked.
        {TWeaponLockingState::Locking, TWeaponLockingState::Locked, 2, 0.0f, 2, 1},
        {TWeaponLockingState::Locked, TWeaponLockingState::Locking, 2, 0.0f, 2, 1},
    };
    for (const auto& frame : frames)
    {
        lockOf(0).setStoredValues(frame.first);
        lockOf(1).setStoredValues(frame.second);
        m_alerts->update(0.1f);
        EXPECT_EQ(m_alerts->m_lockState, frame.state);
        // The locking sound is heard or silenced through its volume, and is silent as soon as one
        // hardpoint is locked, even while another is still locking.
        EXPECT_EQ(m_alerts->m_lockingSound->getVolume(), frame.lockingVolume);
        EXPECT_EQ(m_sound->made("event:/Weapons_Lock_Acquired"), frame.acquired);
        EXPECT_EQ(m_sound->made("event:/Weapons_Lock_Lost"), frame.lost);
    }

    // Five updates with changing locks have left the scan sound silent, so the two sounds do not
    // affect each other.
    EXPECT_EQ(m_alerts->m_scanSound->getVolume(), 0.0f);
    // Setting the id is enough for the hum; this test spawns no actor under it.
    player().m_gamePlayer.m_scoutingTargetID.setStoredValues(5);
    m_alerts->update(0.1f);
    EXPECT_EQ(m_alerts->m_scanSound->getVolume(), 1.0f);
    // The volume alone would not show that the sound was ever started, so its state is checked as
    // well.
    EXPECT_NE(m_alerts->m_scanSound->getState(), TSoundState::Initial);
}
