#pragma once

#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    // The system message font, the default of the text properties. Each reads the system's
    // non-client metrics and throws COrvaneException when they cannot be read.
    float getSystemMessageFontSize();
    bool isSystemMessageFontItalic();
    std::int32_t getSystemMessageFontWeight();
    // The face name of the message font.
    CString getSystemMessageFontFaceName();
    // A logical font height in device-independent pixels at the screen's vertical DPI; 11 without
    // a screen or DPI.
    float logicalHeightToDips(std::int32_t height);
} // namespace Orvane::Engine
