#pragma once

#include "IGUI/CUIBrush.h"
#include "IGUI/Controls/CUIObject.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Types/CString.h"

#include <functional>

namespace Orvane::Engine
{
    class CUIToolTip;

    // A widget with colours inherited from its ancestors, inner padding, a hover function and a tool
    // tip shown after the cursor rests on it.
    class CUIControl : public CUIObject
    {
    public:
        explicit CUIControl(CGUIManager* manager);
        ~CUIControl() override;

        // The own brush, else the nearest control ancestor's own brush, else the shared default
        // (transparent black background, white foreground).
        virtual const CRefPtr<CUIBrush>& getBackgroundBrush() const;
        virtual const CRefPtr<CUIBrush>& getForegroundBrush() const;
        // A font size below 2^-23 takes the manager's default size.
        virtual void createToolTip(const CString& text, float fontSize);
        virtual void setToolTip(CUIToolTip* toolTip);
        virtual CRefPtr<CUIToolTip> getToolTip() const;

        void setOnHover(std::function<void(CUIControl*)>&& onHover);

        void setHover(bool hover, bool recursive) override;
        void update(float dt) override;
        bool onMouseMove(int x, int y) override;

        CUIPropertyValue<CRefPtr<CUIBrush>> BackgroundBrush;
        CUIPropertyValue<CRefPtr<CUIBrush>> ForegroundBrush;
        CRefPtr<CUIToolTip> m_toolTip;
        bool m_toolTipPending = false;
        int m_mouseX = 0;
        int m_mouseY = 0;
        float m_hoverTime = 0.0f;
        CUIPropertyValue<float> ToolTipDelay;
        CUIPropertyValue<SVec2DF> ToolTipOffset;
        // Left, top, right, bottom.
        CUIPropertyValue<SVec4DF> Padding;
        std::function<void(CUIControl*)> m_onHover;

    protected:
        // The cursor plus the offset, pushed back inside the root at its right and bottom edges.
        SVec2DF _toolTipPosition(const SVec2DF& size) const;
    };
} // namespace Orvane::Engine
