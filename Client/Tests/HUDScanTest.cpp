// The scan progress, the scanner spectrum and the target panel; the menu screen, the observer banner, the spawn
// state and the HUD under a menu tab: their texts and samples on their own, and whole HUD frames read back from
// the HUD buffer at 1920 x 1080 on the Direct3D 11 stand-in, one pipe for the whole suite.

#include "Client/Tests/HUDFrameSuite.h"
#include "Client/Actors/CClientActorManager.h"
#include "Client/CClient.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CClientTargetSelector.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CCarrierComponent.h"
#include "Common/Actors/CModulesComponent.h"
#include "Common/Actors/CScannerComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IEngine/CApplication.h"
#include "IInput/CInputMapper.h"
#include "IKernel/Resources/CStringTable.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace HUDScanTest
{
    // The value is held to 0 to 1 and the fraction is cut, so 0.999 gives 99. The float 0.29 lies
    // just under 0.29: its product with 100 rounds to 29 in float but would be cut to 28 in
    // double. NaN has to end up as 0.
    TEST(HUDScanLogicTest, ThePercentageIsClampedAndTruncated)
    {
        const struct
        {
            float progress;
            const char* text;
        } cases[] = {{1.3f, "100 %"}, {-0.2f, "0 %"}, {0.29f, "29 %"}, {0.999f, "99 %"}, {1.0f, "100 %"},
                     {std::numeric_limits<float>::quiet_NaN(), "0 %"}};
        for (const auto& c : cases)
        {
            EXPECT_STREQ(CHUDPipe::scanPercentText(c.progress).getBuffer(), c.text) << c.progress;
        }
    }

    // Fills the three smoothed values that shape a bump and leaves the rest at their defaults.
    // Centre and width are fractions of the axis length.
    SScanEcho echo(float centre, float width, float strength)
    {
        SScanEcho e;
        e.m_smoothedValue = centre;
        e.m_smoothedPeriod = width;
        e.m_smoothedStrength = strength;
        return e;
    }

    TEST(HUDScanLogicTest, TheSpectrumSumsTheBumpsAndAnEchoOwnsASampleOnlyWhenClearlyHigher)
    {
        // The buffers are static and keep the values of the case before, so the checks also depend
        // on sampleSpectrum() writing its samples afresh instead of adding to them.
        static float sums[CHUDPipe::C_SPECTRUM_SAMPLES];
        static std::uint32_t owners[CHUDPipe::C_SPECTRUM_SAMPLES];
        // Sample i stands at i / 499 on the axis, so this centre falls exactly on sample 250 and
        // the peak there equals the strength.
        const float centre = 250.0f / 499.0f;
        const struct
        {
            float secondStrength;
            // Owners count from 1, with 0 for none. A later echo takes over a sample only above
            // the current best times 1.0001 plus 0.005. For 0.8 that limit is 0.80508: the second
            // case reaches 0.80408 and fails, the third 0.80608 and wins.
            std::uint32_t owner;
        } cases[] = {{0.8f, 1}, {0.8f * 1.0001f + 0.004f, 1}, {0.8f * 1.0001f + 0.006f, 2}};
        for (const auto& c : cases)
        {
            CArray<SScanEcho> echoes;
            echoes.add(echo(centre, 0.05f, 0.8f));
            echoes.add(echo(centre, 0.05f, c.secondStrength));
            CHUDPipe::sampleSpectrum(echoes, sums, owners);
            EXPECT_EQ(owners[250], c.owner) << c.secondStrength;
            EXPECT_NEAR(sums[250], 0.8f + c.secondStrength, 1e-5f);
            // Twenty samples off the centre: both bumps at e^(-(20/499)^2 / (2 * 0.05^2)).
            const float g = std::exp(-std::pow(20.0f / 499.0f, 2.0f) / (2.0f * 0.05f * 0.05f));
            EXPECT_NEAR(sums[270], g * (0.8f + c.secondStrength), 1e-5f);
        }
        EXPECT_EQ(owners[0], 0u) << "far from both bumps, no echo is above 0.005";
        EXPECT_NEAR(sums[0], 0.0f, 1e-6f);
    }

    TEST(HUDScanLogicTest, EchoColoursLeanToTheAllyBelowOneAndToTheEnemyAboveOne)
    {
        const SColorF neutral(0.5f, 0.5f, 0.5f, 1.0f);
        const SColorF ally(0.2f, 0.9f, 0.4f, 1.0f);
        const SColorF enemy(0.9f, 0.3f, 0.1f, 0.5f);
        // f is the share of the neutral colour and drops steeply away from 1: it is about 0.53 at
        // 0.99 and practically 0 at 0.5. The mixed colour is then raised to the power p, while
        // alpha is only mixed.
        const auto expected = [&](float a) {
            const bool friendly = a < 1.0f;
            const float f = std::pow(friendly ? a : 1.0f / a, 64.0f);
            const SColorF& side = friendly ? ally : enemy;
            const float p = friendly ? 3.0f * a : 3.0f / a;
            return SColorF(std::pow(f * 0.5f + (1 - f) * side.r, p), std::pow(f * 0.5f + (1 - f) * side.g, p),
                           std::pow(f * 0.5f + (1 - f) * side.b, p), f + (1 - f) * side.a);
        };
        // One value far from 1 and one close to it on each side, so that both the pure side colour
        // and a real mixture are compared.
        for (const float a : {0.5f, 0.99f, 2.0f, 1.01f})
        {
            const SColorF c = CHUDPipe::echoColor(a, neutral, ally, enemy);
            const SColorF e = expected(a);
            EXPECT_NEAR(c.r, e.r, 1e-5f) << a;
            EXPECT_NEAR(c.g, e.g, 1e-5f) << a;
            EXPECT_NEAR(c.b, e.b, 1e-5f) << a;
            EXPECT_NEAR(c.a, e.a, 1e-5f) << a;
        }
        // Exactly 1 is a case of its own. The formula would give f = 1 and p = 3, which turns 0.5
        // into 0.125, but the neutral colour has to come back unchanged.
        const SColorF same = CHUDPipe::echoColor(1.0f, neutral, ally, enemy);
        EXPECT_EQ(same.r, 0.5f);
        EXPECT_EQ(same.a, 1.0f);
        // Far on either side the allegiance's colour, raised to 3a or 3/a.
        EXPECT_NEAR(CHUDPipe::echoColor(0.5f, neutral, ally, enemy).g, std::pow(0.9f, 1.5f), 1e-5f);
        // At 3 the exponent 3 / a is 1, so the enemy's red appears as it is.
        EXPECT_NEAR(CHUDPipe::echoColor(3.0f, neutral, ally, enemy).r, 0.9f, 1e-5f);
        // A negative ratio would make the exponent -1.5, and 0.2 raised to that is about 11, so
        // the result has to be kept within the range of a colour.
        const SColorF negative = CHUDPipe::echoColor(-0.5f, neutral, ally, enemy);
        EXPECT_TRUE(negative.r >= 0.0f && negative.r <= 1.0f && negative.g <= 1.0f) << "no infinite colour";
    }

    TEST(HUDScanLogicTest, ClassesWithoutANameShowTheirTypesText)
    {
        EXPECT_STREQ(indicatorTypeText(10), "CRATE");
        EXPECT_STREQ(indicatorTypeText(0), "UNKNOWN");
        EXPECT_STREQ(indicatorTypeText(3), "CAP SHIP");
        EXPECT_STREQ(indicatorTypeText(11), "MINE");
        // A type number beyond the known ones gets the same text as type 0 instead of reading
        // outside a table.
        EXPECT_STREQ(indicatorTypeText(200), "UNKNOWN");
    }

    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before a loader opens the path.
    void writeFile(const std::string& path, const std::string& text)
    {
        std::ofstream(path) << text;
    }

    // The suite's client, in game with a viewed and controlled ship 3 (team 0, a carrier with a spawn bay and a
    // scanner), indicators for itself (3), a crate (5, no team) and an enemy (6), a string table and three
    // bound input events.
    struct SScanWorld : CHUDTextFrameSuiteTest
    {
        // GoogleTest declares this as pure virtual. The empty body lets the struct be created with
        // new as a plain object that holds the world, outside any TEST.
        void TestBody() override {}

        void beforeHUD() override
        {
            const std::string ship = m_folder / "Ship.xml";
            // The ship carries a ClassName and the crate below does not, which gives the target
            // panel one class with a name and one that falls back to the text of its type.
            writeFile(ship, "<Ship><CActorComponent ClassName='Raptor Mk2'><Indicator>SmallShip</Indicator></CActorComponent>"
                            "<CNodeComponent><TransformNode/></CNodeComponent><CCarrierComponent/></Ship>");
            const std::string crate = m_folder / "Crate.xml";
            writeFile(crate, "<Crate><CActorComponent><Indicator>Crate</Indicator></CActorComponent></Crate>");
            const std::string list = m_folder / "ActorsList.xml";
            writeFile(list, "<ActorsList><ActorType ClassName='Ship' ConfigFile='" + ship +
                                "'/><ActorType ClassName='Crate' ConfigFile='" + crate + "'/></ActorsList>");
            m_actors = CRefPtr<CClientActorManager>::adopt(new CClientActorManager(m_application.get(), m_client.get()));
            ASSERT_TRUE(m_actors->loadActorClasses(CString(list.c_str())));
            m_client->m_actorManager = m_actors.get();
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            m_ship = m_actors->createActor(3, m_actors->findActorClass("Ship"));
            ASSERT_NE(m_ship, nullptr);
            m_actorComp = *m_ship->getComponent<CActorComponent>();
            m_actorComp->m_teamID.setStoredValues(0);
            m_body = attach(new CBodyComponent());
            // The scanner is built on the actor component, so m_actorComp has to be filled before
            // this line.
            m_scanner = attach(new CScannerComponent(m_actorComp));
            m_modules = attach(new CModulesComponent());
            // The ship becomes a carrier with a usable bay through this module together with the
            // carrier component in its file; the spawn state line is tested on that.
            SModuleData bay;
            bay.m_class = TModuleClass::CarrierSpawn;
            m_modules->m_modules.add(std::move(bay));

            const std::string strings = m_folder / "Strings.csv";
            // One key and text per line, separated by the semicolon that loadCSV() is given below.
            // $(Arg1) is the place where a name, a count or a key is put in.
            writeFile(strings, "UI_Scanning;Scanning $(Arg1)\nUI_Spectator_Mode;SPECTATOR\nUI_Killcam_Mode;KILLCAM\n"
                               "UI_Spawn_Mode;SPAWN\nUI_Spectator_Respawn;Respawn $(Arg1)\nUI_Spectator_Prev;Prev $(Arg1)\n"
                               "UI_Spectator_Next;Next $(Arg1)\nUI_SpawnState_Available;Ready\n"
                               "UI_SpawnState_Unavailable;Not ready\nUI_SpawnState_Awaiting;Awaiting $(Arg1)\n"
                               "UI_Game_Version;Version $(Arg1)\nUI_Menu_WaitForInput;Press any key\n");
            m_application->m_stringTable = CRefPtr<CStringTable>::adopt(new CStringTable());
            ASSERT_TRUE(m_application->m_stringTable->loadCSV(CString(strings.c_str()), ";"));
            m_application->m_inputMapper = CRefPtr<CInputMapper>::adopt(new CInputMapper());
            for (const char* event : {"Respawn", "PrevSpectator", "NextSpectator"})
            {
                // The comparison goes through std::string because == on two char pointers compares
                // addresses. Respawn gets a chord so that the key text can be tested with two
                // keys.
                const char* keys = std::string(event) == "Respawn" ? "LeftCtrl+R" : "Q";
                ASSERT_TRUE(m_application->m_inputMapper->addEvent(CNameTag(event), -1, keys, "", 0, false, false,
                                                                   TInputEventType::ToggleButton, "", CArray<CNameTag>()));
            }
        }

        // The ship takes over ownership: release() drops the reference from new, and the pointers
        // kept in the members stay valid only while the ship lives.
        template <class T> T* attach(T* component)
        {
            component->setEntityManager(m_ship->m_entityMgr.get(), getComponentTypeID<T>());
            m_ship->addComponent(component);
            component->release();
            return component;
        }

        // SetUp() is protected in GoogleTest's base, so the suite enters through this public
        // method. The indicators come after it because they belong to the pipe that SetUp()
        // creates.
        void setUpWorld()
        {
            SetUp();
            CIndicatorsManager& indicators = *m_pipe->getIndicators();
            const SVec3DD far(0.0, 0.0, -1.0e7);
            indicators.addIndicator(3, far, m_actors->findActorClass("Ship"), 1, 0, CString("Vanguard"), 10.0f, 0);
            // Type 10 is the crate of indicatorTypeText(), and 255 stands for no team. The ships
            // get teams 0 and 1, so seen from team 0 they are a friend and an enemy.
            indicators.addIndicator(5, far, m_actors->findActorClass("Crate"), 10, 255, CString("Box"), 1.0f, 0);
            indicators.addIndicator(6, far, m_actors->findActorClass("Ship"), 1, 1, CString("Raider"), 10.0f, 0);
        }

        // The ship's reference goes first, then the actors while the client is still complete, and
        // TearDown() last, because the lines before it still need the client and the application.
        void tearDownWorld()
        {
            m_ship = nullptr;
            m_actors->removeAllActors();
            m_client->m_actorManager = nullptr;
            m_client->m_player = nullptr;
            m_application->m_inputMapper = nullptr;
            m_actors = nullptr;
            TearDown();
        }

        // Every test starts from this: in game, ship 3 viewed and controlled, nothing scouted or selected.
        void reset()
        {
            // The state is written directly, so no state change is run and every test begins with
            // the same data.
            m_client->m_stateManager->m_state = TClientState::Ingame;
            CClientPlayer& player = *m_client->m_player;
            player.m_playerTeamID = 0;
            player.m_viewedActorID = 3;
            player.m_controlledActorID = 3;
            // 0xFFFF means that nothing is being scouted.
            player.m_gamePlayer.m_scoutingTargetID.setStoredValues(0xFFFF);
            player.m_gamePlayer.m_scoutingProgress.setStoredValues(0.0f);
            m_pipe->m_scanProgress = 0.0f;
            m_pipe->m_hudLevel = 2;
            // The menu prompt blinks with cos(4t), so time 0 puts it at full brightness.
            m_pipe->m_time = 0.0f;
            m_pipe->m_brightness = 1.0f;
            m_pipe->getTargetSelector()->m_targetActorID = CClientTargetSelector::C_NONE;
            m_scanner->m_scan.setStoredValues(false);
            m_scanner->m_echoes.clear();
            m_scanner->m_trackedEcho = -1;
            m_actorComp->m_selectedActorStats.setStoredValues(0);
            // A turning carrier counts as not ready to spawn, so its rotation has to be stopped
            // between tests.
            m_body->m_angularVelocity = SVec3DD(0.0, 0.0, 0.0);
            if (CCarrierComponent* carrier = *m_ship->getComponent<CCarrierComponent>())
            {
                carrier->m_awaitingSpawnCount.setStoredValues(0);
            }
        }

        // Draws a whole frame over black and then reads the HUD's own buffer, whose alpha still
        // tells where the HUD has drawn.
        std::vector<std::uint8_t> hudFrame()
        {
            drawFrame(SColorF(0.0f, 0.0f, 0.0f, 1.0f));
            return hudBufferBytes();
        }

        // The off-screen pass's branch under a menu tab, alone, into the cleared HUD buffer.
        std::vector<std::uint8_t> underTab()
        {
            C3DRenderer* renderer = sharedRenderer();
            renderer->beginFrame();
            // setRenderTargets() takes the address of an array, so the single target needs a
            // variable of its own.
            CRenderTargetView* target = m_pipe->m_hudBuffer.get();
            renderer->setRenderTargets(1, &target, nullptr);
            // Cleared to alpha 0, so any alpha found afterwards comes from renderUnderMenuTab()
            // and not from an earlier frame.
            renderer->clearRenderTarget(0, SColorF(0.0f, 0.0f, 0.0f, 0.0f));
            m_pipe->renderUnderMenuTab(m_camera.get());
            renderer->endFrame();
            return hudBufferBytes();
        }

        using CHUDFrameSuiteTest::hudBufferBytes;
        using CHUDFrameSuiteTest::pixel;
        using CHUDFrameSuiteTest::m_pipe;
        using CClientApplicationSuiteTest::m_client;

        // The largest value of one channel (0 red ... 3 alpha) over [x0, x1) x [y0, y1).
        int most(const std::vector<std::uint8_t>& bytes, int channel, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                 std::uint32_t y1) const
        {
            // Starts at 0, so a result of 0 on the alpha channel means that nothing was drawn in
            // the whole area. Areas are used instead of single pixels where the exact glyph or
            // line position should not matter.
            int value = 0;
            for (std::uint32_t y = y0; y < y1; ++y)
            {
                for (std::uint32_t x = x0; x < x1; ++x)
                {
                    value = std::max(value, pixel(bytes, x, y)[static_cast<std::size_t>(channel)]);
                }
            }
            return value;
        }

        CRefPtr<CClientActorManager> m_actors;
        CRefPtr<CMyEntity> m_ship;
        CActorComponent* m_actorComp = nullptr;
        CBodyComponent* m_body = nullptr;
        CScannerComponent* m_scanner = nullptr;
        CModulesComponent* m_modules = nullptr;
    };

    // The fixture derives from GoogleTest's plain Test and not from the frame suite, so the costly
    // world is built once per suite and each test only resets it. State that reset() does not
    // cover passes from one test to the next.
    class HUDScanTest : public ::testing::Test
    {
    public:
        static void SetUpTestSuite()
        {
            // The frame suite's shared resources have to exist before the world's own SetUp()
            // runs, and TearDownTestSuite() takes the two down in the opposite order.
            CHUDTextFrameSuiteTest::SetUpTestSuite();
            s_world = new SScanWorld();
            s_world->setUpWorld();
        }

        static void TearDownTestSuite()
        {
            s_world->tearDownWorld();
            delete s_world;
            s_world = nullptr;
            CHUDTextFrameSuiteTest::TearDownTestSuite();
        }

    protected:
        void SetUp() override
        {
            // A failed ASSERT while the world was being built does not stop the suite, so each
            // test first makes sure that there is a pipe to work with.
            ASSERT_NE(s_world->m_pipe, nullptr);
            w().reset();
        }

        // Ends the pipe's batch even when a test stopped early, so that the next test does not
        // begin inside it.
        void TearDown() override { w().m_pipe->endBatch(); }

        static SScanWorld& w() { return *s_world; }
        CHUDPipe& pipe() { return *w().m_pipe; }
        CGamePlayer& record() { return w().m_client->m_player->m_gamePlayer; }

        static SScanWorld* s_world;
    };

    SScanWorld* HUDScanTest::s_world = nullptr;

    TEST_F(HUDScanTest, TheProgressEasesWhileScoutingAndTheBarFillsToIt)
    {
        record().m_scoutingTargetID.setStoredValues(5);
        record().m_scoutingProgress.setStoredValues(1.0f);
        pipe().update(0.0f);
        EXPECT_EQ(pipe().m_scanProgress, 0.0f) << "a frame of 0 s changes nothing";
        // One second covers 80 % of the way from 0 to the recorded progress of 1.
        pipe().update(1.0f);
        EXPECT_NEAR(pipe().m_scanProgress, 0.8f, 1e-5f);
        record().m_scoutingTargetID.setStoredValues(0xFFFF);
        pipe().update(1.0f);
        // The update only stops moving the value; it is the drawing of a frame without a target
        // that sets it to 0, as the end of this test shows.
        EXPECT_NEAR(pipe().m_scanProgress, 0.8f, 1e-5f) << "without a target the update leaves it";

        EXPECT_STREQ(pipe().scanLabel(5).getBuffer(), "Scanning Box");
        EXPECT_STREQ(pipe().scanLabel(9).getBuffer(), "Scanning Unknown") << "no active indicator";

        // Half-way: the bright fill over the dim track ends at 960.
        record().m_scoutingTargetID.setStoredValues(5);
        // The track is centred on 960, so at one half x 800 lies in the bright fill and x 1100 on
        // the bare track.
        pipe().m_scanProgress = 0.5f;
        std::vector<std::uint8_t> hud = w().hudFrame();
        EXPECT_NEAR(w().pixel(hud, 800, 145)[0], 134, 2);
        EXPECT_NEAR(w().pixel(hud, 1100, 145)[0], 62, 2);
        EXPECT_NEAR(w().pixel(hud, 1100, 145)[3], 254, 1);
        EXPECT_GT(w().most(hud, 0, 900, 12, 1020, 36), 150) << "the label";

        record().m_scoutingTargetID.setStoredValues(0xFFFF);
        hud = w().hudFrame();
        EXPECT_EQ(pipe().m_scanProgress, 0.0f);
        EXPECT_EQ(w().most(hud, 3, 700, 125, 1220, 165), 0);
    }

    TEST_F(HUDScanTest, TheSpectrumDrawsItsEchoesOnlyWhileTheScannerIsOn)
    {
        // Centre 0.5 puts the bump at x 960, and strength 1 takes it to the top of the axis.
        SScanEcho friendly = echo(0.5f, 0.1f, 1.0f);
        friendly.m_actorID = 6;
        // A ratio below 1 gives the ally's colour. Actor 6 is on the enemy team, so the green
        // found below shows that the ratio decides and not the team.
        friendly.m_smoothedRatio = 0.5f;
        w().m_scanner->m_echoes.add(friendly);
        std::vector<std::uint8_t> hud = w().hudFrame();
        EXPECT_EQ(w().most(hud, 3, 700, 215, 1220, 315), 0) << "scanner off";

        w().m_scanner->m_scan.setStoredValues(true);
        hud = w().hudFrame();
        // The backdrop at a quarter of the colour's alpha.
        EXPECT_NEAR(w().pixel(hud, 720, 240)[3], 64, 1);
        // The peak at the top of the axis and the echo's dot on the base line, both the friendly green.
        const auto peak = w().pixel(hud, 960, 225);
        // The largest value in a small box is taken as well, because the thin curve may miss the
        // exact pixel.
        EXPECT_GT(std::max(peak[1], w().most(hud, 1, 958, 223, 963, 228)), 200);
        EXPECT_LT(w().most(hud, 0, 958, 223, 963, 228), 40);
        const auto dot = w().pixel(hud, 960, 293);
        EXPECT_EQ(dot[1], 255);
        EXPECT_EQ(dot[0], 0);
        // A tick of the axis, white.
        EXPECT_GT(w().most(hud, 0, 709, 298, 712, 304), 200);
        // The first label "10" right of its tick, under the base line.
        EXPECT_GT(w().most(hud, 0, 716, 300, 736, 313), 100);

        // Selected: the sum halves, the echo's own curve is drawn in its colour times 4 over it.
        w().m_scanner->m_trackedEcho = 6;
        hud = w().hudFrame();
        EXPECT_GT(w().most(hud, 1, 958, 223, 963, 228), 200);
        w().m_scanner->m_echoes.clear();
    }

    TEST_F(HUDScanTest, TheTargetPanelTakesItsTeamsColourAndShowsOnlyTheStatsAboveZero)
    {
        EXPECT_STREQ(pipe().targetClassText(w().m_actors->findActorClass("Ship"), 1).getBuffer(), "Raptor Mk2");
        EXPECT_STREQ(pipe().targetClassText(w().m_actors->findActorClass("Crate"), 10).getBuffer(), "CRATE");
        // Class 77 was never loaded, so only the type number 4 is left to choose the text.
        EXPECT_STREQ(pipe().targetClassText(77, 4).getBuffer(), "STRUCTURE") << "an unknown class";

        std::vector<std::uint8_t> hud = w().hudFrame();
        EXPECT_EQ(w().most(hud, 3, 1615, 78, 1815, 150), 0) << "no target";

        const struct
        {
            std::uint32_t target;
            // Red for the enemy, grey for the crate without a team and white for the player's own
            // ship.
            std::array<int, 3> bar;
        } cases[] = {{6, {255, 0, 0}}, {5, {188, 188, 188}}, {3, {255, 255, 255}}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.target);
            pipe().getTargetSelector()->m_targetActorID = c.target;
            // Armour 40 %, shield 0 %.
            w().m_actorComp->m_selectedActorStats.setStoredValues(40);
            hud = w().hudFrame();
            const auto bar = w().pixel(hud, 1621, 82);
            EXPECT_NEAR(bar[0], c.bar[0], 2);
            EXPECT_NEAR(bar[1], c.bar[1], 2);
            EXPECT_NEAR(bar[2], c.bar[2], 2);
            EXPECT_EQ(w().most(hud, 3, 1620, 116, 1716, 147), 0) << "no shield icon or text at 0 %";
            EXPECT_GT(w().most(hud, 3, 1720, 116, 1750, 146), 0) << "the armour icon";
            EXPECT_GT(w().most(hud, 3, 1756, 118, 1810, 146), 0) << "the armour text";
        }
        // A target whose indicator left shows nothing.
        pipe().getIndicators()->getIndicator(5)->m_active = 0;
        pipe().getTargetSelector()->m_targetActorID = 5;
        hud = w().hudFrame();
        EXPECT_EQ(w().most(hud, 3, 1615, 78, 1815, 150), 0);
        // The world is shared and reset() does not touch the indicators, so the crate has to be
        // made active again for the tests that follow.
        pipe().getIndicators()->getIndicator(5)->m_active = 1;
    }

    TEST_F(HUDScanTest, TheBannerNamesTheViewedShipAndHintsKeysExceptWhileSpectating)
    {
        // An event that was never bound gives an empty text.
        EXPECT_STREQ(pipe().eventKeysText("NoSuchEvent").getBuffer(), "");
        // Both keys of the chord by their display names, through the mapper's own join around "+".
        EXPECT_STREQ(pipe().eventKeysText("Respawn").getBuffer(), "LCtrl + R");

        const struct
        {
            TClientState state;
            // All three states draw the banner and its bands, but Observing leaves the key hints
            // out.
            bool hints;
        } cases[] = {{TClientState::Observing, false}, {TClientState::Spectating, true}, {TClientState::SpawnMenu, true}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(static_cast<int>(c.state));
            w().m_client->m_stateManager->m_state = c.state;
            const std::vector<std::uint8_t> hud = w().hudFrame();
            EXPECT_NEAR(w().pixel(hud, 700, 60)[3], 230, 1) << "the top band";
            EXPECT_NEAR(w().pixel(hud, 700, 1070)[3], 230, 1) << "the bottom band";
            // The name in the viewer's own team colour, in the 52 font under the title.
            EXPECT_GT(w().most(hud, 3, 860, 45, 1060, 75), 240);
            // Comparing with c.hints tests both directions: the hint has to be there when true and
            // missing when false.
            EXPECT_EQ(w().most(hud, 0, 860, 1031, 1060, 1060) > 60, c.hints) << "the respawn hint";
            EXPECT_EQ(w().most(hud, 0, 576, 1031, 700, 1060) > 60, c.hints) << "the previous hint";
            EXPECT_EQ(w().most(hud, 0, 1220, 1031, 1344, 1060) > 60, c.hints) << "the next hint";
        }
        w().m_client->m_stateManager->m_state = TClientState::Ingame;
        const std::vector<std::uint8_t> hud = w().hudFrame();
        EXPECT_EQ(w().pixel(hud, 700, 1070)[3], 0) << "no banner in game";
    }

    TEST_F(HUDScanTest, TheSpawnStateTellsACarriersWaitingShipsInTheAllyColourOnlyWhenReady)
    {
        CCarrierComponent* carrier = *w().m_ship->getComponent<CCarrierComponent>();
        ASSERT_NE(carrier, nullptr);
        carrier->m_awaitingSpawnCount.setStoredValues(3);
        CString text;
        SColorF color;
        // The text and the colour are read only after a true result, so a false one has to end the
        // test here.
        ASSERT_TRUE(pipe().spawnStateLine(text, color));
        EXPECT_STREQ(text.getBuffer(), "Awaiting 3");
        EXPECT_EQ(color.g, pipe().m_allyColor.g);
        EXPECT_EQ(color.r, pipe().m_allyColor.r);

        // A rotation of 0.2 is enough to make the carrier not ready. The waiting count stays in
        // the text and only the colour changes to the enemy's.
        w().m_body->m_angularVelocity = SVec3DD(0.0, 0.2, 0.0);
        ASSERT_TRUE(pipe().spawnStateLine(text, color));
        EXPECT_STREQ(text.getBuffer(), "Awaiting 3");
        EXPECT_EQ(color.r, pipe().m_enemyColor.r) << "turning: not ready";
        EXPECT_EQ(color.g, pipe().m_enemyColor.g);

        // The ship is still viewed but no longer controlled, so the line drops the count and shows
        // plain readiness.
        w().m_client->m_player->m_controlledActorID = CClientPlayer::C_NONE;
        ASSERT_TRUE(pipe().spawnStateLine(text, color));
        EXPECT_STREQ(text.getBuffer(), "Not ready") << "only the controlled carrier counts its ships";
        w().m_body->m_angularVelocity = SVec3DD(0.0, 0.0, 0.0);
        ASSERT_TRUE(pipe().spawnStateLine(text, color));
        EXPECT_STREQ(text.getBuffer(), "Ready");

        // Green text centred above y 40.
        std::vector<std::uint8_t> hud = w().hudFrame();
        EXPECT_GT(w().most(hud, 1, 900, 4, 1020, 40), 200);
        EXPECT_LT(w().most(hud, 0, 900, 4, 1020, 40), 60);
        // At HUD level 0 there is no spawn state line at all.
        pipe().m_hudLevel = 0;
        EXPECT_FALSE(pipe().spawnStateLine(text, color));
    }

    TEST_F(HUDScanTest, TheMenuScreenShowsTheLogoTheVersionAndABlinkingPrompt)
    {
        w().m_client->m_player->m_viewedActorID = CClientPlayer::C_NONE;
        w().m_client->m_player->m_controlledActorID = CClientPlayer::C_NONE;
        w().m_client->m_stateManager->m_state = TClientState::Menu;
        std::vector<std::uint8_t> hud = w().hudFrame();
        EXPECT_GT(w().most(hud, 3, 1108, 34, 1492, 226), 0) << "the logo";
        EXPECT_EQ(w().most(hud, 3, 1000, 300, 1100, 900), 0) << "nothing else there";
        EXPECT_GT(w().most(hud, 0, 110, 980, 400, 1010), 80) << "the version line";
        EXPECT_GT(w().most(hud, 0, 1500, 970, 1810, 1010), 80) << "the prompt";
        // cos(4t) = -1: the prompt fades out entirely.
        pipe().m_time = 0.78539816f;
        hud = w().hudFrame();
        EXPECT_EQ(w().most(hud, 3, 1500, 970, 1810, 1010), 0);
        EXPECT_GT(w().most(hud, 0, 110, 980, 400, 1010), 80);
    }

    TEST_F(HUDScanTest, UnderAMenuTabOnlyTheMatchScoreDrawsWithoutTheClock)
    {
        // Everything a scan bar needs is set up, so its absence below is the doing of this pass
        // and not of missing data.
        record().m_scoutingTargetID.setStoredValues(5);
        pipe().m_scanProgress = 0.5f;
        std::vector<std::uint8_t> hud = w().underTab();
        EXPECT_NEAR(w().pixel(hud, 900, 17)[3], 252, 1) << "the bar over its two backdrops";
        EXPECT_EQ(w().pixel(hud, 960, 45)[3], 0) << "no clock";
        EXPECT_EQ(w().most(hud, 3, 700, 125, 1220, 165), 0) << "no scan bar";
        w().m_client->m_stateManager->m_state = TClientState::Menu;
        hud = w().underTab();
        EXPECT_EQ(w().most(hud, 3, 700, 0, 1220, 60), 0) << "no match score outside the game states";
    }

    // The shipped client's llvmpipe, with rasteriser threads of its own (the other suites run without them).
    class HUDScanThreadedRasteriserFreshProcess : public HUDScanTest
    {
    public:
        // Hides the inherited method of the same name, which it then calls itself;
        // TearDownTestSuite() is inherited and cleans up the same s_world.
        static void SetUpTestSuite()
        {
            ::setenv("LP_NUM_THREADS", "4", 1);
            // llvmpipe reads the thread count when its device is created, so the variable has to
            // be set before that. In a process that already has a device it would come too late.
            HUDScanTest::SetUpTestSuite();
        }
    };

    // The composite samples the HUD buffer while the threads may still be drawing it: a read of the buffer after the
    // frame holds the frame's whole drawing, as a second read with nothing drawn between shows. Alternate frames
    // draw and clear the scan bar, so a read of the frame before differs.
    TEST_F(HUDScanThreadedRasteriserFreshProcess, TheHUDBufferReadAfterTheCompositeHoldsTheWholeFrame)
    {
        for (int frame = 0; frame < 6; ++frame)
        {
            // Even frames scout the crate and odd ones nothing, so two neighbouring frames never
            // hold the same picture.
            record().m_scoutingTargetID.setStoredValues(frame % 2 == 0 ? 5 : 0xFFFF);
            // Set anew in every round, because a frame without a target puts the progress back to
            // 0.
            pipe().m_scanProgress = 0.5f;
            const std::vector<std::uint8_t> first = w().hudFrame();
            const std::vector<std::uint8_t> second = w().hudBufferBytes();
            // Equal sizes are required before the loop, which indexes both buffers by the length
            // of the first.
            ASSERT_EQ(first.size(), second.size());
            // Differences are counted and reported once per frame instead of as one failure for
            // every byte.
            std::size_t differing = 0;
            for (std::size_t i = 0; i < first.size(); ++i)
            {
                differing += first[i] != second[i] ? 1 : 0;
            }
            EXPECT_EQ(differing, 0u) << "frame " << frame;
        }
    }
} // namespace HUDScanTest
