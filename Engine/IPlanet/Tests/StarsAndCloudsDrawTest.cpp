// Stars, cloud layers and gas giants on the stand-in: their materials compile through the planet compiler, and
// the textures a cloud node generates are read back. One device for the suite.

#include "IPlanet/Materials/CCompiledPlanetProceduralMaterial.h"
#include "IPlanet/Materials/CPlanetMaterialManager.h"
#include "IPlanet/Planets/CGasGiantPlanet.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Planets/CStar.h"
#include "IPlanet/Planets/CTerrestrialPlanet.h"
#include "IPlanet/Terrain/CTerrainGenerator.h"
#include "IPlanet/Terrain/CTerrainManager.h"
#include "IPlanet/Terrain/CTerrainNode.h"
#include "IPlanet/Terrain/CTerrainSurface.h"
#include "PlanetDrawFixture.h"

#include "IRenderer/TestSupport/ExceptionMessage.h"

#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Resources/CXML.h"
#include "IRenderer/3DRenderer/CShader.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstanceTarget.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterUser.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace StarsAndCloudsDrawDetail
    {
        // Gives each test its own scene and planet manager on the shared device, with helpers that
        // fetch a surface's compiled material, render a node's procedural textures on demand and
        // read them back as bytes. A test creates a planet, takes the root node of one face, calls
        // generate and only then bytes, since the textures hold nothing to judge before they are
        // rendered.
        class StarsAndCloudsDraw : public PlanetMaterialDraw
        {
        protected:
            void SetUp() override
            {
                PlanetMaterialDraw::SetUp();
                m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), renderer(), &m_entities));
                // The planet sky is not drawn here: a stand-in of its name spares its compilation.
                m_sky = CRefPtr<CCompiledMaterial>::adopt(
                    new CCompiledMaterial(CNameTag(CPlanetMaterialManager::SkyMaterialName), renderer()));
                m_manager = CRefPtr<CPlanetManager>::adopt(new CPlanetManager(m_scene.get(), nullptr, false));
            }

            // Releases in the reverse order of SetUp: the manager before the scene it was built
            // on, and the base fixture last, after everything that was given its renderer.
            void TearDown() override
            {
                m_manager = nullptr;
                m_sky = nullptr;
                m_scene = nullptr;
                PlanetMaterialDraw::TearDown();
            }

            // Radius 100 keeps the numbers small; the star test's camera at 400 is then 300 above
            // the surface.
            static SPlanetDesc desc()
            {
                SPlanetDesc d;
                d.m_radius = 100.0f;
                return d;
            }

            // Returns null on failure instead of stopping the test, because the fatal ASSERT
            // macros only work in functions returning void. Callers that go on to use the material
            // have to check the result themselves.
            CCompiledPlanetProceduralMaterial* procedural(CPlanetSurface* surface) const
            {
                EXPECT_NE(surface, nullptr);
                auto* compiled = surface != nullptr
                                     ? dynamic_cast<CCompiledPlanetProceduralMaterial*>(surface->getDesc().m_material.get())
                                     : nullptr;
                EXPECT_NE(compiled, nullptr) << s_shared->log();
                return compiled;
            }

            // The cull mode of the first subsystem that has render states.
            static std::uint32_t cullMode(const CCompiledMaterial& compiled)
            {
                for (std::uint32_t i = 0; i < CCompiledMaterial::SubsystemCount; ++i)
                {
                    if (CRasterStateBlock* raster = compiled.getRasterState(i))
                    {
                        SRasterStateDesc d;
                        raster->getDescription(d);
                        return d.m_cullMode;
                    }
                }
                // No state found: a value that matches none of the modes 0, 1 and 2 the tests
                // expect, so a material without render states fails the comparison.
                return 0xFFFFFFFFu;
            }

            // Renders the procedural textures of the node (the first `count` entries) as the generation pipe does.
            void generate(CTerrainNode* node, std::uint32_t count = 2)
            {
                CTerrainGenerator* generator = m_manager->getTerrainManager()->getGenerator();
                // Filled by value under the lock, so nothing from the request list is touched once
                // the lock is released.
                SPatchFrame frame;
                bool found = false;
                {
                    // Held only for the search. The rendering below needs just the copied frame,
                    // so the request list is not blocked meanwhile.
                    std::lock_guard lock(generator->getLock());
                    CArray<STerrainGenRequest*>& requests = generator->getTextureRequests();
                    // The node must still have a texture request waiting, since its place on the
                    // planet is taken from there; the search ends at the first match.
                    for (std::uint64_t i = 0; i < requests.getSize() && !found; ++i)
                    {
                        if (requests[i]->m_node == node)
                        {
                            frame = requests[i]->m_place.computeFrame();
                            found = true;
                        }
                    }
                }
                // A fatal failure leaves only this function, not the test. That is why the callers
                // wrap generate in ASSERT_NO_FATAL_FAILURE, without which they would go on to read
                // textures that were never rendered.
                ASSERT_TRUE(found);
                auto* material = dynamic_cast<CCompiledPlanetProceduralMaterial*>(node->getSurface()->getPlanetSurface()->getDesc().m_material.get());
                ASSERT_NE(material, nullptr);
                // Index 0 is the density and index 1 the normals with the density in w. A count of
                // 1 renders the density alone.
                for (std::uint32_t j = 0; j < count; ++j)
                {
                    ASSERT_NE(node->getProceduralTexture(j), nullptr) << j;
                    material->renderTexture(node, node->getProceduralTexture(j), j, frame.m_mapOrigin, frame.m_mapRight,
                                            frame.m_mapForward, frame.m_planetOrigin, frame.m_planetRight, frame.m_planetForward,
                                            SVec4DF(0.0f, 0.0f, 0.0f, 0.0f));
                }
            }

            // The RGBA8 texels of a procedural texture.
            static std::vector<std::uint8_t> bytes(CRenderTargetView* view)
            {
                CRefPtr<CTextureDataView> data =
                    renderer()->getTextureManager()->createTextureDataView(CNameTag(), STextureDataViewDesc(), view->getTexture());
                CRefPtr<C2DImage> image = data->read();
                // 512 x 512 texels of 4 bytes, 1048576 in all. normalStats relies on two such
                // arrays having the same size, as it indexes both with one counter.
                EXPECT_EQ(image->getDataSize(), 512u * 512u * 4u);
                // Copies the pixels, so the result stays valid after the image and the data view
                // are released on return.
                return std::vector<std::uint8_t>(image->getPixels(), image->getPixels() + image->getDataSize());
            }

            // Whether any pixel program of the compiled material has the text.
            static bool pixelProgramsHave(const CCompiledMaterial& compiled, const char* text)
            {
                CCompiledMaterialTarget* target = compiled.getTarget(5).get();
                // The null test is part of the loop condition, so a missing target ends the search
                // at once with false.
                for (std::uint32_t i = 0; target != nullptr && i < CCompiledMaterial::SubsystemCount; ++i)
                {
                    // A subsystem may lack a technique or a pixel shader; such entries are skipped
                    // before the source text is read.
                    CShaderTechnique* technique = target->getTechnique(i);
                    if (technique != nullptr && technique->getPixelShader() != nullptr &&
                        std::string(technique->getPixelShader()->getSource().getBuffer()).find(text) != std::string::npos)
                    {
                        return true;
                    }
                }
                return false;
            }

            // The tests that generate textures or read node parameters go through this one node,
            // the root of face 2, so they judge a single patch and not the whole planet.
            static CTerrainNode* root(CPlanetSurface* surface) { return surface->getFace(2)->getRoot(); }

            static bool startsWith(const CCompiledMaterial& compiled, const std::string& prefix)
            {
                // Searching backwards from position 0 can match only at the very start, so a
                // prefix that occurs later in the name does not count.
                return std::string(compiled.getName().getString().getBuffer()).rfind(prefix, 0) == 0;
            }

            // Declared first and therefore destroyed last, as the scene is given its address.
            CEntityManager m_entities{1};
            CRefPtr<CScene> m_scene;
            CRefPtr<CCompiledMaterial> m_sky;
            CRefPtr<CPlanetManager> m_manager;
        };

        // Worst cases over a whole texture, so that one bad texel is enough to fail a test. The
        // starting values are the perfect ones: no error, nothing tilted and z at 1.
        struct SNormalStats
        {
            // Largest distance of a decoded normal's length from 1, whether too long or too short.
            float worstLength = 0.0f;
            // Largest difference between the two stored densities, as a fraction of the full byte
            // range.
            float worstDensity = 0.0f;
            // Number of texels whose normal leans more than about 18 degrees from +z. The cloud
            // test wants over a twentieth of them: 262144 / 20, so more than 13107.
            std::size_t tilted = 0;
            float minZ = 1.0f;
        };

        // Decodes the cloud texture's normals and compares its w with the density texture's first channel.
        SNormalStats normalStats(const std::vector<std::uint8_t>& cloud, const std::vector<std::uint8_t>& density)
        {
            SNormalStats stats;
            for (std::size_t i = 0; i < cloud.size() / 4; ++i)
            {
                // Maps a byte from 0..255 to -1..1: 0 gives -1 and 255 gives 1. No byte gives
                // exactly 0, as 127 and 128 land at about -0.004 and 0.004, so even correct unit
                // normals read back slightly off length and the tests allow 0.02.
                const float x = cloud[i * 4] / 255.0f * 2.0f - 1.0f;
                const float y = cloud[i * 4 + 1] / 255.0f * 2.0f - 1.0f;
                const float z = cloud[i * 4 + 2] / 255.0f * 2.0f - 1.0f;
                stats.worstLength = std::max(stats.worstLength, std::fabs(std::sqrt(x * x + y * y + z * z) - 1.0f));
                // The subtraction is done in float, so a density above w does not wrap around. The
                // tests' limit of 1.5 / 255 lets the two differ by one byte step but not by two.
                stats.worstDensity =
                    std::max(stats.worstDensity, std::fabs(static_cast<float>(cloud[i * 4 + 3]) - density[i * 4]) / 255.0f);
                stats.tilted += z < 0.95f ? 1 : 0;
                stats.minZ = std::min(stats.minZ, z);
            }
            return stats;
        }

        // Lowest and highest value of the first channel, as the step of 4 skips the others. An
        // empty input would give {255, 0}, whose difference is negative and fails the callers'
        // checks for spread.
        std::pair<std::uint8_t, std::uint8_t> range(const std::vector<std::uint8_t>& texels)
        {
            std::uint8_t low = 255;
            std::uint8_t high = 0;
            for (std::size_t i = 0; i < texels.size(); i += 4)
            {
                low = std::min(low, texels[i]);
                high = std::max(high, texels[i]);
            }
            return {low, high};
        }
    } // namespace StarsAndCloudsDrawDetail

    using namespace StarsAndCloudsDrawDetail;

    // Follows a cloud layer from its description to its pixels: the compiled material's states and
    // entries first, then the rendered density and the normals.
    TEST_F(StarsAndCloudsDraw, CloudLayerGeneratesAVaryingDensityAndItsUnitNormals)
    {
        CRefPtr<CTerrestrialPlanet> earth = m_manager->createTerrestrialPlanet(CNameTag("earth"), desc());
        // Turns a thrown exception into text, so that a material that fails to compile shows its
        // message next to the shader log.
        ASSERT_EQ(messageOf([&] { earth->createClouds(SPlanetCloudDesc()); }), "no exception") << s_shared->log();
        CCompiledPlanetProceduralMaterial* clouds = procedural(earth->getCloudSurface());
        ASSERT_NE(clouds, nullptr);
        EXPECT_TRUE(startsWith(*clouds, "_orvane_cpggm_earth_cloud_")) << clouds->getName().getString().getBuffer();
        // Blended and seen from both sides.
        EXPECT_EQ(clouds->getBlendMode(), 1);
        EXPECT_EQ(cullMode(*clouds), 0u);
        for (std::uint32_t j = 0; j < 2; ++j)
        {
            EXPECT_EQ(clouds->getEntry(j).m_textureSize, 512) << j;
            EXPECT_EQ(clouds->getEntry(j).m_pixelFormat, 28) << j;
            EXPECT_NE(clouds->getEntry(j).m_technique, nullptr) << j;
        }
        // Size 0 marks an entry without a texture, so the layer has exactly the two textures that
        // generate renders by default.
        EXPECT_EQ(clouds->getEntry(2).m_textureSize, 0);

        // A description carrying a compiled material builds no graph and binds the same two textures.
        CRefPtr<CTerrestrialPlanet> mars = m_manager->createTerrestrialPlanet(CNameTag("mars"), desc());
        SPlanetCloudDesc given;
        // Reuses the material compiled for the other planet; the pointer comparison below proves
        // that it was taken as it is and not compiled again.
        given.m_material = clouds;
        mars->createClouds(given);
        EXPECT_EQ(mars->getCloudSurface()->getDesc().m_material.get(), clouds);
        EXPECT_EQ(mars->getCloudSurface()->getDesc().m_textureBindingCount, 2u);
        mars = nullptr;

        CTerrainNode* node = root(earth->getCloudSurface());
        ASSERT_NO_FATAL_FAILURE(generate(node));
        const std::vector<std::uint8_t> density = bytes(node->getProceduralTexture(0));
        const auto [low, high] = range(density);
        // Bytes are promoted to int before the subtraction. The spread has to exceed 64 of 255
        // steps, about a quarter of the range, which a flat texture cannot reach.
        EXPECT_GT(high - low, 64) << "clouds and clear sky: " << int(low) << " to " << int(high);
        const SNormalStats normals = normalStats(bytes(node->getProceduralTexture(1)), density);
        EXPECT_LE(normals.worstLength, 0.02f);
        EXPECT_LE(normals.worstDensity, 1.5f / 255.0f) << "w carries the density";
        // Over one height unit the cloud edges tilt the normals well away from +z.
        EXPECT_GT(normals.tilted, density.size() / 4 / 20);
        earth = nullptr;
    }

    // Puts an opaque and a transparent layer on one planet, compares their render states and
    // shaders, then checks that the opaque layer's normals stay almost flat.
    TEST_F(StarsAndCloudsDraw, GasGiantLayersCullByTransparencyAndStaySmooth)
    {
        CRefPtr<CGasGiantPlanet> giant = m_manager->createGasGiant(CNameTag("jove"), desc());
        SGasGiantCloudLayerDesc opaque;
        SGasGiantCloudLayerDesc transparent;
        transparent.m_transparent = true;
        giant->createCloudLayer(0, opaque);
        giant->createCloudLayer(1, transparent);
        CCompiledPlanetProceduralMaterial* bands = procedural(giant->getLayerSurface(0));
        CCompiledPlanetProceduralMaterial* haze = procedural(giant->getLayerSurface(1));
        ASSERT_TRUE(bands && haze);
        EXPECT_TRUE(startsWith(*bands, "_orvane_cpggm_jove_cloud_"));
        // Both layers belong to the same planet and share the name prefix, so the rest of the name
        // has to tell their materials apart.
        EXPECT_NE(bands->getName(), haze->getName());
        EXPECT_EQ(bands->getBlendMode(), 0);
        // The opaque layer culls one side, while the transparent one has culling mode 0 and blend
        // mode 1, the same pair as the terrestrial cloud layer.
        EXPECT_EQ(cullMode(*bands), 2u);
        EXPECT_EQ(haze->getBlendMode(), 1);
        EXPECT_EQ(cullMode(*haze), 0u);
        // Only the transparent layer fades with the camera distance: 1 - 2^(-0.001 d).
        EXPECT_TRUE(pixelProgramsHave(*haze, "exp2("));
        // Looks for the fade in the program text. The fade reaches one half at a distance of 1000,
        // where 1 - 2^(-1) = 0.5.
        EXPECT_FALSE(pixelProgramsHave(*bands, "exp2("));

        CTerrainNode* node = root(giant->getLayerSurface(0));
        ASSERT_NO_FATAL_FAILURE(generate(node));
        const std::vector<std::uint8_t> density = bytes(node->getProceduralTexture(0));
        const auto [low, high] = range(density);
        EXPECT_GT(high - low, 16);
        // A planet-sized extent: the same density steps leave the normals at +z.
        const SNormalStats normals = normalStats(bytes(node->getProceduralTexture(1)), density);
        EXPECT_LE(normals.worstLength, 0.02f);
        EXPECT_LE(normals.worstDensity, 1.5f / 255.0f);
        // At least 0.98 means that no normal leans more than about 11.5 degrees, whereas the
        // terrestrial clouds must have many beyond 18.
        EXPECT_GE(normals.minZ, 0.98f);
        giant = nullptr;
    }

    // Renders three layers that differ step by step: the defaults, then noises 1 and 2 changed,
    // then the same with a strength of 1. The first two must match byte for byte and the third
    // must not, which shows that the changed noises do matter once a strength lets them in.
    TEST_F(StarsAndCloudsDraw, WithoutStrengthsOnlyTheFirstNoiseShapesTheDensity)
    {
        CRefPtr<CGasGiantPlanet> giant = m_manager->createGasGiant(CNameTag("saturn"), desc());
        SGasGiantCloudLayerDesc plain;
        SGasGiantCloudLayerDesc otherNoises = plain;
        // Starts at 1, leaving noise 0 as in the plain layer, so any difference between the first
        // two densities could come only from noises 1 and 2.
        for (std::uint32_t k = 1; k < 3; ++k)
        {
            otherNoises.m_noiseScale[k] = SVec3DF(5.0f, 3.0f, 7.0f);
            otherNoises.m_noiseOctaves[k] = 2;
            otherNoises.m_noiseWeight[k] = 0.9f;
        }
        SGasGiantCloudLayerDesc chained = otherNoises;
        // The only change from otherNoises, so the difference between the last two densities is
        // due to this strength.
        chained.m_noiseStrength[0] = 1.0f;
        giant->createCloudLayer(0, plain);
        giant->createCloudLayer(1, otherNoises);
        giant->createCloudLayer(2, chained);
        std::vector<std::uint8_t> densities[3];
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            CTerrainNode* node = root(giant->getLayerSurface(i));
            // Only the density is compared, so the normals are not rendered.
            ASSERT_NO_FATAL_FAILURE(generate(node, 1));
            densities[i] = bytes(node->getProceduralTexture(0));
        }
        EXPECT_TRUE(densities[0] == densities[1]) << "noises 1 and 2 are multiplied by 0";
        EXPECT_FALSE(densities[1] == densities[2]) << "a strength chains noise 1 into noise 0";
        giant = nullptr;
    }

    // Checks the culling mode read from the star's XML, then that the intensity reaches a terrain
    // node's material parameter only through update.
    TEST_F(StarsAndCloudsDraw, StarCompilesItsEmissiveMaterialAndColoursItsNodes)
    {
        // The value is matched with its case: "Front" gives mode 1, while "front" is not
        // recognised as the same word and ends up with mode 2.
        const struct
        {
            const char* culling;
            std::uint32_t mode;
        } cases[] = {{"None", 0}, {"Front", 1}, {"front", 2}};
        std::vector<CRefPtr<CStar>> stars;
        for (const auto& c : cases)
        {
            const std::string text = std::string("<Star><Material><Culling Value='") + c.culling + "'/></Material></Star>";
            CXML xml(text.c_str(), static_cast<std::uint32_t>(text.size()));
            // Kept in the vector so that all three stars exist together, under the same name, when
            // their materials are compared.
            stars.push_back(m_manager->createStar(CNameTag("sun"), desc()));
            stars.back()->setIntensity(2.0);
            stars.back()->createSurface(nullptr, *xml.getRoot());
            CCompiledPlanetProceduralMaterial* compiled = procedural(stars.back()->getSurface());
            ASSERT_NE(compiled, nullptr) << c.culling;
            EXPECT_TRUE(startsWith(*compiled, "_orvane_cstarm_sun_surf_")) << compiled->getName().getString().getBuffer();
            EXPECT_EQ(cullMode(*compiled), c.mode) << c.culling;
            // Emissive, unlit: drawn by the deferred runtime.
            EXPECT_EQ(compiled->getRuntime(), 2);
            EXPECT_EQ(compiled->getFlags() & 1u, 1u);
        }
        // These two stars share name, description and intensity and differ only in culling, so
        // their materials must not share a name.
        EXPECT_NE(stars[0]->getSurface()->getDesc().m_material->getName(), stars[1]->getSurface()->getDesc().m_material->getName());

        // The nodes an update visits take the colour of the star's intensity then.
        CStar& star = *stars[0];
        // Reads the star's colour from the node's material instance, taking the first target that
        // knows the hashed parameter name. If nothing is found the result stays at -1 in each
        // component, which none of the expectations below accepts.
        const auto parameter = [](CTerrainNode* node) {
            CCompiledMaterialInstance* instance = node->getMaterialInstance();
            EXPECT_NE(instance, nullptr);
            CCompiledMaterialParameter* found = nullptr;
            for (std::uint64_t i = 0; instance != nullptr && i < instance->getTargets().getSize() && found == nullptr; ++i)
            {
                found = instance->getTargets()[i]->findParameter(hashString(CStar::ColorParameterName));
            }
            EXPECT_NE(found, nullptr);
            SVec4DF value(-1.0f, -1.0f, -1.0f, -1.0f);
            // The cast of a null pointer gives null, so this also covers a parameter that was not
            // found.
            if (auto* user = dynamic_cast<CCompiledMaterialParameterUser*>(found))
            {
                std::memcpy(&value, user->getValue(), sizeof(value));
            }
            return value;
        };
        CTerrainNode* node = root(star.getSurface());
        CRefPtr<CPerspectiveCamera> camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag());
        camera->setPosition(SVec3DD(0.0, 400.0, 0.0));
        // The intensity was set to 2 before the surface was created, yet the node still shows 1,
        // because only an update passes it on.
        EXPECT_EQ(parameter(node).w, 1.0f) << "the default until the star reaches the node";
        star.update(camera.get(), 0.016f);
        EXPECT_NEAR(parameter(node).x, 2.0f, 1e-3f);
        EXPECT_EQ(parameter(node).w, 2.0f);
        // The new intensity has to show after the next update, so a colour written just once per
        // node would fail here.
        star.setIntensity(5.0);
        star.update(camera.get(), 0.016f);
        EXPECT_NEAR(parameter(node).y, 5.0f, 1e-3f);
        EXPECT_EQ(parameter(node).w, 5.0f);
        camera = nullptr;
        // Releases the stars while the manager and scene still exist. The reference star refers
        // into this vector and must not be used afterwards.
        stars.clear();
    }
} // namespace Orvane::Engine::Testing
