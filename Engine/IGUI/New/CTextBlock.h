#pragma once

#include "IGUI/New/CBrush.h"
#include "IGUI/New/CDependencyProperty.h"
#include "IGUI/New/CFontFamily.h"
#include "IGUI/New/SThickness.h"
#include "IGUI/New/TFontStretch.h"
#include "IGUI/New/TFontStyle.h"
#include "IGUI/New/TTextAlignment.h"
#include "IGUI/New/TTextLayout.h"

namespace Orvane::Engine
{
    // The text block's properties: TextElement's and Block's with TextBlock as another owner, and two of its
    // own. No object of the type is made.
    class CTextBlock
    {
    public:
        static CRefPtr<CDependencyProperty<unsigned int>> FontWeightProperty;
        static CRefPtr<CDependencyProperty<TFontStyle>> FontStyleProperty;
        static CRefPtr<CDependencyProperty<TFontStretch>> FontStretchProperty;
        static CRefPtr<CDependencyProperty<float>> FontSizeProperty;
        static CRefPtr<CDependencyProperty<CRefPtr<CBrush>>> ForegroundProperty;
        static CRefPtr<CDependencyProperty<CRefPtr<CBrush>>> BackgroundProperty;
        static CRefPtr<CDependencyProperty<CRefPtr<CFontFamily>>> FontFamilyProperty;
        static CRefPtr<CDependencyProperty<float>> LineHeightProperty;
        static CRefPtr<CDependencyProperty<TLineStackingStrategy>> LineStackingStrategyProperty;
        static CRefPtr<CDependencyProperty<SThickness<float>>> PaddingProperty;
        static CRefPtr<CDependencyProperty<TTextAlignment>> TextAlignmentProperty;
        static CRefPtr<CDependencyProperty<TTextTrimming>> TextTrimmingProperty;
        static CRefPtr<CDependencyProperty<TTextWrapping>> TextWrappingProperty;
        static CRefPtr<CDependencyProperty<bool>> IsHyphenationEnabledProperty;
    };

    // Owner "Orvane.Engine.TextBlock"; TextElement's and Block's properties must be registered first. The
    // font defaults are the system message font's at this moment.
    void registerTextBlockProperties();
} // namespace Orvane::Engine
