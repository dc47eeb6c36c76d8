// The client actor manager over the client world: actors built at the server's ids with their client
// components and torn down so that nothing refers to them, the properties the client sends as message 17
// over a linked socket, the scene switch and the camera actor.
#include "Client/Actors/CClientActorComponent.h"
#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/CClientExternalCockpitComponent.h"
#include "Client/Actors/CClientInternalCockpitComponent.h"
#include "Client/Actors/CClientInterpolationComponent.h"
#include "Client/Actors/Camera/CClientCameraComponent.h"
#include "Client/Actors/Camera/CClientCameraViewComponent.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/Networking/CClientNetwork.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/Tests/ClientGameTest.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Game/CGameWeaponManager.h"
#include "Common/Protocol/CGameMessageStreams.h"
#include "Common/Protocol/GameMessages.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Resources/Properties/CPropertyOwner.h"
#include "IKernel/Resources/Properties/CPropertyValue.h"
#include "IKernel/System/CFileStream.h"
#include "INetwork/CNetwork.h"
#include "INetwork/TestSupport/CLinkedSocket.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISound/C3DSound.h"
#include "ISound/C3DSoundComponent.h"
#include "ISound/TestSupport/CTestSound.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Remembers the actors it was told are gone.
    class CForgettingWeaponManager : public CGameWeaponManager
    {
    public:
        using CGameWeaponManager::CGameWeaponManager;

        // Notes the id first and then hands it on, so the base class still does its own cleanup
        // and a test can compare what was recorded.
        void forgetActor(std::uint32_t actorID) override
        {
            m_forgotten.push_back(actorID);
            CGameWeaponManager::forgetActor(actorID);
        }

        // Ids in the order they were reported, repeats included, so comparing with a one-element
        // vector also proves that an actor was reported just once.
        std::vector<std::uint32_t> m_forgotten;
    };

    // A client actor manager in place of the world's, over classes of the test's own.
    class ClientActorManagerTest : public CClientGameTest
    {
    protected:
        // These values are passed to createActor as the class argument, so their order has to
        // match the classes array in the constructor: Plain is 0 and the first entry, Piloted is 5
        // and the last. A class added to one and not at the same place in the other makes the
        // tests build the wrong actors.
        enum TManagerClass : std::uint32_t
        {
            // Only an actor component and a node: no body, no views and no client element, so it
            // shows the defaults.
            Plain,
            // Interpolated, with views and an external cockpit without a model.
            Remote,
            // A node element without a node: the shared reader refuses it.
            Broken,
            // A box body that ignores collisions.
            Ghost,
            // The same box body as Ghost without the client element, so its collisions can be
            // switched on.
            Crate,
            // Views, an external cockpit model and an internal cockpit of the test's mesh.
            Piloted,
        };

        // Writes each class to its own XML file, collects the files in an actor list, loads that
        // list into a fresh manager and then puts the manager and the recording weapon manager
        // into the client. The destructor undoes these replacements, so anything more that is
        // swapped in here needs its counterpart there.
        ClientActorManagerTest()
        {
            // Shared by every class except Broken, which spells out its own components to leave
            // the TransformNode out.
            const std::string node = "<CActorComponent/><CNodeComponent><TransformNode/></CNodeComponent>";
            const std::string body = "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='1' Y='1' Z='1'/>"
                                     "<Mass>1</Mass></PhysicsBody></CBodyComponent>";
            std::string list = "<Actors>";
            const std::pair<const char*, std::string> classes[] = {
                {"Plain", "<Plain>" + node + "</Plain>"},
                {"Remote", "<Remote>" + node + "<CClientInterpolationComponent/><CClientCameraViewComponent>"
                           "<Camera Type='Internal'/></CClientCameraViewComponent><CClientExternalCockpitComponent>"
                           "</CClientExternalCockpitComponent><CClientActorComponent><ControlScheme>CapShip"
                           "</ControlScheme></CClientActorComponent></Remote>"},
                {"Broken", "<Broken><CActorComponent/><CNodeComponent></CNodeComponent></Broken>"},
                {"Ghost", "<Ghost>" + node + body + "<CClientActorComponent><IgnoreCollisions>true</IgnoreCollisions>"
                          "</CClientActorComponent></Ghost>"},
                {"Crate", "<Crate>" + node + body + "</Crate>"},
                {"Piloted", "<Piloted>" + node + "<CClientCameraViewComponent><Camera Type='Internal'/>"
                            "</CClientCameraViewComponent><CClientExternalCockpitComponent><Object Mesh='Tests/Pilot'/>"
                            "</CClientExternalCockpitComponent><CClientInternalCockpitComponent>"
                            "<Object Mesh='Tests/Pilot'/><ViewPosition Z='-2'/></CClientInternalCockpitComponent>"
                            "</Piloted>"},
            };
            for (const auto& [name, text] : classes)
            {
                // The result of write goes straight into ConfigFile, so the list refers to the
                // file just written; Plain, for example, lands in client-Plain.xml.
                list += "<ActorType ClassName='" + std::string(name) + "' ConfigFile='" +
                        write(std::string("client-") + name + ".xml", text) + "'/>";
            }
            m_manager = CRefPtr<CClientActorManager>::adopt(
                new CClientActorManager(m_world.m_application.get(), m_client.get()));
            // A fatal ASSERT cannot be used in a constructor because it returns from the function.
            // A failed load is therefore reported here, but the setup carries on and the test body
            // still runs.
            EXPECT_TRUE(m_manager->loadActorClasses(CString(write("ClientActorsList.xml", list + "</Actors>").c_str())));
            m_client->m_actorManager = m_manager.get();
            m_weapons = CRefPtr<CForgettingWeaponManager>::adopt(new CForgettingWeaponManager(m_client.get()));
            m_client->m_weaponManager = m_weapons.get();
        }

        // The order matters. Actors go first, while the client still has its actor and weapon
        // managers, because destroying an actor reports to them. Each client pointer is then
        // cleared before the fixture drops the matching reference.
        ~ClientActorManagerTest() override
        {
            m_manager->removeAllActors();
            m_client->m_weaponManager = nullptr;
            m_weapons = nullptr;
            m_client->m_actorManager = nullptr;
            // The application lives on after m_manager is released, so its loader is set to the
            // world's own manager beforehand.
            m_world.m_application->m_actorLoader = m_world.m_manager.get();
            m_manager = nullptr;
        }

        // Does not check for a missing component: the entity must have a CNodeComponent, as the
        // actors built from this fixture's usable classes do.
        CTransformNode* nodeOf(CMyEntity* entity) const { return component<CNodeComponent>(entity)->m_node.get(); }

        CRefPtr<CClientActorManager> m_manager;
        // Held as the derived type so that tests can reach m_forgotten, which the client's weapon
        // manager pointer need not expose.
        CRefPtr<CForgettingWeaponManager> m_weapons;
    };
} // namespace

TEST_F(ClientActorManagerTest, ActorsTakeTheServersIdsWithTheirClientComponents)
{
    CRefPtr<CMyEntity> plain = m_manager->createActor(5, Plain);
    ASSERT_NE(plain, nullptr);
    // Taking id 5 in an empty table makes it six slots long. Slots 0 to 4 are left over and must
    // be listed as free, while 5 must not be, or an id already in use could be handed out again.
    EXPECT_EQ(m_manager->m_actors.getSize(), 6u);
    const CArray<unsigned int>& free = m_manager->m_actors.getFreeIndices();
    EXPECT_EQ(free.getSize(), 5u);
    for (std::uint64_t i = 0; i < free.getSize(); ++i)
    {
        EXPECT_NE(free[i], 5u);
    }
    // Every actor has a client actor component; without an element it keeps its defaults.
    CClientActorComponent* plainClient = component<CClientActorComponent>(plain.get());
    ASSERT_NE(plainClient, nullptr);
    EXPECT_EQ(plainClient->m_controlScheme, CClientActorComponent::C_CONTROL_SCHEME_TARGET);
    EXPECT_EQ(plainClient->m_client.get(), m_client.get());
    EXPECT_EQ(component<CClientInterpolationComponent>(plain.get()), nullptr);
    // Built hidden while the game scene is not shown.
    EXPECT_FALSE(nodeOf(plain.get())->isEnabled());
    // Hidden means two things here: the node is disabled and it is also not attached to a parent.
    // The scene switch test checks both again.
    EXPECT_EQ(nodeOf(plain.get())->getParent(), nullptr);

    CRefPtr<CMyEntity> remote = m_manager->createActor(2, Remote);
    ASSERT_NE(remote, nullptr);
    // The text CapShip in the Remote class is read as control scheme 3, in place of the default
    // seen on the plain actor.
    EXPECT_EQ(component<CClientActorComponent>(remote.get())->m_controlScheme, 3);
    EXPECT_NE(component<CClientInterpolationComponent>(remote.get()), nullptr);
    ASSERT_NE(component<CClientCameraViewComponent>(remote.get()), nullptr);
    EXPECT_EQ(component<CClientCameraViewComponent>(remote.get())->getViews(TCameraMode::Internal).getSize(), 1u);
    ASSERT_NE(component<CClientExternalCockpitComponent>(remote.get()), nullptr);
    // An empty external cockpit element still yields the component, only without a model, so code
    // that uses the component has to allow for a null m_model.
    EXPECT_EQ(component<CClientExternalCockpitComponent>(remote.get())->m_model, nullptr);

    // A refusing reader: no actor for the caller, the partial entity stays until the server deletes it.
    EXPECT_EQ(m_manager->createActor(7, Broken), nullptr);
    // A null result from createActor therefore does not mean that the id is vacant. The
    // destroyActor call below also has to cope with an entity whose node component never received
    // a node.
    EXPECT_NE(m_manager->getActor(7), nullptr);
    m_manager->destroyActor(7);
    EXPECT_EQ(m_manager->getActor(7), nullptr);

    // Ids the table cannot carry are refused; an occupied id loses its old actor first.
    m_log.read();
    // The property test below uses an actor's id shifted left by four as its owner id, and that is
    // read from the message as 16 bits. 4095 gives 65520, which fits; 4096 would give 65536, which
    // does not.
    EXPECT_EQ(m_manager->createActor(4096, Plain), nullptr);
    CWeakPtr<CMyEntity> old(plain.get());
    // The test's own reference must go first. Otherwise it would keep the old entity alive and the
    // weak pointer could not show whether the manager let go of it.
    plain = nullptr;
    CRefPtr<CMyEntity> again = m_manager->createActor(5, Plain);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(old.get(), nullptr);
    EXPECT_NE(m_log.read().find("Client: actor 5 created again; the earlier one is destroyed first\n"),
              std::string::npos);
    // Nothing to destroy: logged and left.
    m_manager->destroyActor(3);
    // Id 3 is an unused slot inside the table and 100 lies past its end; neither may throw.
    m_manager->destroyActor(100);
    EXPECT_NE(m_log.read().find("Client: no actor 100 to destroy\n"), std::string::npos);
    // An id without an actor still gives a state to read, marked by an actor id of -1.
    EXPECT_EQ(m_manager->getActorState(3).m_actorID, -1);
    EXPECT_EQ(m_manager->getActorState(2).m_actorID, 2);
}

TEST_F(ClientActorManagerTest, ADestroyedActorIsForgottenByTheCameraWeaponsPlayerAndOtherActors)
{
    CRefPtr<CMyEntity> cameraActor = m_manager->createCameraActor();
    ASSERT_NE(component<CClientActorComponent>(cameraActor.get()), nullptr);
    ASSERT_NE(component<CClientCameraViewComponent>(cameraActor.get()), nullptr);
    CClientCameraComponent* camera = component<CClientCameraComponent>(cameraActor.get());
    ASSERT_NE(camera, nullptr);
    // The camera actor has client components but no CActorComponent, so code that walks over
    // entities cannot assume one is there.
    EXPECT_EQ(component<CActorComponent>(cameraActor.get()), nullptr);
    EXPECT_EQ(m_manager->m_cameraActor, cameraActor);

    // The references returned by createActor end with these statements, so the raw pointers rely
    // on the manager keeping the actors. After destroyActor(3) the planet pointer must not be used
    // again; the child stays valid.
    CMyEntity* planet = m_manager->createActor(3, Plain).get();
    CMyEntity* child = m_manager->createActor(4, Crate).get();
    CActorComponent* childActor = component<CActorComponent>(child);
    // The child refers to actor 3 in two separate ways, as parent and as closest planet, and the
    // player refers to it as the viewed planet. The values set here differ from the cleared ones,
    // so each reset below is visible.
    childActor->m_parentActorID.setStoredValues(3);
    childActor->m_closestPlanetID = 3;
    player().m_viewedPlanetID = 3;
    player().m_viewedSpeedLimit = 12.0;
    camera->setTarget(planet);
    m_log.read();

    m_manager->destroyActor(3);
    EXPECT_NE(m_log.read().find("Warning: camera is still attached to destroyed actor! Server player state should "
                                "ensure this never happens!\n"),
              std::string::npos);
    EXPECT_EQ(camera->m_target, nullptr);
    EXPECT_EQ(m_weapons->m_forgotten, std::vector<std::uint32_t>{3});
    EXPECT_EQ(player().m_viewedPlanetID.load(), -1);
    EXPECT_EQ(player().m_viewedSpeedLimit, 0.0);
    // Each kind of reference has its own cleared value: 0xFFFF for the parent id, -1 for the
    // player's viewed planet and C_NO_ID for the closest planet.
    EXPECT_EQ(childActor->m_parentActorID.getValue(), 0xFFFF);
    EXPECT_EQ(childActor->m_closestPlanetID.load(), CGameActorManager::C_NO_ID);
    EXPECT_EQ(childActor->m_closestPlanetTimer, 9999.0f);
    EXPECT_EQ(m_manager->getActor(3), nullptr);
}

TEST_F(ClientActorManagerTest, OnlyThePropertiesTheClientOwnsAreSent)
{
    m_world.m_application->m_network = new CNetwork();
    CNetworkLink link(m_world.m_application->m_network, 1, SLossSettings{});
    attachNetwork(link);
    // Runs the link for 50 steps of 0.001, 0.05 in all, to let messages cross, then empties the
    // server's queue until receiveMessage returns false. Each call returns only what arrived since
    // the previous one, so the two halves of the test do not mix.
    auto received = [&link]
    {
        for (int i = 0; i < 50; ++i)
        {
            link.step(0.001f);
        }
        std::vector<std::vector<std::uint8_t>> messages;
        std::vector<std::uint8_t> bytes;
        while (link.server().receiveMessage(bytes))
        {
            messages.push_back(bytes);
        }
        return messages;
    };

    CPropertyManager* properties = m_manager->m_propertyManager.get();
    // Ships use their actor id shifted left by four, so actor 1 owns 16 and actor 2 owns 32, which
    // leaves the low numbers for the player's record (1) and the global owner (2).
    CPropertyOwner controlledShip(properties, 1u << 4);
    CPropertyOwner otherShip(properties, 2u << 4);
    CPropertyOwner playerRecord(properties, 1);
    CPropertyOwner global(properties, 2);
    // All four properties share one name, so only the owner id can decide which of them are sent.
    CPropertyValue<std::uint16_t> controlledValue(&controlledShip, "m_testValue", 0, 0);
    CPropertyValue<std::uint16_t> otherValue(&otherShip, "m_testValue", 0, 0);
    CPropertyValue<std::uint16_t> playerValue(&playerRecord, "m_testValue", 0, 0);
    CPropertyValue<std::uint16_t> globalValue(&global, "m_testValue", 0, 0);

    // Controlling nothing: only the player's record goes out.
    otherValue.setValue(5);
    globalValue.setValue(5);
    controlledValue.setValue(5);
    playerValue.setValue(6);
    std::vector<std::vector<std::uint8_t>> messages = received();
    ASSERT_EQ(messages.size(), 1u);

    // Written directly rather than through setControlledActor, as this test has neither an actor 1
    // nor a camera. Ownership is judged by the id alone.
    player().m_controlledActorID = 1;
    // 7 differs from the 5 set before, so these three are real changes, and the one message that
    // arrives must belong to the controlled ship.
    otherValue.setValue(7);
    globalValue.setValue(7);
    controlledValue.setValue(7);
    messages = received();
    ASSERT_EQ(messages.size(), 1u);
    CGameMessageReader reader(messages[0]);
    EXPECT_EQ(reader.readUInt16(), 17);
    EXPECT_EQ(reader.readUInt16(), 1);
    // The owner id, 16 for actor 1, followed by the name's 32-bit id and the 16-bit value.
    EXPECT_EQ(reader.readUInt16(), 1u << 4);
    EXPECT_EQ(reader.readUInt32(), CNameTag("m_testValue").getID());
    EXPECT_EQ(reader.readUInt16(), 7);
    // The link is local and is destroyed when this body ends, before the fixture is torn down, so
    // the client's network must not keep a socket that belongs to it.
    m_client->m_network->m_socket = nullptr;
}

TEST_F(ClientActorManagerTest, TheSceneSwitchHidesEveryActorAndSimulatesOnlyTheControlledOne)
{
    CMyEntity* controlled = m_manager->createActor(1, Crate).get();
    CMyEntity* remote = m_manager->createActor(2, Crate).get();
    CMyEntity* ghost = m_manager->createActor(3, Ghost).get();
    player().m_controlledActorID = 1;
    CTransformNode* root = m_world.m_application->m_scene->getRootNode();
    // Until the scene is shown, even the controlled actor has its body and its collisions off.
    for (CMyEntity* entity : {controlled, remote, ghost})
    {
        EXPECT_FALSE(body(entity)->isEnabled());
        EXPECT_FALSE(body(entity)->isCollisionEnabled());
    }

    m_manager->setSceneActive(true);
    for (CMyEntity* entity : {controlled, remote, ghost})
    {
        EXPECT_TRUE(nodeOf(entity)->isEnabled());
        EXPECT_EQ(nodeOf(entity)->getParent(), root);
    }
    // Simulation and collision are separate switches. The controlled body has simulation on, the
    // remote one is not simulated here but still collides, and the ghost's IgnoreCollisions
    // setting keeps its collisions off even in a shown scene.
    EXPECT_TRUE(body(controlled)->isEnabled());
    EXPECT_FALSE(body(remote)->isEnabled());
    EXPECT_TRUE(body(remote)->isCollisionEnabled());
    EXPECT_FALSE(body(ghost)->isCollisionEnabled());
    // A new actor comes in shown.
    CMyEntity* late = m_manager->createActor(4, Plain).get();
    EXPECT_EQ(nodeOf(late)->getParent(), root);

    m_manager->setSceneActive(false);
    for (CMyEntity* entity : {controlled, remote, ghost, late})
    {
        // Hiding does not remove anything: the actors stay in the table under their ids, with
        // their nodes detached and disabled.
        EXPECT_EQ(m_manager->getActor(component<CActorComponent>(entity)->m_actorID), entity);
        EXPECT_FALSE(nodeOf(entity)->isEnabled());
        EXPECT_EQ(nodeOf(entity)->getParent(), nullptr);
    }
    EXPECT_FALSE(body(controlled)->isEnabled());
    EXPECT_FALSE(body(controlled)->isCollisionEnabled());
    // No actor has id 50. Unlike destroyActor, which logs a missing actor and returns,
    // applySceneState throws for it.
    EXPECT_THROW(m_manager->applySceneState(50), CInvalidArgumentException);
}

TEST_F(ClientActorManagerTest, SoundElementsAttachAPlayingSoundThatFollowsTheObject)
{
    m_world.m_application->m_soundManager = CRefPtr<CSound>::adopt(new CTestSound());
    m_client->m_audioManager = CRefPtr<CClientAudioManager>::adopt(new CClientAudioManager(m_client.get()));
    ASSERT_TRUE(m_client->m_audioManager->load(CString(
        write("Audio.xml", "<Audio><SoundEffect3D><Name>Hum</Name><Path>event:/World/Hum</Path><Looping>true"
                           "</Looping></SoundEffect3D></Audio>")
            .c_str())));
    auto sounding = [](const char* name)
    {
        // The first letter of the class name picks the sound: Quiet gets none, Humming gets Hum,
        // and Unknown gets Whistle, which Audio.xml does not define.
        return std::string("<") + name + "><CActorComponent/><CNodeComponent><TransformNode><Sound><Name>" +
               (name[0] == 'Q' ? "" : name[0] == 'H' ? "Hum" : "Whistle") + "</Name></Sound></TransformNode>" +
               "</CNodeComponent></" + name + ">";
    };
    std::string list = "<Actors>";
    for (const char* name : {"Quiet", "Humming", "Unknown"})
    {
        list += "<ActorType ClassName='" + std::string(name) + "' ConfigFile='" +
                write(std::string(name) + ".xml", sounding(name)) + "'/>";
    }
    ASSERT_TRUE(m_manager->loadActorClasses(CString(write("SoundList.xml", list + "</Actors>").c_str())));
    auto soundsOf = [this](CMyEntity* entity)
    {
        std::vector<C3DSoundComponent*> sounds;
        const CPool<CRefPtr<CComponent>>* components = nodeOf(entity)->getComponentPool();
        // The component pool can be null, hence the test in the loop condition; such a node simply
        // counts as having no sounds.
        for (std::uint64_t i = 0; components != nullptr && i < components->getSize(); ++i)
        {
            if (auto* sound = dynamic_cast<C3DSoundComponent*>((*components)[static_cast<unsigned int>(i)].get()))
            {
                sounds.push_back(sound);
            }
        }
        return sounds;
    };

    // An empty name attaches nothing; a known one a started sound; an unknown one stops the actor.
    CRefPtr<CMyEntity> quiet = m_manager->createActor(1, m_manager->findActorClass(CString("Quiet")));
    ASSERT_NE(quiet, nullptr);
    EXPECT_TRUE(soundsOf(quiet.get()).empty());
    CRefPtr<CMyEntity> humming = m_manager->createActor(2, m_manager->findActorClass(CString("Humming")));
    ASSERT_NE(humming, nullptr);
    const std::vector<C3DSoundComponent*> sounds = soundsOf(humming.get());
    ASSERT_EQ(sounds.size(), 1u);
    // The sound carries the event path from Audio.xml, not the short name Hum that the class
    // refers to.
    EXPECT_STREQ(sounds[0]->getSound()->getName().getBuffer(), "event:/World/Hum");
    EXPECT_NE(sounds[0]->getSound()->getState(), TSoundState::Initial);
    // Unlike the Broken class, which makes createActor return null, an undefined sound name
    // throws.
    EXPECT_THROW(m_manager->createActor(3, m_manager->findActorClass(CString("Unknown"))), CInvalidDataException);

    // Teardown runs against the setup. The local references go first, since they would keep the
    // entities and their sounds alive past removeAllActors; then the actors, the audio manager and
    // last the sound system.
    quiet = nullptr;
    humming = nullptr;
    m_manager->removeAllActors();
    m_client->m_audioManager = nullptr;
    m_world.m_application->m_soundManager = nullptr;
}

TEST_F(ClientActorManagerTest, TheCameraFollowsTheShipThePlayerTakesAndFliesFreeWithoutOne)
{
    CRefPtr<CMyEntity> cameraActor = m_manager->createCameraActor();
    CClientCameraComponent* camera = component<CClientCameraComponent>(cameraActor.get());
    CMyEntity* remote = m_manager->createActor(1, Remote).get();
    // A value other than zero, so that the reset on taking a ship can be seen.
    camera->m_externalYaw = 1.0f;
    player().setControlledActor(1);
    EXPECT_EQ(camera->m_target.get(), remote);
    // Its class has an Internal view: the view key's first choice without an internal cockpit.
    EXPECT_EQ(camera->m_mode, TCameraMode::Internal);
    EXPECT_EQ(camera->m_viewIndex, 0u);
    EXPECT_EQ(camera->m_externalYaw, 0.0f);
    EXPECT_EQ(camera->m_offsetSmoothing, 1.0);

    player().setControlledActor(CClientPlayer::C_NONE);
    EXPECT_EQ(camera->m_mode, TCameraMode::Freelook);
    EXPECT_EQ(camera->m_target, nullptr);
    EXPECT_EQ(camera->m_viewIndex, CClientCameraComponent::C_NO_VIEW);
}

TEST_F(ClientActorManagerTest, TheViewedShipWithAnExternalCockpitGetsItsInternalCockpitUntilTheViewMovesOn)
{
    CFileStream file(TStreamAccess::Read, ORVANE_SOURCE_DIR "/Data/Dev/Meshes/Weapons/Gun.orsm");
    // Read under the name that the Piloted class uses in its Mesh attributes, and before any
    // Piloted actor is created, so that both cockpit models can be found.
    CRefPtr<CStaticMesh> mesh = CStaticMesh::read(CNameTag("Tests/Pilot"), m_world.m_renderer, file);
    ASSERT_NE(mesh, nullptr);
    CRefPtr<CMyEntity> cameraActor = m_manager->createCameraActor();
    CClientCameraComponent* camera = component<CClientCameraComponent>(cameraActor.get());
    CMyEntity* flown = m_manager->createActor(1, Piloted).get();
    CMyEntity* plain = m_manager->createActor(2, Plain).get();
    CMyEntity* watched = m_manager->createActor(3, Piloted).get();
    const std::size_t logStart = m_log.read().size();

    // Taking control: the cockpit is read from the class, and the view key's first choice is the cockpit.
    player().setControlledActor(1);
    // The component is looked up only now because it comes with control of the ship, not with
    // createActor.
    auto* cockpit = component<CClientInternalCockpitComponent>(flown);
    ASSERT_NE(cockpit, nullptr);
    ASSERT_NE(cockpit->m_model, nullptr);
    EXPECT_EQ(cockpit->m_viewPosition.z, -2.0);
    EXPECT_EQ(camera->m_target.get(), flown);
    EXPECT_EQ(camera->m_mode, TCameraMode::Cockpit);
    // Viewing the ship flown keeps its cockpit and its view.
    player().setViewedActor(1);
    // Comparing the pointer shows that the cockpit was kept and not taken out and built anew.
    EXPECT_EQ(component<CClientInternalCockpitComponent>(flown), cockpit);
    EXPECT_EQ(camera->m_mode, TCameraMode::Cockpit);
    // The view key goes to the Internal views and back.
    camera->toggleView();
    EXPECT_EQ(camera->m_mode, TCameraMode::Internal);
    camera->toggleView();
    EXPECT_EQ(camera->m_mode, TCameraMode::Cockpit);

    // Moving the view on takes the cockpit out and shows the outside model again.
    CClientExternalCockpitComponent* outside = component<CClientExternalCockpitComponent>(flown);
    ASSERT_NE(outside->m_model, nullptr);
    // Switched off by hand, so that finding it enabled below proves that removing the cockpit
    // turned it on.
    outside->m_model->setEnabled(false);
    // Giving up control comes before the view moves, so that the ship is neither flown nor viewed
    // by the time its cockpit is checked.
    player().setControlledActor(CClientPlayer::C_NONE);
    player().setViewedActor(2);
    EXPECT_EQ(component<CClientInternalCockpitComponent>(flown), nullptr);
    EXPECT_TRUE(outside->m_model->isEnabled());
    EXPECT_EQ(component<CClientInternalCockpitComponent>(plain), nullptr) << "no external cockpit, no cockpit";
    EXPECT_EQ(camera->m_target.get(), plain);

    // A ship watched without being flown gets one too.
    player().setViewedActor(3);
    ASSERT_NE(component<CClientInternalCockpitComponent>(watched), nullptr);
    EXPECT_EQ(camera->m_target.get(), watched);
    EXPECT_EQ(camera->m_mode, TCameraMode::Cockpit);
    // Viewing nothing also removes the cockpit, although no other ship takes its place, and the
    // camera goes back to free flight.
    player().setViewedActor(CClientPlayer::C_NONE);
    EXPECT_EQ(component<CClientInternalCockpitComponent>(watched), nullptr);
    EXPECT_EQ(camera->m_target, nullptr);
    EXPECT_EQ(camera->m_mode, TCameraMode::Freelook);
    EXPECT_EQ(m_log.read().find("Assert failed", logStart), std::string::npos) << m_log.read().substr(logStart);
}
