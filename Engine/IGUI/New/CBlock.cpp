/*
 * Registers the paragraph-level properties of text blocks and keeps their handles in CBlock's
 * static members. registerBlockProperties fills them in one pass, mostly through the small add
 * helper. CornerRadius goes through a function that other owner types can call too, and
 * FlowDirection is taken over from UIElement instead of being registered anew.
 */
#include "IGUI/New/CBlock.h"

#include "IGUI/New/CUIElement.h"

#include <bit>

namespace Orvane::Engine
{
    // These handles are null until registerBlockProperties has run.
    CRefPtr<CDependencyProperty<bool>> CBlock::IsHyphenationEnabledProperty;
    CRefPtr<CDependencyProperty<SThickness<float>>> CBlock::MarginProperty;
    CRefPtr<CDependencyProperty<SThickness<float>>> CBlock::PaddingProperty;
    CRefPtr<CDependencyProperty<SThickness<float>>> CBlock::BorderThicknessProperty;
    CRefPtr<CDependencyProperty<SCornerRadius>> CBlock::CornerRadiusProperty;
    CRefPtr<CDependencyProperty<CRefPtr<CBrush>>> CBlock::BorderBrushProperty;
    CRefPtr<CDependencyProperty<TTextAlignment>> CBlock::TextAlignmentProperty;
    CRefPtr<CDependencyProperty<TFlowDirection>> CBlock::FlowDirectionProperty;
    CRefPtr<CDependencyProperty<float>> CBlock::LineHeightProperty;
    CRefPtr<CDependencyProperty<TLineStackingStrategy>> CBlock::LineStackingStrategyProperty;

    namespace BlockRegistration
    {
        constexpr const char* C_OWNER = "Orvane.Engine.Block";

        // T is deduced from the default value alone, so that value's type must be the property's
        // type exactly: false gives a bool property, and LineHeight needs a float.
        template <typename T>
        CRefPtr<CDependencyProperty<T>> add(const char* name, std::int32_t flags, T defaultValue,
                                            std::int32_t registerFlag)
        {
            return CDependencyProperty<T>::registerProperty(
                name, C_OWNER, make_property_metadata<T>(flags, nullptr, std::move(defaultValue)), registerFlag);
        }
    } // namespace BlockRegistration

    // Registers a new property for the given owner on each call, unlike addOwner, which shares an
    // existing one.
    CRefPtr<CDependencyProperty<SCornerRadius>> registerCornerRadiusProperty(const char* ownerTypeName)
    {
        return CDependencyProperty<SCornerRadius>::registerProperty(
            "CornerRadius", ownerTypeName, make_property_metadata<SCornerRadius>(8, nullptr, SCornerRadius()), 0);
    }

    void registerBlockProperties()
    {
        using BlockRegistration::add;
        CBlock::IsHyphenationEnabledProperty = add("IsHyphenationEnabled", 11, false, 1);
        CBlock::MarginProperty = add("Margin", 2, SThickness<float>(), 0);
        CBlock::PaddingProperty = add("Padding", 2, SThickness<float>(), 0);
        CBlock::BorderThicknessProperty = add("BorderThickness", 2, SThickness<float>(), 0);
        CBlock::CornerRadiusProperty = registerCornerRadiusProperty(BlockRegistration::C_OWNER);
        CBlock::BorderBrushProperty = add("BorderBrush", 8, CRefPtr<CBrush>(), 0);
        CBlock::TextAlignmentProperty = add("TextAlignment", 11, TTextAlignment::Left, 0);
        // Goes through UIElement's handle, which is null until UIElement's own registration has
        // run.
        CBlock::FlowDirectionProperty = CUIElement::FlowDirectionProperty->addOwner(
            BlockRegistration::C_OWNER,
            make_property_metadata<TFlowDirection>(0, nullptr, TFlowDirection::LeftToRight));
        // The bit pattern is a NaN, so the default compares unequal to every number and to itself;
        // test for it with isnan, not with ==.
        CBlock::LineHeightProperty = add("LineHeight", 11, std::bit_cast<float>(0xFFC00000u), 1);
        CBlock::LineStackingStrategyProperty =
            add("LineStackingStrategy", 11, TLineStackingStrategy::MaxHeight, 1);
    }
} // namespace Orvane::Engine
