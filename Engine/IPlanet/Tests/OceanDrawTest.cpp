// Planet oceans on the stand-in: the wave spectra and their arrays, the foam rules and the compiled fluid material.
// One device for the suite.
#include "PlanetDrawFixture.h"

#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Planets/CTerrestrialPlanet.h"

#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Resources/CXML.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShader.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/ISceneGraph.h"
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
        // Must name a file that exists, since createOcean fails on a missing foam texture.
        constexpr const char* kFoamFile = "$Engine/Textures/checkerboard.png";

        class OceanDraw : public PlanetSceneDraw
        {
        protected:

            // Drops the planet before its manager, and both before the pipes and the scene they
            // were made with; the base class comes last. It may run twice in one test, as clearing
            // an empty reference does nothing.
            void TearDown() override
            {
                m_planet = nullptr;
                m_manager = nullptr;
                m_fluid = nullptr;
                m_root = nullptr;
                m_scene = nullptr;
                PlanetSceneDraw::TearDown();
            }

            // A planet manager under a root pipe that holds a fluid pipe one level down (or none).
            void makeScene(bool withRoot, bool withFluid)
            {
                m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), renderer(), &m_entities));
                // Without a root pipe the manager below is given a null one, and withFluid has no
                // effect.
                if (withRoot)
                {
                    m_scene->getPipeManager()->createNodePipe(m_root, CNameTag());
                    if (withFluid)
                    {
                        CRefPtr<CNodePipe> middle;
                        m_scene->getPipeManager()->createNodePipe(middle, CNameTag());
                        // The extra level makes the fluid pipe a grandchild of the root, so a
                        // search among the root's direct children alone would miss it.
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

            // Call it after makeScene and before createOcean, which derives foam and colour
            // constants from this sea level. The empty XML element adds no settings of its own.
            void addGround(float seaLevel)
            {
                SPlanetGroundDesc ground;
                ground.m_seaLevel = seaLevel;
                m_planet->createGround(ground, *m_xml.getRoot());
            }

            // Declared first and so destroyed last: the scene holds its address.
            CEntityManager m_entities{1};
            CRefPtr<CScene> m_scene;
            CRefPtr<CNodePipe> m_root;
            CRefPtr<CFluidPipe> m_fluid;
            CRefPtr<CPlanetManager> m_manager;
            CRefPtr<CTerrestrialPlanet> m_planet;
            // The 9 is the length of the text without its terminating zero.
            CXML m_xml{"<Planet/>", 9};
        };
    } // namespace OceanDrawTestDetail

    using namespace OceanDrawTestDetail;

    // No root pipe and a root pipe without a fluid pipe must fail alike, with the same message and
    // no ocean surface.
    TEST_F(OceanDraw, OceanNeedsTheFluidPipeOfTheRootPipe)
    {
        for (const bool withRoot : {false, true})
        {
            makeScene(withRoot, false);
            EXPECT_EQ(messageOf([&] { m_planet->createOcean(SPlanetOceanDesc()); }),
                      "Planet ocean needs the fluid pipe of the planet manager's root pipe\n")
                << withRoot;
            EXPECT_EQ(m_planet->getOceanSurface(), nullptr);
            // The first round's scene is taken down by hand and the base set-up run again, so the
            // second starts fresh. After the last round this leaves a set-up fixture for the
            // framework's own TearDown.
            TearDown();
            PlanetSceneDraw::SetUp();
        }
    }

    // The first foam parameter is replaced only when negative, from the ground's sea level, before the file test;
    // a missing file leaves the planet its spectra and no ocean surface. Foam off tests no file.
    TEST_F(OceanDraw, FoamRulesAndAMissingFoamFile)
    {
        // All cases run on one planet, so each createOcean also follows the failed ones before it.
        makeScene(true, true);
        addGround(0.3f);
        struct SCase
        {
            float parameter;
            float expected;
        };
        // At a sea level of 0.3 the replacement is 1 / (0.3 + 0.0001), about 3.3322. The case 0
        // shows that zero is not negative and is kept.
        for (const SCase& c : {SCase{-1.0f, 1.0f / 0.3001f}, SCase{0.5f, 0.5f}, SCase{0.0f, 0.0f}})
        {
            SPlanetOceanDesc ocean;
            ocean.m_foamParameters.x = c.parameter;
            ocean.m_foamTexture = "$Engine/Textures/noSuchFoam.png";
            EXPECT_EQ(messageOf([&] { m_planet->createOcean(ocean); }), "Invalid foam texture path\n") << c.parameter;
            // The description is readable after the failure, with the parameter already settled:
            // that is how the order of the steps shows.
            EXPECT_FLOAT_EQ(m_planet->getOceanDesc().m_foamParameters.x, c.expected) << c.parameter;
            EXPECT_EQ(m_planet->getOceanSurface(), nullptr);
            EXPECT_NE(m_planet->getNoiseSpectrum(), nullptr);
            EXPECT_EQ(m_planet->getFoamTexture(), nullptr);
        }

        // The same missing file is harmless here. The surface is made even after three failures on
        // this planet, no foam texture is loaded, and the first parameter keeps its default of -1,
        // as the sea-level rule applies only with foam on.
        SPlanetOceanDesc calm;
        calm.m_foamEnabled = false;
        calm.m_foamTexture = "$Engine/Textures/noSuchFoam.png";
        m_planet->createOcean(calm);
        ASSERT_NE(m_planet->getOceanSurface(), nullptr);
        EXPECT_EQ(m_planet->getFoamTexture(), nullptr);
        EXPECT_FLOAT_EQ(m_planet->getOceanDesc().m_foamParameters.x, -1.0f);
    }

    // Makes one ocean with foam and follows its settings outwards: into the surface and its
    // material, the text of the shaders, the two texture arrays and the spectra, and last through
    // a step of the fluid pipe.
    TEST_F(OceanDraw, OceanMakesItsSpectraAndCompilesItsFluidMaterial)
    {
        makeScene(true, true);
        addGround(0.3f);
        SPlanetOceanDesc ocean;
        ocean.m_foamTexture = kFoamFile;
        // The amplitude, wind and time scale are looked for again in the three wave spectra below.
        ocean.m_amplitude = 2.0f;
        ocean.m_wind = 300.0f;
        ocean.m_timeScale = 0.25f;
        m_planet->createOcean(ocean);

        CPlanetSurface* surface = m_planet->getOceanSurface();
        ASSERT_NE(surface, nullptr) << s_shared->log();
        // The ocean has the planet's own radius; the sea level of 0.3 is not added to it.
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
        // The passes' programs call the helpers; the colour's scale from the sea level 0.3 is 1 / 0.2001 and the first
        // foam parameter 1 / 0.3001.
        std::string pixel;
        // The sources of the six subsystems are joined, so a helper or constant counts as found
        // when at least one pass has it.
        std::string vertex;
        for (std::uint32_t subsystem = 0; subsystem < 6; ++subsystem)
        {
            // Tested again because the EXPECT above reports a missing technique but does not stop
            // the test.
            if (CShaderTechnique* technique = target->getTechnique(subsystem))
            {
                pixel += technique->getPixelShader()->getSource().getBuffer();
                vertex += technique->getVertexShader()->getSource().getBuffer();
            }
        }
        // The constants are matched as text with six decimals, so a change in how numbers are
        // printed fails here as well as a change in value.
        for (const char* text : {"fluidScatteringColor(", "float4(4.997501, 0.000000, 0.000000, 0.000000)",
                                 "generateFoam(", "float4(3.332223, 0.990000, 30.000000, 0.010000)", "sampleSpectrumArrayPS("})
        {
            EXPECT_NE(pixel.find(text), std::string::npos) << text;
        }
        EXPECT_NE(vertex.find("sampleSpectrumArrayVS("), std::string::npos);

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
        // Entry k of these tables belongs to wave spectrum k and to slice k of both arrays; the
        // patches run from the largest to the smallest.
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
            // The ocean's amplitude multiplies each spectrum's own factor: 2 x 0.0312 = 0.0624 for
            // the first, 0.125 and 0.5 for the others.
            EXPECT_FLOAT_EQ(spectrum->m_amplitudeFactor, 2.0f * amplitudes[k]);
            EXPECT_FLOAT_EQ(spectrum->m_normalScale, scales[k]);
            EXPECT_FLOAT_EQ(spectrum->m_timeScale, 0.25f);
            EXPECT_FLOAT_EQ(spectrum->m_updateInterval, 0.05f);
            // The three spectra write to the same two textures and are told apart by the slice
            // alone, which must be k in both.
            EXPECT_EQ(spectrum->getDisplacementView()->getTexture(), m_planet->getSpectrumTexture());
            EXPECT_EQ(spectrum->getDisplacementSlice(), static_cast<std::int32_t>(k));
            EXPECT_EQ(spectrum->getNormalView()->getTexture(), m_planet->getSpectrumNormalTexture());
            EXPECT_EQ(spectrum->getNormalSlice(), static_cast<std::int32_t>(k));
        }
        // One past the last spectrum gives null and no failure.
        EXPECT_EQ(m_planet->getWaveSpectrum(3), nullptr);
        ASSERT_NE(m_planet->getNoiseSpectrum(), nullptr);
        EXPECT_EQ(m_planet->getNoiseSpectrum()->getManager(), m_fluid.get());
        EXPECT_FLOAT_EQ(m_planet->getNoiseSpectrum()->m_normalScale, 5.0f);
        ASSERT_NE(m_planet->getFoamTexture(), nullptr);
        // The sea level 0.3 replaces the default of -1 here too, the same value the pixel shader
        // text carries.
        EXPECT_FLOAT_EQ(m_planet->getOceanDesc().m_foamParameters.x, 1.0f / 0.3001f);

        // The fluid pipe advances and renders the new spectra.
        m_fluid->update(1.0f / 60.0f);
        // Runs after update, as in a drawn frame, here without a camera. The step of 1/60 is
        // shorter than the update interval of 0.05, yet the first spectrum's time must already
        // have moved.
        m_fluid->prepare(nullptr);
        EXPECT_GT(m_planet->getWaveSpectrum(0)->getTime(), 0.0f);
    }
} // namespace Orvane::Engine::Testing
