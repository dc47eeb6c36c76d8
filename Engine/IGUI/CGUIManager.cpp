/*
 * Builds the parts the GUI draws with, hands input to the root panel, and keeps the lists that
 * decide how long a window stays and whether it may take input. Windows enter through _addWindow
 * and _addModalWindow; closing one only raises its flag, and the next update takes it out of its
 * parent and both lists. The modal list works as a stack whose last entry owns the input. A
 * captured scrollbar gets mouse moves before the root panel does, until a mouse button is
 * released.
 */
#include "IGUI/CGUIManager.h"

#include "IGUI/CUIRenderContext.h"
#include "IGUI/Controls/CGUIWindow.h"
#include "IGUI/Controls/CUIPanel.h"
#include "IGUI/Controls/CUIScrollbar.h"
#include "IGUI/Controls/CUIToolTip.h"
#include "IGUI/Path/CUISvgCache.h"
#include "IGUI/Text/CUIFontManager.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"

namespace Orvane::Engine
{
    CGUIManager::CGUIManager(C3DRenderer* renderer, const CString& defaultFontFace) : m_renderer(renderer)
    {
        m_fontManager = CRefPtr<CUIFontManager>::adopt(new CUIFontManager(defaultFontFace));
        m_renderContext = CRefPtr<CUIRenderContext>::adopt(new CUIRenderContext(renderer));
        m_svgCache = CRefPtr<CUISvgCache>::adopt(new CUISvgCache());
        // The panel receives this while the constructor is still running, so the fonts, render
        // context and SVG cache are created first and their getters already answer.
        m_rootPanel = CRefPtr<CUIPanel>::adopt(new CUIPanel(this));
        m_rootPanel->Padding.setValue(SVec4DF(0.0f, 0.0f, 0.0f, 0.0f));
        m_rootPanel->Position.setValue(SVec2DF(0.0f, 0.0f));
        m_rootPanel->Size.setValue(SVec2DF(RootWidth, RootHeight));
        m_modalBrush = CRefPtr<CUIBrush>::adopt(new CUIBrush(SVec4DF(0.0f, 0.0f, 0.0f, 0.75f)));
    }

    CGUIManager::~CGUIManager()
    {
        m_svgCache = nullptr;
        m_rootPanel = nullptr;
        m_renderContext = nullptr;
        m_fontManager = nullptr;
        m_modalBrush = nullptr;
        // Goes through the setter rather than a plain reset, so the scrollbar's m_dragging flag is
        // cleared even if something else still holds the scrollbar.
        setCapturedScrollbar(nullptr);
        m_modalWindows.clear();
        m_windows.clear();
        m_toolTip = nullptr;
        m_renderer.reset();
    }

    void CGUIManager::update(float dt)
    {
        m_rootPanel->update(dt);
        for (std::uint64_t i = 0; i < m_windows.getSize();)
        {
            // This reference keeps the window alive while its parent and both lists let go of it.
            CRefPtr<CGUIWindow> window = m_windows[i];
            if (!window->isClosed())
            {
                ++i;
                continue;
            }
            window->removeFromParent();
            for (std::uint64_t m = 0; m < m_modalWindows.getSize(); ++m)
            {
                if (m_modalWindows[m].get() == window.get())
                {
                    m_modalWindows.removeAt(m);
                    break;
                }
            }
            // The index stays put because removal brings the next window into this slot: with A,
            // B, C and B closed, i remains 1 and C is examined next.
            m_windows.removeAt(i);
        }
    }

    bool CGUIManager::onChar(std::uint32_t code)
    {
        return m_rootPanel->onChar(code);
    }

    bool CGUIManager::onKeyDown(std::uint32_t code)
    {
        return m_rootPanel->onKeyDown(code);
    }

    bool CGUIManager::onKeyUp(std::uint32_t code)
    {
        return m_rootPanel->onKeyUp(code);
    }

    bool CGUIManager::onMouseWheel(float delta)
    {
        return m_rootPanel->onMouseWheel(delta);
    }

    bool CGUIManager::onMouseButtonDown(int button, int x, int y)
    {
        return m_rootPanel->onMouseButtonDown(button, x, y);
    }

    bool CGUIManager::onMouseButtonUp(int button, int x, int y)
    {
        if (m_capturedScrollbar)
        {
            setCapturedScrollbar(nullptr);
        }
        return m_rootPanel->onMouseButtonUp(button, x, y);
    }

    bool CGUIManager::onMouseMove(int x, int y)
    {
        if (m_capturedScrollbar)
        {
            // Held: the drag may end and release the capture's reference.
            CRefPtr<CUIScrollbar> captured = m_capturedScrollbar;
            captured->onDrag(x, y);
        }
        return m_rootPanel->onMouseMove(x, y);
    }

    bool CGUIManager::isInputAllowed(const CUIObject* object) const
    {
        if (m_modalWindows.isEmpty())
        {
            return true;
        }
        for (const CUIObject* current = object; current != nullptr; current = current->getParent())
        {
            if (const auto* window = dynamic_cast<const CGUIWindow*>(current))
            {
                // The nearest enclosing window decides. If A and then B were shown modally, a
                // button inside A stops the walk at A, which is not the last entry, so it is
                // refused.
                return m_modalWindows[m_modalWindows.getSize() - 1].get() == window;
            }
        }
        // No window encloses the object, so an open modal window shuts it out. A null object ends
        // here too.
        return false;
    }

    void CGUIManager::setToolTip(CUIToolTip* toolTip)
    {
        m_toolTip = toolTip;
    }

    void CGUIManager::setCapturedScrollbar(CUIScrollbar* scrollbar)
    {
        if (m_capturedScrollbar)
        {
            // The old flag is cleared before the assignment can release that scrollbar, and before
            // the new flag is set, so capturing the same scrollbar again leaves it dragging.
            m_capturedScrollbar->m_dragging = false;
        }
        m_capturedScrollbar = scrollbar;
        if (scrollbar != nullptr)
        {
            scrollbar->m_dragging = true;
        }
    }

    void CGUIManager::setRootPosition(float x, float y)
    {
        m_rootPanel->Position.setValue(SVec2DF(x, y));
    }

    void CGUIManager::_addWindow(CGUIWindow* window)
    {
        m_windows.add(CRefPtr<CGUIWindow>(window));
    }

    void CGUIManager::_addModalWindow(CGUIWindow* window)
    {
        m_modalWindows.add(CRefPtr<CGUIWindow>(window));
    }
} // namespace Orvane::Engine
