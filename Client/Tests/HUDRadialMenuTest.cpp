// The radial menu over a viewed and controlled ship of the test's own: its command tables from the ship's live
// components, the slice under the navigation cursor fired through the client's named-event entry on close, and
// the menu drawn alone into a 1920 x 1080 HUD buffer on the suite's Direct3D 11 stand-in.
#include "Client/Tests/HUDFrameSuite.h"
#include "Client/Actors/CClientActorManager.h"
#include "Client/CClient.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/CRadialMenu.h"
#include "Client/Input/CClientCursor.h"
#include "Client/Input/CClientInputController.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/TestSupport/CTestClientWeaponManager.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CFrontLightComponent.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CPropulsionComponent.h"
#include "Common/Actors/CShieldComponent.h"
#include "Common/Actors/CShipComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Actors/CWarpJamComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IKernel/Resources/CStringTable.h"
#include "IRenderer/3DRenderer/Meshes/CMeshSocket.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace HUDRadialMenuTest
{
    // The same number goes into the player's viewed ID, its controlled ID and createActor(), so
    // both IDs resolve to the one ship that the tests edit through m_ship.
    constexpr std::uint32_t C_SHIP = 3;
    // Radians per degree; the standard trigonometric functions and sliceContains() take radians,
    // while the test tables are written in degrees.
    constexpr float C_DEGREE = 3.14159265f / 180.0f;

    // Ship 3, viewed and controlled, in game: an actor component, ten fire groups and whatever systems a test
    // attaches; two weapons "Gun" and "Rocket"; the equipment "Scanner1" and "MineLauncher".
    class HUDRadialMenuTest : public CHUDTextFrameSuiteTest
    {
    protected:
        // Each configuration file is written before the load that reads it, and ActorsList.xml
        // carries the path of Ship.xml, so the order of the blocks matters. A failed ASSERT leaves
        // only this method, not its callers, which is why SetUp() asks about fatal failures again.
        void beforeHUD() override
        {
            const std::string weapons = m_folder / "Weapons.xml";
            // The tests name weapons by their position in this list, 0 for Gun and 1 for Rocket,
            // so reordering the entries would swap the expected labels.
            writeText(weapons, "<Weapons>"
                               "<Weapon><ID>Gun</ID><Shot><Type>Object</Type><Speed>1</Speed><LifeTime>2</LifeTime></Shot></Weapon>"
                               "<Weapon><ID>Rocket</ID><Shot><Type>Object</Type><Speed>1</Speed><LifeTime>2</LifeTime></Shot></Weapon>"
                               "</Weapons>");
            m_weapons = CRefPtr<CTestClientWeaponManager>::adopt(new CTestClientWeaponManager(m_client.get()));
            ASSERT_TRUE(m_weapons->loadWeapons(CString(weapons.c_str())));
            m_client->m_weaponManager = m_weapons.get();
            // The groups get the numbers 0 to 9, which is the range hardpoint() may use as an
            // index into m_groups.
            std::string groups;
            for (int i = 0; i < 10; ++i)
            {
                groups += "<Group ID='" + std::to_string(i) + "'/>";
            }
            const std::string ship = m_folder / "Ship.xml";
            writeText(ship, "<Ship><CActorComponent/><CNodeComponent><TransformNode/></CNodeComponent>"
                            "<CHardpointComponent>" + groups + "</CHardpointComponent></Ship>");
            const std::string list = m_folder / "ActorsList.xml";
            writeText(list, "<ActorsList><ActorType ClassName='Ship' ConfigFile='" + ship + "'/></ActorsList>");
            const std::string equipment = m_folder / "Equipments.xml";
            // The IDs serve as bit positions in the ship's m_pubEquipments: Scanner1 is bit 1 and
            // MineLauncher bit 2, so a ship carrying both stores 2 + 4 = 6.
            writeText(equipment, "<Equipments><Equipment Name='Scanner1' ID='1'/><Equipment Name='MineLauncher' ID='2'/>"
                                 "</Equipments>");
            m_actors = CRefPtr<CClientActorManager>::adopt(new CClientActorManager(m_application.get(), m_client.get()));
            ASSERT_TRUE(m_actors->loadActorClasses(CString(list.c_str())));
            ASSERT_TRUE(m_actors->loadEquipments(CString(equipment.c_str())));
            m_client->m_actorManager = m_actors.get();
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            m_client->m_player->m_viewedActorID = C_SHIP;
            m_client->m_player->m_controlledActorID = C_SHIP;
            // The class is found by the ClassName given in ActorsList.xml, so this has to follow
            // loadActorClasses().
            m_ship = m_actors->createActor(C_SHIP, m_actors->findActorClass("Ship"));
            ASSERT_NE(m_ship, nullptr);
            m_client->m_inputSystem = CRefPtr<CClientInputSystem>::adopt(new CClientInputSystem(m_client.get()));
        }

        void SetUp() override
        {
            CHUDTextFrameSuiteTest::SetUp();
            // An ASSERT that failed inside the base's SetUp() returned from there only. Without
            // this check the lines below would go on to use a pipe or an input system that may not
            // exist.
            if (HasFatalFailure())
            {
                return;
            }
            m_client->m_hudPipe = m_pipe;
            m_menu = m_pipe->getRadialMenu();
            // point() scales its offsets by the navigation radius, so the cursor has to be out of
            // pointer mode before a test aims with it.
            cursor().m_pointerMode = false;
        }

        // GoogleTest calls this even after a fatal failure in SetUp(), so the pipe and the actor
        // manager are tested for null before use. The client's pointers to the fixture's managers
        // are cleared before the fixture drops its own references, and the base comes last because
        // m_client is needed until then.
        void TearDown() override
        {
            if (m_pipe != nullptr)
            {
                m_pipe->endBatch();
            }
            m_menu = nullptr;
            m_client->m_hudPipe = nullptr;
            // The fixture's reference to the ship goes before the manager removes its actors, and
            // that removal runs while the client still has its player, input system and weapon
            // manager.
            m_ship = nullptr;
            if (m_actors != nullptr)
            {
                m_actors->removeAllActors();
            }
            m_client->m_inputSystem = nullptr;
            m_client->m_actorManager = nullptr;
            m_client->m_player = nullptr;
            m_client->m_weaponManager = nullptr;
            // The test of the squad labels installs a string table on the application; it is taken
            // away again here so that no later test finds its texts.
            m_client->m_application->m_stringTable = nullptr;
            m_actors = nullptr;
            m_weapons = nullptr;
            CHUDTextFrameSuiteTest::TearDown();
        }

        CClientCursor& cursor() const { return *m_client->m_inputSystem->getCursor(); }
        CActorComponent* actorComp() const { return *m_ship->getComponent<CActorComponent>(); }
        // Gives a borrowed pointer. detach() relies on null here to mean that the ship has no such
        // component.
        template <class T> T* get() const { return *m_ship->getComponent<T>(); }

        // The component learns its entity manager and type ID before it joins the ship. The
        // release() gives up the reference that came from new, leaving the ship as the owner, so
        // the returned pointer is good only as long as the component stays attached.
        template <class T> T* attach(T* component)
        {
            component->setEntityManager(m_ship->m_entityMgr.get(), getComponentTypeID<T>());
            m_ship->addComponent(component);
            component->release();
            return component;
        }

        // Does nothing when the ship lacks the component. Pointers that attach() returned for it
        // must not be used afterwards.
        template <class T> void detach()
        {
            if (T* component = get<T>())
            {
                m_ship->removeComponent(component);
            }
        }

        // Most tests start with this, because without an engine the systems menu leaves its slices
        // disabled and a closing menu would have nothing to fire.
        CEngineComponent* poweredEngine()
        {
            CEngineComponent* engine = attach(new CEngineComponent(actorComp()));
            engine->m_powerState.setStoredValues(TPowerState::On);
            return engine;
        }

        // A hardpoint of the weapon in the fire group on a socket of its own; bit 12 marks it out of action.
        void hardpoint(std::uint32_t weapon, std::uint32_t group, bool disabled)
        {
            CHardpointComponent* hardpoints = get<CHardpointComponent>();
            // The size before the insertion is the index the new hardpoint will get. It also makes
            // the name unique, and the ASSERT below confirms that createHardpoint() returned the
            // same index before it is used.
            const std::uint32_t index = static_cast<std::uint32_t>(hardpoints->m_hardpoints.getSize());
            const CNameTag name(CString("radial_") + CString::fromUInt(index));
            CArray<CRefPtr<CMeshSocket>> sockets;
            sockets.add(CRefPtr<CMeshSocket>::adopt(new CMeshSocket()));
            sockets[0]->m_nameID = name.getID();
            ASSERT_EQ(hardpoints->createHardpoint(-1, 0, name, sockets, nullptr), static_cast<std::int32_t>(index));
            // Packs the weapon into the low byte, the group from bit 8 and the disabled flag into
            // bit 12. Weapon 1 in group 3, disabled, becomes 0x0001 | 0x0300 | 0x1000 = 0x1301. A
            // group of 16 or more would run into the flag.
            hardpoints->m_hardpoints[index].m_weapon->setStoredValues(
                static_cast<std::uint16_t>(weapon | (group << 8) | (disabled ? 0x1000u : 0u)));
            // The group keeps its own list of hardpoint indices, and a group counts as used in the
            // weapons menu once a hardpoint has been added to it this way.
            hardpoints->m_groups[group].m_hardpoints.add(index);
        }

        // The cursor's offset that puts its HUD position at the distance and angle (degrees, clockwise from right).
        void point(float distance, float degrees)
        {
            // Dividing by the navigation radius cancels the cursor's own scaling, so distance ends
            // up in HUD pixels from the centre at (960, 540). As y grows downwards, a distance of
            // 200 at 90 degrees lands at (960, 740), straight below.
            cursor().m_offset = SVec2DF(distance * std::cos(degrees * C_DEGREE) / CClientCursor::C_NAVIGATION_RADIUS,
                                        distance * std::sin(degrees * C_DEGREE) / CClientCursor::C_NAVIGATION_RADIUS);
        }

        // Returns the slots past the slice count as well, so comparing the whole vector also
        // proves that unused slots are empty.
        std::vector<std::string> events() const
        {
            std::vector<std::string> names;
            for (std::uint32_t i = 0; i < CRadialMenu::C_SLICE_SLOTS; ++i)
            {
                names.emplace_back(m_menu->m_slices[i].m_event.getBuffer());
            }
            return names;
        }

        CRefPtr<CClientActorManager> m_actors;
        CRefPtr<CTestClientWeaponManager> m_weapons;
        CRefPtr<CMyEntity> m_ship;
        CRadialMenu* m_menu = nullptr;
    };

    TEST_F(HUDRadialMenuTest, WithoutAViewedActorOnlyDebugIsBuiltAndTheCountStays)
    {
        // The ship still exists; only the player's link to it is cut, and that is enough to leave
        // the systems table unbuilt.
        m_client->m_player->m_viewedActorID = CClientPlayer::C_NONE;
        m_menu->open(TRadialMenuType::Systems);
        EXPECT_EQ(m_menu->getType(), TRadialMenuType::Systems);
        // No table has been built yet, so this is the count the menu starts out with and not a
        // result of the open() above.
        EXPECT_EQ(m_menu->m_sliceCount, 10u);
        ASSERT_EQ(m_menu->m_slices.getSize(), 16u);
        ASSERT_EQ(m_menu->m_groups.getSize(), 8u);
        for (std::uint32_t i = 0; i < 16; ++i)
        {
            EXPECT_FALSE(m_menu->m_slices[i].m_enabled) << i;
            EXPECT_TRUE(m_menu->m_slices[i].m_label.isEmpty()) << i;
        }
        m_menu->open(TRadialMenuType::Debug);
        EXPECT_EQ(m_menu->m_sliceCount, 14u);
        EXPECT_EQ(m_menu->m_slices[0].m_label, CString("Frame graphs"));
        EXPECT_EQ(m_menu->m_slices[13].m_event, CString("Music"));
        for (std::uint32_t i = 0; i < 14; ++i)
        {
            EXPECT_TRUE(m_menu->m_slices[i].m_enabled) << i;
        }
        // The debug pipe's mark follows the HUD's switches.
        EXPECT_FALSE(m_menu->m_slices[0].m_marked);
        m_pipe->m_debugGraphsVisible = true;
        // An open menu refreshes its slices in the pipe's update, so the new mark appears without
        // a second open().
        m_pipe->update(0.01f);
        EXPECT_TRUE(m_menu->m_slices[0].m_marked);
        // Systems again without an actor keeps the count of the last built type.
        m_menu->open(TRadialMenuType::Systems);
        EXPECT_EQ(m_menu->m_sliceCount, 14u);
        // Only the count survives from the debug table. The slices themselves were reset, or slice
        // 0 would still be enabled from before.
        EXPECT_FALSE(m_menu->m_slices[0].m_enabled);
    }

    TEST_F(HUDRadialMenuTest, SystemSlotsFollowTheShipsComponents)
    {
        attach(new CWarpComponent(actorComp()));
        attach(new CFrontLightComponent(actorComp()));
        // Without an engine: no overcharge and no power slice, the rest disabled.
        m_menu->open(TRadialMenuType::Systems);
        EXPECT_EQ(m_menu->m_sliceCount, 12u);
        // Every system has a fixed slot: Warp at 5 and FrontLights at 8 come from the two attached
        // components, while ReverseFlight and AutoAssist are listed without one. Slots 0 to 3 and
        // 11 wait for the engine.
        const std::vector<std::string> unpowered = {"", "", "", "", "", "Warp", "ReverseFlight", "AutoAssist",
                                                    "FrontLights", "", "", "", "", "", "", ""};
        EXPECT_EQ(events(), unpowered);
        for (std::uint32_t i = 0; i < 16; ++i)
        {
            EXPECT_FALSE(m_menu->m_slices[i].m_enabled) << i;
        }
        // Slot 4 fires no event, yet it still carries a group and a mark.
        EXPECT_EQ(m_menu->m_slices[4].m_group, 1);
        EXPECT_TRUE(m_menu->m_slices[4].m_marked);

        CEngineComponent* engine = poweredEngine();
        engine->m_overchargeMode.setStoredValues(TOverchargeMode::Weapons);
        attach(new CPropulsionComponent());
        attach(new CShieldComponent(actorComp()));
        CShipComponent* ship = attach(new CShipComponent(actorComp()));
        // Bits 1 and 2 are the IDs of Scanner1 and MineLauncher from Equipments.xml.
        ship->m_pubEquipments.setStoredValues((1u << 1) | (1u << 2));
        attach(new CWarpJamComponent());
        // 0x20 is bit 5, which raises the alert on the shield slice, and 0x08 is bit 3, which
        // raises it on the power slice.
        actorComp()->m_actorStatus.setStoredValues(static_cast<TActorStatus>(0x20 | 0x08));
        m_pipe->update(0.01f);
        // The jammer, the scanner and the mine launcher share slots 9 and 10 in that order,
        // because slot 11 is kept for Power. With all three aboard the mine launcher finds no
        // room.
        const std::vector<std::string> jammed = {"SwitchOvercharge", "SwitchOvercharge", "SwitchOvercharge",
                                                 "SwitchOvercharge", "", "Warp", "ReverseFlight", "AutoAssist",
                                                 "FrontLights", "WarpJam", "Scan", "Power", "", "", "", ""};
        EXPECT_EQ(events(), jammed) << "the jammer at 9, the scanner at 10, no mine slice";
        EXPECT_EQ(m_menu->m_slices[1].m_data, CString("Shields"));
        EXPECT_TRUE(m_menu->m_slices[1].m_alert) << "status bit 5";
        EXPECT_TRUE(m_menu->m_slices[11].m_alert) << "status bit 3";
        EXPECT_TRUE(m_menu->m_slices[2].m_marked);
        EXPECT_FALSE(m_menu->m_slices[3].m_marked);
        for (std::uint32_t i = 0; i < 12; ++i)
        {
            EXPECT_TRUE(m_menu->m_slices[i].m_enabled) << i;
        }

        // Taking the jammer away moves the others up by one: Scan goes from 10 to 9 and LaunchMine
        // takes the freed slot 10.
        detach<CWarpJamComponent>();
        m_pipe->update(0.01f);
        EXPECT_EQ(m_menu->m_slices[9].m_event, CString("Scan"));
        EXPECT_EQ(m_menu->m_slices[10].m_event, CString("LaunchMine"));
        EXPECT_TRUE(m_menu->m_slices[10].m_alert) << "no mines aboard";
        EXPECT_TRUE(m_menu->m_slices[10].m_marked) << "no cooldown";
    }

    TEST_F(HUDRadialMenuTest, UsedFireGroupsTakeSlicesFromFiveAndTheSafetyLockKeepsThirteen)
    {
        poweredEngine();
        // Group 0 gets one working Gun and group 3 two disabled Rockets, so the two slices differ
        // in label, mark and alert.
        hardpoint(0, 0, false);
        hardpoint(1, 3, true);
        hardpoint(1, 3, true);
        // The stored value 1 marks a group as selected and 0 leaves it unselected, as the marks
        // checked below show.
        get<CHardpointComponent>()->m_groups[0].m_props->setStoredValues(0);
        get<CHardpointComponent>()->m_groups[3].m_props->setStoredValues(1);
        m_menu->open(TRadialMenuType::Weapons);
        // Slots 5 to 12 are reserved for up to eight groups and slot 13 for the safety lock. The
        // count is therefore 14 even with two groups in use.
        EXPECT_EQ(m_menu->m_sliceCount, 14u);
        const SRadialSlice& first = m_menu->m_slices[5];
        const SRadialSlice& second = m_menu->m_slices[6];
        EXPECT_EQ(first.m_event, CString("WeaponGroup"));
        EXPECT_EQ(first.m_data, CString("0"));
        EXPECT_EQ(first.m_label, CString("Gun"));
        EXPECT_FALSE(first.m_marked);
        EXPECT_FALSE(first.m_alert);
        // Slices are packed without gaps, so slice 6 shows group 3. The data string carries the
        // group's number and not its position in the menu.
        EXPECT_EQ(second.m_data, CString("3"));
        EXPECT_EQ(second.m_label, CString("Rocket"));
        EXPECT_TRUE(second.m_marked) << "the group is selected";
        EXPECT_TRUE(second.m_alert) << "every hardpoint out of action";
        EXPECT_TRUE(m_menu->m_slices[7].m_event.isEmpty());
        EXPECT_EQ(m_menu->m_slices[13].m_event, CString("SafetyLock"));

        // Ten used groups: the first eight are listed.
        for (std::uint32_t group : {1u, 2u, 4u, 5u, 6u, 7u, 8u, 9u})
        {
            hardpoint(0, group, false);
        }
        m_pipe->update(0.01f);
        for (std::uint32_t i = 5; i < 13; ++i)
        {
            EXPECT_EQ(m_menu->m_slices[i].m_event, CString("WeaponGroup")) << i;
        }
        // Group 0 sits at slice 5, so the eighth used group, number 7, sits at 5 + 7 = 12. Groups
        // 8 and 9 are left out and do not push the safety lock away.
        EXPECT_EQ(m_menu->m_slices[12].m_data, CString("7"));
        EXPECT_EQ(m_menu->m_slices[13].m_event, CString("SafetyLock"));
        EXPECT_TRUE(m_menu->m_slices[14].m_event.isEmpty());
    }

    TEST_F(HUDRadialMenuTest, SlicesMeetOnSharedBoundsThatBothContain)
    {
        // Twelve slices are 30 degrees wide and shifted by half a slice, so slice i runs from (i +
        // 0.5) * 30 to (i + 1.5) * 30 degrees. Slice 2 ends and slice 3 begins at 3.5 * 30 = 105
        // degrees.
        const float w = 6.2831853f / 12.0f;
        const float boundary = std::fmod(3.5f * w, 6.2831853f);
        EXPECT_TRUE(CRadialMenu::sliceContains(2, 12, 0.5f, boundary, 200.0f, 120.0f));
        EXPECT_TRUE(CRadialMenu::sliceContains(3, 12, 0.5f, boundary, 200.0f, 120.0f));
        // Slice 11 crosses the direction pointing right.
        EXPECT_TRUE(CRadialMenu::sliceContains(11, 12, 0.5f, 0.0f, 200.0f, 120.0f));
        EXPECT_TRUE(CRadialMenu::sliceContains(11, 12, 0.5f, 350.0f * C_DEGREE, 200.0f, 120.0f));
        // Slice 0 begins at 15 degrees, so the direction to the right belongs to slice 11 alone,
        // which runs from 345 round to 15.
        EXPECT_FALSE(CRadialMenu::sliceContains(0, 12, 0.5f, 0.0f, 200.0f, 120.0f));
        // The last argument is the smallest distance that counts; at 119 the angle fits but the
        // point is too near the centre.
        EXPECT_FALSE(CRadialMenu::sliceContains(11, 12, 0.5f, 0.0f, 119.0f, 120.0f));
    }

    TEST_F(HUDRadialMenuTest, ClosingFiresTheEnabledSliceUnderTheCursorAndRestoresTheOffset)
    {
        CEngineComponent* engine = poweredEngine();
        attach(new CShieldComponent(actorComp()));
        // Without propulsion slice 0 stays default beside the enabled slice 1.
        const struct
        {
            float distance;
            float degrees;
            // Every case starts in Engine mode, so Engine as the result means that no overcharge
            // slice fired.
            TOverchargeMode expected;
            bool powered;
        } cases[] = {
            {200.0f, 90.0f, TOverchargeMode::Weapons, true}, // straight down: slice 2
            {400.0f, 100.0f, TOverchargeMode::Weapons, true},
            {200.0f, 120.0f, TOverchargeMode::Off, true},   // slice 3
            {110.0f, 90.0f, TOverchargeMode::Engine, true},  // highlighted but not chosen
            {200.0f, 44.0f, TOverchargeMode::Engine, true},  // slice 0 is disabled
            {200.0f, 60.0f, TOverchargeMode::Shields, true}, // slice 1
            {200.0f, 0.0f, TOverchargeMode::Engine, false},  // pointing right: slice 11, the power
        };
        for (const auto& c : cases)
        {
            // The case before may have switched the mode or the power, so both are put back before
            // the menu opens.
            engine->m_powerState.setStoredValues(TPowerState::On);
            engine->m_overchargeMode.setStoredValues(TOverchargeMode::Engine);
            // A non-zero offset, so that a restored cursor can be told apart from one left at the
            // centre.
            cursor().m_offset = SVec2DF(0.3f, -0.2f);
            m_menu->open(TRadialMenuType::Systems);
            EXPECT_EQ(cursor().m_offset.x, 0.0f);
            EXPECT_EQ(cursor().m_offset.y, 0.0f);
            // Aiming has to follow open(), which moves the cursor to the centre. close() in turn
            // has to find the slice before it puts the saved offset back.
            point(c.distance, c.degrees);
            m_menu->close();
            EXPECT_EQ(m_menu->getType(), TRadialMenuType::None);
            EXPECT_EQ(engine->m_overchargeMode.getValue(), c.expected) << c.distance << " " << c.degrees;
            EXPECT_EQ(engine->m_powerState.getValue() == TPowerState::On, c.powered) << c.degrees;
            EXPECT_EQ(cursor().m_offset.x, 0.3f);
            EXPECT_EQ(cursor().m_offset.y, -0.2f);
        }
        // The menu's power slice does what the released key does.
        engine->m_powerState.setStoredValues(TPowerState::Off);
        SInputEvent key;
        key.nameTag = CNameTag("Power");
        EXPECT_TRUE(m_client->onAction(key, true));
        const TPowerState byKey = engine->m_powerState.getValue();
        engine->m_powerState.setStoredValues(TPowerState::Off);
        m_menu->open(TRadialMenuType::Systems);
        point(300.0f, 0.0f);
        m_menu->close();
        EXPECT_EQ(engine->m_powerState.getValue(), byKey);
        // Without this the comparison above would also hold if neither the key nor the menu had
        // done anything.
        EXPECT_EQ(byKey, TPowerState::On);
    }

    TEST_F(HUDRadialMenuTest, OpeningTheOpenTypeKeepsTheSavedCursorAndTheClock)
    {
        cursor().m_offset = SVec2DF(0.25f, 0.5f);
        m_menu->open(TRadialMenuType::Comms);
        m_pipe->update(0.1f);
        point(200.0f, 30.0f);
        // Were this treated as a fresh opening, the aimed position would replace the saved offset
        // and the clock would return to 0.
        m_menu->open(TRadialMenuType::Comms);
        EXPECT_NEAR(m_menu->m_openTime, 0.1f, 1e-6f);
        EXPECT_NEAR(cursor().getHUDPosition().x, 960.0f + 200.0f * std::cos(30.0f * C_DEGREE), 1e-3f);
        EXPECT_EQ(m_menu->m_savedCursor.x, 0.25f);
        EXPECT_EQ(m_menu->m_savedCursor.y, 0.5f);
        m_menu->close();
        EXPECT_EQ(cursor().m_offset.x, 0.25f);
        EXPECT_EQ(cursor().m_offset.y, 0.5f);
    }

    TEST_F(HUDRadialMenuTest, TheBackdropFadesOutwardsAndTheHighlightStartsAtOneHundred)
    {
        poweredEngine();
        attach(new CShieldComponent(actorComp()));
        m_menu->open(TRadialMenuType::Systems);
        // Sets the clock past the opening animation directly, so the drawing is at full strength
        // without stepping through updates.
        m_menu->m_openTime = 1.0f;
        std::vector<std::uint8_t> hud = drawn([this] { m_menu->draw(); });
        // The backdrop's alpha falls in a line from the centre to radius 560: at 90 it is 255 * (1
        // - 90 / 560) = 214, and at 570 nothing is left.
        EXPECT_NEAR(pixel(hud, 1050, 540)[3], 214, 2) << "radius 90: the backdrop only";
        EXPECT_EQ(pixel(hud, 1530, 540)[3], 0) << "radius 570";
        EXPECT_GT(pixel(hud, 960 + 30, 540)[2], 0) << "the dark-blue centre disc";
        EXPECT_EQ(m_menu->m_hoveredSlice, -1);

        const struct
        {
            float distance;
            float degrees;
            // Highlighting begins at radius 100, below the 120 needed for firing, so 110 hovers
            // slice 2 and 65 hovers nothing. At 45 degrees slices 0 and 1 meet, and slice 0 is
            // disabled without propulsion, which leaves slice 1.
            std::int32_t hovered;
        } cases[] = {{110.0f, 90.0f, 2}, {65.0f, 90.0f, -1}, {200.0f, 0.0f, 11}, {200.0f, 45.0f, 1}};
        for (const auto& c : cases)
        {
            point(c.distance, c.degrees);
            hud = drawn([this] { m_menu->draw(); });
            EXPECT_EQ(m_menu->m_hoveredSlice, c.hovered) << c.distance << " " << c.degrees;
        }
        // No centre disc away from the centre.
        EXPECT_EQ(pixel(hud, 960 + 30, 540)[2], 0);
    }

    TEST_F(HUDRadialMenuTest, DashesLightUpInOrderOfDecreasingIndexAndSquadLabelsShowTwice)
    {
        const std::string strings = m_folder / "Strings.csv";
        writeText(strings, "UI_Group_Squad;SQUAD\nUI_Group_Target;TARGET\n");
        m_application->m_stringTable = CRefPtr<CStringTable>::adopt(new CStringTable());
        ASSERT_TRUE(m_application->m_stringTable->loadCSV(CString(strings.c_str()), ";"));
        // White makes the red channel a direct measure of how bright a drawn element is.
        m_pipe->m_color = SColorF(1.0f, 1.0f, 1.0f, 1.0f);
        m_menu->open(TRadialMenuType::Comms);
        // 0.1 s after opening: t = 0.4.
        m_menu->m_openTime = 0.1f;
        // The cursor stays at the centre so that no highlight mixes into the samples.
        point(0.0f, 0.0f);
        std::vector<std::uint8_t> hud = drawn([this] { m_menu->draw(); });
        // Reads the pixel at a polar position round the menu's centre, with the angle in radians
        // and clockwise on screen.
        const auto at = [&](float radius, float angle) {
            return pixel(hud, static_cast<std::uint32_t>(960.0f + radius * std::cos(angle)),
                         static_cast<std::uint32_t>(540.0f + radius * std::sin(angle)));
        };
        // One of 64 dashes round the circle. Adding a half, as in 12.5, aims at the middle of a
        // dash instead of its edge.
        const float dash = 6.2831853f / 64.0f;
        EXPECT_EQ(at(70.0f, 12.5f * dash)[0], 0) << "dash 12 is still dark";
        EXPECT_GT(at(70.0f, 62.5f * dash)[0], 100) << "dash 62 is lit";
        // Slice 11's divider (at 345 degrees) lies over the backdrop alone: its alpha k + b (1 - k) over the
        // backdrop's b = t (1 - 200 / 560) gives k = fA / 2, with fA = 11 / 12 + 2 t - 1.
        const float backdrop = 0.4f * (1.0f - 200.0f / 560.0f);
        const float alpha = static_cast<float>(at(200.0f, 345.0f * C_DEGREE)[3]) / 255.0f;
        // Solving the blend for k gives (alpha - b) / (1 - b), and fA is twice that. At t = 0.4
        // the expected value is 11 / 12 + 0.8 - 1 = 0.717.
        EXPECT_NEAR(2.0f * (alpha - backdrop) / (1.0f - backdrop), 0.717f, 0.01f) << "slice 11's fA";

        m_menu->m_openTime = 1.0f;
        hud = drawn([this] { m_menu->draw(); });
        // The squad group's labels: over slices 0 to 5 (105 degrees) and over slice 11 (0 degrees), clear of the
        // arcs at 309.
        const auto lit = [&](float cx, float cy) {
            int count = 0;
            for (int y = -8; y <= 8; ++y)
            {
                for (int x = -20; x <= 20; ++x)
                {
                    count += pixel(hud, static_cast<std::uint32_t>(cx + x), static_cast<std::uint32_t>(cy + y))[0] > 20;
                }
            }
            return count;
        };
        const float lh = static_cast<float>(m_pipe->getFont(24)->getSize());
        const float r = 318.0f + lh;
        EXPECT_GT(lit(960.0f + r, 540.0f), 3) << "the label over slice 11";
        // Slices 0 to 5 run from 15 to 195 degrees, with their middle at 105; slices 6 to 10 run
        // from 195 to 345, with their middle at 270.
        EXPECT_GT(lit(960.0f + r * std::cos(105.0f * C_DEGREE), 540.0f + r * std::sin(105.0f * C_DEGREE)), 3);
        EXPECT_GT(lit(960.0f + r * std::cos(270.0f * C_DEGREE), 540.0f + r * std::sin(270.0f * C_DEGREE)), 3)
            << "the target group's label";
        // The squad arc over slice 11 in the neutral colour, clear of the label.
        EXPECT_GT(at(309.25f, 350.0f * C_DEGREE)[0], 0);
        // The divider runs through both radii at 345 degrees, so equal red at 309.25 and 300 means
        // that no arc is drawn across the gap.
        EXPECT_EQ(at(309.25f, 345.0f * C_DEGREE)[0], at(300.0f, 345.0f * C_DEGREE)[0]) << "the gap between the runs";
    }
} // namespace HUDRadialMenuTest
