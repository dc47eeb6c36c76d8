/*
 * Loads small actor XML texts and checks the thruster, socket and physics body components that end
 * up on the resulting nodes. Each test follows the same path: prepare what the XML refers to, load
 * it, find the component by its type and compare its fields, or compare the exact error text of a
 * refused load. Meshes must be made before an Object names them, and the physics world before a
 * PhysicsBody element can produce a body. The application, the physics world and the log are
 * shared through the fixture, so their state carries from one load to the next within a test.
 */
#include "ActorLoaderTestSupport.h"

#include "IPhysics/CPhysicsMaterial.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IPhysics/Mesh/CPhysicsManager.h"
#include "ISceneGraph/Components/CSocketComponent.h"
#include "ISceneGraph/Components/CThrusterComponent.h"
#include "ISceneGraph/Components/CThrusterComponentModel.h"
#include "ISceneGraph/Components/Physics/CBoxBodyComponent.h"
#include "ISceneGraph/Components/Physics/CMeshBodyComponent.h"
#include "ISceneGraph/Nodes/CObject.h"

#include <cctype>
#include <cstdio>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    using ActorComponentTest = CActorLoaderTest;

    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char can hold.
    std::string upper(std::string text)
    {
        for (char& c : text)
        {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return text;
    }

    // Takes float and double vectors alike and compares exactly, so expected values should be ones
    // that both types hold without rounding.
    template <typename TVector> void expectVector(const TVector& actual, double x, double y, double z)
    {
        EXPECT_EQ(actual.x, x);
        EXPECT_EQ(actual.y, y);
        EXPECT_EQ(actual.z, z);
    }

    // Two objects name the same model file, and the second load must reuse the first one's model
    // rather than read the file again. The elements inside ThrusterModel belong to the component,
    // so they may differ between two users of one model.
    TEST_F(ActorComponentTest, ThrustersOfOneFileShareOneModelReadOnce)
    {
        makeMesh("LoaderShip");
        const std::string model = writeFile("thrusters.xml", "<ThrusterModel><Group DeltaIntensity='1'>"
                                                              "<Light Intensity='16'/></Group><Thruster Name='Main' "
                                                              "GroupID='0'><Position Z='-1'/></Thruster></ThrusterModel>");
        CRefPtr<CTransformNode> first =
            load("<Object Mesh='LoaderShip'><ThrusterModel ConfigFile='" + model + "'/></Object>");
        auto* thruster = findComponent<CThrusterComponent>(first.get());
        ASSERT_NE(thruster, nullptr);
        EXPECT_TRUE(thruster->m_lightsInheritVisibility);
        EXPECT_TRUE(thruster->m_particlesInheritVisibility);
        EXPECT_EQ(thruster->m_activateDistance, 10.0);
        // The range is the square root of intensity over cut-off: sqrt(16 / 1) = 4. Unlike the
        // range of a light node, nothing is subtracted under the root.
        EXPECT_EQ(thruster->getModel()->m_groups[0].m_lightRange, 4.0f);

        // The file is gone and named in capitals: the kept model serves.
        std::remove(model.c_str());
        // Must be set before the second load, whose ResetCutoff recomputes the ranges of the
        // shared model with it.
        loader().m_cutoffIntensity = 4.0;
        CRefPtr<CTransformNode> second = load("<Object Mesh='LoaderShip'><ThrusterModel ConfigFile='" + upper(model) +
                                              "'><LightsInheritVisibility>false</LightsInheritVisibility>"
                                              "<ParticlesInheritVisibility>0</ParticlesInheritVisibility>"
                                              "<ActivateDistance>25</ActivateDistance><ResetCutoff>true</ResetCutoff>"
                                              "</ThrusterModel></Object>");
        auto* other = findComponent<CThrusterComponent>(second.get());
        ASSERT_NE(other, nullptr);
        // Equal pointers although the second path is in capitals: the lookup of kept models
        // ignores case.
        EXPECT_EQ(other->getModel(), thruster->getModel());
        EXPECT_EQ(loader().getThrusterModelCount(), 1u);
        EXPECT_FALSE(other->m_lightsInheritVisibility);
        EXPECT_FALSE(other->m_particlesInheritVisibility);
        EXPECT_EQ(other->m_activateDistance, 25.0);
        // sqrt(16 / 4) = 2. The first object's thruster sees the new range too, since both point
        // to this model.
        EXPECT_EQ(other->getModel()->m_groups[0].m_lightRange, 2.0f);

        // This path was never loaded, so no kept model can answer for it and the missing file is
        // reported.
        const std::string missing = m_folder / "none.xml";
        EXPECT_EQ(loadError("<Object Mesh='LoaderShip'><ThrusterModel ConfigFile='" + missing + "'/></Object>"),
                  "Thruster model file '" + missing + "' does not exist\n");
    }

    TEST_F(ActorComponentTest, SocketsHoldTheirOneNode)
    {
        makeMesh("LoaderTurret");
        CRefPtr<CTransformNode> node = load("<Object Mesh='LoaderTurret'><Socket Name='Muzzle'><Offset X='1' Z='2'/>"
                                            "<TransformNode><Position Y='3'/></TransformNode></Socket><Socket Name='Empty'/>"
                                            "</Object>");
        // Two Socket elements but one component: a socket without a scene node inside makes none.
        ASSERT_EQ(countComponents<CSocketComponent>(node.get()), 1u);
        auto* socket = findComponent<CSocketComponent>(node.get());
        EXPECT_EQ(socket->getSocketName(), CNameTag("Muzzle").getID());
        EXPECT_EQ(socket->m_offset.x, 1.0);
        // The Offset element gives no Y, and a coordinate left out reads as 0.
        EXPECT_EQ(socket->m_offset.y, 0.0);
        EXPECT_EQ(socket->m_offset.z, 2.0);
        ASSERT_NE(socket->getSocketNode(), nullptr);
        EXPECT_EQ(socket->getSocketNode()->getPosition().y, 3.0);
        // The opposite limit: two nodes in one socket fail the whole load instead of keeping the
        // first.
        EXPECT_EQ(loadError("<Object Mesh='LoaderTurret'><Socket><TransformNode/><TransformNode/></Socket></Object>"),
                  "Socket must have exactly one scene node child\n");
    }

    TEST_F(ActorComponentTest, BoxBodiesTakeTheirSidesFromTheElementOrTheObjectsMesh)
    {
        // Without a physics space the element is a custom one, and the base loader makes nothing of it.
        CRefPtr<CTransformNode> none = load("<TransformNode><PhysicsBody Type='box'/></TransformNode>");
        EXPECT_EQ(findComponent<CPhysicsBodyComponent>(none.get()), nullptr);

        makePhysics();
        // The box is deliberately off centre. Its sides are 3 - (-1), 2 - (-2) and 1 - (-3), all
        // 4, and its centre is (1, 0, -1).
        makeMesh("LoaderCrate", SBox3DD(SVec3DD(-1, -2, -3), SVec3DD(3, 2, 1)));
        CRefPtr<CTransformNode> crate = load("<Object Mesh='LoaderCrate'><PhysicsBody Type='BOX'/></Object>");
        auto* box = findComponent<CBoxBodyComponent>(crate.get());
        ASSERT_NE(box, nullptr);
        ASSERT_EQ(m_physics->m_boxSides.size(), 1u);
        expectVector(m_physics->m_boxSides[0], 4.0f, 4.0f, 4.0f);
        // The offset is the box centre negated, (-1, 0, 1).
        expectVector(box->m_offset, -1.0, 0.0, 1.0);
        EXPECT_NE(m_log.read().find("Physics bbox size: 4.000000 4.000000 4.000000\n"), std::string::npos);
        EXPECT_EQ(box->getBody()->getFlags(), static_cast<std::uint32_t>(PHYSICS_BODY_DYNAMIC));
        EXPECT_EQ(box->getBody()->getSpace(), m_application->m_physicsSpace.get());

        // Sides given in the element need no mesh, so a plain TransformNode will do. Missing
        // coordinates of SidesSize count as 1, not 0, which gives 2 by 1 by 1.
        CRefPtr<CTransformNode> sized = load("<TransformNode><PhysicsBody Type='box'><SidesSize X='2'/>"
                                             "</PhysicsBody></TransformNode>");
        ASSERT_NE(findComponent<CBoxBodyComponent>(sized.get()), nullptr);
        expectVector(m_physics->m_boxSides.back(), 2.0f, 1.0f, 1.0f);
        expectVector(findComponent<CBoxBodyComponent>(sized.get())->m_offset, 0.0, 0.0, 0.0);

        // A type the loader does not make is passed over without an error, unlike a box whose size
        // cannot be found.
        CRefPtr<CTransformNode> sphere = load("<TransformNode><PhysicsBody Type='sphere'/></TransformNode>");
        EXPECT_EQ(findComponent<CPhysicsBodyComponent>(sphere.get()), nullptr);
        // The same text loaded quietly at the start of this test. With a physics space the element
        // is read as a body, and without SidesSize or an Object's mesh there is nothing to take
        // the sides from.
        EXPECT_EQ(loadError("<TransformNode><PhysicsBody Type='box'/></TransformNode>"),
                  "Physics body component must have an object has a parent\n");
    }

    TEST_F(ActorComponentTest, BodiesGetTheirOwnMaterialPerBounceAndFriction)
    {
        makePhysics();
        CPhysicsMaterial* defaultMaterial = m_physics->getDefaultMaterial();
        // Read before any body is loaded, so that a body writing to the shared default material
        // shows up in the last check.
        const float defaultBounce = defaultMaterial->getBounce();
        // Loads a box body with the given extra elements. The empty SidesSize supplies default
        // sides, without which a TransformNode would be refused.
        auto body = [&](const std::string& parameters)
        {
            CRefPtr<CTransformNode> node = load("<TransformNode><PhysicsBody Type='box'><SidesSize/>" + parameters +
                                                "</PhysicsBody></TransformNode>");
            // The returned body is a raw pointer, so the fixture keeps the node alive after the
            // local reference ends.
            m_nodes.push_back(node);
            return findComponent<CPhysicsBodyComponent>(node.get())->getBody();
        };
        CPhysicsBody* plain = body("");
        EXPECT_EQ(plain->getMass(), 0.0f);
        EXPECT_TRUE(plain->isCollisionEnabled());
        ASSERT_NE(plain->getMaterial(), nullptr);
        EXPECT_NE(plain->getMaterial(), defaultMaterial);
        EXPECT_EQ(plain->getMaterial()->getBounce(), 0.25f);
        EXPECT_EQ(plain->getMaterial()->getFriction(), 0.01f);

        // Spelling out the default bounce gives the same pair, 0.25 and 0.01, and therefore the
        // very same material object as the plain body.
        CPhysicsBody* same = body("<Bounce>0.25</Bounce>");
        CPhysicsBody* other = body("<Mass>3</Mass><Collisions>false</Collisions><Bounce>0.5</Bounce>"
                                   "<Friction>2</Friction><Offset Y='7'/>");
        EXPECT_EQ(same->getMaterial(), plain->getMaterial());
        EXPECT_NE(other->getMaterial(), plain->getMaterial());
        EXPECT_EQ(other->getMaterial()->getBounce(), 0.5f);
        EXPECT_EQ(other->getMaterial()->getFriction(), 2.0f);
        EXPECT_EQ(other->getMass(), 3.0f);
        EXPECT_FALSE(other->isCollisionEnabled());
        // back() is the node of the last body made, so this line must stay ahead of any further
        // call of the lambda.
        expectVector(findComponent<CPhysicsBodyComponent>(m_nodes.back().get())->m_offset, 0.0, 7.0, 0.0);
        // Every other body keeps the world's shared material as it was.
        EXPECT_EQ(defaultMaterial->getBounce(), defaultBounce);
    }

    TEST_F(ActorComponentTest, MeshBodiesTakeANamedOrLoadedCollisionMesh)
    {
        makePhysics();
        CPhysicsManager manager;
        ASSERT_EQ(CPhysicsManager::getInstance(), &manager);
        // The test holds the mesh under this name so that the loads below can find it by the
        // CollisionMesh element.
        CRefPtr<CCollisionMesh> mesh = manager.getCollisionMesh(CNameTag("LoaderHullCollision"));
        ASSERT_NE(mesh, nullptr);
        CRefPtr<CTransformNode> fixed = load("<TransformNode><PhysicsBody Type='Mesh'><CollisionMesh>LoaderHullCollision"
                                             "</CollisionMesh><Streaming>false</Streaming></PhysicsBody></TransformNode>");
        auto* fixedBody = findComponent<CMeshBodyComponent>(fixed.get());
        ASSERT_NE(fixedBody, nullptr);
        EXPECT_EQ(fixedBody->getBody()->getFlags(), static_cast<std::uint32_t>(PHYSICS_BODY_STATIC));
        // A mesh body is static unless told otherwise, and then the node moves the body. With
        // Static false the direction turns round, as the second load shows.
        EXPECT_EQ(fixedBody->m_syncMode, CPhysicsBodyComponent::NodeDrivesBody);
        CRefPtr<CTransformNode> moving = load("<TransformNode><PhysicsBody Type='mesh'><CollisionMesh>LoaderHullCollision"
                                              "</CollisionMesh><Static>false</Static><Streaming>0</Streaming></PhysicsBody>"
                                              "</TransformNode>");
        auto* movingBody = findComponent<CMeshBodyComponent>(moving.get());
        ASSERT_NE(movingBody, nullptr);
        EXPECT_EQ(movingBody->getBody()->getFlags(), static_cast<std::uint32_t>(PHYSICS_BODY_DYNAMIC));
        EXPECT_EQ(movingBody->m_syncMode, CPhysicsBodyComponent::BodyDrivesNode);

        // The message has the form name, colon, file. Only a file is given here, so the empty name
        // leaves two spaces before the colon; in the next case the file part is empty instead.
        const std::string missing = m_folder / "hull.col";
        EXPECT_EQ(loadError("<TransformNode><PhysicsBody Type='mesh'><CollisionFile>" + missing +
                            "</CollisionFile></PhysicsBody></TransformNode>"),
                  "Could not create physics mesh body from collision mesh  : " + missing + "\n");
        EXPECT_EQ(loadError("<TransformNode><PhysicsBody Type='mesh'><CollisionMesh>NoLoaderHull</CollisionMesh>"
                            "</PhysicsBody></TransformNode>"),
                  "Could not create physics mesh body from collision mesh NoLoaderHull : \n");
        // The bodies and the world go before the manager their mesh belongs to.
        fixed = nullptr;
        moving = nullptr;
        mesh = nullptr;
        // The fixture's members outlive this function while the manager is local to it, so they
        // have to be cleared by hand here.
        m_application->m_physicsSpace = nullptr;
        m_application->m_physics = nullptr;
        m_physics = nullptr;
    }
} // namespace
