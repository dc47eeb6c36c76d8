// The speed dial and the ship's gauges: the dial's scale on its own, and the overlay pass of a viewed ship read
// back from a 1920 x 1080 HUD buffer on the suite's Direct3D 11 stand-in, judged against angles and radii about
// the frame centre.
#include "Client/Tests/HUDFrameSuite.h"
#include "Client/Tests/GameDataAssets.h"
#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/CClientHardpointComponent.h"
#include "Client/CClient.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/CClientIcons.h"
#include "Client/GUI/CClientTargetSelector.h"
#include "Client/GUI/HUDFormats.h"
#include "Client/Input/CClientInputController.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/TestSupport/CTestClientWeaponManager.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/CGameMeshCache.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CHullComponent.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/Actors/CShieldComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IGUI/Text/CGUIFont.h"
#include "IKernel/TestSupport/CHeldTimerClock.h"
#include "IODEPhysics/CODEPhysics.h"
#include "IPhysics/CPhysicsSpace.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "Platform/Gdi/TestSupport/TestFonts.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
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
            const std::string rock = m_folder / "Rock.xml";
            writeText(rock, "<Rock><CActorComponent/><CNodeComponent><TransformNode/></CNodeComponent></Rock>");
            writeText(list, "<ActorsList><ActorType ClassName='Ship' ConfigFile='" + ship +
                                "'/><ActorType ClassName='Rock' ConfigFile='" + rock +
                                "'/><ActorType ClassName='Corvette' ConfigFile='$Dev/Config/Actors/Corvette.xml'/>"
                                "</ActorsList>");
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
            m_corvette = nullptr;
            m_rock = nullptr;
            if (m_actors != nullptr)
            {
                m_actors->removeAllActors();
            }
            m_client->m_actorManager = nullptr;
            m_client->m_player = nullptr;
            m_client->m_inputSystem = nullptr;
            m_actors = nullptr;
            if (m_weapons != nullptr)
            {
                m_client->m_weaponManager = nullptr;
                m_weapons->clear();
                m_weapons = nullptr;
            }
            m_client->m_meshCache = nullptr;
            m_assets.clear();
            m_locations = nullptr;
            m_application->m_physicsSpace = nullptr;
            m_application->m_physics = nullptr;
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

        // Pixels of the rectangle (right and bottom outside) of which a channel differs by more than 1 between
        // the two.
        static int differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::uint32_t x0,
                             std::uint32_t y0, std::uint32_t x1, std::uint32_t y1)
        {
            int count = 0;
            for (std::uint32_t y = y0; y < y1; ++y)
            {
                for (std::uint32_t x = x0; x < x1; ++x)
                {
                    const std::size_t k = (std::size_t{y} * C_W + x) * 4;
                    bool differs = false;
                    for (std::size_t c = 0; c < 4; ++c)
                    {
                        differs = differs || std::abs(int{a[k + c]} - int{b[k + c]}) > 1;
                    }
                    count += differs ? 1 : 0;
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

        // The game data's corvette, viewed in place of the suite's ship, with the data's weapons in its three
        // groups (Blaster, GimbalBlaster, Turret) and its engine on. Its body needs a physics space, its object
        // and weapons the data's meshes and particle systems, its sockets the mesh cache.
        CMyEntity* viewCorvette()
        {
            auto physics = CRefPtr<CODEPhysics>::adopt(new CODEPhysics(1.0f / 64.0f, 15.0f));
            m_application->m_physics = physics;
            m_application->m_physicsSpace = CRefPtr<CPhysicsSpace>::adopt(physics->createSpace());
            m_locations = std::make_unique<CResourceLocationManager>();
            m_assets = readGameDataAssets(sharedRenderer(), m_scene.get());
            EXPECT_FALSE(m_assets.empty());
            m_client->m_meshCache = CRefPtr<CGameMeshCache>::adopt(new CGameMeshCache(m_client.get()));
            m_weapons = CRefPtr<CTestClientWeaponManager>::adopt(new CTestClientWeaponManager(m_client.get()));
            EXPECT_TRUE(m_weapons->loadWeapons("$Dev/Config/Weapons.xml"));
            m_client->m_weaponManager = m_weapons;
            m_corvette = m_actors->createActor(4, m_actors->findActorClass("Corvette"));
            EXPECT_NE(m_corvette, nullptr);
            if (m_corvette == nullptr)
            {
                return nullptr;
            }
            (*m_corvette->getComponent<CEngineComponent>())->m_powerState.setStoredValues(TPowerState::On);
            m_client->m_player->m_viewedActorID = 4;
            return m_corvette.get();
        }

        // A planet actor of the radius at the origin, the viewed ship's closest, with the atmospheric speed limit.
        CPlanetComponent* nearPlanet(double radius, double limit)
        {
            m_rock = m_actors->createActor(5, m_actors->findActorClass("Rock"));
            auto* planet = new CPlanetComponent();
            planet->setEntityManager(m_rock->m_entityMgr.get(), getComponentTypeID<CPlanetComponent>());
            m_rock->addComponent(planet);
            planet->release();
            planet->Radius = radius;
            m_client->m_player->m_viewedPlanetID = 5;
            m_client->m_player->m_viewedSpeedLimit = limit;
            return planet;
        }

        // The active control scheme, made on first use.
        CClientInputController& scheme()
        {
            if (m_client->m_inputSystem == nullptr)
            {
                m_client->m_inputSystem = CRefPtr<CClientInputSystem>::adopt(new CClientInputSystem(m_client.get()));
            }
            return *m_client->m_inputSystem->getController();
        }

        // Gives the icon table an icon of this name with another's picture: the game data's atlas draws only some
        // of the instruments' icons.
        void aliasIcon(const char* name, const char* picture)
        {
            const SClientIcon* found = m_pipe->m_icons->find(CNameTag(picture).getID());
            ASSERT_NE(found, nullptr) << picture;
            SClientIcon icon = *found;
            icon.m_id = CNameTag(name).getID();
            m_pipe->m_icons->m_icons[icon.m_id] = icon;
        }

        // A pixel of the frame at the angle and radius about the frame centre.
        static std::array<int, 4> onDial(const std::vector<std::uint8_t>& bytes, float angle, float radius)
        {
            const auto x = static_cast<std::uint32_t>(std::lround(960.0f + radius * std::cos(angle)));
            const auto y = static_cast<std::uint32_t>(std::lround(540.0f + radius * std::sin(angle)));
            const std::uint8_t* at = bytes.data() + (std::size_t{y} * C_W + x) * 4;
            return {at[0], at[1], at[2], at[3]};
        }

        CRefPtr<CClientActorManager> m_actors;
        CRefPtr<CMyEntity> m_ship;
        CRefPtr<CMyEntity> m_corvette;
        CRefPtr<CMyEntity> m_rock;
        CBodyComponent* m_body = nullptr;
        CRefPtr<CTestClientWeaponManager> m_weapons;
        std::unique_ptr<CResourceLocationManager> m_locations;
        std::vector<CRefPtr<CNamed>> m_assets;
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

        // A maximum of 0: an empty arc for 0, a full one for any positive value.
        hull->m_maxHitPoints.setStoredValues(0.0f);
        m_pipe->m_armorGauge.m_value = 0.0f;
        EXPECT_EQ(red(overlay(), 512, 548), 0);
        m_pipe->m_armorGauge.m_value = 1.0f;
        EXPECT_GT(red(overlay(), 512, 531), 200);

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

        // Status bit 2 blinks the armour tile at (320, 50) in the hit colour, only on a ship with a hull.
        actorComp->m_actorStatus.setStoredValues(static_cast<TActorStatus>(0x4));
        EXPECT_NEAR(alpha(overlay(), 370, 80), 128, 1) << "armour";
        m_rock = m_actors->createActor(5, m_actors->findActorClass("Rock"));
        ASSERT_NE(m_rock, nullptr);
        (*m_rock->getComponent<CActorComponent>())->m_actorStatus.setStoredValues(static_cast<TActorStatus>(0x4));
        m_client->m_player->m_viewedActorID = 5;
        EXPECT_EQ(alpha(overlay(), 370, 80), 0) << "no hull, no armour tile";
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

    TEST_F(HUDInstrumentsTest, AFailedShieldTurnsEnemyWithoutItsRechargeLineAndTheHeatShowsFromFivePercent)
    {
        CActorComponent* actorComp = *m_ship->getComponent<CActorComponent>();
        CShieldComponent* shield = attach(new CShieldComponent(actorComp));
        shield->m_maxShieldPoints.setStoredValues(1000.0f);
        m_pipe->m_shieldGauge.m_value = 1000.0f;
        CEngineComponent* engine = attach(new CEngineComponent(actorComp));
        engine->m_maxHeatPoints.setStoredValues(1000.0f);
        engine->m_powerState.setStoredValues(TPowerState::On);
        shield->m_rechargeRate = 25.0f;
        // The full shield arc straight left of the centre, radius 464; the heat sliver at 0.6165 rad, radius 480.
        const std::uint32_t shieldX = 496;
        const std::uint32_t sliverX = 1352;
        const std::uint32_t sliverY = 817;
        // The shield's texts right-aligned to 480 from 530, the recharge rate's line under its value, against the
        // same texts drawn alone.
        CGUIFont* font = m_client->m_uiManager->getFont(20);
        ASSERT_NE(font, nullptr);
        const float h = static_cast<float>(font->getSize());
        const auto texts = [&](const SColorF& color, bool rate) {
            return drawn([&] {
                m_pipe->drawShadowedText(font, 480.0f - font->measureText(CString("1000 / 1000")), 530.0f,
                                         CString("1000 / 1000"), color);
                if (rate)
                {
                    m_pipe->drawShadowedText(font, 480.0f - font->measureText(CString("+25")), 530.0f + h,
                                             CString("+25"), color);
                }
            });
        };
        const auto textBottom = static_cast<std::uint32_t>(530.0f + 2.0f * h) + 6u;

        m_pipe->m_heat = 49.0f;
        CShieldComponent::updateShield(0.1f, m_ship.get());
        const std::vector<std::uint8_t> steady = overlay();
        EXPECT_GT(green(steady, shieldX, 540), 200);
        EXPECT_EQ(alpha(steady, sliverX, sliverY), 0) << "below 5 % no heat gauge at all";
        const std::vector<std::uint8_t> steadyTexts = texts(SColorF(1.0f, 1.0f, 1.0f, 1.0f), true);
        EXPECT_GT(brightest(steadyTexts, 380, static_cast<std::uint32_t>(530.0f + h) + 2u, 484, textBottom), 10);
        EXPECT_EQ(differing(steady, steadyTexts, 380, 526, 484, textBottom), 0);

        // A failed shield recharges at 0: its line goes.
        actorComp->m_actorStatus.setStoredValues(static_cast<TActorStatus>(0x20));
        CShieldComponent::updateShield(0.1f, m_ship.get());
        m_pipe->m_heat = 50.0f;
        const std::vector<std::uint8_t> failed = overlay();
        EXPECT_EQ(differing(failed, texts(m_pipe->m_enemyColor, false), 380, 526, 484, textBottom), 0);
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

    // One weapon row's texts where the panel puts them: "ready / hardpoints" at 132 and the ammunition at 256,
    // centred on the row's middle, with their shadows.
    struct SWeaponRowText
    {
        std::uint32_t row;
        const char* count;
        const char* ammo;
        SColorF color;
    };

    constexpr float C_WEAPONS_TOP = 116.0f;

    // The corvette's groups as the game data arm them, then its three mounts gathered into its first group:
    // a mount out of ammunition, the group unarmed, every mount out of action, a shot, then moved to the last
    // group behind two empty ones. The rows' texts against
    // the same texts drawn alone in the row's colour, away from the icons; the frames' top-left corners by their
    // colour.
    TEST_F(HUDInstrumentsTest, TheCorvettesWeaponRowsCountTheReadyMountsColourTheirStateAndFlashAfterAShot)
    {
        CMyEntity* ship = viewCorvette();
        ASSERT_NE(ship, nullptr);
        CHardpointComponent* hardpoints = *ship->getComponent<CHardpointComponent>();
        ASSERT_NE(hardpoints, nullptr);
        ASSERT_EQ(hardpoints->m_groups.getSize(), 3u);
        ASSERT_EQ(hardpoints->m_hardpoints.getSize(), 3u);
        EXPECT_GT(hardpoints->m_hardpoints[0].m_shotTimer.getElapsed(), 1.0f) << "a mount that never fired";
        // Energy weapons: each mount's ammunition is the engine's energy, above 16 bits.
        (*ship->getComponent<CEngineComponent>())->m_energyPoints.setStoredValues(70000.0f);
        ASSERT_EQ(hardpoints->getHardpointAmmo(0), 70000u);
        m_pipe->m_color = SColorF(0.0f, 1.0f, 0.0f, 1.0f);
        m_pipe->m_enemyColor = SColorF(1.0f, 0.0f, 0.0f, 1.0f);
        m_pipe->m_hitColor = SColorF(0.0f, 0.0f, 1.0f, 1.0f);
        CGUIFont* font = m_client->m_uiManager->getFont(16);
        ASSERT_NE(font, nullptr);
        const float h = static_cast<float>(font->getSize());

        // frames: per row, the channel (0 red, 1 green, 2 blue) that lights its frame, -1 for no frame.
        const auto check = [&](const char* what, const std::vector<SWeaponRowText>& rows, std::array<int, 3> frames) {
            const std::vector<std::uint8_t> pixels = overlay();
            const std::vector<std::uint8_t> expected = drawn([&] {
                for (const SWeaponRowText& row : rows)
                {
                    const float y = C_WEAPONS_TOP + 28.0f * static_cast<float>(row.row) + 14.0f - h * 0.5f;
                    m_pipe->drawShadowedText(font, 132.0f, y, CString(row.count), row.color);
                    m_pipe->drawShadowedText(font, 256.0f, y, CString(row.ammo), row.color);
                }
            });
            const std::uint32_t bottom = static_cast<std::uint32_t>(C_WEAPONS_TOP) + 28u * 3u + 4u;
            EXPECT_GT(brightest(expected, 128, 116, 166, bottom), 10) << what;
            EXPECT_EQ(differing(pixels, expected, 128, 112, 166, bottom), 0) << what;
            EXPECT_EQ(differing(pixels, expected, 252, 112, 296, bottom), 0) << what;
            for (std::uint32_t k = 0; k < 3; ++k)
            {
                // The frame's top edge from (106, t) to (114, t), t two below the row's top.
                const std::uint32_t t = static_cast<std::uint32_t>(C_WEAPONS_TOP) + 28u * k + 2u;
                std::array<int, 4> corner{0, 0, 0, 0};
                for (std::uint32_t y = t - 1; y <= t; ++y)
                {
                    const std::array<int, 4> at = pixel(pixels, 110, y);
                    corner = at[3] > corner[3] ? at : corner;
                }
                EXPECT_EQ(corner[3] > 200, frames[k] >= 0) << what << ", row " << k;
                for (int c = 0; frames[k] >= 0 && c < 3; ++c)
                {
                    EXPECT_EQ(corner[static_cast<std::size_t>(c)] > 200, c == frames[k])
                        << what << ", row " << k << ", channel " << c;
                }
            }
        };
        const SColorF normal(0.0f, 1.0f, 0.0f, 1.0f);
        const SColorF enemy(1.0f, 0.0f, 0.0f, 1.0f);
        // The data's loadout: the first group of each type armed, the second Primary group not, at a quarter.
        check("as loaded",
              {{0, "1 / 1", "4464", normal}, {1, "0 / 1", "4464", SColorF(0.0f, 0.25f, 0.0f, 0.25f)},
               {2, "1 / 1", "4464", normal}},
              {1, -1, 1});

        // One group of three, as a loadout of three mounts in one group has it; the other two groups empty.
        for (std::uint32_t g = 1; g < 3; ++g)
        {
            hardpoints->m_groups[g].m_hardpoints.clear();
        }
        for (std::uint32_t i = 1; i < 3; ++i)
        {
            SHardpointData& mount = hardpoints->m_hardpoints[i];
            const std::uint32_t weapon = mount.getWeaponID();
            mount.m_weapon->setStoredValues(0x0FFF);
            ASSERT_TRUE(hardpoints->setHardpointWeapon(i, weapon, 0, 0));
        }
        ASSERT_EQ(hardpoints->m_groups[0].m_hardpoints.getSize(), 3u);
        // 3 x 70000 = 210000, of which 13392 in the low 16 bits.
        check("three ready", {{0, "3 / 3", "13392", normal}}, {1, -1, -1});

        hardpoints->m_hardpoints[2].m_hasAmmo = 0;
        check("one out of ammunition", {{0, "2 / 3", "13392", enemy}}, {0, -1, -1});

        auto& props = *hardpoints->m_groups[0].m_props;
        props.setStoredValues(static_cast<std::uint8_t>(props.getValue() & ~1u));
        check("unarmed", {{0, "0 / 3", "13392", SColorF(0.25f, 0.0f, 0.0f, 0.25f)}}, {-1, -1, -1});

        props.setStoredValues(static_cast<std::uint8_t>(props.getValue() | 1u));
        hardpoints->m_hardpoints[2].m_hasAmmo = 1;
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            SHardpointData& mount = hardpoints->m_hardpoints[i];
            mount.m_weapon->setStoredValues(static_cast<std::uint16_t>(mount.m_weapon->getValue() | 0x1000u));
        }
        check("all out of action", {{0, "3 / 3", "13392", SColorF(0.0f, 0.0f, 1.0f, 1.0f)}}, {2, -1, -1});

        // A shot of one mount: 0.05 s later the row is 3 e^-0.5 + 1 = 2.82 times its colour, from 0.1 s on it is
        // back. This thread's clock stands still while the frame is drawn, so the frame shows the shot at 0.05 s
        // however long it takes to draw. A dim colour keeps the flash from saturating.
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            SHardpointData& mount = hardpoints->m_hardpoints[i];
            mount.m_weapon->setStoredValues(static_cast<std::uint16_t>(mount.m_weapon->getValue() & ~0x1000u));
        }
        const SColorF base(0.1f, 0.3f, 0.1f, 0.3f);
        m_pipe->m_color = base;
        const auto row = [&](float factor) {
            return drawn([&] {
                const SColorF color = CHUDPipe::scaleColor(base, factor);
                const float y = C_WEAPONS_TOP + 14.0f - h * 0.5f;
                m_pipe->drawShadowedText(font, 132.0f, y, CString("3 / 3"), color);
                m_pipe->drawShadowedText(font, 256.0f, y, CString("13392"), color);
            });
        };
        const std::vector<std::uint8_t> steady = row(1.0f);
        CHeldTimerClock clock;
        CTimer& shot = hardpoints->m_hardpoints[1].m_shotTimer;
        shot.start();
        clock.advance(0.05);
        const std::vector<std::uint8_t> flashed = drawn([&] { m_pipe->_renderOverlay(m_pipe->m_camera.get()); });
        const std::vector<std::uint8_t> expected = row(3.0f * std::exp(-0.5f) + 1.0f);
        int brighter = 0;
        int outside = 0;
        for (std::uint32_t y = 112; y < 144; ++y)
        {
            for (const auto& [x0, x1] : {std::pair<std::uint32_t, std::uint32_t>{128, 166}, {252, 296}})
            {
                for (std::uint32_t x = x0; x < x1; ++x)
                {
                    const int g = green(flashed, x, y);
                    outside += std::abs(g - green(expected, x, y)) > 1 ? 1 : 0;
                    brighter += g > green(steady, x, y) + 1 ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(outside, 0);
        EXPECT_GT(brighter, 20);
        clock.advance(0.05);
        const std::vector<std::uint8_t> later = overlay();
        EXPECT_EQ(differing(later, steady, 128, 112, 166, 144), 0);
        EXPECT_EQ(differing(later, steady, 252, 112, 296, 144), 0);

        // Emptied groups keep their rows: the three mounts in the last group are drawn in its row, 56 down.
        m_pipe->m_color = normal;
        hardpoints->m_groups[0].m_hardpoints.clear();
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            SHardpointData& mount = hardpoints->m_hardpoints[i];
            const std::uint32_t weapon = mount.getWeaponID();
            mount.m_weapon->setStoredValues(0x0FFF);
            ASSERT_TRUE(hardpoints->setHardpointWeapon(i, weapon, 2, 0));
        }
        check("in the last group", {{2, "3 / 3", "13392", normal}}, {-1, -1, 1});
    }

    // Markers on the dial at rest, where no band covers them, read at radius 438 (inside the ticks): the warp
    // threshold in blue, the maximum speed of a ship without propulsion in grey at the lower end, the throttle in
    // white only with the assists on and not in a formation 1 to 3 with a target found, whose approach markers
    // (0 without propulsion) then lie over the grey one, its texts whatever the assists; while warping the dial's
    // colour is the neutral one, the grey marker is gone and the throttle marker shows the warp target on the
    // warp scale.
    TEST_F(HUDInstrumentsTest, TheDialsMarkersFollowTheWarpTheAssistsAndTheFormation)
    {
        CActorComponent* actorComp = *m_ship->getComponent<CActorComponent>();
        CWarpComponent* warp = attach(new CWarpComponent(actorComp));
        CClientInputController& controls = scheme();
        controls.m_targetSpeed = 0.2;
        controls.m_targetWarpSpeed = 10.0;
        m_rock = m_actors->createActor(5, m_actors->findActorClass("Rock"));
        m_pipe->m_color = SColorF(0.0f, 1.0f, 0.0f, 1.0f);
        const auto angle = [](float fraction) { return 0.6283185f * (1.0f - 2.0f * fraction); };
        const float lowEnd = angle(0.0f) - 0.002f;
        const struct
        {
            bool warping;
            bool assist;
            std::uint8_t formation;
            bool target;
            bool throttleShown;
        } cases[] = {
            {false, true, 0, false, true},  {false, false, 0, false, false}, {false, true, 1, true, false},
            {false, true, 3, true, false},  {false, true, 2, false, true},   {false, true, 4, true, true},
            {true, false, 1, false, true},
        };
        CGUIFont* large = m_client->m_uiManager->getFont(28);
        ASSERT_NE(large, nullptr);
        // The throttle's texts, right-aligned to 1385 above the speed, left of the dial.
        const std::uint32_t textTop =
            535u - static_cast<std::uint32_t>(1.75f * static_cast<float>(large->getSize())) - 20u;
        std::vector<std::uint8_t> assisted;
        for (const auto& c : cases)
        {
            const std::string what = std::string(c.warping ? "warping" : "flying") + (c.assist ? ", assisted" : "") +
                                     ", formation " + std::to_string(c.formation) + (c.target ? ", target" : "");
            warp->m_warpMode.setValue(c.warping ? TWarpMode::Warping : TWarpMode::None);
            setSpeed(c.warping ? 600.0 : 0.0);
            controls.m_autoAssist = c.assist;
            controls.m_formationMode = c.formation;
            m_pipe->getTargetSelector()->setTarget(c.target ? 5u : 0xFFFFFFFFu);
            const std::vector<std::uint8_t> pixels = overlay();
            if (!c.warping && c.formation == 0)
            {
                // Without the assists the marker goes, the texts stay.
                EXPECT_GT(brightest(pixels, 1150, textTop, 1390, 535), 50) << what;
                if (assisted.empty())
                {
                    assisted = pixels;
                }
                EXPECT_EQ(differing(assisted, pixels, 1150, textTop, 1390, 535), 0) << what;
            }
            // The throttle: 0.2 km/s at 4/9 of the dial, or 10 km/s at 2/9 of the warp scale.
            const std::array<int, 4> throttle = onDial(pixels, angle(c.warping ? 2.0f / 9.0f : 4.0f / 9.0f), 438.0f);
            EXPECT_EQ(throttle[0] > 200 && throttle[1] > 200 && throttle[2] > 200, c.throttleShown) << what;
            if (!c.throttleShown)
            {
                EXPECT_EQ(throttle[3], 0) << what;
            }
            const std::array<int, 4> low = onDial(pixels, lowEnd, 438.0f);
            if (c.warping)
            {
                // The warp speed, 600 km/s, at the middle of the warp scale, with the band up to it in grey.
                const std::array<int, 4> blue = onDial(pixels, angle(0.5f), 438.0f);
                EXPECT_GT(blue[2], 200) << what;
                EXPECT_LT(blue[0], 100) << what;
                const std::array<int, 4> band = onDial(pixels, 0.3f, 447.0f);
                EXPECT_GT(band[1], 100) << what;
                EXPECT_EQ(band[0], band[1]) << what << ": the neutral colour";
                EXPECT_EQ(band[2], band[1]) << what;
                EXPECT_EQ(low[3], 0) << what << ": no maximum-speed marker";
                continue;
            }
            // The threshold, 0.495 km/s, at 8.95/9.
            const std::array<int, 4> blue = onDial(pixels, angle(8.95f / 9.0f), 438.0f);
            EXPECT_GT(blue[2], 200) << what;
            EXPECT_LT(blue[0], 100) << what;
            EXPECT_LT(blue[1], blue[2]) << what;
            if (c.target)
            {
                // The approach marker, drawn after the target's, in (1, 0.1, 0).
                EXPECT_GT(low[0], 200) << what;
                EXPECT_LT(low[1], 120) << what;
                EXPECT_EQ(low[2], 0) << what;
            }
            else
            {
                EXPECT_GT(low[0], 100) << what;
                EXPECT_LT(low[0], 220) << what;
                EXPECT_EQ(low[0], low[1]) << what << ": grey";
                EXPECT_EQ(low[0], low[2]) << what;
            }
        }
        warp->m_warpMode.setValue(TWarpMode::None);
    }

    // Near a planet of radius 10 the altitude shows up to five radii (50 km) and is gone just beyond; the
    // frame with it is the frame without it plus the text drawn alone, right-aligned to 1335 from 250. The
    // "AirSpeed" icon blinks from 95 % of the atmospheric limit, never with the limit at the top of the scale.
    TEST_F(HUDInstrumentsTest, TheAltitudeShowsWithinFiveRadiiAndTheAirSpeedIconFrom95Percent)
    {
        aliasIcon("AirSpeed", "LargeBlob");
        CPlanetComponent* planet = nearPlanet(10.0, 0.3);
        CActorComponent* actorComp = *m_ship->getComponent<CActorComponent>();
        m_pipe->m_time = 0.0f;
        actorComp->setPosition(SVec3DD(0.0, 0.0, 60.0005), 1);
        const std::vector<std::uint8_t> beyond = overlay();
        actorComp->setPosition(SVec3DD(0.0, 0.0, 59.9995), 1);
        ASSERT_NEAR(planet->getAltitude(actorComp->getPosition()), 49.9995, 1e-9);
        const std::vector<std::uint8_t> within = overlay();
        CGUIFont* large = m_client->m_uiManager->getFont(28);
        ASSERT_NE(large, nullptr);
        const CString text = CString("Alt: ") + formatDistance(49.9995);
        const std::vector<std::uint8_t> alone = drawn([&] {
            m_pipe->drawShadowedText(large, 1335.0f - large->measureText(text), 250.0f, text,
                                     SColorF(1.0f, 1.0f, 1.0f, 1.0f));
        });
        const std::uint32_t bottom = 250u + static_cast<std::uint32_t>(large->getSize()) + 6u;
        EXPECT_GT(brightest(alone, 1100, 246, 1340, bottom), 50);
        EXPECT_EQ(brightest(beyond, 1100, 246, 1340, 270), 0) << "no altitude beyond five radii";
        // Above the dial's upper end (y 275) the text is all there is.
        EXPECT_EQ(differing(within, alone, 1100, 246, 1340, 272), 0);

        // The icon from (1323, 232) to (1347, 256): the enemy colour at the blink's top.
        const std::vector<std::uint8_t> icon = drawn([&] {
            m_pipe->drawIcon(1323.0f, 232.0f, 1347.0f, 256.0f, CNameTag("AirSpeed").getID(), m_pipe->m_enemyColor, 0.0f);
        });
        ASSERT_GT(brightest(icon, 1320, 229, 1350, 250), 50);
        actorComp->setPosition(SVec3DD(0.0, 0.0, 100.0), 1);
        const struct
        {
            double limit;
            double speed;
            bool shown;
        } cases[] = {
            {0.3, 0.286, true}, {0.3, 0.284, false}, {0.5, 0.6, false}, {0.0, 0.6, false},
        };
        for (const auto& c : cases)
        {
            m_client->m_player->m_viewedSpeedLimit = c.limit;
            setSpeed(c.speed);
            const std::vector<std::uint8_t> pixels = overlay();
            if (c.shown)
            {
                EXPECT_EQ(differing(pixels, icon, 1320, 229, 1350, 250), 0) << c.limit << " " << c.speed;
            }
            else
            {
                EXPECT_EQ(brightest(pixels, 1320, 229, 1350, 250), 0) << c.limit << " " << c.speed;
            }
        }
    }

    // The emission graph's box from (110, 80) to (300, 110) with its grid of 16 x 4 cells; a flag of another
    // team raises the alarm: the grid in the enemy colour, the box grown by 3 at the breath's top. The left part
    // of the box, away from the value's text, against the grid drawn alone.
    TEST_F(HUDInstrumentsTest, AnotherTeamsFlagTurnsTheEmissionGraphEnemyAndItsBoxBreathes)
    {
        CActorComponent* actorComp = *m_ship->getComponent<CActorComponent>();
        actorComp->m_teamID.setStoredValues(0);
        m_pipe->m_color = SColorF(0.0f, 1.0f, 0.0f, 1.0f);
        m_pipe->m_time = 0.0f;
        const struct
        {
            std::uint32_t flag;
            bool alarm;
        } cases[] = {{3, false}, {0, false}, {1, true}, {2, true}};
        for (const auto& c : cases)
        {
            for (std::uint32_t i = 0; i < 3; ++i)
            {
                m_client->m_player->m_teamFlags[i] = i == c.flag;
            }
            const std::vector<std::uint8_t> pixels = overlay();
            const float m = c.alarm ? 3.0f : 0.0f;
            const SColorF base = c.alarm ? m_pipe->m_enemyColor : m_pipe->m_color;
            const std::vector<std::uint8_t> grid = drawn([&] {
                m_pipe->beginUntextured();
                m_pipe->drawGrid(110.0f - m, 80.0f - m, 300.0f + m, 110.0f + m, 16, 4,
                                 SColorF(base.r, base.g, base.b, 0.25f * base.a));
            });
            EXPECT_GT(brightest(grid, 100, 70, 200, 116), 0) << c.flag;
            EXPECT_EQ(differing(pixels, grid, 100, 70, 200, 116), 0) << c.flag;
        }
    }
} // namespace HUDInstrumentsTest
