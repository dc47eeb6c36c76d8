// The client modules component over a station of the test's own built by the client actor manager: modules
// that die by message 17 or arrive dead by message 18, their degassing, explosions, fires, damage materials
// and lights, the spawn markers with their colours, lights and sounds, and the system on the thread pool.
#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/CClientModulesComponent.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/TestSupport/CTestClientEffectManager.h"
#include "Client/Tests/ClientGameTest.h"
#include "Client/Tests/UserMaterial.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CModulesComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CShipComponent.h"
#include "Common/Game/CGameSpawnManager.h"
#include "Common/Game/CGameSpawnPoint.h"
#include "IKernel/Maths/Rand.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Components/CLightBlinkComponent.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CSceneResource.h"
#include "ISound/C3DSound.h"
#include "ISound/TestSupport/CTestSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    std::uint32_t modulesEffectID(const char* name)
    {
        // Recorded effect requests carry the id of a name and not its text, so names are compared
        // through this.
        return CNameTag(name).getID();
    }

    // A light's colour brought to a largest component of 1: its hue, whatever its power.
    SVec3DF hueOf(const CLight& light)
    {
        // A light of colour (1, 5, 2) gives (0.2, 1, 0.4). A black light divides zero by zero, and
        // the resulting NaN fails each comparison in showsState, so it matches no state.
        const float* c = light.getColor().getSamples();
        const float top = std::max({c[0], c[1], c[2]});
        return SVec3DF(c[0] / top, c[1] / top, c[2] / top);
    }

    // The state is an unchecked index into the marker colour table. The match works only for table
    // colours whose largest component is 1, because the light's colour is normalised and the
    // table's is not.
    bool showsState(const CLight& light, std::uint32_t state)
    {
        const SVec3DF hue = hueOf(light);
        const float* expected = CClientModulesComponent::C_MARKER_COLORS[state];
        return std::fabs(hue.x - expected[0]) < 1e-5f && std::fabs(hue.y - expected[1]) < 1e-5f &&
               std::fabs(hue.z - expected[2]) < 1e-5f;
    }

    // The mask selects the nodes and T casts them, so the two must name the same kind; a node that
    // is not a T is dropped silently. The search goes into nested nodes but leaves out the
    // starting node: the tests count a light inside a nested transform node, and expect no objects
    // under a module that is itself an object.
    template <typename T> std::vector<T*> nodesUnder(CSceneNode* node, std::uint32_t typeMask)
    {
        CArray<CSceneNode*> found;
        node->getNodesByType(typeMask, found, false);
        std::vector<T*> typed;
        for (std::uint64_t i = 0; i < found.getSize(); ++i)
        {
            if (auto* cast = dynamic_cast<T*>(found[i]))
            {
                typed.push_back(cast);
            }
        }
        return typed;
    }

    // A station of three modules built by the client actor manager: a reactor drawn with two lights on a 6 x 6
    // mesh body, a drawn hangar on the same mesh with a fighter, a corvette and a hauler slot, and a bare
    // docking module with one fighter slot. Effects are recorded; the degassing system is registered.
    class ClientModulesTest : public CClientGameTest
    {
    protected:
        // The values are the class ids handed to createActor, so their order must match the order
        // of the classes array in the constructor.
        enum TModulesClass : std::uint32_t
        {
            Station,
            // A fighter of team 1.
            Fighter,
            // A corvette of team 1.
            Corvette,
            // A station whose class has no client modules element.
            Outpost,
        };

        // Builds the world in the order its parts need: collision and render meshes, class
        // descriptions, the client's managers, then the mesh and material tables. The checks here
        // are EXPECT because ASSERT returns from the function, which a constructor does not allow;
        // after a failed load the test body therefore still runs.
        ClientModulesTest()
        {
            installCollisionMeshes();
            m_square = m_physicsManager->getCollisionMesh(CNameTag("Square"));
            for (const SVec3DF& corner : {SVec3DF(0, 0, 0), SVec3DF(2, 0, 0), SVec3DF(2, 0, 2), SVec3DF(0, 0, 2)})
            {
                m_square->setVertex(CCollisionMesh::AppendIndex, corner);
            }
            // Two triangles over the corners 0, 1, 2 and 0, 2, 3 make a flat square of 2 x 2 at y
            // = 0.
            for (std::uint32_t index : {0u, 1u, 2u, 0u, 2u, 3u})
            {
                m_square->setIndex(CCollisionMesh::AppendIndex, index);
            }
            // The bounds are taken from the vertices, so this comes after all four are in place.
            m_square->computeBounds();
            // The material name HullPlate is also the key under which the damage material is
            // entered below; the two have to stay the same for a dying module to find its
            // replacement.
            registerMesh("ModuleHull", "HullPlate");
            registerMesh("Pad", "PadGlow");
            // The scale of 3 turns the 2 x 2 square into a 6 x 6 plate of area 36, the number
            // behind the effect counts in the tests.
            const std::string body = "<PhysicsBody Type='mesh'><CollisionMesh>Square</CollisionMesh>"
                                     "<CollisionScale>3</CollisionScale></PhysicsBody>";
            // Closes a Spawn element that the station text opens. The height of 2 puts the
            // marker's light 1 above the slot.
            const std::string slot = "<Size X='4' Y='2' Z='4'/></Spawn>";
            // The order of the modules in this text gives their indices in the tests: 0 is the
            // reactor, 1 the hangar and 2 the docking module. The docking module is a plain
            // transform node without mesh or body, so its area is 0.
            const std::string station =
                "<CActorComponent><Indicator>Structure</Indicator></CActorComponent><CNodeComponent><TransformNode>"
                "<Object Mesh='ModuleHull'><Module><Class>Reactor</Class><HitPoints>100</HitPoints></Module>" +
                body +
                "<Pointlight/><TransformNode><Pointlight/></TransformNode></Object>"
                "<Object Mesh='ModuleHull'><Position X='100'/><Module><Class>HangarSpawn</Class>"
                "<Spawn><Type>Fighter</Type><Position X='1' Y='0' Z='1'/>" +
                slot + "<Spawn><Type>Corvette</Type><Position X='-20' Y='0' Z='0'/>" + slot +
                "<Spawn><Type>Hauler</Type><Position X='0' Y='0' Z='20'/>" + slot + "</Module>" + body +
                "</Object><TransformNode><Position X='-100'/><Module><Class>DockingSpawn</Class>"
                "<Spawn><Type>Fighter</Type>" +
                slot +
                "</Module></TransformNode></TransformNode></CNodeComponent>"
                "<CHardpointComponent/>";
            const std::string ship = "<CNodeComponent><TransformNode/></CNodeComponent><CBodyComponent>"
                                     "<PhysicsBody Type='box'><SidesSize X='1' Y='1' Z='1'/><Mass>1</Mass>"
                                     "</PhysicsBody></CBodyComponent>";
            std::string list = "<Actors>";
            // Must be listed in the order of TModulesClass. The Outpost shares the Station's text
            // and lacks only the client modules element, which leaves that component at its
            // defaults.
            const std::pair<const char*, std::string> classes[] = {
                {"Station", "<Station>" + station +
                                "<CClientModulesComponent><DyingDuration>2</DyingDuration>"
                                "<EmissivePower>500</EmissivePower></CClientModulesComponent>"
                                "</Station>"},
                {"Fighter", "<Fighter><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>" + ship +
                                "<CShipComponent><SpawnType>Fighter</SpawnType></CShipComponent></Fighter>"},
                {"Corvette", "<Corvette><CActorComponent><Indicator>MediumShip</Indicator></CActorComponent>" + ship +
                                 "<CShipComponent><SpawnType>Corvette</SpawnType></CShipComponent></Corvette>"},
                {"Outpost", "<Outpost>" + station + "</Outpost>"},
            };
            for (const auto& [name, text] : classes)
            {
                list += "<ActorType ClassName='" + std::string(name) + "' ConfigFile='" +
                        write(std::string("modules-") + name + ".xml", text) + "'/>";
            }
            // A second actor manager beside the test world's own; the destructor points the
            // application back at the world's before this one goes.
            m_manager = CRefPtr<CClientActorManager>::adopt(
                new CClientActorManager(m_world.m_application.get(), m_client.get()));
            EXPECT_TRUE(
                m_manager->loadActorClasses(CString(write("ModulesActorsList.xml", list + "</Actors>").c_str())));
            m_client->m_actorManager = m_manager.get();
            m_client->m_spawnManager = CRefPtr<CGameSpawnManager>::adopt(new CGameSpawnManager(m_client.get()));
            m_effects = CRefPtr<CTestClientEffectManager>::adopt(new CTestClientEffectManager(m_client.get()));
            m_client->m_effectManager = m_effects;
            m_sound = CRefPtr<CTestSound>::adopt(new CTestSound());
            m_world.m_application->m_soundManager = m_sound;
            // The event path in this description is the name markerSounds() looks for among the
            // playing sounds.
            const std::string audio = write("Audio.xml", "<Audio><SoundEffect3D><Name>SpawnMarker</Name><Path>"
                                                         "event:/SpawnMarker</Path><DistRange X='20' Y='2000'/>"
                                                         "</SoundEffect3D></Audio>");
            m_client->m_audioManager = CRefPtr<CClientAudioManager>::adopt(new CClientAudioManager(m_client.get()));
            EXPECT_TRUE(m_client->m_audioManager->load(CString(audio.c_str())));
            m_degassing = CRefPtr<CParticleSystem>::adopt(new CParticleSystem(
                m_world.m_application->m_scene.get(), CNameTag(CClientModulesComponent::C_DEGASSING_EFFECT), 0));
            m_degassing->createEmitter(CNameTag("Gas"));
            m_damaged = material("HullPlateDamaged");
            m_client->m_clientMeshCache.m_damageMaterials[CNameTag("HullPlate").getID()] = m_damaged;
            // Only two slot types get a mesh, which is why the hauler slot ends up without a
            // marker. Both share one mesh, so the tests can check that colouring one pad leaves
            // the other alone.
            m_client->m_clientMeshCache.m_markerMeshes[1] = findMesh("Pad");
            m_client->m_clientMeshCache.m_markerMeshes[2] = findMesh("Pad");
            // A fixed seed for the engine's generator. Other code in the process draws from it
            // too, so the tests still check ranges and not exact numbers of random effects.
            Orvane::Engine::srand(11);
        }

        // Actors go first, while the managers their components work with are still set. The audio
        // manager is released before the sound system it was set up on.
        ~ClientModulesTest() override
        {
            m_manager->removeAllActors();
            m_client->m_clientMeshCache.m_damageMaterials.clear();
            m_client->m_clientMeshCache.m_markerMeshes = {};
            m_client->m_audioManager = nullptr;
            m_world.m_application->m_soundManager = nullptr;
            m_client->m_effectManager = nullptr;
            m_effects = nullptr;
            m_client->m_spawnManager = nullptr;
            m_client->m_actorManager = nullptr;
            // The application outlives this manager, so its loader is set back to the world's
            // manager before the last reference held here is dropped.
            m_world.m_application->m_actorLoader = m_world.m_manager.get();
            m_manager = nullptr;
        }

        // With the glow and the marker colour the component sets.
        CRefPtr<CCompiledMaterialInstance> material(const char* name)
        {
            // The parameter names are those that glowOf and the marker test read back. Every call
            // makes a material and an instance of its own, the instance named after the material
            // with "Instance" added.
            CRefPtr<CCompiledMaterial> compiled =
                makeUserMaterial(m_world.m_renderer, name, {"emissivepower"}, {"colour"});
            return CRefPtr<CCompiledMaterialInstance>::adopt(
                new CCompiledMaterialInstance(CNameTag((std::string(name) + "Instance").c_str()), compiled.get()));
        }

        // The parameter is a single number, which userParameter returns in the x of its vector.
        float glowOf(CObject* object) const { return userParameter(*segmentMaterial(object), "emissivepower").x; }

        // A one-segment mesh of a 2 x 2 x 2 box drawn with the material of that name.
        void registerMesh(const char* name, const char* materialName)
        {
            // The box only serves as the bounds of the segment and the mesh; no geometry is handed
            // over, as nothing is drawn.
            const SBox3DD box(SVec3DD(-1, -1, -1), SVec3DD(1, 1, 1));
            const CRefPtr<CRenderMesh> segment = CRefPtr<CRenderMesh>::adopt(
                new CRenderMesh(CNameTag((std::string(name) + "Segment").c_str()), m_world.m_renderer, nullptr, box,
                                SSphere3DD::fromBox(box), 0, 0));
            // The fixture keeps a reference to the material for the length of the test, since the
            // segment is handed a plain pointer.
            m_materials.push_back(material(materialName));
            segment->setMaterialInstance(m_materials.back().get());
            m_meshes.push_back(m_world.m_renderer->getGeometryManager()->createStaticMesh(
                CNameTag(name), nullptr, &segment, 1, box, 0, 0, CArray<CRefPtr<CMeshSocket>>()));
        }

        CRefPtr<CStaticMesh> findMesh(const char* name) const
        {
            for (const CRefPtr<CStaticMesh>& mesh : m_meshes)
            {
                if (mesh->getName() == CNameTag(name))
                {
                    return mesh;
                }
            }
            // An unknown name gives a null pointer and no failure. Put into the marker table, it
            // would look just like a slot type without a mesh.
            return CRefPtr<CStaticMesh>();
        }

        // m_actors keeps a reference, so the returned pointer stays usable until the test clears
        // that list.
        CMyEntity* station(std::uint32_t actorID, std::uint32_t classID = Station)
        {
            m_actors.push_back(m_manager->createActor(actorID, classID));
            return m_actors.back().get();
        }

        CMyEntity* ship(std::uint32_t actorID, std::uint32_t classID, const SVec3DD& position, std::uint8_t team)
        {
            m_actors.push_back(m_manager->createActor(actorID, classID));
            CActorComponent* actor = component<CActorComponent>(m_actors.back().get());
            actor->setPosition(position, 1);
            actor->m_teamID.setStoredValues(team);
            return m_actors.back().get();
        }

        // The server's value of a module's hit points, as message 17 (quiet false) or 18 (quiet true) hands it.
        void hitPoints(CMyEntity* entity, std::uint32_t module, float value, bool quiet)
        {
            // The flag travels with the value through the property: 0 lets a module that reaches
            // zero start dying, 1 makes it dead at once without explosions.
            std::uint8_t flag = quiet ? 1 : 0;
            component<CModulesComponent>(entity)->m_modules[module].m_hitPoints->receiveValue(value, &flag);
        }

        // Null for the docking module, whose node is no object; tests that need that node take it
        // from the shared component directly.
        CObject* moduleObject(CMyEntity* entity, std::uint32_t module) const
        {
            return dynamic_cast<CObject*>(component<CModulesComponent>(entity)->m_modules[module].m_node.get());
        }

        // Reads the material of the object's own mesh instance, not of the shared mesh, so two
        // modules drawn with the same mesh can be told apart. The object must have a static mesh
        // instance, as nothing here checks the cast.
        CCompiledMaterialInstance* segmentMaterial(CObject* object) const
        {
            return dynamic_cast<CStaticMeshInstance*>(object->getMeshInstance())->getSegment(0)->getMaterialInstance();
        }

        std::size_t count(const std::vector<SClientEffectInstance>& requests, const char* name) const
        {
            std::size_t found = 0;
            for (const SClientEffectInstance& request : requests)
            {
                found += request.m_effectID == modulesEffectID(name) ? 1 : 0;
            }
            return found;
        }

        // Nothing in the tests removes a sound between checks, so the result is used as a running
        // total: 1, 2, then 4.
        std::size_t markerSounds() const
        {
            std::size_t found = 0;
            const CPool<C3DSound*>& sounds = m_sound->get3DSounds();
            for (std::uint64_t i = 0; i < sounds.getSize(); ++i)
            {
                // Slots of the pool can be empty, so each entry is checked before its name is
                // read.
                C3DSound* sound = sounds[static_cast<unsigned int>(i)];
                found += sound != nullptr && std::string(sound->getName().getBuffer()) == "event:/SpawnMarker" ? 1 : 0;
            }
            return found;
        }

        // Settles changed entities and runs every system once, as the actor manager's frame does.
        void runSystems(float dt) { m_manager->m_entityManager.update(dt); }

        // Held while the test's actors are made: the collision meshes are found among the loaded names.
        CRefPtr<CCollisionMesh> m_square;
        CRefPtr<CClientActorManager> m_manager;
        CRefPtr<CTestClientEffectManager> m_effects;
        CRefPtr<CTestSound> m_sound;
        CRefPtr<CParticleSystem> m_degassing;
        // The entry of the damage table itself. Dying modules must work on copies, and the tests
        // check that this one keeps its glow of 0.
        CRefPtr<CCompiledMaterialInstance> m_damaged;
        std::vector<CRefPtr<CCompiledMaterialInstance>> m_materials;
        std::vector<CRefPtr<CStaticMesh>> m_meshes;
    };
} // namespace

TEST_F(ClientModulesTest, TheActorManagerPreparesTheModulesWithTheirAreasSpawnPointsAndMarkers)
{
    CMyEntity* entity = station(3);
    auto* modules = component<CClientModulesComponent>(entity);
    ASSERT_NE(modules, nullptr);
    EXPECT_EQ(modules->m_dyingDuration, 2.0f);
    EXPECT_EQ(modules->m_emissivePower, 500.0f);
    // The shared component holds areas, hit points and spawn points, the client one states and
    // markers. Both use the same module index.
    CModulesComponent* shared = component<CModulesComponent>(entity);
    ASSERT_EQ(modules->m_modules.getSize(), 3u);
    // The 2 x 2 square scaled by 3 in both directions: 6 x 6 = 36.
    EXPECT_FLOAT_EQ(shared->m_modules[0].m_area, 36.0f);
    EXPECT_EQ(shared->m_modules[2].m_area, 0.0f) << "no body";
    EXPECT_NE(shared->m_modules[1].m_spawns[0].m_spawnID, CModulesComponent::C_NO_SPAWN);
    EXPECT_NE(m_log.read().find("Time to prepare actor 3 modules: "), std::string::npos);
    // Markers for the slot types with a mesh, lit blue at first, on the hangar and the docking module alike.
    const CArray<SClientSpawnData>& hangar = modules->m_modules[1].m_markerObjs;
    ASSERT_EQ(hangar.getSize(), 3u);
    EXPECT_TRUE(hangar[0].m_marker && hangar[0].m_markerLight);
    EXPECT_TRUE(hangar[1].m_marker);
    EXPECT_FALSE(hangar[2].m_marker) << "a hauler's slot has no marker mesh";
    EXPECT_EQ(hangar[0].m_marker->getParent(), moduleObject(entity, 1));
    EXPECT_FALSE(hangar[0].m_marker->m_castShadows);
    // The slot lies at y = 0 on the plate and the pad sits 0.001 above it.
    EXPECT_NEAR(hangar[0].m_marker->getPosition().y, 0.001, 1e-12);
    EXPECT_EQ(hangar[0].m_markerLight->getPosition().y, 1.0) << "half the slot's height up";
    EXPECT_TRUE(showsState(*hangar[0].m_markerLight, 0));
    EXPECT_GT(hangar[0].m_markerLight->getRange(), 0.0);
    // One slot, one marker: a module needs neither mesh nor body of its own to carry markers.
    EXPECT_EQ(modules->m_modules[2].m_markerObjs.getSize(), 1u);
    EXPECT_TRUE(modules->m_modules[0].m_markerObjs.isEmpty());

    // A class without the element still gets the component with its defaults.
    auto* outpost = component<CClientModulesComponent>(station(4, Outpost));
    ASSERT_NE(outpost, nullptr);
    EXPECT_EQ(outpost->m_dyingDuration, 10.0f);
    EXPECT_EQ(outpost->m_modules.getSize(), 3u);
    // Going, the station gives its spawn points back.
    const std::uint32_t slot = shared->m_modules[1].m_spawns[0].m_spawnID;
    // The test's own references go before destroyActor, so that they do not keep the station
    // alive. The spawn id was copied out beforehand because the component it came from dies with
    // the station.
    m_actors.clear();
    m_manager->destroyActor(3);
    EXPECT_EQ(m_client->m_spawnManager->getSpawnPoint(slot), nullptr);
}

TEST_F(ClientModulesTest, AModuleHitToZeroDiesOverTheDyingDurationWithFiresExplosionsAndBlinkingLights)
{
    CMyEntity* entity = station(3);
    auto* modules = component<CClientModulesComponent>(entity);
    CObject* reactor = moduleObject(entity, 0);
    // Half of the module's 100 hit points: damage alone changes nothing, only reaching zero does.
    hitPoints(entity, 0, 50.0f, false);
    EXPECT_EQ(modules->m_modules[0].m_state, TClientModuleState::Alive);
    hitPoints(entity, 0, 0.0f, false);
    EXPECT_EQ(modules->m_modules[0].m_state, TClientModuleState::Dying);
    // The compiled material is the damage table's but the instance is not, which lets each
    // module's glow rise on its own.
    EXPECT_EQ(segmentMaterial(reactor)->getMaterial(), m_damaged->getMaterial()) << "a copy of the damage material";
    EXPECT_NE(segmentMaterial(reactor), m_damaged.get());
    EXPECT_EQ(glowOf(reactor), 0.0f);
    // Area 36: about 36 gas vents stay under the module; 18 explosions, 18 big and 90 small fires on their way.
    const std::vector<CParticleSystemInstance*> vents =
        nodesUnder<CParticleSystemInstance>(reactor, CSceneResource::ParticleSystemInstanceBit);
    EXPECT_GE(vents.size(), 36u);
    EXPECT_LE(vents.size(), 37u);
    // The vents are not released when their emission ends, so they remain children of the module
    // and can still be counted there.
    EXPECT_FALSE(vents[0]->m_detachWhenDone);
    std::vector<SClientEffectInstance> requests = m_effects->requests();
    // Per unit of area that is half an explosion, half a big fire and two and a half small fires:
    // 36 x 0.5 = 18 and 36 x 2.5 = 90.
    EXPECT_EQ(count(requests, "ModuleExplosion"), 18u);
    EXPECT_EQ(count(requests, "HullDamageFireBig"), 18u);
    EXPECT_EQ(count(requests, "HullDamageFireSmall"), 90u);
    for (const SClientEffectInstance& request : requests)
    {
        EXPECT_EQ(request.m_node.get(), reactor);
        // All delays fall within the station's dying duration of 2 seconds.
        EXPECT_LE(request.m_delay, 2.0f);
        EXPECT_TRUE(request.m_cull);
        // On the 6 x 6 plate, pushed through it by at most the largest explosion's offset.
        EXPECT_GE(request.m_position.x, -1e-6);
        EXPECT_LE(request.m_position.x, 6.0 + 1e-6);
        // The bound comes to 2.5 x 0.02 x 3 = 0.15 on either side of the plate, plus a rounding
        // margin.
        EXPECT_LE(std::fabs(request.m_position.y), 2.5 * 0.02 * 3.0 + 1e-6);
    }
    std::vector<CPointLight*> lights = nodesUnder<CPointLight>(reactor, CSceneResource::LightBit);
    ASSERT_EQ(lights.size(), 2u);
    for (CPointLight* light : lights)
    {
        // A light without components may have no pool at all, hence the null check before the
        // first entry is read. The described lights carry no other component, so the blinking one
        // is at index 0.
        const CPool<CRefPtr<CComponent>>* components = light->getComponentPool();
        ASSERT_NE(components, nullptr);
        auto* blink = dynamic_cast<CLightBlinkComponent*>((*components)[0].get());
        ASSERT_NE(blink, nullptr);
        EXPECT_EQ(blink->getPeriod(), 0.05f);
        EXPECT_EQ(blink->getProbability(), 0.2f);
    }
    // A second zero does nothing more.
    m_effects->clearRequests();
    // Raising the value to 1 first makes the following zero a real change again, so what is tested
    // is that a module already dying ignores it.
    hitPoints(entity, 0, 1.0f, false);
    hitPoints(entity, 0, 0.0f, false);
    EXPECT_TRUE(m_effects->requests().empty());

    // Two seconds of frames: dying, its glow rising to the full 500, then dead; the lights go with the death.
    for (int frame = 0; frame < 10; ++frame)
    {
        runSystems(0.1f);
    }
    // Ten frames of 0.1 s are 1 of the 2 seconds, so the glow is at half of 500.
    EXPECT_NEAR(glowOf(reactor), 250.0f, 1.0f);
    EXPECT_EQ(userParameter(*m_damaged, "emissivepower").x, 0.0f) << "the table's own material stays as loaded";
    // Nine more frames bring the time to 1.9 s, just short of the end, where the module must still
    // be dying and keep its lights.
    for (int frame = 0; frame < 9; ++frame)
    {
        runSystems(0.1f);
    }
    EXPECT_EQ(modules->m_modules[0].m_state, TClientModuleState::Dying);
    EXPECT_EQ(nodesUnder<CPointLight>(reactor, CSceneResource::LightBit).size(), 2u);
    // Two frames lead past 2.0 s to 2.1 s, so the rounding of the added 0.1f steps cannot decide
    // whether the module has died.
    runSystems(0.1f);
    runSystems(0.1f);
    EXPECT_EQ(modules->m_modules[0].m_state, TClientModuleState::Dead);
    EXPECT_EQ(glowOf(reactor), 500.0f);
    EXPECT_TRUE(nodesUnder<CPointLight>(reactor, CSceneResource::LightBit).empty());
    // Dead, it burns on: small fires in about 40 passes of 100, explosions in about 5.
    m_effects->clearRequests();
    // 400 passes with fires in 41 of 101 make about 162 fire passes, and at 0.72 fires each about
    // 117 small fires. Explosions at about 5 passes in 100 come up in some 20 of them.
    for (int frame = 0; frame < 400; ++frame)
    {
        runSystems(0.1f);
    }
    requests = m_effects->requests();
    const std::size_t fires = count(requests, "HullDamageFireSmall");
    const std::size_t blasts = count(requests, "ModuleExplosion");
    // About 118 expected, give or take 9: the bounds stand five deviations off, as the rest of the process
    // draws from the same generator.
    EXPECT_GT(fires, 70u) << "0.72 fires in 41 of 101 passes";
    EXPECT_LT(fires, 250u);
    EXPECT_LT(blasts, 60u);
    // No other effect may be requested after death; the big fires belong to the dying phase.
    EXPECT_EQ(fires + blasts, requests.size());
    EXPECT_EQ(modules->m_modules[1].m_state, TClientModuleState::Alive);
}

TEST_F(ClientModulesTest, AModuleThatArrivesDeadSkipsTheExplosionsAndLosesItsLightsAndMarkers)
{
    CMyEntity* entity = station(3);
    auto* modules = component<CClientModulesComponent>(entity);
    CObject* hangar = moduleObject(entity, 1);
    // The quiet flag takes the module straight from alive to dead, with no dying phase between.
    hitPoints(entity, 1, 0.0f, true);
    EXPECT_EQ(modules->m_modules[1].m_state, TClientModuleState::Dead);
    EXPECT_EQ(segmentMaterial(hangar)->getMaterial(), m_damaged->getMaterial());
    EXPECT_EQ(glowOf(hangar), 500.0f) << "full glow at once";
    // The reactor is still alive and was never given the damage material, so its glow must stay at
    // 0.
    EXPECT_EQ(glowOf(moduleObject(entity, 0)), 0.0f) << "the other module of the same mesh keeps its own";
    EXPECT_GE(nodesUnder<CParticleSystemInstance>(hangar, CSceneResource::ParticleSystemInstanceBit).size(), 36u);
    EXPECT_TRUE(m_effects->requests().empty());
    EXPECT_TRUE(modules->m_modules[1].m_markerObjs.isEmpty());
    // The hangar's description has no light of its own, so the lights looked for here are those of
    // its markers.
    EXPECT_TRUE(nodesUnder<CPointLight>(hangar, CSceneResource::LightBit).empty());
    // The hangar is an object too but is not counted, because nodesUnder leaves out the starting
    // node.
    EXPECT_TRUE(nodesUnder<CObject>(hangar, CSceneResource::ObjectBit).empty()) << "the markers left";

    // No area (the docking module has no body): no gas, no fire, no explosion.
    hitPoints(entity, 2, 0.0f, false);
    // A module without area runs through the same states as the others; only its effects, whose
    // number follows from the area, come to nothing.
    EXPECT_EQ(modules->m_modules[2].m_state, TClientModuleState::Dying);
    EXPECT_TRUE(m_effects->requests().empty());
    // Five seconds, well beyond the dying duration of 2, so the docking module is dead by the end
    // while the hangar burns throughout.
    for (int frame = 0; frame < 50; ++frame)
    {
        runSystems(0.1f);
    }
    // Taken as a transform node, since moduleObject would return null for this module.
    CTransformNode* docking = component<CModulesComponent>(entity)->m_modules[2].m_node.get();
    const std::vector<SClientEffectInstance> requests = m_effects->requests();
    EXPECT_FALSE(requests.empty()) << "the dead hangar burns on";
    for (const SClientEffectInstance& request : requests)
    {
        // Requests are told apart by the node they are attached to, so one from the docking module
        // would show up here.
        EXPECT_NE(request.m_node.get(), docking);
    }
    EXPECT_EQ(modules->m_modules[2].m_state, TClientModuleState::Dead);
}

TEST_F(ClientModulesTest, SpawnMarkersShowTheirSlotsStateAndSoundItsChanges)
{
    CMyEntity* entity = station(3);
    auto* modules = component<CClientModulesComponent>(entity);
    CModulesComponent* shared = component<CModulesComponent>(entity);
    // Slots are judged from the player's side: a ship of team 1 is a friend, one of team 2 blocks
    // the slot.
    m_client->m_player->m_playerTeamID = 1;
    // Cleared first, so that the 1 found later must have been set by the marker update.
    m_client->m_stateManager->m_spawnFlag = 0;
    const CArray<SClientSpawnData>& hangar = modules->m_modules[1].m_markerObjs;
    // The fighter slot at (101, 0, 1) in the world, the corvette slot at (80, 0, 0).
    ship(10, Fighter, SVec3DD(101.0, 0.0, 1.0), 1);
    // The right team on the wrong slot: this fighter stands on the place meant for a corvette.
    ship(11, Fighter, SVec3DD(80.0, 0.0, 0.0), 1);
    // The first wait is split in two and makes 1.2 s together, where the later ones are a single
    // update of 1.1 s.
    runSystems(0.6f);
    runSystems(0.6f);
    // Green for a ship of the team and type, red for a wrong type; the first green is not announced.
    EXPECT_EQ(hangar[0].m_relation, 1u);
    // The relation is also the index of the marker's colour: 0 for blue, 1 for green and 2 for
    // red.
    EXPECT_EQ(hangar[1].m_relation, 2u);
    EXPECT_TRUE(showsState(*hangar[0].m_markerLight, 1));
    EXPECT_TRUE(showsState(*hangar[1].m_markerLight, 2));
    // The pads take the light's colour; each its own, though they share a mesh.
    const SVec4DF green = userParameter(*segmentMaterial(hangar[0].m_marker.get()), "colour");
    const SVec4DF red = userParameter(*segmentMaterial(hangar[1].m_marker.get()), "colour");
    // The pad's parameter holds the table's colour without the light's power, so it can be
    // compared exactly and without hueOf.
    EXPECT_EQ(green.x, 0.2f);
    EXPECT_EQ(green.y, 1.0f);
    EXPECT_EQ(red.x, 1.0f);
    EXPECT_EQ(red.z, 0.1f);
    EXPECT_EQ(m_client->m_stateManager->m_spawnFlag, 1);
    EXPECT_EQ(markerSounds(), 1u) << "the red one";
    // Of another team the fighter blocks: red, announced.
    component<CActorComponent>(m_actors[1].get())->m_teamID.setStoredValues(2);
    runSystems(1.1f);
    EXPECT_EQ(hangar[0].m_relation, 2u);
    // One more than before: the corvette slot was red already, and an unchanged state makes no
    // sound.
    EXPECT_EQ(markerSounds(), 2u);
    // Gone, the slots clear: blue and announced; the range follows the slot's type.
    m_manager->destroyActor(10);
    // The test still holds references to both entities, so the slots have to clear when the actors
    // leave the manager, not when the entities are freed.
    m_manager->destroyActor(11);
    runSystems(1.1f);
    EXPECT_EQ(hangar[0].m_relation, 0u);
    EXPECT_EQ(hangar[1].m_relation, 0u);
    // Both slots turned blue, which adds one sound each to the two before.
    EXPECT_EQ(markerSounds(), 4u);
    // A slot without a spawn point keeps its colour and stays silent.
    shared->m_modules[2].m_spawns[0].m_spawnID = CModulesComponent::C_NO_SPAWN;
    const CArray<SClientSpawnData>& docking = modules->m_modules[2].m_markerObjs;
    // The docking module's slot has no position of its own and so lies at the module's origin, x =
    // -100. An enemy ship there would turn the marker red if the slot still had its spawn point.
    ship(12, Fighter, SVec3DD(-100.0, 0.0, 0.0), 2);
    runSystems(1.1f);
    EXPECT_EQ(docking[0].m_relation, 0u);
    EXPECT_TRUE(showsState(*docking[0].m_markerLight, 0));
    EXPECT_EQ(markerSounds(), 4u);
}

TEST_F(ClientModulesTest, StationsDyingTogetherRaiseTheirEffectsFromThePoolsJobs)
{
    std::vector<CMyEntity*> stations;
    // Twelve stations with the ids 20 to 31, enough work for the update to be spread over several
    // jobs.
    for (std::uint32_t id = 0; id < 12; ++id)
    {
        stations.push_back(station(20 + id));
    }
    // One update settles the new entities before any module is hit.
    runSystems(0.1f);
    for (CMyEntity* entity : stations)
    {
        // Each station gets one module of either kind: a reactor that dies over 2 seconds and a
        // hangar that is dead at once.
        hitPoints(entity, 0, 0.0f, false);
        hitPoints(entity, 1, 0.0f, true);
    }
    // The reactors' explosions and fires were requested, with their delays, at the moment of the
    // hit. Dropping them leaves only what the following updates raise.
    m_effects->clearRequests();
    // Three seconds in all, which covers the reactors' 2 seconds of dying.
    for (int frame = 0; frame < 30; ++frame)
    {
        runSystems(0.1f);
    }
    for (CMyEntity* entity : stations)
    {
        EXPECT_EQ(component<CClientModulesComponent>(entity)->m_modules[0].m_state, TClientModuleState::Dead);
    }
    // Twelve dead reactors and hangars burning for 3 s: about 12 x 2 x 30 x 0.41 fire passes.
    const std::size_t fires = count(m_effects->requests(), "HullDamageFireSmall");
    // The lower bound would catch requests that get lost when several jobs raise them at the same
    // time.
    EXPECT_GT(fires, 150u);
    EXPECT_LT(fires, 500u);
}
