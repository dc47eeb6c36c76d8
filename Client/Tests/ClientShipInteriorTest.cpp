// The internal cockpit (reading, alert, lights by engine power, sparks, bobble-head failures) and the client
// warp component (the tunnel of a warping ship at world level, lights for the viewed ship only, the fade after
// the warp and the tunnel's bend, contrast and light drift).
#include "Client/Actors/CClientActorComponent.h"
#include "Client/Actors/CClientInternalCockpitComponent.h"
#include "Client/Actors/CClientWarpComponent.h"
#include "Client/Events/CClientEventManager.h"
#include "Client/Tests/ClientGameTest.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CHullComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "IEngine/CApplication.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Resources/CXML.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IKernel/System/CFileStream.h"
#include "IRenderer/3DRenderer/Meshes/CMeshSocket.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CLight.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPointLight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // A bare actor whose node is an object of the game's gun mesh, registered again as the test's own mesh.
    class CShipPartsTest : public CClientGameTest
    {
    protected:
        // The order matters here: the mesh has to be registered before the derived fixtures load
        // descriptions that name it, and the actor has to exist before its node can be swapped for
        // the mesh object.
        CShipPartsTest()
        {
            CFileStream file(TStreamAccess::Read, ORVANE_SOURCE_DIR "/Data/Dev/Meshes/Weapons/Gun.orsm");
            // The XML descriptions in the derived fixtures and the bobble-head names find the mesh
            // again through this tag.
            m_mesh = CStaticMesh::read(CNameTag("Tests/ShipParts"), m_world.m_renderer, file);
            m_ship = spawn(7, Bare);
            CScene* scene = m_world.m_application->m_scene.get();
            CRefPtr<CStaticMeshInstance> instance = m_mesh->createInstance();
            m_object = scene->getResourceManager()->createObject(instance.get(), CNameTag::fromID(CNameTag::UnnamedID));
            scene->getRootNode()->addChild(m_object.get());
            component<CNodeComponent>(m_ship)->m_node = m_object;
            add(new CClientActorComponent(m_client.get()));
            // Taken last, so that whatever the setup itself logs stays out of what log() returns.
            m_logStart = m_log.read().size();
        }

        // Queued tree changes are applied first, so that getParent() tells where the object really
        // hangs. It is then detached, because the node was added to the scene by hand and no other
        // line of the fixture takes it out again.
        ~CShipPartsTest() override
        {
            m_world.m_application->m_scene->applyQueuedTreeChanges();
            if (m_object->getParent() != nullptr)
            {
                m_object->getParent()->removeChild(m_object.get());
            }
        }

        // Hands a newly created component over to the ship. The component gets its entity manager
        // and type ID before it is added, then the creator's own reference is released. The
        // returned raw pointer therefore stays good for as long as the ship keeps the component.
        template <typename T> T* add(T* comp)
        {
            comp->setEntityManager(m_ship->m_entityMgr.get(), getComponentTypeID<T>());
            m_ship->addComponent(comp);
            comp->release();
            return comp;
        }

        static CXML xml(const std::string& text) { return CXML(text.c_str(), static_cast<std::uint32_t>(text.size())); }

        // Reads the whole log anew at each call and cuts off the part from before the test, so a
        // search sees all messages logged since the setup.
        std::string log() const { return m_log.read().substr(m_logStart); }

        CRefPtr<CStaticMesh> m_mesh;
        // Holding a reference keeps the node alive for the destructor, which still has to ask for
        // its parent.
        CRefPtr<CObject> m_object;
        CMyEntity* m_ship = nullptr;
        std::size_t m_logStart = 0;
    };

    // The ship with an engine, a hull of 100 hit points and a cockpit of two lights, an alert light, a view
    // position, narrowed head limits, a bobble-head socket the mesh lacks and an empty sound target.
    class ClientInternalCockpitTest : public CShipPartsTest
    {
    protected:
        ClientInternalCockpitTest()
        {
            CActorComponent* actorComp = component<CActorComponent>(m_ship);
            m_engine = add(new CEngineComponent(actorComp));
            m_hull = add(new CHullComponent(actorComp));
            // With a maximum of 100, hit points read directly as percentages: 10 points of damage
            // are a share of 0.1.
            m_hull->m_maxHitPoints.setStoredValues(100.0f);
            m_hull->m_hitPoints.setStoredValues(100.0f);
            m_cockpit = add(new CClientInternalCockpitComponent());
            // The second Pointlight is left without settings, Head gives yaw but no pitch, and no
            // proximity light is described, so the first test can check what the component does
            // with absent entries as well as with given ones.
            CXML description = xml(
                "<CClientInternalCockpitComponent><Object Mesh='Tests/ShipParts'><Pointlight><Candelas>40</Candelas>"
                "</Pointlight><Pointlight/></Object><ViewPosition X='0.5' Y='1' Z='-2'/>"
                "<AlertLight><Light Type='Pointlight'/></AlertLight><Head><Yaw Min='-90' Max='45'/></Head>"
                "<EmissiveIntensity>300</EmissiveIntensity><DamageAlert Target=''/>"
                "<BobbleHead><Socket>Tests/NoSuchSocket</Socket></BobbleHead></CClientInternalCockpitComponent>");
            EXPECT_TRUE(m_cockpit->load(description.getRoot()));
        }

        // Sets the power state and the output factor separately, since the cockpit reacts to both:
        // an engine that is on at half output keeps the alert light but not the cockpit lights.
        void setEngine(bool on, float output = 1.0f)
        {
            m_engine->m_powerState.setStoredValues(on ? TPowerState::On : TPowerState::Off);
            m_engine->m_outputFactor = output;
        }

        // These three are plain pointers without a reference of their own; the ship's entity keeps
        // the components alive.
        CEngineComponent* m_engine = nullptr;
        CHullComponent* m_hull = nullptr;
        CClientInternalCockpitComponent* m_cockpit = nullptr;
    };

    // The ship with a warp drive and the client warp component over the test mesh as its tunnel.
    class ClientWarpTest : public CShipPartsTest
    {
    protected:
        ClientWarpTest()
        {
            // The drive carries the warp mode that setWarping() switches, and the client component
            // added next shows that mode.
            add(new CWarpComponent(component<CActorComponent>(m_ship)));
            m_warp = add(new CClientWarpComponent());
            // The scale of 2 and the light distance of 0.02 come back as numbers in the
            // expectations of the warp tests.
            CXML description = xml("<CClientWarpComponent><WarpMesh>Tests/ShipParts</WarpMesh>"
                                   "<WarpMeshScale>2</WarpMeshScale><LightsDist>0.02</LightsDist>"
                                   "</CClientWarpComponent>");
            EXPECT_TRUE(m_warp->load(description.getRoot()));
        }

        // Changes the stored mode and nothing else; the tunnel appears or starts to fade at the
        // next step().
        void setWarping(bool warping)
        {
            component<CWarpComponent>(m_ship)->m_warpMode.setStoredValues(warping ? TWarpMode::Warping
                                                                                  : TWarpMode::None);
        }

        // Runs one update and then applies the queued tree changes, so that the parents a test
        // checks afterwards are up to date.
        void step(float dt)
        {
            CClientWarpComponent::updateClientWarp(dt, m_ship);
            m_world.m_application->m_scene->applyQueuedTreeChanges();
        }

        CClientWarpComponent* m_warp = nullptr;
    };
} // namespace

TEST_F(ClientInternalCockpitTest, TheModelHangsDisabledUnderTheShipWithItsLightsLimitsAndEyeAndNoEmptySound)
{
    ASSERT_NE(m_cockpit->m_model, nullptr);
    EXPECT_EQ(m_cockpit->m_model->getParent(), m_object.get());
    EXPECT_FALSE(m_cockpit->m_model->isEnabled());
    ASSERT_EQ(m_cockpit->m_cockpitLights.getSize(), 2u);
    EXPECT_EQ(m_cockpit->m_cockpitLights[0]->getIntensity(), 40.0);
    ASSERT_NE(m_cockpit->m_alertLight, nullptr);
    EXPECT_EQ(m_cockpit->m_alertLight->getParent(), m_cockpit->m_model.get());
    EXPECT_EQ(m_cockpit->m_proximityLight, nullptr);
    // The description gives degrees and the component keeps radians: -90 becomes -pi/2 and 45
    // becomes pi/4.
    EXPECT_NEAR(m_cockpit->m_yawLimits[0], -1.5707964f, 1e-6f);
    EXPECT_NEAR(m_cockpit->m_yawLimits[1], 0.7853982f, 1e-6f);
    // Pitch is absent from the description, so its upper limit is still the default of pi/2.
    EXPECT_NEAR(m_cockpit->m_pitchLimits[1], 1.5707964f, 1e-6f);
    EXPECT_EQ(m_cockpit->m_viewPosition.z, -2.0);
    EXPECT_EQ(m_cockpit->m_emissiveIntensity, 300.0f);
    // An empty Target leaves the slot null instead of making a sound without a source.
    EXPECT_EQ(m_cockpit->m_sounds[CClientInternalCockpitComponent::DamageAlert], nullptr);
    EXPECT_EQ(m_cockpit->m_cockpitBody, nullptr);

    // No bobble head without a name; a socket the model lacks is reported.
    m_cockpit->setupBobbleHead();
    EXPECT_EQ(log().find("bobblehead"), std::string::npos);
    // A changed name sets the bobble head up again.
    m_hull->m_bobbleHeadName.setStoredValues(CNameTag("Tests/ShipParts").getID());
    auto events = CRefPtr<CClientEventManager>::adopt(new CClientEventManager(m_client.get()));
    // The event names the ship by its actor ID 7, and its handler has to lead to the same setup
    // that was called directly above. The name is valid this time, so the missing socket is what
    // stops it.
    events->onBobbleHeadChanged(7, 0, m_hull->m_bobbleHeadName.getValue());
    EXPECT_NE(log().find("Cannot find bobblehead socket 'Tests/NoSuchSocket'\n"), std::string::npos) << log();
    EXPECT_EQ(m_cockpit->m_bobbleHead, nullptr);

    // Without an Object nothing else is read.
    auto empty = CRefPtr<CClientInternalCockpitComponent>::adopt(new CClientInternalCockpitComponent());
    CXML description = xml("<CClientInternalCockpitComponent><ViewPosition X='3'/></CClientInternalCockpitComponent>");
    EXPECT_TRUE(empty->load(description.getRoot()));
    EXPECT_EQ(empty->m_model, nullptr);
    // The X of 3 in the description is not taken over, because loading stops at the missing
    // Object.
    EXPECT_EQ(empty->m_viewPosition.x, 0.0);
}

TEST_F(ClientInternalCockpitTest, AHitLightsTheAlertWhileTheEngineRunsAndTheLightsFollowThePower)
{
    // 10 % of the maximum with 50 % left: 7 x clamp(10 x 0.1 / 0.5, 0, 1) + 3 seconds.
    m_cockpit->onDamage(0.1f, 0.5f);
    EXPECT_FLOAT_EQ(m_cockpit->m_alertTime, 10.0f);
    // The burst grows by five times the share of damage: 0.1 gives 0.5, and the hit of 0.01 below
    // adds 0.05.
    EXPECT_FLOAT_EQ(m_cockpit->m_sparkBurst, 0.5f);
    // A small hit keeps the alert but adds to the burst.
    m_cockpit->onDamage(0.01f, 0.5f);
    // By the same formula the small hit is worth 7 x 0.2 + 3 = 4.4 seconds. That is less than the
    // ten already running, so the longer time stands.
    EXPECT_FLOAT_EQ(m_cockpit->m_alertTime, 10.0f);
    EXPECT_FLOAT_EQ(m_cockpit->m_sparkBurst, 0.55f);

    // The alert light needs an engine that is on, while the cockpit lights also need more than
    // half output. The alert time set above is still running through all three cases.
    const struct
    {
        bool on;
        float output;
        bool alert;
        bool lights;
    } cases[] = {{true, 1.0f, true, true}, {true, 0.5f, true, false}, {false, 1.0f, false, false}};
    for (const auto& c : cases)
    {
        setEngine(c.on, c.output);
        CClientInternalCockpitComponent::updateInternalCockpit(0.5f, m_ship);
        EXPECT_EQ(m_cockpit->m_alertLight->isEnabled(), c.alert) << c.on << c.output;
        for (std::uint64_t i = 0; i < m_cockpit->m_cockpitLights.getSize(); ++i)
        {
            EXPECT_EQ(m_cockpit->m_cockpitLights[i]->isEnabled(), c.lights) << c.on << c.output;
        }
    }
    // The alert runs out.
    setEngine(true);
    // Nine seconds on top of the half-second passes above use up the ten, and the time ends at
    // exactly zero, not below it.
    CClientInternalCockpitComponent::updateInternalCockpit(9.0f, m_ship);
    EXPECT_EQ(m_cockpit->m_alertTime, 0.0f);
    EXPECT_FALSE(m_cockpit->m_alertLight->isEnabled());
}

TEST_F(ClientInternalCockpitTest, AHitOnTheViewedShipShakesItsCockpitByTheHullItTook)
{
    auto events = CRefPtr<CClientEventManager>::adopt(new CClientEventManager(m_client.get()));
    // Half the hull is left, so a hit of 10 gives the shares 0.1 and 0.5, the same figures the
    // previous test passes to onDamage() by hand.
    m_hull->m_hitPoints.setStoredValues(50.0f);
    const SVec3DF top(0.0f, 1.0f, 0.0f);
    // Not the viewed ship: nothing.
    player().m_viewedActorID = CClientPlayer::C_NONE;
    events->onHitSelf(7, -1, -1, top, SVec3DF(0.0f, 0.0f, -50.0f), 10.0f, 0.0f);
    EXPECT_EQ(m_cockpit->m_alertTime, 0.0f);
    EXPECT_EQ(m_cockpit->m_sparkBurst, 0.0f);
    // 10 of 100 hit points with 50 left: the alert for 10 s and half a burst.
    player().m_viewedActorID = 7;
    events->onHitSelf(7, -1, -1, top, SVec3DF(0.0f, 0.0f, -50.0f), 10.0f, 0.0f);
    EXPECT_FLOAT_EQ(m_cockpit->m_alertTime, 10.0f);
    EXPECT_FLOAT_EQ(m_cockpit->m_sparkBurst, 0.5f);
    // A hull without hit points to share gives no figures.
    m_hull->m_maxHitPoints.setStoredValues(0.0f);
    // The shares would be divided by a maximum of zero here. The hit is left out instead, and the
    // burst stays at 0.5 where another counted hit would have raised it.
    events->onHitSelf(7, -1, -1, top, SVec3DF(0.0f, 0.0f, -50.0f), 10.0f, 0.0f);
    EXPECT_FLOAT_EQ(m_cockpit->m_sparkBurst, 0.5f);
}

TEST_F(ClientInternalCockpitTest, TheBobbleHeadTakesOnlyAStaticMeshOnTheModelsSocket)
{
    const CMeshSocket* socket = m_mesh->findSocket(CNameTag("s_muzzle").getID());
    ASSERT_NE(socket, nullptr);
    // Replaces the socket from the description, which the mesh lacks, so that the setup gets past
    // the socket and the type of the named object decides.
    m_cockpit->m_bobbleHeadSocket = CNameTag("s_muzzle");
    // A named object that is no static mesh.
    auto notAMesh = CRefPtr<CCollisionMesh>::adopt(new CCollisionMesh(CNameTag("Tests/NotAMesh")));
    m_hull->m_bobbleHeadName.setStoredValues(CNameTag("Tests/NotAMesh").getID());
    m_cockpit->setupBobbleHead();
    EXPECT_NE(log().find("Bobblehead 'Tests/NotAMesh' isn't a static mesh\n"), std::string::npos) << log();
    EXPECT_EQ(m_cockpit->m_bobbleHead, nullptr);

    m_hull->m_bobbleHeadName.setStoredValues(CNameTag("Tests/ShipParts").getID());
    m_cockpit->setupBobbleHead();
    ASSERT_NE(m_cockpit->m_bobbleHead, nullptr);
    EXPECT_EQ(m_cockpit->m_bobbleHead->getParent(), m_cockpit->m_model.get());
    // The head sits at the socket's own position, relative to the model it hangs under. The socket
    // stores floats, so the value is widened for an exact comparison.
    EXPECT_EQ(m_cockpit->m_bobbleHead->getPosition().z, static_cast<double>(socket->m_position.z));
    EXPECT_EQ(m_cockpit->m_bobbleHead->getScale().x, 0.7);
}

TEST_F(ClientInternalCockpitTest, SparksComeWithDamageAtMostFiftyASecondAndNeverFromAnEmptyBody)
{
    auto body = CRefPtr<CCollisionMesh>::adopt(new CCollisionMesh(CNameTag("Tests/CockpitBody")));
    for (const SVec3DF& corner : {SVec3DF(0, 0, 0), SVec3DF(1, 0, 0), SVec3DF(0, 1, 0)})
    {
        // The inner call appends the corner and returns its vertex index, which the outer call
        // appends to the index list. Three rounds make one triangle, the least surface a spark can
        // start from.
        body->setIndex(CCollisionMesh::AppendIndex, body->setVertex(CCollisionMesh::AppendIndex, corner));
    }
    m_cockpit->m_cockpitBody = body;
    const struct
    {
        // Out of a maximum of 100. At 75 there are still no sparks, and at 0 the rate is at its
        // full 50 a second.
        float hitPoints;
        float dt;
        bool cockpitView;
        // At the full rate 0.05 s is worth 2.5 sparks, of which 2 come out. Five seconds still
        // give 50, since a single call is capped as well.
        std::uint32_t sparks;
    } cases[] = {
        {100.0f, 1.0f, true, 0u}, {75.0f, 1.0f, true, 0u}, {0.0f, 1.0f, true, 50u},
        {0.0f, 5.0f, true, 50u},  {0.0f, 0.05f, true, 2u}, {0.0f, 1.0f, false, 0u},
    };
    for (const auto& c : cases)
    {
        // Clears the time left over from the case before, which would otherwise count toward this
        // one.
        m_cockpit->m_sparkTime = 0.0f;
        EXPECT_EQ(m_cockpit->updateSparks(c.dt, c.hitPoints, 100.0f, c.cockpitView), c.sparks)
            << c.hitPoints << " " << c.dt;
    }
    // The leftover of a short frame counts toward the next.
    m_cockpit->m_sparkTime = 0.0f;
    // A spark takes 0.02 s at the full rate. The 0.03 s give one and leave 0.01 s, which the next
    // 0.01 s completes to a second spark.
    EXPECT_EQ(m_cockpit->updateSparks(0.03f, 0.0f, 100.0f, true), 1u);
    EXPECT_EQ(m_cockpit->updateSparks(0.01f, 0.0f, 100.0f, true), 1u);
    // A burst sparks a healthy ship.
    m_cockpit->m_sparkTime = 0.0f;
    m_cockpit->m_sparkBurst = 1.0f;
    // Hit points are full, so the rate comes from the burst alone: a burst of 1 gives the full 50
    // a second, one spark in 0.02 s.
    EXPECT_EQ(m_cockpit->updateSparks(0.02f, 100.0f, 100.0f, true), 1u);

    // Without triangles there is no place for a spark to start, so the count has to be zero even
    // for a wrecked hull over a whole second.
    body->clear();
    m_cockpit->m_sparkTime = 0.0f;
    EXPECT_EQ(m_cockpit->updateSparks(1.0f, 0.0f, 100.0f, true), 0u);
}

TEST_F(ClientWarpTest, AViewedShipGetsAFullTunnelWithSixLightsAndAnotherASmallTunnelWithout)
{
    EXPECT_EQ(m_warp->m_warpTunnelMesh.get(), m_mesh.get());
    for (const bool viewed : {true, false})
    {
        player().m_viewedActorID = viewed ? 7 : CClientPlayer::C_NONE;
        setWarping(true);
        step(0.1f);
        ASSERT_NE(m_warp->m_tunnel, nullptr);
        // The tunnel and its lights hang at world level and not under the ship's object: under the
        // application's scene root if there is one, otherwise under the root node of the scene.
        CSceneNode* world = m_world.m_application->m_sceneRoot != nullptr
                                ? static_cast<CSceneNode*>(m_world.m_application->m_sceneRoot.get())
                                : m_world.m_application->m_scene->getRootNode();
        EXPECT_EQ(m_warp->m_tunnel->getParent(), world);
        // The viewed ship gets the WarpMeshScale of 2 from the description, any other ship a tenth
        // of it.
        const double scale = viewed ? 2.0 : 0.2;
        EXPECT_NEAR(m_warp->m_tunnel->getScale().x, scale, 1e-6);
        EXPECT_EQ(m_warp->m_lights.getSize(), viewed ? 6u : 0u);
        for (std::uint64_t i = 0; i < m_warp->m_lights.getSize(); ++i)
        {
            EXPECT_EQ(m_warp->m_lights[i]->getParent(), world);
            // The root comes to about 44.18.
            EXPECT_NEAR(m_warp->m_lights[i]->getRange(), std::sqrt(4.0 * 500000.0 / 1024.0 - 1.0), 1e-6);
        }
        // A reference of the test's own keeps the node alive after the component lets go of it, so
        // its parent can still be checked.
        CRefPtr<CObject> tunnel = m_warp->m_tunnel;
        setWarping(false);
        step(0.0f);
        EXPECT_NE(m_warp->m_tunnel, nullptr) << "the tunnel fades before it goes";
        // The short warp above need not have blended in fully; a blend of exactly 1 gives the fade
        // a known start.
        m_warp->m_warpBlend = 1.0f;
        float seconds = 0.0f;
        // The limit of 20 seconds ends the loop if the tunnel should stay.
        while (m_warp->m_tunnel != nullptr && seconds < 20.0f)
        {
            step(0.1f);
            seconds += 0.1f;
        }
        // The blend shrinks to 0.7 of itself each second and the tunnel goes at 0.02, so the fade
        // takes ln 0.02 / ln 0.7, about 10.97 seconds. The tolerance leaves room for one step of
        // 0.1 s.
        EXPECT_NEAR(seconds, std::log(0.02f) / std::log(0.7f), 0.15f);
        EXPECT_EQ(tunnel->getParent(), nullptr);
        EXPECT_EQ(m_warp->m_lights.getSize(), 0u);
    }
}

TEST_F(ClientWarpTest, AtRestTheLightsDriftBackAtHalfTheirStrideAndTheContrastIs22AndAHalf)
{
    player().m_viewedActorID = 7;
    setWarping(true);
    // A step of no length creates the tunnel and its lights without moving them on.
    step(0.0f);
    ASSERT_EQ(m_warp->m_lights.getSize(), 6u);
    for (std::uint64_t i = 0; i < 6; ++i)
    {
        // Overwrites the starting places, so that one expected position holds for all six lights.
        m_warp->m_lightPositions[i] = SVec3DD(0.0, 0.0, -0.02);
    }
    step(0.1f);
    // Half stride at rest, 0.1 s, the LightsDist of 0.02 and a factor of 2.5 make 0.0025, so the
    // lights move from -0.02 to -0.0175.
    const double z = -0.02 + 0.5 * 0.1 * 0.02 * 2.5;
    // Light positions are kept in the tunnel's space, but the lights hang at world level, so the
    // tunnel's world matrix has to carry them over.
    const SVec3DD expected = m_warp->m_tunnel->getWorldMatrix().transformPoint(SVec3DD(0.0, 0.0, z));
    for (std::uint64_t i = 0; i < 6; ++i)
    {
        EXPECT_NEAR(m_warp->m_lightPositions[i].z, z, 1e-9);
        EXPECT_NEAR((m_warp->m_lights[i]->getPosition() - expected).length(), 0.0, 1e-9);
        // No speed, no light.
        EXPECT_LT(m_warp->m_lights[i]->getIntensity(), 1e-3);
    }
    const auto atRest = CClientWarpComponent::computeTunnelParameters(SVec3DD(0.0, 0.0, 0.0), SVec3DD(0.0, 0.0, 1.0),
                                                                       SMatrix44D::Identity, 1.0f);
    EXPECT_FLOAT_EQ(atRest.contrast, 22.5f);
    EXPECT_FLOAT_EQ(atRest.emissive, 500.0f);
    // A velocity of 300000 along the heading counts as speed 1, the counterpart to the ship at
    // rest above.
    const auto light = CClientWarpComponent::computeTunnelParameters(SVec3DD(0.0, 0.0, 300000.0),
                                                                      SVec3DD(0.0, 0.0, 1.0), SMatrix44D::Identity,
                                                                      0.5f);
    EXPECT_FLOAT_EQ(light.speed, 1.0f);
    EXPECT_FLOAT_EQ(light.emissive, 50000.0f);
}

TEST_F(ClientWarpTest, TheBendFollowsTheAngleBetweenTravelAndHeading)
{
    // A frame turned by 0.7 radians about Z, used below next to the identity.
    const SMatrix44D turned = SMatrix44D(SMatrix44F::rotationZ(0.7f));
    const struct
    {
        SVec3DD velocity;
        SVec3DD forward;
        // Length of the bend: 10 for a right angle and in proportion below it, so 0.5 radians give
        // about 3.18. Straight back would be 20 by that rule, but travel and heading then cancel
        // out, leave no direction to bend in, and the result is 0.
        double bend;
    } cases[] = {
        {{0.0, 0.0, 5000.0}, {0.0, 0.0, 1.0}, 0.0},
        {{0.0, 0.0, 5000.0}, {1.0, 0.0, 0.0}, 10.0},
        {{0.0, 0.0, 5000.0}, {0.0, 1.0, 0.0}, 10.0},
        {{0.0, 0.0, 5000.0}, {0.0, std::sin(0.5), std::cos(0.5)}, 10.0 * 0.5 / (M_PI / 2.0)},
        // A half vector of zero.
        {{0.0, 0.0, 5000.0}, {0.0, 0.0, -1.0}, 0.0},
    };
    for (const auto& c : cases)
    {
        for (const SMatrix44D& inverse : {SMatrix44D::Identity, turned})
        {
            const auto p = CClientWarpComponent::computeTunnelParameters(c.velocity, c.forward, inverse, 1.0f);
            // Turning the frame changes the direction of the bend but not its length, so the
            // length is compared and both matrices must give the same value.
            EXPECT_NEAR(std::sqrt(p.bendX * p.bendX + p.bendY * p.bendY + p.bendZ * p.bendZ), c.bend, 1e-4)
                << c.forward.x << " " << c.forward.y;
        }
    }
}
