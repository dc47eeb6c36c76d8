#pragma once

#include "IGUI/New/CBrush.h"
#include "IGUI/New/CDependencyProperty.h"
#include "IGUI/New/SCornerRadius.h"
#include "IGUI/New/SThickness.h"
#include "IGUI/New/TFlowDirection.h"
#include "IGUI/New/TTextAlignment.h"

namespace Orvane::Engine
{
    // The paragraph-level properties of text blocks.
    class CBlock
    {
    public:
        static CRefPtr<CDependencyProperty<bool>> IsHyphenationEnabledProperty;
        static CRefPtr<CDependencyProperty<SThickness<float>>> MarginProperty;
        static CRefPtr<CDependencyProperty<SThickness<float>>> PaddingProperty;
        static CRefPtr<CDependencyProperty<SThickness<float>>> BorderThicknessProperty;
        static CRefPtr<CDependencyProperty<SCornerRadius>> CornerRadiusProperty;
        static CRefPtr<CDependencyProperty<CRefPtr<CBrush>>> BorderBrushProperty;
        static CRefPtr<CDependencyProperty<TTextAlignment>> TextAlignmentProperty;
        // UIElement's FlowDirection with Block as a second owner: one value for both.
        static CRefPtr<CDependencyProperty<TFlowDirection>> FlowDirectionProperty;
        static CRefPtr<CDependencyProperty<float>> LineHeightProperty;
        static CRefPtr<CDependencyProperty<TLineStackingStrategy>> LineStackingStrategyProperty;
    };

    // Owner "Orvane.Engine.Block"; UIElement's properties must be registered first.
    void registerBlockProperties();

    // CornerRadius (all 0, flags 8) for an owner type; borders use the same step.
    CRefPtr<CDependencyProperty<SCornerRadius>> registerCornerRadiusProperty(const char* ownerTypeName);
} // namespace Orvane::Engine
