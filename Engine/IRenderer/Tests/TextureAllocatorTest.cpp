/*
 * Exercises the texture allocator, which makes textures in batches, keeps them in pools by
 * description and takes them back when the last reference goes. The fixture holds acquired
 * textures in m_held; shrinking that vector is how the tests return them, and the renderer's
 * update runs the sweep that trims spares. The last test covers the resize callbacks instead,
 * which compute a width and height from the swap chain or from a named texture.
 */
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/3DRenderer/CRenderTargetResizeCallbacks.h"
#include "IRenderer/3DRenderer/CTextureAllocator.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "RendererTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class TextureAllocator : public ::testing::Test
    {
    protected:
        TextureAllocator()
        {
            CNameManager::install();
            m_renderer = new CRecordingRenderer();
            m_renderer->init();
            m_allocator = m_renderer->getTextureAllocator();
        }
        // Held textures go back to their pool while the allocator still exists, then the renderer
        // goes, and the name manager last.
        ~TextureAllocator() override
        {
            m_held.clear();
            m_renderer->release();
            CNameManager::uninstall();
        }

        // Acquires count 256 x 256 textures and keeps them.
        void acquire(std::uint32_t count)
        {
            for (std::uint32_t i = 0; i < count; ++i)
            {
                m_held.push_back(m_allocator->acquireTexture(256, 256, 28, false));
            }
        }

        // The pool made by the first acquire in the test. It must not be called before then, as
        // there is no entry to refer to.
        const STextureAllocatorEntry& entry() const { return m_allocator->get2DEntries()[0]; }

        CLogCapture m_log;
        CRecordingRenderer* m_renderer;
        CTextureAllocator* m_allocator;
        std::vector<CRefPtr<CTexture>> m_held;
    };
} // namespace

TEST_F(TextureAllocator, BatchSizesFollowThePixelCount)
{
    // The batch depends on the product of the sides, with steps at exact powers of two. For
    // example 1024 x 1024 gives 4, while 1023 x 1024 falls just short of that pixel count and
    // gives 8. In the same way 16 x 16 gives 1024 and 15 x 16 gives 2048.
    const struct
    {
        std::uint32_t width, height, batch;
    } cases[] = {
        {4096, 4096, 1}, {2048, 2048, 1}, {2048, 1024, 4}, {1024, 1024, 4}, {1023, 1024, 8}, {512, 512, 8},
        {256, 256, 32},  {128, 128, 128}, {64, 64, 256},   {32, 32, 512},   {16, 16, 1024},  {15, 16, 2048},
    };
    for (const auto& entry : cases)
    {
        EXPECT_EQ(CTextureAllocator::getBatchSize(entry.width, entry.height), entry.batch) << entry.width;
    }
}

TEST_F(TextureAllocator, TheFirstAcquireMakesABatchAndLaterOnesReuseIt)
{
    ASSERT_EQ(CTextureAllocator::getGlobal(), m_allocator);
    acquire(1);
    ASSERT_EQ(m_allocator->get2DEntries().getSize(), 1u);
    // A 256 x 256 texture falls in the 32 batch, so one acquire leaves 1 used and 31 free.
    EXPECT_EQ(entry().m_batchSize, 32u);
    EXPECT_EQ(entry().m_used.getSize(), 1u);
    EXPECT_EQ(entry().m_free.getSize(), 31u);
    EXPECT_EQ(m_allocator->get2DCount(), 1u);
    CTexture* texture = m_held[0].get();
    EXPECT_TRUE(texture->isRenderable());
    EXPECT_EQ(texture->getDesc().m_usage, TTextureUsage::Default);
    EXPECT_EQ(texture->getMipCount(), 1u);
    EXPECT_EQ(texture->getAddressModeV(), TTexAddressMode::Clamp);
    EXPECT_EQ(texture->getFilter(), TTexFilter::LinearNoMip);
    EXPECT_EQ(texture->getManager(), static_cast<CManager*>(m_allocator));

    // These 31 use up the rest of the first batch exactly, so no second batch is made.
    acquire(31);
    EXPECT_EQ(entry().m_used.getSize(), 32u);
    EXPECT_EQ(entry().m_free.getSize(), 0u);

    // A released texture goes back to its pool, alive, and comes out again set up afresh.
    texture->setAddressMode(TTexAddressMode::Mirror);
    texture->setFilter(TTexFilter::Point);
    // Dropping the last reference returns the texture to the free list. The raw pointer stays
    // valid because the pool keeps the object, which lets the next checks compare addresses.
    m_held[0] = nullptr;
    EXPECT_EQ(entry().m_free.getSize(), 1u);
    EXPECT_EQ(entry().m_free[0], texture);
    // The count covers textures handed out, not those made: 32 less the one returned.
    EXPECT_EQ(m_allocator->get2DCount(), 31u);
    CRefPtr<CTexture> again = m_allocator->acquireTexture(256, 256, 28, false);
    EXPECT_EQ(again.get(), texture);
    EXPECT_EQ(again->getAddressModeU(), TTexAddressMode::Clamp);
    EXPECT_EQ(again->getFilter(), TTexFilter::LinearNoMip);

    // Mipmapped requests are another pool, with full chains and trilinear filtering.
    CRefPtr<CTexture> mipped = m_allocator->acquireTexture(256, 256, 28, true);
    EXPECT_EQ(m_allocator->get2DEntries().getSize(), 2u);
    // From 256 down to 1 by halving makes 9 levels.
    EXPECT_EQ(mipped->getMipCount(), 9u);
    EXPECT_EQ(mipped->getFilter(), TTexFilter::Trilinear);

    CRefPtr<CTexture> cube = m_allocator->acquireCubeDepthTexture(512);
    EXPECT_EQ(cube->getType(), TTexType::TexCube);
    EXPECT_EQ(cube->getFormat(), 40u);
    EXPECT_EQ(cube->getHeight(), 512u);
    EXPECT_FALSE(cube->hasMips());
    // Cube textures have entries of their own but the same batch rule, taken from one face: 512 x
    // 512 gives 8.
    EXPECT_EQ(m_allocator->getCubeEntries()[0].m_batchSize, 8u);
    EXPECT_EQ(m_allocator->getCubeCount(), 1u);
}

TEST_F(TextureAllocator, TheSweepKeepsAboutOneSpareBatch)
{
    const struct
    {
        std::uint32_t released;
        std::uint64_t freeAfterSweep;
    } cases[] = {
        {32, 24}, // 40 in use: 8 past a batch boundary, at most half a batch
        {22, 46}, // 50 in use: 18 past it, more than half: left alone
    };
    for (const auto& entry : cases)
    {
        // 72 textures at 32 a batch need three batches, 96 in all. The second round starts with
        // the 32 spares left by the first and makes two more batches, so it reaches 96 as well.
        acquire(72);
        ASSERT_EQ(this->entry().m_used.getSize() + this->entry().m_free.getSize(), 96u);
        // Shrinking the vector releases the tail. With 32 released, 40 are used and 56 free; the
        // sweep drops one batch and leaves 24. With 22 released, 50 are used and 46 free, and all
        // of them stay.
        m_held.resize(72 - entry.released);
        m_renderer->update(0.016f);
        EXPECT_EQ(this->entry().m_free.getSize(), entry.freeAfterSweep) << entry.released;
        m_held.clear();
        m_renderer->update(0.016f);
        // With nothing in use one whole batch is still kept, whether the sweep started from 64
        // free textures or from 96.
        EXPECT_EQ(this->entry().m_free.getSize(), 32u);
    }

    // One texture a batch: a single spare is kept.
    CRefPtr<CTexture> large = m_allocator->acquireTexture(4096, 4096, 28, false);
    large = nullptr;
    m_allocator->update();
    // The large textures are the second pool made in this test, hence index 1.
    EXPECT_EQ(m_allocator->get2DEntries()[1].m_free.getSize(), 1u);
}

TEST_F(TextureAllocator, ForeignReturnsAreRefused)
{
    CRefPtr<CTexture> texture = m_allocator->acquireTexture(64, 64, 28, false);
    // Changed behind the allocator's back, the texture belongs to no pool's used list.
    texture->setMipmapped(true);
    // Detached so that the release happens inside the lambda. If the reference were dropped by the
    // smart pointer's destructor, the exception would leave a destructor and end the program.
    CTexture* raw = texture.detach();
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { raw->release(); }),
              "Could not find allocated used texture\n");
    // With the flag restored the texture matches its pool again. It is handed back directly, since
    // the reference was already spent on the release that threw.
    raw->setMipmapped(false);
    m_allocator->returnTexture(raw);
    EXPECT_EQ(m_allocator->get2DEntries()[0].m_used.getSize(), 0u);
}

TEST_F(TextureAllocator, TexturesStillHeldOutliveTheAllocator)
{
    CRefPtr<CTexture> held = m_allocator->acquireTexture(64, 64, 28, false);
    // The fixture still releases the renderer afterwards, so release() has to cope with a shutdown
    // that has already run.
    m_renderer->shutdown();
    EXPECT_EQ(CTextureAllocator::getGlobal(), nullptr);
    // The link to the allocator is cut, so the final release below can't reach into a destroyed
    // pool.
    EXPECT_EQ(held->getManager(), nullptr);
    EXPECT_EQ(held->getWidth(), 64u);
    held = nullptr;
}

TEST_F(TextureAllocator, ResizeCallbacksScaleFollowAndFallBack)
{
    std::uint32_t width = 100;
    std::uint32_t height = 50;
    const float half[2] = {0.5f, 0.5f};
    // Without a swap chain nothing changes.
    ratioResizeCallback(m_renderer, half, 8, width, height);
    backBufferResizeCallback(m_renderer, nullptr, 0, width, height);
    EXPECT_EQ(width, 100u);
    EXPECT_EQ(height, 50u);

    auto* chain = new CRecordingSwapChain(1280, 720);
    m_renderer->setSwapChain(chain);
    ratioResizeCallback(m_renderer, half, 8, width, height);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 360u);
    // 1280 x 0.0001 is below one pixel and 720 x -2 is negative; both results are raised to 1.
    const float tiny[2] = {0.0001f, -2.0f};
    ratioResizeCallback(m_renderer, tiny, 8, width, height);
    EXPECT_EQ(width, 1u);
    EXPECT_EQ(height, 1u);
    backBufferResizeCallback(m_renderer, nullptr, 0, width, height);
    EXPECT_EQ(width, 1280u);
    EXPECT_EQ(height, 720u);
    // Four bytes hold a single float, so the size is refused instead of reading past the data.
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { ratioResizeCallback(m_renderer, half, 4, width, height); }),
              "Invalid user data for ratioResizeCallback()!\n");
    // The renderer lets go of the chain first, then the test gives up the reference it got from
    // new.
    m_renderer->setSwapChain(nullptr);
    chain->release();

    CRefPtr<CRenderTargetView> target =
        m_renderer->getTextureManager()->createRenderTarget(CNameTag("Lights"), 300, 200, 28, 0, 0, false);
    // The user data is a name id. This call passes the view's name and the ratio call below passes
    // the texture's, and both lead to the same 300 x 200 texture.
    const std::uint32_t view = CNameTag("Lights").getID();
    textureMatchCallback(m_renderer, &view, 4, width, height);
    EXPECT_EQ(width, 300u);
    EXPECT_EQ(height, 200u);
    // Packed as a 4-byte name id followed by two 4-byte ratios, 12 bytes in all. Copying with
    // memcpy avoids writing floats through a byte array's address.
    std::uint8_t ratio[12];
    const std::uint32_t texture = CNameTag("Lights_texture").getID();
    const float quarter[2] = {0.25f, 0.5f};
    std::memcpy(ratio, &texture, 4);
    std::memcpy(ratio + 4, quarter, 8);
    textureRatioCallback(m_renderer, ratio, 12, width, height);
    // 300 x 0.25 is 75 and 200 x 0.5 is 100.
    EXPECT_EQ(width, 75u);
    EXPECT_EQ(height, 100u);

    const std::uint32_t missing = CNameTag("Nowhere").getID();
    // An unknown name is logged and gives 1 x 1, a size that can still be created, instead of
    // keeping the old values or throwing.
    textureMatchCallback(m_renderer, &missing, 4, width, height);
    EXPECT_EQ(width, 1u);
    EXPECT_EQ(height, 1u);
    EXPECT_TRUE(endsWith(m_log.read(), "textureMatchCallback couldn't find texture called 'Nowhere'\n"));
    std::memcpy(ratio, &missing, 4);
    // Set to something other than 1 first, as the call before left 1 here and the check would pass
    // without any work done.
    width = 5;
    textureRatioCallback(m_renderer, ratio, 12, width, height);
    EXPECT_EQ(width, 1u);
    EXPECT_TRUE(endsWith(m_log.read(), "textureRatioCallback couldn't find texture called 'Nowhere'\n"));
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { textureMatchCallback(m_renderer, ratio, 12, width, height); }),
              "Invalid user data for textureMatchCallback()\n");
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { textureRatioCallback(m_renderer, ratio, 4, width, height); }),
              "Invalid user data for textureRatioCallback()\n");
}
