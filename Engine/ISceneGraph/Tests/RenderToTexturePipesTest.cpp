/*
 * Checks the bookkeeping of the render-texture, camera and cube-map pipes against a renderer that
 * records bindings, clears, draws and mip generations, so the tests look at calls and counts
 * rather than pixels. A pipe under test has one CCountingPipe as its child, which tells how often
 * each pass reached the subtree and with which camera. prepare is the offscreen pass, where
 * targets and cube faces are drawn; render is the on-screen one. Several tests empty the recorded
 * lists or counters midway, so the indices and totals that follow count from that point.
 */
#include "ID3DShared/TestSupport/CD3DKernelTest.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IRenderer/3DRenderer/CRenderTargetResizeCallbacks.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/COrthoCamera.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CCameraPipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CRenderCubeMapPipe.h"
#include "ISceneGraph/Pipes/CRenderTexturePipe.h"
#include "ISceneGraph/Pipes/CRenderableCubeTextureProxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;
using Testing::messageOf;

namespace
{
    // Counts both passes and keeps the camera each pass handed it.
    class CCountingPipe : public CRenderPipe
    {
    public:
        explicit CCountingPipe(CScene* scene) : CRenderPipe(scene, CNameTag()) {}

        // Overrides the whole pass and does not call the base class, so nothing is drawn or passed
        // on: a change in the records comes from the pipe under test.
        void prepare(CCamera* camera) override
        {
            ++m_prepares;
            m_preparedWith = camera;
        }
        void render(CCamera* camera) override
        {
            ++m_renders;
            m_renderedWith = camera;
        }

        int m_prepares = 0;
        int m_renders = 0;
        // Plain pointers that hold no reference. A camera seen here may belong to the pipe that
        // passed it, so look into it while that pipe still keeps it.
        CCamera* m_preparedWith = nullptr;
        CCamera* m_renderedWith = nullptr;
    };

    class RenderToTexturePipesTest : public Testing::CD3DKernelTest
    {
    protected:
        // The order matters: the scene is built on the renderer, and the counting pipe on the
        // scene.
        void SetUp() override
        {
            CD3DKernelTest::SetUp();
            m_renderer = new Testing::CRecordingRenderer(0);
            m_renderer->init();
            m_renderer->makeTextureUnits(4);
            m_renderer->makeImmediateTechniques();
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), m_renderer, &m_entities));
            m_child = CRefPtr<CCountingPipe>::adopt(new CCountingPipe(m_scene.get()));
        }

        // Runs in the reverse order of SetUp. The child and the scene are dropped by hand because
        // the fixture's members are destroyed only after TearDown, when the renderer they were
        // built on has been released.
        void TearDown() override
        {
            m_child = nullptr;
            m_scene = nullptr;
            if (m_chain != nullptr)
            {
                // The renderer lets go of the swap chain before the test gives up its own
                // reference.
                m_renderer->setSwapChain(nullptr);
                m_chain->release();
            }
            m_renderer->release();
            CD3DKernelTest::TearDown();
        }

        CPipeManager* pipes() const { return m_scene->getPipeManager(); }

        // Makes the pipe through the manager, as an application would, and hangs the shared
        // counting child under it. A test with several pipes therefore adds up their passes in one
        // set of counters.
        CRefPtr<CRenderTexturePipe> texturePipe(const char* name)
        {
            CRefPtr<CRenderTexturePipe> pipe;
            pipes()->createRenderTexturePipe(pipe, CNameTag(name));
            pipe->addChild(m_child.get());
            return pipe;
        }

        CRefPtr<CRenderCubeMapPipe> cubePipe(const char* name, int flags = 0)
        {
            CRefPtr<CRenderCubeMapPipe> pipe;
            pipes()->createCubeMapPipe(pipe, CNameTag(name), flags);
            pipe->addChild(m_child.get());
            return pipe;
        }

        // A renderable cube of the texture manager, wrapped for drawing face by face.
        CRefPtr<CRenderableCubeTextureProxy> cube(std::uint32_t size, std::uint32_t format = 10)
        {
            STextureDesc desc;
            desc.m_type = TTexType::TexCube;
            desc.m_width = size;
            desc.m_height = size;
            desc.m_mipCount = 1;
            desc.m_format = format;
            desc.m_usage = TTextureUsage::Default;
            desc.m_renderable = true;
            return CRefPtr<CRenderableCubeTextureProxy>::adopt(new CRenderableCubeTextureProxy(
                m_renderer->getTextureManager()->createTexture(CNameTag(), desc, nullptr)));
        }

        // Copies the index arrays into vectors, which can be compared with a case's expected sets
        // in one step. The numbers are positions in the order the targets were added.
        static std::vector<std::vector<unsigned int>> sets(const CRenderTexturePipe& pipe)
        {
            std::vector<std::vector<unsigned int>> result;
            for (std::uint32_t set = 0; set < pipe.getTargetSetCount(); ++set)
            {
                const CArray<unsigned int>& indices = pipe.getTargetSetIndices(set);
                result.emplace_back(indices.getData(), indices.getData() + indices.getSize());
            }
            return result;
        }

        CEntityManager m_entities{1};
        Testing::CRecordingRenderer* m_renderer = nullptr;
        Testing::CRecordingSwapChain* m_chain = nullptr;
        CRefPtr<CScene> m_scene;
        CRefPtr<CCountingPipe> m_child;
    };

    // The checks are non-fatal and allow the few units in the last place of EXPECT_FLOAT_EQ, so
    // one run lists each element that differs.
    void expectSameMatrix(const SMatrix44F& a, const SMatrix44F& b)
    {
        for (int r = 0; r < 4; ++r)
        {
            for (int c = 0; c < 4; ++c)
            {
                EXPECT_FLOAT_EQ(a(r, c), b(r, c)) << "row " << r << " column " << c;
            }
        }
    }
} // namespace

// A newcomer is compared with the first member of a set, so the order of adding decides the
// result: 28 then 87 gives two sets, 87 then 28 gives one. In the five-target case index 4 joins
// index 0 although others were added between them, and index 2, the depth target, appears in no
// set.
TEST_F(RenderToTexturePipesTest, TargetsGroupIntoSetsByTheirFirstMatchingMember)
{
    struct STarget
    {
        int width;
        int height;
        std::uint32_t format;
    };
    struct SCase
    {
        std::vector<STarget> targets;
        std::vector<std::vector<unsigned int>> sets;
    };
    const SCase cases[] = {
        // 28 keeps to the normalised kinds, 87 is not one of them.
        {{{64, 64, 28}, {64, 64, 87}}, {{0}, {1}}},
        {{{64, 64, 87}, {64, 64, 28}}, {{0, 1}}},
        // The third matches the first member and is never compared with the second.
        {{{64, 64, 87}, {64, 64, 28}, {64, 64, 87}}, {{0, 1, 2}}},
        {{{1024, 768, 28}, {512, 512, 28}}, {{0}, {1}}},
        // A float member takes only floats; a depth target stands apart.
        {{{32, 32, 10}, {32, 32, 11}, {32, 32, 40}, {32, 32, 2}, {32, 32, 10}}, {{0, 4}, {1}, {3}}},
        // Same size and kind but other bytes per pixel.
        {{{32, 32, 28}, {32, 32, 11}}, {{0}, {1}}},
    };
    int index = 0;
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(index);
        // The running number gives each case a pipe with its own name.
        CRefPtr<CRenderTexturePipe> pipe = texturePipe(("Grouping" + std::to_string(index++)).c_str());
        int name = 0;
        for (const STarget& target : entry.targets)
        {
            // Targets are named by their position, which lets the loop below address them by
            // index.
            pipe->addTexture(CString(std::to_string(name++).c_str()), target.width, target.height, target.format, 0);
        }
        // New targets are flagged for clearing, and a set with several flagged ones is refused
        // without a clear technique. With the flags off, prepare gets through and the grouping
        // alone is tested.
        pipe->setDepthClear(false, 1.0f);
        for (std::uint32_t i = 0; i < pipe->getTextureCount(); ++i)
        {
            pipe->setTextureClear(CString(std::to_string(i).c_str()), false, SColorF());
        }
        // The child is shared by the pipes of all cases, so its count starts again for each.
        m_child->m_renders = 0;
        pipe->prepare(nullptr);
        EXPECT_EQ(sets(*pipe), entry.sets);
        EXPECT_EQ(m_child->m_renders, static_cast<int>(entry.sets.size())) << "the children draw into every set";
    }
}

// Follows one prepare through two sets. Targets a and b differ in size and so cannot share a set,
// while depth has the size of a and is bound along with it.
TEST_F(RenderToTexturePipesTest, EachSetIsBoundClearedAndDrawnInto)
{
    CRefPtr<CRenderTexturePipe> pipe = texturePipe("Sets");
    pipe->addTexture("a", 1024, 768, 28, 0);
    pipe->addTexture("b", 512, 512, 28, 0);
    pipe->addTexture("depth", 1024, 768, 40, 0);
    pipe->setTextureClear("a", true, SColorF(1.0f, 0.0f, 0.0f, 1.0f));
    pipe->setTextureClear("b", true, SColorF(0.0f, 1.0f, 0.0f, 1.0f));
    pipe->setDepthClear(true, 0.5f);
    CRefPtr<CPerspectiveCamera> camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag());
    // Forgets what was bound during the setup, so that index 0 is the first set of the prepare
    // below.
    m_renderer->m_bindings.clear();

    pipe->prepare(camera.get());
    EXPECT_EQ(m_child->m_prepares, 1) << "the children's offscreen work runs once, first";
    EXPECT_EQ(m_child->m_renders, 2);
    EXPECT_EQ(m_child->m_renderedWith, camera.get());
    ASSERT_EQ(m_renderer->m_bindings.size(), 3u) << "two sets, then the back buffer again";
    EXPECT_EQ(m_renderer->m_bindings[0].m_views, std::vector<CRenderTargetView*>{pipe->getTexture("a").get()});
    EXPECT_EQ(m_renderer->m_bindings[0].m_depth, pipe->getTexture("depth").get());
    EXPECT_EQ(m_renderer->m_bindings[1].m_views, std::vector<CRenderTargetView*>{pipe->getTexture("b").get()});
    ASSERT_EQ(m_renderer->m_clears.size(), 2u);
    EXPECT_TRUE(m_renderer->m_clears[0].m_color && m_renderer->m_clears[0].m_depth && m_renderer->m_clears[0].m_stencil);
    EXPECT_EQ(m_renderer->m_clears[0].m_clearColor.r, 1.0f);
    EXPECT_EQ(m_renderer->m_clears[0].m_depthValue, 0.5f);
    EXPECT_TRUE(m_renderer->m_clears[1].m_color);
    EXPECT_FALSE(m_renderer->m_clears[1].m_depth) << "depth is cleared before the first set only";
    EXPECT_EQ(m_renderer->m_clears[1].m_clearColor.g, 1.0f);
    EXPECT_EQ(m_renderer->m_clears[1].m_clearColor.r, 0.0f);
    // The frame camera's projection is the one still in force after the pass.
    expectSameMatrix(m_renderer->getProjectionMatrix(), camera->getProjectionMatrix());

    // Nothing flagged and no depth clear: no clear call at all.
    pipe->setTextureClear("a", false, SColorF());
    pipe->setTextureClear("b", false, SColorF());
    pipe->setDepthClear(false, 1.0f);
    m_renderer->m_clears.clear();
    pipe->prepare(camera.get());
    EXPECT_TRUE(m_renderer->m_clears.empty());

    // A second depth target is refused at the pass.
    pipe->addTexture("depth2", 1024, 768, 40, 0);
    // Adding the second depth target succeeds; the refusal comes from prepare, when the sets are
    // put together. The message ends in a newline, which is part of the comparison.
    EXPECT_EQ(messageOf([&] { pipe->prepare(camera.get()); }), "Only one texture can be a depth format\n");
}

// Target names are the pipe's name, an underscore and the given name, so an empty pipe name still
// leaves the underscore. Lookups on the pipe use the short name alone.
TEST_F(RenderToTexturePipesTest, TargetsAreNamedAfterThePipeAndChecked)
{
    CRefPtr<CRenderTexturePipe> mirror = texturePipe("Mirror");
    EXPECT_EQ(pipes()->getPipePool()[mirror->getManagedID()], mirror.get()) << "registered with the manager";
    mirror->addTexture("a", 16, 16, 10, 0);
    EXPECT_STREQ(mirror->getTexture("a")->getName().getString().getBuffer(), "Mirror_a");
    EXPECT_EQ(mirror->getTexture("a")->getTexture()->getFilter(), TTexFilter::Point) << "float formats sample points";
    CRefPtr<CRenderTexturePipe> unnamed = texturePipe("");
    unnamed->addTexture("a", 16, 16, 28, 0);
    EXPECT_STREQ(unnamed->getTexture("a")->getName().getString().getBuffer(), "_a");
    EXPECT_EQ(unnamed->getTexture("a")->getTexture()->getFilter(), TTexFilter::Trilinear);
    EXPECT_FALSE(unnamed->getTexture("A")) << "names compare case-sensitively";

    // The name decides, not the contents: another size and format do not make a second "a"
    // acceptable.
    EXPECT_EQ(messageOf([&] { mirror->addTexture("a", 8, 8, 28, 0); }),
              "A texture with the same name already exists in that pipe\n");
    EXPECT_EQ(messageOf([&] { mirror->removeTexture("zz"); }), "No texture exists with such a name in that pipe\n");
    EXPECT_EQ(messageOf([&] { mirror->setTextureClear("zz", true, SColorF()); }),
              "No texture exists with such a name in that pipe\n");
    // With "a" already there, t1 to t15 bring the pipe to 16 targets. The next one is refused
    // whether it is to be made or exists already.
    for (int i = 1; i < 16; ++i)
    {
        mirror->addTexture(CString(("t" + std::to_string(i)).c_str()), 4, 4, 28, 0);
    }
    EXPECT_EQ(messageOf([&] { mirror->addTexture("t16", 4, 4, 28, 0); }), "Too many textures in pipe\n");
    EXPECT_EQ(messageOf([&] { mirror->addExistingTexture(unnamed->getTexture("a").get()); }),
              "Too many textures in pipe\n");

    // Removing keeps the order of the others.
    mirror->removeTexture("t1");
    EXPECT_EQ(mirror->findTexture("a"), 0);
    EXPECT_EQ(mirror->findTexture("t2"), 1);
    EXPECT_EQ(mirror->findTexture("t1"), -1);

    // An existing view joins under its own name with a reference of the pipe.
    CRefPtr<CRenderTargetView> shared = m_renderer->getTextureManager()->createRenderTarget(
        CNameTag("SharedTarget"), 8, 8, 28, 0, 0, false);
    unnamed->addExistingTexture(shared.get());
    EXPECT_EQ(unnamed->getTexture("SharedTarget").get(), shared.get());

    // The first argument is a number of targets. 5 is too many and 0 is an invalid argument, and
    // the two are refused with different exceptions or messages.
    EXPECT_EQ(messageOf([&] { mirror->setClearTechnique(5, nullptr); }), "Too many render targets\n");
    EXPECT_THROW(mirror->setClearTechnique(0, nullptr), CInvalidArgumentException);
    EXPECT_THROW(mirror->createClearTechnique(0, CNameTag(), "a.vsh", "a.psh", 5), CInvalidArgumentException);
}

// The swap chain has to be set before the targets are added, because their first size comes from
// it. It is kept in m_chain so that TearDown can detach and release it.
TEST_F(RenderToTexturePipesTest, TargetsFollowTheWindowOrTheirCallback)
{
    m_chain = new Testing::CRecordingSwapChain(320, 200);
    m_renderer->setSwapChain(m_chain);
    CRefPtr<CRenderTexturePipe> pipe = texturePipe("Follow");
    // A width of -1 asks for the size of the back buffer, and the height of 128 is then ignored:
    // the target comes out as 320 by 200.
    pipe->addTexture("window", -1, 128, 28, 0);
    CRefPtr<CRenderTargetView> window = pipe->getTexture("window");
    EXPECT_EQ(window->getTexture()->getWidth(), 320u);
    EXPECT_EQ(window->getTexture()->getHeight(), 200u);
    EXPECT_EQ(window->getResizeCallback(), &backBufferResizeCallback);

    // The ratios travel to the callback as raw bytes along with their size. Half of 320 is 160 and
    // a quarter of 200 is 50.
    const float ratio[2] = {0.5f, 0.25f};
    pipe->addTextureWithCallback("quarter", &ratioResizeCallback, ratio, sizeof(ratio), 28, 0);
    CRefPtr<CRenderTargetView> quarter = pipe->getTexture("quarter");
    EXPECT_EQ(quarter->getTexture()->getWidth(), 160u);
    EXPECT_EQ(quarter->getTexture()->getHeight(), 50u);
    EXPECT_EQ(quarter->getResizeCallback(), &ratioResizeCallback);
    ASSERT_EQ(quarter->getResizeUserDataSize(), sizeof(ratio));

    // The window grows: the bound targets follow at the next frame.
    m_chain->m_desc.m_width = 640;
    m_chain->m_desc.m_height = 400;
    pipe->prepare(nullptr);
    // The test still holds the view it got before the resize: the view stays and the texture
    // behind it has the new size.
    EXPECT_EQ(window->getTexture()->getWidth(), 640u);
    EXPECT_EQ(quarter->getTexture()->getHeight(), 100u);
}

// A set with one flagged target is cleared by a plain clear call, while several flagged ones need
// a technique chosen by their number. The test walks through the refusals one after another on the
// same pipe, adding what the previous message asked for.
TEST_F(RenderToTexturePipesTest, SetsWithSeveralClearedTargetsAreRefused)
{
    CRefPtr<CRenderTexturePipe> pipe = texturePipe("Several");
    pipe->addTexture("a", 8, 8, 28, 0);
    pipe->addTexture("b", 8, 8, 28, 0);
    // Neither target was given a clear setting, so both are still flagged and the set counts two
    // to clear.
    EXPECT_EQ(messageOf([&] { pipe->prepare(nullptr); }), "Clearing shader technique not set\n");
    ASSERT_EQ(m_renderer->m_clears.size(), 1u) << "the first set's depth is cleared before the refusal";
    EXPECT_FALSE(m_renderer->m_clears[0].m_color);
    EXPECT_TRUE(m_renderer->m_clears[0].m_depth);

    CRefPtr<CShaderTechnique> technique =
        m_renderer->getShaderManager()->createTechniqueFromSource(CNameTag("ClearTwo.fx"), "v", "p", TShaderModel::SM50, 0);
    // The technique is filed under the count 2, the number of targets it would clear together.
    pipe->setClearTechnique(2, technique.get());
    EXPECT_EQ(pipe->getClearTechnique(2), technique.get());
    EXPECT_EQ(messageOf([&] { pipe->prepare(nullptr); }), "This has been deprecated!\n");
    EXPECT_EQ(m_renderer->getAttachedTechnique(), nullptr) << "the refusal leaves no technique attached";

    // With these the set has five flagged targets, one more than the four a clear technique can be
    // filed for.
    for (const char* name : {"c", "d", "e"})
    {
        pipe->addTexture(name, 8, 8, 28, 0);
    }
    EXPECT_EQ(messageOf([&] { pipe->prepare(nullptr); }), "Too many render targets to clear\n");
}

// Contrasts with prepare: on screen the pipe shows one target as a quad and leaves its children
// out. An unknown display name is quietly treated like none, not refused as it is by
// setTextureClear.
TEST_F(RenderToTexturePipesTest, TheOnScreenPassShowsOnlyANamedTarget)
{
    CRefPtr<CRenderTexturePipe> pipe = texturePipe("Display");
    pipe->addTexture("shown", 64, 32, 28, 0);
    pipe->m_clearColorEnabled = true;

    // No display name: nothing at all, not even the clear; the children never draw here.
    pipe->render(nullptr);
    pipe->setDisplayTexture("missing");
    pipe->render(nullptr);
    EXPECT_TRUE(m_renderer->m_clears.empty());
    EXPECT_TRUE(m_renderer->m_draws.empty());
    EXPECT_EQ(m_child->m_renders, 0);

    pipe->setDisplayTexture("shown");
    pipe->render(nullptr);
    EXPECT_EQ(m_child->m_renders, 0);
    EXPECT_EQ(m_renderer->m_clears.size(), 1u);
    // Two triangles of three vertices each, without an index buffer.
    EXPECT_EQ(m_renderer->m_uploadedVertices.size(), 6u) << "one quad";
    // A texture left in the unit would still be bound as input when the next prepare wants to draw
    // into it, which Direct3D does not allow.
    EXPECT_EQ(m_renderer->getTextureUnit(0)->getTexture(), nullptr) << "unit 0 is emptied after the quad";
    expectSameMatrix(m_renderer->getProjectionMatrix(),
                     SMatrix44F::orthoOffCenter(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f));

    // Disabled: neither pass reaches the children.
    pipe->m_enabled = false;
    m_renderer->m_clears.clear();
    pipe->prepare(nullptr);
    pipe->render(nullptr);
    EXPECT_EQ(m_child->m_prepares, 0);
    EXPECT_EQ(m_child->m_renders, 0);
    EXPECT_TRUE(m_renderer->m_clears.empty());
}

// In prepare the children receive a copy named after the pipe, in render the frame's own camera.
// The copy is of the source's kind, so the settings and both matrices can be compared one by one.
TEST_F(RenderToTexturePipesTest, TheCameraPipeHandsItsSubtreeAFreshCopy)
{
    CRefPtr<CCameraPipe> rear;
    pipes()->createCameraPipe(rear, CNameTag("Rear"), 42);
    EXPECT_EQ(rear->m_userValue, 42);
    EXPECT_EQ(pipes()->getPipePool()[rear->getManagedID()], rear.get()) << "registered with the manager";
    EXPECT_EQ(rear->m_overrides, 0u);
    rear->addChild(m_child.get());
    CRefPtr<CPerspectiveCamera> camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("Eye"));
    camera->setPosition(SVec3DD(1.0, 2.0, 3.0));
    camera->setFieldOfView(1.0f);
    camera->setAspectRatio(1.5f);
    camera->setNearPlane(0.5f);

    rear->prepare(camera.get());
    // The cast relies on the copy being of the same kind as the camera handed in, which the type
    // masks below confirm.
    auto* copy = static_cast<CPerspectiveCamera*>(m_child->m_preparedWith);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, camera.get());
    EXPECT_EQ(copy, rear->getCamera());
    EXPECT_STREQ(copy->getName().getString().getBuffer(), "Rear_camPipeCamera");
    EXPECT_EQ(copy->getTypeMask(), camera->getTypeMask());
    EXPECT_EQ(copy->getFov(), 1.0f);
    EXPECT_EQ(copy->getAspectRatio(), 1.5f);
    EXPECT_EQ(copy->getNearPlane(), 0.5f);
    EXPECT_EQ(copy->getWorldPosition().x, 1.0);
    expectSameMatrix(copy->getProjectionMatrix(), camera->getProjectionMatrix());
    expectSameMatrix(SMatrix44F(copy->getViewMatrix()), SMatrix44F(camera->getViewMatrix()));

    // Overrides go through the setters; a new copy every frame.
    rear->m_overrides = CCameraPipe::OverrideNearPlane | CCameraPipe::OverrideFarPlane |
                        CCameraPipe::OverrideFieldOfView | CCameraPipe::OverrideAspectRatio;
    rear->m_nearPlane = 2.0f;
    rear->m_farPlane = 50.0f;
    rear->m_fieldOfView = 0.5f;
    rear->m_aspectRatio = 2.0f;
    rear->prepare(camera.get());
    auto* second = static_cast<CPerspectiveCamera*>(m_child->m_preparedWith);
    // Compares addresses only; the first copy is not looked into after the second prepare.
    EXPECT_NE(second, copy);
    CRefPtr<CPerspectiveCamera> expected = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag());
    expected->setNearPlane(2.0f);
    expected->setFarPlane(50.0f);
    expected->setFieldOfView(0.5f);
    expected->setAspectRatio(2.0f);
    expectSameMatrix(second->getProjectionMatrix(), expected->getProjectionMatrix());
    // The override of 0.5 went to the copy, and the source still has the 1.0 it was given.
    EXPECT_EQ(camera->getFov(), 1.0f) << "the frame's camera is left alone";

    // The on-screen pass is the plain one, with the frame's camera.
    rear->render(camera.get());
    EXPECT_EQ(m_child->m_renderedWith, camera.get());

    // Disabled: the subtree's offscreen pass is skipped, its on-screen pass is not.
    rear->m_enabled = false;
    // The counters start again, so the next two calls show on their own which pass still gets
    // through.
    m_child->m_prepares = 0;
    m_child->m_renders = 0;
    rear->prepare(camera.get());
    rear->render(camera.get());
    EXPECT_EQ(m_child->m_prepares, 0);
    EXPECT_EQ(m_child->m_renders, 1);

    rear->m_enabled = true;
    // Without a source there is nothing to copy, so prepare throws before it reaches the children,
    // whose count stays at 0.
    EXPECT_EQ(messageOf([&] { rear->prepare(nullptr); }), "No valid pipe camera to copy from\n");
    EXPECT_EQ(m_child->m_prepares, 0);
}

// One override mask serves both kinds of camera, and bits that do not fit the copy's kind have no
// effect. It is checked both ways: perspective bits on an orthographic camera, then extents on a
// perspective one.
TEST_F(RenderToTexturePipesTest, TheCameraPipeOverridesWhatTheCopysKindHas)
{
    CRefPtr<CCameraPipe> pipe;
    pipes()->createCameraPipe(pipe, CNameTag(), 0);
    pipe->addChild(m_child.get());
    CRefPtr<COrthoCamera> ortho = m_scene->getResourceManager()->createOrthoCamera();
    pipe->m_overrides = CCameraPipe::OverrideFieldOfView | CCameraPipe::OverrideAspectRatio;
    pipe->m_fieldOfView = 0.3f;
    pipe->prepare(ortho.get());
    auto* copy = static_cast<COrthoCamera*>(m_child->m_preparedWith);
    EXPECT_STREQ(copy->getName().getString().getBuffer(), "_camPipeCamera");
    // No field of view to override.
    expectSameMatrix(copy->getProjectionMatrix(), ortho->getProjectionMatrix());

    // Assigning replaces the whole mask, so the two perspective bits from above are off again.
    pipe->m_overrides = CCameraPipe::OverrideOrthoExtents;
    // In the order setExtents takes them: the first is the left edge and the fourth the top, as
    // the two getters below show.
    const double extents[4] = {-4.0, 2.0, -1.0, 3.0};
    std::copy(extents, extents + 4, pipe->m_orthoExtents);
    pipe->prepare(ortho.get());
    copy = static_cast<COrthoCamera*>(m_child->m_preparedWith);
    EXPECT_EQ(copy->getLeft(), -4.0);
    EXPECT_EQ(copy->getTop(), 3.0);
    CRefPtr<COrthoCamera> expected = m_scene->getResourceManager()->createOrthoCamera();
    expected->setExtents(-4.0, 2.0, -1.0, 3.0);
    // The projection follows the extents.
    expectSameMatrix(copy->getProjectionMatrix(), expected->getProjectionMatrix());

    // A perspective copy ignores the extents.
    CRefPtr<CPerspectiveCamera> perspective = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag());
    pipe->prepare(perspective.get());
    expectSameMatrix(m_child->m_preparedWith->getProjectionMatrix(), perspective->getProjectionMatrix());
}

// The root sets the rules for the smaller targets: it must exist first, and a target must have its
// format, a power of two as size and strictly less than its size. Each bad cube breaks one rule,
// so the message tells which check answered.
TEST_F(RenderToTexturePipesTest, CubeSizesAndFormatsAreChecked)
{
    CRefPtr<CRenderCubeMapPipe> pipe = cubePipe("Probe");
    EXPECT_EQ(pipes()->getPipePool()[pipe->getManagedID()], pipe.get()) << "registered with the manager";
    EXPECT_STREQ(pipe->getCaptureCamera()->getName().getString().getBuffer(), "Probe_rcmViewpoint");
    // 0 is listed on its own because it has no bit set and can slip through a simple test for
    // powers of two.
    for (std::uint32_t size : {0u, 96u})
    {
        EXPECT_EQ(messageOf([&] { pipe->createCubeTexture(CNameTag(), size, 10, TTextureUsage::Default, false); }),
                  "Size must be a power of 2\n")
            << size;
    }
    EXPECT_EQ(messageOf([&] { pipe->addTargetTexture(cube(64).get()); }), "Root cube texture does not exist\n");
    EXPECT_EQ(messageOf([&] { pipe->createTargetTexture(CNameTag(), 64); }), "Root cube texture does not exist\n");

    CRefPtr<CTexture> root = pipe->createCubeTexture(CNameTag("ProbeRoot"), 256, 10, TTextureUsage::Default, true);
    EXPECT_EQ(root->getType(), TTexType::TexCube);
    EXPECT_EQ(root->getFilter(), TTexFilter::Trilinear);
    EXPECT_EQ(root->getAddressModeW(), TTexAddressMode::Clamp);
    EXPECT_EQ(pipe->getCubeTexture()->getTexture(), root.get());
    // Equal to the root is already too large.
    EXPECT_EQ(messageOf([&] { pipe->addTargetTexture(cube(256).get()); }), "Target size must be lower than root's\n");
    EXPECT_EQ(messageOf([&] { pipe->addTargetTexture(cube(64, 2).get()); }), "Texture formats don't match\n");
    EXPECT_EQ(messageOf([&] { pipe->addTargetTexture(cube(48).get()); }), "Size must be a power of 2\n");
    EXPECT_EQ(messageOf([&] { pipe->createTargetTexture(CNameTag(), 512); }), "Target size must be lower than root's\n");

    // One target per size: a second of the same size replaces the first.
    CRefPtr<CRenderableCubeTextureProxy> first = cube(64);
    CRefPtr<CRenderableCubeTextureProxy> second = cube(64);
    pipe->addTargetTexture(first.get());
    pipe->addTargetTexture(second.get());
    CRefPtr<CTexture> small = pipe->createTargetTexture(CNameTag("ProbeSmall"), 16);
    // The target takes its format from the root but has a single mip level, although this root was
    // made with a chain.
    EXPECT_EQ(small->getFormat(), 10u);
    EXPECT_EQ(small->getMipCount(), 1u);
    // Three were added but two remain, sizes 64 and 16, since the second 64 took the place of the
    // first.
    ASSERT_EQ(pipe->getTargets().getSize(), 2u);
    EXPECT_EQ(pipe->findTargetTextureBySize(64).get(), second.get());
    // Lookups by size and by name find the root as well as the targets, though the target list
    // does not contain it.
    EXPECT_EQ(pipe->findTargetTextureBySize(256)->getTexture(), root.get());
    EXPECT_FALSE(pipe->findTargetTextureBySize(32));
    EXPECT_EQ(pipe->findTargetTextureByName("ProbeSmall")->getTexture(), small.get());
    EXPECT_EQ(pipe->findTargetTextureByName("ProbeRoot")->getTexture(), root.get());

    // A new root drops the targets.
    pipe->setCubeTexture(cube(32).get());
    EXPECT_TRUE(pipe->getTargets().isEmpty());
    EXPECT_THROW(pipe->setCubeTexture(cube(24).get()), CInvalidArgumentException);
}

// Counts passes to learn when the cube was redrawn: a whole update adds six to the child's
// counters. The totals only grow, so 6, 12, 18 and 24 mark one update each, and a repeated number
// means that none took place.
TEST_F(RenderToTexturePipesTest, CubeUpdatesFollowTheIntervalAndInvalidation)
{
    CRefPtr<CRenderCubeMapPipe> pipe = cubePipe("Interval", CRenderCubeMapPipe::FollowCameraPosition);
    CRefPtr<CPerspectiveCamera> camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag());
    camera->setPosition(SVec3DD(5.0, 0.0, -2.0));
    camera->setNearPlane(0.25f);
    camera->setFarPlane(500.0f);
    pipe->prepare(camera.get());
    EXPECT_EQ(m_child->m_prepares, 0) << "nothing without a root";

    pipe->createCubeTexture(CNameTag(), 256, 10, TTextureUsage::Default, false);
    // Set to 50 ms: the next two prepares have to fall inside it, and the later sleep of 60 ms
    // goes past it.
    pipe->setUpdateInterval(0.05f);
    pipe->prepare(camera.get());
    EXPECT_EQ(m_child->m_prepares, 6) << "created dirty: the six faces";
    EXPECT_EQ(m_child->m_renders, 6);
    // The children see the pipe's own capture camera and not the frame's. It takes over the near
    // and far planes and, with this flag, the position.
    EXPECT_EQ(m_child->m_preparedWith, pipe->getCaptureCamera());
    CPerspectiveCamera* capture = pipe->getCaptureCamera();
    // Compared in degrees: slightly wider than the right angle a cube face spans.
    EXPECT_NEAR(capture->getFov() * 180.0f / std::numbers::pi_v<float>, 90.22f, 0.005f);
    EXPECT_EQ(capture->getAspectRatio(), 1.0f);
    EXPECT_EQ(capture->getNearPlane(), 0.25f);
    EXPECT_EQ(capture->getFarPlane(), 500.0f);
    EXPECT_EQ(capture->getWorldPosition().x, 5.0) << "flag 2 follows the camera";
    EXPECT_TRUE(pipe->getTemporaries().isEmpty()) << "no targets: no downsampling";
    ASSERT_EQ(m_renderer->m_clears.size(), 6u);
    EXPECT_EQ(m_renderer->m_clears[0].m_depthValue, 1.0f);

    pipe->prepare(camera.get());
    EXPECT_EQ(m_child->m_prepares, 6) << "inside the interval and clean: nothing";
    pipe->invalidate();
    pipe->prepare(camera.get());
    EXPECT_EQ(m_child->m_prepares, 12);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    pipe->prepare(camera.get());
    EXPECT_EQ(m_child->m_prepares, 18) << "the interval elapsed";

    // Interval 0: only when dirty, or when the scene asks for everything now.
    pipe->setUpdateInterval(0.0f);
    // Time passes here on purpose: with an interval of 0, elapsed time must not trigger an update.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pipe->prepare(camera.get());
    EXPECT_EQ(m_child->m_prepares, 18);
    m_scene->m_updateEverythingNow = 1;
    pipe->prepare(camera.get());
    // Taken back at once, so the request covers the one prepare before it.
    m_scene->m_updateEverythingNow = 0;
    EXPECT_EQ(m_child->m_prepares, 24);

    // The on-screen traversal does nothing at all.
    m_renderer->m_clears.clear();
    pipe->m_clearColorEnabled = true;
    pipe->render(camera.get());
    EXPECT_EQ(m_child->m_renders, 24);
    EXPECT_TRUE(m_renderer->m_clears.empty());

    pipe->m_enabled = false;
    // Even an invalidated cube is left alone while the pipe is disabled.
    pipe->invalidate();
    pipe->prepare(camera.get());
    EXPECT_EQ(m_child->m_prepares, 24);
}

// From 256 down to 16 each level is half the one before, and sizes without a target are filled
// with temporaries: 128 and 32. The test follows the bindings to see that the levels are drawn
// from large to small.
TEST_F(RenderToTexturePipesTest, TheDownsamplingChainMakesAndKeepsItsTemporaries)
{
    CRefPtr<CRenderCubeMapPipe> pipe = cubePipe("Chain");
    pipe->createCubeTexture(CNameTag(), 256, 10, TTextureUsage::Default, false);
    pipe->createTargetTexture(CNameTag(), 64);
    pipe->createTargetTexture(CNameTag(), 16);
    // Targets below the root make a downsample technique necessary. A cube with no targets updates
    // without one.
    EXPECT_EQ(messageOf([&] { pipe->prepare(nullptr); }), "Downsample technique not set\n");

    CRefPtr<CShaderTechnique> technique =
        m_renderer->getShaderManager()->createTechniqueFromSource(CNameTag("Chain.fx"), "v", "p", TShaderModel::SM50, 0);
    pipe->setDownsampleTechnique(technique.get());
    // Asks for a full update again, so the counts below do not depend on how far the refused
    // prepare got.
    pipe->invalidate();
    // What the refused prepare bound is thrown away, otherwise the indices below would be shifted.
    m_renderer->m_bindings.clear();
    pipe->prepare(nullptr);
    const CArray<CRefPtr<CRenderableCubeTextureProxy>>& temporaries = pipe->getTemporaries();
    ASSERT_EQ(temporaries.getSize(), 2u);
    EXPECT_EQ(temporaries[0]->getTexture()->getWidth(), 128u);
    EXPECT_STREQ(temporaries[0]->getTexture()->getName().getString().getBuffer(), "Chain_rcmp_tmp_128");
    EXPECT_EQ(temporaries[1]->getTexture()->getWidth(), 32u);
    // Six faces of the root, then six of each level 128, 64, 32, 16, then the back buffer again.
    ASSERT_EQ(m_renderer->m_bindings.size(), 6u * 5u + 1u);
    const std::uint32_t sizes[4] = {128, 64, 32, 16};
    for (std::uint32_t level = 0; level < 4; ++level)
    {
        // Entries 0 to 5 are the root's faces, so the levels begin at 6, 12, 18 and 24. No depth
        // target is bound for them.
        const Testing::CRecordingRenderer::SBinding& binding = m_renderer->m_bindings[6 * (level + 1)];
        ASSERT_EQ(binding.m_views.size(), 1u);
        EXPECT_EQ(binding.m_views[0]->getTexture()->getWidth(), sizes[level]);
        EXPECT_EQ(binding.m_depth, nullptr);
    }

    // Temporaries stay for the next update; a target change drops them.
    CRenderableCubeTextureProxy* kept = temporaries[0].get();
    // The same pointer after another update shows that the temporary was reused and not made
    // again.
    pipe->invalidate();
    pipe->prepare(nullptr);
    EXPECT_EQ(pipe->getTemporaries()[0].get(), kept);
    // 128 now has a target of its own, so the chain no longer needs the temporary of that size.
    pipe->createTargetTexture(CNameTag(), 128);
    EXPECT_TRUE(pipe->getTemporaries().isEmpty());
}

// Spreads the six faces over several prepares and checks three things: the capture point is frozen
// at the start, the smaller cubes wait for the last face, and requests that overlap are queued or
// merged. The child's total goes up by one for each face drawn.
TEST_F(RenderToTexturePipesTest, ASpreadUpdateDrawsItsFacesOverThePreparesFromWhereItStarted)
{
    CRefPtr<CRenderCubeMapPipe> pipe = cubePipe("Spread", CRenderCubeMapPipe::FollowCameraPosition);
    CRefPtr<CPerspectiveCamera> camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag());
    pipe->createCubeTexture(CNameTag(), 16, 10, TTextureUsage::Default, false);
    // 8 is exactly half of 16, so the chain has one level and no temporaries that would add
    // bindings.
    pipe->createTargetTexture(CNameTag(), 8);
    CRefPtr<CShaderTechnique> technique = m_renderer->getShaderManager()->createTechniqueFromSource(
        CNameTag("Spread.fx"), "v", "p", TShaderModel::SM50, 0);
    pipe->setDownsampleTechnique(technique.get());
    pipe->prepare(camera.get());
    ASSERT_EQ(m_child->m_prepares, 6);

    // Faces are numbered in drawing order, and cubeFaceSlice gives the slice of the texture where
    // such a face is stored.
    const auto rootFace = [&](std::uint32_t face)
    { return pipe->getCubeTexture()->getRenderTargetView(cubeFaceSlice(face)); };
    // Two faces per prepare, so three prepares finish the cube.
    pipe->invalidateGradually(2);
    camera->setPosition(SVec3DD(7.0, 0.0, 0.0));
    for (std::uint32_t step = 0; step < 3; ++step)
    {
        m_renderer->m_bindings.clear();
        pipe->prepare(camera.get());
        // The capture point stays where the update started, wherever the camera has gone since.
        EXPECT_EQ(pipe->getCaptureCamera()->getWorldPosition().x, step < 2 ? 7.0 : 0.0) << step;
        camera->setPosition(SVec3DD(-50.0, 0.0, 0.0));
        // Six from the first whole update, then two more each time: 8, 10 and 12.
        EXPECT_EQ(m_child->m_prepares, 8 + 2 * static_cast<int>(step));
        ASSERT_GE(m_renderer->m_bindings.size(), 3u);
        EXPECT_EQ(m_renderer->m_bindings[0].m_views[0], rootFace(2 * step));
        EXPECT_EQ(m_renderer->m_bindings[1].m_views[0], rootFace(2 * step + 1));
        // The smaller cube follows the last face only: then six faces of it and the back buffer.
        EXPECT_EQ(m_renderer->m_bindings.size(), step < 2 ? 3u : 2u + 6u + 1u) << step;
        EXPECT_EQ(pipe->isUpdating(), step < 2) << step;
    }
    pipe->prepare(camera.get());
    EXPECT_EQ(m_child->m_prepares, 12) << "done: nothing more";

    // One asked for while another runs follows it; a whole update in between serves both at once.
    pipe->invalidateGradually(0);
    pipe->prepare(camera.get());
    // Asked for while the first is running, so it waits. The prepare after it still draws one
    // face, which gives 14 and not 19.
    pipe->invalidateGradually(9);
    pipe->prepare(camera.get());
    EXPECT_EQ(m_child->m_prepares, 14) << "a face at least";
    for (int i = 0; i < 4; ++i)
    {
        pipe->prepare(camera.get());
    }
    EXPECT_EQ(m_child->m_prepares, 18);
    pipe->prepare(camera.get());
    // The waiting request begins once the first has ended at 18. Its 9 is cut to the six faces a
    // cube has, so one prepare completes it.
    EXPECT_EQ(m_child->m_prepares, 24) << "the next one, six faces at most";
    EXPECT_FALSE(pipe->isUpdating());

    pipe->invalidateGradually(1);
    pipe->prepare(camera.get());
    pipe->invalidateGradually(1);
    // One face was drawn, which made 25. The whole update then draws all six for 31 and also
    // settles the waiting request, so the last prepare adds nothing.
    pipe->invalidate();
    pipe->prepare(camera.get());
    EXPECT_EQ(m_child->m_prepares, 31);
    EXPECT_FALSE(pipe->isUpdating());
    pipe->prepare(camera.get());
    EXPECT_EQ(m_child->m_prepares, 31);
}

// Making mips from a half-updated cube would mix old and new faces, so a spread update holds them
// back until its sixth face. The test counts generations of the root and checks that the hold ends
// in each way an update can end: completed, overtaken by a whole one, or cut short with its pipe.
TEST_F(RenderToTexturePipesTest, ASpreadUpdateMakesTheMipChainOnceAfterItsLastFace)
{
    CRefPtr<CRenderCubeMapPipe> pipe = cubePipe("SpreadMips", 0);
    CRefPtr<CTexture> root = pipe->createCubeTexture(CNameTag(), 16, 10, TTextureUsage::Default, true);
    // Counts the entries for this one texture, so mips made for others do not disturb the result.
    const auto rootMips = [&]
    { return std::count(m_renderer->m_mipGenerations.begin(), m_renderer->m_mipGenerations.end(), root.get()); };
    pipe->prepare(nullptr);
    ASSERT_EQ(rootMips(), 1) << "a whole update";

    pipe->invalidateGradually(1);
    for (int face = 0; face < 5; ++face)
    {
        pipe->prepare(nullptr);
    }
    EXPECT_EQ(rootMips(), 1) << "none while faces are missing";
    pipe->prepare(nullptr);
    EXPECT_EQ(rootMips(), 2) << "after the last face";
    pipe->prepare(nullptr);
    EXPECT_EQ(rootMips(), 2);

    // A whole update that takes over one under way makes them at once, and the next spread one holds them again.
    pipe->invalidateGradually(2);
    pipe->prepare(nullptr);
    pipe->invalidate();
    pipe->prepare(nullptr);
    EXPECT_EQ(rootMips(), 3);
    // Three faces per prepare: the first leaves the count at 3, the second completes the cube and
    // brings it to 4.
    pipe->invalidateGradually(3);
    pipe->prepare(nullptr);
    EXPECT_EQ(rootMips(), 3);
    pipe->prepare(nullptr);
    EXPECT_EQ(rootMips(), 4);

    // A pipe that goes while an update is under way leaves no hold on its cube.
    pipe->invalidateGradually(1);
    pipe->prepare(nullptr);
    // Keeps the cube alive past its pipe, which is dropped after one of six faces, while the mips
    // are still held back.
    CRefPtr<CRenderableCubeTextureProxy> cube = pipe->getCubeTexture();
    pipe = nullptr;
    CRenderTargetView* face = cube->getRenderTargetView(cubeFaceSlice(0));
    // Binds a face and leaves it again without any pipe. Leaving it makes the mips, hence 5; with
    // the hold still in place the count would stay at 4.
    m_renderer->setRenderTargets(1, &face, nullptr);
    m_renderer->bindDefaultRenderTargets();
    EXPECT_EQ(rootMips(), 5);
}
