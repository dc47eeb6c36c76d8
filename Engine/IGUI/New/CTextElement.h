#pragma once

#include "IGUI/New/CBrush.h"
#include "IGUI/New/CDependencyProperty.h"
#include "IGUI/New/CFontFamily.h"
#include "IGUI/New/TFontStretch.h"
#include "IGUI/New/TFontStyle.h"

namespace Orvane::Engine
{
    // The typographic properties of text; all but Background are inherited.
    class CTextElement
    {
    public:
        static CRefPtr<CDependencyProperty<unsigned int>> FontWeightProperty;
        static CRefPtr<CDependencyProperty<TFontStyle>> FontStyleProperty;
        static CRefPtr<CDependencyProperty<TFontStretch>> FontStretchProperty;
        static CRefPtr<CDependencyProperty<float>> FontSizeProperty;
        static CRefPtr<CDependencyProperty<CRefPtr<CBrush>>> ForegroundProperty;
        static CRefPtr<CDependencyProperty<CRefPtr<CBrush>>> BackgroundProperty;
        static CRefPtr<CDependencyProperty<CRefPtr<CFontFamily>>> FontFamilyProperty;
    };

    // Owner "Orvane.Engine.TextElement". The defaults of weight, style, size and family are the
    // system message font's at this moment; SolidColorBrush must be registered first.
    void registerTextElementProperties();
} // namespace Orvane::Engine
