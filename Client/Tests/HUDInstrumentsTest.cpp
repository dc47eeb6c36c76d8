// The speed dial and the ship's gauges: the dial's scale on its own, and the overlay pass of a viewed ship read
// back from a 1920 x 1080 HUD buffer on the suite's Direct3D 11 stand-in, judged against angles and radii about
// the frame centre.
#include "Client/Tests/HUDFrameSuite.h"
#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/CClientHardpointComponent.h"
#include "Client/CClient.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/Input/CClientInputController.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CHullComponent.h"
#include "Common/Actors/CShieldComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IGUI/Text/CGUIFont.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "Platform/Gdi/TestSupport/TestFonts.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace HUDInstrumentsTest
{
    TEST(HUDSpeedScaleTest, EachSegmentIsANinthOfTheDial)
    {
        const auto& normal = CClientInputController::C_SPEED_STEPS;
        const auto& warp = CClientInputController::C_WARP_SPEED_STEPS;
        const struct
        {
            bool warping;
            double speed;
            float fraction;
        } cases[] = {
            {false, 0.45, 8.5f / 9.0f}, {false, 0.6, 1.0f},   {false, 0.05, 1.0f / 9.0f}, {false, 0.495, 8.95f / 9.0f},
            {false, 0.0, 0.0f},         {false, -1.0, 0.0f},  {false, 0.5, 1.0f},         {true, 2.0, 1.0f / 9.0f},
            {true, 600.0, 4.5f / 9.0f}, {true, 300000.0, 1.0f},
        };
        for (const auto& c : cases)
        {
            EXPECT_NEAR(mapSpeedScale(c.warping ? warp : normal, c.speed), c.fraction, 1e-5f) << c.speed;
        }
        // The band's end on the dial at 0.45 km/s.
        const float m = mapSpeedScale(normal, 0.45);
        EXPECT_NEAR(0.6283185f * (1.0f - m) - 0.6283185f * m, -0.5585f, 1e-4f);
    }

    constexpr std::uint32_t C_W = 1920;
    constexpr std::uint32_t C_H = 1080;

    // A viewed ship with a hull of 1000 points, two fire groups without hardpoints and a body whose velocity the test
    // sets, in game with the test fonts; the overlay pass drawn into the HUD buffer and read back. The ring-only radar
    // style keeps the front and back discs away, so the left panels start at 80.
    class HUDInstrumentsTest : public CHUDTextFrameSuiteTest
    {
    protected:
        void SetUp() override
        {
            CHUDTextFrameSuiteTest::SetUp();
            m_client->m_settings.m_radar = 1;
            const std::string ship = m_folder / "Ship.xml";
            writeText(ship, "<Ship><CActorComponent/><CNodeComponent><TransformNode/></CNodeComponent><CHullComponent>"
                            "<HitPoints>1000</HitPoints></CHullComponent>"
                            "<CHardpointComponent><Group ID='0'/><Group ID='1'/></CHardpointComponent></Ship>");
            const std::string list = m_folder / "ActorsList.xml";
            writeText(list, "<ActorsList><ActorType ClassName='Ship' ConfigFile='" + ship + "'/></ActorsList>");
            m_actors = CRefPtr<CClientActorManager>::adopt(new CClientActorManager(m_application.get(), m_client.get()));
            ASSERT_TRUE(m_actors->loadActorClasses(CString(list.c_str())));
            m_client->m_actorManager = m_actors.get();
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            m_client->m_player->m_viewedActorID = 3;
            m_ship = m_actors->createActor(3, m_actors->findActorClass("Ship"));
            ASSERT_NE(m_ship, nullptr);
            // A body without a physics space: its velocity is the component's own.
            m_body = new CBodyComponent();
            m_body->setEntityManager(m_ship->m_entityMgr.get(), getComponentTypeID<CBodyComponent>());
            m_ship->addComponent(m_body);
            m_body->release();
        }

        void TearDown() override
        {
            if (m_pipe != nullptr)
            {
                m_pipe->endBatch();
            }
            m_root = nullptr;
            m_pipe = nullptr;
            m_ship = nullptr;
            if (m_actors != nullptr)
            {
                m_actors->removeAllActors();
            }
            m_client->m_actorManager = nullptr;
            m_client->m_player = nullptr;
            m_actors = nullptr;
            CHUDTextFrameSuiteTest::TearDown();
        }

        void setSpeed(double speed)
        {
            m_body->m_linearVelocity = SVec3DD(0.0, 0.0, speed);
        }

        // The overlay pass of one frame into the cleared HUD buffer.
        std::vector<std::uint8_t> overlay()
        {
            return drawn([this] { m_pipe->_renderOverlay(m_pipe->m_camera.get()); });
        }

        // Pixels of the rectangle (right and bottom outside) whose alpha differs by more than 1 between the two.
        static int differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::uint32_t x0,
                             std::uint32_t y0, std::uint32_t x1, std::uint32_t y1)
        {
            int count = 0;
            for (std::uint32_t y = y0; y < y1; ++y)
            {
                for (std::uint32_t x = x0; x < x1; ++x)
                {
                    count += std::abs(alpha(a, x, y) - alpha(b, x, y)) > 1 ? 1 : 0;
                }
            }
            return count;
        }

        static int red(const std::vector<std::uint8_t>& bytes, std::uint32_t x, std::uint32_t y)
        {
            return bytes[(std::size_t{y} * C_W + x) * 4];
        }

        static int green(const std::vector<std::uint8_t>& bytes, std::uint32_t x, std::uint32_t y)
        {
            return bytes[(std::size_t{y} * C_W + x) * 4 + 1];
        }

        static int alpha(const std::vector<std::uint8_t>& bytes, std::uint32_t x, std::uint32_t y)
        {
            return bytes[(std::size_t{y} * C_W + x) * 4 + 3];
        }

        // The largest alpha in a rectangle of pixels.
        static int brightest(const std::vector<std::uint8_t>& bytes, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                             std::uint32_t y1)
        {
            int most = 0;
            for (std::uint32_t y = y0; y < y1; ++y)
            {
                for (std::uint32_t x = x0; x < x1; ++x)
                {
                    most = std::max(most, alpha(bytes, x, y));
                }
            }
            return most;
        }

        template <class T> T* attach(T* component)
        {
            component->setEntityManager(m_ship->m_entityMgr.get(), getComponentTypeID<T>());
            m_ship->addComponent(component);
            component->release();
            return component;
        }

        CRefPtr<CClientActorManager> m_actors;
        CRefPtr<CMyEntity> m_ship;
        CBodyComponent* m_body = nullptr;
    };

    TEST_F(HUDInstrumentsTest, TheArmourAndSpeedBandsEndWhereTheirFractionsSay)
    {
        CHullComponent* hull = *m_ship->getComponent<CHullComponent>();
        ASSERT_NE(hull, nullptr);
        ASSERT_FLOAT_EQ(hull->m_maxHitPoints.getValue(), 1000.0f);
        m_pipe->m_armorGauge.m_value = 500.0f;
        setSpeed(0.45);
        const std::vector<std::uint8_t> pixels = overlay();
        ASSERT_EQ(pixels.size(), std::size_t{C_W} * C_H * 4);
        // Armour at half: radius 447.6 at pi - 0.019 lit, at pi + 0.019 untouched.
        EXPECT_GT(red(pixels, 512, 548), 200);
        EXPECT_EQ(red(pixels, 512, 531), 0);
        // Speed 0.45 km/s: the band reaches -0.5585; -0.541 lit, -0.580 untouched.
        EXPECT_GT(red(pixels, 1343, 309), 200);
        EXPECT_EQ(red(pixels, 1334, 294), 0);

        // Above its maximum the arc is full; at rest the speed band is gone.
        m_pipe->m_armorGauge.m_value = 1200.0f;
        setSpeed(0.0);
        const std::vector<std::uint8_t> full = overlay();
        EXPECT_GT(red(full, 512, 531), 200);
        EXPECT_EQ(red(full, 1343, 309), 0);

        // Observing: none of the ship's instruments.
        m_pipe->m_observing = true;
        const std::vector<std::uint8_t> observing = overlay();
        EXPECT_EQ(red(observing, 512, 548), 0);
        m_pipe->m_observing = false;
    }

    TEST_F(HUDInstrumentsTest, TheWarpTileShowsSteadyWhileWarpingAndBlinksInItsWarmUp)
    {
        CActorComponent* actorComp = *m_ship->getComponent<CActorComponent>();
        CWarpComponent* warp = attach(new CWarpComponent(actorComp));
        // The blink's low point: a blinking tile is invisible, a steady one is not.
        m_pipe->m_time = 0.7853982f;
        const struct
        {
            TWarpMode mode;
            std::uint16_t status;
            int warpAlpha;
            int assistAlpha;
        } cases[] = {
            {TWarpMode::None, 0, 0, 0},
            {TWarpMode::Warping, 0, 128, 0},
            {TWarpMode::Warmup, 0, 0, 0},
            {TWarpMode::None, 1, 0, 0},
        };
        for (const auto& c : cases)
        {
            warp->m_warpMode.setValue(c.mode);
            actorComp->m_actorStatus.setStoredValues(static_cast<TActorStatus>(c.status));
            const std::vector<std::uint8_t> pixels = overlay();
            EXPECT_NEAR(alpha(pixels, 1440, 116), c.warpAlpha, 1) << static_cast<int>(c.mode);
            EXPECT_NEAR(alpha(pixels, 1340, 80), c.assistAlpha, 1) << c.status;
        }
        // At the blink's high point the warm-up and the failed assists show at half alpha.
        m_pipe->m_time = 0.0f;
        warp->m_warpMode.setValue(TWarpMode::Warmup);
        actorComp->m_actorStatus.setStoredValues(static_cast<TActorStatus>(1));
        const std::vector<std::uint8_t> lit = overlay();
        EXPECT_NEAR(alpha(lit, 1440, 116), 128, 1);
        EXPECT_NEAR(alpha(lit, 1340, 80), 128, 1) << "flight assist";
        EXPECT_NEAR(alpha(lit, 1560, 80), 128, 1) << "reverse";
        EXPECT_EQ(alpha(lit, 1450, 80), 0) << "the light tile stays off";
        warp->m_warpMode.setValue(TWarpMode::None);
        actorComp->m_actorStatus.setStoredValues(static_cast<TActorStatus>(0));
    }

    TEST_F(HUDInstrumentsTest, GroupsWithoutHardpointsTakeTheirRowsButDrawNothing)
    {
        CHardpointComponent* hardpoints = *m_ship->getComponent<CHardpointComponent>();
        ASSERT_NE(hardpoints, nullptr);
        ASSERT_EQ(hardpoints->m_groups.getSize(), 2u);
        const std::vector<std::uint8_t> pixels = overlay();
        EXPECT_EQ(brightest(pixels, 100, 112, 320, 200), 0);
    }

    TEST_F(HUDInstrumentsTest, TheArmourAndSpeedTextsReadAsTheirValues)
    {
        m_pipe->m_armorGauge.m_value = 1200.0f;
        setSpeed(0.495);
        const std::vector<std::uint8_t> pixels = overlay();
        // The same texts drawn alone with the same fonts where the gauges put them: "value / maximum" from 530 on,
        // the speed ending at 1385, both with their tops at 535.
        CGUIFont* small = m_client->m_uiManager->getFont(20);
        CGUIFont* large = m_client->m_uiManager->getFont(28);
        ASSERT_NE(small, nullptr);
        ASSERT_NE(large, nullptr);
        const SColorF white(1.0f, 1.0f, 1.0f, 1.0f);
        const std::vector<std::uint8_t> expected = drawn([&] {
            m_pipe->drawShadowedText(small, 530.0f, 535.0f, CString("1200 / 1000"), white);
            m_pipe->drawShadowedText(large, 1385.0f - large->measureText(CString("495 m/s")), 535.0f,
                                     CString("495 m/s"), white);
        });
        const auto below = [](CGUIFont* font) { return 535u + static_cast<std::uint32_t>(font->getSize()) + 4u; };
        EXPECT_GT(brightest(expected, 526, 533, 760, below(small)), 50);
        EXPECT_EQ(differing(pixels, expected, 526, 533, 760, below(small)), 0);
        // Under the "Speed" label, left of the dial's ticks.
        EXPECT_GT(brightest(expected, 1150, 540, 1390, below(large)), 50);
        EXPECT_EQ(differing(pixels, expected, 1150, 540, 1390, below(large)), 0);
    }

    TEST_F(HUDInstrumentsTest, AFailedShieldTurnsEnemyAndTheHeatShowsFromFivePercent)
    {
        CActorComponent* actorComp = *m_ship->getComponent<CActorComponent>();
        CShieldComponent* shield = attach(new CShieldComponent(actorComp));
        shield->m_maxShieldPoints.setStoredValues(1000.0f);
        m_pipe->m_shieldGauge.m_value = 1000.0f;
        CEngineComponent* engine = attach(new CEngineComponent(actorComp));
        engine->m_maxHeatPoints.setStoredValues(1000.0f);
        // The full shield arc straight left of the centre, radius 464; the heat sliver at 0.6165 rad, radius 480.
        const std::uint32_t shieldX = 496;
        const std::uint32_t sliverX = 1352;
        const std::uint32_t sliverY = 817;

        m_pipe->m_heat = 49.0f;
        const std::vector<std::uint8_t> steady = overlay();
        EXPECT_GT(green(steady, shieldX, 540), 200);
        EXPECT_EQ(alpha(steady, sliverX, sliverY), 0) << "below 5 % no heat gauge at all";

        actorComp->m_actorStatus.setStoredValues(static_cast<TActorStatus>(0x20));
        m_pipe->m_heat = 50.0f;
        const std::vector<std::uint8_t> failed = overlay();
        EXPECT_GT(red(failed, shieldX, 540), 200);
        EXPECT_EQ(green(failed, shieldX, 540), 0);
        EXPECT_GT(red(failed, sliverX, sliverY), 200);
        // Past the sliver only the dark track.
        EXPECT_LT(red(failed, 1366, 795), 100);
        EXPECT_GT(alpha(failed, 1366, 795), 200);
        actorComp->m_actorStatus.setStoredValues(static_cast<TActorStatus>(0));
    }

    TEST_F(HUDInstrumentsTest, TheDebugViewNamesOnlyTheDrawnMountsWhereTheHelmetShowsThem)
    {
        CHardpointComponent* hardpoints = *m_ship->getComponent<CHardpointComponent>();
        CClientHardpointComponent* mounts = *m_ship->getComponent<CClientHardpointComponent>();
        ASSERT_NE(mounts, nullptr);
        // Two hardpoints ahead of the ship at the origin; only the right one's weapon is drawn.
        for (const char* name : {"hp_drawn", "hp_bare"})
        {
            SHardpointData record;
            record.m_created = 1;
            record.m_position = SVec3DD(std::string(name) == "hp_drawn" ? 2.0 : -2.0, 0.0, 10.0);
            record.m_name = name;
            hardpoints->m_hardpoints.add(std::move(record));
        }
        mounts->m_hardpoints.resize(2, SClientHardpointData());
        mounts->m_hardpoints[0].m_created = true;

        const std::vector<std::uint8_t> plain = overlay();
        m_pipe->m_worldDebugVisible = true;
        const std::vector<std::uint8_t> named = overlay();
        const CClientHelmet::SProjection at =
            m_pipe->getHelmet()->projectPoint(m_pipe->m_camera.get(), hardpoints->m_hardpoints[0].m_position);
        ASSERT_TRUE(at.m_hit);
        CGUIFont* font = m_client->m_uiManager->getFont(16);
        ASSERT_NE(font, nullptr);
        const float width = font->measureText(CString("hp_drawn"));
        const float x = at.m_coords.x * m_pipe->m_screenSize.x;
        const float y = at.m_coords.y * m_pipe->m_screenSize.y;
        const float height = static_cast<float>(font->getSize());
        // The name changes pixels only in its box, centred on the point's column and hanging from its row.
        std::size_t inside = 0;
        std::size_t outside = 0;
        for (std::uint32_t py = 0; py < C_H; ++py)
        {
            for (std::uint32_t px = 0; px < C_W; ++px)
            {
                const std::size_t k = (std::size_t{py} * C_W + px) * 4;
                if (plain[k] == named[k] && plain[k + 1] == named[k + 1] && plain[k + 2] == named[k + 2] &&
                    plain[k + 3] == named[k + 3])
                {
                    continue;
                }
                const bool boxed = px + 3.0f >= x - width * 0.5f && px <= x + width * 0.5f + 3.0f && py + 3.0f >= y &&
                                   py <= y + height * 1.5f;
                (boxed ? inside : outside) += 1;
            }
        }
        EXPECT_GT(inside, 20u);
        EXPECT_EQ(outside, 0u);
        EXPECT_GT(x, static_cast<float>(C_W) * 0.5f) << "the drawn mount lies to the right";
    }
} // namespace HUDInstrumentsTest
