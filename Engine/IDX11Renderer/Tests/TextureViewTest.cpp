#include "DX11TestSupport.h"

#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IDX11Renderer/3DRenderer/CDX11TextureViews.h"
#include "IKernel/Debugging/CException.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"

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
        CRefPtr<C2DImage> read = view->read();
        ASSERT_TRUE(read);
        ASSERT_EQ(read->getDataSize(), size);
        EXPECT_EQ(std::vector<std::uint8_t>(read->getPixels(), read->getPixels() + size), bytes);

        view->beginRead();
        for (int polls = 0; polls < 1000 && !view->isReadReady(); ++polls)
        {
        }
        CRefPtr<C2DImage> later = view->endRead();
        EXPECT_EQ(std::vector<std::uint8_t>(later->getPixels(), later->getPixels() + size), bytes);
        EXPECT_EQ(later.get(), read.get()) << "same size: the staging objects are reused";

        STextureDataViewDesc sliceDesc;
        sliceDesc.m_viewType = TTexViewType::TexSlice;
        sliceDesc.m_firstArraySlice = 1;
        auto slice = CRefPtr<CDX11TextureDataView>::adopt(
            new CDX11TextureDataView(&m_renderer, m_access.get(), CNameTag(), sliceDesc, texture.get()));
        CRefPtr<C2DImage> one = slice->read();
        const std::uint32_t sliceBytes = size / 2;
        EXPECT_EQ(std::vector<std::uint8_t>(one->getPixels(), one->getPixels() + 8 * 4 * 4),
                  std::vector<std::uint8_t>(bytes.begin() + sliceBytes, bytes.begin() + sliceBytes + 8 * 4 * 4));

        STextureDesc volume = desc;
        volume.m_type = TTexType::Tex3D;
        volume.m_depth = 2;
        volume.m_arraySize = 1;
        CRefPtr<CDX11Texture> volumeTexture = make(volume);
        EXPECT_THROW(CDX11TextureDataView(&m_renderer, m_access.get(), CNameTag(), viewDesc, volumeTexture.get()),
                     CNotImplementedException);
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
        target->getShaderResourceView()->release();
        auto* view = static_cast<CDX11ShaderResourceView*>(target->getShaderResourceView());
        ASSERT_NE(view->getD3DView(), nullptr);
        target->resize(32, 8);
        ASSERT_NE(view->getD3DView(), nullptr);
        D3D11::CResource* viewed = nullptr;
        view->getD3DView()->getResource(&viewed);
        auto owned = D3D11::CRef<D3D11::CResource>::adopt(viewed);
        EXPECT_EQ(viewed, target->getResource()) << "rebuilt on the new texture";
        D3D11::SShaderResourceViewDesc viewDesc;
        view->getD3DView()->getDesc(&viewDesc);
        EXPECT_EQ(viewDesc.m_format, 41u) << "depth read as R32_FLOAT";
    }
} // namespace Orvane::Engine::Testing
