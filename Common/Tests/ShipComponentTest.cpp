/*
 * Checks how a ship gains and loses equipment and how its mine launcher cools down. The equipment
 * table is loaded first, then the ship classes, then the actor, which looks its equipment names up
 * in that table while loading. With authority, an add or remove changes a bit in the private or
 * public mask and attaches or detaches the component the entry names. Without authority the masks
 * are left to replication and the same calls act on the component alone. The client fixture
 * repeats the set-up for that second side.
 */
#include "ActorClassTest.h"
#include "Common/Actors/CScannerComponent.h"
#include "Common/Actors/CShipComponent.h"
#include "Common/Actors/CWarpJamComponent.h"
#include "Common/GlobalNameTags.h"
#include "LogText.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // The ID is the bit number in the mask, and Private picks the private mask over the public
    // one: Scanner1 is private bit 3, Jammer public bit 12. MineLauncher and Beacon name no
    // component. NotAComponent names one that cannot be attached as equipment, for the add that
    // has to fail.
    const char* const s_equipments =
        "<Equipments>"
        "<Equipment ID='3' Name='Scanner1' Component='CScannerComponent' Private='TRUE'><Power>42</Power></Equipment>"
        "<Equipment ID='7' Name='MineLauncher'/>"
        "<Equipment ID='12' Name='Jammer' Component='CWarpJamComponent'><Radius>250</Radius></Equipment>"
        "<Equipment ID='63' Name='Beacon'/>"
        "<Equipment ID='20' Name='NotAComponent' Component='CShipComponent' Private='1'/>"
        "</Equipments>";

    // Torpedoes is missing from the table and gives a warning. The lower-case jammer is still
    // found as Jammer, so names match without regard to case.
    const char* const s_ship = "<Ship><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>"
                               "<CShipComponent><SpawnType>corvette</SpawnType>"
                               "<Equipment>Scanner1</Equipment><Equipment>Torpedoes</Equipment>"
                               "<Equipment>jammer</Equipment></CShipComponent></Ship>";
    const char* const s_bareShip = "<Ship><CActorComponent/><CClientShipComponent><SpawnType>Frigate</SpawnType>"
                                   "</CClientShipComponent></Ship>";

    constexpr std::uint64_t C_SCANNER_BIT = std::uint64_t(1) << 3;
    constexpr std::uint64_t C_JAMMER_BIT = std::uint64_t(1) << 12;

    class ShipComponentTest : public CActorClassTest
    {
    protected:
        explicit ShipComponentTest(bool authority = true) : CActorClassTest(authority)
        {
            // The game's start-up names "Scanner1" and "MineLauncher".
            registerGlobalNameTags();
            // Has to come before createActor, since the ship component resolves its equipment
            // names while the actor loads.
            manager().loadEquipments(CString(write("Equipments.xml", s_equipments).c_str()));
            loadClasses({s_ship, s_bareShip});
            m_ship = manager().createActor(0, 0);
            m_shipComp = component<CShipComponent>(m_ship.get());
        }

        // Looks the component up on each call, so a test sees it appear and vanish as the
        // equipment changes.
        CScannerComponent* scanner() const { return component<CScannerComponent>(m_ship.get()); }
        CWarpJamComponent* jammer() const { return component<CWarpJamComponent>(m_ship.get()); }

        CRefPtr<CMyEntity> m_ship;
        CShipComponent* m_shipComp = nullptr;
    };

    class ShipComponentClientTest : public ShipComponentTest
    {
    protected:
        ShipComponentClientTest() : ShipComponentTest(false) {}
    };
} // namespace

TEST_F(ShipComponentTest, LoadingOnTheOwningSideAddsTheListedEquipment)
{
    ASSERT_NE(m_shipComp, nullptr);
    EXPECT_EQ(m_shipComp->m_spawnType, TSpawnPointType::Corvette);
    EXPECT_EQ(m_shipComp->m_privEquipments.getValue(), C_SCANNER_BIT);
    EXPECT_EQ(m_shipComp->m_pubEquipments.getValue(), C_JAMMER_BIT);
    ASSERT_NE(scanner(), nullptr);
    EXPECT_EQ(scanner()->m_power, 42.0f);
    ASSERT_NE(jammer(), nullptr);
    EXPECT_EQ(jammer()->m_jamRadius, 250.0f);
    const std::string log = m_log.read();
    EXPECT_EQ(countOf(log, "Warning: cannot find equipment name 'Torpedoes' when loading actor ship component\n"), 1u);
    // Counting the message without a name shows that Scanner1 and jammer drew no warning of their
    // own.
    EXPECT_EQ(countOf(log, "Warning: cannot find equipment name"), 1u) << log;

    // An unknown spawn type is 0; the client-prefixed element is read; no equipment, no components.
    CRefPtr<CMyEntity> bare = manager().createActor(1, 1);
    CShipComponent* bareShip = component<CShipComponent>(bare.get());
    ASSERT_NE(bareShip, nullptr);
    EXPECT_EQ(bareShip->m_spawnType, TSpawnPointType::Unknown);
    EXPECT_EQ(bareShip->m_privEquipments.getValue() | bareShip->m_pubEquipments.getValue(), 0u);
    EXPECT_EQ(component<CScannerComponent>(bare.get()), nullptr);
}

TEST_F(ShipComponentTest, TheOwnerRefusesWhatChangesNothing)
{
    CScannerComponent* const scannerBefore = scanner();
    // 7 differs from the 42 in the table. A scanner made anew would read 42 again, so finding 7 at
    // the end shows that the old one was left alone.
    scannerBefore->m_power = 7.0f;
    // Had already, lacked, unknown, and a component the factory does not make: false, masks and components
    // as they were.
    EXPECT_FALSE(m_shipComp->addEquipment(CNameTag("Scanner1")));
    EXPECT_FALSE(m_shipComp->addEquipment(CNameTag("Jammer")));
    EXPECT_FALSE(m_shipComp->removeEquipment(CNameTag("MineLauncher")));
    EXPECT_FALSE(m_shipComp->addEquipment(CNameTag("NotAComponent")));
    for (const char* unknown : {"Torpedoes", ""})
    {
        EXPECT_FALSE(m_shipComp->addEquipment(CNameTag(unknown))) << unknown;
        EXPECT_FALSE(m_shipComp->removeEquipment(CNameTag(unknown))) << unknown;
        EXPECT_FALSE(m_shipComp->hasEquipment(CNameTag(unknown))) << unknown;
    }
    EXPECT_EQ(m_shipComp->m_privEquipments.getValue(), C_SCANNER_BIT);
    EXPECT_EQ(m_shipComp->m_pubEquipments.getValue(), C_JAMMER_BIT);
    EXPECT_EQ(scanner(), scannerBefore);
    EXPECT_EQ(scanner()->m_power, 7.0f);
    // The refusal has to come before the factory is asked, as the factory logs a failed assert for
    // a duplicate or a missing component.
    EXPECT_EQ(m_log.read().find("Assert failed"), std::string::npos);

    // Bit 63 of the public mask; removing the scanner takes only the scanner away.
    EXPECT_TRUE(m_shipComp->addEquipment(CNameTag("Beacon")));
    // Bit 63 is the top bit of the mask, so the 1 has to be 64 bits wide before the shift;
    // shifting a 32-bit int that far is undefined.
    EXPECT_EQ(m_shipComp->m_pubEquipments.getValue(), C_JAMMER_BIT | (std::uint64_t(1) << 63));
    EXPECT_TRUE(m_shipComp->hasEquipment(CNameTag("beacon")));
    EXPECT_TRUE(m_shipComp->removeEquipment(CNameTag("Scanner1")));
    EXPECT_EQ(m_shipComp->m_privEquipments.getValue(), 0u);
    EXPECT_FALSE(m_shipComp->hasEquipment(CNameTag("Scanner1")));
    EXPECT_EQ(scanner(), nullptr);
    EXPECT_NE(jammer(), nullptr);
    EXPECT_FALSE(m_shipComp->removeEquipment(CNameTag("Scanner1")));
}

TEST_F(ShipComponentClientTest, WithoutAuthorityEveryCallReachesTheComponentStep)
{
    // Loading leaves the equipment to the replicated masks.
    EXPECT_EQ(m_shipComp->m_privEquipments.getValue() | m_shipComp->m_pubEquipments.getValue(), 0u);
    EXPECT_EQ(scanner(), nullptr);
    EXPECT_EQ(m_log.read().find("cannot find equipment"), std::string::npos);

    // Each add attaches and each remove detaches, whatever the masks say; a second attach or detach
    // reaches the factory, which reports the duplicate or the missing component.
    EXPECT_TRUE(m_shipComp->addEquipment(CNameTag("Scanner1")));
    ASSERT_NE(scanner(), nullptr);
    EXPECT_EQ(scanner()->m_power, 42.0f);
    // Returns true although the scanner is already there; the duplicate shows up in the log
    // instead.
    EXPECT_TRUE(m_shipComp->addEquipment(CNameTag("Scanner1")));
    EXPECT_EQ(countOf(m_log.read(), "Assert failed: comp == nullptr"), 1u);
    EXPECT_TRUE(m_shipComp->removeEquipment(CNameTag("Scanner1")));
    EXPECT_EQ(scanner(), nullptr);
    EXPECT_TRUE(m_shipComp->removeEquipment(CNameTag("Scanner1")));
    EXPECT_EQ(countOf(m_log.read(), "Assert failed: comp != nullptr"), 1u);
    EXPECT_FALSE(m_shipComp->addEquipment(CNameTag("NotAComponent")));
    EXPECT_EQ(m_shipComp->m_privEquipments.getValue() | m_shipComp->m_pubEquipments.getValue(), 0u);

    // hasEquipment answers the masks as they arrive.
    m_shipComp->m_pubEquipments.receiveValue(C_JAMMER_BIT, nullptr);
    EXPECT_TRUE(m_shipComp->hasEquipment(CNameTag("Jammer")));
    EXPECT_FALSE(m_shipComp->hasEquipment(CNameTag("Scanner1")));
}

TEST_F(ShipComponentClientTest, AddingTheScannerSwitchesScanningOffInPlace)
{
    ASSERT_TRUE(m_shipComp->addEquipment(CNameTag("Scanner1")));
    // Kept across the second add, so the checks below read the very object that held the echo.
    CScannerComponent* scannerComp = scanner();
    scannerComp->m_scan.receiveValue(true, nullptr);
    scannerComp->addOrUpdateEcho(5, 1.0f, 0.5f, 1.0f, 2.0f);
    int notified = 0;
    // The callbacks are set after the first receiveValue, so the count covers the second add
    // alone. A count of 0 means that scanning goes off without being announced as a change.
    scannerComp->m_scan.setOnChanged([&](CPropertyValue<bool>*, const bool&, void*) { ++notified; });
    scannerComp->m_scan.setOnModified([&](CPropertyValue<bool>*, const bool&, void*) { ++notified; });

    EXPECT_TRUE(m_shipComp->addEquipment(CNameTag("Scanner1")));
    EXPECT_FALSE(scannerComp->m_scan.getValue());
    EXPECT_FALSE(scannerComp->m_scan.getSyncedValue());
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(scannerComp->m_echoes.getSize(), 0u);
}

TEST_F(ShipComponentTest, MineLauncherCooldown)
{
    SActorEquipmentEntry const* launcher = manager().findEquipment(CNameTag("MineLauncher"));
    struct SCase
    {
        const char* cooldown;
        float duration;
        float afterSecond;
    };
    // No "Cooldown" gives 25 s; a duration of 0 never counts down.
    const SCase cases[] = {{nullptr, 25.0f, 2.0f}, {"4", 4.0f, 2.0f}, {"0", 0.0f, 3.0f}};
    for (const SCase& c : cases)
    {
        if (c.cooldown != nullptr)
        {
            launcher->m_node->getOrCreateChild("Cooldown")->setValue(c.cooldown);
        }
        // A left-over value that the add has to clear to 0.
        m_shipComp->m_mineCooldown = 9.0f;
        // The add succeeds in each round because the round before removed the launcher; the owner
        // refuses equipment it already has. The add is also what reads the cool-down time from the
        // node.
        ASSERT_TRUE(m_shipComp->addEquipment(CNameTag("MineLauncher")));
        EXPECT_TRUE(m_shipComp->hasEquipment(CNameTag("MineLauncher")));
        EXPECT_EQ(m_shipComp->m_mineCooldown, 0.0f);
        EXPECT_EQ(m_shipComp->m_mineCooldownDuration, c.duration);

        // A launch starts the cool-down; it counts down to 0 and no further.
        m_shipComp->m_mineCooldown = 3.0f;
        CShipComponent::updateShip(1.0f, m_ship.get());
        EXPECT_EQ(m_shipComp->m_mineCooldown, c.afterSecond);
        if (c.duration > 0.0f)
        {
            CShipComponent::updateShip(5.0f, m_ship.get());
            EXPECT_EQ(m_shipComp->m_mineCooldown, 0.0f);
        }

        // Removing the launcher clears a running cool-down.
        m_shipComp->m_mineCooldown = 1.5f;
        EXPECT_TRUE(m_shipComp->removeEquipment(CNameTag("MineLauncher")));
        EXPECT_EQ(m_shipComp->m_mineCooldown, 0.0f);
        EXPECT_FALSE(m_shipComp->hasEquipment(CNameTag("MineLauncher")));
    }

    // The actor manager's frame runs the system.
    launcher->m_node->getChild("Cooldown")->setValue("5");
    ASSERT_TRUE(m_shipComp->addEquipment(CNameTag("MineLauncher")));
    m_shipComp->m_mineCooldown = 3.0f;
    manager().update(0.5f);
    EXPECT_EQ(m_shipComp->m_mineCooldown, 2.5f);
}
