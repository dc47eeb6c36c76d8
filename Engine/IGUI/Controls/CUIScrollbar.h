#pragma once

#include "IGUI/Controls/CUIControl.h"

#include <cstdint>
#include <functional>

namespace Orvane::Engine
{
    class CUIButton;

    enum class TControlFlowDirection : std::int32_t
    {
        Horizontal = 0,
        // Every non-zero value acts as vertical.
        Vertical = 1,
    };

    // A bar with a back and a forward arrow button, a track and a thumb. ScrollPos stays within
    // [min, max - ScrollSize] of ScrollRange (min when the range is shorter); the scroll function
    // runs after every change. Scrolled by the arrows (held ones repeat), by track clicks a page at a
    // time, by dragging the thumb (the manager captures the bar) and by the wheel through its panel.
    class CUIScrollbar : public CUIControl
    {
    public:
        // The arrows are read from "$UI/Chevron*.svg"; a missing file throws.
        CUIScrollbar(CGUIManager* manager, TControlFlowDirection direction);

        // Called by the manager on every mouse move while this bar is captured.
        virtual void onDrag(int x, int y);
        virtual void scrollForward(float amount);
        virtual void scrollBackward(float amount);

        void setOnScroll(std::function<void(CUIScrollbar*)>&& onScroll);

        void draw(CUIRenderContext* ctx) override;
        void onResize() override;
        void setHover(bool hover, bool recursive) override;
        void update(float dt) override;
        bool onMouseButtonDown(int button, int x, int y) override;
        bool onMouseButtonUp(int button, int x, int y) override;
        bool onMouseMove(int x, int y) override;

        bool isVertical() const { return FlowDirection.getValue() != TControlFlowDirection::Horizontal; }

        // Track and thumb in the bar's own coordinates.
        struct SGeometry
        {
            SVec2DF trackStart;
            SVec2DF trackEnd;
            SVec2DF thumbStart;
            SVec2DF thumbEnd;
        };
        SGeometry computeGeometry() const;

        std::function<void(CUIScrollbar*)> m_onScroll;
        CUIPropertyValue<TControlFlowDirection> FlowDirection;
        CUIPropertyValue<float> ScrollingPageThreshold;
        CRefPtr<CUIButton> m_backButton;
        CRefPtr<CUIButton> m_forwardButton;
        CUIPropertyValue<SVec2DF> ScrollRange;
        CUIPropertyValue<float> ScrollPos;
        CUIPropertyValue<float> ScrollSize;
        CUIPropertyValue<float> ScrollDelay;
        CUIPropertyValue<float> ScrollFreq;
        CUIPropertyValue<float> ScrollSizeRatio;
        float m_repeatTime = 0.0f;
        bool m_repeating = false;
        bool m_dragging = false;
        float m_dragOffset = 0.0f;

    private:
        // Keeps ScrollPos within the range (the lower bound only when asked), then tells the user.
        void _clamp(bool lower);
        // Auto-repeat of a held arrow.
        void _repeat(float dt, bool forward);
        float _arrowStep() const { return ScrollSizeRatio.getValue() * ScrollSize.getValue(); }
    };
} // namespace Orvane::Engine
