#pragma once

#include "IGUI/New/Text/CGlyphFont.h"
#include "IGUI/New/Text/SGlyphTypography.h"
#include "IKernel/Patterns/CRefPtr.h"

#include <cstdint>

namespace Orvane::Engine
{
    // One formatted span of a paragraph.
    struct SGlyphRunProperties
    {
        // Empty: the paragraph's default font.
        CRefPtr<CGlyphFont> font;
        // Carried into the runs for the caller, unread.
        CRefPtr<CReferenced> reference1;
        CRefPtr<CReferenced> reference2;
        std::uint32_t textStart = 0;
        std::uint32_t textLength = 0;
        float fontEmSize = 0.0f;
        SGlyphTypography typography;
        std::uint8_t settings[4] = {};
    };

    // The settings of a whole paragraph.
    struct SGlyphParagraphProperties
    {
        static constexpr int FlowDirectionByte = 1;
        static constexpr int WrappingByte = 3;
        static constexpr int TrimmingByte = 4;

        // For spans without a font and for runs the formatter adds.
        CRefPtr<CGlyphFont> defaultFont;
        CRefPtr<CReferenced> reference1;
        CRefPtr<CReferenced> reference2;
        float fontEmSize = 0.0f;
        std::uint32_t value = 0;
        SGlyphTypography typography;
        // Byte 1 flow direction, byte 3 wrapping (0 at break opportunities, 1 none, 2 at any cluster),
        // byte 4 trimming (0 none, 1 character ellipsis, 2 word ellipsis); the others are the caller's.
        std::uint8_t settings[8] = {};
    };
} // namespace Orvane::Engine
