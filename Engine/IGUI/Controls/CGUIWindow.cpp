/*
 * Keeps a window's children in an inner content object, sized to fit within the padding, and
 * paints the frame around it. The constructor registers the window with its manager; close gives
 * up the content and sets m_closed, leaving the window in its parent and the manager's lists until
 * the manager's next update. showModal adds it to the manager's modal list, and draw then darkens
 * the screen before painting the window itself.
 */
#include "IGUI/Controls/CGUIWindow.h"

#include "IGUI/CGUIManager.h"
#include "IGUI/CUIRenderContext.h"
#include "IGUI/Controls/CUIPanel.h"

#include <algorithm>

namespace Orvane::Engine
{
    CGUIWindow::CGUIWindow(CGUIManager* manager)
        : CUIControl(manager), m_content(CRefPtr<CUIObject>::adopt(new CUIObject(manager)))
    {
        addChild(m_content.get());
        if (manager != nullptr)
        {
            manager->_addWindow(this);
        }
    }

    void CGUIWindow::addContentChild(CUIObject* child)
    {
        if (m_content)
        {
            m_content->addChild(child);
        }
    }

    void CGUIWindow::removeContentChild(CUIObject* child)
    {
        if (m_content)
        {
            m_content->removeChild(child);
        }
    }

    void CGUIWindow::close()
    {
        if (m_closed)
        {
            return;
        }
        m_closed = true;
        // Moving the content out leaves m_content empty, which the other methods test for, while
        // the local reference keeps the object alive through removeChild.
        CRefPtr<CUIObject> content = std::move(m_content);
        removeChild(content.get());
    }

    void CGUIWindow::showModal()
    {
        // m_modal is not reset here, so a window enters the modal list at most once, and the
        // manager's update needs to remove just one entry.
        if (m_modal)
        {
            return;
        }
        m_modal = true;
        if (CGUIManager* manager = getManager())
        {
            manager->_addModalWindow(this);
        }
        if (CUIObject* parent = getParent())
        {
            parent->bringChildToFront(this);
        }
    }

    void CGUIWindow::draw(CUIRenderContext* ctx)
    {
        CUIObject::draw(ctx);
        const SVec2DF& s = Size.getValue();
        CGUIManager* manager = getManager();
        if (m_modal && manager != nullptr)
        {
            const SVec2DF& root = manager->getRootPanel()->Size.getValue();
            ctx->setBrush(manager->getModalBrush());
            // The dimming must reach beyond the window's own clip, so the scissor is opened to the
            // root panel's size and the pushed clip restored afterwards.
            ctx->setScissorRect(0.0f, 0.0f, std::trunc(root.x), std::trunc(root.y));
            // The coordinates are relative to the window: at (500, 300) the fill spans -9500 to
            // 10500 across, so it covers the root wherever the window stands. It comes before the
            // background, which would otherwise be darkened too.
            ctx->fillRect(-10000.0f, -10000.0f, 10000.0f, 10000.0f);
            ctx->applyClipRect();
        }
        if (const CRefPtr<CUIBrush>& background = BackgroundBrush.getValue())
        {
            ctx->setBrush(background.get());
            ctx->fillRect(0.0f, 0.0f, s.x, s.y);
        }
        if (const CRefPtr<CUIBrush>& foreground = ForegroundBrush.getValue())
        {
            ctx->setBrush(foreground.get());
            ctx->drawLine(0.0f, 0.0f, s.x - 1.0f, 0.0f);
            ctx->drawLine(0.0f, 0.0f, 0.0f, s.y - 1.0f);
            ctx->drawLine(s.x - 1.0f, 0.0f, s.x - 1.0f, s.y - 1.0f);
            ctx->drawLine(0.0f, s.y - 1.0f, s.x, s.y - 1.0f);
        }
    }

    void CGUIWindow::onResize()
    {
        if (!m_content)
        {
            return;
        }
        const SVec2DF extent = m_content->getChildrenExtent();
        const SVec4DF& p = Padding.getValue();
        const SVec2DF& s = Size.getValue();
        const SVec2DF inner(s.x - (p.x + p.z), s.y - (p.y + p.w));
        m_content->Position.setValue(SVec2DF(p.x, p.y));
        // For a 300 by 200 window with padding 10 on each side and children reaching 400 by 100,
        // the content becomes 280 by 100: cut to the inner width, but no taller than its children.
        m_content->Size.setValue(SVec2DF(std::min(extent.x, inner.x), std::min(extent.y, inner.y)));
    }

    SVec2DF CGUIWindow::measure()
    {
        const SVec4DF& p = Padding.getValue();
        // A closed window has no content and measures as its padding alone.
        const SVec2DF extent = m_content ? m_content->getChildrenExtent() : SVec2DF(0.0f, 0.0f);
        return SVec2DF(extent.x + p.x + p.z, extent.y + p.y + p.w);
    }

    bool CGUIWindow::onMouseButtonDown(int button, int x, int y)
    {
        CUIObject::onMouseButtonDown(button, x, y);
        // Children have had the click by now. A window that may not take input still swallows it
        // but isn't raised, so it can't cover the modal window on top.
        if (_isInputAllowed())
        {
            if (CUIObject* parent = getParent())
            {
                parent->bringChildToFront(this);
            }
        }
        return true;
    }

    bool CGUIWindow::onMouseButtonUp(int button, int x, int y)
    {
        CUIObject::onMouseButtonUp(button, x, y);
        return true;
    }

    bool CGUIWindow::onMouseWheel(float delta)
    {
        CUIObject::onMouseWheel(delta);
        return true;
    }
} // namespace Orvane::Engine
