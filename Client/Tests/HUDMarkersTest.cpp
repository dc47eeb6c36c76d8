// The HUD's marks in space and on the frame: target markers with their frames, badges and labels, the lead
// reticles, the flight markers, the navigation cursor, the screen centre and the connection light. Their
// arithmetic on its own, and the world and overlay passes read back from the 1920 x 1080 HUD buffer on the
// suite's Direct3D 11 stand-in, with solid white textures so that every icon fills its rectangle.
#include "Client/Tests/HUDFrameSuite.h"
#include "Client/Actors/CClientActorManager.h"
#include "Client/CClient.h"
#include "Client/Events/CClientMenuManager.h"
#include "Client/GUI/CClientIcons.h"
#include "Client/GUI/CClientTargetSelector.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/GUI/HUDMarkers.h"
#include "Client/Input/CClientCapshipController.h"
#include "Client/Input/CClientCursor.h"
#include "Client/Input/CClientDirectController.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Networking/CClientNetwork.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/TestSupport/CTestClientWeaponManager.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IKernel/Resources/CStringTable.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IRenderer/3DRenderer/Meshes/CMeshSocket.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "INetwork/CNetwork.h"
#include "INetwork/TestSupport/CLinkedSocket.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace HUDMarkersTest
{
    constexpr float C_PI = 3.14159265f;

    TEST(HUDMarkerArithmeticTest, SizesFadesTextsAndColours)
    {
        // 3500 radii away the half size is 1 before its floor of 8; 100 radii away it reaches its cap.
        EXPECT_FLOAT_EQ(SHUDMarkers::markerHalfSize(1.0, 3500.0), 8.0f);
        EXPECT_FLOAT_EQ(SHUDMarkers::markerHalfSize(1.0, 100.0), 32.0f);
        EXPECT_FLOAT_EQ(SHUDMarkers::markerHalfSize(1.0, 175.0), 20.0f);
        EXPECT_FLOAT_EQ(SHUDMarkers::markerHalfSize(1.0, 0.0), 32.0f);
        EXPECT_FLOAT_EQ(SHUDMarkers::labelHalfSize(1.0, 0.0), 28.0f);
        EXPECT_NEAR(SHUDMarkers::labelHalfSize(4.0, 100.0), 8.0f + 20.0f * std::exp(-1.5f), 1e-4f);

        // The frame's fade and ring radius against G = 600 radii / distance.
        const struct
        {
            double g;
            float fade;
            float radius;
        } frames[] = {{16.0, 1.0f, 48.0f}, {32.0, 1.0f, 64.0f}, {64.0, 1.0f / 1.001f, 96.0f}, {128.0, 1.0f / 3.001f, 96.0f}};
        for (const auto& f : frames)
        {
            const SHUDMarkers::SFrame frame = SHUDMarkers::selectionFrame(1.0, 600.0 / f.g);
            EXPECT_NEAR(frame.fade, f.fade, 1e-5f) << f.g;
            EXPECT_NEAR(frame.radius, f.radius, 1e-3f) << f.g;
        }

        EXPECT_EQ(std::string(SHUDMarkers::rangeRateText(0.5).getBuffer()), "+500 m/s");
        EXPECT_EQ(std::string(SHUDMarkers::rangeRateText(-2.0).getBuffer()), "-2.00 Km/s");
        EXPECT_EQ(std::string(SHUDMarkers::rangeRateText(0.0).getBuffer()), "0 m/s");

        // Reticle colours by id, fired at full strength, dimmed while another group fires or none does.
        const struct
        {
            std::uint32_t id;
            bool fired;
            bool trigger;
            SColorF color;
        } reticles[] = {{0, true, true, SColorF(1, 1, 1, 1)},          {1, false, true, SColorF(0.3f, 0.3f, 0, 0.3f)},
                        {2, false, false, SColorF(0, 0.7f, 0.7f, 0.7f)}, {3, true, false, SColorF(1, 0, 1, 1)},
                        {9, false, false, SColorF(0.7f, 0, 0.7f, 0.7f)}};
        for (const auto& r : reticles)
        {
            const SColorF c = SHUDMarkers::reticleColor(r.id, r.fired, r.trigger);
            EXPECT_NEAR(c.r, r.color.r, 1e-6f) << r.id;
            EXPECT_NEAR(c.g, r.color.g, 1e-6f) << r.id;
            EXPECT_NEAR(c.b, r.color.b, 1e-6f) << r.id;
            EXPECT_NEAR(c.a, r.color.a, 1e-6f) << r.id;
        }
        // A 1/60 s frame keeps about 77 % of the way.
        const float k = SHUDMarkers::easing(1.1920929e-7f, 1.0f / 60.0f);
        EXPECT_NEAR(k, 0.767f, 1e-3f);
        const SVec2DF eased = SHUDMarkers::ease(SVec2DF(0.0f, 1.0f), SVec2DF(1.0f, 0.0f), k);
        EXPECT_NEAR(eased.x, 0.233f, 1e-3f);
        EXPECT_NEAR(eased.y, 0.767f, 1e-3f);

        // Velocity markers: none at rest, half the HUD colour at 25 m/s, twice from 50 m/s.
        EXPECT_FLOAT_EQ(SHUDMarkers::velocityMarkerStrength(0.0), 0.0f);
        EXPECT_FLOAT_EQ(SHUDMarkers::velocityMarkerStrength(0.025), 0.5f);
        EXPECT_FLOAT_EQ(SHUDMarkers::velocityMarkerStrength(0.05), 2.0f);
        EXPECT_FLOAT_EQ(SHUDMarkers::velocityMarkerStrength(3.0), 2.0f);

        // The crosshair: twice the colour, its alpha clamped to 1 before the brightness; the pulse's hit colour.
        const SColorF hud(0.2f, 0.4f, 0.3f, 0.6f);
        const SColorF hit(1.0f, 0.0f, 0.0f, 1.0f);
        const SColorF steady = SHUDMarkers::crosshairColor(hud, hit, 0.0f, 0.5f);
        EXPECT_NEAR(steady.r, 0.2f, 1e-6f);
        EXPECT_NEAR(steady.g, 0.4f, 1e-6f);
        EXPECT_NEAR(steady.a, 0.5f, 1e-6f);
        const SColorF pulsed = SHUDMarkers::crosshairColor(hud, hit, 1.0f, 1.0f);
        EXPECT_NEAR(pulsed.r, 2.0f, 1e-6f);
        EXPECT_NEAR(pulsed.g, 0.0f, 1e-6f);
        EXPECT_NEAR(pulsed.a, 1.0f, 1e-6f);

        // The steering line: transparent at the centre, an eighth of the colour at half the disc.
        const SColorF line = SColorF(0.8f, 0.4f, 1.0f, 1.0f);
        EXPECT_EQ(SHUDMarkers::navigationLineColor(line, SVec2DF(0.0f, 0.0f)).a, 0.0f);
        const SColorF half = SHUDMarkers::navigationLineColor(line, SVec2DF(0.3f, -0.4f));
        EXPECT_NEAR(half.r, 0.1f, 1e-6f);
        EXPECT_NEAR(half.a, 0.125f, 1e-6f);

        // The connection light: red in the lit half of a slow or congested link's blink, orange for a
        // correction in the dark half, dark otherwise.
        const double lit = 0.0;
        const double dark = C_PI / 7.5;
        const struct
        {
            float ping;
            std::uint32_t queued;
            double clock;
            bool correcting;
            int expected; // 0 dark, 1 red, 2 orange
        } lights[] = {{0.35f, 0, lit, true, 1},   {0.35f, 0, dark, true, 2}, {0.35f, 0, dark, false, 0},
                      {0.1f, 100, lit, false, 1}, {0.29f, 99, lit, false, 0}, {0.29f, 99, lit, true, 2},
                      {0.3f, 0, lit, false, 1}};
        for (const auto& l : lights)
        {
            SColorF out(0, 0, 0, 0);
            const bool on = SHUDMarkers::connectionLightColor(l.ping, l.queued, l.clock, l.correcting, out);
            EXPECT_EQ(on, l.expected != 0) << l.ping << " " << l.queued << " " << l.clock;
            if (l.expected != 0)
            {
                EXPECT_EQ(out.r, 1.0f);
                EXPECT_FLOAT_EQ(out.g, l.expected == 1 ? 0.0f : 0.4f);
            }
        }
    }

    constexpr std::uint32_t C_W = 1920;
    constexpr std::uint32_t C_H = 1080;
    constexpr std::uint32_t C_SHIP = 3;

    // A pixel rectangle, left and top inside, right and bottom outside; empty when nothing was found.
    struct SBox
    {
        int left = 0, top = 0, right = 0, bottom = 0;
        bool operator==(const SBox& o) const
        {
            return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
        }
    };

    std::ostream& operator<<(std::ostream& out, const SBox& b)
    {
        return out << "(" << b.left << ", " << b.top << ")-(" << b.right << ", " << b.bottom << ")";
    }

    // The viewed ship 3 of team 0 at the origin with its nose along +z, seen by a camera at the origin looking
    // along +z; white icon and ship HUD textures, with an icon table of the names a test asks for.
    class HUDMarkersTest : public CHUDTextFrameSuiteTest
    {
    protected:
        void beforeHUD() override
        {
            const std::string weapons = m_folder / "Weapons.xml";
            writeText(weapons, "<Weapons>"
                               "<Weapon><ID>Gun</ID><Shot><Type>Object</Type><Speed>1</Speed><LifeTime>2</LifeTime></Shot></Weapon>"
                               "<Weapon><ID>Hidden</ID><ShowReticle>0</ShowReticle>"
                               "<Shot><Type>Object</Type><Speed>1</Speed><LifeTime>2</LifeTime></Shot></Weapon>"
                               "<Weapon><ID>Turret</ID><AimType>Target</AimType>"
                               "<Shot><Type>Object</Type><Speed>1</Speed><LifeTime>2</LifeTime></Shot></Weapon>"
                               "</Weapons>");
            m_weapons = CRefPtr<CTestClientWeaponManager>::adopt(new CTestClientWeaponManager(m_client.get()));
            ASSERT_TRUE(m_weapons->loadWeapons(CString(weapons.c_str())));
            m_client->m_weaponManager = m_weapons.get();
            const std::string ship = m_folder / "Ship.xml";
            writeText(ship, "<Ship><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>"
                            "<CNodeComponent><TransformNode/></CNodeComponent>"
                            "<CHardpointComponent><Group ID='0'/><Group ID='1'><GroupType>Secondary</GroupType></Group>"
                            "<Group ID='2'><GroupType>Missile</GroupType></Group></CHardpointComponent></Ship>");
            const std::string list = m_folder / "ActorsList.xml";
            writeText(list, "<ActorsList><ActorType ClassName='Ship' ConfigFile='" + ship + "'/></ActorsList>");
            m_actors = CRefPtr<CClientActorManager>::adopt(new CClientActorManager(m_application.get(), m_client.get()));
            ASSERT_TRUE(m_actors->loadActorClasses(CString(list.c_str())));
            m_client->m_actorManager = m_actors.get();
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            m_client->m_player->m_viewedActorID = C_SHIP;
            m_ship = m_actors->createActor(C_SHIP, m_actors->findActorClass("Ship"));
            ASSERT_NE(m_ship, nullptr);
            (*m_ship->getComponent<CActorComponent>())->m_teamID.setStoredValues(0);
            auto* body = new CBodyComponent();
            body->setEntityManager(m_ship->m_entityMgr.get(), getComponentTypeID<CBodyComponent>());
            m_ship->addComponent(body);
            body->release();
            m_client->m_inputSystem = CRefPtr<CClientInputSystem>::adopt(new CClientInputSystem(m_client.get()));
            m_client->m_settings.m_leadReticles = true;
        }

        void SetUp() override
        {
            CHUDTextFrameSuiteTest::SetUp();
            if (HasFatalFailure())
            {
                return;
            }
            // Solid white: every icon and ship HUD picture fills its rectangle in the colour it is given.
            const std::uint32_t side = 64;
            std::vector<std::uint8_t> texels(std::size_t{side} * side * 4, 255);
            auto image = CRefPtr<C2DImage>::adopt(new C2DImage(CNameTag("HUDMarkersWhite"), side, side, 28, texels.data(), 1, 1));
            m_white = sharedRenderer()->getTextureManager()->createTexture2DFromImage(CNameTag("HUDMarkersWhite"), image.get(),
                                                                                      TTextureUsage::Static, 0, false);
            m_pipe->m_iconTexture = m_white;
            m_pipe->m_shipHudTexture = m_white;
            m_pipe->m_frameTime = 100.0f;
            // The actor manager finds targets without an actor among the HUD's indicators.
            m_client->m_hudPipe = m_pipe;
        }

        void TearDown() override
        {
            if (m_pipe != nullptr)
            {
                m_pipe->endBatch();
                m_pipe->m_iconTexture = nullptr;
                m_pipe->m_shipHudTexture = nullptr;
            }
            m_white = nullptr;
            m_client->m_hudPipe = nullptr;
            m_ship = nullptr;
            if (m_actors != nullptr)
            {
                m_actors->removeAllActors();
            }
            m_client->m_network = nullptr;
            m_client->m_inputSystem = nullptr;
            m_client->m_actorManager = nullptr;
            m_client->m_player = nullptr;
            m_client->m_weaponManager = nullptr;
            m_actors = nullptr;
            m_weapons = nullptr;
            CHUDTextFrameSuiteTest::TearDown();
        }

        // Only these icons exist, all on the white texture.
        void icons(std::initializer_list<const char*> names)
        {
            std::string table = "<Icons>";
            for (const char* name : names)
            {
                table += std::string("<Icon><Name>") + name + "</Name><Texture>0</Texture><ICoords64 X='0' Y='0'/></Icon>";
            }
            table += "</Icons>";
            const std::string path = m_folder / "Icons.xml";
            writeText(path, table);
            m_pipe->m_icons->m_icons.clear();
            m_pipe->m_icons->load(CString(path.c_str()));
        }

        // A shown indicator of the actor id at the position, placed where the visor shows it.
        SClientIndicatorInfo& indicator(std::uint32_t id, const SVec3DD& position, std::uint8_t type, double size,
                                        std::uint8_t team, std::uint32_t flags)
        {
            m_pipe->getIndicators()->addIndicator(id, position, 0, type, team, CString("Foe"), static_cast<float>(size), 0);
            SClientIndicatorInfo& info = *m_pipe->getIndicators()->getIndicator(id);
            info.m_active = 1;
            info.m_position = position;
            info.m_age = 1.0f;
            info.m_displayFlags = flags;
            const CClientHelmet::SProjection projection = m_pipe->getHelmet()->projectPoint(m_camera.get(), position);
            info.m_onHelmet = projection.m_hit ? 1 : 0;
            info.m_helmetCoords = projection.m_coords;
            return info;
        }

        // A point at the distance, the angle to the right of the nose (negative: left).
        static SVec3DD ahead(double distance, double degrees)
        {
            const double a = degrees * 3.14159265358979 / 180.0;
            return SVec3DD(distance * std::sin(a), 0.0, distance * std::cos(a));
        }

        std::vector<std::uint8_t> pass(bool world)
        {
            C3DRenderer* renderer = sharedRenderer();
            renderer->beginFrame();
            CRenderTargetView* target = m_pipe->m_hudBuffer.get();
            renderer->setRenderTargets(1, &target, nullptr);
            renderer->clearRenderTarget(0, SColorF(0.0f, 0.0f, 0.0f, 0.0f));
            m_pipe->_gatherPlayerState();
            if (world)
            {
                m_pipe->_renderWorld(m_camera.get());
            }
            else
            {
                m_pipe->_renderOverlay(m_pipe->m_camera.get());
            }
            renderer->endFrame();
            return hudBufferBytes();
        }

        // The smallest box around the pixels with some alpha inside the search box.
        SBox lit(const std::vector<std::uint8_t>& bytes, SBox search, int threshold = 0) const
        {
            SBox found{search.right, search.bottom, search.left, search.top};
            for (int y = search.top; y < search.bottom; ++y)
            {
                for (int x = search.left; x < search.right; ++x)
                {
                    if (pixel(bytes, x, y)[3] > threshold)
                    {
                        found.left = std::min(found.left, x);
                        found.top = std::min(found.top, y);
                        found.right = std::max(found.right, x + 1);
                        found.bottom = std::max(found.bottom, y + 1);
                    }
                }
            }
            return found.left < found.right ? found : SBox{};
        }

        // A hardpoint on a socket of its own, in the group, with the weapon; returns its index.
        std::uint32_t hardpoint(std::uint32_t weapon, std::uint32_t group)
        {
            CHardpointComponent* hardpoints = *m_ship->getComponent<CHardpointComponent>();
            const std::uint32_t index = static_cast<std::uint32_t>(hardpoints->m_hardpoints.getSize());
            const CNameTag name(CString("s_") + CString::fromUInt(index));
            CArray<CRefPtr<CMeshSocket>> sockets;
            sockets.add(CRefPtr<CMeshSocket>::adopt(new CMeshSocket()));
            sockets[0]->m_nameID = name.getID();
            EXPECT_EQ(hardpoints->createHardpoint(-1, 0, name, sockets, nullptr), static_cast<std::int32_t>(index));
            hardpoints->m_hardpoints[index].m_weapon->setStoredValues(static_cast<std::uint16_t>(weapon | (group << 8)));
            hardpoints->m_groups[group].m_hardpoints.add(index);
            hardpoints->m_groupsDirty = 1;
            hardpoints->updateGroups();
            return index;
        }

        // The ship's warp mode, its warp component made on first use.
        void setWarp(TWarpMode mode)
        {
            CWarpComponent* warp = *m_ship->getComponent<CWarpComponent>();
            if (warp == nullptr)
            {
                warp = new CWarpComponent(*m_ship->getComponent<CActorComponent>());
                warp->setEntityManager(m_ship->m_entityMgr.get(), getComponentTypeID<CWarpComponent>());
                m_ship->addComponent(warp);
                warp->release();
            }
            warp->m_warpMode.setStoredValues(mode);
        }

        // Between the cases of a test: no indicators, selection, hardpoints, triggers, warp or string table.
        void reset()
        {
            m_pipe->getIndicators()->clear();
            m_pipe->getTargetSelector()->m_targetActorID = CClientTargetSelector::C_NONE;
            CHardpointComponent* hardpoints = *m_ship->getComponent<CHardpointComponent>();
            hardpoints->m_hardpoints.clear();
            for (std::uint32_t g = 0; g < hardpoints->m_groups.getSize(); ++g)
            {
                hardpoints->m_groups[g].m_hardpoints.clear();
                hardpoints->m_groups[g].m_props->setStoredValues(0);
                hardpoints->m_groups[g].m_target->setStoredValues(0xFFFF);
            }
            hardpoints->m_primaryFireState.setStoredValues(false);
            hardpoints->m_secondaryFireState.setStoredValues(false);
            hardpoints->m_groupsDirty = 1;
            hardpoints->updateGroups();
            setWarp(TWarpMode::None);
            (*m_ship->getComponent<CActorComponent>())->m_targetIndicator = TTargetIndicatorType::SmallShip;
            m_application->m_stringTable = nullptr;
            m_pipe->m_time = 0.0f;
            m_pipe->m_color = SColorF(1.0f, 1.0f, 1.0f, 1.0f);
        }

        CRefPtr<CTestClientWeaponManager> m_weapons;
        CRefPtr<CClientActorManager> m_actors;
        CRefPtr<CMyEntity> m_ship;
        CRefPtr<CTexture> m_white;
    };

    TEST_F(HUDMarkersTest, MarkersShowByLevelAndSizeFrameTheSelectionAndCarryBadges)
    {
        // Markers by level and distance, where the visor puts them.
        {
            icons({"TargetTriangle"});
            // 3500 radii away, exploration only; 100 radii away, combat only.
            const SClientIndicatorInfo& far = indicator(10, ahead(10.0, 15.0), 1, 10.0 / 3500.0, 1,
                                                        TIndicatorDisplayFlags::MarkerExploration);
            indicator(11, ahead(10.0, -15.0), 1, 0.1, 1, TIndicatorDisplayFlags::MarkerCombat);
            EXPECT_NEAR(far.m_helmetCoords.x, 0.6329f, 1e-4f);
            EXPECT_NEAR(far.m_helmetCoords.y, 0.5f, 1e-4f);
            const SBox right{1100, 440, 1330, 640};
            const SBox left{590, 440, 820, 640};

            m_pipe->m_hudLevel = 2;
            std::vector<std::uint8_t> hud = pass(true);
            // Half size 8 on x 1215.2, y 540.
            EXPECT_EQ(lit(hud, right), (SBox{1207, 532, 1223, 548}));
            EXPECT_EQ(lit(hud, left), SBox{});

            // With a missile straight ahead, whose marker turns half a turn a second.
            icons({"TargetTriangle", "TargetMissile"});
            indicator(16, ahead(10.0, 0.0), 6, 10.0 / 3500.0, 1, TIndicatorDisplayFlags::MarkerCombat);
            const SBox centre{900, 480, 1020, 600};
            m_pipe->m_hudLevel = 3;
            hud = pass(true);
            EXPECT_EQ(lit(hud, centre), (SBox{952, 532, 968, 548}));
            EXPECT_EQ(lit(hud, right), SBox{});
            const SBox big = lit(hud, left);
            EXPECT_EQ(big.right - big.left, 64);
            EXPECT_EQ(big.bottom - big.top, 64);
            EXPECT_NEAR((big.left + big.right) * 0.5, 1920.0 - 1215.2, 1.0);

            // At a quarter second the missile's marker has turned by 45 degrees.
            m_pipe->m_time = 0.25f;
            const SBox turned = lit(hud = pass(true), centre);
            EXPECT_NEAR(turned.right - turned.left, 16.0 * std::sqrt(2.0), 1.5);
            m_pipe->m_time = 0.0f;

            // Level 0 draws nothing.
            m_pipe->m_hudLevel = 0;
            hud = pass(true);
            EXPECT_EQ(lit(hud, left), SBox{});
        }
        reset();
        // The selected small ship's three frame parts, fading as it grows.
        {
            icons({"TargetTriangle", "TargetTriangle1", "TargetTriangle2", "TargetTriangle3"});
            m_pipe->m_hudLevel = 3;
            // G = 32: radius 64, full strength.
            SClientIndicatorInfo& target = indicator(12, ahead(18.75, 0.0), 1, 1.0, 1, TIndicatorDisplayFlags::MarkerCombat);
            m_pipe->getTargetSelector()->m_targetActorID = 12;
            std::vector<std::uint8_t> hud = pass(true);
            const int X = 960;
            const int Y = 540;
            // The top part on (X, Y - 64), the side parts along (-1, 0.66) and (1, 0.66); no marker in the middle.
            EXPECT_EQ(lit(hud, SBox{X - 40, Y - 110, X + 40, Y - 20}), (SBox{X - 32, Y - 96, X + 32, Y - 32}));
            const int sx = static_cast<int>(std::lround(64.0 / std::sqrt(1.0 + 0.66 * 0.66)));
            const int sy = static_cast<int>(std::lround(64.0 * 0.66 / std::sqrt(1.0 + 0.66 * 0.66)));
            EXPECT_EQ(pixel(hud, X + sx, Y + sy)[3], 255);
            EXPECT_EQ(pixel(hud, X - sx, Y + sy)[3], 255);
            EXPECT_EQ(pixel(hud, X, Y)[3], 0);

            // G = 128: radius 96 and f = 1 / 3.001, alpha f^2 x 5 (the selection's factor).
            target.m_position = ahead(600.0 / 128.0, 0.0);
            hud = pass(true);
            EXPECT_EQ(lit(hud, SBox{X - 40, Y - 140, X + 40, Y - 20}), (SBox{X - 32, Y - 128, X + 32, Y - 64}));
            EXPECT_NEAR(pixel(hud, X, Y - 96)[3], 255.0 * 5.0 / (3.001 * 3.001), 1.5);
        }
        reset();
        // Badges: an enemy's bounty, the nearest resupply.
        {
            // Only the badge icons exist: each shows alone above where its marker would be.
            m_pipe->m_hudLevel = 3;
            const std::uint32_t flags = TIndicatorDisplayFlags::MarkerCombat;
            SClientIndicatorInfo& enemy = indicator(13, ahead(10.0, 15.0), 1, 10.0 / 3500.0, 1, flags);
            SClientIndicatorInfo& friendly = indicator(14, ahead(10.0, -15.0), 1, 10.0 / 3500.0, 0, flags);
            enemy.m_serverFlags = 0x02;
            friendly.m_serverFlags = 0x02;
            const SBox right{1100, 440, 1330, 640};
            const SBox left{590, 440, 820, 640};

            icons({"Bounty"});
            std::vector<std::uint8_t> hud = pass(true);
            // s = 8: the badge spans x +-4 and y from -8.8 to -0.8 about the marker's centre (1215.2, 540).
            EXPECT_EQ(lit(hud, right), (SBox{1211, 531, 1219, 539}));
            EXPECT_EQ(lit(hud, left), SBox{}) << "no bounty on a friend";

            friendly.m_displayFlags |= TIndicatorDisplayFlags::Resupply;
            icons({"Supply"});
            hud = pass(true);
            EXPECT_EQ(lit(hud, right), SBox{}) << "the bounty wins over the supply badge";
            EXPECT_EQ(lit(hud, left), (SBox{701, 531, 709, 539}));
        }
        reset();
        // Labels by level and flags, a message forcing one; the selected target's box instead of its label.
        {
            icons({});
            m_pipe->m_hudLevel = 3;
            std::vector<std::uint8_t> hud;
            SClientIndicatorInfo& labelled =
                indicator(15, ahead(10.0, 15.0), 1, 0.1, 1, TIndicatorDisplayFlags::LabelCombat);
            const SBox right{1225, 440, 1700, 545};
            EXPECT_NE(lit(hud = pass(true), right), SBox{});
            m_pipe->m_hudLevel = 2;
            EXPECT_EQ(lit(hud = pass(true), right), SBox{}) << "a combat label at the exploration level";
            labelled.m_name = CString();
            labelled.m_message = CString("Mayday");
            labelled.m_messageTimer = 1.0f;
            EXPECT_NE(lit(hud = pass(true), right), SBox{}) << "a message shows the label";

            // Selected: no label; the leader line bends up and right from (X + o, Y - o), o = (g + 32) 0.707
            // with g = 6, to the horizontal at y2 = Y - o - 25, with the label above and the distance and range
            // rate below it.
            labelled.m_messageTimer = 0.0f;
            labelled.m_name = CString("Foe");
            m_pipe->getTargetSelector()->m_targetActorID = 15;
            hud = pass(true);
            const float X = labelled.m_helmetCoords.x * C_W;
            const float o = 38.0f * 0.707f;
            const int y2 = static_cast<int>(540.0f - o - 25.0f);
            const int x2 = static_cast<int>(X + o + 25.0f);
            EXPECT_EQ(pixel(hud, x2 + 60, y2)[3], 255);
            EXPECT_EQ(pixel(hud, static_cast<int>(X + o + 12.5f), static_cast<int>(540.0f - o - 12.5f))[3], 255);
            EXPECT_NE(lit(hud, SBox{x2, y2 - 40, x2 + 200, y2 - 2}), SBox{}) << "the label above the line";
            EXPECT_NE(lit(hud, SBox{x2, y2 + 4, x2 + 200, y2 + 60}), SBox{}) << "distance and range rate below it";
            EXPECT_EQ(lit(hud, SBox{static_cast<int>(X) + 47, 505, static_cast<int>(X) + 75, 535}), SBox{})
                << "no label beside the marker";
        }
    }

    TEST_F(HUDMarkersTest, ReticlesAndAimMarkersFollowTheFireGroupsAndStayAwayInWarp)
    {
        // Out of range: the warning blinks only while the group is fired.
        {
            icons({"LeadReticleOutOfRange"});
            m_pipe->m_hudLevel = 3;
            // 3 km ahead: beyond the gun's 2 km, within ten times it.
            indicator(22, ahead(3.0, 0.0), 1, 0.01, 1, 0);
            hardpoint(0, 0);
            CHardpointComponent* hardpoints = *m_ship->getComponent<CHardpointComponent>();
            hardpoints->m_groups[0].m_props->setStoredValues(1);
            hardpoints->m_groups[0].m_target->setStoredValues(22);
            const std::string strings = m_folder / "Strings.csv";
            writeText(strings, "UI_TargetOutOfRange;Out of range\n");
            m_application->m_stringTable = CRefPtr<CStringTable>::adopt(new CStringTable());
            ASSERT_TRUE(m_application->m_stringTable->loadCSV(CString(strings.c_str()), ";"));
            // The blink at its peak.
            m_pipe->m_time = C_PI / 10.0f;
            std::vector<std::uint8_t> hud = pass(true);
            EXPECT_NEAR(pixel(hud, 960, 540)[3], 179, 1) << "the out-of-range icon, unfired";
            const SBox above{700, 440, 1220, 520};
            EXPECT_EQ(lit(hud, above), SBox{}) << "no warning while the group is not fired";

            hardpoints->m_primaryFireState.setStoredValues(true);
            hud = pass(true);
            const SBox warning = lit(hud, above);
            EXPECT_GT(warning.right - warning.left, 20);
            // Centred on the reticle, ending 4 pixels above it.
            EXPECT_NEAR((warning.left + warning.right) * 0.5, 960.0, 2.0);
            EXPECT_LE(warning.bottom, 540 - 16 - 4 + 2);

            // Half a blink later it is gone.
            m_pipe->m_time = 0.0f;
            hud = pass(true);
            EXPECT_EQ(lit(hud, above), SBox{});
        }
        reset();
        // Turret aim markers, none in warp.
        {
            icons({"TargetTriangle"});
            m_pipe->m_hudLevel = 3;
            const std::uint32_t turret = hardpoint(2, 0);
            CHardpointComponent* hardpoints = *m_ship->getComponent<CHardpointComponent>();
            hardpoints->m_groups[0].m_props->setStoredValues(1);
            hardpoints->m_hardpoints[turret].m_aimPoint = SVec3DD(0.0, 0.0, 5.0);
            hardpoints->m_hardpoints[turret].m_aimableInRange = true;
            indicator(23, ahead(10.0, 15.0), 1, 10.0 / 3500.0, 1, TIndicatorDisplayFlags::MarkerCombat);
            std::vector<std::uint8_t> hud = pass(true);
            // Straight along the barrel, 5 km ahead: a 4-pixel square on the centre in the HUD colour.
            EXPECT_EQ(lit(hud, SBox{900, 480, 1020, 600}), (SBox{958, 538, 962, 542}));
            EXPECT_EQ(m_pipe->m_markerPositions[CHUDPipe::C_RETICLE_COUNT + turret].x, 0.5f);

            setWarp(TWarpMode::Warmup);
            hud = pass(true);
            EXPECT_EQ(lit(hud, SBox{900, 480, 1020, 600}), SBox{});
            EXPECT_NE(lit(hud, SBox{1100, 440, 1330, 640}), SBox{}) << "markers still show in warp";
        }
        reset();
        // Past the 128 eased entries an aim marker stands at its projected point at once.
        {
            icons({});
            m_pipe->m_hudLevel = 3;
            CHardpointComponent* hardpoints = *m_ship->getComponent<CHardpointComponent>();
            CArray<CRefPtr<CMeshSocket>> sockets;
            sockets.add(CRefPtr<CMeshSocket>::adopt(new CMeshSocket()));
            sockets[0]->m_nameID = CNameTag("s_empty").getID();
            for (int i = 0; i < 128; ++i)
            {
                hardpoints->createHardpoint(-1, 0, CNameTag("s_empty"), sockets, nullptr);
            }
            const std::uint32_t turret = hardpoint(2, 0);
            ASSERT_EQ(turret, 128u);
            hardpoints->m_groups[0].m_props->setStoredValues(1);
            hardpoints->m_hardpoints[turret].m_aimPoint = SVec3DD(0.0, 0.0, 5.0);
            m_pipe->m_frameTime = 0.001f;
            std::vector<std::uint8_t> hud = pass(true);
            EXPECT_EQ(lit(hud, SBox{900, 480, 1020, 600}), (SBox{958, 538, 962, 542}));
            // Not tracking: the enemy colour.
            EXPECT_EQ(pixel(hud, 960, 540), (std::array<int, 4>{255, 0, 0, 255}));
            m_pipe->m_frameTime = 100.0f;
        }
        reset();
        // The lead pulse: the nose on a target within half the range, or a lock; the locked icon.
        {
            icons({"LeadReticleLocked"});
            m_pipe->m_hudLevel = 3;
            SClientIndicatorInfo& target = indicator(24, ahead(0.5, 0.0), 1, 0.01, 1, 0);
            const std::uint32_t gun = hardpoint(0, 0);
            CHardpointComponent* hardpoints = *m_ship->getComponent<CHardpointComponent>();
            hardpoints->m_groups[0].m_props->setStoredValues(1);
            hardpoints->m_groups[0].m_target->setStoredValues(24);
            std::vector<std::uint8_t> hud = pass(true);
            EXPECT_EQ(m_pipe->m_leadPulseLatch, 1.0f) << "on the nose, within half the range";
            EXPECT_EQ(pixel(hud, 960, 540)[3], 0) << "neither locked nor on target: the normal icon";
            m_pipe->update(0.01f);
            EXPECT_EQ(m_pipe->m_leadPulse, 1.0f);
            EXPECT_EQ(m_pipe->m_leadPulseLatch, 0.0f);
            m_pipe->m_frameTime = 100.0f;
            m_pipe->m_hudLevel = 3;

            target.m_position = ahead(1.5, 0.0);
            hud = pass(true);
            EXPECT_EQ(m_pipe->m_leadPulseLatch, 0.0f) << "beyond half the range";
            hardpoints->m_hardpoints[gun].m_lock->setStoredValues(TWeaponLockingState::Locked);
            hud = pass(true);
            EXPECT_EQ(m_pipe->m_leadPulseLatch, 1.0f) << "a lock";
            EXPECT_NEAR(pixel(hud, 960, 540)[3], 179, 1) << "the locked icon";
            m_pipe->m_leadPulseLatch = 0.0f;
            m_pipe->m_leadPulse = 0.0f;
        }
        reset();
        // Reticle ids in group order, their strength by trigger.
        {
            icons({"LeadReticleNormal", "LeadReticleLocked"});
            m_pipe->m_hudLevel = 3;
            // Targets at rest 1 km ahead, 15 degrees right and left: each its own aim point, within the 2 km range.
            indicator(20, ahead(1.0, 15.0), 1, 0.01, 1, 0);
            indicator(21, ahead(1.0, -15.0), 1, 0.01, 1, 0);
            hardpoint(1, 0); // A hidden reticle keeps group 0 out.
            hardpoint(0, 1);
            hardpoint(0, 2);
            CHardpointComponent* hardpoints = *m_ship->getComponent<CHardpointComponent>();
            for (std::uint32_t g = 0; g < 3; ++g)
            {
                hardpoints->m_groups[g].m_props->setStoredValues(1);
            }
            hardpoints->m_groups[1].m_target->setStoredValues(20);
            hardpoints->m_groups[2].m_target->setStoredValues(21);
            const SVec2DF rightPlace = m_pipe->getIndicators()->getIndicator(20)->m_helmetCoords;

            const int rx = static_cast<int>(rightPlace.x * C_W);
            const int lx = static_cast<int>(C_W - rightPlace.x * C_W);

            // No trigger: the secondary group (reticle 0, white) at 0.7, the missile group (reticle 1, yellow) full.
            std::vector<std::uint8_t> hud = pass(true);
            EXPECT_EQ(m_pipe->m_markerPositions[0].x, rightPlace.x) << "a target at rest is its own aim point";
            const auto right = pixel(hud, rx, 540);
            const auto left = pixel(hud, lx, 540);
            EXPECT_NEAR(right[3], 179, 1);
            EXPECT_NEAR(left[3], 255, 1);
            EXPECT_GT(left[1], 200);
            EXPECT_EQ(left[2], 0) << "reticle 1 is yellow";
            // Half size 16 in the reference frame.
            EXPECT_EQ(lit(hud, SBox{rx - 40, 500, rx + 40, 580}).right - lit(hud, SBox{rx - 40, 500, rx + 40, 580}).left, 32);

            // Firing the primary trigger dims the secondary group to 0.3; firing the secondary, it is full.
            hardpoints->m_primaryFireState.setStoredValues(true);
            hud = pass(true);
            EXPECT_NEAR(pixel(hud, rx, 540)[3], 77, 1);
            EXPECT_NEAR(pixel(hud, lx, 540)[3], 255, 1);
            hardpoints->m_primaryFireState.setStoredValues(false);
            hardpoints->m_secondaryFireState.setStoredValues(true);
            hud = pass(true);
            EXPECT_NEAR(pixel(hud, rx, 540)[3], 255, 1);

            // Without the launcher setting, in warp or observing: no reticles; the lead pulse still needs them.
            for (int c = 0; c < 3; ++c)
            {
                m_client->m_settings.m_leadReticles = c != 0;
                m_pipe->m_observing = false;
                if (c == 2)
                {
                    setWarp(TWarpMode::Warping);
                }
                if (c == 1)
                {
                    // _gatherPlayerState reads the client state: observing through the state manager.
                    m_client->m_stateManager->m_state = TClientState::Observing;
                }
                hud = pass(true);
                EXPECT_EQ(pixel(hud, rx, 540)[3], 0) << c;
                m_client->m_stateManager->m_state = TClientState::Ingame;
            }
        }
    }

    TEST_F(HUDMarkersTest, FlightMarkersTheScreenCentreAndTheConnectionLight)
    {
        // The crosshair follows the setting; a structure gets no flight markers.
        {
            icons({"CrosshairTest"});
            m_client->m_settings.m_crosshair = CNameTag("CrosshairTest");
            m_pipe->m_hudLevel = 3;
            m_pipe->m_color = SColorF(0.5f, 0.5f, 0.5f, 0.6f);
            // The crosshair 100 km ahead, half size 64, alpha min(2 x 0.6, 1).
            std::vector<std::uint8_t> hud = pass(true);
            EXPECT_EQ(lit(hud, SBox{800, 380, 1120, 700}), (SBox{896, 476, 1024, 604}));
            EXPECT_EQ(pixel(hud, 960, 540)[3], 255);

            // A structure gets no flight markers at all.
            (*m_ship->getComponent<CActorComponent>())->m_targetIndicator = TTargetIndicatorType::Structure;
            hud = pass(true);
            EXPECT_EQ(lit(hud, SBox{800, 380, 1120, 700}), SBox{});
        }
        reset();
        // A capital ship's ordered orientation, fading as the nose reaches it.
        {
            icons({"TargetVelocity"});
            m_pipe->m_hudLevel = 3;
            const auto capship = CRefPtr<CClientCapshipController>::adopt(new CClientCapshipController(m_client.get()));
            m_client->m_inputSystem->setController(capship.get());
            const SVec3DD d = ahead(1.0, 15.0);
            capship->m_targetOrientation(2, 0) = static_cast<float>(d.x);
            capship->m_targetOrientation(2, 2) = static_cast<float>(d.z);
            std::vector<std::uint8_t> hud = pass(true);
            const SBox right{1100, 440, 1330, 640};
            EXPECT_EQ(lit(hud, right), SBox{}) << "not holding";
            capship->m_holding = true;
            hud = pass(true);
            const SBox marker = lit(hud, right);
            EXPECT_EQ(marker.right - marker.left, 64);
            EXPECT_NEAR((marker.left + marker.right) * 0.5, 1215.2, 1.0);
            EXPECT_NEAR(pixel(hud, 1215, 540)[3], 255.0 * std::pow(1.0 - std::cos(15.0 * C_PI / 180.0), 0.2), 2.0);
            // On the nose: colour 0, skipped.
            capship->m_targetOrientation(2, 0) = 0.0f;
            capship->m_targetOrientation(2, 2) = 1.0f;
            EXPECT_EQ(lit(hud = pass(true), SBox{800, 380, 1120, 700}), SBox{});
        }
        reset();
        // Debug labels: a renderable actor's level of detail and state rate, magenta above its place.
        {
            icons({});
            m_pipe->m_hudLevel = 3;
            CRefPtr<CMyEntity> other = m_actors->createActor(4, m_actors->findActorClass("Ship"));
            ASSERT_NE(other, nullptr);
            CNodeComponent* node = *other->getComponent<CNodeComponent>();
            CRefPtr<CObject> object = m_scene->getResourceManager()->createObject(nullptr, CNameTag::fromID(CNameTag::UnnamedID));
            object->setPosition(ahead(10.0, 15.0));
            node->m_node = object;
            const SBox above{1150, 440, 1280, 545};
            std::vector<std::uint8_t> hud = pass(true);
            EXPECT_EQ(lit(hud, above), SBox{}) << "only with world debug drawing on";
            m_pipe->m_worldDebugVisible = true;
            hud = pass(true);
            const SBox text = lit(hud, above);
            ASSERT_GT(text.right, text.left);
            EXPECT_NEAR((text.left + text.right) * 0.5, 1215.2, 3.0);
            EXPECT_LT(text.bottom, 540 - 10);
            const auto ink = pixel(hud, (text.left + text.right) / 2, (text.top + text.bottom) / 2);
            EXPECT_EQ(ink[1], 0) << "magenta";
            m_pipe->m_worldDebugVisible = false;
            other = nullptr;
            m_actors->destroyActor(4);
        }
        reset();
        // The centre mark and the connection light in the overlay pass.
        {
            icons({"ScreenCenter2"});
            m_pipe->m_hudLevel = 3;
            CNetwork network;
            CLinkedSocket socket(&network);
            socket.m_avgRTT = 0.35f;
            m_client->m_network = CRefPtr<CClientNetwork>::adopt(
                new CClientNetwork(m_client.get(), "127.0.0.1", 7778, "", "Pilot", -1, "", "Orvane.Korvessa", false));
            m_client->m_network->m_socket = &socket;
            m_client->m_time = 0.0;
            std::vector<std::uint8_t> hud = pass(false);
            // The centre mark: a quarter of the HUD colour's alpha over the 12-unit square.
            EXPECT_EQ(lit(hud, SBox{900, 480, 1020, 600}), (SBox{954, 534, 966, 546}));
            EXPECT_NEAR(pixel(hud, 960, 540)[3], 64, 1);
            // The light, red in the lit half of the blink.
            EXPECT_EQ(lit(hud, SBox{60, 920, 200, 1060}), (SBox{110, 970, 150, 1010}));
            EXPECT_EQ(pixel(hud, 130, 990), (std::array<int, 4>{255, 0, 0, 255}));

            // The dark half: dark, or orange while the client corrects its prediction.
            m_client->m_time = C_PI / 7.5;
            hud = pass(false);
            EXPECT_EQ(lit(hud, SBox{60, 920, 200, 1060}), SBox{});
            m_pipe->m_bandwidthSample = 2;
            hud = pass(false);
            EXPECT_EQ(pixel(hud, 130, 990)[3], 255);
            EXPECT_GT(pixel(hud, 130, 990)[1], 100);
            m_client->m_network->m_socket = nullptr;
        }
    }

    TEST_F(HUDMarkersTest, TheSteeringCursorIsADotWithALineThatFadesToTheCentre)
    {
        icons({"NavCursorDot", "NavCursorCrosshair"});
        m_pipe->m_hudLevel = 3;
        CClientCursor& cursor = *m_client->m_inputSystem->getCursor();
        cursor.m_pointerMode = false;
        cursor.m_offset = SVec2DF(0.5f, 0.0f);
        drawFrame(SColorF(0.0f, 0.0f, 0.0f, 1.0f));
        std::vector<std::uint8_t> hud = hudBufferBytes();
        // The dot 260 right of the centre, the line from the centre to it at |offset|^3 of the colour.
        EXPECT_EQ(lit(hud, SBox{1200, 500, 1260, 580}, 128), (SBox{1210, 530, 1230, 550}));
        EXPECT_NEAR(pixel(hud, 1205, 540)[3], 255.0 * 0.125 * 245.0 / 260.0, 3.0);
        EXPECT_NEAR(pixel(hud, 1090, 540)[3], 255.0 * 0.125 * 130.0 / 260.0, 3.0);

        // Centred, the line is transparent.
        cursor.m_offset = SVec2DF(0.0f, 0.0f);
        drawFrame(SColorF(0.0f, 0.0f, 0.0f, 1.0f));
        hud = hudBufferBytes();
        EXPECT_EQ(lit(hud, SBox{1000, 500, 1260, 580}), SBox{});

        // The direct scheme centres no steering cursor in the spawn menu: none there.
        const auto direct = CRefPtr<CClientDirectController>::adopt(new CClientDirectController(m_client.get()));
        m_client->m_inputSystem->setController(direct.get());
        m_client->m_stateManager->m_state = TClientState::SpawnMenu;
        drawFrame(SColorF(0.0f, 0.0f, 0.0f, 1.0f));
        hud = hudBufferBytes();
        EXPECT_EQ(lit(hud, SBox{900, 480, 1020, 600}), SBox{});

        // A menu tab shows the cursor, in pointer mode a white crosshair however dim the HUD.
        m_client->m_menuManager = CRefPtr<CClientMenuManager>::adopt(new CClientMenuManager(m_client.get()));
        m_client->m_menuManager->m_menuState = static_cast<std::int32_t>(TMenuState::Stats);
        cursor.m_pointerMode = true;
        cursor.m_position = SVec2DF(300.0f, 200.0f);
        m_pipe->m_brightness = 0.25f;
        drawFrame(SColorF(0.0f, 0.0f, 0.0f, 1.0f));
        hud = hudBufferBytes();
        const SBox crosshair = lit(hud, SBox{200, 100, 400, 300}, 128);
        EXPECT_GE(crosshair.left, 268);
        EXPECT_LE(crosshair.right, 332);
        EXPECT_GE(crosshair.top, 168);
        EXPECT_LE(crosshair.bottom, 232);
        EXPECT_GT(crosshair.right, crosshair.left) << "drawn at full strength";
        m_client->m_menuManager = nullptr;
        m_pipe->m_brightness = 1.0f;
        m_client->m_stateManager->m_state = TClientState::Ingame;
    }
    // A ship and a planet on one spot, the planet made first as a world's planets are: the ship's marker covers the
    // planet's at their common centre, and the ship's name, drawn after every marker, shows over the planet's.
    TEST_F(HUDMarkersTest, AShipsMarkerAndNameDrawOverThePlanetsMarkerOnOneSpot)
    {
        icons({"TargetCircle", "TargetTriangle"});
        m_pipe->m_hudLevel = 2;
        const std::uint32_t shown = TIndicatorDisplayFlags::MarkerExploration | TIndicatorDisplayFlags::LabelExploration;
        // The planet's marker at its largest, grey (no team); the enemy ship's small and red.
        SClientIndicatorInfo& planet = indicator(0, ahead(1800.0, 0.0), 5, 600.0, 255, shown);
        planet.m_name = CString();
        indicator(7, ahead(10.0, 0.0), 1, 10.0 / 3500.0, 1, shown);
        const std::vector<std::uint8_t> hud = pass(true);
        const auto red = [](const std::array<int, 4>& p) { return p[3] > 0 && p[0] > p[1] + 60; };
        const auto grey = [](const std::array<int, 4>& p) { return p[3] > 0 && std::abs(p[0] - p[1]) < 8 && p[0] > 60; };
        EXPECT_TRUE(grey(pixel(hud, 960 + 24, 540 + 24))) << "the planet's marker, half size 32";
        EXPECT_TRUE(red(pixel(hud, 960, 540))) << "the ship's marker under the planet's";
        // The ship's name from x 978 (half size 8 + 10), its line from y 498: where it crosses the planet's marker
        // (to x 992, from y 508) some of its ink is red.
        int ink = 0;
        for (int y = 508; y < 530; ++y)
        {
            for (int x = 978; x < 992; ++x)
            {
                ink += red(pixel(hud, x, y)) ? 1 : 0;
            }
        }
        EXPECT_GT(ink, 3) << "the ship's name under the planet's marker";
    }
} // namespace HUDMarkersTest
