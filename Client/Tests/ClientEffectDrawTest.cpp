// Effects drawn by the particle pipe on the Direct3D 11 stand-in: an effect's particles where and as large as
// its request and definition say, a delayed one where its velocity carried it, and its flash of light lighting
// its particles in the light's colour, read back as pixels.
#include "Client/CClient.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Game/CClientWeaponManager.h"
#include "Client/SLoginParameters.h"
#include "Client/Tests/ParticlePipeDrawTest.h"
#include "ISceneGraph/Tests/AdditiveParticleMaterial.h"
#include "IKernel/Tests/TempFolder.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleAppearanceBehaviors.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Pipes/CRenderLists.h"

#include <cmath>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace ClientEffectDrawTest
{
    // The particle pipe's scene with a client whose application it is, with its weapon manager and effect
    // manager.
    class ClientEffectDrawTest : public CParticlePipeDrawTest
    {
    protected:
        void SetUp() override
        {
            CParticlePipeDrawTest::SetUp();
            m_client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), CString((m_folder / "none.xml").c_str())));
            makeApplication(m_client.get());
            m_application->m_camera = m_camera;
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
            m_client->m_application = nullptr;
            releaseScene();
            m_client = nullptr;
        }

        // One particle of half extent 1 (times the instance's scale) in the emitter's colour, additive; a lit
        // material adds grey diffuse.
        void makeSystem(const char* name, bool lit)
        {
            m_material = compileAdditiveParticleMaterial(lit);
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

        // The effect's instance spawns its particle, then the pipe draws.
        std::vector<float> frame(CParticleSystemInstance& instance)
        {
            instance.updateTransform();
            instance.update(0.001f);
            instance.updateBounds();
            return drawParticles();
        }

        // Columns lit in any row, and rows lit in any column.
        static std::vector<bool> litColumns(const std::vector<float>& texels, bool rows)
        {
            std::vector<bool> lit(C_DRAW_SIZE, false);
            for (std::uint32_t i = 0; i < C_DRAW_SIZE; ++i)
            {
                for (std::uint32_t j = 0; j < C_DRAW_SIZE; ++j)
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
            std::vector<bool> lit(C_DRAW_SIZE, false);
            const double middle = 0.5 * C_DRAW_SIZE * (1.0 + centre / distance);
            const double half = 0.5 * C_DRAW_SIZE * halfExtent / distance;
            for (std::uint32_t i = 0; i < C_DRAW_SIZE; ++i)
            {
                lit[i] = std::abs(i + 0.5 - middle) < half;
            }
            return lit;
        }

        CTempFolder m_folder;
        CRefPtr<CClient> m_client;
        CRefPtr<CClientEffectManager> m_manager;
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
        EXPECT_NEAR(texel(texels, C_DRAW_SIZE / 2, C_DRAW_SIZE / 2).x, 1.0f, 1e-3f);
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
        constexpr std::uint32_t middle = C_DRAW_SIZE / 2;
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
