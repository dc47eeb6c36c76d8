/*
 * Checks how a tree of widgets hands out mouse input, hover, layout, rendering and child order.
 * Probe widgets write each call they get into one log owned by the fixture, and the tests compare
 * that log, or the widgets' fields, with the expected sequence. Every probe offers button and
 * wheel events to the base class first, which passes them to the children, so a parent logs an
 * event only after its children refused it. Tests that care about the log alone run an update
 * first to lay the tree out, then empty the log with take().
 */
#include "IGUI/Controls/CUIObject.h"
#include "IKernel/Tests/LogCapture.h"

#include "UIRenderTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // A widget that writes what reaches it into a shared log.
    class CUIObjectProbe : public CUIObject
    {
    public:
        CUIObjectProbe(std::string name, std::vector<std::string>& log, SVec2DF position, SVec2DF size)
            : CUIObject(nullptr), m_name(std::move(name)), m_log(log)
        {
            Position.setValue(position);
            Size.setValue(size);
        }
        void draw(CUIRenderContext* ctx) override
        {
            m_log.push_back("draw " + m_name);
            ctx->fillRect(0, 0, 1, 1);
        }
        void onUpdate(float) override { m_log.push_back("update " + m_name); }
        void onResize() override { m_log.push_back("resize " + m_name); }
        bool onMouseButtonDown(int button, int x, int y) override
        {
            if (CUIObject::onMouseButtonDown(button, x, y))
            {
                return true;
            }
            m_log.push_back("down " + m_name);
            return m_consume;
        }
        bool onMouseWheel(float delta) override
        {
            if (CUIObject::onMouseWheel(delta))
            {
                return true;
            }
            m_log.push_back("wheel " + m_name);
            return m_consume;
        }

        std::string m_name;
        // A reference to the fixture's vector, which therefore has to outlive every probe.
        std::vector<std::string>& m_log;
        // Decides what the probe answers once no child has taken the event: true stops it here,
        // false lets it go on to the widgets below and then to the parent.
        bool m_consume = true;
    };

    class UIObjectTest : public UIRenderFixture
    {
    protected:
        CRefPtr<CUIObjectProbe> make(const char* name, SVec2DF position, SVec2DF size, CUIObject* parent)
        {
            // adopt takes over the reference that new created, so the count is 1 here and becomes
            // 2 once a parent's list holds the widget too. The reference count checks below build
            // on this.
            auto probe = CRefPtr<CUIObjectProbe>::adopt(new CUIObjectProbe(name, m_log, position, size));
            if (parent != nullptr)
            {
                parent->addChild(probe.get());
            }
            return probe;
        }
        void _releaseUI() override { m_root = nullptr; }

        std::vector<std::string> take()
        {
            std::vector<std::string> log;
            // Swapping with an empty vector both returns and clears the log, so each take() yields
            // just what was logged since the previous one.
            log.swap(m_log);
            return log;
        }

        // Has to stay declared before m_root: members are initialised in declaration order, and
        // make() hands this vector to the root probe.
        std::vector<std::string> m_log;
        CRefPtr<CUIObjectProbe> m_root = make("root", SVec2DF(0, 0), SVec2DF(1920, 1080), nullptr);
    };
}

TEST_F(UIObjectTest, ClicksCountAllFourEdgesAndGoTopmostFirst)
{
    auto parent = make("parent", SVec2DF(100, 100), SVec2DF(200, 200), m_root.get());
    auto child = make("child", SVec2DF(10, 20), SVec2DF(30, 40), parent.get());
    // With parent and root refusing, a click that misses the child still runs through to the root,
    // so the return value says nothing about the hit and the log has to be read instead.
    parent->m_consume = false;
    m_root->m_consume = false;
    m_root->update(0.0f);
    struct SCase
    {
        int x, y;
        bool hit;
    };
    // The child's absolute rectangle runs from 100 + 10 = 110 to 140 in x and from 100 + 20 = 120
    // to 160 in y. Both ends belong to it, so 140,160 and 110,120 hit while 141, 109, 119 and 161
    // miss.
    for (const SCase& c : {SCase{140, 160, true}, SCase{141, 160, false}, SCase{110, 120, true}, SCase{109, 120, false},
                           SCase{125, 119, false}, SCase{125, 161, false}})
    {
        take();
        m_root->onMouseButtonDown(0, c.x, c.y);
        const auto log = take();
        // The child comes first in the log when hit, followed by the refusing parent and root. The
        // empty check guards front().
        EXPECT_EQ(!log.empty() && log.front() == "down child", c.hit) << c.x << "," << c.y;
    }

    // Of two overlapping children the later is offered the button first; refusing passes it on.
    auto over = make("over", SVec2DF(0, 0), SVec2DF(50, 50), parent.get());
    // Lays out the new widget, which then covers 100 to 150 on both axes and so shares the point
    // 125,125 with the child.
    m_root->update(0.0f);
    take();
    EXPECT_TRUE(m_root->onMouseButtonDown(0, 125, 125));
    EXPECT_EQ(take(), (std::vector<std::string>{"down over"}));
    over->m_consume = false;
    child->m_consume = false;
    EXPECT_FALSE(m_root->onMouseButtonDown(0, 125, 125));
    EXPECT_EQ(take(), (std::vector<std::string>{"down over", "down child", "down parent", "down root"}));

    // An invisible child gets nothing.
    over->Visible.setValue(false);
    m_root->onMouseButtonDown(0, 125, 125);
    EXPECT_EQ(take(), (std::vector<std::string>{"down child", "down parent", "down root"}));
}

TEST_F(UIObjectTest, TheWheelGoesToTheTopmostVisibleTakerWhereverTheCursorIs)
{
    auto lower = make("lower", SVec2DF(0, 0), SVec2DF(10, 10), m_root.get());
    auto upper = make("upper", SVec2DF(500, 500), SVec2DF(10, 10), m_root.get());
    auto hidden = make("hidden", SVec2DF(0, 0), SVec2DF(10, 10), m_root.get());
    hidden->Visible.setValue(false);
    upper->m_consume = false;
    m_root->update(0.0f);
    take();
    EXPECT_TRUE(m_root->onMouseWheel(1.0f));
    // The cursor plays no part: upper is asked first as the later child and refuses, lower takes
    // the event, and the root never logs it. The hidden widget is last in the list and still
    // skipped.
    EXPECT_EQ(take(), (std::vector<std::string>{"wheel upper", "wheel lower"}));
}

TEST_F(UIObjectTest, MovesSetHoverAndLeavingClearsTheSubtree)
{
    auto a = make("a", SVec2DF(0, 0), SVec2DF(100, 100), m_root.get());
    auto inner = make("inner", SVec2DF(10, 10), SVec2DF(20, 20), a.get());
    auto b = make("b", SVec2DF(50, 50), SVec2DF(100, 100), m_root.get());
    // 15,15 lies in a (0 to 100) and in inner (10 to 30), but short of b, which starts at 50.
    EXPECT_FALSE(m_root->onMouseMove(15, 15));
    EXPECT_TRUE(m_root->m_hover);
    EXPECT_TRUE(a->m_hover);
    EXPECT_TRUE(inner->m_hover);
    EXPECT_FALSE(b->m_hover);

    // Overlapping siblings under the cursor are all hovered when none consumes the move.
    m_root->onMouseMove(60, 60);
    EXPECT_TRUE(a->m_hover);
    EXPECT_TRUE(b->m_hover);
    EXPECT_FALSE(inner->m_hover);

    // The move to 60,60 has cleared this flag, so it is set by hand to give the clearing of the
    // subtree something to do.
    inner->m_hover = true;
    m_root->onMouseMove(500, 500);
    EXPECT_FALSE(a->m_hover);
    EXPECT_FALSE(inner->m_hover) << "leaving clears the whole subtree";

    // Inactive widgets get no hover, and neither does anything inside them.
    a->Active.setValue(false);
    m_root->onMouseMove(15, 15);
    EXPECT_FALSE(a->m_hover);
    EXPECT_FALSE(inner->m_hover);
}

TEST_F(UIObjectTest, LayoutFollowsPositionChangesUpAndDownTheTree)
{
    auto parent = make("parent", SVec2DF(100, 50), SVec2DF(200, 200), m_root.get());
    auto child = make("child", SVec2DF(10, 20), SVec2DF(30, 40), parent.get());
    m_root->update(0.0f);
    EXPECT_EQ(child->m_absolutePosition.x, 110.0f);
    EXPECT_EQ(child->m_absolutePosition.y, 70.0f);
    // A parent is resized and updated before its children, since a child's absolute position is
    // built on the parent's: 100 + 10 = 110 and 50 + 20 = 70.
    EXPECT_EQ(take(), (std::vector<std::string>{"resize root", "update root", "resize parent", "update parent",
                                                "resize child", "update child"}));

    child->Position.setValue(SVec2DF(1, 2));
    EXPECT_EQ(child->m_dirtyFlags, CUIObject::DirtyPosition);
    child->layout();
    EXPECT_EQ(child->m_absolutePosition.x, 101.0f);
    EXPECT_EQ(parent->m_dirtyFlags, CUIObject::DirtyDescendant);
    // Cleared so that the flag checked next can only come from the parent's own layout.
    m_root->m_dirtyFlags = 0;
    parent->layout();
    EXPECT_EQ(m_root->m_dirtyFlags, CUIObject::DirtyDescendant) << "the change travels up one level per layout";

    parent->Position.setValue(SVec2DF(0, 0));
    child->Visible.setValue(false);
    m_root->update(0.0f);
    EXPECT_EQ(child->m_absolutePosition.x, 1.0f) << "invisible widgets are updated too";
    // No resize shows up, because only positions have changed since the first update.
    EXPECT_EQ(take(), (std::vector<std::string>{"update root", "update parent", "update child"}));
}

TEST_F(UIObjectTest, RenderingClipsEachWidgetAndCullsWhatLiesOutside)
{
    auto panel = make("panel", SVec2DF(100, 100), SVec2DF(200, 100), m_root.get());
    auto inside = make("inside", SVec2DF(10, 10), SVec2DF(50, 50), panel.get());
    auto touching = make("touching", SVec2DF(200, 0), SVec2DF(50, 50), panel.get());
    auto outside = make("outside", SVec2DF(201, 0), SVec2DF(50, 50), panel.get());
    auto hidden = make("hidden", SVec2DF(0, 0), SVec2DF(50, 50), panel.get());
    hidden->Visible.setValue(false);
    m_root->update(0.0f);
    take();
    m_root->render(m_context.get());
    m_context->finish();
    EXPECT_EQ(take(), (std::vector<std::string>{"draw root", "draw panel", "draw inside", "draw touching"}));
    // Scissors are left, top, right, bottom. The panel covers 100 to 300 by 100 to 200, and its
    // clip starts one pixel earlier, at 99. The touching widget starts at 300 and keeps the strip
    // from 299 to 300, so it is drawn; the one starting at 301 is culled without setting a
    // scissor. After each child the panel's scissor is restored.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"scissor 0,0,1920,1080", "triangles 6", "scissor 99,99,300,200",
                                                      "triangles 6", "scissor 109,109,160,160", "triangles 6",
                                                      "scissor 99,99,300,200", "scissor 299,99,300,150", "triangles 6",
                                                      "scissor 99,99,300,200", "scissor 0,0,1920,1080",
                                                      "scissor 0,0,9999,9999"}));
    EXPECT_EQ(vertex(0).x, 300.0f) << "the touching widget draws at its place";
    // Pushes and pops balance, for culled and hidden widgets as well.
    EXPECT_TRUE(m_context->m_clipRects.isEmpty());
    EXPECT_TRUE(m_context->m_matrixStack.isEmpty());
}

TEST_F(UIObjectTest, ChildOrderOperations)
{
    auto a = make("a", SVec2DF(0, 0), SVec2DF(1, 1), m_root.get());
    auto b = make("b", SVec2DF(0, 0), SVec2DF(1, 1), m_root.get());
    auto c = make("c", SVec2DF(0, 0), SVec2DF(1, 1), m_root.get());
    auto stranger = make("stranger", SVec2DF(0, 0), SVec2DF(1, 1), nullptr);
    auto order = [&] {
        std::string names;
        for (std::uint64_t i = 0; i < m_root->m_children.getSize(); ++i)
        {
            // The cast holds because every child here was created by make().
            names += static_cast<CUIObjectProbe*>(m_root->m_children[i].get())->m_name;
        }
        return names;
    };
    // These four calls change nothing: c is already last, which is the front, a is already first,
    // and the stranger is not in the list.
    m_root->bringChildToFront(c.get());
    m_root->sendChildToBack(a.get());
    m_root->bringChildToFront(stranger.get());
    m_root->sendChildToBack(stranger.get());
    EXPECT_EQ(order(), "abc");
    m_root->bringChildToFront(a.get());
    EXPECT_EQ(order(), "bca");
    m_root->sendChildToBack(a.get());
    EXPECT_EQ(order(), "abc");

    b->removeFromParent();
    EXPECT_EQ(order(), "ac");
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(b->getRefCount(), 1) << "the list's reference is gone";
    // A second removal finds no parent and has to pass without effect.
    b->removeFromParent();
}

TEST_F(UIObjectTest, AddingAWidgetWithAnotherParentMovesIt)
{
    CLogCapture log;
    auto first = make("first", SVec2DF(0, 0), SVec2DF(10, 10), m_root.get());
    auto second = make("second", SVec2DF(0, 0), SVec2DF(10, 10), m_root.get());
    auto child = make("child", SVec2DF(0, 0), SVec2DF(10, 10), first.get());
    second->addChild(child.get());
    EXPECT_NE(log.read().find("Assert failed: child->m_parent == nullptr (Controls/CUIObject:"), std::string::npos);
    EXPECT_TRUE(first->m_children.isEmpty());
    ASSERT_EQ(second->m_children.getSize(), 1u);
    EXPECT_EQ(child->getParent(), second.get());
    // One reference is the local variable's and one belongs to the second list, so the first list
    // has released its own.
    EXPECT_EQ(child->getRefCount(), 2);

    second->addChild(child.get());
    EXPECT_EQ(second->m_children.getSize(), 1u) << "never twice in one list";

    // The child now belongs to the second parent, so removing it through the first reports a
    // failed assertion in the log.
    first->removeChild(child.get());
    EXPECT_NE(log.read().find("Assert failed: child->m_parent == this"), std::string::npos);
}

TEST_F(UIObjectTest, MeasureFitAndCentre)
{
    auto parent = make("parent", SVec2DF(0, 0), SVec2DF(200, 100), m_root.get());
    auto child = make("child", SVec2DF(0, 0), SVec2DF(50, 20), parent.get());
    child->centerInParent(nullptr);
    // (200 - 50) / 2 = 75 and (100 - 20) / 2 = 40. A null argument stands for the parent; with the
    // root given, x becomes (1920 - 50) / 2 = 935.
    EXPECT_EQ(child->Position.getValue().x, 75.0f);
    EXPECT_EQ(child->Position.getValue().y, 40.0f);
    child->centerInParent(m_root.get());
    EXPECT_EQ(child->Position.getValue().x, 935.0f);

    auto orphan = make("orphan", SVec2DF(3, 4), SVec2DF(50, 20), nullptr);
    orphan->centerInParent(nullptr);
    // With neither an argument nor a parent there is nothing to centre in, so the position stays.
    EXPECT_EQ(orphan->Position.getValue().x, 3.0f);

    child->fit(true, false);
    EXPECT_EQ(child->Size.getValue().x, 50.0f) << "the base measures its own size";
}
