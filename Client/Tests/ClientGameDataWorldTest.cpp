// The world around the player as the game data and the shipped configuration make it: the layers and rules of
// each planet's description paint every biome, altitude and slope of its ground, so no part of it is left
// without colour, with rock on its steep slopes; the galaxy is drawn behind everything.
#include "Client/Tests/ClientApplicationSuite.h"
#include "Client/Tests/ClientCorvetteTest.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IPlanet/IPlanet.h"
#include "IPlanet/Materials/CPlanetLayeredMaterial.h"
#include "IPlanet/Planets/CTerrestrialPlanet.h"
#include "IPlanet/Planets/PlanetDescSections.h"
#include "IPlanet/Textures/CPlanetLayerTable.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"
#include "ISpace/Galaxy/CGalaxy.h"
#include "ISpace/Galaxy/CGalaxyPipe.h"
#include "ISpace/Galaxy/CGalaxyStarfieldPipe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    using ClientGameDataWorldTest = CClientCorvetteTest;
} // namespace

TEST_F(ClientGameDataWorldTest, EveryPlanetsLayersPaintItsWholeGround)
{
    ASSERT_TRUE(registerGameDataMaterials());
    const std::unique_ptr<CImageManager> images(CImageManager::getInstance() == nullptr ? new CImageManager() : nullptr);
    constexpr std::uint32_t C_SIZE = 8;
    // Weights table: 2 x 8 columns (eight blocks of two slope columns), 8 rows a biome; blocks 0 to 3 hold the
    // first layer of each rule, a layer's weight in channel (layer & 3) of block (layer >> 2). The ground's
    // biome weights may pick any of the four biomes, so each must paint.
    constexpr std::uint32_t C_COLUMNS = C_SIZE * 2 / 8;
    // The terrain's slope value is the ground's flatness: the first column is the steepest ground, the last
    // level ground. Each planet shows its plains' layer on level ground and bare rock where it is steep.
    const struct
    {
        const char* name;
        std::size_t kinds;
        std::uint32_t level;
        std::uint32_t steep;
    } planets[] = {{"Terrestrial", 4, 1, 2}, {"Icy", 2, 0, 1}};
    for (const auto& [name, kinds, level, steep] : planets)
    {
        SCOPED_TRACE(name);
        const SActorClassEntry* entry = m_manager->getActorClass(m_manager->findActorClass(name));
        ASSERT_NE(entry, nullptr);
        CXMLNode* visual = entry->m_config->getRoot()->getChild("CClientPlanetComponent");
        ASSERT_FALSE(visual->isEmpty()) << "the client builds no planet";
        EXPECT_FALSE(visual->getChild("Atmosphere")->isEmpty());
        ASSERT_FALSE(visual->getChild("Ground")->isEmpty());
        CPlanetLayeredMaterial material(false);
        try
        {
            addGroundLayers(*visual, material, *m_world.m_renderer->getMaterialManager(),
                            readGroundMaterialSection(*visual, true));
        }
        catch (const CException& error)
        {
            FAIL() << error.getMessage().getBuffer();
        }
        const CRefPtr<C2DImage> table = material.getLayerTable().generateWeightsTable(
            CNameTag((std::string("Tests/GroundWeights") + name).c_str()), C_SIZE, 0);
        ASSERT_NE(table, nullptr);
        const std::uint8_t* pixels = table->getPixels();
        std::set<std::uint32_t> painted;
        for (std::uint32_t row = 0; row < C_SIZE * CPlanetLayerTable::BiomeCount; ++row)
        {
            for (std::uint32_t slope = 0; slope < C_COLUMNS; ++slope)
            {
                std::uint32_t total = 0;
                for (std::uint32_t layer = 0; layer < CPlanetLayerTable::MaxLayers; ++layer)
                {
                    const std::uint32_t column = (layer >> 2) * C_COLUMNS + slope;
                    const std::uint8_t weight = pixels[(row * C_SIZE * 2 + column) * 4 + (layer & 3)];
                    total += weight;
                    if (weight > 128)
                    {
                        painted.insert(layer);
                    }
                }
                EXPECT_GE(total, 250u) << "biome " << row / C_SIZE << ", altitude row " << row % C_SIZE
                                       << ", slope column " << slope;
            }
        }
        EXPECT_EQ(painted.size(), kinds);
        // Low ground of the first biome, below the heights of rock and snow.
        constexpr std::uint32_t C_LOWLAND = 2;
        const auto weight = [&](std::uint32_t layer, std::uint32_t slope)
        {
            const std::uint32_t column = (layer >> 2) * C_COLUMNS + slope;
            return static_cast<int>(pixels[(C_LOWLAND * C_SIZE * 2 + column) * 4 + (layer & 3)]);
        };
        EXPECT_GT(weight(level, C_COLUMNS - 1), 250) << "level ground";
        EXPECT_GT(weight(steep, 0), 250) << "steep ground";
    }
}

// Compiled materials keep the depth comparison they were compiled with, so every shipped one must test depth as the
// shipped configuration's renderer clears it: greater-or-equal with reversed depth (cleared to 0), less-or-equal
// otherwise. A standard-depth material under reversed depth draws nothing. Shadow maps are standard depth always.
TEST_F(ClientGameDataWorldTest, EveryShippedMaterialComparesDepthAsTheShippedRendererClearsIt)
{
    constexpr std::uint32_t C_LESS_EQUAL = 3;
    constexpr std::uint32_t C_GREATER_EQUAL = 6;
    const std::uint32_t expected = shippedDepthMode() == 3 ? C_GREATER_EQUAL : C_LESS_EQUAL;
    std::size_t checked = 0;
    const std::filesystem::path dev = ORVANE_SOURCE_DIR "/Data/Dev";
    for (const auto& file : std::filesystem::recursive_directory_iterator(dev))
    {
        if (file.path().extension() != ".cmat")
        {
            continue;
        }
        const std::string name = file.path().lexically_relative(dev).replace_extension().generic_string();
        SCOPED_TRACE(name);
        std::ifstream in(file.path(), std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CMemoryStream stream(bytes.data(), bytes.size(), bytes.size(), false, TStreamAccess::Read);
        const CRefPtr<CCompiledMaterial> material =
            CCompiledMaterial::read(stream, CNameTag(("Tests/Shipped/" + name).c_str()), m_world.m_renderer);
        ASSERT_TRUE(material);
        for (std::uint32_t subsystem = 0; subsystem < CCompiledMaterial::SubsystemCount; ++subsystem)
        {
            const CDepthStencilStateBlock* block = material->getDepthStencilState(subsystem);
            if (block == nullptr)
            {
                continue;
            }
            SDepthStencilStateDesc depth;
            block->getDescription(depth);
            const bool shadow = subsystem == 8 || subsystem == 9;
            if (depth.m_depthEnabled != 0)
            {
                EXPECT_EQ(depth.m_depthFunction, shadow ? C_LESS_EQUAL : expected) << "subsystem " << subsystem;
                ++checked;
            }
        }
    }
    EXPECT_GE(checked, 5u) << "every shipped material tests depth somewhere";
}

namespace
{
    // With the space module's shaders, as the engine's start installs them.
    class ClientGameDataSpaceTest : public CClientApplicationSuiteTest
    {
    protected:
        void SetUp() override
        {
            installIPlanet();
            CClientApplicationSuiteTest::SetUp();
        }

        void TearDown() override
        {
            CClientApplicationSuiteTest::TearDown();
            uninstallIPlanet();
        }
    };
} // namespace

// The shipped client configuration sets the galaxy up: its pipes draw it (and its stars) first in the frame's
// pipeline and in the image-based lighting's cube map, with the game data's density image.
TEST_F(ClientGameDataSpaceTest, TheShippedConfigurationPutsTheGalaxyAndItsStarsFirstInTheFrame)
{
    CXML config(CString(ORVANE_SOURCE_DIR "/Data/Dev/ClientConfig.xml"));
    CXMLNode* planetEngine = config.getRoot()->getChild("PlanetEngine");
    ASSERT_FALSE(planetEngine->isEmpty());
    CRefPtr<CStandardRenderingPipe> pipeline;
    m_scene->getPipeManager()->createStandardRenderingPipe(pipeline, CNameTag("SpaceRendering"),
                                                           CString("SpaceNone.xml"));
    ASSERT_NE(pipeline, nullptr);
    m_application->m_renderPipe = pipeline;
    m_application->createPlanetEngine(planetEngine);
    ASSERT_NE(m_application->m_galaxy, nullptr);
    EXPECT_GT(m_application->m_galaxy->getDensityImage()->getWidth(), 2u);
    ASSERT_NE(m_application->m_galaxyPipe, nullptr);
    ASSERT_NE(m_application->m_starfieldPipe, nullptr);
    EXPECT_NE(m_application->m_planetManager, nullptr);
    for (CRenderPipe* parent : {static_cast<CRenderPipe*>(pipeline->getSceneNode()),
                                static_cast<CRenderPipe*>(pipeline->getCubeMap())})
    {
        ASSERT_NE(parent, nullptr);
        ASSERT_GE(parent->getChildCount(), 2u);
        EXPECT_EQ(parent->getChildren()[0], m_application->m_galaxyPipe.get());
        EXPECT_EQ(parent->getChildren()[1], m_application->m_starfieldPipe.get());
    }
    m_application->m_renderPipe = nullptr;
    m_application->shutdown();
}
