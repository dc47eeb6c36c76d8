#pragma once

#include "IGUI/CUIBrush.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C3DRenderer;
    class CGUIWindow;
    class CUIFontManager;
    class CUIObject;
    class CUIPanel;
    class CUIRenderContext;
    class CUIScrollbar;
    class CUISvgCache;
    class CUIToolTip;

    // The root of the classic GUI: the root panel every screen hangs from, the render context, the
    // fonts and SVG images, the windows with their modal order, the tool tip on screen and the
    // scrollbar being dragged. The client updates it once a frame, forwards input to it, and draws
    // the root panel, then the current tool tip, then finishes the render context.
    class CGUIManager : public CReferenced
    {
    public:
        static constexpr float RootWidth = 1920.0f;
        static constexpr float RootHeight = 1080.0f;

        CGUIManager(C3DRenderer* renderer, const CString& defaultFontFace);
        ~CGUIManager() override;
        CGUIManager(const CGUIManager&) = delete;
        CGUIManager& operator=(const CGUIManager&) = delete;

        // Updates the tree, then drops the windows closed since the last update.
        virtual void update(float dt);

        // Each answers true when the GUI consumed the event.
        virtual bool onChar(std::uint32_t code);
        virtual bool onKeyDown(std::uint32_t code);
        virtual bool onKeyUp(std::uint32_t code);
        virtual bool onMouseWheel(float delta);
        virtual bool onMouseButtonDown(int button, int x, int y);
        // Any release ends a thumb drag first.
        virtual bool onMouseButtonUp(int button, int x, int y);
        // The dragged scrollbar sees every move first, wherever the cursor is.
        virtual bool onMouseMove(int x, int y);
        // While a modal window is open, only what lies inside the topmost one takes input.
        virtual bool isInputAllowed(const CUIObject* object) const;

        // Null drops the current tool tip; no tool tip's visibility changes here.
        void setToolTip(CUIToolTip* toolTip);
        void setCapturedScrollbar(CUIScrollbar* scrollbar);
        void setRootPosition(float x, float y);

        C3DRenderer* getRenderer() const { return m_renderer.get(); }
        CUIPanel* getRootPanel() const { return m_rootPanel.get(); }
        CUIRenderContext* getRenderContext() const { return m_renderContext.get(); }
        CUIFontManager* getFontManager() const { return m_fontManager.get(); }
        CUISvgCache* getSvgCache() const { return m_svgCache.get(); }
        CUIToolTip* getToolTip() const { return m_toolTip.get(); }
        CUIScrollbar* getCapturedScrollbar() const { return m_capturedScrollbar.get(); }
        CUIBrush* getModalBrush() const { return m_modalBrush.get(); }
        float getDefaultFontSize() const { return m_defaultFontSize; }
        const CArray<CRefPtr<CGUIWindow>>& getWindows() const { return m_windows; }
        const CArray<CRefPtr<CGUIWindow>>& getModalWindows() const { return m_modalWindows; }

        // Windows enter the list when created and the modal list when shown modally.
        void _addWindow(CGUIWindow* window);
        void _addModalWindow(CGUIWindow* window);

    private:
        CWeakPtr<C3DRenderer> m_renderer;
        CRefPtr<CUIRenderContext> m_renderContext;
        CRefPtr<CUIToolTip> m_toolTip;
        CRefPtr<CUIPanel> m_rootPanel;
        CArray<CRefPtr<CGUIWindow>> m_windows;
        CArray<CRefPtr<CGUIWindow>> m_modalWindows;
        CRefPtr<CUIFontManager> m_fontManager;
        float m_defaultFontSize = 24.0f;
        CRefPtr<CUIScrollbar> m_capturedScrollbar;
        CRefPtr<CUISvgCache> m_svgCache;
        CRefPtr<CUIBrush> m_modalBrush;
    };
} // namespace Orvane::Engine
