#pragma once

#include "IGUI/Controls/CUIControl.h"

namespace Orvane::Engine
{
    class CUIScrollbar;

    // A rectangle whose children live in a content object inside a clipping viewport. Optional
    // scrollbars, made when first wanted, move the content; the wheel scrolls the vertical one while
    // the panel is hovered. Users add children with addContent, not addChild.
    class CUIPanel : public CUIControl
    {
    public:
        explicit CUIPanel(CGUIManager* manager);

        // Sizes the content to its children and gives the scrollbars their range and page.
        virtual void updateContentExtent();
        virtual void addContent(CUIObject* child);
        virtual void removeContent(CUIObject* child);
        virtual void clearContent();

        void draw(CUIRenderContext* ctx) override;
        void layout() override;
        void onResize() override;
        bool onMouseWheel(float delta) override;

        CUIPropertyValue<bool> HasHorizontalScrollbar;
        CUIPropertyValue<bool> HasVerticalScrollbar;
        CUIPropertyValue<float> ScrollbarThickness;
        CRefPtr<CUIScrollbar> m_horizontalScrollbar;
        CRefPtr<CUIScrollbar> m_verticalScrollbar;
        CRefPtr<CUIObject> m_viewport;
        CRefPtr<CUIObject> m_content;
    };
} // namespace Orvane::Engine
