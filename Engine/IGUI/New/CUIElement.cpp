/*
 * Creates the common layout properties and stores them in the static pointers of CUIElement. The
 * pointers start out null; registerUIElementProperties builds metadata with flags and a default
 * for each one, registers it under one owner name and keeps the result. Code that uses a property
 * therefore has to run after that call.
 */
#include "IGUI/New/CUIElement.h"

#include <bit>
#include <cstdint>
#include <limits>

namespace Orvane::Engine
{
    CRefPtr<CDependencyProperty<float>> CUIElement::WidthProperty;
    CRefPtr<CDependencyProperty<float>> CUIElement::HeightProperty;
    CRefPtr<CDependencyProperty<float>> CUIElement::MaxWidthProperty;
    CRefPtr<CDependencyProperty<float>> CUIElement::MaxHeightProperty;
    CRefPtr<CDependencyProperty<float>> CUIElement::MinWidthProperty;
    CRefPtr<CDependencyProperty<float>> CUIElement::MinHeightProperty;
    CRefPtr<CDependencyProperty<CString>> CUIElement::NameProperty;
    CRefPtr<CDependencyProperty<SThickness<float>>> CUIElement::MarginProperty;
    CRefPtr<CDependencyProperty<TUIHorizontalAlignment>> CUIElement::HorizontalAlignmentProperty;
    CRefPtr<CDependencyProperty<TUIVerticalAlignment>> CUIElement::VerticalAlignmentProperty;
    CRefPtr<CDependencyProperty<CRefPtr<CResourceDictionary>>> CUIElement::ResourcesProperty;
    CRefPtr<CDependencyProperty<TFlowDirection>> CUIElement::FlowDirectionProperty;

    namespace UIElementRegistration
    {
        constexpr const char* C_OWNER = "Orvane.Engine.UIElement";

        // T is deduced from the metadata, so the metadata given must have the same value type as
        // the static that receives the result.
        template <typename T>
        CRefPtr<CDependencyProperty<T>> add(const char* name, const CRefPtr<CPropertyMetadata<T>>& metadata)
        {
            return CDependencyProperty<T>::registerProperty(name, C_OWNER, metadata, 0);
        }

        // Metadata whose create callback holds the default, built without the helper.
        template <typename T>
        CRefPtr<CPropertyMetadata<T>> holding(std::int32_t flags, T defaultValue)
        {
            // The callback captures its own copy of the default and writes it into the value it is
            // handed, so nothing refers to the argument after this returns. The second callback
            // has nothing to do, and the null means no changed callback.
            return CRefPtr<CPropertyMetadata<T>>::adopt(new CPropertyMetadata<T>(
                flags, [defaultValue](T& value) { value = defaultValue; }, [](T&) {}, nullptr));
        }
    } // namespace UIElementRegistration

    void registerUIElementProperties()
    {
        using namespace UIElementRegistration;
        // A NaN default marks a size nobody has set, which no ordinary number could do, as 0 is a
        // valid width. NaN compares unequal even to itself, so a test for it needs isnan and not
        // ==. The bit cast fixes the exact bit pattern.
        const float notANumber = std::bit_cast<float>(0xFFC00000u);
        const float infinite = std::numeric_limits<float>::infinity();
        CUIElement::WidthProperty = add("Width", make_property_metadata<float>(14, nullptr, notANumber));
        CUIElement::HeightProperty = add("Height", make_property_metadata<float>(14, nullptr, notANumber));
        // Infinity as the maximum means no limit: the smaller of 250 and infinity is 250. Together
        // with the minimum of 0 below, the defaults leave a non-negative size as it is.
        CUIElement::MaxWidthProperty = add("MaxWidth", make_property_metadata<float>(14, nullptr, infinite));
        CUIElement::MaxHeightProperty = add("MaxHeight", make_property_metadata<float>(14, nullptr, infinite));
        CUIElement::MinWidthProperty = add("MinWidth", make_property_metadata<float>(14, nullptr, 0.0f));
        CUIElement::MinHeightProperty = add("MinHeight", make_property_metadata<float>(14, nullptr, 0.0f));
        CUIElement::NameProperty = add("Name", make_property_metadata<CString>(0, nullptr, CString()));
        CUIElement::MarginProperty =
            add("Margin", make_property_metadata<SThickness<float>>(6, nullptr, SThickness<float>()));
        CUIElement::HorizontalAlignmentProperty =
            add("HorizontalAlignment", holding(4, TUIHorizontalAlignment::Stretch));
        CUIElement::VerticalAlignmentProperty = add("VerticalAlignment", holding(4, TUIVerticalAlignment::Stretch));
        // The default is a null dictionary, so code reading Resources has to expect null. The
        // typed empty pointer is needed because T is deduced from it; a bare nullptr would give
        // the wrong type.
        CUIElement::ResourcesProperty = add("Resources", holding(14, CRefPtr<CResourceDictionary>()));
        CUIElement::FlowDirectionProperty =
            add("FlowDirection", make_property_metadata<TFlowDirection>(33, nullptr, TFlowDirection::LeftToRight));
    }
} // namespace Orvane::Engine
