/*
 * Tests the texture manager's ways of making textures and views: from descriptions, as render
 * targets, from TXB bytes, from image files and through the named resource system. Recording
 * textures keep the data they are given, so the tests can see which bytes reached creation.
 * STXBFile builds files in memory, each level filled with its own number, and can damage one
 * property at a time. Many tests also check that a refused request leaves no name or pool entry
 * behind. The name manager has to be installed before the renderer and removed after it.
 */
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CMemoryResourceLocation.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/Resources/Images/CPixelFormat.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "RendererTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class TextureManager : public ::testing::Test
    {
    protected:
        TextureManager()
        {
            CNameManager::install();
            m_images = new CImageManager();
            m_renderer = new CRecordingRenderer();
            // Lower than the 16 that the TXB files and load options ask for, so the tests can see
            // the cap at work.
            m_renderer->m_deviceMaxAnisotropy = 8.0f;
            m_renderer->init();
            m_manager = m_renderer->getTextureManager();
        }
        // Takes things down in reverse order of the constructor: the renderer and its textures
        // first, then the image manager, then the names.
        ~TextureManager() override
        {
            m_renderer->release();
            delete m_images;
            CNameManager::uninstall();
        }

        // Builds a description that createTexture accepts without initial data. Textures that are
        // not renderable are Dynamic because Static ones are refused when no data comes with them.
        static STextureDesc describe(TTexType type, std::uint32_t width, std::uint32_t height, bool renderable,
                                     std::uint32_t format = 28)
        {
            STextureDesc desc;
            desc.m_type = type;
            desc.m_width = width;
            desc.m_height = height;
            desc.m_mipCount = 1;
            desc.m_format = format;
            desc.m_renderable = renderable;
            desc.m_usage = renderable ? TTextureUsage::Default : TTextureUsage::Dynamic;
            return desc;
        }

        CLogCapture m_log;
        CImageManager* m_images;
        CRecordingRenderer* m_renderer;
        CTextureManager* m_manager;
    };

    // A TXB file of BC1 (8 bytes a 4 x 4 block) levels whose bytes count up, so that a kept level can be
    // recognised by its first byte.
    struct STXBFile
    {
        // The defaults describe a valid file with a single level, so a test changes just the
        // property it is about.
        std::uint32_t width = 64;
        std::uint32_t height = 64;
        std::uint32_t mips = 1;
        std::uint32_t slices = 1;
        std::uint32_t format = 71;
        char version = '1';
        const char* magic = "TXB";
        // Added to the size written in the header, while the data itself keeps its true length.
        std::int64_t dataSizeError = 0;
        // Bytes cut from the end of the file after the header has stated the full size.
        std::uint32_t truncate = 0;

        // Writes the lowest byte first, whatever the byte order of the machine running the test.
        static void put(std::vector<std::uint8_t>& out, std::uint32_t value)
        {
            for (int i = 0; i < 4; ++i)
            {
                out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
            }
        }

        // Offsets of each level of the first slice in the data.
        std::vector<std::uint64_t> levelOffsets;

        // Halving stops at 1 on each side, so a level past the end of the shorter side still has a
        // size.
        std::uint64_t levelBytes(std::uint32_t level) const
        {
            return CPixelFormat::getLevelBytes64(std::max(width >> level, 1u), std::max(height >> level, 1u), 1, format);
        }

        // The header, then the data written in place: the large files are tens of megabytes.
        std::vector<std::uint8_t> build()
        {
            std::uint64_t dataSize = 0;
            for (std::uint32_t level = 0; level < mips; ++level)
            {
                dataSize += levelBytes(level);
            }
            dataSize *= slices;
            // The header is 56 bytes: 3 for the magic, 1 for the version, 11 values of 4 bytes,
            // then the anisotropy and the data size at 4 bytes each. Checks further down subtract
            // this 56 from the file size.
            std::vector<std::uint8_t> file(magic, magic + 3);
            file.reserve(56 + dataSize - truncate);
            file.push_back(static_cast<std::uint8_t>(version));
            for (std::uint32_t value : {width, height, 0u, slices, 0u, mips, format, 7u, 1u, 3u, 2u})
            {
                put(file, value);
            }
            const float anisotropy = 16.0f;
            std::uint32_t bits;
            // The float's bits are copied unchanged into an integer so that put() can write them
            // like the other fields.
            std::memcpy(&bits, &anisotropy, 4);
            put(file, bits);
            // The sum is done in signed 64 bits, so a negative error works, and is cut to the
            // field's 32 bits last.
            put(file, static_cast<std::uint32_t>(static_cast<std::int64_t>(dataSize) + dataSizeError));
            const std::size_t dataStart = file.size();
            // Lets build() be called again on the same object without the offsets piling up.
            levelOffsets.clear();
            for (std::uint32_t slice = 0; slice < slices; ++slice)
            {
                for (std::uint32_t level = 0; level < mips; ++level)
                {
                    // Every slice repeats the same level sizes, so the offsets of the first one
                    // are enough.
                    if (slice == 0)
                    {
                        levelOffsets.push_back(file.size() - dataStart);
                    }
                    // The fill byte is the level's index plus one: index 0 is all 1s and index 2
                    // is all 3s.
                    file.insert(file.end(), levelBytes(level), static_cast<std::uint8_t>(level + 1));
                }
            }
            file.resize(file.size() - truncate);
            return file;
        }
    };

    // The stream lives just for this call, so the loader must have taken what it needs before it
    // returns.
    CRefPtr<CTexture> readTXB(CTextureManager* manager, const char* name, std::vector<std::uint8_t>& bytes)
    {
        CMemoryStream stream(bytes.data(), bytes.size(), bytes.size(), false, TStreamAccess::Read);
        return manager->loadTextureTXB(CNameTag(name), stream);
    }
} // namespace

TEST_F(TextureManager, CreateTextureChecksTheDescriptionBeforeAnythingIsMade)
{
    // Held for the whole test so that its name stays in use for the duplicate case below.
    CRefPtr<CTexture> existing = m_manager->createTexture(CNameTag("Taken"), describe(TTexType::Tex2D, 4, 4, true),
                                                          nullptr);
    STextureDesc depthless = describe(TTexType::Tex3D, 4, 4, false);
    STextureDesc array3D = describe(TTexType::Tex3D, 4, 4, false);
    // A valid depth gets this description past the depth check, so it is the array check that
    // refuses it.
    array3D.m_depth = 4;
    array3D.m_arraySize = 2;
    STextureDesc staticTarget = describe(TTexType::Tex2D, 4, 4, true);
    staticTarget.m_usage = TTextureUsage::Static;
    STextureDesc staticEmpty = describe(TTexType::Tex2D, 4, 4, false);
    staticEmpty.m_usage = TTextureUsage::Static;
    const struct
    {
        const char* name;
        STextureDesc desc;
        std::string message;
        // Tells which exception type to expect: true for an invalid argument, false for invalid
        // data.
        bool argument;
    } cases[] = {
        {"A", describe(TTexType::Tex2D, 0, 4, true), "Cannot create texture with 0 width or height..\n", true},
        {"Taken", describe(TTexType::Tex2D, 4, 4, true), "Texture 'Taken' already exists\n", false},
        {"B", staticEmpty, "Static textures require initial data", false},
        {"C", describe(TTexType::Invalid, 4, 4, true), "Invalid texture dimension", false},
        {"D", depthless, "3D texture depth must be > 0", false},
        {"E", array3D, "3D array textures are not supported", false},
        {"F", staticTarget, "Renderable textures cannot have static usage", false},
    };
    // Taken after the existing texture was made, so the comparison at the end shows that no
    // refused texture stayed in the pool.
    const std::uint64_t pooled = m_manager->getPool().getSize();
    for (const auto& entry : cases)
    {
        auto call = [&] { m_manager->createTexture(CNameTag(entry.name), entry.desc, nullptr); };
        if (entry.argument)
        {
            EXPECT_EQ(thrownMessage<CInvalidArgumentException>(call), entry.message);
        }
        else
        {
            EXPECT_EQ(thrownMessage<CInvalidDataException>(call), entry.message);
        }
        // A refused name must stay free for a later attempt. 'Taken' is left out because the
        // existing texture still owns it.
        EXPECT_FALSE(CNameManager::hasLiveObject(CNameTag(entry.name)) && std::string(entry.name) != "Taken");
    }
    EXPECT_EQ(m_manager->getPool().getSize(), pooled);
}

TEST_F(TextureManager, TexturesGetTheirViewAndCubesTheirWidthAsHeight)
{
    // A cube's faces are square, so the width decides: the height of 512 becomes 256 and a warning
    // is logged, but creation goes on.
    CRefPtr<CTexture> cube = m_manager->createTexture(CNameTag(), describe(TTexType::TexCube, 256, 512, true), nullptr);
    EXPECT_EQ(cube->getHeight(), 256u);
    EXPECT_TRUE(endsWith(m_log.read(), "Possible invalid cube height ignored: 512\n"));
    EXPECT_EQ(cube->getManager(), static_cast<CManager*>(m_manager));
    ASSERT_NE(cube->getShaderResourceView(), nullptr);
    EXPECT_EQ(cube->getShaderResourceView()->getDesc().m_viewType, TTexViewType::TexCube);
    EXPECT_EQ(cube->getShaderResourceView()->getTexture(), cube.get());

    const struct
    {
        STextureDesc desc;
        std::uint32_t arraySize;
        bool hasView;
        TTexViewType type;
    } cases[] = {
        {describe(TTexType::Tex2D, 8, 8, true, 55), 1, false, TTexViewType::Tex2D},
        {describe(TTexType::Tex2D, 8, 8, true, 45), 1, false, TTexViewType::Tex2D},
        {describe(TTexType::Tex2D, 8, 8, true, 40), 1, true, TTexViewType::Tex2D},
        {describe(TTexType::Tex2D, 8, 8, false), 3, true, TTexViewType::Tex2DArray},
        {describe(TTexType::TexCube, 8, 8, false), 2, true, TTexViewType::TexCubeArray},
    };
    // Copied rather than referenced, since the array size is written into the description and the
    // table is const.
    for (auto entry : cases)
    {
        entry.desc.m_arraySize = entry.arraySize;
        CRefPtr<CTexture> texture = m_manager->createTexture(CNameTag(), entry.desc, nullptr);
        // Asserted because the view is dereferenced next when one is expected.
        ASSERT_EQ(texture->getShaderResourceView() != nullptr, entry.hasView) << entry.desc.m_format;
        if (entry.hasView)
        {
            EXPECT_EQ(texture->getShaderResourceView()->getDesc().m_viewType, entry.type);
        }
    }
}

TEST_F(TextureManager, RenderTargetsNameTheirViewAndTexture)
{
    CRefPtr<CRenderTargetView> scene = m_manager->createRenderTarget(CNameTag("Scene"), 1024, 512, 28, 0, 0, true);
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->getName(), CNameTag("Scene"));
    CTexture* texture = scene->getTexture();
    EXPECT_EQ(texture->getName(), CNameTag("Scene_texture"));
    // The longer side decides: 1024 halves down to 1 in 11 levels, and the 512 side stays at 1 for
    // the last of them.
    EXPECT_EQ(texture->getMipCount(), 11u);
    EXPECT_EQ(texture->getAddressModeU(), TTexAddressMode::Clamp);
    EXPECT_EQ(texture->getAddressModeW(), TTexAddressMode::Clamp);
    EXPECT_EQ(texture->getFilter(), TTexFilter::LinearNoMip);
    EXPECT_EQ(scene->getManager(), static_cast<CManager*>(m_manager));
    // The view and its texture are registered as two separate names, each found by the lookup for
    // its own type.
    EXPECT_EQ(m_manager->findRenderTargetView(CNameTag("Scene")), scene);
    EXPECT_EQ(m_manager->findTexture(CNameTag("Scene_texture")).get(), texture);

    // Asking for a texture under a view's name finds nothing and says so.
    EXPECT_FALSE(m_manager->findTexture(CNameTag("Scene")));
    EXPECT_NE(m_log.read().find("Warning: Attempted to load named object 'Scene' however it is not the requested "
                                "type!\n"),
              std::string::npos);

    // The size and mip setting differ from the first target's, but the name alone is enough for a
    // refusal.
    EXPECT_EQ(thrownMessage<CInvalidDataException>(
                  [&] { m_manager->createRenderTarget(CNameTag("Scene"), 8, 8, 28, 0, 0, false); }),
              "Render target 'Scene' already exists\n");
    // The message goes to the log as well as into the exception.
    EXPECT_NE(m_log.read().find("Render target 'Scene' already exists\n"), std::string::npos);

    // Unnamed targets have unnamed textures, so any number of them live together.
    CRefPtr<CRenderTargetView> unnamed = m_manager->createRenderTarget(CNameTag(), 8, 8, 28, 0, 0, false);
    CRefPtr<CRenderTargetView> another = m_manager->createRenderTarget(CNameTag(), 8, 8, 28, 0, 0, false);
    EXPECT_TRUE(unnamed->getTexture()->getName().isEmptyOrUnnamed());
    EXPECT_NE(unnamed->getTexture(), another->getTexture());
}

TEST_F(TextureManager, RenderTargetViewsAreChecked)
{
    STextureDesc cubeDesc = describe(TTexType::TexCube, 16, 16, true);
    // Two cubes of six faces each, which gives views 12 slices to choose from.
    cubeDesc.m_arraySize = 2;
    CRefPtr<CTexture> cubes = m_manager->createTexture(CNameTag(), cubeDesc, nullptr);
    CRefPtr<CTexture> plain = m_manager->createTexture(CNameTag(), describe(TTexType::Tex2D, 16, 16, false), nullptr);
    CRefPtr<CRenderTargetView> taken = m_manager->createRenderTarget(CNameTag("Taken"), 8, 8, 28, 0, 0, false);

    auto view = [](std::uint32_t format, TTexViewType type, std::uint32_t first, std::uint32_t count)
    {
        SRenderTargetViewDesc desc;
        desc.m_format = format;
        desc.m_viewType = type;
        desc.m_firstArraySlice = first;
        desc.m_arraySize = count;
        return desc;
    };
    // All 12 slices make two whole cubes, so this view is accepted. The V6 case below asks for 8,
    // one cube and a third of another, and is refused.
    CRefPtr<CRenderTargetView> all = m_manager->createRenderTargetView(
        CNameTag("AllFaces"), view(28, TTexViewType::TexCubeArray, 0, 12), cubes.get());
    ASSERT_TRUE(all);
    EXPECT_EQ(all->getDesc().m_arraySize, 12u);

    // Each entry breaks one rule. V5, for instance, asks for slices 1 and 2, which exist among the
    // 12, so it is the start other than 0 that gets it refused.
    const struct
    {
        const char* name;
        SRenderTargetViewDesc desc;
        CTexture* texture;
        std::string message;
    } cases[] = {
        {"Taken", view(28, TTexViewType::Tex2D, 0, 1), cubes.get(), "Texture view 'Taken' already exists\n"},
        {"V1", view(28, TTexViewType::Tex2D, 0, 1), nullptr, "Render target view requires initialized source texture"},
        {"V2", view(28, TTexViewType::Tex2D, 0, 1), plain.get(), "Texture is not renderable"},
        {"V3", view(0, TTexViewType::Tex2D, 0, 1), cubes.get(), "Render target pixel format is unknown"},
        {"V4", view(28, TTexViewType::Tex2DArray, 0, 0), cubes.get(), "Array size must be 1 or more"},
        {"V5", view(28, TTexViewType::Tex2DArray, 1, 2), cubes.get(),
         "Starting index must be 0 when binding multiple layers"},
        {"V6", view(28, TTexViewType::TexCubeArray, 0, 8), cubes.get(), "Invalid array size for use with cube maps"},
    };
    for (const auto& entry : cases)
    {
        EXPECT_EQ(thrownMessage<CInvalidDataException>(
                      [&] { m_manager->createRenderTargetView(CNameTag(entry.name), entry.desc, entry.texture); }),
                  entry.message);
    }
    // Checked apart from the table because unsupported combinations throw a different exception
    // type from invalid data.
    EXPECT_EQ(thrownMessage<CNotSupportedException>([&] {
                  m_manager->createRenderTargetView(CNameTag("V7"), view(40, TTexViewType::Tex3D, 0, 1), cubes.get());
              }),
              "3D textures cannot be depth render targets");
    // No default view can be worked out for an array of cubes, so a caller has to describe the
    // view explicitly.
    EXPECT_EQ(thrownMessage<CNotSupportedException>(
                  [&] { m_manager->createDefaultRenderTargetView(CNameTag("V8"), cubes.get()); }),
              "Other cases not implemented or supported");

    STextureDataViewDesc none;
    // A view over no slices is refused. The same name is used again right after, which works
    // because the failed attempt did not claim it.
    none.m_sliceCount = 0;
    EXPECT_EQ(thrownMessage<CInternalErrorException>(
                  [&] { m_manager->createTextureDataView(CNameTag("D"), none, plain.get()); }),
              "Array depth must be > 0");
    CRefPtr<CTextureDataView> data = m_manager->createTextureDataView(CNameTag("D"), STextureDataViewDesc(), plain.get());
    // Views can be looked up by name like textures, and the lookup gives the same object, not a
    // new view.
    EXPECT_EQ(m_manager->findTextureDataView(CNameTag("D")), data);
    EXPECT_EQ(thrownMessage<CInvalidDataException>(
                  [&] { m_manager->createTextureDataView(CNameTag("D"), STextureDataViewDesc(), plain.get()); }),
              "View 'D' already exists\n");
    CRefPtr<CUnorderedAccessView> uav =
        m_manager->createUnorderedAccessView(CNameTag("U"), SUnorderedAccessViewDesc(), plain.get());
    EXPECT_EQ(m_manager->findUnorderedAccessView(CNameTag("U")), uav);
    EXPECT_EQ(uav->getResource().get(), plain.get());
    EXPECT_EQ(thrownMessage<CInvalidDataException>([&] {
                  m_manager->createUnorderedAccessView(CNameTag("U"), SUnorderedAccessViewDesc(), plain.get());
              }),
              "UAV 'U' already exists\n");
}

TEST_F(TextureManager, TXBFilesDropTopLevelsAboveTheLimitUnlessTheyAreArrays)
{
    m_manager->setMaxTXBSize(CTextureManager::getMaxTXBSizeForQuality(1));
    // Pins the limit that the sizes below depend on: 2048 is two halvings below 8192.
    ASSERT_EQ(m_manager->getMaxTXBSize(), 2048u);
    STXBFile large;
    large.width = 8192;
    large.height = 8192;
    // A full chain: 8192 is 2 to the power 13, so it takes 14 levels to reach 1.
    large.mips = 14;
    std::vector<std::uint8_t> bytes = large.build();
    CRefPtr<CTexture> texture = readTXB(m_manager, "Large", bytes);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getWidth(), 2048u);
    EXPECT_EQ(texture->getHeight(), 2048u);
    // Two levels are dropped from the top and the remaining 12 run from 2048 down to 1.
    EXPECT_EQ(texture->getMipCount(), 12u);
    auto* recorded = static_cast<CRecordingTexture*>(texture.get());
    // Levels 8192 and 4096 were skipped: the data starts with level 3's bytes and holds the rest whole.
    ASSERT_EQ(recorded->m_data.size(), bytes.size() - 56 - large.levelOffsets[2]);
    EXPECT_EQ(recorded->m_data.front(), 3u);
    EXPECT_EQ(recorded->m_data.back(), 14u);
    // The header passed on with the data must describe the reduced texture, or its sizes would not
    // fit the bytes that follow.
    EXPECT_EQ(recorded->m_dataHeader.m_width, 2048u);
    EXPECT_EQ(recorded->m_dataHeader.m_mipCount, 12u);
    // Sampling comes from the header, the anisotropy capped by the device.
    EXPECT_EQ(texture->getFilter(), TTexFilter::Trilinear);
    EXPECT_EQ(texture->getAddressModeV(), TTexAddressMode::Mirror);
    EXPECT_EQ(texture->getAddressModeW(), TTexAddressMode::Border);
    EXPECT_EQ(texture->getAddressModeU(), TTexAddressMode::Clamp);
    // The file asks for 16 and the device allows 8.
    EXPECT_EQ(texture->getMaxAnisotropy(), 8.0f);
    EXPECT_EQ(texture->getManager(), static_cast<CManager*>(m_manager));
    EXPECT_NE(texture->getShaderResourceView(), nullptr);

    m_manager->setMaxTXBSize(CTextureManager::getMaxTXBSizeForQuality(0));
    // The second slice's levels come after all of the first one's, so dropping top levels would
    // mean a gap in each slice instead of one skip at the start. Arrays therefore keep their full
    // chain and all their data.
    STXBFile array;
    array.width = 2048;
    array.height = 2048;
    array.mips = 12;
    array.slices = 2;
    bytes = array.build();
    texture = readTXB(m_manager, "Array", bytes);
    EXPECT_EQ(texture->getWidth(), 2048u);
    EXPECT_EQ(texture->getMipCount(), 12u);
    EXPECT_EQ(texture->getArraySize(), 2u);
    EXPECT_EQ(static_cast<CRecordingTexture*>(texture.get())->m_data.size(), bytes.size() - 56);
}

TEST_F(TextureManager, MalformedTXBFilesAreRefused)
{
    // The base file has two levels of 2048 and 512 bytes, 2560 in all. An error of -8 states 2552,
    // and 0x7FFFFFFF states 2147486207, too large for a signed 32-bit value. Truncating by 1
    // leaves the stated 2560 with 2559 bytes behind it.
    const struct
    {
        std::function<void(STXBFile&)> change;
        std::string message;
    } cases[] = {
        {[](STXBFile& f) { f.version = '2'; }, "Only supporting TXB version 1 now\n"},
        {[](STXBFile& f) { f.magic = "DDS"; }, "Not a recognized TXB format\n"},
        // The data size must be the one the header describes, before anything is skipped or read.
        {[](STXBFile& f) { f.dataSizeError = -8; }, "TXB data size does not match its header\n"},
        {[](STXBFile& f) { f.dataSizeError = 0x7FFFFFFF; }, "TXB data size does not match its header\n"},
        {[](STXBFile& f) { f.truncate = 1; }, "TXB data size does not match its header\n"},
        // More levels than 64 x 64 has.
        {[](STXBFile& f) { f.mips = 8; }, "Not a recognized TXB format\n"},
    };
    for (const auto& entry : cases)
    {
        STXBFile file;
        // Set before the change so that a case can override it. 64 x 64 allows 7 levels, which
        // makes the 8 in the last case one too many.
        file.mips = 2;
        entry.change(file);
        std::vector<std::uint8_t> bytes = file.build();
        EXPECT_EQ(thrownMessage<CInvalidDataException>([&] { readTXB(m_manager, "Bad", bytes); }), entry.message);
        // The same name serves every case, so one left behind would make the next case fail for
        // the wrong reason.
        EXPECT_FALSE(CNameManager::hasLiveObject(CNameTag("Bad")));
    }
    STXBFile good;
    std::vector<std::uint8_t> bytes = good.build();
    // Kept in a variable so that the name is still in use when the same bytes are read again.
    CRefPtr<CTexture> first = readTXB(m_manager, "Good", bytes);
    EXPECT_EQ(thrownMessage<CInvalidDataException>([&] { readTXB(m_manager, "Good", bytes); }),
              "Texture 'Good' already exists\n");
}

TEST_F(TextureManager, ImageFilesLoadOnceUnderTheirPath)
{
    // Put next to the log capture's file, so the test needs no path of its own.
    const std::string path = m_log.path().substr(0, m_log.path().rfind('/')) + "/red.png";
    {
        std::vector<std::uint8_t> pixels(4 * 4 * 4, 0);
        for (std::size_t i = 0; i < pixels.size(); i += 4)
        {
            pixels[i] = 255;
            pixels[i + 3] = 255;
        }
        // The image is gone at the end of this block, so the load below has to read the saved
        // file.
        CRefPtr<C2DImage> image = CRefPtr<C2DImage>::adopt(new C2DImage(CNameTag(), 4, 4, 28, pixels.data(), 1, 1));
        image->save(path.c_str(), 100);
    }
    CRefPtr<CTexture> texture = m_manager->loadTexture(path.c_str(), 0, true);
    ASSERT_TRUE(texture);
    // The name is the resolved path, so different spellings that resolve to the same path share
    // one texture.
    EXPECT_EQ(texture->getName(), CNameTag(CFileUtils::resolvePath(path.c_str())));
    EXPECT_EQ(texture->getWidth(), 4u);
    // 4, 2 and 1 make three levels.
    EXPECT_EQ(texture->getMipCount(), 3u);
    EXPECT_EQ(texture->getDesc().m_usage, TTextureUsage::Static);
    // The second load finds the live texture by its name and returns the same object.
    EXPECT_EQ(m_manager->loadTexture(path.c_str(), 0, true), texture);
    // Made from the image's pixels; the texture keeps where they came from.
    EXPECT_NE(static_cast<CRecordingTexture*>(texture.get())->m_createdFromImage, nullptr);
    EXPECT_TRUE(texture->getSource());

    // A missing file gives a null reference here and not an exception.
    EXPECT_FALSE(m_manager->loadTexture((path + ".missing").c_str(), 0, false));
}

TEST_F(TextureManager, TheTextureResourceKindReadsImagesAndTXBFiles)
{
    // Connects the kind name to the loader and to this manager. It comes before the registrations
    // below, which refer to the kind by name.
    CNameManager::registerTypeManager(CNameTag("Texture"), getTextureResourceCallbacks(), m_manager);

    std::vector<std::uint8_t> png;
    {
        std::vector<std::uint8_t> pixels(8 * 8 * 4, 200);
        CRefPtr<C2DImage> image = CRefPtr<C2DImage>::adopt(new C2DImage(CNameTag(), 8, 8, 28, pixels.data(), 1, 1));
        CMemoryStream out(1024);
        image->serialize(out, 2, 100);
        png.resize(out.getSize());
        // Writing left the position at the end, so it is moved back before the bytes are read out.
        out.setPosition(0);
        out.readBytes(png.data(), png.size());
    }
    CRefPtr<CMemoryResourceLocation> pngLocation =
        CRefPtr<CMemoryResourceLocation>::adopt(new CMemoryResourceLocation(png.data(), png.size()));
    STextureLoadOptions options;
    options.m_format = 2; // R32G32B32A32_FLOAT
    options.m_addressU = TTexAddressMode::Mirror;
    options.m_filter = TTexFilter::Anisotropic;
    options.m_maxAnisotropy = 16.0f;
    CNameManager::registerNamed(CNameTag("Picture"), CNameTag("Texture"), pngLocation.get(), &options, false);
    // Two names share one location, so loading the first must leave it readable for the second.
    CNameManager::registerNamed(CNameTag("PlainPicture"), CNameTag("Texture"), pngLocation.get(), nullptr, false);

    STXBFile txb;
    std::vector<std::uint8_t> bytes = txb.build();
    CRefPtr<CMemoryResourceLocation> txbLocation =
        CRefPtr<CMemoryResourceLocation>::adopt(new CMemoryResourceLocation(bytes.data(), bytes.size()));
    // Registered under the same kind as the images and without options, so nothing here tells the
    // loader which format to expect.
    CNameManager::registerNamed(CNameTag("Packed"), CNameTag("Texture"), txbLocation.get(), nullptr, false);

    CRefPtr<CTexture> picture = m_manager->findTexture(CNameTag("Picture"));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->getFormat(), 2u);
    // Given options, the texture gets the mip count they hold by default, a single level, where
    // the plain picture gets a full chain.
    EXPECT_EQ(picture->getMipCount(), 1u);
    EXPECT_EQ(picture->getAddressModeU(), TTexAddressMode::Mirror);
    EXPECT_EQ(picture->getFilter(), TTexFilter::Anisotropic);
    // The 16 from the options is capped by the device just as a file's value is.
    EXPECT_EQ(picture->getMaxAnisotropy(), 8.0f);

    // Without options the whole mip chain is made.
    CRefPtr<CTexture> plain = m_manager->findTexture(CNameTag("PlainPicture"));
    ASSERT_TRUE(plain);
    // 8, 4, 2 and 1 make four levels.
    EXPECT_EQ(plain->getMipCount(), 4u);
    // The image was saved from format 28 but its texture comes out as 29 when no options name a
    // format.
    EXPECT_EQ(plain->getFormat(), 29u);

    CRefPtr<CTexture> packed = m_manager->findTexture(CNameTag("Packed"));
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->getFormat(), 71u);
    // One 64 x 64 level is 2048 bytes, and all of it arrives since the file has nothing to skip.
    EXPECT_EQ(static_cast<CRecordingTexture*>(packed.get())->m_data.size(), bytes.size() - 56);
}

TEST_F(TextureManager, ShutdownDestroysWhatItStillManages)
{
    CRefPtr<CRenderTargetView> target = m_manager->createRenderTarget(CNameTag("Held"), 8, 8, 28, 0, 0, false);
    // Detaching leaves the count as it was but no smart pointer behind. One still in scope would
    // touch the view again at the end of the test, after shutdown has deleted it.
    CRenderTargetView* view = target.detach();
    (void)view;
    // The view and its texture are held by nobody the manager knows of: shutdown deletes both.
    m_renderer->shutdown();
    // Neither the renderer nor the global accessor may go on handing out the destroyed manager.
    EXPECT_EQ(m_renderer->getTextureManager(), nullptr);
    EXPECT_EQ(CTextureManager::getGlobal(), nullptr);
    // Both names are free again, which shows that the view and the texture made along with it are
    // gone.
    EXPECT_FALSE(CNameManager::hasLiveObject(CNameTag("Held")));
    EXPECT_FALSE(CNameManager::hasLiveObject(CNameTag("Held_texture")));
}
