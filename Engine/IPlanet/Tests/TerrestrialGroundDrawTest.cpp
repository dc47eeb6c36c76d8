// Terrestrial ground with layers on the stand-in: the layer materials, the layer table and its rules built from the
// description, and the planet on screen through the standard pipeline. One device for the suite.
#include "PlanetDrawFixture.h"
#include "SphereViewTestSupport.h"

#include "IPlanet/Materials/CCompiledPlanetLayeredMaterial.h"
#include "IPlanet/Materials/CPlanetLayeredMaterial.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Planets/CTerrestrialPlanet.h"
#include "IPlanet/Terrain/CTerrainGeneratorPipe.h"
#include "IPlanet/Terrain/CTerrainManager.h"
#include "IPlanet/Textures/CPlanetLayerTable.h"

#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNodeLink.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CRenderMaterial.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeNoises.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeParameters.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/ISceneGraph.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Pipes/Fluids/CFluidPipe.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"
#include "ISceneGraph/Pipes/PostPasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace TerrestrialGroundDrawTestDetail
    {
        constexpr std::uint32_t kScreen = 256;

        // Every node a graph reaches from a node, inputs first.
        void collect(CMaterialNode* node, std::set<CMaterialNode*>& found)
        {
            if (node == nullptr || !found.insert(node).second)
            {
                return;
            }
            for (std::uint32_t i = 0; i < node->getInputCount(); ++i)
            {
                collect(node->getInputSource(i), found);
            }
        }

        // The names of the variable parameters an input's graph reads.
        std::set<std::string> variablesOf(CMaterialTarget* target, const char* input)
        {
            std::set<std::string> names;
            CRefPtr<CMaterialNodeLink> link = target->getInputLink(CNameTag(input));
            if (!link)
            {
                return names;
            }
            std::set<CMaterialNode*> nodes;
            collect(link->getSource(), nodes);
            for (CMaterialNode* node : nodes)
            {
                if (auto* variable = dynamic_cast<CMaterialNodeVariableVectorParameter*>(node))
                {
                    names.insert(variable->m_name.getBuffer());
                }
            }
            return names;
        }

        class TerrestrialGroundDraw : public PlanetSceneDraw
        {
        protected:
            static void SetUpTestSuite()
            {
                PlanetSceneDraw::SetUpTestSuite();
                if (renderer() == nullptr)
                {
                    return;
                }
                // Two slices each: flat normals; a dark and a glowing emissive slice.
                s_normals =
                    textureArray("groundDrawNormals", SColorF(0.5f, 0.5f, 1.0f, 1.0f), SColorF(0.5f, 0.5f, 1.0f, 1.0f));
                s_glow =
                    textureArray("groundDrawGlow", SColorF(0.0f, 0.0f, 0.0f, 1.0f), SColorF(0.2f, 0.6f, 0.4f, 1.0f));
            }

            static void TearDownTestSuite()
            {
                if (s_view != nullptr && s_view->chain != nullptr)
                {
                    renderer()->setSwapChain(nullptr);
                    s_view->chain->release();
                }
                delete s_view;
                s_view = nullptr;
                s_normals = nullptr;
                s_glow = nullptr;
                PlanetSceneDraw::TearDownTestSuite();
            }

            void TearDown() override
            {
                closeScene();
                PlanetSceneDraw::TearDown();
            }

            // The planets and their manager, and the sun; the suite's scene and pipeline stay, with the fluid pipe
            // running again.
            void closeScene()
            {
                if (m_pipe != nullptr)
                {
                    m_pipe->getFluid()->m_enabled = true;
                }
                if (m_sun)
                {
                    m_scene->getRootNode()->removeChild(m_sun.get());
                    m_sun = nullptr;
                }
                for (CRefPtr<CTerrestrialPlanet>& planet : m_planets)
                {
                    if (planet->getNode()->getParent() != nullptr)
                    {
                        planet->getNode()->getParent()->removeChild(planet->getNode());
                    }
                }
                m_planets.clear();
                m_manager = nullptr;
            }

            // A planet manager with CPU generation or not in the suite's scene: a window of 256 x 256 and, unless
            // asked not to, the standard pipeline (made once: it is the costly part) with the manager's generation
            // pipe under it. The camera's field of view is 60 degrees.
            void makeScene(bool useCPUGeneration, bool withPipeline = true)
            {
                if (s_view == nullptr)
                {
                    s_view = new SView;
                    s_view->scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), renderer(), &s_view->entities));
                }
                if (withPipeline && !s_view->pipe)
                {
                    s_view->chain = new CRecordingSwapChain(kScreen, kScreen);
                    renderer()->setSwapChain(s_view->chain);
                    s_view->scene->getPipeManager()->createStandardRenderingPipe(
                        s_view->pipe, CNameTag("GroundDrawPipeline"), CString(""));
                    ASSERT_TRUE(s_view->pipe);
                    s_view->camera = s_view->scene->getResourceManager()->createPerspectiveCamera(CNameTag());
                    s_view->camera->setFieldOfView(static_cast<float>(M_PI / 3.0));
                    s_view->camera->setAspectRatio(1.0f);
                    s_view->camera->setNearPlane(1.0f);
                    s_view->camera->setFarPlane(2000.0f);
                    s_view->camera->m_useAutoExposure = false;
                    s_view->scene->setCamera(s_view->camera.get());
                    s_view->screen = PostPasses::createTarget(renderer(), kScreen, kScreen, PostPasses::FormatRGBA32F);
                }
                m_scene = s_view->scene.get();
                m_pipe = s_view->pipe.get();
                m_camera = s_view->camera.get();
                m_manager = CRefPtr<CPlanetManager>::adopt(
                    new CPlanetManager(m_scene, withPipeline ? m_pipe : nullptr, useCPUGeneration));
            }

            // A sun shining down +z from behind the camera (the ocean is lit; emissive ground glows anyway).
            void addSun()
            {
                const SVec3DF direction(0.0f, 0.0f, 1.0f);
                m_sun = CRefPtr<CInfiniteLight>::adopt(new CInfiniteLight(CNameTag(), m_scene, direction, 2));
                m_sun->setManager(&s_view->entities);
                m_sun->setCutoffIntensity(1e-9);
                m_sun->setIntensity(10.0);
                // Its plane moves with it: far out along the direction, it lights what lies before it.
                m_sun->setPosition(SVec3DD(0.0, 0.0, 1000.0));
                m_scene->getRootNode()->addChild(m_sun.get());
            }

            CTerrestrialPlanet* planet(const char* name, bool createFaces = true)
            {
                SPlanetDesc desc;
                desc.m_radius = 100.0f;
                desc.m_createTerrainFaces = createFaces;
                m_planets.push_back(m_manager->createTerrestrialPlanet(CNameTag(name), desc));
                return m_planets.back().get();
            }

            // One drawn frame of the engine: the scene, the planets, then the pipeline into the screen target.
            // True when the terrain is complete.
            bool frame()
            {
                const float dt = 1.0f / 60.0f;
                m_scene->update(dt);
                const bool complete = m_manager->update(m_camera, dt);
                m_pipe->update(dt);
                m_pipe->prepare(m_camera);
                PostPasses::bindTarget(renderer(), s_view->screen.get());
                renderer()->clear(true, false, false, SColorF(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
                m_pipe->render(m_camera);
                renderer()->bindDefaultRenderTargets();
                waitForDrawing();
                return complete;
            }

            // The terrain settled undrawn, then the screen's texels: two drawn frames show what the last update
            // made (the first frame the pipeline draws of a scene is not yet what it draws from then on).
            std::vector<float> settledImage(std::uint32_t& frames)
            {
                bool complete = false;
                frames = settleUndrawn(*m_scene, *m_manager, *m_pipe, *m_camera, complete);
                EXPECT_TRUE(complete) << "after " << frames << " frames";
                frame();
                frame();
                return readBack(s_view->screen.get());
            }

            // The suite's scene, made by the first test that draws.
            struct SView
            {
                CEntityManager entities{1};
                CRefPtr<CScene> scene;
                CRecordingSwapChain* chain = nullptr;
                CRefPtr<CStandardRenderingPipe> pipe;
                CRefPtr<CPerspectiveCamera> camera;
                CRefPtr<CRenderTargetView> screen;
            };

            static inline SView* s_view = nullptr;
            static inline CRefPtr<CTexture> s_normals;
            static inline CRefPtr<CTexture> s_glow;

            CScene* m_scene = nullptr;
            CStandardRenderingPipe* m_pipe = nullptr;
            CPerspectiveCamera* m_camera = nullptr;
            CRefPtr<CPlanetManager> m_manager;
            CRefPtr<CInfiniteLight> m_sun;
            std::vector<CRefPtr<CTerrestrialPlanet>> m_planets;
        };

        CXML document(const std::string& text)
        {
            return CXML(text.c_str(), static_cast<std::uint32_t>(text.size()));
        }

        // A ground of 64-texel height maps and three depth levels whose heights are octaves of noise of the
        // direction from the planet's centre; its graph is taken apart when it goes.
        struct SNoisyGround
        {
            explicit SNoisyGround(std::uint32_t octaves)
                : m_position(CMaterialManager::getCurrent()->createVariableVectorParameterNode()),
                  m_fbm(CMaterialManager::getCurrent()->createFbmNode())
            {
                m_position->m_name = "planetPosWorld";
                m_fbm->m_octaves = octaves;
                m_fbm->setInput(0, m_position.get(), TMaterialValueType::SameAsSource);
                m_desc.m_heightNode = CRefPtr<CMaterialNode>(m_fbm.get());
                m_desc.m_heightmapSize = 64;
                m_desc.m_maxDepthLevel = 3;
            }

            ~SNoisyGround()
            {
                m_desc.m_heightNode = nullptr;
                m_fbm->disconnect();
                m_position->disconnect();
            }

            SNoisyGround(const SNoisyGround&) = delete;
            SNoisyGround& operator=(const SNoisyGround&) = delete;

            CRefPtr<CMaterialNodeVariableVectorParameter> m_position;
            CRefPtr<CMaterialNodeFbm> m_fbm;
            SPlanetGroundDesc m_desc;
        };
    } // namespace TerrestrialGroundDrawTestDetail

    using namespace TerrestrialGroundDrawTestDetail;

    TEST_F(TerrestrialGroundDraw, LayersAndRulesComeFromTheDescription)
    {
        CXML xml = document(
            "<Planet><Layers>"
            "<Layer ID='2' NormalTexPack='groundDrawNormals:1' EmissiveTexPack='groundDrawGlow:1'"
            " RoughnessInAlpha='1' DiffuseTexPack='groundDrawGlow:1'/>"
            "<Group><Layer ID='0' NormalTexPack='groundDrawNormals' EmissiveTexPack='groundDrawGlow:0'"
            " RoughnessValue='0.5'><Tiling>2</Tiling></Layer></Group>"
            "<Layer ID='-1' NormalTexPack='missing:3'/>"
            "</Layers><Rules>"
            "<Biome ID='1'><Rule ID='0' Layer1='0' AltMin='0.1' AltMinDelta='0.2' AltMax='0.9' AltMaxDelta='0.1'"
            " SlopeMin='0.05' SlopeMinDelta='0.1' SlopeMax='0.8' SlopeMaxDelta='0.3'/>"
            "<Rule ID='1' ParentID='0' Layer1='0' Layer2='2'/><Rule ID='-1' Layer1='9'/></Biome>"
            "<Biome ID='-1'><Rule ID='0' Layer1='9'/></Biome>"
            "</Rules></Planet>");
        SPlanetGroundMaterialSection section;
        section.m_illumColor = SVec4DF(0.0f, 0.0f, 0.0f, 0.5f);
        CPlanetLayeredMaterial material(false);
        material.m_settings.m_materialSettings.m_cullMode = 0;
        material.m_settings.m_materialSettings.m_wireframe = 1;
        addGroundLayers(*xml.getRoot(), material, *renderer()->getMaterialManager(), section);

        // Layers 0 (nested below Layers) and 2; the -1 layer with its unknown texture skipped silently.
        const CPlanetLayerTable& table = material.getLayerTable();
        EXPECT_EQ(table.getLayerSlotCount(), 3u);
        EXPECT_FALSE(table.isLayerSlotTaken(1));
        for (std::int32_t id : {0, 2})
        {
            CRenderMaterial* layer = table.getLayer(id);
            ASSERT_NE(layer, nullptr) << id;
            EXPECT_EQ(layer->m_settings.m_cullMode, 0u) << "the ground's render settings";
            EXPECT_EQ(layer->m_settings.m_wireframe, 1u);
            CMaterialTarget* target = layer->getOrCreateTarget(5).get();
            for (const char* input : {"Diffuse", "Normal", "Specular", "SpecPower", "Emissive"})
            {
                EXPECT_TRUE(target->getInputLink(CNameTag(input))) << id << " " << input;
            }
            // Every texture blend reads the terrain noise; the illumination colour adds the altitude term.
            EXPECT_EQ(variablesOf(target, "Normal"), std::set<std::string>{"_orvane_noise"});
            EXPECT_EQ(variablesOf(target, "Emissive"), (std::set<std::string>{"_orvane_altitude", "_orvane_noise"}));
        }
        // Without a diffuse texture the diffuse is the colour alone; roughness from the diffuse's alpha or the value.
        EXPECT_TRUE(variablesOf(table.getLayer(0)->getOrCreateTarget(5).get(), "Diffuse").empty());
        EXPECT_EQ(variablesOf(table.getLayer(2)->getOrCreateTarget(5).get(), "SpecPower"),
                  std::set<std::string>{"_orvane_noise"});
        EXPECT_TRUE(variablesOf(table.getLayer(0)->getOrCreateTarget(5).get(), "SpecPower").empty());

        // Biome 1's rules with their bands; Layer2 -1 paints Layer1; biome -1 and rule -1 skipped.
        const SPlanetWeightRule* root = table.getRule(1, 0);
        ASSERT_NE(root, nullptr);
        const float altitude[4] = {0.1f, 0.3f, 0.8f, 0.9f};
        const float slope[4] = {0.05f, 0.15f, 0.5f, 0.8f};
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_FLOAT_EQ(root->m_altitude[k], altitude[k]) << k;
            EXPECT_FLOAT_EQ(root->m_slope[k], slope[k]) << k;
        }
        EXPECT_EQ(root->m_layer1, 0);
        EXPECT_EQ(root->m_layer2, 0);
        const SPlanetWeightRule* child = table.getRule(1, 1);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->m_parent, 0u);
        EXPECT_EQ(child->m_layer2, 2);
        EXPECT_EQ(table.getRuleSlotCount(1), 2u);
        EXPECT_EQ(table.getRuleSlotCount(0), 0u);
    }

    // Without any EmissiveTexPack no layer gets an emissive input; without an illumination colour no altitude term.
    TEST_F(TerrestrialGroundDraw, EmissiveChannelOnlyWithEmissiveTextures)
    {
        const SPlanetGroundMaterialSection section;
        for (const char* emissive : {"", " EmissiveTexPack='groundDrawGlow:1'"})
        {
            CXML xml = document(std::string("<Planet><Layers><Layer ID='0' NormalTexPack='groundDrawNormals:0'") +
                                emissive + "/></Layers></Planet>");
            CPlanetLayeredMaterial material(false);
            addGroundLayers(*xml.getRoot(), material, *renderer()->getMaterialManager(), section);
            CMaterialTarget* target = material.getLayerTable().getLayer(0)->getOrCreateTarget(5).get();
            EXPECT_EQ(static_cast<bool>(target->getInputLink(CNameTag("Emissive"))), *emissive != '\0') << emissive;
            if (*emissive != '\0')
            {
                EXPECT_EQ(variablesOf(target, "Emissive"), std::set<std::string>{"_orvane_noise"});
            }
        }
    }

    // Without faces the ground is for CPU heights alone, even on a renderer: the layers, rules and emissive
    // entries are not read (these would fail), nothing is made for the GPU, the surface has no faces.
    TEST_F(TerrestrialGroundDraw, WithoutFacesTheGroundIsCPUOnly)
    {
        ASSERT_NO_FATAL_FAILURE(makeScene(false, false));
        CXML xml = document("<Planet><Layers><Layer ID='0' NormalTexPack='nowhere:0'/></Layers>"
                            "<Rules><Biome ID='7'><Rule ID='0' Layer1='3'/></Biome></Rules></Planet>");
        CTerrestrialPlanet* bare = planet("faceless", false);
        SPlanetGroundDesc ground;
        ground.m_heightNode = CRefPtr<CMaterialNode>(makeConstantFloatNode(0.5f).get());
        bare->createGround(ground, *xml.getRoot());
        CPlanetSurface* surface = bare->getGroundSurface();
        ASSERT_NE(surface, nullptr);
        EXPECT_FALSE(surface->getDesc().m_createFaces);
        auto* compiled = dynamic_cast<CCompiledPlanetLayeredMaterial*>(surface->getDesc().m_material.get());
        ASSERT_NE(compiled, nullptr);
        EXPECT_TRUE(compiled->m_heightGenerator);
        EXPECT_FALSE(compiled->m_heightTechnique);
        EXPECT_FALSE(compiled->getTargetExact(5));
        EXPECT_FALSE(compiled->m_layerTableTexture);
        EXPECT_NEAR(bare->getGroundRadius(SVec3DD(0.0, 300.0, 0.0)), 96.4 + 6.0, 1e-4);
    }

    TEST_F(TerrestrialGroundDraw, BadLayersFailAndLeaveNoGround)
    {
        struct SCase
        {
            const char* layers;
            const char* message;
        };
        const SCase cases[] = {
            {"<Layers><Layer ID='0'/></Layers>", "Texture must have a valid name\n"},
            {"<Layers><Layer ID='0' NormalTexPack='groundDrawNormals:0' EmissiveTexPack='groundDrawGlow:1'/>"
             "<Layer ID='1' NormalTexPack='groundDrawNormals:0'/></Layers>",
             "Texture must have a valid name\n"},
            {"<Layers><Layer ID='0' NormalTexPack='nowhere:0'/></Layers>",
             "Warning: cannot find terrestrial planet texture nowhere\n"},
            {"<Layers><Layer ID='0' NormalTexPack='groundDrawNormals:0'/><Layer ID='2' "
             "NormalTexPack='groundDrawNormals:0'/>"
             "</Layers><Rules><Biome ID='0'><Rule ID='0' Layer1='1'/>"
             "</Biome></Rules>",
             "Layer 1 does not exist\n"},
        };
        ASSERT_NO_FATAL_FAILURE(makeScene(false, false));
        for (const SCase& c : cases)
        {
            CXML xml = document(std::string("<Planet>") + c.layers + "</Planet>");
            CTerrestrialPlanet* bad = planet("badLayers");
            const std::string message = messageOf([&] { bad->createGround(SPlanetGroundDesc(), *xml.getRoot()); });
            if (c.message != nullptr)
            {
                EXPECT_EQ(message, c.message) << c.layers;
            }
            else
            {
                EXPECT_NE(message, "no exception") << c.layers;
            }
            EXPECT_EQ(bad->getGroundSurface(), nullptr) << c.layers;
            m_planets.clear();
        }
    }

    // A planet of radius 100 whose ground stands at 0.5 of the elevation range 0 to 12 above the base sphere at
    // 100 - 12 x 0.3: radius 102.4, seen from 400 units with a field of view of 60 degrees. Unlit, only the
    // emissive layer shows: a disc of radius 128 / tan 30 x tan(asin(102.4 / 400)) = 58.71 pixels.
    TEST_F(TerrestrialGroundDraw, TheGroundIsADiscOfItsRadiusOnScreen)
    {
        ASSERT_NO_FATAL_FAILURE(makeScene(false));
        m_camera->setPosition(SVec3DD(0.0, 0.0, -400.0));
        CXML xml = document(
            "<Planet><Material><Emissive><Intensity>1</Intensity></Emissive></Material>"
            "<Layers><Layer ID='0' NormalTexPack='groundDrawNormals:0' EmissiveTexPack='groundDrawGlow:1'/></Layers>"
            "<Rules><Biome ID='0'><Rule ID='0' Layer1='0'/></Biome></Rules></Planet>");
        SPlanetGroundDesc ground;
        ground.m_heightNode = CRefPtr<CMaterialNode>(makeConstantFloatNode(0.5f).get());
        ground.m_heightmapSize = 64;
        ground.m_maxDepthLevel = 3;
        CTerrestrialPlanet* earth = planet("disc");
        earth->createGround(ground, *xml.getRoot());
        m_scene->getRootNode()->addChild(earth->getNode());
        std::uint32_t frames = 0;
        const std::vector<float> image = settledImage(frames);
        const auto luminance = [&](std::uint32_t x, std::uint32_t y)
        {
            const float* texel = &image[(y * kScreen + x) * 4];
            return texel[0] + texel[1] + texel[2];
        };
        const float centre = luminance(kScreen / 2, kScreen / 2);
        EXPECT_GT(centre, 0.0f);
        std::uint32_t bright = 0;
        for (std::uint32_t y = 0; y < kScreen; ++y)
        {
            for (std::uint32_t x = 0; x < kScreen; ++x)
            {
                bright += luminance(x, y) > 0.5f * centre ? 1 : 0;
            }
        }
        const double expected = M_PI * 58.71 * 58.71;
        EXPECT_NEAR(bright, expected, expected * 0.02) << "after " << frames << " frames; centre " << centre;
        m_scene->getRootNode()->removeChild(earth->getNode());
    }

    // A pack of one slice is an array of one: lit by a sun, a layer whose normal and emissive packs hold one slice
    // each draws what the same slices of two-slice packs draw (a one-slice pack once read as zeros, a normal of
    // (-1, -1, -1) that lit the ground from inside and no glow).
    TEST_F(TerrestrialGroundDraw, OneSlicePacksDrawAsTheirSlice)
    {
        const CRefPtr<CTexture> normals =
            makeSliceTexture(renderer(), "groundDrawOneNormal", {SColorF(0.5f, 0.5f, 1.0f, 1.0f)});
        const CRefPtr<CTexture> glow = makeSliceTexture(renderer(), "groundDrawOneGlow", {SColorF(0.2f, 0.6f, 0.4f, 1.0f)});
        const char* const layers[] = {"NormalTexPack='groundDrawNormals:0' EmissiveTexPack='groundDrawGlow:1'",
                                      "NormalTexPack='groundDrawOneNormal:0' EmissiveTexPack='groundDrawOneGlow:0'"};
        std::vector<float> images[2];
        for (int i = 0; i < 2; ++i)
        {
            ASSERT_NO_FATAL_FAILURE(makeScene(false));
            m_camera->setPosition(SVec3DD(0.0, 0.0, -400.0));
            addSun();
            CXML xml = document(std::string("<Planet><Material><Emissive><Intensity>0.5</Intensity></Emissive>"
                                            "</Material><Layers><Layer ID='0' ") +
                                layers[i] + "/></Layers><Rules><Biome ID='0'><Rule ID='0' Layer1='0'/></Biome></Rules></Planet>");
            SPlanetGroundDesc ground;
            ground.m_heightNode = CRefPtr<CMaterialNode>(makeConstantFloatNode(0.5f).get());
            ground.m_heightmapSize = 64;
            ground.m_maxDepthLevel = 3;
            CTerrestrialPlanet* earth = planet(i == 0 ? "twoSlices" : "oneSlice");
            earth->createGround(ground, *xml.getRoot());
            m_scene->getRootNode()->addChild(earth->getNode());
            std::uint32_t frames = 0;
            images[i] = settledImage(frames);
            m_scene->getRootNode()->removeChild(earth->getNode());
            closeScene();
        }
        // The screen holds small linear values: the two images match to a hundredth of the brightest texel.
        const float* centre = &images[0][(kScreen / 2 * kScreen + kScreen / 2) * 4];
        EXPECT_GT(centre[1], centre[0]) << "the glow shows";
        float brightest = 0.0f;
        float worst = 0.0f;
        for (std::size_t i = 0; i < images[0].size(); ++i)
        {
            if (i % 4 != 3)
            {
                brightest = std::max(brightest, images[0][i]);
                worst = std::max(worst, std::fabs(images[0][i] - images[1][i]));
            }
        }
        EXPECT_LE(worst, 0.01f * brightest) << "brightest " << brightest;
    }

    // Heights generated on the CPU or by the generation pipe give the same picture: the glowing layer and the
    // illumination term, which fades with the altitude of a noisy ground, so every height shows. The altitude
    // reaches the layers packed in two 8-bit steps, so the heights' last digits may move a texel by one step.
    TEST_F(TerrestrialGroundDraw, CPUAndGPUGenerationGiveTheSameImage)
    {
        CXML xml =
            document("<Planet><Material><Emissive><IllumColor X='8' Y='8' Z='8'/><IllumAltDecay>4</IllumAltDecay>"
                     "<Intensity>0.3</Intensity></Emissive></Material>"
                     "<Layers><Layer ID='0' NormalTexPack='groundDrawNormals:0' EmissiveTexPack='groundDrawGlow:1'/>"
                     "</Layers><Rules><Biome ID='0'><Rule ID='0' Layer1='0'/></Biome></Rules></Planet>");
        std::vector<float> images[2];
        for (int cpu = 0; cpu < 2; ++cpu)
        {
            ASSERT_NO_FATAL_FAILURE(makeScene(cpu == 1));
            m_camera->setPosition(SVec3DD(0.0, 0.0, -400.0));
            {
                const SNoisyGround ground(6);
                CTerrestrialPlanet* noisy = planet("noisy");
                noisy->createGround(ground.m_desc, *xml.getRoot());
                m_scene->getRootNode()->addChild(noisy->getNode());
                std::uint32_t frames = 0;
                images[cpu] = settledImage(frames);
                m_scene->getRootNode()->removeChild(noisy->getNode());
            }
            closeScene();
        }
        float worst = 0.0f;
        for (std::size_t i = 0; i < images[0].size(); ++i)
        {
            worst = std::max(worst, std::fabs(images[0][i] - images[1][i]));
        }
        EXPECT_LE(worst * 255.0f, 2.0f);
        // The heights show: the middle of the disc is far from uniform.
        float lowest = 1.0f;
        float highest = 0.0f;
        for (std::uint32_t y = 108; y < 148; ++y)
        {
            for (std::uint32_t x = 108; x < 148; ++x)
            {
                const float green = images[0][(y * kScreen + x) * 4 + 1];
                lowest = std::min(lowest, green);
                highest = std::max(highest, green);
            }
        }
        EXPECT_GT(highest - lowest, 0.2f);
    }

    // Two planets of radius 100 with oceans at the sea level 0.3, 260 apart, seen from 500 units with a sun behind
    // the camera: the left one's ground lies below the sea (height 0) and its disc shows the water's deep blue, the
    // right one's stands above it (height 0.5) and shows the ground's green glow over its hidden ocean. Each disc
    // has a radius of 128 / tan 30 x tan(asin(100 / 500)) = 45 pixels about x = 128 -+ 57.8.
    TEST_F(TerrestrialGroundDraw, OceanShowsWhereTheGroundLiesBelowTheSea)
    {
        ASSERT_NO_FATAL_FAILURE(makeScene(false));
        m_camera->setPosition(SVec3DD(0.0, 0.0, -500.0));
        addSun();
        CXML xml = document(
            "<Planet><Material><Emissive><Intensity>1</Intensity></Emissive></Material>"
            "<Layers><Layer ID='0' NormalTexPack='groundDrawNormals:0' EmissiveTexPack='groundDrawGlow:1'/></Layers>"
            "<Rules><Biome ID='0'><Rule ID='0' Layer1='0'/></Biome></Rules></Planet>");
        const float heights[2] = {0.0f, 0.5f};
        const char* names[2] = {"sunken", "raised"};
        for (int i = 0; i < 2; ++i)
        {
            SPlanetGroundDesc ground;
            ground.m_heightNode = CRefPtr<CMaterialNode>(makeConstantFloatNode(heights[i]).get());
            ground.m_heightmapSize = 64;
            ground.m_maxDepthLevel = 3;
            CTerrestrialPlanet* earth = planet(names[i]);
            earth->createGround(ground, *xml.getRoot());
            SPlanetOceanDesc ocean;
            ocean.m_deepColor = SVec4DF(0.05f, 0.2f, 0.6f, 1.0f);
            ocean.m_shallowColor = ocean.m_deepColor;
            ocean.m_foamEnabled = false;
            earth->createOcean(ocean);
            ASSERT_NE(earth->getOceanSurface(), nullptr);
            earth->getNode()->setPosition(SVec3DD(i == 0 ? -130.0 : 130.0, 0.0, 0.0));
            m_scene->getRootNode()->addChild(earth->getNode());
        }
        // The waves do not matter here: the spectra are made but not run.
        m_pipe->getFluid()->m_enabled = false;
        // Both oceans live at once, each with arrays of its own.
        EXPECT_NE(m_planets[0]->getSpectrumTexture(), m_planets[1]->getSpectrumTexture());
        std::uint32_t frames = 0;
        const std::vector<float> image = settledImage(frames);
        // Over each disc, well inside its edge: the share of texels bluer than green.
        for (int i = 0; i < 2; ++i)
        {
            const double centreX = 128.0 + (i == 0 ? -57.8 : 57.8);
            std::uint32_t inside = 0;
            std::uint32_t blue = 0;
            for (std::uint32_t y = 0; y < kScreen; ++y)
            {
                for (std::uint32_t x = 0; x < kScreen; ++x)
                {
                    const double dx = x + 0.5 - centreX;
                    const double dy = y + 0.5 - 128.0;
                    if (dx * dx + dy * dy > 40.0 * 40.0)
                    {
                        continue;
                    }
                    const float* texel = &image[(y * kScreen + x) * 4];
                    ++inside;
                    blue += texel[2] > texel[1] && texel[2] > 0.0f ? 1 : 0;
                }
            }
            if (i == 0)
            {
                EXPECT_EQ(blue, inside) << names[i] << " after " << frames << " frames";
            }
            else
            {
                EXPECT_EQ(blue, 0u) << names[i] << " after " << frames << " frames";
            }
        }
    }

    // An ocean over noisy ground that crosses the sea level (heights 0 to 12 above a base sphere 3.6 below the
    // planet radius of 100), with the waves running, seen from 400 units: the water shows exactly where the CPU
    // ground below the sea surface lies below the sea, and the ground's green glow where it stands above. Pixels
    // within one pixel of a shore are left out. The heights are made on the CPU (three frames to settle instead of
    // eight); the generation pipe's heights match the CPU program in the generator pipe's own test.
    TEST_F(TerrestrialGroundDraw, OceanCoversTheNoisyGroundWhereItLiesBelowTheSea)
    {
        constexpr double kDistance = 400.0;
        ASSERT_NO_FATAL_FAILURE(makeScene(true));
        m_camera->setPosition(SVec3DD(0.0, 0.0, -kDistance));
        addSun();
        CXML xml = document(
            "<Planet><Material><Emissive><Intensity>1</Intensity></Emissive></Material>"
            "<Layers><Layer ID='0' NormalTexPack='groundDrawNormals:0' EmissiveTexPack='groundDrawGlow:1'/></Layers>"
            "<Rules><Biome ID='0'><Rule ID='0' Layer1='0'/></Biome></Rules></Planet>");
        const SNoisyGround ground(3);
        CTerrestrialPlanet* earth = planet("coast");
        earth->createGround(ground.m_desc, *xml.getRoot());
        SPlanetOceanDesc ocean;
        ocean.m_deepColor = SVec4DF(0.05f, 0.2f, 0.6f, 1.0f);
        ocean.m_shallowColor = ocean.m_deepColor;
        ocean.m_foamEnabled = false;
        earth->createOcean(ocean);
        ASSERT_NE(earth->getOceanSurface(), nullptr);
        m_scene->getRootNode()->addChild(earth->getNode());
        std::uint32_t frames = 0;
        const std::vector<float> image = settledImage(frames);
        m_scene->getRootNode()->removeChild(earth->getNode());

        // -1 off the disc, 1 water, 0 ground.
        std::vector<int> drawn(kScreen * kScreen, -1);
        std::vector<int> expected(kScreen * kScreen, -1);
        for (std::uint32_t y = 0; y < kScreen; ++y)
        {
            for (std::uint32_t x = 0; x < kScreen; ++x)
            {
                const std::size_t i = std::size_t{y} * kScreen + x;
                const float* texel = &image[i * 4];
                if (texel[0] + texel[1] + texel[2] > 1e-4f)
                {
                    drawn[i] = texel[2] > texel[1] ? 1 : 0;
                }
                SVec3DD hit;
                if (hitSphereFrom(SVec3DD(0.0, 0.0, -kDistance),
                                  viewRay(x + 0.5, y + 0.5, kScreen, kScreen, M_PI / 3.0), 100.0, hit))
                {
                    expected[i] = earth->getGroundRadius(hit) < 100.0 ? 1 : 0;
                }
            }
        }
        std::uint32_t judged = 0;
        std::uint32_t agree = 0;
        std::uint32_t water = 0;
        for (std::uint32_t y = 1; y + 1 < kScreen; ++y)
        {
            for (std::uint32_t x = 1; x + 1 < kScreen; ++x)
            {
                const std::size_t i = std::size_t{y} * kScreen + x;
                bool shore = expected[i] < 0;
                for (std::uint32_t j : {i - 1, i + 1, i - kScreen, i + kScreen, i - kScreen - 1, i - kScreen + 1,
                                        i + kScreen - 1, i + kScreen + 1})
                {
                    shore = shore || expected[j] != expected[i];
                }
                if (shore)
                {
                    continue;
                }
                ++judged;
                agree += drawn[i] == expected[i] ? 1 : 0;
                water += expected[i] == 1 ? 1 : 0;
            }
        }
        // Both sea and land fill a good share of the disc.
        ASSERT_GT(judged, 8000u);
        EXPECT_GT(water, judged / 2);
        EXPECT_GT(judged - water, judged / 10);
        // All agree here; a sea half a unit too high or low would leave 99.1 %.
        EXPECT_GE(agree, judged * 0.998) << "of " << judged << " after " << frames << " frames";
    }

    // The screen planet of the disc test loaded from a description file (its ground record in the Ground section, the
    // caller's height graph) draws the same image as the one built in code.
    TEST_F(TerrestrialGroundDraw, ThePlanetLoadedFromAFileLooksLikeTheOneBuiltInCode)
    {
        const std::string sections =
            "<Material><Emissive><Intensity>1</Intensity></Emissive></Material>"
            "<Layers><Layer ID='0' NormalTexPack='groundDrawNormals:0' EmissiveTexPack='groundDrawGlow:1'/></Layers>"
            "<Rules><Biome ID='0'><Rule ID='0' Layer1='0'/></Biome></Rules>";
        std::vector<float> images[2];
        for (int fromFile = 0; fromFile < 2; ++fromFile)
        {
            ASSERT_NO_FATAL_FAILURE(makeScene(false));
            m_camera->setPosition(SVec3DD(0.0, 0.0, -400.0));
            const CRefPtr<CMaterialNode> height(makeConstantFloatNode(0.5f).get());
            if (fromFile == 0)
            {
                CXML xml = document("<Planet>" + sections + "</Planet>");
                SPlanetGroundDesc ground;
                ground.m_heightNode = height;
                ground.m_heightmapSize = 64;
                ground.m_maxDepthLevel = 3;
                CTerrestrialPlanet* earth = planet("screen");
                earth->createGround(ground, *xml.getRoot());
            }
            else
            {
                const std::string path = s_shared->folder / "screenPlanet.xml";
                writeText(path, "<Planet><Global><Radius Value='100'/></Global>"
                                "<Ground State='true'><Patch TexRes='64'/><MaxDepthLevel>3</MaxDepthLevel></Ground>" +
                                    sections + "</Planet>");
                m_planets.push_back(
                    m_manager->loadTerrestrialPlanet(CNameTag("screen"), CString(path.c_str()), height, nullptr, nullptr, false));
            }
            m_scene->getRootNode()->addChild(m_planets.back()->getNode());
            std::uint32_t frames = 0;
            images[fromFile] = settledImage(frames);
            closeScene();
        }
        ASSERT_EQ(images[0].size(), images[1].size());
        float largest = 0.0f;
        float brightest = 0.0f;
        for (std::size_t i = 0; i < images[0].size(); ++i)
        {
            largest = std::max(largest, std::fabs(images[0][i] - images[1][i]));
            brightest = std::max(brightest, images[0][i]);
        }
        EXPECT_GT(brightest, 0.0f);
        EXPECT_LE(largest, 1e-6f);
    }

    // Without ground the ocean is its deep colour, lit: a sphere of radius 100 seen from 400 units covers a disc of
    // 128 / tan 30 x tan(asin(100 / 400)) = 57.2 pixels.
    TEST_F(TerrestrialGroundDraw, OceanWithoutGroundIsADiscOfTheDeepColour)
    {
        ASSERT_NO_FATAL_FAILURE(makeScene(false));
        m_camera->setPosition(SVec3DD(0.0, 0.0, -400.0));
        addSun();
        CTerrestrialPlanet* sea = planet("openSea");
        SPlanetOceanDesc ocean;
        ocean.m_deepColor = SVec4DF(0.05f, 0.2f, 0.6f, 1.0f);
        ocean.m_shallowColor = SVec4DF(0.6f, 0.2f, 0.05f, 1.0f);
        sea->createOcean(ocean);
        m_pipe->getFluid()->m_enabled = false;
        m_scene->getRootNode()->addChild(sea->getNode());
        std::uint32_t frames = 0;
        const std::vector<float> image = settledImage(frames);
        std::uint32_t lit = 0;
        std::uint32_t blue = 0;
        for (std::uint32_t i = 0; i < kScreen * kScreen; ++i)
        {
            const float* texel = &image[i * 4];
            if (texel[0] + texel[1] + texel[2] > 1e-4f)
            {
                ++lit;
                blue += texel[2] > texel[1] && texel[1] > texel[0] ? 1 : 0;
            }
        }
        const double expected = M_PI * 57.2 * 57.2;
        EXPECT_NEAR(lit, expected, expected * 0.03) << "after " << frames << " frames";
        EXPECT_EQ(blue, lit) << "the deep colour, never the shallow one";
    }
} // namespace Orvane::Engine::Testing
