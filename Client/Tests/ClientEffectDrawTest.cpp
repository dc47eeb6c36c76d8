// Effects drawn by the particle pipe on the Direct3D 11 stand-in: an effect's particles where and as large as
// its request and definition say, a delayed one where its velocity carried it, and its flash of light lighting
// its particles in the light's colour, read back as pixels.
#include "Client/CClient.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Game/CClientWeaponManager.h"
#include "Client/SLoginParameters.h"
#include "IEngine/CApplication.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Tests/TempFolder.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Types/CParticleMaterial.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleAppearanceBehaviors.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleMaterialCompiler.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Pipes/CParticlePipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CRenderLists.h"
#include "ISceneGraph/Tests/SharedDeviceSuite.h"

#include <cmath>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace ClientEffectDrawTest
{
    constexpr std::uint32_t C_EFFECT_DRAW_SIZE = 32;

    // A client over a scene on the shared renderer, its camera at the origin looking along +z through a
    // particle pipe with a 90 degree view, with its weapon manager and effect manager.
    class ClientEffectDrawTest : public CSharedDeviceSuiteTest
    {
    protected:
        void SetUp() override
        {
            CSharedDeviceSuiteTest::SetUp();
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), sharedRenderer(), &m_entities));
            m_camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("EffectDrawEye"));
            m_camera->setNearPlane(0.5f);
            m_camera->setFarPlane(1000.0f);
            m_scene->setCamera(m_camera.get());
            m_scene->getPipeManager()->createParticlePipe(m_pipe, CNameTag());
            m_client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), CString((m_folder / "none.xml").c_str())));
            m_application = CRefPtr<CApplication>::adopt(new CApplication(m_client.get()));
            m_application->m_isMainApplication = false;
            m_application->m_scene = m_scene;
            m_application->m_camera = m_camera;
            m_application->m_sceneRoot = m_scene->getResourceManager()->createTransformNode(CNameTag("EffectDrawRoot"));
            m_scene->getRootNode()->addChild(m_application->m_sceneRoot.get());
            m_client->m_application = m_application.get();
            m_client->m_weaponManager = CRefPtr<CGameWeaponManager>::adopt(new CClientWeaponManager(m_client.get()));
            m_manager = CRefPtr<CClientEffectManager>::adopt(new CClientEffectManager(m_client.get()));
        }

        void TearDown() override
        {
            CSharedDeviceSuiteTest::TearDown();
            m_manager = nullptr;
            m_client->m_weaponManager = nullptr;
            m_systems.clear();
            m_material = nullptr;
            m_client->m_application = nullptr;
            m_application->m_camera = nullptr;
            m_application->m_sceneRoot = nullptr;
            m_application->m_scene = nullptr;
            m_application->shutdown();
            m_application = nullptr;
            m_client = nullptr;
            m_pipe = nullptr;
            m_camera = nullptr;
            m_scene = nullptr;
        }

        // One particle of half extent 1 (times the instance's scale) in the emitter's colour, additive; a lit
        // material adds grey diffuse.
        void makeSystem(const char* name, bool lit)
        {
            CMaterialManager* manager = CMaterialManager::getCurrent();
            CRefPtr<CParticleMaterial> material = manager->createParticleMaterial(CNameTag());
            material->m_settings.m_alignmentMode = 0;
            material->m_settings.m_blendMode = 1;
            material->m_settings.m_cullMode = 0;
            CMaterialTarget* target = material->getOrCreateTarget(5).get();
            target->setInput(4, makeParticleColorNode().get(), TMaterialValueType::Float4);
            target->setInput(8, makeSwizzleNode(makeParticleColorNode().get(), "w").get(), TMaterialValueType::Float);
            target->setInput(9, makeConstantFloatNode(0.0f).get(), TMaterialValueType::Float);
            if (lit)
            {
                target->setInput(0, makeConstantVectorNode(0.5f, 0.5f, 0.5f, 1.0f).get(), TMaterialValueType::Float4);
            }
            m_material = createParticleMaterialCompiler(manager)->compile(*material, 5);
            ASSERT_TRUE(m_material) << testLog();
            auto system = CRefPtr<CParticleSystem>::adopt(new CParticleSystem(m_scene.get(), CNameTag(name), 1));
            system->m_material = m_material;
            CRefPtr<CParticleEmitter> emitter = system->createEmitter(CNameTag("Glow"));
            emitter->m_space = TParticleSpace::Local;
            emitter->m_startCount = 1;
            emitter->m_pointLightStrength = 1.0f;
            const SVec3DF unit(1.0f, 1.0f, 1.0f);
            const SVec3DF none(0.0f, 0.0f, 0.0f);
            emitter->addBehavior(
                CRefPtr<CParticleBehavior>::adopt(new CParticleLinearSizeBehavior(CNameTag("Size"), unit, unit, none, none))
                    .get());
            m_systems.push_back(system);
        }

        void load(const std::string& effects)
        {
            const std::string path = m_folder / "Effects.xml";
            writeText(path, "<Effects>" + effects + "</Effects>");
            ASSERT_TRUE(m_manager->load(CString(path.c_str())));
        }

        // The effect's instance spawns its particle; the particle pipe's two passes into a cleared float
        // target, read back.
        std::vector<float> frame(CParticleSystemInstance& instance)
        {
            instance.updateTransform();
            instance.update(0.001f);
            instance.updateBounds();
            CDX11Renderer* renderer = sharedRenderer();
            static const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            bindFloatTargets(C_EFFECT_DRAW_SIZE, black);
            renderer->beginFrame();
            m_pipe->prepare(m_camera.get());
            m_pipe->render(m_camera.get());
            renderer->endFrame();
            return readFloatTarget();
        }

        static SVec4DF texel(const std::vector<float>& texels, std::uint32_t x, std::uint32_t y)
        {
            const float* at = texels.data() + (std::size_t{y} * C_EFFECT_DRAW_SIZE + x) * 4;
            return SVec4DF(at[0], at[1], at[2], at[3]);
        }

        // Columns lit in any row, and rows lit in any column.
        static std::vector<bool> litColumns(const std::vector<float>& texels, bool rows)
        {
            std::vector<bool> lit(C_EFFECT_DRAW_SIZE, false);
            for (std::uint32_t i = 0; i < C_EFFECT_DRAW_SIZE; ++i)
            {
                for (std::uint32_t j = 0; j < C_EFFECT_DRAW_SIZE; ++j)
                {
                    lit[i] = lit[i] || (rows ? texel(texels, j, i) : texel(texels, i, j)).x > 0.5f;
                }
            }
            return lit;
        }

        // The reference: pixel centres within the sprite's half extent around its centre, seen through the
        // 90 degree view at the distance (a sprite faces the camera; offsets across the view).
        static std::vector<bool> expectedColumns(double centre, double halfExtent, double distance)
        {
            std::vector<bool> lit(C_EFFECT_DRAW_SIZE, false);
            const double middle = 0.5 * C_EFFECT_DRAW_SIZE * (1.0 + centre / distance);
            const double half = 0.5 * C_EFFECT_DRAW_SIZE * halfExtent / distance;
            for (std::uint32_t i = 0; i < C_EFFECT_DRAW_SIZE; ++i)
            {
                lit[i] = std::abs(i + 0.5 - middle) < half;
            }
            return lit;
        }

        CTempFolder m_folder;
        CEntityManager m_entities{1};
        CRefPtr<CScene> m_scene;
        CRefPtr<CPerspectiveCamera> m_camera;
        CRefPtr<CParticlePipe> m_pipe;
        CRefPtr<CClient> m_client;
        CRefPtr<CApplication> m_application;
        CRefPtr<CClientEffectManager> m_manager;
        CRefPtr<CCompiledMaterial> m_material;
        std::vector<CRefPtr<CParticleSystem>> m_systems;
    };

    // The definition's scale 2 times the request's 1.5: a sprite of half extent 3 at distance 30; a delayed
    // request drifting at 8 per second starts half a second later 4 to the right.
    TEST_F(ClientEffectDrawTest, AnEffectsParticlesAreDrawnAtItsPlaceAndScale)
    {
        makeSystem("Effects/DrawGlow", false);
        load("<Effect><Name>Glow</Name><ParticleSystem>Effects/DrawGlow</ParticleSystem><Scale>2</Scale></Effect>");
        SClientEffectHandles handles;
        ASSERT_TRUE(m_manager->generateEffectNow(CNameTag("Glow").getID(), SVec3DD(0.0, 0.0, 30.0), SQuaternionF(), 1.5f,
                                                 nullptr, false, 0.0f, handles));
        ASSERT_TRUE(handles.m_instance);
        std::vector<float> texels = frame(*handles.m_instance);
        EXPECT_EQ(litColumns(texels, false), expectedColumns(0.0, 3.0, 30.0));
        EXPECT_EQ(litColumns(texels, true), expectedColumns(0.0, 3.0, 30.0));
        EXPECT_NEAR(texel(texels, C_EFFECT_DRAW_SIZE / 2, C_EFFECT_DRAW_SIZE / 2).x, 1.0f, 1e-3f);
        m_application->m_sceneRoot->removeChild(handles.m_instance.get());
        handles.clear();

        m_manager->generateEffect(CNameTag("Glow").getID(), SVec3DD(0.0, 0.0, 30.0), SQuaternionF(),
                                  SVec3DD(8.0, 0.0, 0.0), 1.0f, nullptr, false, 0.5f, 0.0f);
        m_manager->update(0.25f);
        EXPECT_EQ(m_application->m_sceneRoot->getChildSlotCount() > 0 &&
                      dynamic_cast<CParticleSystemInstance*>(m_application->m_sceneRoot->getChild(0)) != nullptr,
                  false);
        m_manager->update(0.25f);
        CParticleSystemInstance* drifted = nullptr;
        for (std::uint32_t i = 0; i < m_application->m_sceneRoot->getChildSlotCount(); ++i)
        {
            if (auto* instance = dynamic_cast<CParticleSystemInstance*>(m_application->m_sceneRoot->getChild(i)))
            {
                drifted = instance;
            }
        }
        ASSERT_NE(drifted, nullptr);
        texels = frame(*drifted);
        // The camera looks along +z with +x to the right of the image.
        const std::vector<bool> columns = litColumns(texels, false);
        const std::vector<bool> right = expectedColumns(4.0, 2.0, 30.0);
        EXPECT_EQ(columns, right);
        EXPECT_EQ(litColumns(texels, true), expectedColumns(0.0, 2.0, 30.0));
        m_application->m_sceneRoot->removeChild(drifted);
    }

    // The effect's flash, offset along the effect's up axis towards the camera, lights its particle, which has
    // no colour of its own, in the light's colour as the pipe hands it over; without a light it stays black.
    TEST_F(ClientEffectDrawTest, AnEffectsLightLightsItsParticlesInItsColour)
    {
        makeSystem("Effects/DrawLit", true);
        load("<Effect><Name>Lit</Name><ParticleSystem>Effects/DrawLit</ParticleSystem><Scale>0.1</Scale>"
             "<LightColor X='1' Y='0.5' Z='0.25'/><LightIntensity>2.5e8</LightIntensity><LightCutoff>1000</LightCutoff>"
             "<LightOffset>0.3</LightOffset><LightDuration>10</LightDuration></Effect>"
             "<Effect><Name>Dark</Name><ParticleSystem>Effects/DrawLit</ParticleSystem><Scale>0.1</Scale></Effect>");
        constexpr std::uint32_t middle = C_EFFECT_DRAW_SIZE / 2;
        // A quarter turn about x: the up axis points back at the camera.
        const SQuaternionF turn(-std::sin(0.25f * 3.14159265f), 0.0f, 0.0f, std::cos(0.25f * 3.14159265f));
        ASSERT_LT(turn.toMatrix().getRowXYZ(1).z, -0.99f);
        for (const char* name : {"Dark", "Lit"})
        {
            SCOPED_TRACE(name);
            SClientEffectHandles handles;
            ASSERT_TRUE(m_manager->generateEffectNow(CNameTag(name).getID(), SVec3DD(0.0, 0.0, 1.0), turn, 1.0f, nullptr,
                                                     false, 0.0f, handles));
            ASSERT_TRUE(handles.m_instance);
            handles.m_instance->getEmitterInstanceAt(0)->m_color = SVec4DF(0.0f, 0.0f, 0.0f, 1.0f);
            const std::vector<float> texels = frame(*handles.m_instance);
            const SVec4DF shade = texel(texels, middle, middle);
            if (!handles.m_light)
            {
                EXPECT_EQ(shade.x, 0.0f);
            }
            else
            {
                EXPECT_NEAR(handles.m_light->getWorldPosition().z, 0.7, 1e-6);
                ASSERT_EQ(m_pipe->getLights().getSize(), 1u);
                EXPECT_EQ(m_pipe->getLights()[0], handles.m_light.get());
                ASSERT_GT(shade.x, 0.0f) << testLog();
                const SVec4DF color = CRenderLists::lightColor(handles.m_light.get());
                EXPECT_NEAR(shade.y / shade.x, color.y / color.x, 1e-3f);
                EXPECT_NEAR(shade.z / shade.x, color.z / color.x, 1e-3f);
                EXPECT_NEAR(color.y / color.x, 0.5f, 1e-3f);
                m_application->m_sceneRoot->removeChild(handles.m_light.get());
            }
            EXPECT_EQ(texel(texels, 0, 0).x, 0.0f);
            m_application->m_sceneRoot->removeChild(handles.m_instance.get());
        }
    }
} // namespace ClientEffectDrawTest
