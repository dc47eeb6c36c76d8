/*
 * Checks the shared actor manager against XML lists and class descriptions that the tests write
 * into a temporary folder. A fixture test loads its classes first, then creates actors by actor id
 * and class index, and reads the result back from the manager's tables, the components or the
 * captured log. The class index is the position in the loaded list, so the order of descriptions
 * matters. Failed assertions in the engine are only logged here, which is why several tests search
 * the log text. The server and client comparison builds its own worlds, because authority is fixed
 * when a world is made.
 */
#include "ActorClassTest.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Resources/Properties/CPropertyBase.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/TempFolder.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    using ActorManagerTest = CActorClassTest;

    // The smallest class that builds cleanly: it has an indicator, since an actor component
    // without one logs a failed assertion, and a node, which gives an actor without a body a place
    // to hold its position.
    const char* const s_nodeActor = "<Ship><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>"
                                    "<CNodeComponent><TransformNode/></CNodeComponent></Ship>";
}

// Only named ActorType elements take an index, so the unnamed one leaves no gap: Fighter is 0,
// Hauler 1 and FIGHTER 2. Element and class names match without regard to case.
TEST_F(ActorManagerTest, ClassListsSkipUnnamedClassesAndFindTheFirstOfAName)
{
    const std::string config = write("config.xml", "<Ship/>");
    const std::string list = "<Anything><ActorType ClassName='Fighter' ConfigFile='" + config +
                             "'/><ActorType ConfigFile='" + config + "'/><Other ClassName='No'/>" +
                             "<ActorType ClassName='Hauler' ConfigFile='" + config + "'/>" +
                             "<actortype ClassName='FIGHTER' ConfigFile='" + config + "'/></Anything>";
    EXPECT_TRUE(manager().loadActorClasses(CString(write("ActorsList.xml", list).c_str())));
    EXPECT_EQ(manager().m_actorClasses.getSize(), 3u);
    EXPECT_EQ(manager().findActorClass("Hauler"), 1u);
    // Fighter and FIGHTER are the same name to the lookup, which keeps the first; the class at 2
    // can then be reached by index only.
    EXPECT_EQ(manager().findActorClass("fighter"), 0u);
    EXPECT_EQ(manager().findActorClass("No"), 0xFFFFFFFFu);
    ASSERT_NE(manager().getActorClass(2), nullptr);
    EXPECT_STREQ(manager().getActorClass(2)->m_className.getBuffer(), "FIGHTER");
    EXPECT_STREQ(manager().getActorClass(1)->m_config->getRoot()->getName().getBuffer(), "Ship");
    // The index equal to the count is the first one out of range and gives null.
    EXPECT_EQ(manager().getActorClass(3), nullptr);

    // A configuration file that cannot be read refuses the whole list: the classes read before it are not
    // added either, and the manager keeps what it had.
    const std::string truncated = write("truncated.xml", "<Ship><CActorComponent>");
    // One file does not exist and the other ends inside an open element, so both the opening and
    // the parsing of a configuration can refuse the list.
    for (const std::string& bad : {m_folder / "missing.xml", truncated})
    {
        SCOPED_TRACE(bad);
        // The bad entry comes last, after two good ones, so a loader that added classes while
        // reading would leave Late and Later behind.
        const std::string broken = "<A><ActorType ClassName='Late' ConfigFile='" + config + "'/>" +
                                   "<ActorType ClassName='Later' ConfigFile='" + config + "'/>" +
                                   "<ActorType ClassName='Lost' ConfigFile='" + bad + "'/></A>";
        EXPECT_THROW(manager().loadActorClasses(CString(write("Broken.xml", broken).c_str())), CException);
        EXPECT_EQ(manager().m_actorClasses.getSize(), 3u);
        // Three classes but two names: the name table has a single key for Fighter and FIGHTER.
        EXPECT_EQ(manager().m_actorClassIDs.size(), 2u);
        EXPECT_EQ(manager().findActorClass("Late"), 0xFFFFFFFFu);
        EXPECT_EQ(manager().findActorClass("Lost"), 0xFFFFFFFFu);
    }
}

// Each step multiplies the spin by 1 minus the share taken away. At a share of 1.9375 the spin
// changes sign but shrinks to 0.9375 of its size; at 2 it flips at full size for ever, and above 2
// it grows. So the limit of 2 is itself refused.
TEST_F(ActorManagerTest, AClassWhoseRotationDampingCannotSteadyItsShipIsRefusedByName)
{
    // A unit cube of mass 6 has the inertia 1 about every axis: torque x stabiliser / 64 is the share of a turn
    // the damping takes away in one step of 1/64 s.
    const auto ship = [](const std::string& box, const std::string& propulsion)
    {
        return "<Ship><CBodyComponent><PhysicsBody Type='Box'>" + box + "</PhysicsBody></CBodyComponent>" +
               propulsion + "</Ship>";
    };
    const std::string cube = "<SidesSize X='1' Y='1' Z='1'/><Mass>6</Mass>";
    // The stabiliser stays at 4 on every axis, so a case is decided by its torque alone.
    const auto thrust = [](const char* element, const char* torque)
    {
        return std::string("<") + element + ">" + torque + "<RotationStabilizer X='4' Y='4' Z='4'/></" + element +
               ">";
    };
    // With inertia 6 x (1 + 1) / 12 = 1, a torque of 31 gives 31 x 4 / 64 = 1.9375 and passes,
    // while 32 gives exactly 2 and is refused. One bad axis is enough, and the message names it.
    // Without a mass the share becomes infinite.
    const struct
    {
        const char* name;
        std::string description;
        // The refusal's words, empty when the class is taken.
        const char* refusal;
    } cases[] = {
        {"Steady", ship(cube, thrust("CPropulsionComponent", "<RotationThrust X='31' Y='31' Z='31'/>")), ""},
        {"Swinging", ship(cube, thrust("CPropulsionComponent", "<RotationThrust X='31' Y='31' Z='32'/>")),
         "Actor class 'Swinging' cannot be steadied: about its z axis the rotation damping (torque 32 x stabiliser "
         "4) takes 2 times a turn away in one physics step of its 1 x 1 x 1 box of mass 6 (inertia 1); it must "
         "stay below 2"},
        // The server's own form of the class is flown too.
        {"ServerSide", ship(cube, thrust("CServerPropulsionComponent", "<RotationThrust X='31' Y='640' Z='31'/>")),
         "about its y axis"},
        {"Massless", ship("<SidesSize X='1' Y='1' Z='1'/>", thrust("CPropulsionComponent", "<RotationThrust X='1'/>")),
         "takes inf times"},
        // Neither a body that does not turn nor one sized from its mesh, known only when an actor is built.
        {"Fixed", ship(cube + "<Dynamic>false</Dynamic>", thrust("CPropulsionComponent", "<RotationThrust X='640'/>")),
         ""},
        {"MeshSized", ship("<Mass>6</Mass>", thrust("CPropulsionComponent", "<RotationThrust X='640'/>")), ""},
    };
    const std::string config = write("config.xml", "<Ship/>");
    // Counts what the manager should hold. The table carries over from case to case: a list that
    // is taken adds two classes, Before and the one under test, and a refused list adds none, not
    // even Before.
    std::uint64_t classes = 0;
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        const std::string list = "<A><ActorType ClassName='Before' ConfigFile='" + config + "'/><ActorType ClassName='" +
                                 test.name + "' ConfigFile='" + write(std::string(test.name) + ".xml", test.description) +
                                 "'/></A>";
        if (std::string(test.refusal).empty())
        {
            EXPECT_TRUE(manager().loadActorClasses(CString(write("list.xml", list).c_str())));
            classes += 2;
            EXPECT_NE(manager().findActorClass(test.name), 0xFFFFFFFFu);
            continue;
        }
        try
        {
            manager().loadActorClasses(CString(write("list.xml", list).c_str()));
            // Reached only when the load returned without throwing, so a class that should have
            // been refused cannot pass unnoticed.
            ADD_FAILURE() << "taken";
        }
        catch (const CException& exception)
        {
            const std::string message = exception.getMessage().getBuffer();
            EXPECT_NE(message.find(test.refusal), std::string::npos) << message;
            EXPECT_NE(message.find(std::string("Actor class '") + test.name + "'"), std::string::npos) << message;
        }
        // Nothing of the list is added.
        EXPECT_EQ(manager().m_actorClasses.getSize(), classes);
        EXPECT_EQ(manager().findActorClass(test.name), 0xFFFFFFFFu);
    }
}

// The id is the index into the table, which grows to the highest id plus one, here 7 + 1 = 8. Ids
// that no element uses become zeroed entries, and an element without an id is not entered.
TEST_F(ActorManagerTest, EquipmentsAreStoredAtTheirIds)
{
    const std::string list = "<Equipments>"
                             "<Equipment ID='3' Name='Scanner1' Component='CScannerComponent' Private='TRUE'/>"
                             "<Equipment ID='7' Name='MineLauncher'/>"
                             "<Equipment Name='NoId'/><Equipment ID='2'/><Equipment ID='' Name='EmptyId'/>"
                             "<Equipment ID='7' Name='Jammer' Component='CWarpJamComponent' Private='0'/>"
                             "</Equipments>";
    EXPECT_TRUE(manager().loadEquipments(CString(write("Equipments.xml", list).c_str())));
    ASSERT_EQ(manager().m_equipments.getSize(), 8u);
    const SActorEquipmentEntry* scanner = manager().getEquipment(3);
    EXPECT_EQ(scanner->m_eqID, 3);
    // The hash of the lower-case spelling equals the name stored for Scanner1, so equipment names
    // compare without case.
    EXPECT_EQ(scanner->m_name, CNameTag::computeHash("scanner1"));
    EXPECT_EQ(scanner->m_component, CNameTag("CScannerComponent").getID());
    EXPECT_TRUE(scanner->m_private);
    EXPECT_STREQ(scanner->m_node->getAttribute("Name", CString()).getBuffer(), "Scanner1");
    // An unused id inside the table still gives an entry, not null. A caller has to look at the
    // name or the node to tell such a gap from real equipment; null is returned only past the end.
    const SActorEquipmentEntry* zeroed = manager().getEquipment(5);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(zeroed->m_eqID, 0);
    EXPECT_EQ(zeroed->m_name, 0u);
    EXPECT_EQ(zeroed->m_component, 0u);
    EXPECT_FALSE(zeroed->m_private);
    EXPECT_EQ(zeroed->m_node, nullptr);
    EXPECT_EQ(manager().getEquipment(8), nullptr);
    // The later element with an id replaces the entry; both names lead to it.
    EXPECT_EQ(manager().getEquipment(7)->m_name, CNameTag("Jammer").getID());
    // MineLauncher's own entry is gone, but its name still maps to id 7, so looking it up gives
    // the Jammer.
    EXPECT_EQ(manager().findEquipment(CNameTag("MineLauncher")), manager().getEquipment(7));
    EXPECT_EQ(manager().findEquipment(CNameTag("jammer")), manager().getEquipment(7));
    EXPECT_EQ(manager().findEquipment(CNameTag("NoId")), nullptr);

    // A second list adds to the table instead of replacing it. The id 63 is the highest one
    // accepted, and a negative id is skipped without refusing the list.
    EXPECT_TRUE(manager().loadEquipments(
        CString(write("Wide.xml", "<E><Equipment ID='63' Name='Wide'/><Equipment ID='-3' Name='Neg'/></E>").c_str())));
    EXPECT_EQ(manager().findEquipment(CNameTag("Wide"))->m_eqID, 63);
    EXPECT_EQ(manager().findEquipment(CNameTag("Neg")), nullptr);
    // The first list's entries still read their elements.
    EXPECT_STREQ(manager().getEquipment(3)->m_node->getAttribute("Name", CString()).getBuffer(), "Scanner1");
}

// An id past the table's bound would grow the table to it (gigabytes for 1e8): the list is refused, naming
// the file and the id, and the equipments loaded before stay.
TEST_F(ActorManagerTest, EquipmentIdsPastTheBoundRefuseTheList)
{
    EXPECT_TRUE(manager().loadEquipments(CString(write("Equipments.xml", "<E><Equipment ID='5' Name='Kept'/></E>").c_str())));
    const std::string malformed = std::string(ORVANE_TEST_DIR) + "/Data/Malformed/equipment-id-1e8.xml";
    // Id 1 is valid and comes before the bad 64, the first id past the bound. It shows whether ids
    // are checked before anything is stored.
    const std::string late = write("Late.xml", "<E><Equipment ID='1' Name='Early'/><Equipment ID='64' Name='Far'/></E>");
    for (const auto& [path, id] : {std::pair<std::string, const char*>{malformed, "100000000"}, {late, "64"}})
    {
        try
        {
            manager().loadEquipments(CString(path.c_str()));
            ADD_FAILURE() << path;
        }
        catch (const CInvalidDataException& refusal)
        {
            EXPECT_STREQ(refusal.getMessage().getBuffer(),
                         ("Invalid equipment ID '" + std::string(id) + "' in " + path + "\n").c_str());
        }
    }
    // The size is still 5 + 1. That alone would not reveal a stored Early, because id 1 fits
    // inside the existing table, hence the lookup by name below.
    EXPECT_EQ(manager().m_equipments.getSize(), 6u);
    EXPECT_EQ(manager().findEquipment(CNameTag("Kept")), manager().getEquipment(5));
    EXPECT_EQ(manager().findEquipment(CNameTag("Early")), nullptr);
}

// A frame serves the requests that were waiting when it began, in the order they were queued.
// Requests made by a callback wait for the next update, so a callback that queues again cannot
// keep one frame running without end.
TEST_F(ActorManagerTest, SpawnRequestsAreServedInTheFrameAfterTheyWereQueued)
{
    std::vector<std::uint32_t> served;
    manager().queueSpawnRequest(1, [&](CGameActorManager* queuing, std::uint32_t id) {
        served.push_back(id);
        // The inner callback runs a frame later, after the outer one has returned, so it may refer
        // only to things that outlive both, as served does.
        queuing->queueSpawnRequest(2, [&](CGameActorManager*, std::uint32_t next) { served.push_back(next); });
    });
    manager().queueSpawnRequest(3, [&](CGameActorManager*, std::uint32_t id) { served.push_back(id); });
    manager().update(0.01f);
    EXPECT_EQ(served, (std::vector<std::uint32_t>{1, 3}));
    manager().update(0.01f);
    EXPECT_EQ(served, (std::vector<std::uint32_t>{1, 3, 2}));

    served.clear();
    // Id 4 is queued twice: one cancel has to remove both requests and leave 5 and 6 in their
    // order. Cancelling 9, which was never queued, changes nothing.
    for (std::uint32_t id : {4u, 5u, 4u, 6u})
    {
        manager().queueSpawnRequest(id, [&](CGameActorManager*, std::uint32_t served_) { served.push_back(served_); });
    }
    manager().cancelSpawnRequest(4);
    manager().cancelSpawnRequest(9);
    manager().update(0.01f);
    EXPECT_EQ(served, (std::vector<std::uint32_t>{5, 6}));

    served.clear();
    manager().queueSpawnRequest(7, [&](CGameActorManager*, std::uint32_t id) { served.push_back(id); });
    // Removing the actors also drops the requests still waiting; otherwise request 7 would be
    // served in the update below.
    manager().removeAllActors();
    manager().update(0.01f);
    EXPECT_TRUE(served.empty());
}

TEST_F(ActorManagerTest, ClientPrefixedElementsMakeTheActorAndNodeComponents)
{
    // The manager's prefix is Client, so elements named with it make the shared components, in any
    // letter case, while the CServerNodeComponent element is passed over.
    loadClasses({"<Ship><cClientActorComponent><Indicator>mine</Indicator><SurfaceType>LIQUID</SurfaceType>"
                 "</cClientActorComponent><CClientNodeComponent><TransformNode><Position X='4'/></TransformNode>"
                 "<TransformNode><Position X='8'/></TransformNode></CClientNodeComponent><CServerNodeComponent/></Ship>"});
    CRefPtr<CMyEntity> actor = manager().createActor(5, 0);
    ASSERT_NE(actor, nullptr);
    EXPECT_TRUE(manager().m_lastCreateResult);
    CActorComponent* actorComp = component<CActorComponent>(actor.get());
    CNodeComponent* nodeComp = component<CNodeComponent>(actor.get());
    ASSERT_NE(actorComp, nullptr);
    ASSERT_NE(nodeComp, nullptr);
    EXPECT_EQ(actorComp->m_targetIndicator, TTargetIndicatorType::Mine);
    EXPECT_EQ(actorComp->m_surfaceType, TSurfaceType::Liquid);
    EXPECT_EQ(actorComp->m_actorID, 5u);
    // The owner id is the actor id shifted left by four bits: 5 becomes 80. The property manager
    // finds the component under that number.
    EXPECT_EQ(actorComp->getPropertyOwnerID(), 5u << 4);
    EXPECT_EQ(manager().m_propertyManager->getOwner(5u << 4), actorComp);
    // Only the first description is built; the new node is hidden and in no scene yet.
    ASSERT_NE(nodeComp->m_node, nullptr);
    EXPECT_EQ(nodeComp->m_node->getPosition().x, 4.0);
    EXPECT_FALSE(nodeComp->m_node->isEnabled());
    EXPECT_EQ(nodeComp->m_node->getParent(), nullptr);
    EXPECT_EQ(actorComp->getPosition(), SVec3DD(4, 0, 0));

    const std::vector<std::pair<const char*, std::uint32_t>> properties = {
        {"m_teamID", 1},           {"m_energyEmissions", 4},     {"m_actorStatus", 2},
        {"m_selectedActorID", 2},  {"m_selectedActorStats", 2},  {"m_trackedDist", 4},
        {"m_trackedActorID", 2},   {"m_parentActorID", 2},       {"m_aiDebugTargetPos", 24}};
    // Comparing the count as well catches a property that was added to the component but not to
    // this table, which the loop alone would miss.
    EXPECT_EQ(actorComp->getProperties().size(), properties.size());
    for (const auto& [name, size] : properties)
    {
        const CPropertyBase* property = actorComp->getProperty(CNameTag(name).getID());
        ASSERT_NE(property, nullptr) << name;
        EXPECT_EQ(property->getSize(), size) << name;
    }
    EXPECT_EQ(actorComp->m_teamID.getValue(), 255);
    EXPECT_EQ(actorComp->m_selectedActorID.getValue(), 0xFFFF);
    EXPECT_EQ(actorComp->m_energyEmissions.getValue(), 1.0f);

    // The highest id an owner id can carry, and the first it cannot.
    EXPECT_NE(manager().createActor(4095, 0), nullptr);
    // 4095 << 4 is 0xFFF0 and still fits in 16 bits; 4096 << 4 would be 0x10000. The id is checked
    // before an entity is made, so the refused actor leaves nothing in the table.
    EXPECT_EQ(component<CActorComponent>(manager().getActor(4095))->getPropertyOwnerID(), 0xFFF0u);
    EXPECT_EQ(manager().createActor(4096, 0), nullptr);
    EXPECT_EQ(manager().getActor(4096), nullptr);
    EXPECT_NE(m_log.read().find("Actor id 4096 refused"), std::string::npos);
}

// The actor is entered in the table before its components are built, so a failed build still
// returns an entity. The caller learns of the failure from m_lastCreateResult, not from a null
// actor.
TEST_F(ActorManagerTest, AnEmptyNodeStopsTheActorWithItsComponentsKept)
{
    loadClasses({"<Ship><CActorComponent/><CNodeComponent>text only</CNodeComponent></Ship>",
                 "<Ship><CActorComponent><Indicator>Crate</Indicator></CActorComponent><CNodeComponent/></Ship>"});
    CRefPtr<CMyEntity> actor = manager().createActor(0, 0);
    EXPECT_FALSE(manager().m_lastCreateResult);
    const std::string log = m_log.read();
    EXPECT_NE(log.find("Failed to load CClientNodeComponent: empty node\n"), std::string::npos);
    EXPECT_NE(log.find("Assert failed: m_targetIndicator != TTargetIndicatorType::Unknown"), std::string::npos);
    ASSERT_NE(component<CActorComponent>(actor.get()), nullptr);
    ASSERT_NE(component<CNodeComponent>(actor.get()), nullptr);
    EXPECT_EQ(component<CNodeComponent>(actor.get())->m_node, nullptr);

    // A self-closed node element has no description either.
    CRefPtr<CMyEntity> plain = manager().createActor(1, 1);
    EXPECT_FALSE(manager().m_lastCreateResult);
    EXPECT_EQ(component<CActorComponent>(plain.get())->getPosition(), SVec3DD());
    // The document's empty node (no element at all) makes no node and is no failure.
    CNodeComponent* nodeComp = component<CNodeComponent>(plain.get());
    // Loading the empty node directly separates two cases that look alike: an element that is
    // present without a description fails, while no element at all succeeds and makes no node.
    EXPECT_TRUE(nodeComp->load(manager().getActorClass(1)->m_config->getEmptyNode()));
    EXPECT_EQ(nodeComp->m_node, nullptr);
}

TEST_F(ActorManagerTest, EquipmentComponentsAreTheOnlyOnesAttachedByName)
{
    loadClasses({s_nodeActor});
    manager().createActor(2, 0);
    // A default tag and the id 0xFFFFFFFF ask for no component, so attaching or detaching them
    // succeeds with nothing done.
    EXPECT_TRUE(manager().attachComponent(2, CNameTag(), nullptr));
    EXPECT_TRUE(manager().attachComponent(2, CNameTag::fromID(0xFFFFFFFFu), nullptr));
    EXPECT_TRUE(manager().detachComponent(2, CNameTag()));
    EXPECT_FALSE(manager().attachComponent(2, CNameTag("CShipComponent"), nullptr));
    EXPECT_FALSE(manager().detachComponent(2, CNameTag("CShipComponent")));
    // Refusing a component that is not equipment is an ordinary answer and logs no assertion. This
    // has to be read before the next call, which logs one for the missing actor.
    EXPECT_EQ(m_log.read().find("Assert failed"), std::string::npos);
    EXPECT_FALSE(manager().attachComponent(9, CNameTag("CShipComponent"), nullptr));
    EXPECT_NE(m_log.read().find("Assert failed: actor != nullptr"), std::string::npos);
}

TEST_F(ActorManagerTest, SnapshotsOfMissingActorsAreZeroed)
{
    loadClasses({s_nodeActor});
    manager().createActor(3, 0);
    // Id 0 is an unused slot below actor 3, and the others lie above it. A missing actor is
    // recognised by the id -1; the zero team does not show it, because an actor's team starts at
    // 255.
    for (std::uint32_t id : {0xFFFFFFFFu, 0u, 4u, 1000u})
    {
        const SActorSnapshot snapshot = manager().getActorStateFor(id, 3);
        EXPECT_EQ(snapshot.m_actorID, -1) << id;
        EXPECT_EQ(snapshot.m_teamID, 0) << id;
        EXPECT_TRUE(snapshot.m_name.isEmpty()) << id;
        EXPECT_EQ(snapshot.m_targetIndicator, 0) << id;
        EXPECT_EQ(snapshot.m_position, SVec3DD()) << id;
        EXPECT_EQ(snapshot.m_linearVelocity, SVec3DD()) << id;
        EXPECT_EQ(snapshot.m_acceleration, SVec3DD()) << id;
        EXPECT_EQ(snapshot.m_size, 0.0) << id;
    }
    component<CActorComponent>(manager().getActor(3))->setPosition(SVec3DD(1, 2, 3), 0);
    const SActorSnapshot snapshot = manager().getActorState(3);
    EXPECT_EQ(snapshot.m_actorID, 3);
    EXPECT_EQ(snapshot.m_teamID, 255);
    EXPECT_EQ(snapshot.m_targetIndicator, 1);
    EXPECT_EQ(snapshot.m_position, SVec3DD(1, 2, 3));

    // Both start with values the search does not return, so the checks show that it writes them
    // even when it finds no planet.
    double distance = 0.0;
    double radius = 1.0;
    EXPECT_EQ(manager().findClosestPlanet(SVec3DD(), distance, radius), 0xFFFFFFFFu);
    EXPECT_EQ(distance, 1e18);
    EXPECT_EQ(radius, 0.0);

    manager().removeAllActors();
    EXPECT_EQ(manager().m_actors.getSize(), 0u);
    EXPECT_EQ(manager().getActorState(3).m_actorID, -1);
    // Still usable afterwards.
    EXPECT_NE(manager().createActor(3, 0), nullptr);
}

// Without a body the node carries position and orientation, and the simulation position is the
// same as the node's.
TEST_F(ActorManagerTest, ActorsWithoutABodyArePlacedThroughTheirNode)
{
    loadClasses({s_nodeActor, "<Ship><CActorComponent><Indicator>Beacon</Indicator></CActorComponent></Ship>"});
    CActorComponent* actorComp = component<CActorComponent>(manager().createActor(0, 0).get());
    actorComp->setPosition(SVec3DD(5, 6, 7), 1);
    // A turn of 90 degrees about y: the sine and cosine of half the angle are both 0.7071.
    const SQuaternionF quarterTurn(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    actorComp->setOrientation(quarterTurn, 0);
    EXPECT_EQ(actorComp->getPosition(), SVec3DD(5, 6, 7));
    EXPECT_EQ(actorComp->getSimulationPosition(), SVec3DD(5, 6, 7));
    const SMatrix44F expected = quarterTurn.toMatrix();
    const SMatrix44F rotation = actorComp->getOrientation();
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_NEAR(rotation.m[i], expected.m[i], 1e-6f) << i;
    }
    // Velocity has no place in a node, so the value is dropped and reads back as zero.
    actorComp->setLinearVelocity(SVec3DD(1, 0, 0), 0);
    EXPECT_EQ(actorComp->getLinearVelocity(), SVec3DD());

    // A recorded tick puts the node back; an unrecorded one changes nothing.
    actorComp->recordState(10);
    actorComp->setPosition(SVec3DD(-1, 0, 0), 0);
    actorComp->setOrientation(SQuaternionF(), 0);
    // Tick 9 was never recorded: the call reports it and leaves the position set just before,
    // rather than taking the nearest tick.
    EXPECT_FALSE(actorComp->restoreState(9));
    EXPECT_EQ(actorComp->getPosition(), SVec3DD(-1, 0, 0));
    EXPECT_TRUE(actorComp->restoreState(10));
    EXPECT_EQ(actorComp->getPosition(), SVec3DD(5, 6, 7));
    // Element 2 has size 1 for the quarter turn and is 0 for the identity set above, so it shows
    // that the rotation came back too.
    EXPECT_NEAR(actorComp->getOrientation().m[2], expected.m[2], 1e-6f);
    SActorState recorded;
    ASSERT_TRUE(actorComp->m_stateHistory.find(10, recorded));
    // A quaternion and its negative describe the same rotation; the history stores the one whose w
    // is not negative.
    EXPECT_GE(recorded.m_orientation.w, 0.0f);

    // Neither body nor node: zero and identity, and setters do nothing.
    CActorComponent* bare = component<CActorComponent>(manager().createActor(1, 1).get());
    bare->setPosition(SVec3DD(1, 1, 1), 0);
    EXPECT_EQ(bare->getPosition(), SVec3DD());
    EXPECT_EQ(bare->getOrientation().m[0], 1.0f);
    EXPECT_EQ(bare->getOrientation().m[1], 0.0f);
}

// The level depends on the distance from x = -30000000. It is 5000 at 1.5e6 and no higher at only
// 1000, and at 1.5e7, ten times the first distance, it has dropped to 5000 x e^-10, about 0.227.
TEST_F(ActorManagerTest, RadiationAndTheClosestPlanetSearch)
{
    loadClasses({s_nodeActor});
    CRefPtr<CMyEntity> actor = manager().createActor(0, 0);
    CActorComponent* actorComp = component<CActorComponent>(actor.get());
    actorComp->setPosition(SVec3DD(-30000000.0 + 1500000.0, 0, 0), 0);
    EXPECT_EQ(actorComp->getRadiationLevel(), 5000.0f);
    actorComp->setPosition(SVec3DD(-30000000.0, 1000, 0), 0);
    EXPECT_EQ(actorComp->getRadiationLevel(), 5000.0f);
    actorComp->setPosition(SVec3DD(-30000000.0 + 1.5e7, 0, 0), 0);
    EXPECT_NEAR(actorComp->getRadiationLevel(), 5000.0 * std::exp(-10.0), 1e-5);
    EXPECT_NEAR(actorComp->getRadiationLevel(), 0.227, 1e-3);

    // The search runs on the frame that brings the sum to a second, then counts from 0 again.
    EXPECT_EQ(actorComp->m_closestPlanetID.load(), 0xFFFFFFFFu);
    manager().update(0.4f);
    manager().update(0.4f);
    EXPECT_FLOAT_EQ(actorComp->m_closestPlanetTimer, 0.8f);
    // After 0.8 s the starting distance is still there. A search that finds nothing writes a
    // different, larger number, which is how the test can tell that the third update searched.
    EXPECT_EQ(actorComp->m_closestPlanetDist, 9999999999.0);
    manager().update(0.4f);
    // The sum reached 1.2, but the timer restarts at 0 and does not keep the 0.2 left over.
    EXPECT_EQ(actorComp->m_closestPlanetTimer, 0.0f);
    EXPECT_EQ(actorComp->m_closestPlanetDist, 999999999999.0);
    EXPECT_EQ(actorComp->m_closestPlanetRatio, 99999999.0);
    EXPECT_EQ(actorComp->m_closestPlanetID.load(), 0xFFFFFFFFu);
}

TEST(ActorNodeSideTest, ServerAndClientManagersPickTheirFilterBranch)
{
    CLogCapture log;
    CTempFolder folder;
    writeText(folder / "class.xml",
              "<Ship><CActorComponent><Indicator>Structure</Indicator></CActorComponent><CServerNodeComponent>"
              "<TransformNode><Filter><Condition Target='Server'><TransformNode><Position X='1'/></TransformNode>"
              "</Condition><Condition Target='Client'><TransformNode><Position X='2'/></TransformNode></Condition>"
              "</Filter></TransformNode></CServerNodeComponent></Ship>");
    writeText(folder / "list.xml", "<A><ActorType ClassName='Station' ConfigFile='" + (folder / "class.xml") + "'/></A>");
    // Both rounds use the prefix Server, so the same node element is built each time and authority
    // alone decides which filter branch is taken.
    for (const auto& [authority, x] : {std::pair{true, 1.0}, std::pair{false, 2.0}})
    {
        // Each round has its own world, since a world installs the name table and uninstalls it at
        // its end. The references declared after it are released first, while that table still
        // exists.
        CTestWorld world(authority, "Server");
        ASSERT_TRUE(world.m_manager->loadActorClasses(CString((folder / "list.xml").c_str())));
        EXPECT_EQ(world.m_application->m_actorLoader.get(), world.m_manager.get());
        CRefPtr<CMyEntity> actor = world.m_manager->createActor(1, 0);
        CNodeComponent* nodeComp = *actor->getComponent<CNodeComponent>();
        ASSERT_NE(nodeComp->m_node, nullptr);
        // The filter makes no node of its own: the chosen branch's transform is the single child,
        // and the other branch leaves none.
        ASSERT_EQ(nodeComp->m_node->getChildSlotCount(), 1u);
        CRefPtr<CTransformNode> chosen = nodeComp->m_node->getChildTransformNode(0);
        EXPECT_EQ(chosen->getPosition().x, x) << authority;
    }
}

TEST_F(ActorManagerTest, ModuleElementsReachTheHookOnlyFromTheirNodeComponent)
{
    loadClasses({"<Ship><CActorComponent><Indicator>Structure</Indicator></CActorComponent><CNodeComponent>"
                 "<TransformNode><Module Name='Dock'/></TransformNode></CNodeComponent></Ship>"});
    EXPECT_NE(manager().createActor(0, 0), nullptr);
    EXPECT_TRUE(manager().m_lastCreateResult);
    EXPECT_EQ(m_log.read().find("Assert failed"), std::string::npos);

    // The same element loaded with a context that is no loading node component.
    const std::string text = "<TransformNode><Module/></TransformNode>";
    CXML document(text.c_str(), static_cast<std::uint32_t>(text.size()));
    // The context is the address of a plain int, so the hook has to find that no node component is
    // loading under it instead of using it as one.
    int foreign = 0;
    CRefPtr<CTransformNode> node;
    manager().loadNode(node, nullptr, *document.getRoot(), CString("Client"), &foreign);
    // The assertion concerns the module alone; the node around it is still built.
    EXPECT_NE(node, nullptr);
    EXPECT_NE(m_log.read().find("Assert failed: nodeComp != nullptr"), std::string::npos);
}
