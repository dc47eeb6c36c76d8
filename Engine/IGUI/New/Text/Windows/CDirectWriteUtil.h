#pragma once

#include "IGUI/New/TFlowDirection.h"
#include "IGUI/New/TFontStretch.h"
#include "IGUI/New/TFontStyle.h"
#include "IGUI/New/Text/SGlyphTypography.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "Platform/DWrite/DWrite.h"

namespace Orvane::Engine
{
    // The 43 OpenType features handed to shaping, shared by the layout state and the glyph runs
    // shaped with them.
    class CDirectWriteFontFeatures : public CReferenced
    {
    public:
        static constexpr std::uint32_t Count = 43;
        Platform::DWRITE_FONT_FEATURE m_features[Count] = {};
    };

    // Conversions between the engine's text enumerations and the text system's values.
    class CDirectWriteUtil
    {
    public:
        // Throws CNotSupportedException "Invalid flow direction." for other values.
        static Platform::DWRITE_READING_DIRECTION toReadingDirection(TFlowDirection direction);
        // Both directions throw CNotSupportedException "Invalid font style." for other values.
        static Platform::DWRITE_FONT_STYLE toFontStyle(TFontStyle style);
        static TFontStyle fromFontStyle(Platform::DWRITE_FONT_STYLE style);
        // Both directions throw CNotSupportedException "Invalid font stretch." for other values.
        static Platform::DWRITE_FONT_STRETCH toFontStretch(TFontStretch stretch);
        static TFontStretch fromFontStretch(Platform::DWRITE_FONT_STRETCH stretch);
        // Makes a new feature array from the settings and stores it in features. An enumeration value
        // outside its table throws CInvalidDataException and leaves features as it was.
        static void toFontFeatures(const SGlyphTypography& typography, CRefPtr<CDirectWriteFontFeatures>& features);
    };
} // namespace Orvane::Engine
