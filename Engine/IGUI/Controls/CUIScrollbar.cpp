/*
 * Keeps a scroll position within a range and turns arrow clicks, held arrows, track clicks and
 * thumb drags into changes of it. Each of these sets ScrollPos, whose change callback runs _clamp
 * to correct the value and call the scroll function. computeGeometry maps the position to track
 * and thumb rectangles for draw and hit testing, and onDrag does the reverse. The geometry depends
 * on the arrow sizes that onResize sets, so onMouseButtonDown and onDrag call layout before they
 * measure. update drives the repeat of a held arrow.
 */
#include "IGUI/Controls/CUIScrollbar.h"

#include "IGUI/CGUIManager.h"
#include "IGUI/CUIRenderContext.h"
#include "IGUI/Controls/CUIButton.h"
#include "IGUI/Controls/CUIShapeElement.h"

#include <algorithm>
#include <cmath>

namespace Orvane::Engine
{
    namespace
    {
        // num / den within [0, 1]; 0 / 0 counts as 0 and a positive number over 0 as 1.
        float scrollRatio(float num, float den)
        {
            const float q = num / den;
            // Tested before the clamp because std::max and std::min, called in this argument
            // order, would hand a NaN straight through.
            if (std::isnan(q))
            {
                return 0.0f;
            }
            return std::min(std::max(q, 0.0f), 1.0f);
        }

        float scrollLerp(float a, float b, float t)
        {
            // This form gives exactly a at t = 0 and exactly b at t = 1, so a thumb at either end
            // meets the track's edge.
            return (1.0f - t) * a + t * b;
        }

        SVec2DF arrowSizeOf(const CRefPtr<CUIButton>& button)
        {
            // Without a button the size is zero, and the track then starts or ends at the padding.
            return button ? button->Size.getValue() : SVec2DF(0.0f, 0.0f);
        }

        CRefPtr<CUIButton> makeArrowButton(CGUIManager* manager, const char* svg)
        {
            auto shape = CRefPtr<CUIShapeElement>::adopt(new CUIShapeElement(manager));
            shape->setSvg(svg, 0.999f);
            auto button = CRefPtr<CUIButton>::adopt(new CUIButton(manager));
            button->RaiseOnDown.setValue(true);
            button->setContent(shape.get());
            return button;
        }
    }

    CUIScrollbar::CUIScrollbar(CGUIManager* manager, TControlFlowDirection direction)
        : CUIControl(manager), FlowDirection(this, CNameTag("CUIScrollbar.FlowDirection"), direction),
          ScrollingPageThreshold(this, CNameTag("CUIScrollbar.ScrollingPageThreshold"), 50.0f),
          ScrollRange(this, CNameTag("CUIScrollbar.ScrollRange"), SVec2DF(0.0f, 100.0f)),
          ScrollPos(this, CNameTag("CUIScrollbar.ScrollPos"), 0.0f),
          ScrollSize(this, CNameTag("CUIScrollbar.ScrollSize"), 25.0f),
          ScrollDelay(this, CNameTag("CUIScrollbar.ScrollDelay"), 0.4f),
          ScrollFreq(this, CNameTag("CUIScrollbar.ScrollFreq"), 0.05f),
          ScrollSizeRatio(this, CNameTag("CUIScrollbar.ScrollSizeRatio"), 0.05f)
    {
        FlowDirection.addOnChanged([this](CUIProperty*) { m_dirtyFlags |= DirtySize; });
        // Added before any other callback, so callbacks that users add to ScrollPos later run
        // after the clamp and read a corrected position.
        ScrollPos.addOnChanged([this](CUIProperty*) { _clamp(true); });
        ScrollRange.addOnChanged([this](CUIProperty*) { _clamp(true); });
        // A new page size can only break the upper bound, so the lower one is not checked.
        ScrollSize.addOnChanged([this](CUIProperty*) { _clamp(false); });

        const bool vertical = isVertical();
        m_backButton = makeArrowButton(manager, vertical ? "$UI/ChevronUp.svg" : "$UI/ChevronLeft.svg");
        m_forwardButton = makeArrowButton(manager, vertical ? "$UI/ChevronDown.svg" : "$UI/ChevronRight.svg");
        // The handlers hold a plain this: the bar owns the button, and a counted reference back
        // would form a cycle. _arrowStep is worked out at each click, with the defaults 0.05 * 25
        // = 1.25.
        m_backButton->setOnClick([this](CUIButton*) { scrollBackward(_arrowStep()); });
        m_forwardButton->setOnClick([this](CUIButton*) { scrollForward(_arrowStep()); });
        addChild(m_backButton.get());
        addChild(m_forwardButton.get());
    }

    void CUIScrollbar::setOnScroll(std::function<void(CUIScrollbar*)>&& onScroll)
    {
        m_onScroll = std::move(onScroll);
    }

    // Setting ScrollPos in here runs this method again through the callback, before the outer call
    // goes on. With range (0, 100) and size 25, a position of 90 gives 115 > 100 and is set to 75;
    // the inner call finds 100 and calls m_onScroll, then the outer call does so too. The scroll
    // function must therefore bear repeated calls with an unchanged position.
    void CUIScrollbar::_clamp(bool lower)
    {
        const SVec2DF& range = ScrollRange.getValue();
        const float min = range.x;
        const float max = range.y;
        if (lower && min > ScrollPos.getValue())
        {
            ScrollPos.setValue(min);
        }
        if (ScrollPos.getValue() + ScrollSize.getValue() > max)
        {
            float target = max - ScrollSize.getValue();
            // When the page is longer than the range the target falls below min and is raised to
            // it: range (0, 20) and size 25 give -5, then 0. The bound stays exceeded, but setting
            // 0 again changes nothing, so the recursion ends.
            target = target < min ? min : (target > max ? max : target);
            ScrollPos.setValue(target);
        }
        if (m_onScroll)
        {
            m_onScroll(this);
        }
    }

    void CUIScrollbar::scrollForward(float amount)
    {
        // No bounds check is needed here or in scrollBackward, as the ScrollPos callback clamps:
        // 75 + 1.25 goes back to 75 with the default range and size.
        ScrollPos.setValue(ScrollPos.getValue() + amount);
    }

    void CUIScrollbar::scrollBackward(float amount)
    {
        ScrollPos.setValue(ScrollPos.getValue() - amount);
    }

    // The thumb covers the same share of the track as the page does of the range. A vertical bar
    // 240 high with arrows 20 high and no padding has a track from 20 to 220; range (0, 100),
    // position 50 and size 25 give the ratios 0.5 and 0.75 and a thumb from 120 to 170. A page
    // longer than the range fills the track, because the ratios are cut to [0, 1].
    CUIScrollbar::SGeometry CUIScrollbar::computeGeometry() const
    {
        const SVec2DF back = arrowSizeOf(m_backButton);
        const SVec2DF forward = arrowSizeOf(m_forwardButton);
        const SVec4DF& p = Padding.getValue();
        const SVec2DF& s = Size.getValue();
        const SVec2DF& range = ScrollRange.getValue();
        const float span = range.y - range.x;
        const float t0 = scrollRatio(ScrollPos.getValue() - range.x, span);
        const float t1 = scrollRatio(ScrollPos.getValue() + ScrollSize.getValue() - range.x, span);
        SGeometry g;
        if (isVertical())
        {
            // Padding holds left, top, right and bottom in x, y, z and w.
            g.trackStart = SVec2DF(p.x, back.y + p.y);
            g.trackEnd = SVec2DF(s.x - p.z, s.y - forward.y - p.w);
            g.thumbStart = SVec2DF(g.trackStart.x, scrollLerp(g.trackStart.y, g.trackEnd.y, t0));
            g.thumbEnd = SVec2DF(g.trackEnd.x, scrollLerp(g.trackStart.y, g.trackEnd.y, t1));
        }
        else
        {
            g.trackStart = SVec2DF(back.x + p.x, p.y);
            g.trackEnd = SVec2DF(s.x - forward.x - p.z, s.y - p.w);
            g.thumbStart = SVec2DF(scrollLerp(g.trackStart.x, g.trackEnd.x, t0), g.trackStart.y);
            g.thumbEnd = SVec2DF(scrollLerp(g.trackStart.x, g.trackEnd.x, t1), g.trackEnd.y);
        }
        return g;
    }

    void CUIScrollbar::onResize()
    {
        const SVec2DF m1 = m_backButton ? m_backButton->measure() : SVec2DF(0.0f, 0.0f);
        const SVec2DF m2 = m_forwardButton ? m_forwardButton->measure() : SVec2DF(0.0f, 0.0f);
        const SVec2DF& s = Size.getValue();
        const bool vertical = isVertical();
        const float thickness = vertical ? s.x : s.y;
        // An arrow keeps its image's aspect at the bar's thickness; an image without extent gives a
        // square arrow.
        auto arrowSize = [&](const SVec2DF& natural) {
            const float across = vertical ? natural.x : natural.y;
            // The negated test also catches NaN, and it keeps a zero extent out of the division
            // below.
            if (!(across > 0.0f))
            {
                return SVec2DF(thickness, thickness);
            }
            // A vertical bar 30 wide scales a 10 x 20 image by 3, to 30 x 60.
            return natural.scaled(thickness / across);
        };
        const SVec2DF backSize = arrowSize(m1);
        const SVec2DF forwardSize = arrowSize(m2);
        if (m_backButton)
        {
            m_backButton->Position.setValue(SVec2DF(0.0f, 0.0f));
            m_backButton->Size.setValue(backSize);
        }
        if (m_forwardButton)
        {
            // The forward arrow is placed from the far end by its own size, so the two arrows may
            // differ in length.
            m_forwardButton->Position.setValue(vertical ? SVec2DF(0.0f, s.y - forwardSize.y)
                                                        : SVec2DF(s.x - forwardSize.x, 0.0f));
            m_forwardButton->Size.setValue(forwardSize);
        }
    }

    void CUIScrollbar::draw(CUIRenderContext* ctx)
    {
        CUIObject::draw(ctx);
        const SGeometry g = computeGeometry();
        const SVec2DF& s = Size.getValue();
        ctx->setBrush(getBackgroundBrush().get());
        ctx->fillRect(0.0f, 0.0f, s.x, s.y);
        // fillRect takes two corners, not a width and height, so the geometry's end points are
        // passed as they are. The thumb comes last to lie over the track.
        ctx->fillRect(g.trackStart.x, g.trackStart.y, g.trackEnd.x, g.trackEnd.y);
        ctx->setBrush(getForegroundBrush().get());
        ctx->fillRect(g.thumbStart.x, g.thumbStart.y, g.thumbEnd.x, g.thumbEnd.y);
    }

    bool CUIScrollbar::onMouseButtonDown(int button, int x, int y)
    {
        // The base class goes first; a press it handles neither pages nor starts a drag.
        if (CUIObject::onMouseButtonDown(button, x, y))
        {
            return true;
        }
        if (!Visible.getValue() || !Active.getValue() || !_isInputAllowed())
        {
            return false;
        }
        layout();
        const SGeometry g = computeGeometry();
        const bool vertical = isVertical();
        // Only the coordinate along the bar counts, made relative to the bar to match
        // computeGeometry.
        const float m = vertical ? static_cast<float>(y) - m_absolutePosition.y
                                 : static_cast<float>(x) - m_absolutePosition.x;
        const float thumbStart = vertical ? g.thumbStart.y : g.thumbStart.x;
        const float thumbEnd = vertical ? g.thumbEnd.y : g.thumbEnd.x;
        if (m < thumbStart)
        {
            // Pages by one ScrollSize and leaves the limits to _clamp: from 10 with size 25 the
            // value is -15 for a moment, then 0.
            ScrollPos.setValue(ScrollPos.getValue() - ScrollSize.getValue());
        }
        else if (m > thumbEnd)
        {
            ScrollPos.setValue(ScrollPos.getValue() + ScrollSize.getValue());
        }
        else
        {
            if (CGUIManager* manager = getManager())
            {
                manager->setCapturedScrollbar(this);
            }
            // The distance from the thumb's start to the grab point. onDrag subtracts it, so the
            // thumb does not jump to bring its start under the pointer.
            m_dragOffset = m - thumbStart;
        }
        return true;
    }

    void CUIScrollbar::onDrag(int x, int y)
    {
        if (!Visible.getValue() || !Active.getValue() || !m_dragging)
        {
            return;
        }
        layout();
        const SVec2DF back = arrowSizeOf(m_backButton);
        const SVec2DF forward = arrowSizeOf(m_forwardButton);
        const SVec4DF& p = Padding.getValue();
        const SVec2DF& s = Size.getValue();
        const SVec2DF& abs = m_absolutePosition;
        const float fx = static_cast<float>(x);
        const float fy = static_cast<float>(y);
        float a;
        float b;
        float m;
        if (isVertical())
        {
            a = back.y + p.y;
            b = s.y - forward.y - p.w;
            // The wanted distance of the thumb's start from the track's start. With the track from
            // 20 to 220, the bar at 0 and a grab offset of 5, a pointer at 125 gives 100.
            m = fy - abs.y - m_dragOffset - a;
        }
        else
        {
            a = back.x + p.x;
            b = s.x - forward.x - p.z;
            m = fx - abs.x - m_dragOffset - a;
        }
        const SVec2DF& range = ScrollRange.getValue();
        // Inverts the thumb start of computeGeometry, so it must use the whole track length as
        // well. 100 of 200 gives 0.5 and position 50 in range (0, 100); 180 gives 90, which _clamp
        // lowers to 75 for size 25.
        ScrollPos.setValue(scrollLerp(range.x, range.y, scrollRatio(m, b - a)));

        const float threshold = ScrollingPageThreshold.getValue();
        // Ends the drag once the pointer is further than the threshold outside the bar on any
        // side. The position set just above stays.
        if (fx < abs.x - threshold || fx > abs.x + s.x + threshold || fy < abs.y - threshold ||
            fy > abs.y + s.y + threshold)
        {
            if (CGUIManager* manager = getManager())
            {
                manager->setCapturedScrollbar(nullptr);
            }
        }
    }

    bool CUIScrollbar::onMouseButtonUp(int button, int x, int y)
    {
        if (CUIObject::onMouseButtonUp(button, x, y))
        {
            return true;
        }
        // Unlike the press, this does not ask _isInputAllowed, so a drag can still end when input
        // is no longer allowed.
        if (!Visible.getValue() || !Active.getValue())
        {
            return false;
        }
        if (m_dragging)
        {
            if (CGUIManager* manager = getManager())
            {
                manager->setCapturedScrollbar(nullptr);
            }
        }
        return true;
    }

    bool CUIScrollbar::onMouseMove(int x, int y)
    {
        CUIControl::onMouseMove(x, y);
        return true;
    }

    void CUIScrollbar::setHover(bool hover, bool recursive)
    {
        CUIControl::setHover(hover, recursive);
        if (!hover)
        {
            // Restarts the wait, so an arrow still held needs the full ScrollDelay again before
            // its next step.
            m_repeatTime = 0.0f;
            m_repeating = false;
        }
    }

    // Works in two phases: one step after ScrollDelay, then one for each ScrollFreq seconds. The
    // click handlers make their own step, separate from these.
    void CUIScrollbar::_repeat(float dt, bool forward)
    {
        m_repeatTime += dt;
        auto step = [&] {
            if (forward)
            {
                scrollForward(_arrowStep());
            }
            else
            {
                scrollBackward(_arrowStep());
            }
        };
        if (!m_repeating)
        {
            if (m_repeatTime >= ScrollDelay.getValue())
            {
                step();
                m_repeating = true;
                m_repeatTime = 0.0f;
            }
            return;
        }
        const float frequency = ScrollFreq.getValue();
        // Negated so that NaN, too, takes this branch.
        if (!(frequency > 0.0f))
        {
            // Without a positive interval the loop below would never end: one step a frame.
            step();
            m_repeatTime = 0.0f;
            return;
        }
        // Takes as many steps as the elapsed time holds and keeps the rest, so the rate does not
        // hang on the frame rate: 0.12 s at 0.05 gives two steps and leaves 0.02.
        while (m_repeatTime >= frequency)
        {
            step();
            m_repeatTime -= frequency;
        }
    }

    void CUIScrollbar::update(float dt)
    {
        CUIControl::update(dt);
        m_repeatTime = std::min(m_repeatTime, 1.0f);
        // The back arrow wins if both are pressed. With neither pressed the state is cleared, so
        // the next hold starts with the delay.
        if (m_backButton && m_backButton->m_pressed)
        {
            _repeat(dt, false);
        }
        else if (m_forwardButton && m_forwardButton->m_pressed)
        {
            _repeat(dt, true);
        }
        else
        {
            m_repeating = false;
            m_repeatTime = 0.0f;
        }
    }
} // namespace Orvane::Engine
