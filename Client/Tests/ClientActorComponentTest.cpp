// The client actor component run by the entity manager's systems on the thread pool: its registration ahead of
// the shared systems, its class settings, the dying sequence and the collision effects after each physics
// step; the interpolation component driven by server states and the physics pre-step; the external cockpit.
#include "Client/Actors/CClientActorComponent.h"
#include "Client/Actors/CClientExternalCockpitComponent.h"
#include "Client/Actors/CClientInterpolationComponent.h"
#include "Client/Entities/CClientEntitySystemDeclaration.h"
#include "Client/TestSupport/CTestClientEffectManager.h"
#include "Client/Tests/ClientGameTest.h"
#include "Common/Actors/CHullComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IPhysics/CPhysics.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "ISceneGraph/Nodes/CObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // A power of two, so sums of it are exact in floating point: eight steps are 0.125 s and
    // sixteen are 0.25 s, and the step itself adds no rounding to the timers and clocks compared
    // below.
    constexpr float C_ACTORS_STEP = 1.0f / 64.0f;

    // Effect requests carry the id of a name tag instead of the name, so an expected effect is
    // named in a test and compared through this id.
    std::uint32_t effectIDOf(const char* name)
    {
        return CNameTag(name).getID();
    }

    // The slot count may include slots without a child, so null slots are skipped and the size of
    // the result is the number of real children. A test that checks how many children a node has
    // must use this and not getChildSlotCount.
    std::vector<CSceneNode*> childrenOf(const CSceneNode* node)
    {
        std::vector<CSceneNode*> children;
        for (std::uint32_t i = 0; i < node->getChildSlotCount(); ++i)
        {
            if (CSceneNode* child = node->getChild(i))
            {
                children.push_back(child);
            }
        }
        return children;
    }

    // The client world with a recording effect manager and the test's own classes after the shared fixture's.
    class ClientActorComponentTest : public CClientGameTest
    {
    protected:
        // The values are passed to spawn as class ids. They continue after Moon and follow the
        // order of the entries given to loadClassList in the constructor, so a class added here
        // needs its entry at the same place there.
        enum TActorsClass : std::uint32_t
        {
            // A node with a child; dies at once.
            Wreck = Moon + 1,
            // Dies in 4 s; no DeathTiming.
            Slow,
            // A dynamic box of mass 4.
            Crate,
            // A static box.
            Anchor,
            // A dynamic box of mass 1.
            Pebble,
            // A node and an external cockpit drawing "CockpitShell".
            Cockpit,
        };

        ClientActorComponentTest()
        {
            // The nested TransformNode gives the node one child. The test of the hidden wreck
            // needs it to see that disabling reaches below the actor's own node.
            const std::string actor = "<CActorComponent/><CNodeComponent><TransformNode><TransformNode/></TransformNode>"
                                      "</CNodeComponent>";
            // A body that keeps the velocity it is given.
            const std::string drifting = "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='1' Y='1' Z='1'/>"
                                         "<Mass>1</Mass></PhysicsBody></CBodyComponent>";
            // Builds a class whose body is a unit cube, half a metre from centre to face. The
            // caller's fragment sets the mass or makes the body static, so these classes differ in
            // nothing else.
            auto box = [](const char* name, const char* body)
            {
                return std::string("<") + name + "><CActorComponent/><CNodeComponent><TransformNode/></CNodeComponent>" +
                       "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='1' Y='1' Z='1'/>" + body +
                       "</PhysicsBody></CBodyComponent></" + name + ">";
            };
            // Wreck is the one class here with a CClientActorComponent element, asking for the
            // direct scheme. The others leave it out, so a component loaded from them shows the
            // defaults. Dying durations of 0 and 4 s separate the death that is over within one
            // frame from the one that counts down.
            loadClassList(
                "", {
                        {"Wreck", "<Wreck>" + actor + drifting +
                                      "<CHullComponent><DyingDuration>0</DyingDuration>"
                                      "</CHullComponent><CClientActorComponent><ControlScheme>Direct</ControlScheme>"
                                      "</CClientActorComponent></Wreck>"},
                        {"Slow", "<Slow>" + actor + drifting +
                                     "<CHullComponent><DyingDuration>4</DyingDuration>"
                                     "</CHullComponent></Slow>"},
                        {"Crate", box("Crate", "<Mass>4</Mass>")},
                        {"Anchor", box("Anchor", "<Dynamic>false</Dynamic>")},
                        {"Pebble", box("Pebble", "<Mass>1</Mass>")},
                        {"Cockpit", "<Cockpit>" + actor +
                                        "<CClientExternalCockpitComponent><Object Mesh='CockpitShell'/>"
                                        "</CClientExternalCockpitComponent></Cockpit>"},
                    });
            // The client gets the recording manager in place of its own, so effects asked for by
            // components end up in a list the tests read. It has to be in place before a test
            // spawns actors and runs the systems.
            m_effects = CRefPtr<CTestClientEffectManager>::adopt(new CTestClientEffectManager(m_client.get()));
            m_client->m_effectManager = m_effects;
        }

        // The client and the fixture hold a reference each, and both are dropped here. The base
        // fixture's destructor runs after this body, so the client the manager was built with
        // still exists at this point.
        ~ClientActorComponentTest() override
        {
            m_client->m_effectManager = nullptr;
            m_effects = nullptr;
        }

        // Does by hand what attaching a component takes: the entity manager and the type id first,
        // then the entity. The release gives up the reference from new. The returned pointer stays
        // usable because the entity holds the component, and it must not be used once the
        // component is removed from the entity.
        template <typename T> T* bind(CMyEntity* entity, T* comp)
        {
            comp->setEntityManager(entity->m_entityMgr.get(), getComponentTypeID<T>());
            entity->addComponent(comp);
            comp->release();
            return comp;
        }

        // Finds a component's element in the class's own configuration. The class must be loaded
        // and have a configuration, as neither is checked here. The result may be null when the
        // class has no such element.
        CXMLNode* classElement(std::uint32_t classID, const char* name)
        {
            return manager().getActorClass(classID)->m_config->getRoot()->getChild(name);
        }

        // An actor of the class with the client actor component read from its class.
        CMyEntity* clientActor(std::uint32_t actorID, std::uint32_t classID)
        {
            CMyEntity* entity = spawn(actorID, classID);
            // Component and settings are joined here: the element goes to load even when the class
            // has none, as with Bare or Crate. Load must still succeed then, and the component
            // keeps its defaults.
            EXPECT_TRUE(bind(entity, new CClientActorComponent(m_client.get()))
                            ->load(classElement(classID, "CClientActorComponent")));
            return entity;
        }

        // Settles changed entities and runs every system once, as the actor manager's frame does.
        void runSystems(float dt) { manager().m_entityManager.update(dt); }

        // The hull as the death event leaves it.
        CHullComponent* startDying(CMyEntity* entity)
        {
            CHullComponent* hull = component<CHullComponent>(entity);
            // The state alone is not enough: the timer has to start from the class's duration, as
            // the systems count it down. For Slow that is 4 s, while for Wreck it is 0, so its
            // time is already up when the next frame runs.
            hull->m_deathState = CHullComponent::C_DYING;
            hull->m_dyingTimer = hull->m_dyingDuration;
            return hull;
        }


        // The same manager the client uses, kept under its test type so that requests() and
        // clearRequests() can be reached without a cast.
        CRefPtr<CTestClientEffectManager> m_effects;
    };
} // namespace

TEST_F(ClientActorComponentTest, UpdateClientActorIsRegisteredAheadOfTheSharedSystemsAndJoinedByActors)
{
    CArray<CMyEntitySystemDeclaration>& declarations = getEntitySystemDeclarations();
    // Twelve is the least that can be right: the eleven shared systems and updateClientActor ahead
    // of them.
    ASSERT_GE(declarations.getSize(), 12u);
    // This refers into the declaration array. A later registration inserts into that array and may
    // move its elements, so the reference is used up before the late system is declared below.
    const CMyEntitySystemDeclaration& first = declarations[0];
    EXPECT_STREQ(first.m_name.getBuffer(), "updateClientActor");
    EXPECT_EQ(first.m_threadingMode, PerProcessor);
    EXPECT_EQ(first.m_threadBatchCount, 0u);
    EXPECT_TRUE(first.m_dependencies.isEmpty());
    EXPECT_TRUE(first.m_access.m_excluded.isEmpty());
    // Both component types are required and none is excluded. This is what later keeps out an
    // entity that has just one of the two.
    ASSERT_EQ(first.m_access.m_required.getSize(), 2u);
    EXPECT_EQ(first.m_access.m_required[0], getComponentTypeID<CClientActorComponent>());
    EXPECT_EQ(first.m_access.m_required[1], getComponentTypeID<CActorComponent>());

    // Every client system comes before the eleven shared ones, whatever order they are declared in.
    std::uint64_t shared = 0;
    while (shared < declarations.getSize() && declarations[shared].m_group == TEntitySystemGroup::Client)
    {
        ++shared;
    }
    ASSERT_EQ(declarations.getSize() - shared, 11u);
    EXPECT_STREQ(declarations[shared].m_name.getBuffer(), "updateClosestPlanet");
    const std::uint64_t before = declarations.getSize();
    // Constructing the declaration is what registers it; the temporary itself is not needed
    // afterwards. It lands at the index where the shared group began, behind the earlier client
    // systems, and pushes updateClosestPlanet one place on.
    CClientEntitySystemDeclaration("lateClientSystem", {}, {}, nullptr);
    ASSERT_EQ(declarations.getSize(), before + 1);
    EXPECT_STREQ(declarations[shared].m_name.getBuffer(), "lateClientSystem");
    EXPECT_STREQ(declarations[shared + 1].m_name.getBuffer(), "updateClosestPlanet");
    // The list belongs to the process and not to this fixture, so the extra entry is taken out
    // again before the entity manager runs below and before other tests read the list.
    declarations.removeAt(shared);

    CMyEntity* member = clientActor(1, Bare);
    // Three entities cover the membership rule: one with both components, one made directly by the
    // entity manager that has the client component alone, and one spawned with the actor component
    // alone.
    CRefPtr<CMyEntity> withoutActor = manager().m_entityManager.createEntity();
    bind(withoutActor.get(), new CClientActorComponent(m_client.get()));
    CMyEntity* withoutClient = spawn(3, Bare);
    // Changed entities join their systems when the manager updates, so one run is needed before
    // the member list can be read. A time step of zero keeps the run from advancing timers.
    runSystems(0.0f);
    CMyEntitySystem* system = manager().m_entityManager.findSystem(CNameTag("updateClientActor"));
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->m_entities.getSize(), 1u);
    EXPECT_EQ(system->m_entities[0].get(), member);
    EXPECT_FALSE(system->matches(withoutActor.get()));
    EXPECT_FALSE(system->matches(withoutClient));
}

TEST_F(ClientActorComponentTest, ClassSettingsReadTheControlSchemeAndCollisionFlag)
{
    // The numbers are the stored values: 0 for auto, 1 for the default, 2 for direct and 3 for
    // capship, as the cases and the wreck's class below show.
    struct SCase
    {
        const char* element;
        std::uint8_t scheme;
        std::uint8_t ignoreCollisions;
    };
    // Scheme names are matched without regard to case, and an unknown or empty one falls back to
    // 1. For the flag, TRUE and the number 7 count as set, while an empty element, False and the
    // word yes leave it at 0.
    const SCase cases[] = {
        {"<CClientActorComponent><ControlScheme>cApShIp</ControlScheme></CClientActorComponent>", 3, 0},
        {"<CClientActorComponent><ControlScheme>auto</ControlScheme></CClientActorComponent>", 0, 0},
        {"<CClientActorComponent><ControlScheme>Joystick</ControlScheme></CClientActorComponent>", 1, 0},
        {"<CClientActorComponent><ControlScheme/><IgnoreCollisions/></CClientActorComponent>", 1, 0},
        {"<CClientActorComponent><IgnoreCollisions>TRUE</IgnoreCollisions></CClientActorComponent>", 1, 1},
        {"<CClientActorComponent><IgnoreCollisions>7</IgnoreCollisions></CClientActorComponent>", 1, 1},
        {"<CClientActorComponent><IgnoreCollisions>False</IgnoreCollisions></CClientActorComponent>", 1, 0},
        {"<CClientActorComponent><IgnoreCollisions>yes</IgnoreCollisions></CClientActorComponent>", 1, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.element);
        CXML xml(c.element, static_cast<std::uint32_t>(std::strlen(c.element)));
        // Reading the settings needs neither an entity nor a client, so the component is built
        // with a null client and loaded straight from the text.
        CRefPtr<CClientActorComponent> comp = CRefPtr<CClientActorComponent>::adopt(new CClientActorComponent(nullptr));
        EXPECT_TRUE(comp->load(xml.getRoot()));
        EXPECT_EQ(comp->m_controlScheme, c.scheme);
        EXPECT_EQ(comp->m_ignoreCollisions, c.ignoreCollisions);
        EXPECT_EQ(comp->m_deathEffectsStarted, 0);
    }
    // A class without the element keeps the defaults; the wreck's class asks for the direct scheme.
    EXPECT_EQ(component<CClientActorComponent>(clientActor(1, Bare))->m_controlScheme, 1);
    EXPECT_EQ(component<CClientActorComponent>(clientActor(2, Wreck))->m_controlScheme, 2);
}

TEST_F(ClientActorComponentTest, AClassThatDiesAtOnceStartsItsDeathAndHidesTheWreckInOneFrame)
{
    std::vector<CMyEntity*> wrecks;
    // Twelve actors die in the same frame, so the system, which is declared to run per processor,
    // has enough members to split. The count of requests then shows that none is lost or doubled
    // between batches.
    for (std::uint32_t id = 1; id <= 12; ++id)
    {
        wrecks.push_back(clientActor(id, Wreck));
    }
    // The control: same class and same frames, but its hull is left alive. It must neither start
    // effects nor change its death state, which rules out that the class settings alone trigger
    // the death.
    CMyEntity* alive = clientActor(13, Wreck);
    // Run once while everything is alive, so that the new entities have joined their systems. The
    // frame that follows then deals with the deaths alone.
    runSystems(C_ACTORS_STEP);
    for (CMyEntity* wreck : wrecks)
    {
        startDying(wreck);
        // A speed is set on purpose: the requests must report zero velocity, because a class with
        // no dying time stops where it dies. Slow in the next test is given the same speed and
        // keeps it.
        component<CActorComponent>(wreck)->setLinearVelocity(SVec3DD(0.0, 7.0, 0.0), 1);
        CTransformNode* node = component<CNodeComponent>(wreck)->m_node.get();
        // Node and child are switched on first, so that finding both disabled after the frame can
        // be credited to the death.
        node->setEnabledRecursive(true);
    }
    // This one frame has to do the whole sequence: ask for the effects, move the hull from dying
    // to dead and hide the node with its child.
    runSystems(C_ACTORS_STEP);
    // Each wreck's class explosion, once, where it stopped.
    const std::vector<SClientEffectInstance> requests = m_effects->requests();
    ASSERT_EQ(requests.size(), wrecks.size());
    for (const SClientEffectInstance& request : requests)
    {
        EXPECT_EQ(request.m_effectID, CNameTag("SmallShipExplosion").getID());
        EXPECT_EQ(request.m_velocity.length(), 0.0);
    }
    for (CMyEntity* wreck : wrecks)
    {
        EXPECT_EQ(component<CClientActorComponent>(wreck)->m_deathEffectsStarted, 1);
        EXPECT_EQ(component<CHullComponent>(wreck)->m_deathState, CHullComponent::C_DEAD);
        CTransformNode* node = component<CNodeComponent>(wreck)->m_node.get();
        EXPECT_FALSE(node->isEnabled());
        ASSERT_EQ(childrenOf(node).size(), 1u);
        EXPECT_FALSE(childrenOf(node)[0]->isEnabled());
    }
    EXPECT_EQ(component<CClientActorComponent>(alive)->m_deathEffectsStarted, 0);
    EXPECT_EQ(component<CHullComponent>(alive)->m_deathState, CHullComponent::C_ALIVE);
}

TEST_F(ClientActorComponentTest, DeathEffectsStartWhenAQuarterOfTheDyingTimeIsLeftAndStayStarted)
{
    CMyEntity* slow = clientActor(1, Slow);
    CHullComponent* hull = startDying(slow);
    // Slow gives no timing of its own, so the default of a quarter of the dying duration applies:
    // 4 s x 0.25 = 1 s left.
    EXPECT_FLOAT_EQ(hull->m_deathTiming, 1.0f);
    CClientActorComponent* comp = component<CClientActorComponent>(slow);
    component<CActorComponent>(slow)->setLinearVelocity(SVec3DD(0.0, 7.0, 0.0), 1);
    // 0.5 s frames: 1.5 s left after the fifth, 1 s after the sixth, none after the eighth.
    for (int frame = 1; frame <= 8; ++frame)
    {
        // Half seconds are exact in floating point, so the timer goes 4, 3.5, 3 and so on and
        // meets the limit exactly at 1 after six frames. The effects start at that frame, so
        // reaching the limit counts as well as passing it.
        runSystems(0.5f);
        SCOPED_TRACE(frame);
        EXPECT_EQ(comp->m_deathEffectsStarted, frame >= 6 ? 1 : 0);
        // The count stays at one from the sixth frame to the eighth, so the effects are asked for
        // when the limit is first reached and not again in the frames after it.
        ASSERT_EQ(m_effects->requests().size(), frame >= 6 ? 1u : 0u);
        EXPECT_EQ(hull->m_deathState, frame >= 8 ? CHullComponent::C_DEAD : CHullComponent::C_DYING);
    }
    EXPECT_FALSE(component<CNodeComponent>(slow)->m_node->isEnabled());
    EXPECT_EQ(m_effects->requests()[0].m_velocity.y, 7.0) << "a slow death drifts on";
    // Dying again (the server reused the wreck) does not start the effects anew.
    startDying(slow);
    runSystems(0.5f);
    EXPECT_EQ(comp->m_deathEffectsStarted, 1);
    EXPECT_EQ(m_effects->requests().size(), 1u);
    EXPECT_FLOAT_EQ(hull->m_dyingTimer, 3.5f);
}

// A ship deleted before its death effects' time (a slow frame brings its death and its deletion together) still
// explodes, once; a living one does not.
TEST_F(ClientActorComponentTest, ADyingShipLeavingTheWorldStartsItsDeathEffectsOnce)
{
    CMyEntity* slow = clientActor(1, Slow);
    CMyEntity* alive = clientActor(2, Slow);
    startDying(slow);
    // Called directly, as when an actor leaves the world, with 4 s still on the timer. The living
    // ship gets nothing, and two calls for the dying one leave a single request.
    CClientActorComponent::startDeathEffects(alive);
    CClientActorComponent::startDeathEffects(slow);
    CClientActorComponent::startDeathEffects(slow);
    ASSERT_EQ(m_effects->requests().size(), 1u);
    EXPECT_EQ(m_effects->requests()[0].m_effectID, CNameTag("SmallShipExplosion").getID());
    EXPECT_EQ(component<CClientActorComponent>(slow)->m_deathEffectsStarted, 1);
    EXPECT_EQ(component<CClientActorComponent>(alive)->m_deathEffectsStarted, 0);
    // A null entity is accepted and adds nothing, as the request count after the next frame
    // confirms.
    CClientActorComponent::startDeathEffects(nullptr);
    runSystems(0.5f);
    EXPECT_EQ(m_effects->requests().size(), 1u) << "the dying countdown started them again";
}

TEST_F(ClientActorComponentTest, CollisionStrengthTakesTheLighterMassAndTheSpeedDifference)
{
    CMyEntity* crate = clientActor(1, Crate);
    CPhysicsBody* crateBody = body(crate);
    CPhysicsBody* anchor = body(spawn(2, Anchor));
    CPhysicsBody* pebble = body(spawn(3, Pebble));
    CPhysicsBody* twin = body(spawn(4, Crate));
    crateBody->setLinearVelocity(SVec3DD(1.0, 0.0, 0.0), true);
    twin->setLinearVelocity(SVec3DD(1.0, 0.0, 0.0), true);
    pebble->setLinearVelocity(SVec3DD(-1.0, 0.0, 0.0), true);
    // Contacts are made by hand and put into the body's list, so speeds, places and normals are
    // exact and no physics step is needed. Fields left out keep their defaults.
    auto contact = [](CPhysicsBody* other, const SVec3DD& position, const SVec3DF& normal)
    {
        SCollisionContact c;
        c.position = position;
        c.normal = normal;
        c.otherBody = other;
        return c;
    };
    CClientActorComponent* comp = component<CClientActorComponent>(crate);

    // Equal velocities: no impact at all.
    crateBody->getContacts().add(contact(twin, SVec3DD(1.0, 0.0, 0.0), SVec3DF(1.0f, 0.0f, 0.0f)));
    // Called directly instead of through the systems, so a single component works on precisely the
    // contacts listed above it.
    comp->updateCollisionEffects();
    EXPECT_TRUE(m_effects->requests().empty());

    // A static body, and a contact without a body, count as 1,000,000: sqrt(4) x 0.5 x 1 from each, at the mean
    // of the contacts.
    crateBody->getContacts().clear();
    // Each of these two contacts is worth 1: the lighter mass is the crate's 4, its root 2, times
    // 0.5, times a speed difference of 1. Together they make 2, which the spark scale below shows
    // as 2 x 0.05 = 0.1, while the sound gain stays at 1.
    crateBody->getContacts().add(contact(anchor, SVec3DD(2.0, 0.0, 0.0), SVec3DF(1.0f, 0.0f, 0.0f)));
    crateBody->getContacts().add(contact(nullptr, SVec3DD(4.0, 2.0, 0.0), SVec3DF(1.0f, 0.0f, 0.0f)));
    anchor->setLinearVelocity(SVec3DD(0.0, 0.0, 0.0), true);
    comp->updateCollisionEffects();
    std::vector<SClientEffectInstance> requests = m_effects->requests();
    ASSERT_EQ(requests.size(), 2u);
    const SClientEffectInstance& metal = requests[0];
    EXPECT_EQ(metal.m_effectID, effectIDOf("CollisionMetal"));
    EXPECT_EQ(metal.m_soundGain, 1.0f);
    EXPECT_EQ(metal.m_scale, 1.0f);
    EXPECT_FALSE(metal.m_cull);
    EXPECT_EQ(metal.m_delay, 0.0f);
    EXPECT_EQ(metal.m_node, nullptr);
    // The mean of the two contact places: (2 + 4) / 2 = 3 along x and (0 + 2) / 2 = 1 along y. Two
    // contacts on one body thus give one pair of effects and not two.
    EXPECT_EQ(metal.m_position.x, 3.0);
    EXPECT_EQ(metal.m_position.y, 1.0);
    // The effect moves with the crate, which travels at 1 along x, and not with the resting body
    // it hit.
    EXPECT_EQ(metal.m_velocity.x, 1.0);
    // Forward (the rotation's Z row) along the mean normal.
    const SMatrix44F rotation = metal.m_orientation.toMatrix();
    // Both normals point along x, so the forward row must be (1, 0, 0). The next check shows that
    // the up row has stayed upright, so the effect is turned without being rolled.
    EXPECT_NEAR(rotation(2, 0), 1.0f, 1e-5f);
    EXPECT_NEAR(rotation(1, 1), 1.0f, 1e-5f);
    const SClientEffectInstance& sparks = requests[1];
    EXPECT_EQ(sparks.m_effectID, effectIDOf("CockpitSparkles"));
    EXPECT_FLOAT_EQ(sparks.m_scale, 2.0f * 0.05f);
    EXPECT_EQ(sparks.m_soundGain, 1.0f);
    EXPECT_TRUE(sparks.m_cull);

    // Against the lighter pebble at a closing speed of 2: sqrt(1) x 0.5 x 2 = 1, both effects at gain 1.
    m_effects->clearRequests();
    // The list keeps its contacts after an update, so the earlier pair has to be cleared before a
    // new case is set up. Otherwise their strength would be added to this one.
    crateBody->getContacts().clear();
    crateBody->getContacts().add(contact(pebble, SVec3DD(0.0, 0.0, 0.0), SVec3DF(0.0f, 1.0f, 0.0f)));
    comp->updateCollisionEffects();
    requests = m_effects->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].m_soundGain, 1.0f);
    EXPECT_FLOAT_EQ(requests[1].m_scale, 0.05f);
    // A normal straight up still gives a proper rotation looking up.
    const SMatrix44F up = requests[0].m_orientation.toMatrix();
    EXPECT_NEAR(up(2, 1), 1.0f, 1e-5f);
    // Forward and the usual up direction coincide here, so a side axis taken from their cross
    // product would have no length. The first row having unit length shows that another way was
    // found.
    EXPECT_NEAR(up(0, 0) * up(0, 0) + up(0, 1) * up(0, 1) + up(0, 2) * up(0, 2), 1.0f, 1e-5f);

    // A weak knock: the metal sound at its strength, no sparks.
    m_effects->clearRequests();
    // The pebble's contact is still in the list and only its speed changes. The difference is now
    // 1 - 0.6 = 0.4, so the strength is sqrt(1) x 0.5 x 0.4 = 0.2: it is used directly as the
    // sound gain, and it is too weak for sparks.
    pebble->setLinearVelocity(SVec3DD(0.6, 0.0, 0.0), true);
    comp->updateCollisionEffects();
    requests = m_effects->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NEAR(requests[0].m_soundGain, 0.2f, 1e-6f);
}

TEST_F(ClientActorComponentTest, BodiesThatCollideInTheStepRaiseEffectsInThePostStepPhase)
{
    setState(TClientState::Ingame);
    CMyEntity* left = clientActor(1, Crate);
    CMyEntity* right = clientActor(2, Crate);
    CMyEntity* quiet = clientActor(3, Crate);
    // Unit boxes centred at -0.6 and 0.6 leave a gap of 0.2 between their faces. They close at 8
    // per second, or 0.125 a step, so they should meet in about the second step.
    body(left)->setPosition(SVec3DD(-0.6, 0.0, 0.0), true);
    body(right)->setPosition(SVec3DD(0.6, 0.0, 0.0), true);
    // The quiet crate sits 50 units up, out of reach of the others. If an effect were raised for
    // it, the height check at the end would catch it.
    body(quiet)->setPosition(SVec3DD(0.0, 50.0, 0.0), true);
    for (CMyEntity* entity : {left, right, quiet})
    {
        body(entity)->setEnabledFlags(true, true);
    }
    body(left)->setLinearVelocity(SVec3DD(4.0, 0.0, 0.0), true);
    body(right)->setLinearVelocity(SVec3DD(-4.0, 0.0, 0.0), true);
    int steps = 0;
    // The loop ends with the first step that raises an effect. The limit of 16 steps, a quarter of
    // a second, turns a collision that is never reported into a failed assertion instead of an
    // endless loop.
    while (m_effects->requests().empty() && steps < 16)
    {
        // The post-step phase runs between steps, with no step in flight.
        m_world.m_application->m_physics->step(C_ACTORS_STEP);
        // Contacts are read after the step has finished, so it must be completed before phase 2 is
        // called. The call with 0 in the interpolation tests is the pre-step phase.
        m_world.m_application->m_physics->completeStep();
        m_client->onPhysicsStep(C_ACTORS_STEP, 2);
        ++steps;
    }
    const std::vector<SClientEffectInstance> requests = m_effects->requests();
    ASSERT_FALSE(requests.empty());
    for (const SClientEffectInstance& request : requests)
    {
        // Between the two boxes, never near the quiet one.
        EXPECT_LT(std::abs(request.m_position.x), 0.6);
        EXPECT_LT(std::abs(request.m_position.y), 1.0);
    }
    EXPECT_EQ(requests[0].m_effectID, effectIDOf("CollisionMetal"));
}

TEST_F(ClientActorComponentTest, InterpolatedActorsArePlacedAtTheirFirstStateAndAfterAPoseReset)
{
    setState(TClientState::Ingame);
    CMyEntity* crate = clientActor(1, Crate);
    // The component is bound without loading settings. It starts enabled, with its clock at zero
    // and waiting for a first state, and that waiting is what makes the next state place the actor
    // directly.
    auto* interpolation = bind(crate, new CClientInterpolationComponent());
    EXPECT_TRUE(interpolation->m_enabled);
    EXPECT_TRUE(interpolation->m_firstSnapshot);
    EXPECT_EQ(interpolation->m_clock->getTime(), 0.0);
    CActorComponent* actor = component<CActorComponent>(crate);
    const SQuaternionF turned(SMatrix44F::rotationY(0.5f));
    const SVec3DD first(10.0, 20.0, 30.0);
    // The arguments begin with the state's time, the delay and the scale. The clock is set behind
    // the state by the delay: 1.0 - 0.1 = 0.9, as checked below.
    interpolation->addState(1.0, 0.1, 0.5f, first, turned, SVec3DD(1.0, 0.0, 0.0), SVec3DF(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(actor->getPosition().x, first.x);
    EXPECT_EQ(actor->getPosition().y, first.y);
    EXPECT_EQ(actor->getPosition().z, first.z);
    EXPECT_NEAR(actor->getOrientation()(2, 0), turned.toMatrix()(2, 0), 1e-6f);
    EXPECT_FALSE(interpolation->m_firstSnapshot);
    EXPECT_EQ(interpolation->m_stateScale, 0.5f);
    EXPECT_NEAR(interpolation->m_clock->getTime(), 0.9, 1e-12);

    // Later states only feed the interpolators; the pre-step moves the actor to their result.
    interpolation->addState(1.1, 0.1, 0.25f, SVec3DD(10.1, 20.0, 30.0), turned, SVec3DD(1.0, 0.0, 0.0),
                            SVec3DF(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(actor->getPosition().x, first.x);
    EXPECT_EQ(interpolation->m_positionInterpolator->getSnapshots().getSize(), 2u);
    EXPECT_EQ(interpolation->m_stateScale, 0.25f);
    // Eight steps make 0.125 s. At normal pace that takes the clock from 0.9 to about 1.025, past
    // the first state at 1.0 and towards the second at 1.1, so the position has begun to move.
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_TRUE(m_client->onPhysicsStep(C_ACTORS_STEP, 0));
    }
    const SVec4DD& evaluated = interpolation->m_positionInterpolator->getPosition();
    EXPECT_GT(evaluated.x, first.x);
    // The interpolated position must have reached the physics body itself, so the comparison is
    // with the body's latest state and not with the value the interpolator holds.
    EXPECT_NEAR(body(crate)->getLatestState().position.x, evaluated.x, 1e-9);

    // A pose reset: the next state is placed directly again.
    interpolation->resetPose();
    EXPECT_TRUE(interpolation->m_firstSnapshot);
    EXPECT_EQ(interpolation->m_stateScale, 0.0f);
    EXPECT_EQ(interpolation->m_clock->getTime(), 0.0);
    EXPECT_TRUE(interpolation->m_positionInterpolator->getSnapshots().isEmpty());
    EXPECT_TRUE(interpolation->m_orientationInterpolator->getSnapshots().isEmpty());
    interpolation->addState(5.0, 0.1, 1.0f, SVec3DD(-7.0, 0.0, 0.0), SQuaternionF(), SVec3DD(0.0, 0.0, 0.0),
                            SVec3DF(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(actor->getPosition().x, -7.0);
    EXPECT_NEAR(interpolation->m_clock->getTime(), 4.9, 1e-12);
}

TEST_F(ClientActorComponentTest, DisabledOrFailingInterpolationLeavesTheActorsPose)
{
    setState(TClientState::Ingame);
    CMyEntity* controlled = clientActor(1, Crate);
    CMyEntity* runaway = clientActor(2, Crate);
    CMyEntity* steady = clientActor(3, Crate);
    auto* own = bind(controlled, new CClientInterpolationComponent());
    auto* failing = bind(runaway, new CClientInterpolationComponent());
    auto* fine = bind(steady, new CClientInterpolationComponent());
    for (CClientInterpolationComponent* comp : {own, failing, fine})
    {
        // Time and delay are zero, so each clock starts at 0 and each actor is placed at 9e10.
        // That is close enough to the position limit for a fast actor to cross it in the step
        // below.
        comp->addState(0.0, 0.0, 1.0f, SVec3DD(9e10, 0.0, 0.0), SQuaternionF(), SVec3DD(1e10, 0.0, 0.0),
                       SVec3DF(0.0f, 0.0f, 0.0f));
    }
    // The runaway's next sample leaves the clock at its newest state, and any step past it runs off the limit.
    failing->addState(1.0, 0.0, 1.0f, SVec3DD(1e11, 0.0, 0.0), SQuaternionF(), SVec3DD(1e10, 0.0, 0.0),
                      SVec3DF(0.0f, 0.0f, 0.0f));
    fine->addState(1.0, 0.0, 1.0f, SVec3DD(9e10 + 1.0, 0.0, 0.0), SQuaternionF(), SVec3DD(1.0, 0.0, 0.0),
                   SVec3DF(0.0f, 0.0f, 0.0f));

    // The player's own ship follows its prediction: the switch turns its interpolation off.
    player().setControlledActor(1);
    // Taking control disables the component, so the state offered next is dropped: the snapshot
    // count stays at the one from before. The position 3 set on the body afterwards stands for the
    // ship's prediction and must survive the pre-step.
    EXPECT_FALSE(own->m_enabled);
    own->addState(1.0, 0.0, 1.0f, SVec3DD(5.0, 0.0, 0.0), SQuaternionF(), SVec3DD(0.0, 0.0, 0.0),
                  SVec3DF(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(own->m_positionInterpolator->getSnapshots().getSize(), 1u);
    body(controlled)->setPosition(SVec3DD(3.0, 0.0, 0.0), true);

    // Takes out what was logged so far, so that the message searched for below must come from this
    // step.
    m_log.read();
    // The step reports success although one actor fails. The failing actor keeps the pose it was
    // placed at, and the steady one is still moved, so a failure stays with its own actor.
    EXPECT_TRUE(m_client->onPhysicsStep(C_ACTORS_STEP, 0));
    EXPECT_EQ(body(controlled)->getLatestState().position.x, 3.0);
    EXPECT_EQ(body(runaway)->getLatestState().position.x, 9e10);
    EXPECT_NE(m_log.read().find("Client: interpolation of actor 2 failed: Invalid interpolated position\n"),
              std::string::npos);
    EXPECT_NEAR(body(steady)->getLatestState().position.x, 9e10 + 1.0, 0.1);

    // Giving the ship up hands it back to the server's states, placed at the next one.
    player().setControlledActor(3);
    EXPECT_TRUE(own->m_enabled);
    EXPECT_TRUE(own->m_firstSnapshot);
    EXPECT_FALSE(fine->m_enabled);
    // The state at -2 is far from the last pose at 3 and is taken at once, because regaining the
    // server's states has raised the first-state flag again.
    own->addState(2.0, 0.0, 1.0f, SVec3DD(-2.0, 0.0, 0.0), SQuaternionF(), SVec3DD(0.0, 0.0, 0.0),
                  SVec3DF(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(component<CActorComponent>(controlled)->getPosition().x, -2.0);
}

TEST_F(ClientActorComponentTest, TheExternalCockpitKeepsItsModelUnderTheActorsNode)
{
    // The class names this mesh, so it is registered before the component is loaded and builds its
    // model from it.
    registerMesh("CockpitShell");
    CMyEntity* actor = spawn(1, Cockpit);
    CTransformNode* node = component<CNodeComponent>(actor)->m_node.get();
    auto* cockpit = bind(actor, new CClientExternalCockpitComponent());
    EXPECT_TRUE(cockpit->load(classElement(Cockpit, "CClientExternalCockpitComponent")));
    // Holds its own reference, so the old model can still be asked for its parent after the
    // component has replaced it.
    CRefPtr<CObject> model = cockpit->m_model;
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->getParent(), node);
    EXPECT_TRUE(model->isEnabled());
    // Taken with the class's own child and one model in place. An equal count after the second
    // load shows that a model was replaced and not added.
    const std::size_t children = childrenOf(node).size();

    // Reading again replaces the model; the earlier one leaves the node.
    EXPECT_TRUE(cockpit->load(classElement(Cockpit, "CClientExternalCockpitComponent")));
    EXPECT_NE(cockpit->m_model, model);
    EXPECT_EQ(model->getParent(), nullptr);
    EXPECT_EQ(childrenOf(node).size(), children);

    // Without an "Object" the component keeps no model, and nothing else changes.
    const char* emptyText = "<CClientExternalCockpitComponent/>";
    CXML empty(emptyText, static_cast<std::uint32_t>(std::strlen(emptyText)));
    auto* bare = bind(spawn(2, Bare), new CClientExternalCockpitComponent());
    EXPECT_TRUE(bare->load(empty.getRoot()));
    EXPECT_EQ(bare->m_model, nullptr);

    // Its model leaves the node with the component.
    CRefPtr<CObject> last = cockpit->m_model;
    // The bound pointer lives by the entity's reference and is not used after this call. The model
    // was therefore taken from it beforehand.
    actor->removeComponent(cockpit);
    EXPECT_EQ(last->getParent(), nullptr);
    EXPECT_EQ(childrenOf(node).size(), children - 1);
}
