#pragma once

#include "IGUI/Controls/CUIControl.h"

#include <functional>

namespace Orvane::Engine
{
    // A control that clicks (on release, or on press with RaiseOnDown), shows its state in its
    // colours, and holds one content widget inside its padding.
    class CUIButton : public CUIControl
    {
    public:
        explicit CUIButton(CGUIManager* manager);

        // A text block centred both ways in the manager's default font.
        virtual void setText(const CString& text, float fontSize);
        virtual void setContent(CUIObject* content);

        void setOnClick(std::function<void(CUIButton*)>&& onClick);

        void draw(CUIRenderContext* ctx) override;
        void onResize() override;
        void setHover(bool hover, bool recursive) override;
        bool onMouseButtonDown(int button, int x, int y) override;
        bool onMouseButtonUp(int button, int x, int y) override;
        SVec2DF measure() override;

        std::function<void(CUIButton*)> m_onClick;
        CRefPtr<CUIObject> m_content;
        bool m_pressed = false;
        CUIPropertyValue<bool> RaiseOnDown;
        CUIPropertyValue<CRefPtr<CUIBrush>> NormalBackgroundBrush;
        CUIPropertyValue<CRefPtr<CUIBrush>> HoverBackgroundBrush;
        CUIPropertyValue<CRefPtr<CUIBrush>> ClickedBackgroundBrush;
        CUIPropertyValue<CRefPtr<CUIBrush>> NormalForegroundBrush;
        CUIPropertyValue<CRefPtr<CUIBrush>> HoverForegroundBrush;
        CUIPropertyValue<CRefPtr<CUIBrush>> ClickedForegroundBrush;

    private:
        // Picks the state's brush into the control's own brush property, dimmed while inactive.
        void _applyStateBrush(CUIPropertyValue<CRefPtr<CUIBrush>>& target,
                              const CUIPropertyValue<CRefPtr<CUIBrush>>& normal,
                              const CUIPropertyValue<CRefPtr<CUIBrush>>& hover,
                              const CUIPropertyValue<CRefPtr<CUIBrush>>& clicked);
    };
} // namespace Orvane::Engine
