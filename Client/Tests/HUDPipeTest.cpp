// The HUD pipe over an application on the suite's Direct3D 11 stand-in: its reference-frame area, its targets,
// its batches and its shapes read back from the HUD buffer.
#include "Client/Tests/ClientApplicationSuite.h"
#include "Client/Tests/UserMaterial.h"
#include "Client/CClient.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CClientIcons.h"
#include "Client/GUI/CClientTradeRoute.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/SLoginParameters.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/TempFolder.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureDataView.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <filesystem>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace HUDPipeTest
{
    // Checks a HUD pipe by driving it directly and looking at its members, at the state of the
    // shared renderer and at the pixels it leaves. SetUp fixes a 1280 x 720 window and the ribbon
    // template before makePipe builds the pipe, which needs both. A drawing test then goes
    // beginHUDFrame, draw calls, endHUDFrame, and examines the returned bytes with pixel and
    // coverage; tests of state alone skip the frame. The renderer is shared beyond one test, so
    // TearDown ends the open batch and releases the pipe before the material it looked up.
    class HUDPipeTest : public CClientApplicationSuiteTest
    {
    protected:
        void SetUp() override
        {
            CClientApplicationSuiteTest::SetUp();
            // Quality 0 gives the pipe no multisampled HUD buffer, so the tests can bind
            // m_hudBuffer itself and read its texels back directly. It has to be set before
            // makePipe, because the targets are made with the pipe.
            m_application->m_antiAliasingQuality = 0;
            setWindow(C_WIDTH, C_HEIGHT);
            // The game data's template of the trade-route ribbons, which the pipe looks up by name.
            m_routeMaterial = makeUserMaterial(sharedRenderer(), "HUDPipeTestRouteMaterial", {}, {"colour"});
            // The member keeps the template alive for as long as the pipe may need it. adopt takes
            // over the reference that new hands out, so clearing the member in TearDown gives that
            // reference back.
            m_routeTemplate = CRefPtr<CCompiledMaterialInstance>::adopt(
                new CCompiledMaterialInstance(CNameTag(CClientTradeRoute::C_MATERIAL_NAME), m_routeMaterial.get()));
        }

        void TearDown() override
        {
            // The pointer is still null where the pipe's construction threw, as in the test of the
            // refused HUD program.
            if (m_pipe)
            {
                m_pipe->endBatch();
            }
            // The release runs against the order of creation: the pipe first, then the template,
            // then the material the template was made from, and the base fixture last.
            m_pipe = nullptr;
            m_routeTemplate = nullptr;
            m_routeMaterial = nullptr;
            CClientApplicationSuiteTest::TearDown();
        }

        // Without a swap chain the renderer's viewport is the window.
        static void setWindow(std::uint32_t width, std::uint32_t height)
        {
            // A pipe that exists already follows the new size only after _updateHUDArea or
            // updateRenderTargets, so the tests call one of them after a resize.
            sharedRenderer()->setViewport(SViewport(static_cast<float>(width), static_cast<float>(height)));
        }

        CHUDPipe& makePipe()
        {
            // The pipe is kept in the member so that the frame helpers and TearDown reach the same
            // object. If makeHUDPipe throws, the assignment never happens and m_pipe stays null.
            m_pipe = makeHUDPipe(m_client.get());
            return *m_pipe;
        }

        // The HUD buffer cleared to 0 and bound with a pixel projection (y down) over it, in one frame.
        void beginHUDFrame()
        {
            CDX11Renderer* renderer = sharedRenderer();
            renderer->beginFrame();
            CRenderTargetView* target = m_pipe->m_hudBuffer.get();
            renderer->setRenderTargets(1, &target, nullptr);
            // Alpha starts at 0, which is how coverage later tells drawn pixels from untouched
            // ones.
            renderer->clearRenderTarget(0, SColorF(0.0f, 0.0f, 0.0f, 0.0f));
            // The projection has the size of the buffer, so one unit is one pixel and the
            // coordinates in the tests can be compared with pixel positions without scaling.
            setPixelProjection(C_WIDTH, C_HEIGHT);
            renderer->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
            // The pipe's own depth, raster and blend states are bound, so the pixels read back
            // also depend on the states it made.
            renderer->setDepthStencilState(m_pipe->m_depthStencilState.get(), 0);
            renderer->setRasterState(m_pipe->m_rasterState.get());
            renderer->setBlendState(m_pipe->m_blendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        }

        std::vector<std::uint8_t> endHUDFrame()
        {
            // The batch is closed while the frame is still open, and the texels are read only
            // after the frame has ended. A test that wants the batch state left by a draw has to
            // look before this call.
            m_pipe->endBatch();
            sharedRenderer()->endFrame();
            auto* texture = static_cast<CDX11Texture*>(m_pipe->m_hudBuffer->getTexture());
            // Subresource 0 is the top mip level of the texture. The result is used as tightly
            // packed rows of 1280 x 4 bytes.
            return readSubresource(*sharedDevice(), texture->getResource(), 0);
        }

        static std::array<int, 4> pixel(const std::vector<std::uint8_t>& bytes, std::uint32_t x, std::uint32_t y)
        {
            // Rows are C_WIDTH pixels of 4 bytes, so pixel (1, 1) starts at byte (1280 + 1) * 4 =
            // 5124. The caller keeps x and y inside the buffer. The channels are returned as int
            // so that failures print numbers and not characters.
            const std::uint8_t* at = bytes.data() + (std::size_t{y} * C_WIDTH + x) * 4;
            return {at[0], at[1], at[2], at[3]};
        }

        // The bounding box of the pixels with some alpha: left, top, right, bottom (exclusive).
        static std::array<int, 4> coverage(const std::vector<std::uint8_t>& bytes)
        {
            // The box starts inside out, so the first covered pixel replaces all four sides. If no
            // pixel is covered, {1280, 720, 0, 0} comes back, and the help overlay test expects
            // exactly that for cases that draw nothing.
            std::array<int, 4> box{static_cast<int>(C_WIDTH), static_cast<int>(C_HEIGHT), 0, 0};
            for (std::uint32_t y = 0; y < C_HEIGHT; ++y)
            {
                for (std::uint32_t x = 0; x < C_WIDTH; ++x)
                {
                    // Only pixels with at least about half alpha count. A picture faded to alpha
                    // 112 would give an empty box, so such a case has to be checked through pixel.
                    if (pixel(bytes, x, y)[3] > 127)
                    {
                        // The right and bottom sides are one past the last covered pixel: a shape
                        // whose last column is 631 gives 632, the same number that was passed to
                        // the draw call.
                        box = {std::min(box[0], int(x)), std::min(box[1], int(y)), std::max(box[2], int(x) + 1),
                               std::max(box[3], int(y) + 1)};
                    }
                }
            }
            return box;
        }

        static constexpr std::uint32_t C_WIDTH = 1280;
        static constexpr std::uint32_t C_HEIGHT = 720;

        CRefPtr<CHUDPipe> m_pipe;
        CRefPtr<CCompiledMaterial> m_routeMaterial;
        CRefPtr<CCompiledMaterialInstance> m_routeTemplate;
    };

    // The side that is too long gets the bars. At 2560 x 1080 the height decides: 1080 * 16 / 9 =
    // 1920, and the spare 640 is split into 320 on each side. At 1920 x 1200 the width decides:
    // 1920 * 9 / 16 = 1080, and the spare 120 becomes 60 above and below.
    TEST_F(HUDPipeTest, TheReferenceFrameIsFittedSixteenToNineAndCentred)
    {
        CHUDPipe& pipe = makePipe();
        EXPECT_EQ(pipe.getName(), CNameTag("HUDPipe"));
        const struct
        {
            std::uint32_t width, height;
            float left, top, frameWidth, frameHeight;
        } cases[] = {{1920, 1080, 0, 0, 1920, 1080},
                     {2560, 1080, 320, 0, 1920, 1080},
                     {1920, 1200, 0, 60, 1920, 1080},
                     {1280, 720, 0, 0, 1280, 720}};
        for (const auto& c : cases)
        {
            setWindow(c.width, c.height);
            pipe._updateHUDArea();
            ASSERT_EQ(pipe.getAreas().getSize(), 1u);
            // The rectangle holds left and top in x and y, but width and height in z and w, not
            // the right and bottom edges.
            const SVec4DF& area = pipe.getAreas()[0].m_rect;
            EXPECT_FLOAT_EQ(area.x, c.left) << c.width << " x " << c.height;
            EXPECT_FLOAT_EQ(area.y, c.top) << c.width << " x " << c.height;
            EXPECT_FLOAT_EQ(area.z, c.frameWidth) << c.width << " x " << c.height;
            EXPECT_FLOAT_EQ(area.w, c.frameHeight) << c.width << " x " << c.height;
            EXPECT_EQ(pipe.m_screenSize.x, static_cast<float>(c.width));
        }
        // An assertion that only writes to the log would not fail the test by itself, so the log
        // is searched as well.
        EXPECT_EQ(testLog().find("Assert failed"), std::string::npos) << testLog();
    }

    // The pipe's file textures hold their files' texels, mip chains included, whether this suite loaded them or
    // made them from what an earlier suite of the process read back.
    TEST_F(HUDPipeTest, FileTexturesHoldTheirFilesWhetherLoadedOrKept)
    {
        CHUDPipe& pipe = makePipe();
        CTextureManager* textures = sharedRenderer()->getTextureManager();
        for (const auto& [texture, path] :
             {std::pair{pipe.m_iconTexture.get(), "$Dev/Client/GUI/HUD/Icons.tga"},
              std::pair{pipe.m_keyboardMappingsTexture.get(), "$Dev/Client/GUI/Screens/KeyboardMappings.png"},
              std::pair{pipe.m_noiseTexture.get(), "$Engine/Textures/Procedural/tilingNoise5d.tga"}})
        {
            ASSERT_NE(texture, nullptr) << path;
            const CString resolved = CFileUtils::resolvePath(path);
            auto location = CRefPtr<CFileResourceLocation>::adopt(new CFileResourceLocation(resolved));
            CRefPtr<CImage> file =
                CImageManager::getInstance()->loadFromFile(CNameTag(resolved + "_decoded"), location.get());
            // The type is checked before the image is used to construct a C2DImage. The decoded
            // file goes through the same steps as the texture did, so that the bytes can be
            // compared exactly.
            ASSERT_TRUE(file && file->getImageType() == 0) << path;
            C2DImage expected(*file, CNameTag());
            // Conversion comes before the mip chain, so the smaller levels are computed from
            // texels already in the texture's format. In the other order rounding could differ and
            // the byte comparison would fail.
            if (expected.getFormat() != texture->getFormat())
            {
                expected.convert(texture->getFormat(), TAlphaFill::One);
            }
            if (texture->getMipCount() > 1)
            {
                expected.generateMips(nullptr);
            }
            CRefPtr<C2DImage> held = textures->createTextureDataView(CNameTag(), STextureDataViewDesc(), texture)->read();
            ASSERT_TRUE(held) << path;
            // Mip count and data size are asserted, not just expected, because memcmp reads
            // expected.getDataSize() bytes from both images and must not run past a shorter one.
            ASSERT_EQ(held->getMipCount(), expected.getMipCount()) << path;
            ASSERT_EQ(held->getDataSize(), expected.getDataSize()) << path;
            EXPECT_EQ(std::memcmp(held->getPixels(), expected.getPixels(), expected.getDataSize()), 0) << path;
        }
    }

    TEST_F(HUDPipeTest, TargetsAreMadeAgainOnlyForANewSizeAndNeverUnderAnOldName)
    {
        CHUDPipe& pipe = makePipe();
        ASSERT_TRUE(pipe.m_hudBuffer);
        EXPECT_EQ(pipe.m_hudBufferAA, nullptr) << "quality 0";
        CTexture* buffer = pipe.m_hudBuffer->getTexture();
        EXPECT_EQ(buffer->getWidth(), C_WIDTH);
        EXPECT_EQ(buffer->getFormat(), 29u);
        ASSERT_TRUE(pipe.m_glowTargets[0] && pipe.m_glowTargets[1]);
        // The glow targets are half the HUD buffer in each direction, here 640 x 360.
        EXPECT_EQ(pipe.m_glowTargets[0]->getTexture()->getWidth(), C_WIDTH / 2);
        EXPECT_EQ(pipe.m_glowTargets[1]->getTexture()->getHeight(), C_HEIGHT / 2);

        // Splits a target's name into prefix and counter: "_orvane_hudBuffer_12" gives 12. rfind
        // with position 0 matches only at the start of the name. EXPECT is used because an ASSERT
        // cannot stand in a lambda that returns a value.
        const auto number = [](const CRefPtr<CRenderTargetView>& view, const char* prefix) {
            const std::string name = view->getName().getString().getBuffer();
            EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
            return std::stoul(name.substr(std::string(prefix).size()));
        };
        const CRenderTargetView* first = pipe.m_hudBuffer.get();
        const unsigned long firstNumber = number(pipe.m_hudBuffer, "_orvane_hudBuffer_");
        pipe.updateRenderTargets();
        // Comparing the pointers shows that the very same view is still held, not an equal one
        // made again.
        EXPECT_EQ(pipe.m_hudBuffer.get(), first) << "same size: nothing made";

        // Quality and size change together before one update, which then has to replace the HUD
        // buffer and add the multisampled one.
        m_application->m_antiAliasingQuality = 3;
        setWindow(640, 360);
        pipe.updateRenderTargets();
        // A strictly greater number shows that the new target did not take over the name of the
        // old one, even though the old one has been replaced.
        EXPECT_GT(number(pipe.m_hudBuffer, "_orvane_hudBuffer_"), firstNumber);
        ASSERT_TRUE(pipe.m_hudBufferAA);
        EXPECT_GT(number(pipe.m_hudBufferAA, "_orvane_hudBufferAA_"), firstNumber);
        // 8 asked; the stand-in makes 4 at the most.
        EXPECT_EQ(pipe.m_hudBufferAA->getTexture()->getDesc().m_aaSamples, 4u);
        // The sample count goes up with the quality to 8 and stays there, so a quality beyond the
        // known steps, such as 9, still gives 8.
        EXPECT_EQ(CHUDPipe::sampleCountForQuality(0), 0u);
        EXPECT_EQ(CHUDPipe::sampleCountForQuality(1), 2u);
        EXPECT_EQ(CHUDPipe::sampleCountForQuality(3), 8u);
        EXPECT_EQ(CHUDPipe::sampleCountForQuality(9), 8u);
    }

    // Follows one batch through its changes: a repeated begin keeps the technique, a new texture
    // under the same technique only changes texture unit 0, and text drops the texture. After each
    // step the pipe's own record and the renderer's state must agree, since the pipe decides from
    // its record what to bind.
    TEST_F(HUDPipeTest, BatchesKeepTheirTechniqueAndRebindOnlyTheTexture)
    {
        CHUDPipe& pipe = makePipe();
        C3DRenderer* renderer = sharedRenderer();
        pipe.beginUntextured();
        pipe.beginUntextured();
        EXPECT_EQ(renderer->getAttachedTechnique(), pipe.m_noTexTechnique.get());
        EXPECT_EQ(pipe.m_curTechType, CHUDPipe::C_BATCH_UNTEXTURED);
        // An icon the table lacks changes nothing.
        pipe.drawIcon(0, 0, 10, 10, CNameTag("NoSuchIcon").getID(), SColorF(1, 1, 1, 1), 0.0f);
        EXPECT_EQ(pipe.m_curTechType, CHUDPipe::C_BATCH_UNTEXTURED);

        pipe.beginTextured(pipe.m_shipHudTexture.get());
        EXPECT_EQ(renderer->getAttachedTechnique(), pipe.m_texTechnique.get());
        EXPECT_EQ(renderer->getTextureUnit(0)->getTexture(), pipe.m_shipHudTexture.get());
        pipe.beginTextured(pipe.m_iconTexture.get());
        EXPECT_EQ(renderer->getAttachedTechnique(), pipe.m_texTechnique.get());
        EXPECT_EQ(renderer->getTextureUnit(0)->getTexture(), pipe.m_iconTexture.get());
        EXPECT_EQ(pipe.m_curTex.get(), pipe.m_iconTexture.get());

        pipe.beginText();
        EXPECT_EQ(pipe.m_curTechType, CHUDPipe::C_BATCH_TEXT);
        // Text begins without a texture, and m_curTex has to be cleared along with the unit; a
        // stale record could make a later beginTextured with the old texture skip the binding.
        EXPECT_EQ(renderer->getTextureUnit(0)->getTexture(), nullptr);
        EXPECT_EQ(pipe.m_curTex, nullptr);
        pipe.endBatch();
        // After endBatch nothing of the pipe stays attached, so other code can use the renderer
        // without inheriting its technique.
        EXPECT_EQ(renderer->getAttachedTechnique(), nullptr);
        EXPECT_EQ(pipe.m_curTechType, CHUDPipe::C_BATCH_NONE);
    }

    TEST_F(HUDPipeTest, ShapesReachTheHUDBufferInTheirColours)
    {
        CHUDPipe& pipe = makePipe();
        beginHUDFrame();
        pipe.beginUntextured();
        // The arguments are left, top, right and bottom, the last two exclusive: pixels 100 to 199
        // and 100 to 149 are filled. The checks below read the two extreme corners and one pixel
        // beyond each side.
        pipe.drawRect(100, 100, 200, 150, SColorF(1.0f, 0.0f, 0.0f, 1.0f));
        pipe.drawRect(300, 100, 340, 140, SColorF(0.5f, 0.5f, 0.5f, 1.0f));
        // These two rectangles lie on either side of the alpha below which the pipe leaves a shape
        // out.
        pipe.drawRect(400, 100, 440, 140, SColorF(1.0f, 1.0f, 1.0f, 0.0001f));
        pipe.drawRect(500, 100, 540, 140, SColorF(1.0f, 1.0f, 1.0f, 0.0002f));
        // A 4 x 4 grid on pixel centres; an empty rectangle and a grid without cells draw nothing and end.
        pipe.drawGrid(600.5f, 100.5f, 640.5f, 140.5f, 4, 4, SColorF(0.0f, 1.0f, 0.0f, 1.0f));
        pipe.drawGrid(700.0f, 100.0f, 700.0f, 100.0f, 3, 3, SColorF(0.0f, 1.0f, 0.0f, 1.0f));
        pipe.drawGrid(700.0f, 100.0f, 740.0f, 140.0f, 0, 0, SColorF(0.0f, 1.0f, 0.0f, 1.0f));
        const std::vector<std::uint8_t> pixels = endHUDFrame();
        ASSERT_EQ(pixels.size(), std::size_t{C_WIDTH} * C_HEIGHT * 4);
        EXPECT_EQ(pixel(pixels, 100, 100), (std::array<int, 4>{255, 0, 0, 255}));
        EXPECT_EQ(pixel(pixels, 199, 149), (std::array<int, 4>{255, 0, 0, 255}));
        for (const auto& [x, y] : {std::pair<int, int>{99, 120}, {200, 120}, {150, 99}, {150, 150}})
        {
            EXPECT_EQ(pixel(pixels, x, y), (std::array<int, 4>{0, 0, 0, 0})) << x << ", " << y;
        }
        // Linear 0.5 in the sRGB buffer.
        const int grey = static_cast<int>(std::lround(255.0 * (1.055 * std::pow(0.5, 1.0 / 2.4) - 0.055)));
        // The formula gives 0.7354 * 255 = 187.5, rounded to 188. A buffer that stored linear
        // values would hold about 128, far outside the tolerance of 1.
        EXPECT_NEAR(pixel(pixels, 320, 120)[0], grey, 1);
        // White at alpha 0.0001 would leave no trace anyway; at 0.0002 it lifts the sRGB red channel to 1.
        EXPECT_EQ(pixel(pixels, 420, 120), (std::array<int, 4>{0, 0, 0, 0})) << "alpha 0.0001 draws nothing";
        // Near black, sRGB is 12.92 times the linear value: 12.92 * 0.0002 * 255 = 0.66 rounds to
        // 1, while 0.0001 gives 0.33 and rounds to 0.
        EXPECT_EQ(pixel(pixels, 520, 120)[0], 1) << "alpha 0.0002 draws";
        for (int line = 0; line <= 4; ++line)
        {
            // Columns are read at y = 125, between the rows at 120 and 130, and rows at x = 615,
            // between the columns at 610 and 620. A reading at a crossing would pass with one of
            // the two lines missing.
            EXPECT_EQ(pixel(pixels, 600 + 10 * line, 125)[1], 255) << "column " << line;
            EXPECT_EQ(pixel(pixels, 615, 100 + 10 * line)[1], 255) << "row " << line;
        }
        EXPECT_EQ(pixel(pixels, 605, 125)[1], 0);
        // The span reaches 10 pixels beyond both sides of the empty rectangle and the grid without
        // cells.
        for (std::uint32_t x = 690; x < 750; ++x)
        {
            EXPECT_EQ(pixel(pixels, x, 120)[1], 0) << x;
        }
        EXPECT_EQ(testLog().find("Failed"), std::string::npos) << testLog();
    }

    TEST_F(HUDPipeTest, IconsAndTurnedRectanglesTakeTheirCellsAndCorners)
    {
        CHUDPipe& pipe = makePipe();
        // A 256-pixel icon texture, green in the 64-on-2048 cell (5, 2) and one texel round it (so that filtering
        // at the cell's edges stays green), white in its lower half.
        const std::uint32_t side = 256;
        std::vector<std::uint8_t> texels(std::size_t{side} * side * 4, 0);
        for (std::uint32_t y = 0; y < side; ++y)
        {
            for (std::uint32_t x = 0; x < side; ++x)
            {
                std::uint8_t* at = texels.data() + (std::size_t{y} * side + x) * 4;
                // The texture is an eighth of a 2048 sheet, so a cell of 64 becomes 8 texels and
                // cell (5, 2) covers x 40 to 47 and y 16 to 23. One more texel on each side gives
                // the bounds 39 to 48 and 15 to 24.
                const bool cell = x >= 39 && x < 49 && y >= 15 && y < 25;
                at[0] = cell ? 0 : 255;
                at[1] = 255;
                at[2] = cell ? 0 : 255;
                // The rest of the upper half has alpha 0, so an icon taken from a wrong cell there
                // leaves no coverage instead of passing.
                at[3] = cell || y >= 128 ? 255 : 0;
            }
        }
        auto image = CRefPtr<C2DImage>::adopt(new C2DImage(CNameTag("HUDTestIcons"), side, side, 28, texels.data(), 1, 1));
        // The pipe's icon texture is replaced before anything is drawn, so the colours expected
        // below depend on these texels and not on the game's icon file.
        pipe.m_iconTexture = sharedRenderer()->getTextureManager()->createTexture2DFromImage(
            CNameTag("HUDTestIcons"), image.get(), TTextureUsage::Static, 0, false);
        const std::string table = m_folder / "Icons.xml";
        writeText(table, "<Icons><Icon><Name>Cell</Name><Texture>0</Texture><ICoords64 X='5' Y='2'/></Icon></Icons>");
        pipe.m_icons->load(CString(table.c_str()));

        beginHUDFrame();
        // No batch is begun here: drawIcon finds the cell by the name's ID and opens the textured
        // batch itself. drawTexturedRect further down relies on the caller's beginTextured.
        pipe.drawIcon(600, 300, 632, 332, CNameTag("Cell").getID(), SColorF(1, 1, 1, 1), 0.0f);
        std::vector<std::uint8_t> pixels = endHUDFrame();
        EXPECT_EQ(pipe.m_curTechType, CHUDPipe::C_BATCH_NONE);
        for (const auto& [x, y] : {std::pair<int, int>{601, 301}, {616, 316}, {630, 330}})
        {
            EXPECT_EQ(pixel(pixels, x, y), (std::array<int, 4>{0, 255, 0, 255})) << x << ", " << y;
        }
        EXPECT_EQ(coverage(pixels), (std::array<int, 4>{600, 300, 632, 332}));

        // 100 x 20 turned a quarter round covers 20 x 100 about the same centre.
        beginHUDFrame();
        pipe.beginTextured(pipe.m_iconTexture.get());
        // The centre is (350, 210). The half sizes 50 and 10 change places, which gives x 340 to
        // 360 and y 160 to 260. The texture range starts at v = 0.75, row 192, well inside the
        // opaque half, so filtering cannot thin the edges.
        pipe.drawTexturedRect(300, 200, 400, 220, SVec4DF(0.0f, 0.75f, 1.0f, 1.0f), SColorF(1, 1, 1, 1),
                              static_cast<float>(M_PI / 2));
        pixels = endHUDFrame();
        EXPECT_EQ(coverage(pixels), (std::array<int, 4>{340, 160, 360, 260}));
    }

    TEST_F(HUDPipeTest, SettingsChangeOnlyWhatTheNodeHolds)
    {
        CHUDPipe& pipe = makePipe();
        const std::string text =
            "<HUD><Color X='0.2'/><EnemyColor X='0.1' Y='0.2' Z='0.3' W='0.4'/><Emissive>250</Emissive></HUD>";
        CXML document(text.c_str(), static_cast<std::uint32_t>(text.size()));
        pipe.applySettings(document.getRoot());
        // "Color" carries X alone, so red changes while green and alpha keep their 1. The ally
        // colour is absent from the node and keeps its value too.
        EXPECT_FLOAT_EQ(pipe.m_color.r, 0.2f);
        EXPECT_FLOAT_EQ(pipe.m_color.g, 1.0f);
        EXPECT_FLOAT_EQ(pipe.m_color.a, 1.0f);
        EXPECT_FLOAT_EQ(pipe.m_enemyColor.r, 0.1f);
        EXPECT_FLOAT_EQ(pipe.m_enemyColor.a, 0.4f);
        EXPECT_FLOAT_EQ(pipe.m_allyColor.g, 1.0f);
        // A single number in the text sets x and leaves w at 1.
        EXPECT_EQ(pipe.m_emissive.x, 250.0f);
        EXPECT_EQ(pipe.m_emissive.w, 1.0f);
        // An empty "Emissive" and a missing node keep what was set.
        const std::string empty = "<HUD><Emissive></Emissive></HUD>";
        CXML second(empty.c_str(), static_cast<std::uint32_t>(empty.size()));
        // Both calls run on the pipe that already holds 0.2 and 250, so a reset to defaults would
        // show up as well as a wrong value.
        pipe.applySettings(second.getRoot());
        pipe.applySettings(nullptr);
        EXPECT_EQ(pipe.m_emissive.x, 250.0f);
        EXPECT_FLOAT_EQ(pipe.m_color.r, 0.2f);
    }

    TEST_F(HUDPipeTest, AHUDProgramWithoutItsMatrixIsRefused)
    {
        // A data folder whose HUD vertex program never reads the matrix, so the technique has none.
        const std::string shaders = m_folder / "Dev/Client/Shaders";
        std::filesystem::create_directories(shaders);
        // The remaining HUD shader files are copied unchanged, so the vertex program is the only
        // difference and the failure can be put down to it.
        for (const char* file : {"HUD.fxh", "HUDNoTex.psh", "HUDTex.psh"})
        {
            std::filesystem::copy_file(std::string(ORVANE_SOURCE_DIR "/Data/Dev/Client/Shaders/") + file,
                                       shaders + "/" + file);
        }
        // The program still fills position, colour and texture coordinate for the pixel programs.
        // Only the transformation by the matrix is left out, so it can compile and fail later, at
        // the lookup of the constant.
        writeText(shaders + "/HUD.vsh", "#include \"HUD.fxh\"\n"
                                       "HUDPSInput VSMain(HUDVSInput input)\n{\n    HUDPSInput output;\n"
                                       "    output.position = float4(input.position, 1.0);\n"
                                       "    output.color = input.color;\n    output.texCoord0 = input.texCoord0;\n"
                                       "    return output;\n}\n");
        // The alias has to point to the temporary folder before makePipe, since the pipe loads its
        // shaders while it is being made.
        CFileUtils::setAlias("Dev", CString((m_folder / "Dev").c_str()));
        try
        {
            makePipe();
            // Without this line a pipe that was made successfully would let the test pass, as no
            // other check would run.
            ADD_FAILURE() << "made";
        }
        catch (const CInternalErrorException& e)
        {
            EXPECT_STREQ(e.getMessage().getBuffer(), "Failed to load constant for HUD shader!\n");
        }
    }

    TEST_F(HUDPipeTest, ConversionsGoThroughTheCentredFrameAndLengthsComeBack)
    {
        CHUDPipe& pipe = makePipe();
        setWindow(2560, 1080);
        pipe._updateHUDArea();
        // At 2560 x 1080 the frame starts at 320 with scale 1, so HUD x 0 lands on 320 and 1920 on
        // 2240. Lengths take the scale but not the offset, so a width of 100 stays 100.
        EXPECT_FLOAT_EQ(pipe.hudToScreenX(0.0f), 320.0f);
        EXPECT_FLOAT_EQ(pipe.hudToScreenX(1920.0f), 2240.0f);
        EXPECT_FLOAT_EQ(pipe.hudToScreenY(540.0f), 540.0f);
        EXPECT_FLOAT_EQ(pipe.hudToScreenWidth(100.0f), 100.0f);
        EXPECT_FLOAT_EQ(pipe.screenToHudWidth(1920.0f), 1920.0f);
        setWindow(1920, 1200);
        pipe._updateHUDArea();
        EXPECT_FLOAT_EQ(pipe.hudToScreenY(0.0f), 60.0f);
        setWindow(960, 540);
        pipe._updateHUDArea();
        // A 960 x 540 window halves the reference frame of 1920 x 1080: 100 becomes 50, and the
        // way back makes 50 into 100 again.
        EXPECT_FLOAT_EQ(pipe.hudToScreenWidth(100.0f), 50.0f);
        EXPECT_FLOAT_EQ(pipe.screenToHudWidth(50.0f), 100.0f);
        // Without an area there is neither offset nor scale to convert with, and the conversions
        // throw instead of returning a number. The area is rebuilt afterwards so that the pipe
        // does not go into TearDown without one.
        pipe.m_areas.clear();
        EXPECT_THROW(pipe.hudToScreenX(0.0f), CException);
        EXPECT_THROW(pipe.screenToHudWidth(1.0f), CException);
        pipe._updateHUDArea();
    }

    TEST_F(HUDPipeTest, TheHelpOverlayCentresItsPictureAtItsScaleAndFadesWithItsAlpha)
    {
        CHUDPipe& pipe = makePipe();
        ASSERT_TRUE(pipe.m_keyboardMappingsTexture && pipe.m_hudHelpTexture);
        // Both pictures are 1600 x 900; the reference frame is 2/3 of the 1280 x 720 window.
        const struct
        {
            std::int32_t screen;
            float alpha;
            // Screen 1 is drawn at 0.85 of its reference size: 1600 * 2/3 * 0.85 = 906.7 wide, so
            // it runs from 640 - 453.3 = 186.7 to 1093.3. Screen 2 uses 0.9 and is 960 wide, from
            // 160 to 1120. The last two cases, an alpha near 0 and a screen number without a
            // picture, expect the empty box.
            std::array<int, 4> box;
        } cases[] = {{1, 1.0f, {187, 105, 1093, 615}},
                     {2, 1.0f, {160, 90, 1120, 630}},
                     {1, 0.001f, {int(C_WIDTH), int(C_HEIGHT), 0, 0}},
                     {3, 1.0f, {int(C_WIDTH), int(C_HEIGHT), 0, 0}}};
        for (const auto& c : cases)
        {
            pipe.m_helpScreen = c.screen;
            pipe.m_helpScreenAlpha = c.alpha;
            beginHUDFrame();
            pipe.drawHelpOverlay();
            // This has to be checked before endHUDFrame, whose endBatch would clear m_curTex
            // anyway and hide a picture left bound by the overlay.
            EXPECT_EQ(pipe.m_curTex, nullptr) << "the picture is unbound";
            const std::vector<std::uint8_t> pixels = endHUDFrame();
            const std::array<int, 4> box = coverage(pixels);
            for (int i = 0; i < 4; ++i)
            {
                EXPECT_NEAR(box[i], c.box[i], 1) << "screen " << c.screen << " alpha " << c.alpha << " side " << i;
            }
            // A right side of 0 marks the cases that draw nothing and so have no panel to look
            // into.
            if (c.box[2] > 0)
            {
                // The panel's inside, in the pictures' empty lower right: (8, 12, 16, 224) over transparent black.
                const std::array<int, 4> inside = pixel(pixels, 980, 558);
                EXPECT_NEAR(inside[3], 224, 2);
            }
        }
        pipe.m_helpScreen = 1;
        pipe.m_helpScreenAlpha = 0.5f;
        beginHUDFrame();
        pipe.drawHelpOverlay();
        // 224 * 0.5 = 112, which is below the limit used by coverage, so a single pixel is read
        // instead of the box.
        EXPECT_NEAR(pixel(endHUDFrame(), 980, 558)[3], 112, 2) << "alpha 0.5 halves the picture's";
    }

    TEST_F(HUDPipeTest, TheStateMachineFadesOutForARequestAndInForTheMenu)
    {
        // The client takes a reference of its own next to the one in m_pipe, and the state manager
        // reaches the pipe through the client.
        m_client->m_hudPipe = CRefPtr<CHUDPipe>(&makePipe());
        m_client->m_stateManager = CRefPtr<CClientStateManager>::adopt(new CClientStateManager(m_client.get()));
        CClientStateManager* states = m_client->m_stateManager.get();
        states->start();
        EXPECT_EQ(m_pipe->m_fadeDirection, 1);
        states->requestState(TClientState::SpawnMenu);
        EXPECT_EQ(m_pipe->m_fadeDirection, 0);
        // The direction is set back by hand, so that the 0 after the next request comes from that
        // request and is not left over from the one before.
        m_pipe->m_fadeDirection = 1;
        // Without a network the connect fails: the menu the request faded out fades back in.
        states->requestState(TClientState::Connecting);
        EXPECT_EQ(m_pipe->m_fadeDirection, 0);
        // The fade returns only in advance; straight after the failed request the direction is
        // still 0.
        states->advance(1.0f);
        EXPECT_EQ(m_pipe->m_fadeDirection, 1);
        // The client has to let go of the pipe here, the state manager first. Otherwise its
        // reference would keep the pipe alive after TearDown has released the route template and
        // material.
        m_client->m_stateManager = nullptr;
        m_client->m_hudPipe = nullptr;
    }

    TEST_F(HUDPipeTest, TheHelmetMapsPointsThroughItsCurvedVisor)
    {
        CHUDPipe& pipe = makePipe();
        const CClientHelmet& helmet = *pipe.getHelmet();
        // The visor is part of an upright cylinder of radius 0.1 around an axis 0.065 behind the
        // camera, so straight ahead it stands at z = 0.035.
        EXPECT_DOUBLE_EQ(helmet.m_radius, 0.1);
        EXPECT_DOUBLE_EQ(helmet.m_axisZ, -0.065);
        const double degree = std::numbers::pi / 180.0;
        // 1280 x 720: A = 16/9, the band spans +-0.3491 around the axis.
        const struct
        {
            // For the point at 15 degrees the camera's ray meets the cylinder at x = 0.00926,
            // which is 0.0928 radians around the axis, and u = 0.5 + 0.0928 / (2 * 0.3491) =
            // 0.6329. At 60 degrees the angle is 0.449, beyond the band, so there is no hit. The
            // point at z = 0.02 is nearer than the visor and misses, while 0.05 lies beyond it and
            // hits.
            double x, y, z;
            bool hit;
            float u, v;
        } cases[] = {
            {0.0, 0.0, 10.0, true, 0.5f, 0.5f},
            {10.0 * std::sin(15 * degree), 0.0, 10.0 * std::cos(15 * degree), true, 0.6329f, 0.5f},
            {10.0 * std::sin(45 * degree), 0.0, 10.0 * std::cos(45 * degree), true, 0.9409f, 0.5f},
            {-10.0 * std::sin(45 * degree), 0.0, 10.0 * std::cos(45 * degree), true, 1.0f - 0.9409f, 0.5f},
            {10.0 * std::sin(60 * degree), 0.0, 10.0 * std::cos(60 * degree), false, 0.0f, 0.0f},
            {0.0, 10.0 * std::sin(10 * degree), 10.0 * std::cos(10 * degree), true, 0.5f, 0.3449f},
            {0.0, 0.0, -10.0, false, 0.0f, 0.0f},
            {0.0, 0.0, 0.02, false, 0.0f, 0.0f},
            {0.0, 0.0, 0.05, true, 0.5f, 0.5f},
            {0.0, 10.0, 0.0, false, 0.0f, 0.0f},
        };
        for (const auto& c : cases)
        {
            const CClientHelmet::SProjection p = helmet.intersectVisor(c.x, c.y, c.z);
            EXPECT_EQ(p.m_hit, c.hit) << c.x << ", " << c.y << ", " << c.z;
            // Coordinates are compared only when both sides report a hit; a wrong hit flag has
            // already failed above, and the coordinates of a miss are not checked.
            if (p.m_hit && c.hit)
            {
                EXPECT_NEAR(p.m_coords.x, c.u, 1e-4) << c.x << ", " << c.y << ", " << c.z;
                EXPECT_NEAR(p.m_coords.y, c.v, 1e-4) << c.x << ", " << c.y << ", " << c.z;
                // On the cylinder.
                const double r = std::hypot(p.m_point.x, p.m_point.z + 0.065);
                // The distance is measured from the cylinder's axis, not from the camera, hence
                // the 0.065 added to z.
                EXPECT_NEAR(r, 0.1, 1e-6);
            }
        }
        const CClientHelmet::SProjection ahead = helmet.intersectVisor(0.0, 0.0, 10.0);
        EXPECT_NEAR(ahead.m_point.z, 0.035, 1e-7);
        EXPECT_NEAR(ahead.m_point.x, 0.0, 1e-7);

        // Through a camera node placed and turned in the world; far points keep their direction only.
        CRefPtr<CTransformNode> camera = m_scene->getResourceManager()->createTransformNode(CNameTag());
        camera->setPosition(SVec3DD(100.0, -50.0, 20.0));
        // The quaternion holds half the angle, so this turns the camera by 0.5 radians about the y
        // axis.
        camera->setOrientation(SQuaternionF(0.0f, std::sin(0.25f), 0.0f, std::cos(0.25f)));
        const SVec3DD local(2.0, 1.0, 10.0);
        // The local point is carried into the world with the node's own matrix, so projectPoint
        // has to undo both placement and turn to reach the result of the direct call.
        const SVec3DD world = camera->getWorldMatrix().transformPoint(local);
        const CClientHelmet::SProjection direct = helmet.intersectVisor(local.x, local.y, local.z);
        const CClientHelmet::SProjection through = helmet.projectPoint(camera.get(), world);
        ASSERT_TRUE(direct.m_hit && through.m_hit);
        EXPECT_NEAR(through.m_coords.x, direct.m_coords.x, 1e-5);
        EXPECT_NEAR(through.m_coords.y, direct.m_coords.y, 1e-5);
        const SVec3DD far = camera->getWorldMatrix().transformPoint(local.normalized().scaled(5000.0));
        const SVec3DD atLimit = camera->getWorldMatrix().transformPoint(local.normalized().scaled(1000.0));
        const CClientHelmet::SProjection p5000 = helmet.projectPoint(camera.get(), far);
        const CClientHelmet::SProjection p1000 = helmet.projectPoint(camera.get(), atLimit);
        ASSERT_TRUE(p5000.m_hit && p1000.m_hit);
        // Both points lie on one ray from the camera, 5000 and 1000 units away, so they must fall
        // on the same spot of the visor.
        EXPECT_NEAR(p5000.m_coords.x, p1000.m_coords.x, 1e-6);
        EXPECT_NEAR(p5000.m_coords.y, p1000.m_coords.y, 1e-6);

        // The visor widens with the window: at 2:1 the 45 degree point sits further in.
        setWindow(1440, 720);
        pipe._updateHUDArea();
        const float wide = helmet.intersectVisor(10.0 * std::sin(45 * degree), 0.0, 10.0 * std::cos(45 * degree)).m_coords.x;
        // At 2:1 the band's half angle is 2 * 0.19635 = 0.3927. The same hit at 0.3078 radians now
        // gives 0.5 + 0.3078 / 0.7854 = 0.892, where 16:9 gave 0.941.
        EXPECT_NEAR(wide, 0.5f + 0.3078f / (2.0f * 2.0f * 0.19634954f), 1e-3);
    }

    TEST_F(HUDPipeTest, TheVisorMeshRunsFromTheRightEdgeToTheLeftOverTheBand)
    {
        CHUDPipe& pipe = makePipe();
        const CClientHelmet& helmet = *pipe.getHelmet();
        // Half the band's angle grows with the aspect ratio: 16 / 9 * pi / 16 = 0.3491 radians.
        const double limit = 16.0 / 9.0 * std::numbers::pi / 16.0;
        // The first index runs over 64 columns from the right edge to the left, and the second
        // picks the bottom (0) or the top (1) of the band. Texture v grows downwards, so the
        // bottom vertex has v = 1.
        const CClientHelmet::SVertex right = helmet.getVertex(0, 0);
        const CClientHelmet::SVertex left = helmet.getVertex(63, 1);
        EXPECT_NEAR(right.m_position.x, 0.1 * std::sin(limit), 1e-6);
        // 0.19891237 is the tangent of pi / 16, so the band reaches 0.0199 above and below the
        // camera's height.
        EXPECT_NEAR(right.m_position.y, -0.1 * 0.19891237, 1e-6);
        EXPECT_NEAR(right.m_position.z, 0.1 * std::cos(limit) - 0.065, 1e-6);
        EXPECT_FLOAT_EQ(right.m_texCoord.x, 1.0f);
        EXPECT_FLOAT_EQ(right.m_texCoord.y, 1.0f);
        EXPECT_NEAR(left.m_position.x, -0.1 * std::sin(limit), 1e-6);
        EXPECT_NEAR(left.m_position.y, 0.1 * 0.19891237, 1e-6);
        EXPECT_FLOAT_EQ(left.m_texCoord.x, 0.0f);
        EXPECT_FLOAT_EQ(left.m_texCoord.y, 0.0f);
        // A point beyond a vertex, on the ray from the camera through it, maps onto the vertex's coordinate.
        for (std::uint32_t i : {5u, 31u, 50u})
        {
            const CClientHelmet::SVertex v = helmet.getVertex(i, 1);
            const CClientHelmet::SProjection p =
                helmet.intersectVisor(v.m_position.x * 100.0, v.m_position.y * 99.99, v.m_position.z * 100.0);
            ASSERT_TRUE(p.m_hit) << i;
            EXPECT_NEAR(p.m_coords.x, v.m_texCoord.x, 1e-4) << i;
            EXPECT_NEAR(p.m_coords.y, 0.0f, 1e-3) << i;
        }
    }
} // namespace HUDPipeTest
