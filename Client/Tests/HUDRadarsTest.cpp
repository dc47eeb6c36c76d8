// The three radars: the range, the sphere's placement and the styling steps on their own; the entries each radar
// keeps for a viewed ship in front of a camera at the origin; and whole HUD frames at 1920 x 1080 read back from the
// HUD buffer on the suite's Direct3D 11 stand-in.
#include "Client/Tests/HUDFrameSuite.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "Client/Actors/CClientActorManager.h"
#include "Client/CClient.h"
#include "Client/GUI/CClientTargetSelector.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/GUI/Radars/CClientFrontBackRadar.h"
#include "Client/GUI/Radars/CClientRingRadar.h"
#include "Client/GUI/Radars/CClientSphericalRadar.h"
#include "Client/Input/CClientInputController.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IInput/CInputMapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace HUDRadarsTest
{
    TEST(HUDRadarStylingTest, TheRangeGrowsWithTheSquareRootOfTheSpeedAboveOne)
    {
        const struct
        {
            double speed;
            double range;
        } cases[] = {{0.0, 25.0}, {0.5, 25.0}, {1.0, 25.0}, {2.0, 26.0}, {101.0, 35.0}, {10001.0, 125.0}};
        for (const auto& c : cases)
        {
            EXPECT_DOUBLE_EQ(CClientRadar::rangeForSpeed(c.speed), c.range) << c.speed;
        }
    }

    TEST(HUDRadarStylingTest, TheSphereMovesGrowsAndTiltsWithItsExpansion)
    {
        const struct
        {
            float expansion;
            float centreY;
            float radius;
            float tiltDegrees;
        } cases[] = {{0.0f, -0.009f, 0.0035f, -7.5f}, {0.5f, -0.0045f, 0.00575f, -18.75f}, {1.0f, 0.0f, 0.008f, -30.0f}};
        for (const auto& c : cases)
        {
            const CClientSphericalRadar::SPlacement place = CClientSphericalRadar::placement(c.expansion);
            EXPECT_FLOAT_EQ(place.m_centre.x, 0.0f);
            EXPECT_NEAR(place.m_centre.y, c.centreY, 1e-7f) << c.expansion;
            EXPECT_FLOAT_EQ(place.m_centre.z, 0.02f);
            EXPECT_NEAR(place.m_radius, c.radius, 1e-7f) << c.expansion;
            EXPECT_NEAR(place.m_tilt * 180.0f / 3.14159265f, c.tiltDegrees, 1e-4f) << c.expansion;
        }
    }

    TEST(HUDRadarStylingTest, ANewIndicatorStartsSixTimesLargerAndInvisibleAndAMessageThrobs)
    {
        SClientIndicatorInfo indicator;
        SColorF color(0.2f, 0.4f, 0.2f, 0.8f);
        float size = 10.0f;
        CClientRadar::fade(color, size, indicator);
        EXPECT_FLOAT_EQ(size, 60.0f);
        EXPECT_FLOAT_EQ(color.a, 0.0f);
        indicator.m_age = 0.25f;
        color.a = 0.8f;
        size = 10.0f;
        CClientRadar::fade(color, size, indicator);
        EXPECT_FLOAT_EQ(size, 10.0f);
        EXPECT_FLOAT_EQ(color.a, 0.8f);

        // At 5 t + pi = 2 pi the throb peaks: alpha 1, twice the size, the hue at full saturation and value.
        indicator.m_messageTimer = 3.14159265f / 5.0f;
        CClientRadar::pulse(color, size, indicator);
        EXPECT_NEAR(size, 20.0f, 1e-4f);
        EXPECT_NEAR(color.a, 1.0f, 1e-6f);
        EXPECT_NEAR(color.r, 0.0f, 1e-5f);
        EXPECT_NEAR(color.g, 1.0f, 1e-5f);
        EXPECT_NEAR(color.b, 0.0f, 1e-5f);
        // A stopped timer leaves both alone.
        indicator.m_messageTimer = 0.0f;
        CClientRadar::pulse(color, size, indicator);
        EXPECT_NEAR(size, 20.0f, 1e-4f);

        // Missiles and torpedoes turn half a revolution per second, nothing else does.
        EXPECT_FLOAT_EQ(CClientRadar::spinAngle(CClientRadar::C_TYPE_MISSILE, 1.0f), 3.14159265f);
        EXPECT_FLOAT_EQ(CClientRadar::spinAngle(CClientRadar::C_TYPE_TORPEDO, 0.5f), 3.14159265f * 0.5f);
        EXPECT_FLOAT_EQ(CClientRadar::spinAngle(1, 1.0f), 0.0f);

        // Labels: the target always, a highlighted actor up to 100 away.
        EXPECT_TRUE(CClientRingRadar::hasLabel(true, false, 5000.0f));
        EXPECT_TRUE(CClientRingRadar::hasLabel(false, true, 100.0f));
        EXPECT_FALSE(CClientRingRadar::hasLabel(false, true, 100.5f));
        EXPECT_FALSE(CClientRingRadar::hasLabel(false, false, 10.0f));
    }

    // A viewed ship (id 3) at the origin, in game, in front of a scene camera at the origin looking along +z, with the
    // fixture's HUD pipe; indicators are written straight into the indicators manager's slots.
    class HUDRadarsTest : public CHUDTextFrameSuiteTest
    {
    protected:
        static constexpr std::uint32_t C_VIEWER = 3;

        void SetUp() override
        {
            CHUDTextFrameSuiteTest::SetUp();
            const std::string ship = m_folder / "Ship.xml";
            writeText(ship, "<Ship><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>"
                            "<CNodeComponent><TransformNode/></CNodeComponent></Ship>");
            const std::string list = m_folder / "ActorsList.xml";
            writeText(list, "<ActorsList><ActorType ClassName='Ship' ConfigFile='" + ship + "'/></ActorsList>");
            m_actors = CRefPtr<CClientActorManager>::adopt(new CClientActorManager(m_application.get(), m_client.get()));
            ASSERT_TRUE(m_actors->loadActorClasses(CString(list.c_str())));
            m_client->m_actorManager = m_actors.get();
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            m_client->m_player->m_viewedActorID = C_VIEWER;
            m_ship = m_actors->createActor(C_VIEWER, m_actors->findActorClass("Ship"));
            ASSERT_NE(m_ship, nullptr);
            m_body = new CBodyComponent();
            m_body->setEntityManager(m_ship->m_entityMgr.get(), getComponentTypeID<CBodyComponent>());
            m_ship->addComponent(m_body);
            m_body->release();
            m_application->m_camera = m_camera;
            m_client->m_settings.m_radar = 0;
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
            m_client->m_inputSystem = nullptr;
            m_application->m_inputMapper = nullptr;
            m_application->m_camera = nullptr;
            m_client->m_actorManager = nullptr;
            m_client->m_player = nullptr;
            m_actors = nullptr;
            CHUDTextFrameSuiteTest::TearDown();
        }

        // An active slot with its markers on, settled (no fade), of size 1, m_distance its distance from the ship.
        SClientIndicatorInfo& put(std::uint32_t id, std::uint8_t type, const SVec3DD& position)
        {
            CArray<SClientIndicatorInfo>& slots = m_pipe->getIndicators()->getIndicators();
            if (slots.getSize() <= id)
            {
                slots.setSize(id + 1);
            }
            SClientIndicatorInfo& slot = slots[id];
            slot = SClientIndicatorInfo();
            slot.m_active = 1;
            slot.m_actorID = id;
            slot.m_type = type;
            slot.m_position = position;
            slot.m_distance = position.length();
            slot.m_size = 1.0;
            slot.m_age = 1.0f;
            slot.m_displayFlags = TIndicatorDisplayFlags::MarkerExploration | TIndicatorDisplayFlags::MarkerCombat;
            return slot;
        }

        void clearIndicators() { m_pipe->getIndicators()->getIndicators().clear(); }

        void setTarget(std::uint32_t id) { m_pipe->getTargetSelector()->m_targetActorID = id; }

        void updateRadars(float dt)
        {
            m_pipe->m_sphericalRadar->update(dt);
            m_pipe->m_ringRadar->update(dt);
            m_pipe->m_frontBackRadar->update(dt);
        }

        template <typename TEntry>
        static const TEntry* entryOf(const CArray<TEntry>& entries, std::uint32_t id)
        {
            for (std::uint64_t i = 0; i < entries.getSize(); ++i)
            {
                if (entries[i].m_indicator == id)
                {
                    return &entries[i];
                }
            }
            return nullptr;
        }

        // The largest alpha of the HUD buffer in the square of pixels around (x, y).
        int alphaAround(const std::vector<std::uint8_t>& bytes, std::uint32_t x, std::uint32_t y, std::uint32_t reach) const
        {
            int most = 0;
            for (std::uint32_t py = y - reach; py <= y + reach; ++py)
            {
                for (std::uint32_t px = x - reach; px <= x + reach; ++px)
                {
                    most = std::max(most, pixel(bytes, px, py)[3]);
                }
            }
            return most;
        }

        std::vector<std::uint8_t> hudFrame()
        {
            drawFrame(SColorF(0.0f, 0.0f, 0.0f, 1.0f));
            return hudBufferBytes();
        }

        CRefPtr<CClientActorManager> m_actors;
        CRefPtr<CMyEntity> m_ship;
        CBodyComponent* m_body = nullptr;
    };

    TEST_F(HUDRadarsTest, EachRadarKeepsWhatItsRulesShowWhereTheyPlaceIt)
    {
        CClientFrontBackRadar* discs = m_pipe->m_frontBackRadar.get();
        CClientRingRadar* ring = m_pipe->m_ringRadar.get();
        CClientSphericalRadar* sphere = m_pipe->m_sphericalRadar.get();

        // Visibility: in game with the viewed ship; any other state, a hidden HUD, level 0 or status bit 8 hide all.
        EXPECT_TRUE(discs->isVisible());
        m_client->m_stateManager->m_state = TClientState::SpawnMenu;
        EXPECT_FALSE(discs->isVisible());
        EXPECT_FALSE(ring->render());
        EXPECT_FALSE(sphere->render());
        m_client->m_stateManager->m_state = TClientState::Ingame;
        m_pipe->m_visible = false;
        EXPECT_FALSE(ring->isVisible());
        m_pipe->m_visible = true;
        m_pipe->m_hudLevel = 0;
        EXPECT_FALSE(sphere->isVisible());
        m_pipe->m_hudLevel = 2;
        CActorComponent* actorComp = *m_ship->getComponent<CActorComponent>();
        actorComp->m_actorStatus.setStoredValues(static_cast<TActorStatus>(0x100));
        EXPECT_FALSE(discs->isVisible());
        actorComp->m_actorStatus.setStoredValues(static_cast<TActorStatus>(0));
        EXPECT_TRUE(discs->isVisible());

        // The range follows the ship's speed.
        m_body->m_linearVelocity = SVec3DD(0.0, 2.0, 0.0);
        updateRadars(0.0f);
        EXPECT_DOUBLE_EQ(discs->getRange(), 26.0);
        m_body->m_linearVelocity = SVec3DD(0.0, 0.0, 0.5);

        put(10, 1, SVec3DD(0.0, 0.0, 30.0));          // a ship out of range
        put(11, 8, SVec3DD(0.0, 0.0, -9000.0));       // a beacon behind, near enough to show anyway
        put(12, 8, SVec3DD(10000.0, 0.0, 0.0));       // a beacon just too far
        put(13, 4, SVec3DD(0.0, 999.0, 0.0));         // a structure straight above, near enough
        put(14, 4, SVec3DD(1000.0, 0.0, 0.0));        // a structure just too far
        put(15, 1, SVec3DD(0.0, 0.0, 10.0));          // a ship straight ahead within range
        put(16, 5, SVec3DD(0.0, 0.0, 5000.0));        // a planet far ahead
        put(17, 1, SVec3DD(20.0, 0.0, 0.0)).m_onHelmet = 1;
        put(C_VIEWER, 1, SVec3DD(0.0, 0.0, 0.0));     // the viewed ship's own slot
        updateRadars(0.1f);
        EXPECT_DOUBLE_EQ(discs->getRange(), 25.0);

        // Front and back: range, landmarks and the target.
        const auto& fb = discs->getEntries();
        EXPECT_EQ(entryOf(fb, 10), nullptr);
        ASSERT_NE(entryOf(fb, 11), nullptr);
        EXPECT_EQ(entryOf(fb, 12), nullptr);
        ASSERT_NE(entryOf(fb, 13), nullptr);
        EXPECT_EQ(entryOf(fb, 14), nullptr);
        ASSERT_NE(entryOf(fb, 15), nullptr);
        EXPECT_EQ(entryOf(fb, C_VIEWER), nullptr);
        EXPECT_FLOAT_EQ(entryOf(fb, 11)->m_direction.z, -1.0f);
        EXPECT_FLOAT_EQ(entryOf(fb, 13)->m_direction.y, 1.0f);
        EXPECT_FLOAT_EQ(entryOf(fb, 15)->m_direction.z, 1.0f);
        // 8 exp(-0.2) near; a planet far off is kept at 6 at least.
        EXPECT_NEAR(entryOf(fb, 15)->m_iconSize, 8.0f * std::exp(-0.2f), 1e-5f);
        EXPECT_FLOAT_EQ(entryOf(fb, 16)->m_iconSize, 6.0f);
        setTarget(10);
        discs->update(0.1f);
        ASSERT_NE(entryOf(fb, 10), nullptr);
        EXPECT_EQ(fb[fb.getSize() - 1].m_indicator, 10u);
        EXPECT_FLOAT_EQ(fb[fb.getSize() - 1].m_iconSize, 8.0f);
        for (std::uint64_t i = 1; i < fb.getSize(); ++i)
        {
            EXPECT_GE(fb[i - 1].m_sortKey, fb[i].m_sortKey);
        }
        setTarget(CClientTargetSelector::C_NONE);

        // Ring: landmarks always, ships only while asking for attention, never what the helmet shows.
        ring->update(0.1f);
        const auto& rg = ring->getEntries();
        EXPECT_EQ(entryOf(rg, 10), nullptr);
        ASSERT_NE(entryOf(rg, 13), nullptr);
        EXPECT_EQ(entryOf(rg, 14), nullptr);
        EXPECT_NE(entryOf(rg, 12), nullptr);
        EXPECT_EQ(entryOf(rg, 17), nullptr);
        put(14, 4, SVec3DD(1000.0, 0.0, 0.0)).m_highlighted = 1;
        put(10, 1, SVec3DD(0.0, 0.0, 30.0)).m_messageTimer = 1.0f;
        put(18, 1, SVec3DD(50.0, 0.0, 0.0)).m_incoming = 1;
        ring->update(0.1f);
        EXPECT_NE(entryOf(rg, 14), nullptr);
        EXPECT_NE(entryOf(rg, 10), nullptr);
        ASSERT_NE(entryOf(rg, 18), nullptr);
        // To the right: drawn right of the centre; above: above it; ahead: at the centre.
        const SVec3DF right = entryOf(rg, 18)->m_direction;
        EXPECT_FLOAT_EQ(960.0f - 480.0f * right.x, 1440.0f);
        EXPECT_FLOAT_EQ(540.0f + 480.0f * right.y, 540.0f);
        const SVec3DF above = entryOf(rg, 13)->m_direction;
        EXPECT_FLOAT_EQ(960.0f - 480.0f * above.x, 960.0f);
        EXPECT_FLOAT_EQ(540.0f + 480.0f * above.y, 60.0f);
        const SVec3DF ahead = entryOf(rg, 10)->m_direction;
        EXPECT_FLOAT_EQ(ahead.x, 0.0f);
        EXPECT_FLOAT_EQ(ahead.y, 0.0f);
        EXPECT_FLOAT_EQ(entryOf(rg, 18)->m_viewerDistance, 50.0f);
        // A far planet keeps 8 at least; an incoming ship takes the enemy colour.
        EXPECT_FLOAT_EQ(entryOf(rg, 16)->m_iconSize, 8.0f);
        EXPECT_FLOAT_EQ(entryOf(rg, 18)->m_color.r, m_pipe->m_enemyColor.r);

        // The nearest resupply point shows the supply icon, 1.25 times larger unless it is the target.
        SClientIndicatorInfo& supply = put(19, 4, SVec3DD(0.0, 0.0, 5.0));
        supply.m_displayFlags |= TIndicatorDisplayFlags::Resupply;
        const CClientRadar::SIconChoice plain = ring->chooseIcon(supply, false);
        EXPECT_EQ(plain.m_icon, CNameTag("Supply").getID());
        EXPECT_EQ(plain.m_selectedIcon, CNameTag("Supply").getID());
        EXPECT_FLOAT_EQ(plain.m_sizeFactor, 1.25f);
        EXPECT_FLOAT_EQ(ring->chooseIcon(supply, true).m_sizeFactor, 1.0f);

        // Sphere: a quarter of the range sits at half the radius; a far planet on the surface, a far ship not at all.
        clearIndicators();
        put(20, 1, SVec3DD(0.0, 0.0, 6.25));
        put(21, 5, SVec3DD(5000.0, 0.0, 0.0));
        put(22, 1, SVec3DD(0.0, 5000.0, 0.0));
        sphere->update(0.0f);
        const auto& sp = sphere->getEntries();
        ASSERT_NE(entryOf(sp, 20), nullptr);
        EXPECT_NEAR(entryOf(sp, 20)->m_spherePosition.z, 0.5f, 1e-6f);
        EXPECT_FLOAT_EQ(entryOf(sp, 20)->m_iconSize, 0.025f);
        ASSERT_NE(entryOf(sp, 21), nullptr);
        EXPECT_NEAR(entryOf(sp, 21)->m_spherePosition.x, 1.0f, 1e-6f);
        EXPECT_FLOAT_EQ(entryOf(sp, 21)->m_iconSize, 0.02625f);
        EXPECT_EQ(entryOf(sp, 22), nullptr);
        setTarget(22);
        sphere->update(0.0f);
        ASSERT_NE(entryOf(sp, 22), nullptr);
        EXPECT_NEAR(entryOf(sp, 22)->m_spherePosition.y, 1.0f, 1e-6f);
        // Sorted by the distance from (0, 1, -1), farthest first.
        EXPECT_EQ(sp[sp.getSize() - 1].m_indicator, 22u);
        setTarget(CClientTargetSelector::C_NONE);
    }

    TEST_F(HUDRadarsTest, HoldingRadarExpandsTheSphereAndKeepsItsTipQuiet)
    {
        m_application->m_inputMapper = CRefPtr<CInputMapper>::adopt(new CInputMapper());
        CClientSphericalRadar* sphere = m_pipe->m_sphericalRadar.get();
        // Without the event the radar stays collapsed.
        sphere->update(0.05f);
        EXPECT_FLOAT_EQ(sphere->getExpansion(), 0.0f);
        ASSERT_TRUE(m_application->m_inputMapper->addEvent(CNameTag("Radar"), 0, "r", "", 0, false, false,
                                                           TInputEventType::ToggleButton, "", {}));
        m_client->m_inputSystem = CRefPtr<CClientInputSystem>::adopt(new CClientInputSystem(m_client.get()));
        CClientInputController* scheme = m_client->m_inputSystem->getController();
        scheme->m_tipTimers[3] = 7.0f;
        m_application->m_inputMapper->keyDown(82);
        sphere->update(0.05f);
        EXPECT_FLOAT_EQ(sphere->getExpansion(), 0.5f);
        EXPECT_FLOAT_EQ(scheme->m_tipTimers[3], 0.0f);
        sphere->update(0.1f);
        EXPECT_FLOAT_EQ(sphere->getExpansion(), 1.0f);
        m_application->m_inputMapper->keyUp(82);
        sphere->update(0.03f);
        EXPECT_NEAR(sphere->getExpansion(), 0.7f, 1e-6f);
        sphere->update(1.0f);
        EXPECT_FLOAT_EQ(sphere->getExpansion(), 0.0f);
    }

    TEST_F(HUDRadarsTest, TheDiscsAndTheRingLightTheirPixelsAndTheDiscsPushThePanelsDown)
    {
        // Without indicators: the front disc's centre is lit, above its rim nothing; the emission graph's left
        // edge starts under the discs.
        updateRadars(0.0f);
        std::vector<std::uint8_t> bytes = hudFrame();
        EXPECT_GT(alphaAround(bytes, 205, 150, 1), 200);
        EXPECT_GT(alphaAround(bytes, 1715, 150, 1), 200);
        EXPECT_EQ(alphaAround(bytes, 205, 60, 1), 0);
        EXPECT_GT(alphaAround(bytes, 110, 265, 1), 0);
        EXPECT_EQ(alphaAround(bytes, 110, 95, 1), 0);
        EXPECT_EQ(alphaAround(bytes, 1440, 540, 2), 0);
        EXPECT_EQ(alphaAround(bytes, 960, 60, 2), 0);
        EXPECT_EQ(alphaAround(bytes, 621, 201, 2), 0);
        // The sphere's disc: its centre 0.009 below the line of sight 0.02 ahead, through the HUD camera's 60 degrees.
        const auto sphereY = static_cast<std::uint32_t>(540.0 + 0.45 / std::tan(0.5235988) * 540.0);
        EXPECT_GT(alphaAround(bytes, 960, sphereY, 1), 0);
        EXPECT_EQ(alphaAround(bytes, 960, 700, 1), 0);

        // A highlighted ship to the right and a structure above: their blips on the ring. A highlighted indicator
        // of type 0 up to the left has no icon: only its faint glow, no outline.
        put(30, 1, SVec3DD(50.0, 0.0, 0.0)).m_highlighted = 1;
        put(31, 4, SVec3DD(0.0, 500.0, 0.0));
        put(32, 0, SVec3DD(-50.0, 50.0, 0.0)).m_highlighted = 1;
        updateRadars(0.0f);
        bytes = hudFrame();
        EXPECT_GT(alphaAround(bytes, 1440, 540, 1), 200);
        EXPECT_GT(alphaAround(bytes, 960, 60, 1), 200);
        const int glowOnly = alphaAround(bytes, 621, 201, 1);
        EXPECT_GT(glowOnly, 0);
        EXPECT_LT(glowOnly, 100);

        // The ring-only style: no discs, the panels move up to 80.
        m_client->m_settings.m_radar = 1;
        EXPECT_FALSE(m_pipe->m_frontBackRadar->render());
        m_pipe->endBatch();
        updateRadars(0.0f);
        bytes = hudFrame();
        EXPECT_EQ(alphaAround(bytes, 205, 150, 1), 0);
        EXPECT_GT(alphaAround(bytes, 110, 95, 1), 0);
        EXPECT_GT(alphaAround(bytes, 1440, 540, 1), 200);
    }

    // The sphere at the bottom of the view, in the launcher's default radar style (the ring): a ship half the
    // range to the right has its blip where the sphere's placement and the HUD camera's 60 degrees project it, at
    // 0.707 of the radius (the square root of half the range) along the sphere's x; the mirrored place left of the
    // centre stays as the empty sphere drew it.
    TEST_F(HUDRadarsTest, TheSphereDrawsAShipsBlipWhereItsPlacementProjectsIt)
    {
        m_client->m_settings.m_radar = 1;
        updateRadars(0.0f);
        const std::vector<std::uint8_t> empty = hudFrame();
        const double range = m_pipe->m_sphericalRadar->getRange();
        put(20, 1, SVec3DD(0.5 * range, 0.0, 0.0));
        updateRadars(0.0f);
        const std::vector<std::uint8_t> shown = hudFrame();

        const CClientSphericalRadar::SPlacement place = CClientSphericalRadar::placement(0.0f);
        // The icon's place on the sphere, turned by the tilt about x (which leaves x alone) and moved to the centre.
        const SVec3DF at(std::sqrt(0.5f) * place.m_radius + place.m_centre.x, place.m_centre.y, place.m_centre.z);
        const double perPixel = 540.0 / std::tan(0.5235988);
        const auto x = static_cast<std::uint32_t>(std::lround(960.0 + at.x / at.z * perPixel));
        const auto mirrored = static_cast<std::uint32_t>(std::lround(960.0 - at.x / at.z * perPixel));
        const auto y = static_cast<std::uint32_t>(std::lround(540.0 - at.y / at.z * perPixel));
        const auto changed = [&](std::uint32_t px, std::uint32_t py)
        {
            int most = 0;
            for (std::uint32_t v = py - 2; v <= py + 2; ++v)
            {
                for (std::uint32_t u = px - 2; u <= px + 2; ++u)
                {
                    for (int c = 0; c < 4; ++c)
                    {
                        most = std::max(most, std::abs(pixel(shown, u, v)[c] - pixel(empty, u, v)[c]));
                    }
                }
            }
            return most;
        };
        EXPECT_GT(changed(x, y), 64) << "no blip at " << x << ", " << y;
        EXPECT_LT(changed(mirrored, y), 8) << "a blip on the wrong side at " << mirrored << ", " << y;
    }
    // Marks the whole HUD buffer as drawn from inside the HUD's pass, so that its composite lays the whole visor.
    class CWholeVisorPipe : public CRenderPipe
    {
    public:
        CWholeVisorPipe(CScene* scene, CHUDPipe* hud) : CRenderPipe(scene, CNameTag("TestWholeVisor")), m_hud(hud) {}

    protected:
        void _renderOnScreen(CCamera*) override { m_hud->m_coverage.markAll(); }

    private:
        CHUDPipe* m_hud;
    };

    // The radars with blips and the 3D sphere, the instruments and a message, without and with a multisampled
    // HUD buffer: the HUD buffer is resolved and the visor laid over the world only on the cells they drew on,
    // and the picture is the one the whole buffer and the whole visor give.
    TEST_F(HUDRadarsTest, TheCellsTheHUDDrewOnGiveTheWholeVisorsPicture)
    {
        put(30, 1, SVec3DD(50.0, 0.0, 0.0)).m_highlighted = 1;
        put(31, 4, SVec3DD(0.0, 500.0, 0.0));
        put(32, 0, SVec3DD(-50.0, 50.0, 0.0)).m_highlighted = 1;
        updateRadars(0.0f);
        m_pipe->m_messageArea->addLine(CString("Coverage of the visor"), SColorF(1.0f, 1.0f, 1.0f, 1.0f), 100.0f);
        const SColorF back(0.2f, 0.4f, 0.6f, 1.0f);
        const std::vector<std::uint8_t> empty = [&] {
            m_pipe->m_enabled = false;
            std::vector<std::uint8_t> bytes = frame(back);
            m_pipe->m_enabled = true;
            return bytes;
        }();
        auto whole = CRefPtr<CWholeVisorPipe>::adopt(new CWholeVisorPipe(m_scene.get(), m_pipe.get()));
        for (const std::int32_t quality : {0, 1})
        {
            m_application->m_antiAliasingQuality = quality;
            m_pipe->m_hudBuffer = nullptr;
            m_pipe->updateRenderTargets();
            const std::vector<std::uint8_t> covered = frame(back);
            const CHUDCoverage& coverage = m_pipe->m_coverage;
            // The glow the composite leaves unread is black.
            ASSERT_TRUE(m_pipe->m_blackGlowCompositeTechnique != nullptr);
            const std::vector<std::uint8_t> glow = readSubresource(
                *sharedDevice(), static_cast<CDX11Texture*>(m_pipe->m_glowTargets[0]->getTexture())->getResource(), 0);
            EXPECT_EQ(std::count(glow.begin(), glow.end(), std::uint8_t{0}), static_cast<std::ptrdiff_t>(glow.size()));
            EXPECT_GT(coverage.markedCells(), 0u);
            EXPECT_LT(coverage.markedCells(), coverage.cellCount() / 2) << "most of the window shows no HUD";

            m_pipe->addChild(whole.get());
            const std::vector<std::uint8_t> full = frame(back);
            m_pipe->removeChild(whole.get(), true);
            ASSERT_TRUE(coverage.isAll());
            int worst = 0;
            std::uint32_t lit = 0;
            for (std::uint32_t y = 0; y < m_height; ++y)
            {
                for (std::uint32_t x = 0; x < m_width; ++x)
                {
                    const std::array<int, 4> a = pixel(covered, x, y);
                    const std::array<int, 4> b = pixel(full, x, y);
                    const std::array<int, 4> e = pixel(empty, x, y);
                    for (int c = 0; c < 3; ++c)
                    {
                        worst = std::max(worst, std::abs(a[c] - b[c]));
                    }
                    lit += std::abs(b[0] - e[0]) + std::abs(b[1] - e[1]) + std::abs(b[2] - e[2]) > 24 ? 1u : 0u;
                }
            }
            EXPECT_LE(worst, 1) << "anti-aliasing quality " << quality;
            EXPECT_GT(lit, 5000u) << "the HUD drew too little to judge";
        }
        EXPECT_TRUE(m_pipe->m_hudBufferAA != nullptr) << "no multisampled HUD buffer was judged";
    }
} // namespace HUDRadarsTest
