/*
 * Choices for a window's frame, state and resizing, and for a widget's visibility. Zeroed values
 * mean a frameless, normal, non-resizable window but a visible widget, so 0 is not "off"
 * throughout.
 */
#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // The frame of a UI window.
    enum class TUIWindowStyle : std::int32_t
    {
        None = 0,
        SingleBorder = 1,
        ThreeDBorder = 2,
        ToolWindow = 3,
    };

    enum class TUIWindowState : std::int32_t
    {
        Normal = 0,
        Minimized = 1,
        Maximized = 2,
    };

    enum class TUIWindowResizeMode : std::int32_t
    {
        NoResize = 0,
        CanMinimize = 1,
        CanResize = 2,
    };

    enum class TWidgetVisibility : std::int32_t
    {
        Visible = 0,
        Hidden = 1,
        Collapsed = 2,
    };
} // namespace Orvane::Engine
