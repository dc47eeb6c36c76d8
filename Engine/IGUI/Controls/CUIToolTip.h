#pragma once

#include "IGUI/Controls/CUIControl.h"

namespace Orvane::Engine
{
    // The small panel of text a control shows near the cursor. It belongs to no parent: its Position
    // is in root coordinates and the GUI pass draws the current one after the tree. It always takes
    // the size of its content.
    class CUIToolTip : public CUIControl
    {
    public:
        explicit CUIToolTip(CGUIManager* manager) : CUIControl(manager) {}

        // A text block, left-aligned and centred vertically, in the manager's default font.
        virtual void setText(const CString& text, float fontSize);
        virtual void setContent(CUIObject* content);

        void draw(CUIRenderContext* ctx) override;
        void onResize() override;
        SVec2DF measure() override;

        CRefPtr<CUIObject> m_content;
    };
} // namespace Orvane::Engine
