/*
 * Checks what happens between a request to bind render targets and what the device receives. The
 * recording renderer logs bindings, mip generations and resolves, so a test makes a request and
 * then reads the newest entries. What the caller asked for is kept apart from what was passed on:
 * getRenderTargets gives the former, m_bindings the latter. A binding also runs resize callbacks,
 * sets the viewport, may swap the depth buffer for one of the right size, and generates mips for
 * textures that are no longer bound.
 */
#include "IRenderer/3DRenderer/CRenderTargetResizeCallbacks.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/SRenderTargetBinding.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "RendererTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class RenderTargetBinding : public ::testing::Test
    {
    protected:
        RenderTargetBinding() : m_chain(new CRecordingSwapChain(1280, 720))
        {
            // The temporary depth buffers come from the texture manager.
            m_renderer.init();
            m_renderer.setSwapChain(m_chain);
        }
        // The renderer outlives this body, because members are destroyed after it. The chain is
        // therefore detached first, and only then does the fixture drop its own reference.
        ~RenderTargetBinding() override
        {
            m_renderer.setSwapChain(nullptr);
            m_chain->release();
        }

        SViewport viewport() const
        {
            SViewport result;
            m_renderer.getViewport(result);
            return result;
        }

        CRecordingRenderer m_renderer;
        CRecordingSwapChain* m_chain;
    };
} // namespace

TEST_F(RenderTargetBinding, DefaultTargetsBindTheSwapChainBuffersAndRestoreSo)
{
    CRenderTargetView* color = m_renderer.getDefaultColorTarget();
    CRenderTargetView* depth = m_renderer.getDefaultDepthTarget();
    m_renderer.setRenderTargets(1, &color, depth);
    ASSERT_EQ(m_renderer.m_bindings.size(), 1u);
    EXPECT_EQ(m_renderer.m_bindings[0].m_views, std::vector<CRenderTargetView*>{color});
    EXPECT_EQ(m_renderer.m_bindings[0].m_depth, depth);
    EXPECT_EQ(viewport(), SViewport(1280.0f, 720.0f));

    CRefPtr<CRenderTargetView> target = m_renderer.makeTarget("Small", 64, 32);
    {
        // The constructor notes the current targets and the destructor binds them again, so the
        // inner scope decides when the restore happens. It shows up as one more recorded binding,
        // which is why the checks after the scope look at the last entry.
        SRenderTargetBinding saved(&m_renderer);
        CRenderTargetView* own = target.get();
        m_renderer.setRenderTargets(1, &own, nullptr);
        EXPECT_EQ(viewport(), SViewport(64.0f, 32.0f));
    }
    EXPECT_EQ(m_renderer.m_bindings.back().m_views, std::vector<CRenderTargetView*>{color});
    EXPECT_EQ(m_renderer.m_bindings.back().m_depth, depth);
    EXPECT_EQ(viewport(), SViewport(1280.0f, 720.0f));
}

TEST_F(RenderTargetBinding, TheFirstNonNullColourTargetSizesTheViewport)
{
    CRefPtr<CRenderTargetView> target = m_renderer.makeTarget("Wide", 256, 128);
    // The empty slot comes first on purpose: the size has to be taken from slot 1, not from
    // whatever sits in slot 0.
    CRenderTargetView* views[] = {nullptr, target.get()};
    m_renderer.setRenderTargets(2, views, nullptr);
    EXPECT_EQ(viewport(), SViewport(256.0f, 128.0f));

    // No colour target: the depth view's size; none at all: 0 by 0.
    CRefPtr<CRenderTargetView> depth = m_renderer.makeTarget("Depth", 300, 200, 40);
    m_renderer.setRenderTargets(0, nullptr, depth.get());
    EXPECT_EQ(viewport(), SViewport(300.0f, 200.0f));
    m_renderer.setRenderTargets(0, nullptr, nullptr);
    EXPECT_EQ(viewport(), SViewport(0.0f, 0.0f));
}

TEST_F(RenderTargetBinding, ColourTargetsOfAnotherSizeGetASharedTemporaryDepthBuffer)
{
    CRefPtr<CRenderTargetView> first = m_renderer.makeTarget("First", 512, 512);
    CRefPtr<CRenderTargetView> second = m_renderer.makeTarget("Second", 512, 512);
    CRenderTargetView* view = first.get();
    // The colour target is 512 by 512 but the requested depth buffer is 1280 by 720. As the sizes
    // differ, a depth buffer of 512 by 512 is bound in its place.
    m_renderer.setRenderTargets(1, &view, m_renderer.getDefaultDepthTarget());
    CRenderTargetView* temporary = m_renderer.m_bindings.back().m_depth;
    ASSERT_NE(temporary, nullptr);
    ASSERT_NE(temporary, m_renderer.getDefaultDepthTarget());
    ASSERT_NE(temporary->getTexture(), nullptr);
    EXPECT_EQ(temporary->getTexture()->getWidth(), 512u);
    EXPECT_EQ(temporary->getTexture()->getHeight(), 512u);
    EXPECT_EQ(temporary->getTexture()->getFormat(), 40u);
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the name begins with this prefix.
    EXPECT_EQ(std::string(temporary->getName().getString().getBuffer()).rfind("_orvane_tempZBuffer", 0), 0u);

    view = second.get();
    m_renderer.setRenderTargets(1, &view, m_renderer.getDefaultDepthTarget());
    // Comparing pointers shows that the second target of the same size reuses the first one's
    // temporary buffer instead of getting another.
    EXPECT_EQ(m_renderer.m_bindings.back().m_depth, temporary);
    // What the caller bound is what the renderer reports, not the stand-in.
    std::uint32_t count = 0;
    CRenderTargetView* views[16] = {};
    CRenderTargetView* depth = nullptr;
    m_renderer.getRenderTargets(16, count, views, depth);
    EXPECT_EQ(depth, m_renderer.getDefaultDepthTarget());

    // A target of the swap chain's own size uses the swap chain's depth buffer.
    CRefPtr<CRenderTargetView> full = m_renderer.makeTarget("Full", 1280, 720);
    view = full.get();
    m_renderer.setRenderTargets(1, &view, m_renderer.getDefaultDepthTarget());
    EXPECT_EQ(m_renderer.m_bindings.back().m_depth, m_renderer.getDefaultDepthTarget());
}

TEST_F(RenderTargetBinding, ANonDepthFormatDepthViewIsRefusedBeforeAnythingIsStored)
{
    CRefPtr<CRenderTargetView> target = m_renderer.makeTarget("Color", 128, 128);
    CRefPtr<CRenderTargetView> notDepth = m_renderer.makeTarget("NotDepth", 128, 128, 29);
    CRenderTargetView* color = m_renderer.getDefaultColorTarget();
    // A valid binding is put in place first, so that there is something to compare with after the
    // refused call.
    m_renderer.setRenderTargets(1, &color, m_renderer.getDefaultDepthTarget());
    const std::size_t bindings = m_renderer.m_bindings.size();

    CRenderTargetView* view = target.get();
    // Colour and depth are both 128 by 128 here, which leaves the depth view's format as the
    // reason for the exception.
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>(
                  [&] { m_renderer.setRenderTargets(1, &view, notDepth.get()); }),
              "Only textures with a depth format can be bound as a depth texture\n");
    std::uint32_t count = 0;
    CRenderTargetView* views[16] = {};
    CRenderTargetView* depth = nullptr;
    m_renderer.getRenderTargets(16, count, views, depth);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(views[0], color);
    EXPECT_EQ(depth, m_renderer.getDefaultDepthTarget());
    // No new entry means the exception came before anything reached the device.
    EXPECT_EQ(m_renderer.m_bindings.size(), bindings);

    for (std::uint32_t format : {40u, 45u, 55u})
    {
        CRefPtr<CRenderTargetView> good = m_renderer.makeTarget("Depth", 128, 128, format);
        EXPECT_NO_THROW(m_renderer.setRenderTargets(1, &view, good.get())) << format;
        // These views have the colour target's size, so the device gets the caller's own view and
        // no temporary one.
        EXPECT_EQ(m_renderer.m_bindings.back().m_depth, good.get());
    }
}

TEST_F(RenderTargetBinding, MipsOfTheLastBoundTargetsAreGeneratedAtTheNextBinding)
{
    // The last argument decides the outcome below: the textures made with 0 get their mips
    // generated, the one made with 1 doesn't.
    CRefPtr<CRenderTargetView> mipmapped = m_renderer.makeTarget("Mipmapped", 256, 256, 28, 0);
    CRefPtr<CRenderTargetView> plain = m_renderer.makeTarget("Plain", 256, 256, 28, 1);
    CRefPtr<CRenderTargetView> depth = m_renderer.makeTarget("MipDepth", 256, 256, 40, 0);
    CRenderTargetView* views[] = {mipmapped.get(), plain.get()};
    m_renderer.setRenderTargets(2, views, depth.get());
    // Drawing comes after binding, so mips built at this point would be made from old contents.
    // The work waits until the targets are replaced.
    EXPECT_TRUE(m_renderer.m_mipGenerations.empty());

    m_renderer.bindDefaultRenderTargets();
    ASSERT_EQ(m_renderer.m_mipGenerations.size(), 2u);
    // The order matters to this check: the depth texture is handled before the colour textures.
    EXPECT_EQ(m_renderer.m_mipGenerations[0], depth->getTexture());
    EXPECT_EQ(m_renderer.m_mipGenerations[1], mipmapped->getTexture());
    m_renderer.bindDefaultRenderTargets();
    // The second call replaces the default targets with themselves and owes no mips, so the count
    // stays at 2. The earlier textures were dealt with once and are not repeated.
    EXPECT_EQ(m_renderer.m_mipGenerations.size(), 2u);
}

TEST_F(RenderTargetBinding, ATextureDrawnThroughSeveralViewsGetsItsMipsOnceWhenTheLastIsUnbound)
{
    // Six faces of one texture drawn one after another, as a cube capture does.
    CRefPtr<CRenderTargetView> first = m_renderer.makeTarget("Face0", 64, 64, 28, 0);
    std::vector<CRefPtr<CRenderTargetView>> faces{first};
    for (std::uint32_t face = 1; face < 6; ++face)
    {
        SRenderTargetViewDesc desc;
        desc.m_format = 28;
        // Each further view covers one slice, 1 to 5, of the texture that belongs to the first
        // view. The views differ while the texture is the same, so the decision about mips has to
        // compare textures.
        desc.m_firstArraySlice = face;
        desc.m_arraySize = 1;
        faces.push_back(m_renderer.createRenderTargetView(CNameTag(("Face" + std::to_string(face)).c_str()), desc,
                                                          first->getTexture()));
    }
    for (CRefPtr<CRenderTargetView>& face : faces)
    {
        CRenderTargetView* view = face.get();
        // Every step replaces one face with another of the same texture, so the texture stays
        // bound throughout and its mips aren't due yet.
        m_renderer.setRenderTargets(1, &view, nullptr);
    }
    EXPECT_TRUE(m_renderer.m_mipGenerations.empty());
    // Bound twice at once, it is still one texture.
    CRenderTargetView* both[] = {faces[0].get(), faces[1].get()};
    m_renderer.setRenderTargets(2, both, nullptr);
    EXPECT_TRUE(m_renderer.m_mipGenerations.empty());
    m_renderer.bindDefaultRenderTargets();
    // The texture was in two slots and went through seven bindings, yet leaving it yields a single
    // generation.
    ASSERT_EQ(m_renderer.m_mipGenerations.size(), 1u);
    EXPECT_EQ(m_renderer.m_mipGenerations[0], first->getTexture());

    // Another target in between unbinds it: its mips are due then.
    CRenderTargetView* view = faces[2].get();
    m_renderer.setRenderTargets(1, &view, nullptr);
    CRefPtr<CRenderTargetView> other = m_renderer.makeTarget("Other", 64, 64, 28, 0);
    view = other.get();
    m_renderer.setRenderTargets(1, &view, nullptr);
    // The count goes from 1 to 2 for the texture with the faces. The other target is still bound,
    // so its own mips are not due.
    EXPECT_EQ(m_renderer.m_mipGenerations.size(), 2u);
}

TEST_F(RenderTargetBinding, TheDeviceGetsNoMoreTargetsThanItCanBind)
{
    m_renderer.m_simultaneousTargets = 2;
    CRefPtr<CRenderTargetView> a = m_renderer.makeTarget("A", 16, 16);
    CRefPtr<CRenderTargetView> b = m_renderer.makeTarget("B", 16, 16);
    CRefPtr<CRenderTargetView> c = m_renderer.makeTarget("C", 16, 16);
    CRenderTargetView* views[] = {a.get(), b.get(), c.get()};
    m_renderer.setRenderTargets(3, views, nullptr);
    // The device receives two of the three targets, but the renderer still reports all three
    // below, because it keeps the request as the caller made it.
    EXPECT_EQ(m_renderer.m_bindings.back().m_views.size(), 2u);
    std::uint32_t count = 0;
    CRenderTargetView* bound[16] = {};
    CRenderTargetView* depth = nullptr;
    m_renderer.getRenderTargets(16, count, bound, depth);
    EXPECT_EQ(count, 3u);
}

TEST_F(RenderTargetBinding, ResetStatesBindsTheDefaultsOnlyWhenOthersAreBound)
{
    m_renderer.beginFrame();
    m_renderer.bindDefaultRenderTargets();
    std::size_t bindings = m_renderer.m_bindings.size();
    m_renderer.resetStates();
    // The defaults are already bound, so the reset must not add a binding.
    EXPECT_EQ(m_renderer.m_bindings.size(), bindings);

    CRefPtr<CRenderTargetView> target = m_renderer.makeTarget("Offscreen", 100, 50);
    CRenderTargetView* view = target.get();
    m_renderer.setRenderTargets(1, &view, nullptr);
    bindings = m_renderer.m_bindings.size();
    m_renderer.resetStates();
    // Exactly one more entry: the reset notices the offscreen target and binds the defaults once,
    // which also brings the viewport back from 100 by 50.
    ASSERT_EQ(m_renderer.m_bindings.size(), bindings + 1);
    EXPECT_EQ(m_renderer.m_bindings.back().m_views,
              std::vector<CRenderTargetView*>{m_renderer.getDefaultColorTarget()});
    EXPECT_EQ(viewport(), SViewport(1280.0f, 720.0f));
    m_renderer.endFrame();
}

// Uses its own renderer instead of the fixture, since the fixture's constructor attaches a swap
// chain.
TEST(RenderTargetBindingWithoutSwapChain, DefaultsBindNothing)
{
    CRecordingRenderer renderer;
    renderer.bindDefaultRenderTargets();
    ASSERT_EQ(renderer.m_bindings.size(), 1u);
    EXPECT_TRUE(renderer.m_bindings[0].m_views.empty());
    EXPECT_EQ(renderer.m_bindings[0].m_depth, nullptr);

    CRenderTargetView* color = renderer.getDefaultColorTarget();
    renderer.setRenderTargets(1, &color, renderer.getDefaultDepthTarget());
    // The default depth target was passed in, but with no swap chain behind it the device gets a
    // null depth.
    EXPECT_EQ(renderer.m_bindings.back().m_depth, nullptr);
    SViewport viewport;
    renderer.getViewport(viewport);
    EXPECT_EQ(viewport, SViewport(0.0f, 0.0f));
    const std::size_t viewports = renderer.m_viewports.size();
    renderer.resetViewport();
    // With no size to reset to, resetViewport sends nothing instead of a viewport of 0 by 0.
    EXPECT_EQ(renderer.m_viewports.size(), viewports);
}

TEST_F(RenderTargetBinding, ResizeCallbacksRunWhenTargetsAreBound)
{
    CRefPtr<CRenderTargetView> target = m_renderer.makeTarget("Follower", 64, 64);
    auto* view = static_cast<CRecordingRenderTargetView*>(target.get());
    auto* texture = static_cast<CRecordingTexture*>(view->getTexture());
    const std::uint32_t halfSize[2] = {640, 360};
    view->setResizeCallback(
        [](C3DRenderer*, const void* data, std::uint32_t size, std::uint32_t& width, std::uint32_t& height) {
            // A fatal assertion returns from the function it is in, so it needs a lambda without a
            // return value. If the size were wrong, width and height would be left as they came in
            // and the data would not be read.
            ASSERT_EQ(size, sizeof(std::uint32_t) * 2);
            width = static_cast<const std::uint32_t*>(data)[0];
            height = static_cast<const std::uint32_t*>(data)[1];
        },
        halfSize, sizeof(halfSize));

    CRenderTargetView* bound = view;
    m_renderer.setRenderTargets(1, &bound, nullptr);
    EXPECT_EQ(texture->getWidth(), 640u);
    EXPECT_EQ(texture->getHeight(), 360u);
    // The count of 2 covers the creation at 64 by 64 and the rebuild at 640 by 360. The view is
    // recreated as well, since it was made for the texture as it was before.
    EXPECT_EQ(texture->m_emptyCreations, 2);
    EXPECT_EQ(view->m_recreations, 1);
    // The viewport has the new size, so the callback must run before the viewport is worked out.
    EXPECT_EQ(viewport(), SViewport(640.0f, 360.0f));

    // Already the size the callback asks for: nothing is rebuilt.
    m_renderer.setRenderTargets(1, &bound, nullptr);
    EXPECT_EQ(texture->m_emptyCreations, 2);
    EXPECT_EQ(view->m_recreations, 1);

    // A resolve runs the destination's callback first.
    CRefPtr<CRenderTargetView> source = m_renderer.makeTarget("Source", 640, 360);
    source->resolveTo(view);
    ASSERT_EQ(m_renderer.m_resolves.size(), 1u);
    // In each recorded pair the destination comes first and the source second.
    EXPECT_EQ(m_renderer.m_resolves[0].first, view);
    EXPECT_EQ(m_renderer.m_resolves[0].second, source.get());
}

// A pass is a binding drawn into: its pixels count once however many draws it takes, and a binding left undrawn
// counts nothing. Each frame starts its tally again.
TEST_F(RenderTargetBinding, PassesAreTheBindingsDrawnIntoWithTheirPixels)
{
    m_renderer.makeImmediateTechniques();
    CRefPtr<CRenderTargetView> half = m_renderer.makeTarget("HalfPass", 640, 360);
    CRefPtr<CRenderTargetView> undrawn = m_renderer.makeTarget("UndrawnPass", 100, 100);
    // Emits one triangle from three vertices. Each run counts as one draw call, as the total of 3
    // below shows.
    const auto draw = [this]
    {
        m_renderer.beginPrimitive(TPrimitiveType::TriangleList, ImmediateFormat::Position);
        for (int i = 0; i < 3; ++i)
        {
            m_renderer.setVertexPosition(static_cast<float>(i), 0.0f, 0.0f);
            m_renderer.emitVertex();
        }
        m_renderer.endPrimitive();
    };
    m_renderer.beginFrame();
    CRenderTargetView* view = half.get();
    m_renderer.setRenderTargets(1, &view, nullptr);
    draw();
    draw();
    // This target is bound and replaced without a draw, so its 100 * 100 pixels must not appear in
    // the total.
    view = undrawn.get();
    m_renderer.setRenderTargets(1, &view, nullptr);
    m_renderer.bindDefaultRenderTargets();
    draw();
    EXPECT_EQ(m_renderer.getDrawCallCount(), 3u);
    // Three draws make two passes: the two into the half-size target share one binding, and the
    // third goes to the defaults. The pixels are 230,400 + 921,600 = 1,152,000.
    EXPECT_EQ(m_renderer.getPassCount(), 2u);
    EXPECT_EQ(m_renderer.getPassPixels(), 640u * 360u + 1280u * 720u);
    m_renderer.endFrame();
    m_renderer.beginFrame();
    EXPECT_EQ(m_renderer.getPassCount(), 0u);
    EXPECT_EQ(m_renderer.getPassPixels(), 0u);
    // No target is bound after the second beginFrame, so this draw goes into the binding left from
    // the last frame. The tally restarts, but that binding doesn't count as a new pass.
    draw();
    EXPECT_EQ(m_renderer.getPassCount(), 0u) << "the binding was counted in the frame before";
    m_renderer.endFrame();
}

// The 3D scene's targets follow the swap chain at the renderer's scene scale, and their ratios of that size.
TEST_F(RenderTargetBinding, SceneTargetsFollowTheSwapChainAtTheSceneScale)
{
    // Both targets start at 8 by 8, a size that matches none of the expected ones, so the right
    // numbers can only come from the callbacks.
    CRefPtr<CRenderTargetView> scene = m_renderer.makeTarget("SceneSized", 8, 8);
    scene->setResizeCallback(&sceneResizeCallback, nullptr, 0);
    const float quarter[2] = {0.25f, 0.25f};
    CRefPtr<CRenderTargetView> bloom = m_renderer.makeTarget("SceneQuarter", 8, 8);
    bloom->setResizeCallback(&sceneRatioResizeCallback, quarter, sizeof(quarter));
    // Runs the callbacks directly, without binding, and returns the scene's width and height
    // followed by those of the quarter-size target.
    const auto sizes = [&]
    {
        scene->applyResizeCallback();
        bloom->applyResizeCallback();
        return std::vector<std::uint32_t>{scene->getTexture()->getWidth(), scene->getTexture()->getHeight(),
                                          bloom->getTexture()->getWidth(), bloom->getTexture()->getHeight()};
    };
    EXPECT_EQ(sizes(), (std::vector<std::uint32_t>{1280, 720, 320, 180}));
    m_renderer.setSceneScale(0.5f);
    // The scale is applied first and the ratio to its result: 1280 * 0.5 = 640, then 640 * 0.25 =
    // 160. The heights go from 720 to 360 to 90.
    EXPECT_EQ(sizes(), (std::vector<std::uint32_t>{640, 360, 160, 90}));
    // Zero, negative values, values above 1 and NaN all fall back to 1. The scale is 0.5 when the
    // loop starts, so a bad value evidently replaces the old scale instead of being ignored. NaN
    // deserves its own case because every ordered comparison with it is false, so a test for
    // "below 0 or above 1" alone would let it through.
    for (const float outOfRange : {0.0f, -0.5f, 1.5f, std::nanf("")})
    {
        m_renderer.setSceneScale(outOfRange);
        EXPECT_EQ(m_renderer.getSceneScale(), 1.0f) << outOfRange;
    }
    EXPECT_EQ(sizes(), (std::vector<std::uint32_t>{1280, 720, 320, 180}));
}
