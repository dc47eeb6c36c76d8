/*
 * Checks the views built on a texture: data views that bring texels back to the CPU, and shader
 * resource, render target, depth and unordered access views. The usual path is to create the
 * texture, build a view, change texels through the device's immediate context, then read them with
 * a data view and compare them with values worked out by hand. A data view can read at once, or
 * start a readback, be polled and hand over the image later. After a resize, a data view and a
 * shader resource view set on the texture follow by themselves, while a render target view is
 * rebuilt through recreate.
 */
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"

#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IDX11Renderer/3DRenderer/CDX11TextureViews.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/Images/C3DImage.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"

#include <cstring>
#include <memory>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace
    {
        class DX11TextureViews : public CDX11Test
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
                // Runs in the reverse order of SetUp, so the access object, built from the raw
                // device pointer, goes before the device reference is dropped.
                m_access.reset();
                m_device = nullptr;
                CDX11Test::TearDown();
            }

            CRefPtr<CDX11Texture> make(const STextureDesc& desc)
            {
                return CRefPtr<CDX11Texture>::adopt(
                    new CDX11Texture(&m_renderer, m_access.get(), CNameTag("T"), nullptr, desc, 16.0f));
            }

            CRecordingRenderer m_renderer;
            CRefPtr<CDX11RenderingDevice> m_device;
            std::unique_ptr<CDX11TestRendererAccess> m_access;
        };
    } // namespace

    TEST_F(DX11TextureViews, DataViewReadsEveryLevelAndSlice)
    {
        STextureDesc desc;
        desc.m_type = TTexType::Tex2D;
        desc.m_width = 8;
        desc.m_height = 4;
        desc.m_mipCount = 3;
        desc.m_arraySize = 2;
        desc.m_format = 28;
        const std::uint32_t size = C2DImage::computeDataSize(8, 4, 2, 3, 28);
        std::vector<std::uint8_t> bytes(size);
        // One slice is 128 + 32 + 8 = 168 bytes, so slice 0 begins with 5 and slice 1 with 168 *
        // 13 + 5 = 2189, cut to 141. Swapped slices would therefore not compare equal.
        for (std::uint32_t i = 0; i < size; ++i)
        {
            bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
        }
        auto image = CRefPtr<C2DImage>::adopt(new C2DImage(CNameTag(), 8, 4, 28, bytes.data(), 3, 2));
        CRefPtr<CDX11Texture> texture = make(desc);
        ASSERT_TRUE(texture->createFromImage(image.get()));

        STextureDataViewDesc viewDesc;
        viewDesc.m_viewType = TTexViewType::Tex2DArray;
        viewDesc.m_sliceCount = 2;
        auto view = CRefPtr<CDX11TextureDataView>::adopt(
            new CDX11TextureDataView(&m_renderer, m_access.get(), CNameTag("Read"), viewDesc, texture.get()));
        EXPECT_EQ(view->getStaging(), nullptr) << "no staging copy before the first read";
        CRefPtr<C2DImage> read = view->read();
        ASSERT_TRUE(read);
        ASSERT_EQ(read->getDataSize(), size);
        EXPECT_EQ(std::vector<std::uint8_t>(read->getPixels(), read->getPixels() + size), bytes);

        // The second path: start the copy, poll, then fetch. The loop gives up after 1000 polls so
        // that a stuck query cannot hang the test, and readImage may follow either way because it
        // waits for the copy itself.
        view->startReadback();
        for (int polls = 0; polls < 1000 && !view->isReadbackDone(); ++polls)
        {
        }
        CRefPtr<C2DImage> later = view->readImage();
        EXPECT_EQ(std::vector<std::uint8_t>(later->getPixels(), later->getPixels() + size), bytes);
        // The view hands out the image it made for the first read, so a later readback writes over
        // pixels a caller still holds. Whoever wants to keep them must copy them first.
        EXPECT_EQ(later.get(), read.get()) << "same size: the staging objects are reused";

        STextureDataViewDesc sliceDesc;
        sliceDesc.m_viewType = TTexViewType::TexSlice;
        sliceDesc.m_firstArraySlice = 1;
        auto slice = CRefPtr<CDX11TextureDataView>::adopt(
            new CDX11TextureDataView(&m_renderer, m_access.get(), CNameTag(), sliceDesc, texture.get()));
        CRefPtr<C2DImage> one = slice->read();
        const std::uint32_t sliceBytes = size / 2;
        // Slice 1 starts at byte 336 / 2 = 168. Its top level is compared, 8 * 4 * 4 = 128 bytes,
        // so the range ends at 296 and leaves the smaller levels out.
        EXPECT_EQ(std::vector<std::uint8_t>(one->getPixels(), one->getPixels() + 8 * 4 * 4),
                  std::vector<std::uint8_t>(bytes.begin() + sliceBytes, bytes.begin() + sliceBytes + 8 * 4 * 4));

    }

    // A volume reads back as its top level's depth slices, slice by slice: what it was made with, and what the
    // device drew into one slice since (a cleared slice of a float volume, rows of an odd width).
    TEST_F(DX11TextureViews, DataViewReadsAVolumeSliceBySlice)
    {
        constexpr std::uint32_t Width = 5;
        constexpr std::uint32_t Height = 3;
        constexpr std::uint32_t Depth = 4;
        constexpr std::uint32_t FormatRGBA32F = 2;
        STextureDesc desc;
        desc.m_type = TTexType::Tex3D;
        desc.m_width = Width;
        desc.m_height = Height;
        desc.m_depth = Depth;
        desc.m_mipCount = 1;
        desc.m_format = FormatRGBA32F;
        desc.m_renderable = true;
        desc.m_usage = TTextureUsage::Default;
        const std::uint32_t size = C3DImage::computeDataSize(Width, Height, Depth, 1, 1, FormatRGBA32F);
        // 5 * 3 * 4 texels of 16 bytes give 960 bytes, or 240 floats. Steps of 0.25 from -7 are
        // exact in a float, so the comparison can ask for equality.
        std::vector<float> texels(size / sizeof(float));
        for (std::size_t i = 0; i < texels.size(); ++i)
        {
            texels[i] = static_cast<float>(i) * 0.25f - 7.0f;
        }
        auto image = CRefPtr<C3DImage>::adopt(new C3DImage(CNameTag(), Width, Height, Depth, FormatRGBA32F, texels.data(), 1, 1));
        CRefPtr<CDX11Texture> texture = make(desc);
        ASSERT_TRUE(texture->createFromImage(image.get()));

        D3D11::SRenderTargetViewDesc sliceDesc;
        sliceDesc.m_format = FormatRGBA32F;
        sliceDesc.m_viewDimension = D3D11::TRtvDimension::Texture3D;
        // For a 3D view the slice fields count depth slices: this view covers slice 2 alone, and
        // slices 0, 1 and 3 must keep what they were made with.
        sliceDesc.m_firstArraySlice = 2;
        sliceDesc.m_arraySize = 1;
        D3D11::CRenderTargetView* target = nullptr;
        ASSERT_EQ(m_access->getD3DDevice()->createRenderTargetView(texture->getResource(), &sliceDesc, &target),
                  Platform::TResult::Ok);
        const float colour[4] = {0.5f, -1.5f, 1e6f, 3.0f};
        m_access->getD3DContext()->clearRenderTargetView(target, colour);
        // The raw pointer came with a reference that no smart pointer holds, so the test gives it
        // back by hand. The cleared texels stay in the texture.
        target->release();

        // The reference: the volume as made, its slice 2 the clear colour.
        std::vector<float> expected = texels;
        for (std::uint32_t texel = 0; texel < Width * Height; ++texel)
        {
            // A slice is 15 texels, so slice 2 starts at float (2 * 15 + 0) * 4 = 120 and ends
            // before 180. Its first value was 120 * 0.25 - 7 = 23 and becomes 0.5.
            std::memcpy(&expected[(2 * Width * Height + texel) * 4], colour, sizeof(colour));
        }
        STextureDataViewDesc viewDesc;
        viewDesc.m_viewType = TTexViewType::Tex3D;
        auto view = CRefPtr<CDX11TextureDataView>::adopt(
            new CDX11TextureDataView(&m_renderer, m_access.get(), CNameTag("Volume"), viewDesc, texture.get()));
        CRefPtr<C2DImage> read = view->read();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->getWidth(), Width);
        EXPECT_EQ(read->getHeight(), Height);
        EXPECT_EQ(read->getArraySize(), Depth);
        EXPECT_EQ(read->getMipCount(), 1u);
        // A row is 5 * 16 = 80 bytes, while a mapped D3D11 texture may have wider rows. The image
        // must come without that padding, 960 bytes in all, and the assertion keeps the reads
        // below inside it.
        ASSERT_EQ(read->getDataSize(), expected.size() * sizeof(float));
        const auto* got = reinterpret_cast<const float*>(read->getPixels());
        EXPECT_EQ(std::vector<float>(got, got + expected.size()), expected);

        view->startReadback();
        for (int polls = 0; polls < 1000 && !view->isReadbackDone(); ++polls)
        {
        }
        CRefPtr<C2DImage> later = view->readImage();
        EXPECT_EQ(std::memcmp(later->getPixels(), expected.data(), expected.size() * sizeof(float)), 0);
    }

    TEST_F(DX11TextureViews, ShaderResourceViewFollowsTheTexture)
    {
        STextureDesc desc;
        desc.m_type = TTexType::TexCube;
        desc.m_width = 4;
        desc.m_height = 4;
        desc.m_mipCount = 1;
        desc.m_arraySize = 2;
        desc.m_format = 28;
        desc.m_usage = TTextureUsage::Default;
        CRefPtr<CDX11Texture> cube = make(desc);
        ASSERT_TRUE(cube->createEmpty());
        // A default description lets the view take its shape from the texture: a cube with array
        // size 2 becomes a cube array counted as 2 cubes, not 12 faces. The empty name tag yields
        // the fallback debug name.
        auto cubeView = CRefPtr<CDX11ShaderResourceView>::adopt(new CDX11ShaderResourceView(
            &m_renderer, m_access.get(), CNameTag(), SShaderResourceViewDesc(), cube.get()));
        ASSERT_NE(cubeView->getD3DView(), nullptr);
        EXPECT_EQ(cubeView->getD3DView()->getDebugName(), "Unnamed CDX11ShaderResourceView");
        D3D11::SShaderResourceViewDesc cubeDesc;
        cubeView->getD3DView()->getDesc(&cubeDesc);
        EXPECT_EQ(cubeDesc.m_viewDimension, D3D11::TSrvDimension::TextureCubeArray);
        EXPECT_EQ(cubeDesc.m_arraySize, 2u);

        STextureDesc depth;
        depth.m_type = TTexType::Tex2D;
        depth.m_width = 16;
        depth.m_height = 16;
        depth.m_mipCount = 1;
        depth.m_format = 40;
        depth.m_renderable = true;
        depth.m_usage = TTextureUsage::Default;
        CRefPtr<CDX11Texture> target = make(depth);
        ASSERT_TRUE(target->createEmpty());
        target->setShaderResourceView(new CDX11ShaderResourceView(&m_renderer, m_access.get(), CNameTag("Depth"),
                                                                  SShaderResourceViewDesc(), target.get()));
        // The texture took its own reference in setShaderResourceView, so the one from new is
        // dropped here. From now on the texture keeps the view alive, and the pointer below is
        // borrowed from it.
        target->getShaderResourceView()->release();
        auto* view = static_cast<CDX11ShaderResourceView*>(target->getShaderResourceView());
        ASSERT_NE(view->getD3DView(), nullptr);
        // No call rebuilds the view by hand: resize has to do it, since the old D3D view belongs
        // to the replaced resource. The engine's view object stays the same, but its D3D view must
        // be fetched again.
        target->resize(32, 8);
        ASSERT_NE(view->getD3DView(), nullptr);
        D3D11::CResource* viewed = nullptr;
        view->getD3DView()->getResource(&viewed);
        // In D3D11 getResource adds a reference to what it returns, so the pointer is adopted to
        // drop it at the end of the test.
        auto owned = D3D11::CRef<D3D11::CResource>::adopt(viewed);
        EXPECT_EQ(viewed, target->getResource()) << "rebuilt on the new texture";
        D3D11::SShaderResourceViewDesc viewDesc;
        view->getD3DView()->getDesc(&viewDesc);
        EXPECT_EQ(viewDesc.m_format, 41u) << "depth read as R32_FLOAT";
    }

    namespace
    {
        STextureDesc targetDesc(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                std::uint32_t samples = 0)
        {
            STextureDesc desc;
            desc.m_type = TTexType::Tex2D;
            desc.m_width = width;
            desc.m_height = height;
            desc.m_mipCount = 1;
            desc.m_format = format;
            desc.m_renderable = true;
            desc.m_usage = TTextureUsage::Default;
            desc.m_aaSamples = samples;
            return desc;
        }

        // The sample count here is separate from the texture's. Tests of a multisampled texture
        // pass the same number to both helpers, such as the 4 in the resolve test.
        SRenderTargetViewDesc viewDesc(std::uint32_t format, TTexViewType type, std::uint32_t samples = 0)
        {
            SRenderTargetViewDesc desc;
            desc.m_format = format;
            desc.m_viewType = type;
            desc.m_sampleCount = samples;
            desc.m_arraySize = 1;
            return desc;
        }

        // Looks at width * height pixels from the start of the image, which is the top level of
        // its first slice, and needs four bytes a pixel. An image with no pixels passes.
        bool allPixelsAre(const C2DImage& image, const std::uint8_t (&rgba)[4])
        {
            const std::uint8_t* pixels = image.getPixels();
            for (std::uint32_t i = 0; i < image.getWidth() * image.getHeight(); ++i)
            {
                if (std::memcmp(pixels + std::size_t(i) * 4, rgba, 4) != 0)
                {
                    return false;
                }
            }
            return true;
        }
    } // namespace

    TEST_F(DX11TextureViews, AClearedTargetReadsBackAtOnceAndOverFrames)
    {
        CRefPtr<CDX11Texture> texture = make(targetDesc(1280, 720, 28));
        ASSERT_TRUE(texture->createEmpty());
        auto target = CRefPtr<CDX11RenderTargetView>::adopt(new CDX11RenderTargetView(
            &m_renderer, m_access.get(), CNameTag("Scene"), viewDesc(28, TTexViewType::Tex2D), texture.get()));
        ASSERT_NE(target->getD3DRenderTargetView(), nullptr);
        EXPECT_FALSE(target->isDepthView());
        EXPECT_EQ(target->getD3DRenderTargetView()->getDebugName(), "Scene_rtView");
        const float color[4] = {0.0f, 0.0f, 0.15f, 1.0f};
        m_device->getImmediateContext()->clearRenderTargetView(target->getD3DRenderTargetView(), color);

        // Engine code reads through the base class.
        auto view = CRefPtr<CTextureDataView>::adopt(new CDX11TextureDataView(
            &m_renderer, m_access.get(), CNameTag("Read"), STextureDataViewDesc(), texture.get()));
        // 0.15 * 255 = 38.25, stored as 38 in eight bits; 1.0 becomes 255.
        const std::uint8_t expected[4] = {0, 0, 38, 255};
        CRefPtr<C2DImage> image = view->read();
        ASSERT_TRUE(image);
        ASSERT_EQ(image->getWidth(), 1280u);
        ASSERT_EQ(image->getHeight(), 720u);
        EXPECT_TRUE(allPixelsAre(*image, expected));
        const std::vector<std::uint8_t> first(image->getPixels(), image->getPixels() + image->getDataSize());

        // Wiping the reused image proves that the next pixels come from a new copy; without it the
        // old ones would pass the comparison.
        std::memset(image->getPixels(), 0, image->getDataSize());
        m_device->getDevice()->setScriptedEventPolls(3);
        view->startReadback();
        // Past the copy on the drawing thread, only the scripted polls answer "not yet".
        m_device->getImmediateContext()->waitIdle();
        int polls = 0;
        while (!view->isReadbackDone())
        {
            ++polls;
            ASSERT_LT(polls, 100);
        }
        // The first three polls answer no and are counted; the fourth answers yes and ends the
        // loop before the counter moves again.
        EXPECT_EQ(polls, 3);
        CRefPtr<C2DImage> later = view->readImage();
        EXPECT_EQ(std::vector<std::uint8_t>(later->getPixels(), later->getPixels() + later->getDataSize()), first);

        // The map waits for the copy even when the query was never polled.
        std::memset(later->getPixels(), 0, later->getDataSize());
        m_device->getDevice()->setScriptedEventPolls(3);
        view->startReadback();
        // One poll uses up one of the three scripted answers. readImage is then called with the
        // query still unfinished and has to return the cleared colour, not the zeros just written.
        EXPECT_FALSE(view->isReadbackDone());
        EXPECT_TRUE(allPixelsAre(*view->readImage(), expected));
    }

    TEST_F(DX11TextureViews, ADataViewFollowsAResizedTexture)
    {
        CRefPtr<CDX11Texture> texture = make(targetDesc(16, 16, 28));
        ASSERT_TRUE(texture->createEmpty());
        auto target = CRefPtr<CDX11RenderTargetView>::adopt(new CDX11RenderTargetView(
            &m_renderer, m_access.get(), CNameTag(), viewDesc(28, TTexViewType::Tex2D), texture.get()));
        auto view = CRefPtr<CDX11TextureDataView>::adopt(new CDX11TextureDataView(
            &m_renderer, m_access.get(), CNameTag(), STextureDataViewDesc(), texture.get()));
        CRefPtr<C2DImage> before = view->read();
        ASSERT_EQ(before->getWidth(), 16u);

        // 16x16 and 32x8 both hold 256 pixels, or 1024 bytes, so a check by byte count would keep
        // the old image. The view has to notice the changed width and height.
        texture->resize(32, 8);
        // The target view has to be rebuilt before the clear, or the colour would go to the
        // resource that the resize replaced. The data view gets no such call.
        target->recreate();
        const float color[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        m_device->getImmediateContext()->clearRenderTargetView(target->getD3DRenderTargetView(), color);
        CRefPtr<C2DImage> after = view->read();
        // The old image is still held, so the new one cannot sit at the same address by chance.
        EXPECT_NE(after.get(), before.get());
        ASSERT_EQ(after->getWidth(), 32u);
        ASSERT_EQ(after->getHeight(), 8u);
        const std::uint8_t green[4] = {0, 255, 0, 255};
        EXPECT_TRUE(allPixelsAre(*after, green));
        EXPECT_EQ(view->read().get(), after.get()) << "same size: reused";
    }

    TEST_F(DX11TextureViews, TargetViewDescriptions)
    {
        // The dimension is compared as a number because depth and colour views use different D3D11
        // enums: 5 is a multisampled texture in the first and a 2D array in the second.
        struct SCase
        {
            STextureDesc texture;
            SRenderTargetViewDesc view;
            bool depth;
            std::uint32_t dimension;
            std::uint32_t arraySize;
            bool assertion;
        };
        STextureDesc depthMS = targetDesc(16, 16, 55, 4);
        STextureDesc array = targetDesc(8, 8, 28);
        array.m_arraySize = 4;
        STextureDesc depthArray = targetDesc(8, 8, 40);
        depthArray.m_arraySize = 3;
        STextureDesc volume = targetDesc(8, 8, 28);
        volume.m_type = TTexType::Tex3D;
        volume.m_depth = 4;
        SRenderTargetViewDesc slice = viewDesc(28, TTexViewType::TexSlice);
        // This view is given an array size of 4 but the table expects 1: a TexSlice view covers a
        // single slice, here slice 2.
        slice.m_firstArraySlice = 2;
        slice.m_arraySize = 4;
        SRenderTargetViewDesc depthSlices = viewDesc(40, TTexViewType::Tex2DArray);
        depthSlices.m_firstArraySlice = 1;
        depthSlices.m_arraySize = 2;
        // The sample count of 2 on a volume is what sets off the assertion in the last row. It is
        // logged and the view is still made, with 4 depth slices.
        SRenderTargetViewDesc volumeView = viewDesc(28, TTexViewType::Tex3D, 2);
        volumeView.m_arraySize = 4;
        const SCase cases[] = {
            {depthMS, viewDesc(55, TTexViewType::Tex2D, 4), true, 5, 1, false},
            {array, slice, false, 5, 1, false},
            {depthArray, depthSlices, true, 4, 2, false},
            {volume, volumeView, false, 8, 4, true},
        };
        for (const SCase& c : cases)
        {
            SCOPED_TRACE(static_cast<std::uint32_t>(c.view.m_viewType));
            CRefPtr<CDX11Texture> texture = make(c.texture);
            ASSERT_TRUE(texture->createEmpty());
            // Counted after the texture exists and before the view does, so the difference belongs
            // to the view's constructor. The log may hold lines from earlier cases, so a fixed
            // number would not do.
            const std::size_t asserts = count(log(), "desc.m_aaSamples <= 1");
            auto view = CRefPtr<CDX11RenderTargetView>::adopt(
                new CDX11RenderTargetView(&m_renderer, m_access.get(), CNameTag("V"), c.view, texture.get()));
            EXPECT_EQ(count(log(), "desc.m_aaSamples <= 1"), asserts + (c.assertion ? 1 : 0));
            EXPECT_EQ(view->isDepthView(), c.depth);
            if (c.depth)
            {
                ASSERT_NE(view->getD3DDepthStencilView(), nullptr);
                EXPECT_EQ(view->getD3DDepthStencilView()->getDebugName(), "V_dsv");
                const D3D11::SDepthStencilViewDesc& d = view->getD3DDepthStencilView()->desc();
                EXPECT_EQ(static_cast<std::uint32_t>(d.m_viewDimension), c.dimension);
                EXPECT_EQ(d.m_arraySize, c.arraySize);
                EXPECT_EQ(d.m_format, c.view.m_format);
            }
            else
            {
                ASSERT_NE(view->getD3DRenderTargetView(), nullptr);
                const D3D11::SRenderTargetViewDesc& d = view->getD3DRenderTargetView()->desc();
                EXPECT_EQ(static_cast<std::uint32_t>(d.m_viewDimension), c.dimension);
                EXPECT_EQ(d.m_arraySize, c.arraySize);
                EXPECT_EQ(d.m_firstArraySlice, c.view.m_firstArraySlice);
            }
        }

        CRefPtr<CDX11Texture> texture = make(targetDesc(8, 8, 40));
        ASSERT_TRUE(texture->createEmpty());
        // The three constructors throw, so no view is left to release. A depth format with a Tex3D
        // view is not supported, view type 6 is an internal error, and a null texture is invalid
        // data.
        EXPECT_THROW(CDX11RenderTargetView(&m_renderer, m_access.get(), CNameTag(), viewDesc(40, TTexViewType::Tex3D),
                                           texture.get()),
                     CNotSupportedException);
        EXPECT_THROW(CDX11RenderTargetView(&m_renderer, m_access.get(), CNameTag(),
                                           viewDesc(28, static_cast<TTexViewType>(6)), texture.get()),
                     CInternalErrorException);
        EXPECT_THROW(CDX11RenderTargetView(&m_renderer, m_access.get(), CNameTag(), viewDesc(28, TTexViewType::Tex2D),
                                           nullptr),
                     CInvalidDataException);
    }

    TEST_F(DX11TextureViews, AMultisampledTargetResolvesIntoTheDestinationAtItsNewSize)
    {
        CRefPtr<CDX11Texture> multisampled = make(targetDesc(64, 32, 28, 4));
        ASSERT_TRUE(multisampled->createEmpty());
        auto source = CRefPtr<CDX11RenderTargetView>::adopt(new CDX11RenderTargetView(
            &m_renderer, m_access.get(), CNameTag("MS"), viewDesc(28, TTexViewType::Tex2D, 4), multisampled.get()));
        ASSERT_NE(source->getD3DRenderTargetView(), nullptr);
        EXPECT_EQ(source->getD3DRenderTargetView()->desc().m_viewDimension, D3D11::TRtvDimension::Texture2DMS);
        const float color[4] = {1.0f, 0.5f, 0.0f, 1.0f};
        // Clearing gives the four samples of a pixel one colour, so their average after the
        // resolve is that same colour.
        m_device->getImmediateContext()->clearRenderTargetView(source->getD3DRenderTargetView(), color);

        // The destination starts at another size: its resize callback brings it to the source's first.
        CRefPtr<CDX11Texture> resolved = make(targetDesc(16, 16, 28));
        ASSERT_TRUE(resolved->createEmpty());
        auto destination = CRefPtr<CDX11RenderTargetView>::adopt(new CDX11RenderTargetView(
            &m_renderer, m_access.get(), CNameTag(), viewDesc(28, TTexViewType::Tex2D), resolved.get()));
        // The callback reports the wanted size through its two reference parameters. D3D11
        // resolves between textures of equal size, so the destination has to go from 16x16 to
        // 64x32 before the resolve.
        destination->setResizeCallback(
            [](C3DRenderer*, const void*, std::uint32_t, std::uint32_t& width, std::uint32_t& height) {
                width = 64;
                height = 32;
            },
            nullptr, 0);
        source->resolveTo(destination.get());
        EXPECT_EQ(resolved->getWidth(), 64u);
        ASSERT_NE(destination->getD3DRenderTargetView(), nullptr);

        auto read = CRefPtr<CDX11TextureDataView>::adopt(new CDX11TextureDataView(
            &m_renderer, m_access.get(), CNameTag(), STextureDataViewDesc(), resolved.get()));
        CRefPtr<C2DImage> image = read->read();
        ASSERT_EQ(image->getWidth(), 64u);
        // 0.5 * 255 = 127.5 is rounded up to 128.
        const std::uint8_t expected[4] = {255, 128, 0, 255};
        EXPECT_TRUE(allPixelsAre(*image, expected));
    }

    TEST_F(DX11TextureViews, UnorderedAccessViewsOfLevelZero)
    {
        STextureDesc desc = targetDesc(8, 8, 28);
        desc.m_flags = 1;
        desc.m_arraySize = 3;
        CRefPtr<CDX11Texture> texture = make(desc);
        ASSERT_TRUE(texture->createEmpty());
        auto view = CRefPtr<CDX11UnorderedAccessView>::adopt(
            new CDX11UnorderedAccessView(&m_renderer, m_access.get(), CNameTag("U"), 0, texture.get()));
        ASSERT_NE(view->getD3DView(), nullptr);
        EXPECT_EQ(view->getD3DView()->desc().m_viewDimension, D3D11::TUavDimension::Texture2DArray);
        EXPECT_EQ(view->getD3DView()->desc().m_arraySize, 3u);
        EXPECT_EQ(view->getResource().get(), texture.get());

        // What is written through the view lands in every slice.
        const float value[4] = {1.0f, 0.5f, 0.0f, 1.0f};
        m_device->getImmediateContext()->clearUnorderedAccessViewFloat(view->getD3DView(), value);
        STextureDataViewDesc sliceDesc;
        sliceDesc.m_viewType = TTexViewType::TexSlice;
        // The last slice is read: a view that covered slice 0 alone would leave it uncleared.
        sliceDesc.m_firstArraySlice = 2;
        auto read = CRefPtr<CDX11TextureDataView>::adopt(
            new CDX11TextureDataView(&m_renderer, m_access.get(), CNameTag(), sliceDesc, texture.get()));
        const std::uint8_t expected[4] = {255, 128, 0, 255};
        EXPECT_TRUE(allPixelsAre(*read->read(), expected));

        // A try block instead of EXPECT_THROW lets the message be checked as well. If level 1 does
        // not throw, FAIL records the failure and ends the test.
        try
        {
            CDX11UnorderedAccessView(&m_renderer, m_access.get(), CNameTag(), 1, texture.get());
            FAIL() << "a view of level 1 was made";
        }
        catch (const CNotImplementedException& e)
        {
            EXPECT_STREQ(e.getMessage().getBuffer(), "NIMPL");
        }
    }
} // namespace Orvane::Engine::Testing
