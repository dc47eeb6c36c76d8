#pragma once
// The optional window copy of presents: only built when X11 is available, and only used when a display
// can be opened.

#include "Platform/D3D11/Descs.h"

namespace Orvane::D3D11
{
    bool x11WindowSize(WindowHandle window, std::uint32_t& width, std::uint32_t& height);
    // Puts BGRA pixels (rows top to bottom) into the window.
    bool x11PutImage(WindowHandle window, std::uint32_t width, std::uint32_t height, const std::uint8_t* bgra);
} // namespace Orvane::D3D11
