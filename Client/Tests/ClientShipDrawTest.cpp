// A ship's parts drawn through the standard rendering pipe on the Direct3D 11 stand-in and read back from the
// light buffer against quads projected on the CPU: the client warp component's tunnel, with material instances
// of its own, around the warping ship at its scale and with its emissive power, and the internal cockpit's
// model glowing with the engine's power.
#include "Client/Actors/CClientActorComponent.h"
#include "Client/Actors/CClientInternalCockpitComponent.h"
#include "Client/Actors/CClientWarpComponent.h"
#include "Client/CClient.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/SLoginParameters.h"
#include "Client/Tests/GlowTexels.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "Common/Entities/CMyEntityManager.h"
#include "IEngine/CApplication.h"
#include "IKernel/Resources/CXML.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeParameters.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterial.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterialCompiler.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"
#include "ISceneGraph/Tests/SharedDeviceSceneTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    constexpr std::uint32_t C_WARP_VIEW = 32;
    // The quads of the tunnel and of the cockpit in their own frames: half size 2 across, 4 ahead of the ship.
    constexpr float C_QUAD_HALF = 2.0f;
    constexpr float C_QUAD_AHEAD = 4.0f;
    // The eye sits this far behind the ship, so that the tunnel's scale shows.
    constexpr double C_EYE_BEHIND = 2.0;
    constexpr double C_SHIP_SPEED = 3.0;
    // The material's emissive colour per unit of "S_EmissivePower".
    constexpr float C_GLOW[3] = {1e-3f, 5e-4f, 2.5e-4f};

    // The ship at the origin flying along +z with its engine, the camera behind it looking ahead with a 90 degree
    // view, the client warp component over a one-quad tunnel mesh whose emissive colour is scaled by
    // "S_EmissivePower" and an internal cockpit without a model, which a test may give one.
    class ClientShipDrawTest : public CSharedDeviceSceneTest
    {
    protected:
        void SetUp() override
        {
            CSharedDeviceSceneTest::SetUp();
            setBackBuffer(C_WARP_VIEW, C_WARP_VIEW);
            m_camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("WarpDrawEye"));
            m_camera->setAspectRatio(1.0f);
            m_camera->setNearPlane(0.1f);
            m_camera->setFarPlane(1000.0f);
            m_camera->m_useAutoExposure = false;
            m_camera->setPosition(SVec3DD(0.0, 0.0, -C_EYE_BEHIND));
            m_scene->setCamera(m_camera.get());
            m_scene->getPipeManager()->createStandardRenderingPipe(m_pipe, CNameTag("WarpRendering"),
                                                                   CString("WarpDrawNoConfig.xml"));
            ASSERT_NE(m_pipe, nullptr) << testLog();
            // The tunnel's own axis points back along the travel: ahead is its -z.
            m_tunnelMesh = quadMesh("Tests/DrawTunnel", "S_EmissivePower", -C_QUAD_AHEAD);
            ASSERT_NE(m_tunnelMesh, nullptr) << testLog();

            m_client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), CString("WarpDrawNone.xml")));
            m_application = CRefPtr<CApplication>::adopt(new CApplication(m_client.get()));
            m_application->m_isMainApplication = false;
            m_application->m_scene = m_scene;
            m_client->m_application = m_application.get();
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));

            m_ship = m_actors.createEntity();
            m_actor = add(new CActorComponent(m_client.get(), 7, 0));
            CNodeComponent* node = add(new CNodeComponent());
            node->m_node = m_scene->getResourceManager()->createObject(nullptr, CNameTag::fromID(CNameTag::UnnamedID));
            m_scene->getRootNode()->addChild(node->m_node.get());
            m_body = add(new CBodyComponent());
            m_body->m_linearVelocity = SVec3DD(0.0, 0.0, C_SHIP_SPEED);
            m_warpDrive = add(new CWarpComponent(m_actor));
            m_engine = add(new CEngineComponent(m_actor));
            m_cockpit = add(new CClientInternalCockpitComponent());
            add(new CClientActorComponent(m_client.get()));
            m_warp = add(new CClientWarpComponent());
            const std::string text = "<CClientWarpComponent><WarpMesh>Tests/DrawTunnel</WarpMesh>"
                                     "<WarpMeshScale>2</WarpMeshScale></CClientWarpComponent>";
            CXML description(text.c_str(), static_cast<std::uint32_t>(text.size()));
            ASSERT_TRUE(m_warp->load(description.getRoot()));
        }

        void TearDown() override
        {
            m_warpDrive->m_warpMode.setStoredValues(TWarpMode::None);
            m_warp = nullptr;
            m_actors.removeEntity(m_ship.get());
            m_ship = nullptr;
            m_client->m_player = nullptr;
            m_client->m_application = nullptr;
            m_application->m_scene = nullptr;
            m_application->shutdown();
            m_application = nullptr;
            m_client = nullptr;
            m_tunnelMesh = nullptr;
            m_materials.clear();
            m_pipe = nullptr;
            m_camera = nullptr;
            CSharedDeviceSceneTest::TearDown();
        }

        template <typename T> T* component() const { return *m_ship->getComponent<T>(); }

        template <typename T> T* add(T* comp)
        {
            comp->setEntityManager(&m_actors, getComponentTypeID<T>());
            m_ship->addComponent(comp);
            comp->release();
            return comp;
        }

        // One quad at z facing the eye, registered under the name; its emissive colour is C_GLOW times the float
        // parameter.
        CRefPtr<CStaticMesh> quadMesh(const char* name, const char* parameter, float z)
        {
            CMaterialManager* manager = CMaterialManager::getCurrent();
            CRefPtr<CStandardMaterial> made = manager->createStandardMaterial();
            made->m_compiledName = CNameTag((std::string(name) + "Material").c_str());
            made->m_settings.m_lightingModel = 0;
            made->m_settings.m_cullMode = 0;
            CRefPtr<CMaterialNodeUserFloatParameter> power =
                CMaterialManager::_registerNode(manager, new CMaterialNodeUserFloatParameter());
            power->m_name = parameter;
            power->m_defaultValue = 1.0f;
            CMaterialTarget* target = made->getOrCreateTarget(5).get();
            target->setInput(0, makeConstantVectorNode(0.0f, 0.0f, 0.0f, 1.0f).get(), TMaterialValueType::Float4);
            target->setInput(4,
                             makeMulNode(makeConstantVectorNode(C_GLOW[0], C_GLOW[1], C_GLOW[2], 1.0f).get(),
                                         makeSwizzleNode(power.get(), "xxxx").get(), TMaterialValueType::Float4)
                                 .get(),
                             TMaterialValueType::Float4);
            CRefPtr<CCompiledMaterial> material = manager->createStandardMaterialCompiler()->compile(*made, 5);
            if (!material)
            {
                return nullptr;
            }
            m_materials.push_back(material);
            const float h = C_QUAD_HALF;
            const float vertices[6][6] = {{-h, -h, z, 0, 0, 1}, {h, -h, z, 0, 0, 1}, {-h, h, z, 0, 0, 1},
                                          {h, -h, z, 0, 0, 1},  {h, h, z, 0, 0, 1},  {-h, h, z, 0, 0, 1}};
            CRefPtr<CVertexFormat> format = m_renderer->createVertexFormat();
            format->addComponentOfType(static_cast<std::int32_t>(TVertexComponent::Position),
                                       TVertexComponentType::Float3);
            format->addComponentOfType(static_cast<std::int32_t>(TVertexComponent::Normal),
                                       TVertexComponentType::Float3);
            format->commit();
            CRefPtr<CVertexBuffer> buffer =
                m_renderer->createVertexBuffer(format.get(), TBufferUsage::Static, vertices, 6, 0);
            CRefPtr<CVertexBufferGroup> group = m_renderer->createVertexBufferGroup(&buffer, 1, nullptr);
            const SBox3DD box(SVec3DD(-h, -h, z - 0.01), SVec3DD(h, h, z + 0.01));
            auto segment = CRefPtr<CRenderMesh>::adopt(new CRenderMesh(
                CNameTag(), m_renderer.get(), group.get(), box, SSphere3DD(SVec3DD(0.0, 0.0, z), h * 1.5), 6, 0));
            segment->setMaterialInstance(material->getDefaultInstance().get());
            return m_renderer->getGeometryManager()->createStaticMesh(CNameTag(name), group.get(), &segment, 1, box, 0,
                                                                      6, CArray<CRefPtr<CMeshSocket>>());
        }

        // One frame of the warp and cockpit systems and of the scene's pipes; the light buffer's texels.
        std::vector<float> frame(float dt)
        {
            CClientWarpComponent::updateClientWarp(dt, m_ship.get());
            CClientInternalCockpitComponent::updateInternalCockpit(dt, m_ship.get());
            m_scene->applyQueuedTreeChanges();
            m_scene->update(dt);
            m_pipe->update(dt);
            m_pipe->prepare(m_camera.get());
            m_renderer->clear(true, true, false, SColorF(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
            m_pipe->render(m_camera.get());
            m_renderer->bindDefaultRenderTargets();
            return floats(m_pipe->getHDR()->m_lightBuffer->getTexture());
        }

        // Texels whose centre lies clearly inside (1) or outside (0) the tunnel's quad at that scale, -1 near its
        // edges: the tunnel runs along the ship's travel, so its quad faces the eye straight ahead.
        static std::vector<int> expectedQuad(double scale)
        {
            std::vector<int> inside(C_WARP_VIEW * C_WARP_VIEW, -1);
            const double distance = C_QUAD_AHEAD * scale + C_EYE_BEHIND;
            const double extent = 0.5 * C_WARP_VIEW * C_QUAD_HALF * scale / distance;
            for (std::uint32_t y = 0; y < C_WARP_VIEW; ++y)
            {
                for (std::uint32_t x = 0; x < C_WARP_VIEW; ++x)
                {
                    const double dx = std::abs(x + 0.5 - 0.5 * C_WARP_VIEW);
                    const double dy = std::abs(y + 0.5 - 0.5 * C_WARP_VIEW);
                    const double edge = std::max(dx, dy) - extent;
                    inside[y * C_WARP_VIEW + x] = edge < -0.6 ? 1 : (edge > 0.6 ? 0 : -1);
                }
            }
            return inside;
        }

        // The emissive power of a tunnel at that blend around a ship at C_SHIP_SPEED: from 500 at rest towards
        // 100000 with the fourth root of the speed as a share of 300000.
        static double expectedPower(double blend)
        {
            const double root = std::pow(C_SHIP_SPEED / 300000.0, 0.25);
            return ((1.0 - root) * 500.0 + root * 100000.0) * blend;
        }

        // Inside texels glow with the power, outside ones stay black; the texels inside are counted.
        static int expectGlow(const std::vector<float>& texels, const std::vector<int>& inside, double power)
        {
            const double colour[3] = {C_GLOW[0] * power, C_GLOW[1] * power, C_GLOW[2] * power};
            return expectGlowTexels(texels, inside, C_WARP_VIEW, colour, 1e-6);
        }

        CRefPtr<CPerspectiveCamera> m_camera;
        CRefPtr<CStandardRenderingPipe> m_pipe;
        std::vector<CRefPtr<CCompiledMaterial>> m_materials;
        CRefPtr<CStaticMesh> m_tunnelMesh;
        CMyEntityManager m_actors;
        CRefPtr<CClient> m_client;
        CRefPtr<CApplication> m_application;
        CRefPtr<CMyEntity> m_ship;
        CActorComponent* m_actor = nullptr;
        CBodyComponent* m_body = nullptr;
        CWarpComponent* m_warpDrive = nullptr;
        CClientWarpComponent* m_warp = nullptr;
        CEngineComponent* m_engine = nullptr;
        CClientInternalCockpitComponent* m_cockpit = nullptr;
    };

    TEST_F(ClientShipDrawTest, TheViewedShipsTunnelGlowsAheadWithItsBlendAndGoesWhenTheWarpEnds)
    {
        m_client->m_player->m_viewedActorID = 7;
        m_warpDrive->m_warpMode.setStoredValues(TWarpMode::Warping);
        // The blend eases towards 1 by 1 - 0.7^dt a frame.
        const std::vector<int> inside = expectedQuad(2.0);
        EXPECT_GT(expectGlow(frame(0.5f), inside, expectedPower(1.0 - std::pow(0.7, 0.5))), 100);
        EXPECT_GT(expectGlow(frame(0.5f), inside, expectedPower(0.3)), 100);

        // Out of warp the glow fades with the blend, and once the blend is below 0.02 the tunnel is gone.
        m_warpDrive->m_warpMode.setStoredValues(TWarpMode::None);
        expectGlow(frame(1.0f), inside, expectedPower(0.3 * 0.7));
        const std::vector<float> after = frame(10.0f);
        EXPECT_EQ(m_warp->m_tunnel, nullptr);
        expectGlow(after, expectedQuad(2.0), 0.0);
    }

    TEST_F(ClientShipDrawTest, AnotherShipsTunnelIsATenthAsLarge)
    {
        m_warpDrive->m_warpMode.setStoredValues(TWarpMode::Warping);
        EXPECT_GT(expectGlow(frame(0.5f), expectedQuad(0.2), expectedPower(1.0 - std::pow(0.7, 0.5))), 4);
    }

    TEST_F(ClientShipDrawTest, TheCockpitGlowsWithTheEnginesPowerAndGoesDarkWithItsEngine)
    {
        CRefPtr<CStaticMesh> mesh = quadMesh("Tests/DrawCockpit", "emissivepower", C_QUAD_AHEAD);
        ASSERT_NE(mesh, nullptr) << testLog();
        CRefPtr<CStaticMeshInstance> instance = mesh->createInstance();
        instance->makeMaterialsUnique();
        m_cockpit->m_model =
            m_scene->getResourceManager()->createObject(instance.get(), CNameTag::fromID(CNameTag::UnnamedID));
        component<CNodeComponent>()->m_node->addChild(m_cockpit->m_model.get());
        m_cockpit->m_emissiveIntensity = 300.0f;
        // The cockpit sits in the ship: unscaled, its quad 4 ahead of the ship.
        const std::vector<int> inside = expectedQuad(1.0);
        struct
        {
            bool on;
            float output;
        } cases[] = {{true, 0.5f}, {true, 1.0f}, {false, 1.0f}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.on ? c.output : -1.0f);
            m_engine->m_powerState.setStoredValues(c.on ? TPowerState::On : TPowerState::Off);
            m_engine->m_outputFactor = c.output;
            EXPECT_EQ(expectGlow(frame(0.1f), inside, c.on ? 300.0 * c.output : 0.0), 100);
        }
        component<CNodeComponent>()->m_node->removeChild(m_cockpit->m_model.get());
    }
} // namespace
