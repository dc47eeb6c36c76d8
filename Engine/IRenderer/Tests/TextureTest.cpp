/*
 * Checks texture objects made by a recording renderer, which stands in for a device and counts the
 * work asked of it. The cases cover the mip chain and sampler defaults at creation, the device
 * limit on anisotropy, the depth rule for comparison sampling, resizing and the pending-update
 * flag. Two helpers build a description and turn it into a texture whose single reference the test
 * must adopt. Device limits are plain fields of the renderer, so a test sets them before the
 * texture operation that reads them.
 */
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "RendererTestHelpers.h"

#include <gtest/gtest.h>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    STextureDesc describe(TTexType type, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                          std::uint32_t mips, std::uint32_t format = 28, bool renderable = false)
    {
        STextureDesc desc;
        desc.m_type = type;
        desc.m_width = width;
        desc.m_height = height;
        desc.m_depth = depth;
        desc.m_mipCount = mips;
        desc.m_format = format;
        desc.m_renderable = renderable;
        desc.m_usage = renderable ? TTextureUsage::Default : TTextureUsage::Static;
        return desc;
    }

    // Detaching passes the reference to the caller as a raw pointer, so each result has to be
    // adopted by a CRefPtr or it leaks. The null image means the texture starts without pixel
    // data.
    CRecordingTexture* make(CRecordingRenderer& renderer, const STextureDesc& desc)
    {
        return static_cast<CRecordingTexture*>(renderer.createTextureFromImage(CNameTag(), desc, nullptr).detach());
    }
} // namespace

TEST(CTexture, CreationFillsTheMipChainAndTheSamplerDefaults)
{
    CRecordingRenderer renderer;
    // A mip count of 0 asks for the full chain, sized by the largest dimension: 1024 gives 10
    // halvings plus the base, so 11, and the depth of 128 gives 8. The 1x1 row shows that hasMips
    // follows the request and not the count: it has one level, yet reports mips and filters
    // trilinearly.
    const struct
    {
        STextureDesc desc;
        std::uint32_t mips;
        bool hasMips;
        TTexFilter filter;
    } cases[] = {
        {describe(TTexType::Tex2D, 1024, 512, 0, 0), 11, true, TTexFilter::Trilinear},
        {describe(TTexType::Tex2D, 1024, 512, 0, 1), 1, false, TTexFilter::LinearNoMip},
        {describe(TTexType::Tex3D, 64, 32, 128, 0), 8, true, TTexFilter::Trilinear},
        {describe(TTexType::Tex2D, 1, 1, 0, 0), 1, true, TTexFilter::Trilinear},
    };
    for (const auto& entry : cases)
    {
        CRefPtr<CTexture> texture = CRefPtr<CTexture>::adopt(make(renderer, entry.desc));
        EXPECT_EQ(texture->getMipCount(), entry.mips) << entry.desc.m_width;
        EXPECT_EQ(texture->hasMips(), entry.hasMips);
        EXPECT_EQ(texture->getFilter(), entry.filter);
        EXPECT_EQ(texture->getArraySize(), 1u);
        EXPECT_EQ(texture->getAddressModeU(), TTexAddressMode::Wrap);
        EXPECT_EQ(texture->getBorderColor().a, 1.0f);
        EXPECT_EQ(texture->getComparisonFunction(), TComparisonFunc::Never);
        EXPECT_TRUE(texture->isUpdatePending());
    }
}

TEST(CTexture, AnisotropyIsCappedByTheDevice)
{
    CRecordingRenderer renderer;
    renderer.m_deviceMaxAnisotropy = 8.0f;
    CRefPtr<CTexture> texture = CRefPtr<CTexture>::adopt(make(renderer, describe(TTexType::Tex2D, 8, 8, 0, 1)));
    // The default of 4 fits under the device limit of 8, while the 16 asked for next is cut to 8
    // without an error.
    EXPECT_EQ(texture->getMaxAnisotropy(), 4.0f);
    texture->setMaxAnisotropy(16.0f);
    EXPECT_EQ(texture->getMaxAnisotropy(), 8.0f);
    // The limit is applied at creation too: with a device maximum of 2 the default of 4 comes out
    // as 2.
    renderer.m_deviceMaxAnisotropy = 2.0f;
    CRefPtr<CTexture> weak = CRefPtr<CTexture>::adopt(make(renderer, describe(TTexType::Tex2D, 8, 8, 0, 1)));
    EXPECT_EQ(weak->getMaxAnisotropy(), 2.0f);
}

TEST(CTexture, ComparisonNeedsADepthFormat)
{
    CRecordingRenderer renderer;
    CRefPtr<CTexture> depth = CRefPtr<CTexture>::adopt(make(renderer, describe(TTexType::Tex2D, 8, 8, 0, 1, 45)));
    depth->setComparisonFunction(TComparisonFunc::Less);
    EXPECT_EQ(depth->getComparisonFunction(), TComparisonFunc::Less);

    CRefPtr<CTexture> color = CRefPtr<CTexture>::adopt(make(renderer, describe(TTexType::Tex2D, 8, 8, 0, 1, 28)));
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { color->setComparisonFunction(TComparisonFunc::Less); }),
              "Comparison function requires a depth pixel format\n");
    // The refused call must leave the old function in place. Setting Never is accepted on any of
    // these formats, so the last call must not throw.
    EXPECT_EQ(color->getComparisonFunction(), TComparisonFunc::Never);
    color->setComparisonFunction(TComparisonFunc::Never);
}

TEST(CTexture, ResizeRecreatesRenderTargetsOnly)
{
    CRecordingRenderer renderer;
    CRecordingTexture* target = make(renderer, describe(TTexType::Tex2D, 300, 300, 0, 0, 28, true));
    // Takes over the reference from make; the raw target pointer stays usable for as long as this
    // holder lives.
    CRefPtr<CTexture> held = CRefPtr<CTexture>::adopt(target);
    CRefPtr<CShaderResourceView> view = renderer.createShaderResourceView(CNameTag(), SShaderResourceViewDesc(), target);
    target->setShaderResourceView(view.get());
    // A zero width is raised to 1. The chain is then recounted from the larger side: 300 halves 8
    // times before reaching 1, which gives 9 levels.
    target->resize(0, 300);
    EXPECT_EQ(target->getWidth(), 1u);
    EXPECT_EQ(target->getHeight(), 300u);
    EXPECT_EQ(target->getMipCount(), 9u);
    EXPECT_EQ(target->m_descriptionRebuilds, 1);
    // One empty creation comes from making the texture without an image, the second from the
    // resize.
    EXPECT_EQ(target->m_emptyCreations, 2);
    // The attached view is recreated in place, so holders of the view keep a valid pointer to the
    // same object and resource.
    EXPECT_EQ(static_cast<CRecordingShaderResourceView*>(view.get())->m_recreations, 1);
    EXPECT_EQ(view->getResource().get(), target);

    CRefPtr<CTexture> fixed = CRefPtr<CTexture>::adopt(make(renderer, describe(TTexType::Tex2D, 64, 64, 0, 1)));
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { fixed->resize(32, 32); }),
              "Only render targets can be resized");
    EXPECT_EQ(fixed->getWidth(), 64u);
}

TEST(CTexture, PendingUpdatesAndBindWeight)
{
    CRecordingRenderer renderer;
    CRefPtr<CTexture> texture = CRefPtr<CTexture>::adopt(make(renderer, describe(TTexType::Tex2D, 8, 8, 0, 1)));
    texture->onAttach(2, 0, 0.5f);
    EXPECT_FALSE(texture->isUpdatePending());
    EXPECT_EQ(texture->getBindWeight(), 0.5f);
    // A weight above 1 is held at 1, and the smaller weight that follows does not lower it.
    texture->onAttach(2, 0, 3.0f);
    EXPECT_EQ(texture->getBindWeight(), 1.0f);
    texture->onAttach(2, 0, 0.25f);
    EXPECT_EQ(texture->getBindWeight(), 1.0f);

    texture->setFilter(TTexFilter::Point);
    texture->setAddressMode(TTexAddressMode::Border);
    EXPECT_FALSE(texture->isUpdatePending());
    EXPECT_EQ(texture->getAddressModeW(), TTexAddressMode::Border);
    // Filter and address mode leave the texture up to date, but switching mipmapping marks it for
    // an update.
    texture->setMipmapped(true);
    EXPECT_TRUE(texture->isUpdatePending());
    texture->updateIfPending();
    EXPECT_FALSE(texture->isUpdatePending());
}
