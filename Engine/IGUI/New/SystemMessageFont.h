#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // The system message font, the default of the text properties. Each reads the system's
    // non-client metrics and throws COrvaneException when they cannot be read.
    float getSystemMessageFontSize();
    bool isSystemMessageFontItalic();
    std::int32_t getSystemMessageFontWeight();
    // A logical font height in device-independent pixels at the screen's vertical DPI; 11 without
    // a screen or DPI.
    float logicalHeightToDips(std::int32_t height);
} // namespace Orvane::Engine
