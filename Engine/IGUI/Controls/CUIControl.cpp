/*
 * Adds inherited colours and a delayed tool tip to the basic widget. Mouse moves record the cursor
 * and restart a rest timer; update advances that timer and, once it passes ToolTipDelay, makes the
 * tip the manager's current one, while losing hover clears the timer and withdraws the tip. The
 * manager has one current tool tip, so showing a new one first hides the one before it. Brush
 * lookups walk the parent chain at call time, so a changed ancestor colour needs no notification.
 */
#include "IGUI/Controls/CUIControl.h"

#include "IGUI/CGUIManager.h"
#include "IGUI/Controls/CUIPanel.h"
#include "IGUI/Controls/CUIToolTip.h"

namespace Orvane::Engine
{
    namespace
    {
        constexpr float UIControlMinimumFontSize = 1.0f / 8388608.0f;

        const CRefPtr<CUIBrush>& defaultControlBackground()
        {
            static const CRefPtr<CUIBrush> brush =
                CRefPtr<CUIBrush>::adopt(new CUIBrush(SVec4DF(0.0f, 0.0f, 0.0f, 0.0f)));
            return brush;
        }

        const CRefPtr<CUIBrush>& defaultControlForeground()
        {
            static const CRefPtr<CUIBrush> brush =
                CRefPtr<CUIBrush>::adopt(new CUIBrush(SVec4DF(1.0f, 1.0f, 1.0f, 1.0f)));
            return brush;
        }

        // Starts at the control itself and climbs to the root; the first non-null brush wins. If
        // neither a control nor its parent has a brush but the grandparent control does, the
        // grandparent's brush is returned.
        template <typename Select>
        const CRefPtr<CUIBrush>& inheritedBrush(const CUIControl* control, Select select,
                                                const CRefPtr<CUIBrush>& fallback)
        {
            for (const CUIObject* object = control; object != nullptr; object = object->getParent())
            {
                // Plain objects in the chain carry no brushes, so they are stepped over instead of
                // ending the search.
                if (const auto* ancestor = dynamic_cast<const CUIControl*>(object))
                {
                    const CRefPtr<CUIBrush>& own = select(ancestor).getValue();
                    if (own)
                    {
                        return own;
                    }
                }
            }
            return fallback;
        }
    }

    CUIControl::CUIControl(CGUIManager* manager)
        : CUIObject(manager), BackgroundBrush(this, CNameTag("CUIControl.BackgroundBrush"), nullptr),
          ForegroundBrush(this, CNameTag("CUIControl.ForegroundBrush"), nullptr),
          ToolTipDelay(this, CNameTag("CUIControl.ToolTipDelay"), 0.25f),
          ToolTipOffset(this, CNameTag("CUIControl.ToolTipOffset"), SVec2DF(16.0f, 16.0f)),
          Padding(this, CNameTag("CUIControl.Padding"), SVec4DF(2.0f, 2.0f, 2.0f, 2.0f))
    {
        // The tip is not in this control's child list, so hiding the control would not take the
        // tip with it.
        Visible.addOnChanged([this](CUIProperty*) {
            if (!Visible.getValue() && m_toolTip && m_toolTip->Visible.getValue())
            {
                m_toolTip->Visible.setValue(false);
            }
        });
        // Padding changes the room for content, so it is treated like a new size and the next
        // layout runs onResize.
        Padding.addOnChanged([this](CUIProperty*) { m_dirtyFlags |= DirtySize; });
    }

    CUIControl::~CUIControl()
    {
        CGUIManager* manager = getManager();
        // Only the tip that is current is withdrawn, so destroying this control leaves another
        // control's tip alone.
        if (m_toolTip && manager != nullptr && manager->getToolTip() == m_toolTip.get())
        {
            m_toolTip->Visible.setValue(false);
            manager->setToolTip(nullptr);
        }
    }

    const CRefPtr<CUIBrush>& CUIControl::getBackgroundBrush() const
    {
        return inheritedBrush(
            this, [](const CUIControl* c) -> const CUIPropertyValue<CRefPtr<CUIBrush>>& { return c->BackgroundBrush; },
            defaultControlBackground());
    }

    const CRefPtr<CUIBrush>& CUIControl::getForegroundBrush() const
    {
        return inheritedBrush(
            this, [](const CUIControl* c) -> const CUIPropertyValue<CRefPtr<CUIBrush>>& { return c->ForegroundBrush; },
            defaultControlForeground());
    }

    void CUIControl::createToolTip(const CString& text, float fontSize)
    {
        CGUIManager* manager = getManager();
        auto toolTip = CRefPtr<CUIToolTip>::adopt(new CUIToolTip(manager));
        toolTip->BackgroundBrush.setValue(CRefPtr<CUIBrush>::adopt(new CUIBrush(SVec4DF(0.0f, 0.0f, 0.0f, 0.95f))));
        // Zero and negative sizes fall below the limit too and take the default. Without a manager
        // the size is passed on unchanged.
        if (fontSize < UIControlMinimumFontSize && manager != nullptr)
        {
            fontSize = manager->getDefaultFontSize();
        }
        toolTip->setText(text, fontSize);
        setToolTip(toolTip.get());
    }

    void CUIControl::setToolTip(CUIToolTip* toolTip)
    {
        m_toolTip = toolTip;
        if (toolTip != nullptr)
        {
            toolTip->Visible.setValue(false);
        }
        // The pending flag is set by mouse moves alone, so a tip assigned while the cursor already
        // rests here waits for another mouse event.
        m_toolTipPending = false;
    }

    CRefPtr<CUIToolTip> CUIControl::getToolTip() const
    {
        return m_toolTip;
    }

    void CUIControl::setOnHover(std::function<void(CUIControl*)>&& onHover)
    {
        m_onHover = std::move(onHover);
    }

    void CUIControl::setHover(bool hover, bool recursive)
    {
        // Read before the base call overwrites m_hover. Mouse moves call setHover repeatedly with
        // the same value, and the comparison keeps m_onHover to real changes, both entering and
        // leaving.
        const bool old = m_hover;
        CUIObject::setHover(hover, recursive);
        if (old != hover && m_onHover)
        {
            m_onHover(this);
        }
        if (!hover)
        {
            m_hoverTime = 0.0f;
            m_toolTipPending = false;
            CGUIManager* manager = getManager();
            if (m_toolTip && manager != nullptr && manager->getToolTip() == m_toolTip.get())
            {
                manager->setToolTip(nullptr);
            }
        }
    }

    bool CUIControl::onMouseMove(int x, int y)
    {
        const bool consumed = CUIObject::onMouseMove(x, y);
        if (m_toolTip)
        {
            m_toolTipPending = true;
            // Only a new position restarts the wait; repeated events at the same point let the
            // timer run on.
            if (x != m_mouseX || y != m_mouseY)
            {
                m_mouseX = x;
                m_mouseY = y;
                m_hoverTime = 0.0f;
            }
            if (!Visible.getValue())
            {
                m_hoverTime = 0.0f;
            }
        }
        return consumed;
    }

    SVec2DF CUIControl::_toolTipPosition(const SVec2DF& size) const
    {
        const SVec2DF& offset = ToolTipOffset.getValue();
        SVec2DF position(static_cast<float>(m_mouseX) + offset.x, static_cast<float>(m_mouseY) + offset.y);
        CGUIManager* manager = getManager();
        if (manager != nullptr && manager->getRootPanel() != nullptr)
        {
            const SVec2DF& root = manager->getRootPanel()->Size.getValue();
            // With the cursor at x = 790 and an offset of 16, the tip would start at 806. If it is
            // 100 wide in a root 800 wide, it is moved to 700.
            if (position.x + size.x > root.x)
            {
                position.x = root.x - size.x;
            }
            if (position.y + size.y > root.y)
            {
                position.y = root.y - size.y;
            }
        }
        return position;
    }

    void CUIControl::update(float dt)
    {
        CUIObject::update(dt);
        CGUIManager* manager = getManager();
        if (!m_toolTip || !m_toolTipPending || manager == nullptr)
        {
            return;
        }
        m_hoverTime += dt;
        // Held: making another tool tip current may release this one's other references.
        CRefPtr<CUIToolTip> toolTip = m_toolTip;
        // With a delay of 0.25 and frames of 0.1, the totals 0.1 and 0.2 do not pass; the third
        // frame reaches 0.3 and shows the tip.
        if (m_hoverTime > ToolTipDelay.getValue())
        {
            CUIToolTip* current = manager->getToolTip();
            if (current == toolTip.get())
            {
                return;
            }
            if (current != nullptr)
            {
                current->Visible.setValue(false);
            }
            manager->setToolTip(toolTip.get());
            // Measured and placed before it becomes visible, because the edge correction needs the
            // size and the tip must not flash at its old place.
            const SVec2DF size = toolTip->measure();
            toolTip->Position.setValue(_toolTipPosition(size));
            toolTip->Size.setValue(size);
            toolTip->Visible.setValue(true);
        }
        else if (toolTip->Visible.getValue())
        {
            // A mouse move has reset the timer while the tip is up. Until the delay passes again
            // the tip follows the cursor, using the size set when it was shown.
            toolTip->Position.setValue(_toolTipPosition(toolTip->Size.getValue()));
        }
    }
} // namespace Orvane::Engine
