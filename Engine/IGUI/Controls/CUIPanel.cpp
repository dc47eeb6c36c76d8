/*
 * Builds a scrollable container from nested objects: the panel holds a viewport that clips, the
 * viewport holds a content object, and added widgets become children of that content. Scrolling
 * shifts the content by the negative scroll position. onResize creates or drops the scrollbars and
 * places the viewport, then updateContentExtent measures the widgets and passes range and visible
 * size to the bars. A DirtyDescendant bit seen by layout repeats that measurement.
 */
#include "IGUI/Controls/CUIPanel.h"

#include "IGUI/CUIRenderContext.h"
#include "IGUI/Controls/CUIScrollbar.h"

#include <algorithm>
#include <cmath>

namespace Orvane::Engine
{
    namespace
    {
        constexpr float UIPanelMinimumWheel = 1.0f / 8388608.0f;
    }

    CUIPanel::CUIPanel(CGUIManager* manager)
        : CUIControl(manager), HasHorizontalScrollbar(this, CNameTag("CUIPanel.HasHorizontalScrollbar"), false),
          HasVerticalScrollbar(this, CNameTag("CUIPanel.HasVerticalScrollbar"), false),
          ScrollbarThickness(this, CNameTag("CUIPanel.ScrollbarThickness"), 24.0f),
          m_viewport(CRefPtr<CUIObject>::adopt(new CUIObject(manager))),
          m_content(CRefPtr<CUIObject>::adopt(new CUIObject(manager)))
    {
        // Scrollbars are created and removed in onResize, so toggling one takes effect at the next
        // layout.
        HasHorizontalScrollbar.addOnChanged([this](CUIProperty*) { m_dirtyFlags |= DirtySize; });
        HasVerticalScrollbar.addOnChanged([this](CUIProperty*) { m_dirtyFlags |= DirtySize; });
        addChild(m_viewport.get());
        m_viewport->addChild(m_content.get());
    }

    void CUIPanel::addContent(CUIObject* child)
    {
        m_content->addChild(child);
    }

    void CUIPanel::removeContent(CUIObject* child)
    {
        m_content->removeChild(child);
    }

    void CUIPanel::clearContent()
    {
        while (!m_content->m_children.isEmpty())
        {
            // Taken from the end so the remaining widgets do not shift, and held so the widget
            // outlives its removal.
            CRefPtr<CUIObject> child = m_content->m_children[m_content->m_children.getSize() - 1];
            removeContent(child.get());
        }
    }

    void CUIPanel::onResize()
    {
        if (m_horizontalScrollbar && !HasHorizontalScrollbar.getValue())
        {
            CRefPtr<CUIScrollbar> bar = std::move(m_horizontalScrollbar);
            removeChild(bar.get());
        }
        if (m_verticalScrollbar && !HasVerticalScrollbar.getValue())
        {
            CRefPtr<CUIScrollbar> bar = std::move(m_verticalScrollbar);
            removeChild(bar.get());
        }
        const float e = ScrollbarThickness.getValue();
        const SVec4DF& p = Padding.getValue();
        const SVec2DF& s = Size.getValue();
        // A 300 by 200 panel with padding 2 on each side leaves 296 by 196.
        SVec2DF inner(s.x - (p.x + p.z), s.y - (p.y + p.w));
        if (!m_horizontalScrollbar && HasHorizontalScrollbar.getValue())
        {
            m_horizontalScrollbar =
                CRefPtr<CUIScrollbar>::adopt(new CUIScrollbar(getManager(), TControlFlowDirection::Horizontal));
            m_horizontalScrollbar->Position.setValue(SVec2DF(p.x, s.y - p.w - e));
            // When both bars are wanted the corner is left free: 300 wide with padding 2 and
            // thickness 24 gives 296, or 272 beside a vertical bar.
            m_horizontalScrollbar->Size.setValue(
                SVec2DF(s.x - p.x - p.z - (HasVerticalScrollbar.getValue() ? e : 0.0f), e));
            addChild(m_horizontalScrollbar.get());
            m_horizontalScrollbar->setOnScroll([this](CUIScrollbar* bar) {
                // Scrolled to 40, the content sits at x = -40. Its y is kept, since that belongs
                // to the vertical bar.
                m_content->Position.setValue(SVec2DF(-bar->ScrollPos.getValue(), m_content->Position.getValue().y));
            });
            inner.y -= e + p.w;
        }
        if (!m_verticalScrollbar && HasVerticalScrollbar.getValue())
        {
            m_verticalScrollbar =
                CRefPtr<CUIScrollbar>::adopt(new CUIScrollbar(getManager(), TControlFlowDirection::Vertical));
            m_verticalScrollbar->Position.setValue(SVec2DF(s.x - p.z - e, p.y));
            m_verticalScrollbar->Size.setValue(
                SVec2DF(e, s.y - p.y - p.w - (HasHorizontalScrollbar.getValue() ? e : 0.0f)));
            addChild(m_verticalScrollbar.get());
            m_verticalScrollbar->setOnScroll([this](CUIScrollbar* bar) {
                m_content->Position.setValue(SVec2DF(m_content->Position.getValue().x, -bar->ScrollPos.getValue()));
            });
            inner.x -= e + p.z;
        }
        m_viewport->Size.setValue(inner);
        m_viewport->Position.setValue(SVec2DF(p.x, p.y));
        // Must follow the viewport's new size, which is where ScrollSize comes from.
        updateContentExtent();
    }

    void CUIPanel::updateContentExtent()
    {
        const SVec2DF extent = m_content->getChildrenExtent();
        // Rendering clips to Size and mouse hits are tested against it, so the content must span
        // its widgets or those beyond its edge could be neither seen nor clicked.
        m_content->Size.setValue(extent);
        if (m_horizontalScrollbar)
        {
            m_horizontalScrollbar->ScrollRange.setValue(SVec2DF(0.0f, extent.x));
            m_horizontalScrollbar->ScrollSize.setValue(m_viewport->Size.getValue().x);
        }
        if (m_verticalScrollbar)
        {
            m_verticalScrollbar->ScrollRange.setValue(SVec2DF(0.0f, extent.y));
            m_verticalScrollbar->ScrollSize.setValue(m_viewport->Size.getValue().y);
        }
    }

    void CUIPanel::layout()
    {
        // Read before the base call, which clears the bits.
        const bool descendantChanged = (m_dirtyFlags & DirtyDescendant) != 0;
        CUIObject::layout();
        if (descendantChanged)
        {
            updateContentExtent();
        }
    }

    void CUIPanel::draw(CUIRenderContext* ctx)
    {
        CUIObject::draw(ctx);
        // The own brush is read directly instead of through getBackgroundBrush, so a panel without
        // one paints no background rather than repeating an ancestor's.
        if (const CRefPtr<CUIBrush>& own = BackgroundBrush.getValue())
        {
            const SVec2DF& s = Size.getValue();
            ctx->setBrush(own.get());
            ctx->fillRect(0.0f, 0.0f, s.x, s.y);
        }
    }

    bool CUIPanel::onMouseWheel(float delta)
    {
        // Widgets inside are asked first; the panel scrolls only if none of them consumed the
        // wheel.
        if (CUIObject::onMouseWheel(delta))
        {
            return true;
        }
        // The event has no position, so the hover flag decides whether this panel is the one to
        // scroll.
        if (m_verticalScrollbar && std::fabs(delta) > UIPanelMinimumWheel && m_hover)
        {
            // Each unit of delta moves a tenth of the visible height, with the sign reversed:
            // delta 1 over a viewport 300 high passes -30.
            m_verticalScrollbar->scrollForward(delta * m_verticalScrollbar->ScrollSize.getValue() * -0.1f);
        }
        return false;
    }
} // namespace Orvane::Engine
