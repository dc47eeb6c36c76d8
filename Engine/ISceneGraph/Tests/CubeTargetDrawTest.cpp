/*
 * Writes to every face of a cube texture through the cube proxy on a Direct3D 11 device and reads
 * each face back through its own data view. Each face gets a value derived from its index, so a
 * view that reaches the wrong face is noticed. All faces are written before the first is read,
 * which also catches a later face overwriting an earlier one.
 */
#include "IDX11Renderer/3DRenderer/CDX11TextureViews.h"
#include "IDX11Renderer/TestSupport/DX11RendererDrawTestSupport.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/SFloat16.h"
#include "IRenderer/3DRenderer/CTextureAllocator.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "ISceneGraph/Pipes/CRenderableCubeTextureProxy.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Orvane::Engine;

namespace
{
    // Adds nothing to the base fixture; it only gives these tests a suite name of their own.
    class CubeTargetDrawTest : public Testing::CDX11RendererDrawTest
    {
    };
} // namespace

TEST_F(CubeTargetDrawTest, EachFaceIsDrawnAndReadOnItsOwn)
{
    STextureDesc desc;
    desc.m_type = TTexType::TexCube;
    desc.m_width = 16;
    desc.m_height = 16;
    desc.m_mipCount = 1;
    desc.m_arraySize = 1;
    desc.m_format = 10;
    desc.m_renderable = true;
    desc.m_usage = TTextureUsage::Default;
    CRefPtr<CTexture> cube = m_renderer->getTextureManager()->createTexture(CNameTag(), desc, nullptr);
    ASSERT_TRUE(cube) << log();
    auto proxy = CRefPtr<CRenderableCubeTextureProxy>::adopt(new CRenderableCubeTextureProxy(cube));
    ASSERT_EQ(proxy->getTexture(), cube.get());

    for (std::uint32_t face = 0; face < CRenderableCubeTextureProxy::FaceCount; ++face)
    {
        CRenderTargetView* view = proxy->getRenderTargetView(face);
        m_renderer->setRenderTargets(1, &view, nullptr);
        // Small whole numbers are exact in half floats, so the read-back can be compared for
        // equality.
        m_renderer->clearRenderTarget(0, SColorF(static_cast<float>(face), 0.0f, 0.0f, 1.0f));
    }
    // Leaves no face bound as an output while the faces are read.
    m_renderer->setRenderTargets(0, nullptr, nullptr);

    for (std::uint32_t face = 0; face < CRenderableCubeTextureProxy::FaceCount; ++face)
    {
        SCOPED_TRACE(face);
        CRefPtr<C2DImage> image = static_cast<CDX11TextureDataView*>(proxy->getDataView(face))->read();
        ASSERT_TRUE(image);
        // Four half floats make 8 bytes per texel, and the exact size shows that the rows follow
        // each other without padding, as the indexing below assumes.
        ASSERT_EQ(image->getDataSize(), 16u * 16u * 8u);
        for (std::uint32_t texel = 0; texel < 16 * 16; ++texel)
        {
            SFloat16 channels[4];
            std::memcpy(channels, image->getPixels() + texel * 8, sizeof(channels));
            ASSERT_EQ(channels[0].toFloat(), static_cast<float>(face)) << texel;
            ASSERT_EQ(channels[3].toFloat(), 1.0f) << texel;
        }
    }
    // Valid faces are 0 to 5, so 6 is the first index past the end.
    EXPECT_THROW(proxy->getRenderTargetView(6), CInvalidArgumentException);
}

TEST_F(CubeTargetDrawTest, APooledDepthCubeTakesItsFacesAsDepthTargets)
{
    CRefPtr<CTexture> cube = m_renderer->getTextureAllocator()->acquireCubeDepthTexture(16);
    ASSERT_TRUE(cube) << log();
    auto proxy = CRefPtr<CRenderableCubeTextureProxy>::adopt(new CRenderableCubeTextureProxy(cube));
    for (std::uint32_t face = 0; face < CRenderableCubeTextureProxy::FaceCount; ++face)
    {
        SCOPED_TRACE(face);
        auto* view = static_cast<CDX11RenderTargetView*>(proxy->getRenderTargetView(face));
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->isDepthView());
        m_renderer->setRenderTargets(0, nullptr, view);
        // Clears depth but not stencil. Eighths are exact in binary and stay within 0 to 1, so
        // equality holds on reading.
        m_renderer->clearDepthStencil(true, false, static_cast<float>(face) / 8.0f);
    }
    m_renderer->setRenderTargets(0, nullptr, nullptr);
    for (std::uint32_t face = 0; face < CRenderableCubeTextureProxy::FaceCount; ++face)
    {
        SCOPED_TRACE(face);
        CRefPtr<C2DImage> image = static_cast<CDX11TextureDataView*>(proxy->getDataView(face))->read();
        ASSERT_TRUE(image);
        ASSERT_EQ(image->getDataSize(), 16u * 16u * 4u);
        float depth = 0.0f;
        // Samples one texel, row 7 and column 9, at byte 4 * 121 = 484.
        std::memcpy(&depth, image->getPixels() + 4 * (16 * 7 + 9), sizeof(depth));
        EXPECT_EQ(depth, static_cast<float>(face) / 8.0f);
    }
}
