/*
 * Checks how a tree of render pipes walks its children, asks for clears, counts references, dumps
 * itself and hands camera matrices to the renderer. The fixture builds a scene on a recording
 * renderer, and logging pipes append to one shared list of strings, so the order of visits can be
 * compared as text. Clears and matrices are read back from the renderer instead of from a drawn
 * picture. The log and the recorded clears pile up within a test until it empties them, so
 * expected counts depend on the calls made before.
 */
#include "ID3DShared/TestSupport/CD3DKernelTest.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/COrthoCamera.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CNodePipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <numbers>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Name tags keep the spelling a name was first registered with in the process.
    std::string lowered(CNameTag name)
    {
        std::string text = name.getString().getBuffer();
        // The lambda takes unsigned char because std::tolower is undefined for negative values
        // other than EOF, which a plain char can hold.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    }

    // Writes "<name>:off" and "<name>:on" as its hooks run, and can drop a child from inside its hook.
    class CLoggingPipe : public CRenderPipe
    {
    public:
        CLoggingPipe(CScene* scene, const char* name, std::vector<std::string>* log)
            : CRenderPipe(scene, CNameTag(name)), m_log(log)
        {
        }

        // The child that _write() takes out of m_parent, or null to drop nothing. m_parent has to
        // be set whenever this is. Both are plain pointers and hold no reference.
        CRenderPipe* m_removeFromParent = nullptr;
        CRenderPipe* m_parent = nullptr;

    protected:
        void _renderOffscreen(CCamera*) override { _write(":off"); }
        void _renderOnScreen(CCamera*) override { _write(":on"); }
        // Logs before calling the base, which walks the children, so a parent's ":update" entry
        // comes ahead of those of its children.
        void _updateChildren(float dt) override
        {
            _write(":update");
            CRenderPipe::_updateChildren(dt);
        }

    private:
        void _write(const char* what)
        {
            // The entry is written before the removal, so the log shows the hook that caused it.
            m_log->push_back(lowered(getName()) + what);
            if (m_removeFromParent != nullptr)
            {
                m_parent->removeChild(m_removeFromParent, true);
                // Clearing the pointer makes the removal happen once. A second hook call would
                // otherwise ask, with must-exist set, for a child that is already gone.
                m_removeFromParent = nullptr;
            }
        }

        std::vector<std::string>* m_log;
    };

    class RenderPipeTest : public Testing::CD3DKernelTest
    {
    protected:
        void SetUp() override
        {
            CD3DKernelTest::SetUp();
            // With this renderer, built with 3, the projection test expects a reversed, infinite
            // depth range. The last test builds one with 0 and gets the camera's own projection
            // instead.
            m_renderer = new Testing::CRecordingRenderer(3);
            m_renderer->init();
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), m_renderer, &m_entities));
        }

        // Takes things down in the reverse order of SetUp(): the scene was given the renderer's
        // pointer, so it goes first, and the kernel goes last.
        void TearDown() override
        {
            m_scene = nullptr;
            m_renderer->release();
            CD3DKernelTest::TearDown();
        }

        CRefPtr<CLoggingPipe> pipe(const char* name)
        {
            // adopt() takes over the reference the new object starts with, so a fresh pipe has a
            // count of 1. The reference tests below build on that number.
            return CRefPtr<CLoggingPipe>::adopt(new CLoggingPipe(m_scene.get(), name, &m_log));
        }

        static std::vector<std::string> names(const CArray<CRenderPipe*>& pipes)
        {
            std::vector<std::string> result;
            for (std::uint64_t i = 0; i < pipes.getSize(); ++i)
            {
                result.push_back(lowered(pipes[i]->getName()));
            }
            return result;
        }

        CEntityManager m_entities{1};
        Testing::CRecordingRenderer* m_renderer = nullptr;
        CRefPtr<CScene> m_scene;
        std::vector<std::string> m_log;
    };

    // Compares by row, then column; rows must hold at least four lists of four values. EXPECT lets
    // the loop go on, so one run reports each element that differs.
    void expectRows(const SMatrix44F& matrix, const std::vector<std::vector<float>>& rows)
    {
        for (int r = 0; r < 4; ++r)
        {
            for (int c = 0; c < 4; ++c)
            {
                EXPECT_FLOAT_EQ(matrix(r, c), rows[r][c]) << "row " << r << " column " << c;
            }
        }
    }
} // namespace

// The tree is a chain, Root to A to B, with A disabled. B must still be reached through A, while
// A's own hooks and its colour clear are left out.
TEST_F(RenderPipeTest, ADisabledPipeSkipsOnlyItsOwnWork)
{
    auto root = pipe("Root");
    auto a = pipe("A");
    auto b = pipe("B");
    root->addChild(a.get());
    a->addChild(b.get());
    a->m_enabled = false;
    a->m_clearColorEnabled = true;
    b->m_clearDepthEnabled = true;
    b->m_clearDepth = 0.25f;

    root->prepare(nullptr);
    // Children come before their parent in this walk, hence B ahead of Root.
    EXPECT_EQ(m_log, (std::vector<std::string>{"b:off", "root:off"}));
    EXPECT_TRUE(m_renderer->m_clears.empty());

    m_log.clear();
    root->render(nullptr);
    EXPECT_EQ(m_log, (std::vector<std::string>{"b:on", "root:on"}));
    // The one clear is B's, with depth only. A's colour flag would have added another. ASSERT
    // stops the test here if the list is empty, before element 0 is read.
    ASSERT_EQ(m_renderer->m_clears.size(), 1u);
    EXPECT_FALSE(m_renderer->m_clears[0].m_color);
    EXPECT_TRUE(m_renderer->m_clears[0].m_depth);
    EXPECT_EQ(m_renderer->m_clears[0].m_depthValue, 0.25f);

    // Off screen: the clear and the on-screen hook are skipped, the children still draw.
    m_log.clear();
    a->m_enabled = true;
    a->m_renderOnScreen = false;
    root->render(nullptr);
    EXPECT_EQ(m_log, (std::vector<std::string>{"b:on", "root:on"}));
    // The list was not emptied, so this is B's first clear plus its second. A clear from A would
    // make it 3.
    EXPECT_EQ(m_renderer->m_clears.size(), 2u);
    root->prepare(nullptr);
    EXPECT_EQ(m_log.back(), "root:off");
    // The log still holds the render entries, so it is read from the end. A's off-screen hook runs
    // although m_renderOnScreen is false.
    EXPECT_EQ(m_log[m_log.size() - 2], "a:off");
}

TEST_F(RenderPipeTest, TheClearAsksTheRendererOnlyForTheFlagsSet)
{
    struct SCase
    {
        bool color, depth, stencil;
    };
    const SCase cases[] = {{true, false, false}, {false, false, true}, {true, true, true}};
    auto quiet = pipe("Quiet");
    quiet->render(nullptr);
    EXPECT_TRUE(m_renderer->m_clears.empty());
    for (const SCase& c : cases)
    {
        m_renderer->m_clears.clear();
        // A new pipe for each case keeps the flags of one case out of the next.
        auto p = pipe("P");
        p->m_clearColorEnabled = c.color;
        p->m_clearDepthEnabled = c.depth;
        p->m_clearStencilEnabled = c.stencil;
        p->m_clearColor = SColorF(0.0f, 0.2f, 0.4f, 1.0f);
        p->render(nullptr);
        ASSERT_EQ(m_renderer->m_clears.size(), 1u);
        const auto& clear = m_renderer->m_clears[0];
        EXPECT_EQ(clear.m_color, c.color);
        EXPECT_EQ(clear.m_depth, c.depth);
        EXPECT_EQ(clear.m_stencil, c.stencil);
        // The colour is passed on even when its flag is off, as in the stencil-only case. The
        // depth of 1 is the pipe's default, since no case sets it.
        EXPECT_EQ(clear.m_clearColor.g, 0.2f);
        EXPECT_EQ(clear.m_depthValue, 1.0f);
    }
}

TEST_F(RenderPipeTest, UpdateKeepsTheStepAndAChildRemovedDuringAWalkIsNotVisited)
{
    auto root = pipe("Root");
    auto a = pipe("A");
    auto b = pipe("B");
    root->addChild(a.get());
    root->addChild(b.get());
    root->update(0.5f);
    EXPECT_EQ(m_log, (std::vector<std::string>{"root:update", "a:update", "b:update"}));
    // The step reaches a child unchanged, not scaled or split on the way down.
    EXPECT_EQ(b->getFrameTime(), 0.5f);

    // A drops B while the walk runs: B is neither visited nor touched after its last release.
    a->m_parent = root.get();
    a->m_removeFromParent = b.get();
    CLoggingPipe* raw = b.get();
    // Drops the test's own reference, so Root's entry is the last one and the removal inside A's
    // hook destroys B in the middle of the walk. From then on raw serves only as a value to look
    // up.
    b = nullptr;
    m_log.clear();
    root->prepare(nullptr);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a:off", "root:off"}));
    EXPECT_EQ(root->findChild(raw), -1);
    EXPECT_EQ(root->getChildCount(), 1u);
}

// A pipe's count is one for the test's own variable plus one for each entry in a child list, and
// the same pipe may be listed more than once.
TEST_F(RenderPipeTest, ChildEditsKeepOneReferencePerEntry)
{
    auto root = pipe("Root");
    auto a = pipe("A");
    auto b = pipe("B");
    auto stranger = pipe("Stranger");

    root->addChild(a.get());
    EXPECT_EQ(a->getRefCount(), 2);
    EXPECT_EQ(root->findChild(stranger.get()), -1);

    // Not a child: with must-exist an error and no change, without it nothing at all.
    EXPECT_EQ(Testing::messageOf([&] { root->removeChild(stranger.get(), true); }),
              "Pipe to remove has not been found\n");
    root->removeChild(stranger.get(), false);
    EXPECT_EQ(root->getChildCount(), 1u);
    EXPECT_EQ(stranger->getRefCount(), 1);

    // Inserting past the end refuses before the child is referenced.
    EXPECT_EQ(Testing::messageOf([&] { root->insertChild(2, b.get()); }), "Accessing array element outside range\n");
    EXPECT_EQ(b->getRefCount(), 1);
    EXPECT_EQ(root->getChildCount(), 1u);

    root->insertChild(0, b.get());
    EXPECT_EQ(root->findChild(b.get()), 0);
    EXPECT_EQ(root->findChild(a.get()), 1);

    // Setting at the count appends; at a position it replaces and releases the old child.
    root->setChild(2, stranger.get());
    EXPECT_EQ(root->findChild(stranger.get()), 2);
    // The list goes from B, A, Stranger to A, A, Stranger. B falls back to 1, and A has its
    // variable plus two entries, which makes 3.
    root->setChild(0, a.get());
    EXPECT_EQ(b->getRefCount(), 1);
    EXPECT_EQ(a->getRefCount(), 3);
    // Putting a child where it already stands must leave its count alone. It also must not drop
    // the old reference before taking the new one if that were the last.
    root->setChild(0, a.get());
    EXPECT_EQ(a->getRefCount(), 3);

    // Only the first matching entry goes: A, A, Stranger becomes A, Stranger, so A is still found
    // at 0 and its count drops from 3 to 2.
    root->removeChild(a.get(), true);
    EXPECT_EQ(root->findChild(a.get()), 0);
    EXPECT_EQ(a->getRefCount(), 2);

    // The last release of the parent releases its children.
    root = nullptr;
    EXPECT_EQ(a->getRefCount(), 1);
    EXPECT_EQ(stranger->getRefCount(), 1);
}

TEST_F(RenderPipeTest, GetPipesListsTheSubtreeInPreOrderWithReferences)
{
    auto root = pipe("Root");
    auto a = pipe("A");
    auto b = pipe("B");
    auto c = pipe("C");
    root->addChild(a.get());
    a->addChild(c.get());
    root->addChild(b.get());

    CArray<CRenderPipe*> withSelf;
    EXPECT_EQ(root->getPipes(withSelf, true), 4u);
    EXPECT_EQ(names(withSelf), (std::vector<std::string>{"root", "a", "c", "b"}));
    // One reference each for the variable, A's child list and the array just filled.
    EXPECT_EQ(c->getRefCount(), 3);

    CArray<CRenderPipe*> without;
    without.add(root.get());
    // The result is the number of pipes added, not the size of the array: 3 are appended behind
    // the entry already there, which makes 4.
    EXPECT_EQ(root->getPipes(without, false), 3u);
    EXPECT_EQ(names(without), (std::vector<std::string>{"root", "a", "c", "b"}));
    EXPECT_EQ(root->getRefCount(), 2);
    for (std::uint64_t i = 0; i < withSelf.getSize(); ++i)
    {
        withSelf[i]->release();
    }
    // Starts at 1 because entry 0 was put in by hand without taking a reference; releasing it
    // would take away one that belongs to the variable.
    for (std::uint64_t i = 1; i < without.getSize(); ++i)
    {
        without[i]->release();
    }
    EXPECT_EQ(c->getRefCount(), 2);
}

// The dump is compared without lowering it, so these two names must not have been registered
// earlier in the process with another spelling.
TEST_F(RenderPipeTest, DumpIndentsByLevelUpToSixtyThree)
{
    auto root = pipe("DumpRoot");
    auto child = pipe("DumpChild");
    root->addChild(child.get());
    // Both levels, 70 for the root and 71 for its child, are cut to 63 dashes. The second dump
    // starts at 0 and gives the child one dash.
    root->dump(70);
    root->dump(0);
    const std::string text = log();
    const std::string limit(63, '-');
    // Lines carry the log's time stamp before the text.
    EXPECT_NE(text.find("] " + limit + "DumpRoot:\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] " + limit + "DumpChild:\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(limit + "-"), std::string::npos);
    EXPECT_NE(text.find("] DumpRoot:\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] -DumpChild:\n"), std::string::npos) << text;
}

TEST_F(RenderPipeTest, ReversedDepthHandsAnInfiniteProjectionAndRotationOnlyViews)
{
    CRefPtr<CPerspectiveCamera> camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("Eye"));
    camera->setAspectRatio(2.0f);
    camera->setPosition(SVec3DD(100, 20, 5));
    camera->setPreviousViewMatrix(SMatrix44D().setIdentity());
    m_renderer->getProjectionJitter() = SVec2DF(0.25f, -0.5f);
    auto p = pipe("Camera");

    p->setCamera(camera.get(), true, true);
    // Vectors multiply from the left. The aspect ratio of 2 halves the x scale to 0.5. A point at
    // view depth 4 gets z = 1 and w = 4, so its depth is 0.25; depth is 1 at distance 1 and falls
    // towards 0 far away.
    expectRows(m_renderer->getProjectionMatrix(), {{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}});
    const SMatrix44F& jittered = m_renderer->getJitteredProjectionMatrix();
    // The jitter sits in the row multiplied by view depth, and w equals that depth, so after the
    // divide it is the same shift at each distance: 0.25 in x and -0.5 in y.
    EXPECT_EQ(jittered(2, 0), 0.25f);
    EXPECT_EQ(jittered(2, 1), -0.5f);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(m_renderer->getJitteredProjectionCopy().m[i], jittered.m[i]);
    }
    // The camera stands at the origin of what the renderer is given.
    expectRows(m_renderer->getViewMatrix(), {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    expectRows(m_renderer->getWorldMatrix(), {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});

    // The adjustments multiply on the right; the previous view goes the same way.
    SMatrix44F scale;
    scale(0, 0) = 3.0f;
    camera->setPostProjectionMatrix(scale);
    SMatrix44D shift;
    shift(3, 0) = 7.0;
    camera->setPostViewMatrix(shift);
    SMatrix44D previous;
    previous(3, 1) = -40.0;
    previous(0, 0) = -1.0;
    camera->setPreviousViewMatrix(previous);
    p->setCamera(camera.get(), false, true);
    // The x scale of 0.5 times the adjustment of 3.
    EXPECT_FLOAT_EQ(m_renderer->getProjectionMatrix()(0, 0), 1.5f);
    EXPECT_FLOAT_EQ(m_renderer->getProjectionMatrix()(3, 2), 1.0f);
    // The camera's own translation is dropped before the adjustment is applied, so the 7 survives
    // while the position leaves nothing behind.
    EXPECT_FLOAT_EQ(m_renderer->getViewMatrix()(3, 0), 7.0f);
    EXPECT_FLOAT_EQ(m_renderer->getViewMatrix()(3, 2), 0.0f);
    EXPECT_FLOAT_EQ(m_renderer->getPreviousViewMatrix()(0, 0), -1.0f);
    EXPECT_FLOAT_EQ(m_renderer->getPreviousViewMatrix()(3, 1), 0.0f);
    // Shows the order of the product. The previous view loses its -40 translation and keeps its -1
    // scale, then the shift is applied on the right and gives 7. Applied on the left, it would
    // come out as -7.
    EXPECT_FLOAT_EQ(m_renderer->getPreviousViewMatrix()(3, 0), 7.0f);

    // Projection only: the views stay as they were.
    const std::uint32_t views = m_renderer->getChangeCounter(TTrackedValue::View);
    const std::uint32_t worlds = m_renderer->getChangeCounter(TTrackedValue::World);
    p->setCamera(camera.get(), false, false);
    EXPECT_EQ(m_renderer->getChangeCounter(TTrackedValue::View), views);
    EXPECT_EQ(m_renderer->getChangeCounter(TTrackedValue::World), worlds);
}

TEST_F(RenderPipeTest, OtherCamerasAndDepthModesUseTheCamerasOwnProjection)
{
    Testing::CRecordingRenderer forward(0);
    forward.init();
    CEntityManager entities{1};
    {
        // The scene is given the addresses of two locals of the test, and the inner block ends its
        // life before theirs.
        auto scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), &forward, &entities));
        CRefPtr<CPerspectiveCamera> perspective = scene->getResourceManager()->createPerspectiveCamera(CNameTag("P"));
        auto p = CRefPtr<CNodePipe>::adopt(new CNodePipe(scene.get(), CNameTag("N")));
        p->setCamera(perspective.get(), false, false);
        for (int i = 0; i < 16; ++i)
        {
            // Exact comparison fits here, because the camera's matrix is expected to arrive
            // unaltered.
            EXPECT_EQ(forward.getProjectionMatrix().m[i], perspective->getProjectionMatrix().m[i]);
        }

        // An orthographic camera sets no previous-frame matrix.
        CRefPtr<COrthoCamera> ortho = scene->getResourceManager()->createOrthoCamera();
        ortho->setPosition(SVec3DD(0, 0, -50));
        const std::uint32_t previousViews = forward.getChangeCounter(TTrackedValue::PreviousView);
        const std::uint32_t jittered = forward.getChangeCounter(TTrackedValue::JitteredProjection);
        p->setCamera(ortho.get(), true, true);
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_EQ(forward.getProjectionMatrix().m[i], ortho->getProjectionMatrix().m[i]);
        }
        // The camera stands at z = -50, so a view that kept its translation would not have 0 here.
        EXPECT_EQ(forward.getViewMatrix()(3, 2), 0.0f);
        EXPECT_EQ(forward.getChangeCounter(TTrackedValue::PreviousView), previousViews);
        EXPECT_EQ(forward.getChangeCounter(TTrackedValue::JitteredProjection), jittered);

        // Without a camera the scene's default camera serves.
        scene->setCamera(perspective.get());
        p->setCamera(nullptr, false, false);
        // The orthographic matrix was the last one set. A 1 in this place copies view depth into
        // w, which marks a perspective projection, so the scene's camera was used.
        EXPECT_EQ(forward.getProjectionMatrix()(2, 3), 1.0f);
        // Takes the camera out of the scene while the local reference still holds it; at the end
        // of the block that reference goes before the scene does.
        scene->setCamera(nullptr);
    }
}
