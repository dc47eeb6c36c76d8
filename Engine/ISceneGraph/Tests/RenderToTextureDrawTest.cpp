/*
 * Fills textures through the render-texture and cube-map pipes and compares the texels that come
 * back with values worked out by hand. In most tests a pipe gets its targets, prepare fills them,
 * and the faces or subresources are then read back. Two tests upload their texels instead: one
 * shows them with render, the other saves them to files. Where it matters which way a face looks,
 * CDirectionQuadsPipe is the scene, because the red it draws names the direction seen. The fixture
 * supplies the cameras, pipes and shaders that the tests have in common.
 */
#include "IKernel/Tests/PythonRunner.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/Resources/Images/SFloat16.h"
#include "IKernel/Tests/TempFolder.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CTextureDataView.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CRenderCubeMapPipe.h"
#include "ISceneGraph/Pipes/CRenderTexturePipe.h"
#include "ISceneGraph/Pipes/CRenderableCubeTextureProxy.h"
#include "ISceneGraph/Tests/PostProcessTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Draws, around the origin, one quad five units out along each face direction of the cube table
    // (-X, +X, -Y, +Y, +Z, -Z), quad k in red k + 1.
    class CDirectionQuadsPipe : public CRenderPipe
    {
    public:
        // The raster state is made once and reused by each draw, so the scene's renderer must
        // already have its state block manager when this pipe is constructed.
        explicit CDirectionQuadsPipe(CScene* scene) : CRenderPipe(scene, CNameTag())
        {
            SRasterStateDesc raster;
            // The quads are seen from inside the box they form. With culling off they show
            // whatever the winding of their corners.
            raster.m_cullMode = 0;
            m_noCulling = getRenderer()->getStateBlockManager()->createRasterStateBlock(raster, CNameTag());
        }

    protected:
        // Ignores the camera it is given: the vertices lie around the origin, and the matrices in
        // force during the pass decide which quad fills the target.
        void _renderOnScreen(CCamera*) override
        {
            // The row order fixes the reds the tests expect: +X is row 1 and so red 2, +Z is row 4
            // and so red 5.
            static const float directions[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}};
            C3DRenderer* renderer = getRenderer();
            renderer->setRasterState(m_noCulling.get());
            renderer->beginPrimitive(TPrimitiveType::TriangleList, ImmediateFormat::Position | ImmediateFormat::Color);
            for (int k = 0; k < 6; ++k)
            {
                const float* d = directions[k];
                // Two axes across the direction.
                const float u[3] = {d[1] != 0 || d[2] != 0 ? 1.0f : 0.0f, d[0] != 0 ? 1.0f : 0.0f, 0.0f};
                // The cross product of d and u, which makes the three perpendicular. For d = (0,
                // 0, 1), u is (1, 0, 0) and v comes out as (0, 1, 0).
                const float v[3] = {d[1] * u[2] - d[2] * u[1], d[2] * u[0] - d[0] * u[2], d[0] * u[1] - d[1] * u[0]};
                const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
                for (const auto& corner : corners)
                {
                    // Reds run from 1 to 6, beyond the range of a normalised format, so cubes that
                    // capture these quads need float faces.
                    renderer->setVertexColor(SColorF(static_cast<float>(k + 1), 0.0f, 0.0f, 1.0f));
                    // The offset along d and the spread across it are both scaled by 5, so
                    // neighbouring quads meet and close the box. For +Z the corner (1, 1) lands on
                    // (5, 5, 5).
                    renderer->setVertexPosition(5.0f * (d[0] + corner[0] * u[0] + corner[1] * v[0]),
                                                5.0f * (d[1] + corner[0] * u[1] + corner[1] * v[1]),
                                                5.0f * (d[2] + corner[0] * u[2] + corner[1] * v[2]));
                    renderer->emitVertex();
                }
            }
            renderer->endPrimitive();
        }

    private:
        CRefPtr<CRasterStateBlock> m_noCulling;
    };

    class RenderToTextureDrawTest : public Testing::CSharedPostProcessTest
    {
    protected:
        CRefPtr<CRenderCubeMapPipe> cubePipe(const char* name, int flags)
        {
            CRefPtr<CRenderCubeMapPipe> pipe;
            m_scene->getPipeManager()->createCubeMapPipe(pipe, CNameTag(name), flags);
            return pipe;
        }

        // The two planes enclose the box of CDirectionQuadsPipe: seen from the origin, its faces
        // are 5 units away and its corners about 8.66.
        CRefPtr<CPerspectiveCamera> camera()
        {
            CRefPtr<CPerspectiveCamera> made = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag());
            made->setNearPlane(0.1f);
            made->setFarPlane(100.0f);
            return made;
        }

        // A camera's turn towards +X: its left, -X, is world +Z.
        static SMatrix44F lookingAlongX()
        {
            SMatrix44F rotation;
            // Each row is where one camera axis goes: row 2 sends forward (0, 0, 1) to (1, 0, 0),
            // and row 0 sends right (1, 0, 0) to (0, 0, -1). Row 1 keeps up as it is, which is why
            // the -Y face does not change in the turned tests.
            const float rows[3][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
            for (int r = 0; r < 3; ++r)
            {
                for (int c = 0; c < 3; ++c)
                {
                    rotation(r, c) = rows[r][c];
                }
            }
            return rotation;
        }

        // A cube face's RGBA16F texels as floats, read through the engine's data view.
        static std::vector<float> face(CRenderableCubeTextureProxy* cube, std::uint32_t index)
        {
            CRefPtr<C2DImage> image = cube->getDataView(index)->read();
            std::vector<float> values;
            // Two bytes a step and four steps a texel, so channel c of column x, row y ends up at
            // (y * width + x) * 4 + c. Testing i + 2 against the size keeps the last read inside
            // the data.
            for (std::uint32_t i = 0; i + 2 <= image->getDataSize(); i += 2)
            {
                std::uint16_t bits;
                // Copied byte by byte because the pixel pointer promises no alignment for a 16-bit
                // read.
                std::memcpy(&bits, image->getPixels() + i, 2);
                values.push_back(SFloat16::fromBits(bits).toFloat());
            }
            return values;
        }

        // The technique the tests downsample with: red as sampled from the level above, green one more
        // than there, blue the size the pipe says it draws.
        CRefPtr<CShaderTechnique> downsampleTechnique()
        {
            // The untransformed position doubles as the sampling direction, which suits a cube
            // lookup because only the direction from the origin counts, not the length.
            static constexpr const char* vertexSource = R"(
cbuffer PerDraw : register(b0) { float4x4 matWorldViewProj; };
struct VSIn
{
    float3 position : POSITION0; float3 normal : NORMAL0; float4 color : COLOR0; float3 spare0 : TEXTURE0;
    float3 spare1 : TEXTURE1; float4 texCoord0 : TEXTURE2; float4 texCoord1 : TEXTURE3; float4 texCoord2 : TEXTURE4;
    float4 texCoord3 : TEXTURE5; float4 texCoord4 : TEXTURE6; float4 texCoord5 : TEXTURE7; float4 texCoord6 : TEXTURE8;
    float4 texCoord7 : TEXTURE9;
};
struct VSOut { float4 position : SV_Position; float3 direction : TEXCOORD0; };
VSOut VSMain(VSIn i) { VSOut o; o.position = mul(matWorldViewProj, float4(i.position, 1.0)); o.direction = i.position; return o; }
)";
            // Adding one to green in each pass makes green a counter: with a root whose green is
            // 0, it tells how many downsampling steps lie behind a texel.
            static constexpr const char* pixelSource = R"(
cbuffer Downsample : register(b0) { float4 cubeRes; };
TextureCube g_source : register(t0);
SamplerState g_sampler : register(s0);
struct VSOut { float4 position : SV_Position; float3 direction : TEXCOORD0; };
float4 PSMain(VSOut i) : SV_Target
{
    float4 above = g_source.Sample(g_sampler, i.direction);
    return float4(above.r, above.g + 1.0, cubeRes.x, 1.0);
}
)";
            CRefPtr<CVertexShader> vertex = m_renderer->createVertexShader(
                CNameTag("cubeDownsample_vs"), CString(vertexSource), TShaderModel::SM50, 0, nullptr);
            CRefPtr<CPixelShader> pixel = m_renderer->createPixelShader(CNameTag("cubeDownsample_ps"),
                                                                        CString(pixelSource), TShaderModel::SM50, 0, nullptr);
            // A non-fatal check, since the ASSERT macros need a function that returns void. The
            // log goes into the failure message.
            EXPECT_TRUE(vertex && pixel) << log();
            CRefPtr<CShaderTechnique> technique =
                m_renderer->createShaderTechnique(CNameTag("cubeDownsample"), vertex.get(), pixel.get(), nullptr);
            const std::uint32_t id = technique->findConstantId(CString("matWorldViewProj"));
            // Ties the shader's matrix to the renderer's world-view-projection, so the test does
            // not have to upload a matrix for each face.
            technique->setConstantBinding(id, TShaderConstantBinding::WorldViewProjection);
            return technique;
        }
    };
} // namespace

// Both targets have the same size and format and so form one set, as the count of 1 confirms. The
// second one's flag is off and its own colour is white, yet its texels must read as the first
// one's colour.
TEST_F(RenderToTextureDrawTest, TargetsOfOneSetShareTheFirstClearedTargetsColour)
{
    CRefPtr<CRenderTexturePipe> pipe;
    m_scene->getPipeManager()->createRenderTexturePipe(pipe, CNameTag("Pair"));
    pipe->addTexture("first", 8, 8, 28, 0);
    pipe->addTexture("second", 8, 8, 28, 0);
    pipe->setTextureClear("first", true, SColorF(0.2f, 0.4f, 0.6f, 1.0f));
    pipe->setTextureClear("second", false, SColorF(1.0f, 1.0f, 1.0f, 1.0f));
    pipe->prepare(camera().get());
    ASSERT_EQ(pipe->getTargetSetCount(), 1u);
    for (const char* name : {"first", "second"})
    {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> texels =
            Testing::readSubresource(*m_device, static_cast<CDX11Texture*>(pipe->getTexture(name)->getTexture())->getResource(), 0);
        ASSERT_EQ(texels.size(), 8u * 8u * 4u);
        for (std::size_t i = 0; i < texels.size(); i += 4)
        {
            // 0.2, 0.4, 0.6 and 1 times 255 give 51, 102, 153 and 255, all whole numbers, so exact
            // comparison works.
            ASSERT_EQ(texels[i], 51);
            ASSERT_EQ(texels[i + 1], 102);
            ASSERT_EQ(texels[i + 2], 153);
            ASSERT_EQ(texels[i + 3], 255);
        }
    }
}

// Calls render without prepare, since prepare clears new targets by default and would wipe the
// uploaded halves. The target is 8 texels wide and the screen 16 pixels, so a texel covers two
// pixels and the colours meet at column 8.
TEST_F(RenderToTextureDrawTest, TheDisplayShowsTheWholeTarget)
{
    CRefPtr<CRenderTexturePipe> pipe;
    m_scene->getPipeManager()->createRenderTexturePipe(pipe, CNameTag("Shown"));
    pipe->addTexture("halves", 8, 8, 28, 0);
    // Left half red, right half green.
    std::vector<std::uint8_t> texels;
    for (int i = 0; i < 64; ++i)
    {
        texels.insert(texels.end(), {static_cast<std::uint8_t>(i % 8 < 4 ? 255 : 0),
                                     static_cast<std::uint8_t>(i % 8 < 4 ? 0 : 255), 0, 255});
    }
    // The pitch of 32 bytes is one row: 8 texels of 4 bytes.
    context()->updateSubresource(static_cast<CDX11Texture*>(pipe->getTexture("halves")->getTexture())->getResource(),
                                 0, nullptr, texels.data(), 32, 0);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    bindTarget(16, 16, black);
    pipe->setDisplayTexture("halves");
    pipe->render(nullptr);
    const std::vector<std::uint8_t> shown = readTarget();
    // Columns 2 and 13 stay away from the border at 8, where filtering can mix red and green. Rows
    // near the top, the middle and the bottom show that the quad covers the height.
    for (std::uint32_t y : {1u, 8u, 14u})
    {
        EXPECT_EQ(pixelAt(shown, 2, y), (std::array<std::uint8_t, 4>{255, 0, 0, 255})) << y << log();
        EXPECT_EQ(pixelAt(shown, 13, y), (std::array<std::uint8_t, 4>{0, 255, 0, 255})) << y;
    }
}

TEST_F(RenderToTextureDrawTest, EachFaceSeesItsDirectionOfTheFaceTable)
{
    // adopt takes over the reference that new starts with. Both cube pipes of this test then share
    // the one child.
    auto quads = CRefPtr<CDirectionQuadsPipe>::adopt(new CDirectionQuadsPipe(m_scene.get()));
    CRefPtr<CPerspectiveCamera> eye = camera();

    CRefPtr<CRenderCubeMapPipe> fixed = cubePipe("FixedProbe", 0);
    fixed->addChild(quads.get());
    fixed->createCubeTexture(CNameTag(), 16, 10, TTextureUsage::Default, false);
    fixed->prepare(eye.get());
    // Slices are read by direction in the order +X, -X, +Y, -Y, +Z, -Z: each holds the quad a sample
    // along its direction meets, whatever order the faces are drawn in.
    const float sliceQuads[6] = {2, 1, 4, 3, 5, 6};
    for (std::uint32_t slice = 0; slice < 6; ++slice)
    {
        const std::vector<float> texels = face(fixed->getCubeTexture().get(), slice);
        // Interpolated vertex colours: within a step of the half's precision.
        EXPECT_NEAR(texels[(8 * 16 + 8) * 4], sliceQuads[slice], 0.01f) << "slice " << slice;
    }

    // Turned with a camera looking along +X (its left, -X, is world +Z): face 4 looks where it looks.
    CRefPtr<CRenderCubeMapPipe> turned = cubePipe("TurnedProbe", CRenderCubeMapPipe::TurnWithCamera);
    turned->addChild(quads.get());
    turned->createCubeTexture(CNameTag(), 16, 10, TTextureUsage::Default, false);
    // The first cube was drawn before this turn and its pipe lacks the flag, so its slices keep
    // the plain order.
    eye->setRotationMatrix(lookingAlongX());
    turned->prepare(eye.get());
    // Slice 4 (+Z of the cube) looks along +X; slice 1 (the cube's -X) along world +Z; -Y stays.
    EXPECT_NEAR(face(turned->getCubeTexture().get(), 4)[(8 * 16 + 8) * 4], 2.0f, 0.01f) << "+X";
    EXPECT_NEAR(face(turned->getCubeTexture().get(), 1)[(8 * 16 + 8) * 4], 5.0f, 0.01f) << "+Z";
    EXPECT_NEAR(face(turned->getCubeTexture().get(), 3)[(8 * 16 + 8) * 4], 3.0f, 0.01f) << "-Y stays";
}

TEST_F(RenderToTextureDrawTest, EachLevelIsDownsampledFromTheOneAbove)
{
    CRefPtr<CRenderCubeMapPipe> pipe = cubePipe("ChainProbe", 0);
    // The pipe has no children, so the root holds nothing but this colour. 0.75, the step counts
    // and the sizes are exact in half precision, which is what lets the loop compare floats with
    // ASSERT_EQ.
    pipe->m_clearColor = SColorF(0.75f, 0.0f, 0.0f, 1.0f);
    pipe->createCubeTexture(CNameTag(), 256, 10, TTextureUsage::Default, false);
    pipe->createTargetTexture(CNameTag(), 64);
    pipe->createTargetTexture(CNameTag(), 16);
    CRefPtr<CShaderTechnique> technique = downsampleTechnique();
    pipe->setDownsampleTechnique(technique.get());
    pipe->prepare(camera().get());
    // Each level is half the one above. 128 lies between 256 and 64, and 32 between 64 and 16;
    // neither has a target of its own, so the pipe makes two temporaries.
    ASSERT_EQ(pipe->getTemporaries().getSize(), 2u);

    // 128 (temporary), 64, 32 (temporary), 16: green counts the steps from the root.
    const std::pair<CRenderableCubeTextureProxy*, std::uint32_t> levels[] = {
        {pipe->getTemporaries()[0].get(), 128},
        {pipe->findTargetTextureBySize(64).get(), 64},
        {pipe->getTemporaries()[1].get(), 32},
        {pipe->findTargetTextureBySize(16).get(), 16}};
    float step = 0.0f;
    for (const auto& [cube, size] : levels)
    {
        // Green must read 1, 2, 3 and 4 down the chain. A level sampled straight from the root
        // would read 1 wherever it stood.
        step += 1.0f;
        ASSERT_EQ(cube->getTexture()->getWidth(), size);
        for (std::uint32_t i = 0; i < 6; ++i)
        {
            SCOPED_TRACE(testing::Message() << "size " << size << " face " << i);
            const std::vector<float> texels = face(cube, i);
            ASSERT_EQ(texels.size(), std::size_t{size} * size * 4);
            for (std::size_t t = 0; t < texels.size(); t += 4)
            {
                // The constant root stays constant however it is sampled.
                ASSERT_EQ(texels[t], 0.75f) << t / 4;
                ASSERT_EQ(texels[t + 1], step) << t / 4;
                ASSERT_EQ(texels[t + 2], static_cast<float>(size)) << t / 4;
            }
        }
    }
}

TEST_F(RenderToTextureDrawTest, SavedCubesScaleTheirColoursAsNumpyRounds)
{
    // The root's faces hold a table of half values: the edges of the half range, values whose scaled
    // forms are ties or subnormals, negatives and infinities, and random finite halves for the rest.
    constexpr std::uint32_t Size = 8;
    CRefPtr<CRenderCubeMapPipe> pipe = cubePipe("SavedProbe", 0);
    CRefPtr<CTexture> root = pipe->createCubeTexture(CNameTag(), Size, 10, TTextureUsage::Default, false);
    std::vector<std::uint16_t> halves(6 * Size * Size * 4);
    const std::uint16_t table[] = {0x0000, 0x8000, 0x3C00, 0xBC00, 0x7BFF, 0x7800, 0x0001, 0x0003, 0x0400,
                                   0x03FF, 0x3C01, 0x3C03, 0x4001, 0x7C00, 0xFC00, 0x2E66, 0x0005, 0x3555};
    // The seed is fixed and the generator's output is laid down by the C++ standard, so each run
    // tests the same values.
    std::mt19937 random(7);
    for (std::size_t i = 0; i < halves.size(); ++i)
    {
        // Draws again while the exponent bits are all ones, which in a half means infinity or NaN.
        // The draw is made for the table's slots too, so a longer or shorter table leaves the
        // random values at later indices unchanged.
        std::uint16_t bits;
        do
        {
            bits = static_cast<std::uint16_t>(random());
        } while ((bits & 0x7C00) == 0x7C00);
        halves[i] = i < std::size(table) ? table[i] : bits;
    }
    Orvane::D3D11::CTexture* resource = static_cast<CDX11Texture*>(root.get())->getResource();
    for (std::uint32_t i = 0; i < 6; ++i)
    {
        // Writes mip 0 of slice i. A face takes 8 * 8 * 4 = 256 halves, and a row is 8 texels of 8
        // bytes, hence the pitch of 64.
        context()->updateSubresource(resource, resource->subresourceIndex(0, i), nullptr,
                                     halves.data() + i * Size * Size * 4, Size * 8, 0);
    }

    Testing::CTempFolder folder;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the script opens the file.
    std::ofstream(folder / "faces.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(halves.data()), static_cast<std::streamsize>(halves.size() * 2));
    std::string command = std::string("/usr/bin/python3 ") + ORVANE_TEST_DIR + "/CubeSaveCheck.py " +
                          (folder / "faces.bin") + " " + std::to_string(Size);
    // The same text names the file, is parsed for saveToFile and goes to the script, so the three
    // cannot drift apart. All three scales are exact in binary.
    for (const char* scale : {"2", "1.5", "0.5"})
    {
        const std::string path = folder / (std::string("cube") + scale + ".dds");
        pipe->saveToFile(CString(path.c_str()), std::stof(scale));
        command += " " + path + " " + scale;
    }
    ASSERT_EQ(Orvane::Engine::Testing::runPython(command), 0) << "needs /usr/bin/python3 with numpy (Debian python3-numpy)";

    // The engine's own reader sees the doubled colours, alpha 1 and the mip chain.
    CRefPtr<CImage> saved = CImageManager::getInstance()->locate(CString((folder / "cube2.dds").c_str()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->getImageType(), 2u) << "a cube image";
    EXPECT_EQ(saved->getMipCount(), 4u);
    // Levels of 8, 4, 2 and 1 texels a side hold 64 + 16 + 4 + 1 = 85 texels of 8 bytes, or 680
    // bytes a face.
    const std::uint32_t mipChainBytes = (Size * Size + 16 + 4 + 1) * 8;
    for (std::uint32_t i = 0; i < 6 * Size * Size; ++i)
    {
        const std::uint32_t faceIndex = i / (Size * Size);
        // A face's whole mip chain comes before the next face. For i = 131 the face is 2 and the
        // texel 3, at byte 2 * 680 + 3 * 8 = 1384.
        const std::uint8_t* texel = saved->getPixels() + faceIndex * mipChainBytes + (i % (Size * Size)) * 8;
        std::uint16_t bits[4];
        std::memcpy(bits, texel, sizeof(bits));
        for (int c = 0; c < 3; ++c)
        {
            const float input = SFloat16::fromBits(halves[i * 4 + c]).toFloat();
            // Negative input is raised to zero before scaling. Negative zero becomes plain zero
            // too, because std::max returns its first argument when the two compare equal.
            ASSERT_EQ(bits[c], SFloat16::nearestEven(std::max(0.0f, input) * 2.0f).m_bits) << i << " " << c;
        }
        // 0x3C00 is 1.0 as a half: the saved alpha is 1 whatever alpha the root held.
        ASSERT_EQ(bits[3], 0x3C00) << i;
    }
    // 0x7BFF is 65504, the largest finite half, so its double cannot be stored as a finite one.
    // This confirms that the loop above did meet an overflow.
    EXPECT_EQ(SFloat16::fromBits(halves[4]).toFloat() * 2.0f, 131008.0f) << "the table's largest half overflows";

    // Without a root nothing is written.
    CRefPtr<CRenderCubeMapPipe> empty = cubePipe("EmptyProbe", 0);
    empty->saveToFile(CString((folder / "none.dds").c_str()), 1.0f);
    EXPECT_FALSE(std::ifstream(folder / "none.dds").good());
}

TEST_F(RenderToTextureDrawTest, ASpreadUpdateDrawsTheCubeOfTheTurnItStartedWith)
{
    auto quads = CRefPtr<CDirectionQuadsPipe>::adopt(new CDirectionQuadsPipe(m_scene.get()));
    CRefPtr<CPerspectiveCamera> eye = camera();
    CRefPtr<CRenderCubeMapPipe> pipe = cubePipe("SpreadProbe", CRenderCubeMapPipe::TurnWithCamera);
    pipe->addChild(quads.get());
    pipe->createCubeTexture(CNameTag(), 16, 10, TTextureUsage::Default, true);
    pipe->prepare(eye.get());
    // Reads the cube again at each call, so the same slice can be checked before, during and after
    // the spread update.
    const auto centre = [&](std::uint32_t slice)
    { return face(pipe->getCubeTexture().get(), slice)[(8 * 16 + 8) * 4]; };
    // Unturned, slice s holds quad {2, 1, 4, 3, 5, 6}[s].
    ASSERT_NEAR(centre(4), 5.0f, 0.01f);

    // Started while looking along +X, then turned back: every face as the turn it started with shows it.
    eye->setRotationMatrix(lookingAlongX());
    // One face per prepare, so the update needs six: one follows at once and the loop below makes
    // the other five.
    pipe->invalidateGradually(1);
    pipe->prepare(eye.get());
    // From now on the camera's present turn differs from the one the update began with. Faces
    // drawn with the present turn would leave 5 in slice 4 instead of 2.
    eye->setRotationMatrix(SMatrix44F());
    EXPECT_NEAR(centre(1), 5.0f, 0.01f) << "face 0 (slice 1) drawn: world +Z";
    EXPECT_NEAR(centre(4), 5.0f, 0.01f) << "face 4 not drawn yet";
    for (int i = 0; i < 5; ++i)
    {
        pipe->prepare(eye.get());
    }
    EXPECT_FALSE(pipe->isUpdating());
    EXPECT_NEAR(centre(4), 2.0f, 0.01f) << "+X";
    EXPECT_NEAR(centre(1), 5.0f, 0.01f) << "+Z";
    EXPECT_NEAR(centre(3), 3.0f, 0.01f) << "-Y stays";
}
