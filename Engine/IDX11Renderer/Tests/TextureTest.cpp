/*
 * Checks how an engine texture description turns into a D3D11 one and how image bytes reach the
 * resource. A typical test builds a description, wraps it in a texture through the fixture,
 * creates the resource empty or from pixels, then reads subresources back and compares them with
 * the source. The constructor already derives the D3D11 description, and a non-square cube throws
 * there; a create call that fails returns false and leaves the resource null. Source bytes come
 * from a seeded pattern, so a level or slice in the wrong place shows as a mismatch.
 */
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"

#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/C3DImage.h"
#include "IKernel/Resources/Images/CCubeImage.h"
#include "IKernel/Resources/Images/CPixelFormat.h"
#include "IRenderer/3DRenderer/STXBHeader.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"

#include <cstring>
#include <memory>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace
    {
        constexpr std::uint32_t TextureTestRGBA = 28;

        class DX11Textures : public CDX11Test
        {
        protected:
            void SetUp() override
            {
                CDX11Test::SetUp();
                m_device = createDevice();
                ASSERT_TRUE(m_device);
                m_access = std::make_unique<CDX11TestRendererAccess>(m_device.get());
            }

            void TearDown() override
            {
                // Reverse order of SetUp: the access object was built from the raw device pointer,
                // so it goes while m_device still holds the device.
                m_access.reset();
                m_device = nullptr;
                CDX11Test::TearDown();
            }

            CRefPtr<CDX11Texture> make(const STextureDesc& desc, const char* name = "T")
            {
                // adopt() takes over the reference the new object starts with. The texture gets
                // plain pointers to m_renderer and m_access, so it must not outlive the fixture.
                return CRefPtr<CDX11Texture>::adopt(
                    new CDX11Texture(&m_renderer, m_access.get(), CNameTag(name), nullptr, desc, 16.0f));
            }

            // Tests that call createEmpty pass Default instead of Static, since an immutable D3D11
            // texture needs its data at creation. A mip count of 0 asks for the full chain down to
            // 1x1.
            static STextureDesc desc2D(std::uint32_t width, std::uint32_t height, std::uint32_t mips,
                                       std::uint32_t slices = 1, TTextureUsage usage = TTextureUsage::Static)
            {
                STextureDesc desc;
                desc.m_type = TTexType::Tex2D;
                desc.m_width = width;
                desc.m_height = height;
                desc.m_mipCount = mips;
                desc.m_arraySize = slices;
                desc.m_format = TextureTestRGBA;
                desc.m_usage = usage;
                return desc;
            }

            std::vector<std::uint8_t> read(D3D11::CTexture* texture, std::uint32_t subresource)
            {
                return readSubresource(*m_device, texture, subresource);
            }

            static std::vector<std::uint8_t> pattern(std::uint32_t size, std::uint32_t seed)
            {
                std::vector<std::uint8_t> bytes(size);
                for (std::uint32_t i = 0; i < size; ++i)
                {
                    // The sum is cut to its low byte. As 7 is odd, 256 bytes in a row differ
                    // before the sequence repeats; seed 1 starts 32, 39, 46 and seed 5 starts 156,
                    // 163, 170.
                    bytes[i] = static_cast<std::uint8_t>(i * 7 + seed * 31 + 1);
                }
                return bytes;
            }

            CRecordingRenderer m_renderer;
            CRefPtr<CDX11RenderingDevice> m_device;
            std::unique_ptr<CDX11TestRendererAccess> m_access;
        };
    } // namespace

    TEST_F(DX11Textures, DescriptionRules)
    {
        struct SCase
        {
            const char* what;
            STextureDesc desc;
            std::uint32_t format;
            std::uint32_t bind;
            std::uint32_t mipLevels;
            std::uint32_t misc;
            D3D11::TUsage usage;
            std::uint32_t cpu;
        };
        auto with = [](STextureDesc desc, auto change) {
            change(desc);
            return desc;
        };
        const STextureDesc base = desc2D(256, 64, 5);
        // Bind values add up D3D11 flags: 0x8 shader resource, 0x20 render target, 0x40 depth
        // stencil, 0x80 unordered access. A mip count of 0 becomes 9 for 256x64, as 256 halves
        // eight times to reach 1. Renderable rows give up the 5 levels asked for: RGBA expects 0,
        // which has D3D11 allocate the full chain for generated mips, and the others expect 1.
        // Renderable D32 uses 39, so that one resource can be both depth target and shader input.
        const SCase cases[] = {
            {"full chain", desc2D(256, 64, 0), 28, 0x8, 9, 0, D3D11::TUsage::Immutable, 0},
            {"renderable RGBA", with(base, [](auto& d) { d.m_renderable = true; d.m_usage = TTextureUsage::Default; }),
             28, 0x28, 0, D3D11::Misc::GenerateMips, D3D11::TUsage::Default, 0},
            {"renderable BGRA",
             with(base, [](auto& d) { d.m_renderable = true; d.m_format = 87; d.m_usage = TTextureUsage::Default; }),
             87, 0x28, 1, 0, D3D11::TUsage::Default, 0},
            {"static D16", with(base, [](auto& d) { d.m_format = 55; }), 54, 0x8, 5, 0, D3D11::TUsage::Immutable, 0},
            {"static D32", with(base, [](auto& d) { d.m_format = 40; }), 41, 0x8, 5, 0, D3D11::TUsage::Immutable, 0},
            {"renderable D32", with(base, [](auto& d) { d.m_format = 40; d.m_renderable = true; }), 39, 0x48, 1, 0,
             D3D11::TUsage::Immutable, 0},
            {"renderable D24", with(base, [](auto& d) { d.m_format = 45; d.m_renderable = true; }), 45, 0x40, 1, 0,
             D3D11::TUsage::Immutable, 0},
            {"dynamic", with(base, [](auto& d) { d.m_usage = TTextureUsage::Dynamic; }), 28, 0x8, 5, 0,
             D3D11::TUsage::Dynamic, D3D11::CpuAccess::Write},
            {"unordered access", with(base, [](auto& d) { d.m_flags = 1; }), 28, 0x88, 5, 0, D3D11::TUsage::Default,
             0},
        };
        // The unordered access row keeps the Static usage of base yet expects Default, since
        // shaders write to such a texture.
        for (const SCase& c : cases)
        {
            SCOPED_TRACE(c.what);
            CRefPtr<CDX11Texture> texture = make(c.desc);
            ASSERT_TRUE(texture->isDescriptionValid());
            const D3D11::STexture2DDesc& d = texture->getDesc2D();
            EXPECT_EQ(d.m_format, c.format);
            EXPECT_EQ(d.m_bindFlags, c.bind);
            EXPECT_EQ(d.m_mipLevels, c.mipLevels);
            EXPECT_EQ(d.m_miscFlags, c.misc);
            EXPECT_EQ(d.m_usage, c.usage);
            EXPECT_EQ(d.m_cpuAccessFlags, c.cpu);
        }

        STextureDesc cube = desc2D(64, 64, 1);
        cube.m_type = TTexType::TexCube;
        // One cube is six 2D slices, so an array size of 1 comes out as 6. Cube faces must be
        // square, so 256x128 throws in the constructor.
        EXPECT_EQ(make(cube)->getDesc2D().m_arraySize, 6u);
        EXPECT_EQ(make(cube)->getDesc2D().m_miscFlags, D3D11::Misc::TextureCube);
        cube.m_width = 256;
        cube.m_height = 128;
        EXPECT_THROW(make(cube), CInternalErrorException);

        STextureDesc volume = desc2D(8, 8, 1);
        volume.m_type = TTexType::Tex3D;
        volume.m_depth = 4;
        volume.m_format = 55;
        volume.m_renderable = true;
        CRefPtr<CDX11Texture> depthVolume = make(volume);
        EXPECT_EQ(depthVolume->getDesc3D().m_bindFlags, 0x48u) << "3D depth targets are always readable";
        EXPECT_EQ(depthVolume->getDesc3D().m_depth, 4u);

        // The table above gives D24 the depth flag 0x40 without 0x8, so a D24 texture that is not
        // renderable has no use left. That is reported as an invalid description, not thrown.
        STextureDesc d24 = desc2D(8, 8, 1, 1, TTextureUsage::Default);
        d24.m_format = 45;
        CRefPtr<CDX11Texture> unreadable = make(d24);
        EXPECT_FALSE(unreadable->isDescriptionValid());
        EXPECT_FALSE(unreadable->createEmpty());
        EXPECT_EQ(unreadable->getResource(), nullptr);
    }

    TEST_F(DX11Textures, CreatedEmptyOnTheDeviceWithItsName)
    {
        STextureDesc desc = desc2D(64, 32, 1, 1, TTextureUsage::Default);
        desc.m_renderable = true;
        desc.m_aaSamples = 4;
        CRefPtr<CDX11Texture> texture = make(desc, "Target");
        ASSERT_TRUE(texture->createEmpty());
        ASSERT_NE(texture->getTexture2D(), nullptr);
        EXPECT_EQ(texture->getResource()->getDebugName(), "Target");
        EXPECT_EQ(texture->getResource()->info().m_sampleDesc.m_count, 4u);

        // A D3D11 texture has a fixed size, so resize has to replace the resource. Pointers taken
        // from getResource() earlier are stale afterwards, hence the new calls below.
        texture->resize(16, 8);
        ASSERT_NE(texture->getResource(), nullptr);
        EXPECT_EQ(texture->getResource()->info().m_width, 16u);
        EXPECT_EQ(texture->getResource()->info().m_height, 8u);
    }

    TEST_F(DX11Textures, ImagePixelsReachEveryLevelAndSlice)
    {
        // computeDataSize takes slices before mips, the C2DImage constructor mips before slices.
        // One slice is 128 + 32 + 8 = 168 bytes, so two are 336.
        const std::uint32_t size = C2DImage::computeDataSize(8, 4, 2, 3, TextureTestRGBA);
        const std::vector<std::uint8_t> bytes = pattern(size, 1);
        auto image = CRefPtr<C2DImage>::adopt(new C2DImage(CNameTag(), 8, 4, TextureTestRGBA, bytes.data(), 3, 2));
        CRefPtr<CDX11Texture> texture = make(desc2D(8, 4, 3, 2));
        ASSERT_TRUE(texture->createFromImage(image.get()));
        std::vector<std::uint8_t> all;
        // Slices form the outer loop because the image stores a slice's whole mip chain before the
        // next slice begins.
        for (std::uint32_t slice = 0; slice < 2; ++slice)
        {
            for (std::uint32_t level = 0; level < 3; ++level)
            {
                const std::vector<std::uint8_t> part =
                    read(texture->getResource(), texture->getResource()->subresourceIndex(level, slice));
                all.insert(all.end(), part.begin(), part.end());
            }
        }
        EXPECT_EQ(all, bytes);

        // An image smaller than the texture would be read past its end.
        CRefPtr<CDX11Texture> larger = make(desc2D(16, 4, 3, 2));
        // Level 0 of a 16x4 texture takes 256 bytes, while the image has 128 for its top level.
        EXPECT_FALSE(larger->createFromImage(image.get()));
        EXPECT_EQ(larger->getResource(), nullptr);
    }

    TEST_F(DX11Textures, ADepthImageFillsTheDepthTexturesColourView)
    {
        // D32_FLOAT images read as R32_FLOAT: the bytes arrive as they are.
        const float depths[4] = {1.0f, 0.5f, 0.25f, 0.0f};
        auto image = CRefPtr<C2DImage>::adopt(new C2DImage(CNameTag(), 2, 2, 40, depths, 1, 1));
        STextureDesc desc = desc2D(2, 2, 1);
        desc.m_format = 40;
        CRefPtr<CDX11Texture> texture = make(desc);
        ASSERT_TRUE(texture->createFromImage(image.get()));
        EXPECT_EQ(texture->getResource()->info().m_format, 41u);
        const std::vector<std::uint8_t> bytes = read(texture->getResource(), 0);
        ASSERT_EQ(bytes.size(), sizeof(depths));
        EXPECT_EQ(std::memcmp(bytes.data(), depths, sizeof(depths)), 0);
    }

    TEST_F(DX11Textures, CubeAndVolumeImages)
    {
        auto cubeImage = CRefPtr<CCubeImage>::adopt(new CCubeImage(CNameTag(), 4, TextureTestRGBA, 2, 1));
        const std::vector<std::uint8_t> cubeBytes = pattern(cubeImage->getDataSize(), 2);
        std::memcpy(cubeImage->getPixels(), cubeBytes.data(), cubeBytes.size());
        STextureDesc cube = desc2D(4, 4, 2);
        cube.m_type = TTexType::TexCube;
        CRefPtr<CDX11Texture> cubeTexture = make(cube);
        ASSERT_TRUE(cubeTexture->createFromImage(cubeImage.get()));
        // Two levels of a 4x4 face take 64 + 16 = 80 bytes. D3D11 numbers subresources as level +
        // slice * levels, so level 1 of face 3 is number 7, and its bytes run from 3 * 80 + 64 =
        // 304 to 320.
        const std::uint32_t faceBytes = CPixelFormat::getMipChainBytes(4, 4, TextureTestRGBA, 2);
        const std::vector<std::uint8_t> face3Level1 = read(cubeTexture->getResource(), 1 + 3 * 2);
        EXPECT_EQ(face3Level1, std::vector<std::uint8_t>(cubeBytes.begin() + 3 * faceBytes + 64,
                                                         cubeBytes.begin() + 4 * faceBytes));

        // Array size comes before mips here, the other way round from the constructor. Level 1
        // halves the depth too, so the size is 256 + 32 = 288 bytes.
        const std::uint32_t volumeSize = C3DImage::computeDataSize(4, 4, 4, 1, 2, TextureTestRGBA);
        const std::vector<std::uint8_t> volumeBytes = pattern(volumeSize, 3);
        auto volumeImage =
            CRefPtr<C3DImage>::adopt(new C3DImage(CNameTag(), 4, 4, 4, TextureTestRGBA, volumeBytes.data(), 2, 1));
        STextureDesc volume = desc2D(4, 4, 2);
        volume.m_type = TTexType::Tex3D;
        volume.m_depth = 4;
        CRefPtr<CDX11Texture> volumeTexture = make(volume);
        ASSERT_TRUE(volumeTexture->createFromImage(volumeImage.get()));
        ASSERT_NE(volumeTexture->getTexture3D(), nullptr);
        std::vector<std::uint8_t> all = read(volumeTexture->getResource(), 0);
        const std::vector<std::uint8_t> level1 = read(volumeTexture->getResource(), 1);
        all.insert(all.end(), level1.begin(), level1.end());
        EXPECT_EQ(all, volumeBytes);
    }

    TEST_F(DX11Textures, TXBDataRunsSliceBySlice)
    {
        STXBHeader header;
        const std::uint32_t size = C2DImage::computeDataSize(4, 4, 2, 2, TextureTestRGBA);
        const std::vector<std::uint8_t> bytes = pattern(size, 4);
        CRefPtr<CDX11Texture> texture = make(desc2D(4, 4, 2, 2));
        ASSERT_TRUE(texture->createFromData(header, bytes.data(), size));
        std::vector<std::uint8_t> all;
        // The payload is two slices of 64 + 16 = 80 bytes. Subresources 0 and 1 are the levels of
        // slice 0, 2 and 3 those of slice 1, so reading by number rebuilds it.
        for (std::uint32_t subresource = 0; subresource < 4; ++subresource)
        {
            const std::vector<std::uint8_t> part = read(texture->getResource(), subresource);
            all.insert(all.end(), part.begin(), part.end());
        }
        EXPECT_EQ(all, bytes);

        // A payload one byte short fails, and the resource from the first call is gone too: the
        // old pixels do not survive a failed call.
        EXPECT_FALSE(texture->createFromData(header, bytes.data(), size - 1)) << "short payload";
        EXPECT_EQ(texture->getResource(), nullptr);

        STextureDesc cube = desc2D(4, 4, 2);
        cube.m_type = TTexType::TexCube;
        EXPECT_THROW(make(cube)->createFromData(header, bytes.data(), size), CNotImplementedException);
    }

    TEST_F(DX11Textures, RegionUpdatesAndMipCopies)
    {
        CRefPtr<CDX11Texture> texture = make(desc2D(8, 8, 3, 1, TTextureUsage::Default));
        ASSERT_TRUE(texture->createEmpty());
        const std::vector<std::uint8_t> patch = pattern(2 * 2 * 4, 5);
        auto small = CRefPtr<C2DImage>::adopt(new C2DImage(CNameTag(), 2, 2, TextureTestRGBA, patch.data(), 1, 1));
        texture->updateRegion(*small, 3, 1, 0);
        const std::vector<std::uint8_t> level0 = read(texture->getResource(), 0);
        for (std::uint32_t y = 0; y < 8; ++y)
        {
            for (std::uint32_t x = 0; x < 8; ++x)
            {
                const bool inside = x >= 3 && x < 5 && y >= 1 && y < 3;
                // The first byte of a pixel stands for the whole. Pixel (4, 2) maps to patch[(1 *
                // 2 + 1) * 4] = patch[12], which is 240 with seed 5. None of the four values
                // checked is 0, so a missing write shows.
                const std::uint8_t expected = inside ? patch[((y - 1) * 2 + (x - 3)) * 4] : 0;
                EXPECT_EQ(level0[(y * 8 + x) * 4], expected) << x << "," << y;
            }
        }
        texture->updateRegion(*small, 0, 0, 2);
        EXPECT_EQ(read(texture->getResource(), 2), patch);

        // Three refusals: 3 more than fits is not needed, as 7 + 2 already passes the width of 8;
        // level 3 lies beyond levels 0 to 2; format 87 differs from the texture's 28.
        EXPECT_THROW(texture->updateRegion(*small, 7, 0, 0), CInvalidArgumentException);
        EXPECT_THROW(texture->updateRegion(*small, 0, 0, 3), CInvalidArgumentException);
        auto other = CRefPtr<C2DImage>::adopt(new C2DImage(CNameTag(), 2, 2, 87, patch.data(), 1, 1));
        EXPECT_THROW(texture->updateRegion(*other, 0, 0, 0), CInvalidArgumentException);

        const std::uint32_t chain = C2DImage::computeDataSize(8, 8, 1, 3, TextureTestRGBA);
        const std::vector<std::uint8_t> bytes = pattern(chain, 6);
        auto image = CRefPtr<C2DImage>::adopt(new C2DImage(CNameTag(), 8, 8, TextureTestRGBA, bytes.data(), 3, 1));
        // Five levels are asked for from level 1 on, but two remain, so the count is cut. The
        // chain is 256 + 64 + 16 bytes: level 1 lies at 256 to 320 and level 2 at 320 to 336,
        // replacing the patch written there.
        texture->copyMipmaps(*image, 1, 1, 5);
        EXPECT_EQ(read(texture->getResource(), 1),
                  std::vector<std::uint8_t>(bytes.begin() + 256, bytes.begin() + 256 + 64));
        EXPECT_EQ(read(texture->getResource(), 2), std::vector<std::uint8_t>(bytes.begin() + 320, bytes.end()));

        CRefPtr<CDX11Texture> array = make(desc2D(8, 8, 3, 2, TTextureUsage::Default));
        EXPECT_THROW(array->copyMipmaps(*image, 0, 0, 1), CNotImplementedException);
    }
} // namespace Orvane::Engine::Testing
