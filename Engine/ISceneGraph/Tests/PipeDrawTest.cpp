/*
 * Draws and reads back on the real DirectX 11 renderer to check what a node pipe clears and what
 * the pipe manager's default textures contain. The fixture sets the renderer up first, then the
 * Engine alias, then a scene over both, and takes them down in reverse. The tests configure a pipe
 * or fetch a texture through the scene's pipe manager, then copy GPU memory back and compare
 * bytes. The last test needs no renderer: it runs the Python generator of the white texture and
 * compares its output with the file in the source tree.
 */
#include "IKernel/Tests/PythonRunner.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IDX11Renderer/TestSupport/DX11RendererDrawTestSupport.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/TempFolder.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Pipes/CNodePipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace Orvane::Engine;

namespace
{
    // The scene's pipes over the real renderer, with the engine data of the source tree.
    class PipeDrawTest : public Testing::CDX11RendererDrawTest
    {
    protected:
        void SetUp() override
        {
            CDX11RendererDrawTest::SetUp();
            // The alias must be in place before the scene is constructed, because that constructor
            // builds the pipe manager together with its default textures.
            CFileUtils::setAlias("Engine", CString((std::string(ORVANE_SOURCE_DIR) + "/Data/Engine").c_str()));
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), m_renderer.get(), &m_entities));
        }

        void TearDown() override
        {
            // Dropping the scene first lets it give back its pipes and textures while the renderer
            // still exists; the base class takes the device down last.
            m_scene = nullptr;
            CFileUtils::removeAlias("Engine");
            CDX11RendererDrawTest::TearDown();
        }

        CRefPtr<CNodePipe> nodePipe()
        {
            CRefPtr<CNodePipe> pipe;
            m_scene->getPipeManager()->createNodePipe(pipe, CNameTag("Clearing"));
            return pipe;
        }

        // Returns the raw bytes of one subresource. The static_cast is valid because the textures
        // come from the DirectX 11 renderer of this fixture; for a cube with a single mip level
        // the subresource index is the face index.
        std::vector<std::uint8_t> texels(CTexture* texture, std::uint32_t subresource)
        {
            return Testing::readSubresource(*m_device, static_cast<CDX11Texture*>(texture)->getResource(), subresource);
        }

        // Declared before the scene, which keeps a raw pointer to it, so that member destruction
        // cannot remove the entities first.
        CEntityManager m_entities{1};
        CRefPtr<CScene> m_scene;
    };

    // A file that cannot be opened gives an empty string rather than an error, so callers have to
    // check the size before they index into the result.
    std::string fileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
} // namespace

TEST_F(PipeDrawTest, TheClearReachesTheBoundTargetsAsFlagged)
{
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bindTarget(4, 4, white);
    CRefPtr<CNodePipe> pipe = nodePipe();
    pipe->m_clearColorEnabled = true;
    pipe->m_clearColor = SColorF(0.0f, 0.2f, 0.4f, 1.0f);
    pipe->render(nullptr);
    const std::vector<std::uint8_t> cleared = readTarget();
    for (std::uint32_t y = 0; y < 4; ++y)
    {
        for (std::uint32_t x = 0; x < 4; ++x)
        {
            // The float colour lands in 8-bit channels: 0.2 * 255 = 51 and 0.4 * 255 = 102.
            EXPECT_EQ(pixelAt(cleared, x, y), (std::array<std::uint8_t, 4>{0, 51, 102, 255}));
        }
    }

    // Stencil alone: colour and depth keep what they held.
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    bindTarget(4, 4, red);
    bindDepthStencil(0.5f, 7);
    // A texel packs depth in its low 24 bits and stencil in the high 8, hence the mask here and
    // the shift by 24 below.
    const std::uint32_t depthBefore = readDepthStencil()[0] & 0xFFFFFFu;
    pipe->m_clearColorEnabled = false;
    pipe->m_clearStencilEnabled = true;
    // Depth clearing stays off, so this value must have no effect. It differs from the bound 0.5,
    // so an unwanted depth clear would show up as changed bits.
    pipe->m_clearDepth = 0.0f;
    pipe->render(nullptr);
    EXPECT_EQ(pixelAt(readTarget(), 2, 3), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    for (std::uint32_t texel : readDepthStencil())
    {
        EXPECT_EQ(texel & 0xFFFFFFu, depthBefore);
        // The stencil was bound as 7, so reading 0 proves that the clear took place.
        EXPECT_EQ(texel >> 24, 0u);
    }
    // Clearing goes through the target views, not through a drawn quad, so the draw counter stays
    // at zero.
    EXPECT_EQ(m_renderer->getDrawCallCount(), 0u);
}

TEST_F(PipeDrawTest, TheDefaultTexturesHoldTheirTexels)
{
    CPipeManager* pipes = m_scene->getPipeManager();
    CTexture* shadowMap = pipes->getDefaultShadowMap();
    CTexture* shadowCube = pipes->getDefaultShadowCube();
    CTexture* white = pipes->getDefaultWhiteTexture();
    ASSERT_NE(shadowMap, nullptr) << log();
    ASSERT_NE(shadowCube, nullptr) << log();
    ASSERT_NE(white, nullptr) << log();
    for (CTexture* texture : {shadowMap, shadowCube, white})
    {
        EXPECT_EQ(texture->getFilter(), TTexFilter::Point);
        EXPECT_EQ(texture->getAddressModeU(), TTexAddressMode::Clamp);
        EXPECT_EQ(texture->getAddressModeV(), TTexAddressMode::Clamp);
        EXPECT_EQ(texture->getAddressModeW(), TTexAddressMode::Clamp);
        // The white texture may carry a name; the two shadow textures must be unnamed.
        EXPECT_TRUE(texture->getName().isEmptyOrUnnamed() || texture == white);
    }

    EXPECT_EQ(shadowMap->getFormat(), 40u);
    EXPECT_EQ(shadowMap->getWidth(), 1u);
    std::vector<std::uint8_t> depth = texels(shadowMap, 0);
    ASSERT_EQ(depth.size(), 4u);
    float value = 0.0f;
    // The four bytes are one 32-bit float; memcpy reinterprets them without breaking aliasing
    // rules.
    std::memcpy(&value, depth.data(), 4);
    EXPECT_EQ(value, 1.0f);

    EXPECT_EQ(shadowCube->getType(), TTexType::TexCube);
    EXPECT_EQ(shadowCube->getFormat(), 10u);
    for (std::uint32_t face = 0; face < 6; ++face)
    {
        const std::vector<std::uint8_t> texel = texels(shadowCube, face);
        ASSERT_EQ(texel.size(), 8u);
        for (std::uint32_t channel = 0; channel < 4; ++channel)
        {
            // The shift binds tighter than the OR, so this joins low byte 0x00 and high byte 0x7C
            // into 0x7C00, which is positive infinity as a half float.
            EXPECT_EQ(texel[channel * 2] | texel[channel * 2 + 1] << 8, 0x7C00) << "face " << face;
        }
    }

    EXPECT_EQ(white->getWidth(), 4u);
    EXPECT_EQ(white->getHeight(), 4u);
    for (std::uint8_t byte : texels(white, 0))
    {
        EXPECT_EQ(byte, 255);
    }
}

TEST(DefaultWhiteTexture, TheFileIsWhatItsGeneratorMakes)
{
    const std::string folder = std::string(ORVANE_SOURCE_DIR) + "/Data/Engine/Textures/";
    Testing::CTempFolder temp;
    const std::string made = temp / "defWhiteRGB.tga";
    ASSERT_EQ(Orvane::Engine::Testing::runPython("/usr/bin/python3 '" + folder + "make_defWhiteRGB.py' '" + made + "'"), 0);
    const std::string committed = fileBytes(folder + "defWhiteRGB.tga");
    // An 18-byte header plus 4 * 4 texels of 3 bytes makes 66. It is an ASSERT because the header
    // bytes are indexed below.
    ASSERT_EQ(committed.size(), 18u + 4 * 4 * 3);
    EXPECT_EQ(fileBytes(made), committed);
    // Uncompressed true colour, 4 x 4, 24 bits, top-left origin, every byte white.
    EXPECT_EQ(committed[2], 2);
    EXPECT_EQ(committed[12], 4);
    EXPECT_EQ(committed[14], 4);
    EXPECT_EQ(committed[16], 24);
    EXPECT_EQ(committed.find_first_not_of('\xff', 18), std::string::npos);
}
