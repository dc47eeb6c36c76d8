// The client warp component: the tunnel of a warping ship at world level, lights for the viewed ship only,
// the fade after the warp and the tunnel's bend, contrast and light drift.
#include "Client/Actors/CClientActorComponent.h"
#include "Client/Actors/CClientWarpComponent.h"
#include "Client/Tests/ClientGameTest.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "IEngine/CApplication.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/System/CFileStream.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPointLight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // A bare actor whose node is an object of the game's gun mesh, with a warp drive and the client warp
    // component over the same mesh as its tunnel.
    class ClientWarpTest : public CClientGameTest
    {
    protected:
        // Order matters here. The mesh is read under the name that the component's XML refers to,
        // so it must exist before load(). The actor gets its scene node and its other components
        // before the client warp component is added.
        ClientWarpTest()
        {
            CFileStream file(TStreamAccess::Read, ORVANE_SOURCE_DIR "/Data/Dev/Meshes/Weapons/Gun.orsm");
            m_mesh = CStaticMesh::read(CNameTag("Tests/WarpTunnel"), m_world.m_renderer, file);
            m_ship = spawn(7, Bare);
            CScene* scene = m_world.m_application->m_scene.get();
            CRefPtr<CStaticMeshInstance> instance = m_mesh->createInstance();
            CRefPtr<CObject> object =
                scene->getResourceManager()->createObject(instance.get(), CNameTag::fromID(CNameTag::UnnamedID));
            scene->getRootNode()->addChild(object.get());
            component<CNodeComponent>(m_ship)->m_node = object;
            add(new CWarpComponent(component<CActorComponent>(m_ship)));
            add(new CClientActorComponent(m_client.get()));
            m_warp = add(new CClientWarpComponent());
            // The tests' expected numbers rest on these values: the scale of 2 gives the viewed
            // tunnel's size, and the distance of 0.02 enters the lights' drift.
            const std::string text = "<CClientWarpComponent><WarpMesh>Tests/WarpTunnel</WarpMesh>"
                                     "<WarpMeshScale>2</WarpMeshScale><LightsDist>0.02</LightsDist>"
                                     "</CClientWarpComponent>";
            CXML xml(text.c_str(), static_cast<std::uint32_t>(text.size()));
            EXPECT_TRUE(m_warp->load(xml.getRoot()));
        }

        // This body runs before the members and the base class are destroyed, so changes still
        // queued are applied while the world and the mesh exist.
        ~ClientWarpTest() override
        {
            m_world.m_application->m_scene->applyQueuedTreeChanges();
        }

        // The type ID comes from T, so the pointer must be passed as its concrete type. The entity
        // manager is set before the ship takes the component. release() gives up the creator's
        // reference, and the returned pointer is then valid only as long as the ship keeps the
        // component.
        template <typename T> T* add(T* comp)
        {
            comp->setEntityManager(m_ship->m_entityMgr.get(), getComponentTypeID<T>());
            m_ship->addComponent(comp);
            comp->release();
            return comp;
        }

        // Writes the mode straight into the stored values, without going through the warp drive's
        // own logic; the next step() reads it.
        void setWarping(bool warping)
        {
            component<CWarpComponent>(m_ship)->m_warpMode.setStoredValues(warping ? TWarpMode::Warping
                                                                                  : TWarpMode::None);
        }

        // The component's additions and removals in the scene are queued. Applying them here lets
        // the tests check parents directly after a step.
        void step(float dt)
        {
            CClientWarpComponent::updateClientWarp(dt, m_ship);
            m_world.m_application->m_scene->applyQueuedTreeChanges();
        }

        CRefPtr<CStaticMesh> m_mesh;
        CMyEntity* m_ship = nullptr;
        CClientWarpComponent* m_warp = nullptr;
    };
} // namespace

TEST_F(ClientWarpTest, AViewedShipGetsAFullTunnelWithSixLightsAndAnotherASmallTunnelWithout)
{
    EXPECT_EQ(m_warp->m_warpTunnelMesh.get(), m_mesh.get());
    // Both rounds use the same ship, so the first tunnel must have faded out completely before the
    // second round begins.
    for (const bool viewed : {true, false})
    {
        player().m_viewedActorID = viewed ? 7 : CClientPlayer::C_NONE;
        setWarping(true);
        step(0.1f);
        ASSERT_NE(m_warp->m_tunnel, nullptr);
        // The application's scene root is used where there is one, otherwise the scene's own root
        // node.
        CSceneNode* world = m_world.m_application->m_sceneRoot != nullptr
                                ? static_cast<CSceneNode*>(m_world.m_application->m_sceneRoot.get())
                                : m_world.m_application->m_scene->getRootNode();
        EXPECT_EQ(m_warp->m_tunnel->getParent(), world);
        // The viewed ship's tunnel has the loaded scale of 2, another ship's a tenth of it.
        const double scale = viewed ? 2.0 : 0.2;
        EXPECT_NEAR(m_warp->m_tunnel->getScale().x, scale, 1e-6);
        EXPECT_EQ(m_warp->m_lights.getSize(), viewed ? 6u : 0u);
        for (std::uint64_t i = 0; i < m_warp->m_lights.getSize(); ++i)
        {
            EXPECT_EQ(m_warp->m_lights[i]->getParent(), world);
            EXPECT_NEAR(m_warp->m_lights[i]->getRange(), std::sqrt(4.0 * 500000.0 / 1024.0 - 1.0), 1e-6);
        }
        // The tunnel's materials are its own.
        auto* tunnelMesh = dynamic_cast<CStaticMeshInstance*>(m_warp->m_tunnel->getMeshInstance());
        ASSERT_NE(tunnelMesh, nullptr);
        EXPECT_FALSE(tunnelMesh->hasSegments());

        // Keeps the node alive after the component drops it, so that its missing parent can be
        // checked at the end.
        CRefPtr<CObject> tunnel = m_warp->m_tunnel;
        setWarping(false);
        // With no time passing nothing fades, so the tunnel must survive the step that ends the
        // warp.
        step(0.0f);
        EXPECT_NE(m_warp->m_tunnel, nullptr) << "the tunnel fades before it goes";
        // Starts the fade from a known full value, so that its length can be calculated.
        m_warp->m_warpBlend = 1.0f;
        float seconds = 0.0f;
        // The limit of 20 seconds stops the loop if the tunnel never goes.
        while (m_warp->m_tunnel != nullptr && seconds < 20.0f)
        {
            step(0.1f);
            seconds += 0.1f;
        }
        // The blend falls to 0.7 of itself each second and the tunnel goes at 0.02: ln 0.02 / ln
        // 0.7 is about 10.97 seconds. The tolerance leaves room for the steps of 0.1.
        EXPECT_NEAR(seconds, std::log(0.02f) / std::log(0.7f), 0.15f);
        EXPECT_EQ(tunnel->getParent(), nullptr);
        EXPECT_EQ(m_warp->m_lights.getSize(), 0u);
    }
}

TEST_F(ClientWarpTest, AtRestTheLightsDriftBackAtHalfTheirStrideAndTheContrastIs22AndAHalf)
{
    player().m_viewedActorID = 7;
    setWarping(true);
    // A step of no time makes the tunnel and its lights before their positions are overwritten.
    step(0.0f);
    ASSERT_EQ(m_warp->m_lights.getSize(), 6u);
    for (std::uint64_t i = 0; i < 6; ++i)
    {
        // Puts all six on the tunnel's axis at the same depth, so one expected position serves for
        // each of them.
        m_warp->m_lightPositions[i] = SVec3DD(0.0, 0.0, -0.02);
    }
    step(0.1f);
    // Half of 0.1 s * 0.02 * 2.5 is 0.0025, which takes z from -0.02 to -0.0175. The stored
    // positions are in the tunnel's space, so its world matrix is needed to compare them with the
    // light nodes.
    const double z = -0.02 + 0.5 * 0.1 * 0.02 * 2.5;
    const SVec3DD expected = m_warp->m_tunnel->getWorldMatrix().transformPoint(SVec3DD(0.0, 0.0, z));
    for (std::uint64_t i = 0; i < 6; ++i)
    {
        EXPECT_NEAR(m_warp->m_lightPositions[i].z, z, 1e-12);
        EXPECT_NEAR((m_warp->m_lights[i]->getPosition() - expected).length(), 0.0, 1e-9);
        // No speed, no light.
        EXPECT_EQ(m_warp->m_lights[i]->getIntensity(), 0.0);
    }
    const auto atRest = CClientWarpComponent::computeTunnelParameters(SVec3DD(0.0, 0.0, 0.0), SVec3DD(0.0, 0.0, 1.0),
                                                                       SMatrix44D::Identity, 1.0f);
    EXPECT_FLOAT_EQ(atRest.contrast, 22.5f);
    EXPECT_FLOAT_EQ(atRest.emissive, 500.0f);
    const auto light = CClientWarpComponent::computeTunnelParameters(SVec3DD(0.0, 0.0, 300000.0),
                                                                      SVec3DD(0.0, 0.0, 1.0), SMatrix44D::Identity,
                                                                      0.5f);
    // The speed is a fraction of 300000, so this velocity gives exactly 1.
    EXPECT_FLOAT_EQ(light.speed, 1.0f);
    EXPECT_FLOAT_EQ(light.emissive, 50000.0f);
}

TEST_F(ClientWarpTest, TheBendFollowsTheAngleBetweenTravelAndHeading)
{
    // A turn about z shares the bend out differently between x and y but keeps its length. Each
    // case must therefore give the same result with this matrix as with the identity.
    const SMatrix44D turned = SMatrix44D(SMatrix44F::rotationZ(0.7f));
    // The bend grows with the angle, reaching 10 at a right angle: 0.5 radians gives 10 * 0.5 /
    // 1.5708, about 3.18. Exactly opposite directions have no half vector to bend towards and give
    // 0, not 20.
    const struct
    {
        SVec3DD velocity;
        SVec3DD forward;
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
            EXPECT_NEAR(std::hypot(p.bendX, p.bendY), c.bend, 1e-4) << c.forward.x << " " << c.forward.y;
        }
    }
}
