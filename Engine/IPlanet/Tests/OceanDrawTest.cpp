// Planet oceans on the stand-in: the wave spectra and their arrays, the foam rules and the compiled fluid material.
// One device for the suite.
#include "PlanetDrawFixture.h"

#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Planets/CTerrestrialPlanet.h"

#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Resources/CXML.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/ISceneGraph.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"
#include "ISceneGraph/Pipes/PostPasses.h"
#include "ISceneGraph/Pipes/CNodePipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/Fluids/CFluidPipe.h"
#include "ISceneGraph/Pipes/Fluids/CNoiseSpectrum.h"
#include "ISceneGraph/Pipes/Fluids/CPhillipsSpectrum.h"

#include <gtest/gtest.h>

#include <string>

namespace Orvane::Engine::Testing
{
    namespace OceanDrawTestDetail
    {
        constexpr const char* kFoamFile = "$Engine/Textures/checkerboard.png";

        class OceanDraw : public PlanetMaterialDraw
        {
        protected:
            static void SetUpTestSuite()
            {
                PlanetMaterialDraw::SetUpTestSuite();
                installISceneGraph();
            }

            static void TearDownTestSuite()
            {
                uninstallISceneGraph();
                PlanetMaterialDraw::TearDownTestSuite();
            }

            void TearDown() override
            {
                if (m_planet && m_planet->getNode()->getParent() != nullptr)
                {
                    m_planet->getNode()->getParent()->removeChild(m_planet->getNode());
                }
                m_planet = nullptr;
                m_manager = nullptr;
                m_fluid = nullptr;
                m_root = nullptr;
                m_pipe = nullptr;
                m_camera = nullptr;
                m_screen = nullptr;
                if (m_sun)
                {
                    m_scene->getRootNode()->removeChild(m_sun.get());
                    m_sun = nullptr;
                }
                m_scene = nullptr;
                if (m_chain != nullptr)
                {
                    renderer()->setSwapChain(nullptr);
                    m_chain->release();
                    m_chain = nullptr;
                }
                PlanetMaterialDraw::TearDown();
            }

            // The standard pipeline of a 128 x 128 window over a planet of radius 100 with faces, seen from 400
            // units down +z by a camera with a field of view of 60 degrees, lit by a sun behind the camera.
            void makePipelineScene()
            {
                m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), renderer(), &m_entities));
                m_chain = new CRecordingSwapChain(kScreen, kScreen);
                renderer()->setSwapChain(m_chain);
                m_scene->getPipeManager()->createStandardRenderingPipe(m_pipe, CNameTag("OceanDrawPipeline"), CString(""));
                ASSERT_TRUE(m_pipe);
                m_fluid = CRefPtr<CFluidPipe>(m_pipe->getFluid());
                m_manager = CRefPtr<CPlanetManager>::adopt(new CPlanetManager(m_scene.get(), m_pipe.get(), false));
                m_camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag());
                m_camera->setFieldOfView(static_cast<float>(M_PI / 3.0));
                m_camera->setAspectRatio(1.0f);
                m_camera->setNearPlane(1.0f);
                m_camera->setFarPlane(2000.0f);
                m_camera->m_useAutoExposure = false;
                m_camera->setPosition(SVec3DD(0.0, 0.0, -400.0));
                m_scene->setCamera(m_camera.get());
                m_screen = PostPasses::createTarget(renderer(), kScreen, kScreen, PostPasses::FormatRGBA32F);
                const SVec3DF direction(0.0f, 0.0f, 1.0f);
                m_sun = CRefPtr<CInfiniteLight>::adopt(new CInfiniteLight(CNameTag(), m_scene.get(), direction, 2));
                m_sun->setManager(&m_entities);
                m_sun->setCutoffIntensity(1e-9);
                m_sun->setIntensity(10.0);
                m_sun->setPosition(SVec3DD(0.0, 0.0, 1000.0));
                m_scene->getRootNode()->addChild(m_sun.get());
                SPlanetDesc desc;
                desc.m_radius = 100.0f;
                m_planet = m_manager->createTerrestrialPlanet(CNameTag("drawnSea"), desc);
                m_scene->getRootNode()->addChild(m_planet->getNode());
            }

            // Frames until the terrain is complete (at most 300) and one more, then the screen's texels.
            std::vector<float> settledImage()
            {
                const float dt = 1.0f / 60.0f;
                bool complete = false;
                for (int frame = 0; frame < 301 && (frame == 0 || !complete || frame < 3); ++frame)
                {
                    m_scene->update(dt);
                    complete = m_manager->update(m_camera.get(), dt);
                    m_pipe->update(dt);
                    m_pipe->prepare(m_camera.get());
                    PostPasses::bindTarget(renderer(), m_screen.get());
                    renderer()->clear(true, false, false, SColorF(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
                    m_pipe->render(m_camera.get());
                    renderer()->bindDefaultRenderTargets();
                }
                EXPECT_TRUE(complete);
                return readBack(m_screen.get());
            }

            // A planet manager under a root pipe that holds a fluid pipe one level down (or none).
            void makeScene(bool withRoot, bool withFluid)
            {
                m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), renderer(), &m_entities));
                if (withRoot)
                {
                    m_scene->getPipeManager()->createNodePipe(m_root, CNameTag());
                    if (withFluid)
                    {
                        CRefPtr<CNodePipe> middle;
                        m_scene->getPipeManager()->createNodePipe(middle, CNameTag());
                        m_root->addChild(middle.get());
                        m_scene->getPipeManager()->createFluidPipe(m_fluid, CNameTag());
                        middle->addChild(m_fluid.get());
                    }
                }
                m_manager = CRefPtr<CPlanetManager>::adopt(new CPlanetManager(m_scene.get(), m_root.get(), false));
                SPlanetDesc desc;
                desc.m_radius = 100.0f;
                desc.m_createTerrainFaces = false;
                m_planet = m_manager->createTerrestrialPlanet(CNameTag("sea"), desc);
            }

            void addGround(float seaLevel)
            {
                SPlanetGroundDesc ground;
                ground.m_seaLevel = seaLevel;
                m_planet->createGround(ground, *m_xml.getRoot());
            }

            static constexpr std::uint32_t kScreen = 128;

            CEntityManager m_entities{1};
            CRefPtr<CScene> m_scene;
            CRecordingSwapChain* m_chain = nullptr;
            CRefPtr<CStandardRenderingPipe> m_pipe;
            CRefPtr<CPerspectiveCamera> m_camera;
            CRefPtr<CRenderTargetView> m_screen;
            CRefPtr<CInfiniteLight> m_sun;
            CRefPtr<CNodePipe> m_root;
            CRefPtr<CFluidPipe> m_fluid;
            CRefPtr<CPlanetManager> m_manager;
            CRefPtr<CTerrestrialPlanet> m_planet;
            CXML m_xml{"<Planet/>", 9};
        };
    } // namespace OceanDrawTestDetail

    using namespace OceanDrawTestDetail;

    TEST_F(OceanDraw, OceanNeedsTheFluidPipeOfTheRootPipe)
    {
        for (const bool withRoot : {false, true})
        {
            makeScene(withRoot, false);
            EXPECT_EQ(messageOf([&] { m_planet->createOcean(SPlanetOceanDesc()); }),
                      "Planet ocean needs the fluid pipe of the planet manager's root pipe\n")
                << withRoot;
            EXPECT_EQ(m_planet->getOceanSurface(), nullptr);
            TearDown();
            PlanetMaterialDraw::SetUp();
        }
    }

    // The first foam parameter is replaced only when negative, from the ground's sea level, before the file test;
    // a missing file leaves the planet its spectra and no ocean surface. Foam off tests no file.
    TEST_F(OceanDraw, FoamRulesAndAMissingFoamFile)
    {
        makeScene(true, true);
        addGround(0.3f);
        struct SCase
        {
            float parameter;
            float expected;
        };
        for (const SCase& c : {SCase{-1.0f, 1.0f / 0.3001f}, SCase{0.5f, 0.5f}, SCase{0.0f, 0.0f}})
        {
            SPlanetOceanDesc ocean;
            ocean.m_foamParameters.x = c.parameter;
            ocean.m_foamTexture = "$Engine/Textures/noSuchFoam.png";
            EXPECT_EQ(messageOf([&] { m_planet->createOcean(ocean); }), "Invalid foam texture path\n") << c.parameter;
            EXPECT_FLOAT_EQ(m_planet->getOceanDesc().m_foamParameters.x, c.expected) << c.parameter;
            EXPECT_EQ(m_planet->getOceanSurface(), nullptr);
            EXPECT_NE(m_planet->getNoiseSpectrum(), nullptr);
            EXPECT_EQ(m_planet->getFoamTexture(), nullptr);
        }

        SPlanetOceanDesc calm;
        calm.m_foamEnabled = false;
        calm.m_foamTexture = "$Engine/Textures/noSuchFoam.png";
        m_planet->createOcean(calm);
        ASSERT_NE(m_planet->getOceanSurface(), nullptr);
        EXPECT_EQ(m_planet->getFoamTexture(), nullptr);
        EXPECT_FLOAT_EQ(m_planet->getOceanDesc().m_foamParameters.x, -1.0f);
    }

    TEST_F(OceanDraw, OceanMakesItsSpectraAndCompilesItsFluidMaterial)
    {
        makeScene(true, true);
        addGround(0.3f);
        SPlanetOceanDesc ocean;
        ocean.m_foamTexture = kFoamFile;
        ocean.m_amplitude = 2.0f;
        ocean.m_wind = 300.0f;
        ocean.m_timeScale = 0.25f;
        m_planet->createOcean(ocean);

        CPlanetSurface* surface = m_planet->getOceanSurface();
        ASSERT_NE(surface, nullptr) << s_shared->log();
        EXPECT_FLOAT_EQ(surface->getDesc().m_radius, 100.0f);
        EXPECT_EQ(surface->getReferenceSurface(), m_planet->getGroundSurface());
        CCompiledMaterial* material = surface->getDesc().m_material.get();
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->getLightingModel(), 5);
        EXPECT_EQ(material->getBlendMode(), 1);
        EXPECT_EQ(material->getRuntime(), 1);
        CCompiledMaterialTarget* target = material->getTarget(5).get();
        ASSERT_NE(target, nullptr);
        for (std::uint32_t subsystem = 0; subsystem < 6; ++subsystem)
        {
            EXPECT_NE(target->getTechnique(subsystem), nullptr) << subsystem;
        }

        // Both arrays: 256 x 256, three slices, float, one render-target view per slice, given to the spectra.
        for (CTexture* array : {m_planet->getSpectrumTexture(), m_planet->getSpectrumNormalTexture()})
        {
            ASSERT_NE(array, nullptr);
            EXPECT_EQ(array->getWidth(), 256u);
            EXPECT_EQ(array->getHeight(), 256u);
            EXPECT_EQ(array->getArraySize(), 3u);
            EXPECT_EQ(array->getFormat(), 2u);
        }
        EXPECT_EQ(m_planet->getSpectrumTexture()->getName(), CNameTag("waterSpectrumArray"));
        EXPECT_EQ(m_planet->getSpectrumNormalTexture()->getName(), CNameTag("waterNMapsArray"));
        const float patchSizes[3] = {8059.87f, 2514.96f, 1000.0f};
        const float amplitudes[3] = {0.0312f, 0.0625f, 0.25f};
        const float scales[3] = {0.5f, 1.0f, 2.0f};
        for (std::uint32_t k = 0; k < 3; ++k)
        {
            CPhillipsSpectrum* spectrum = m_planet->getWaveSpectrum(k);
            ASSERT_NE(spectrum, nullptr) << k;
            EXPECT_EQ(spectrum->getManager(), m_fluid.get());
            EXPECT_FLOAT_EQ(spectrum->getPatchSize(), patchSizes[k]);
            EXPECT_FLOAT_EQ(spectrum->getWindSpeed(), 300.0f);
            EXPECT_FLOAT_EQ(spectrum->m_amplitudeFactor, 2.0f * amplitudes[k]);
            EXPECT_FLOAT_EQ(spectrum->m_normalScale, scales[k]);
            EXPECT_FLOAT_EQ(spectrum->m_timeScale, 0.25f);
            EXPECT_FLOAT_EQ(spectrum->m_updateInterval, 0.05f);
            EXPECT_EQ(spectrum->getDisplacementView()->getTexture(), m_planet->getSpectrumTexture());
            EXPECT_EQ(spectrum->getDisplacementSlice(), static_cast<std::int32_t>(k));
            EXPECT_EQ(spectrum->getNormalView()->getTexture(), m_planet->getSpectrumNormalTexture());
            EXPECT_EQ(spectrum->getNormalSlice(), static_cast<std::int32_t>(k));
        }
        EXPECT_EQ(m_planet->getWaveSpectrum(3), nullptr);
        ASSERT_NE(m_planet->getNoiseSpectrum(), nullptr);
        EXPECT_EQ(m_planet->getNoiseSpectrum()->getManager(), m_fluid.get());
        EXPECT_FLOAT_EQ(m_planet->getNoiseSpectrum()->m_normalScale, 5.0f);
        ASSERT_NE(m_planet->getFoamTexture(), nullptr);
        EXPECT_FLOAT_EQ(m_planet->getOceanDesc().m_foamParameters.x, 1.0f / 0.3001f);

        // The fluid pipe advances and renders the new spectra.
        m_fluid->update(1.0f / 60.0f);
        m_fluid->prepare(nullptr);
        EXPECT_GT(m_planet->getWaveSpectrum(0)->getTime(), 0.0f);
    }

    // Without ground the ocean is its deep colour: a sphere of radius 100 seen from 400 units covers a disc of
    // 64 / tan 30 x tan(asin(100 / 400)) = 28.6 pixels.
    TEST_F(OceanDraw, OceanWithoutGroundIsADiscOfTheDeepColour)
    {
        ASSERT_NO_FATAL_FAILURE(makePipelineScene());
        SPlanetOceanDesc ocean;
        ocean.m_deepColor = SVec4DF(0.05f, 0.2f, 0.6f, 1.0f);
        m_planet->createOcean(ocean);
        const std::vector<float> image = settledImage();
        std::uint32_t lit = 0;
        double blue = 0.0;
        double red = 0.0;
        for (std::uint32_t y = 0; y < kScreen; ++y)
        {
            for (std::uint32_t x = 0; x < kScreen; ++x)
            {
                const float* texel = &image[(y * kScreen + x) * 4];
                if (texel[0] + texel[1] + texel[2] > 1e-4f)
                {
                    ++lit;
                    red += texel[0];
                    blue += texel[2];
                }
            }
        }
        const double expected = M_PI * 28.6 * 28.6;
        EXPECT_NEAR(lit, expected, expected * 0.05);
        EXPECT_GT(blue, 2.0 * red) << "the deep colour, lit";
    }
} // namespace Orvane::Engine::Testing
