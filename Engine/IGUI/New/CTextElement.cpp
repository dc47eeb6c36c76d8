/*
 * Registers the typographic properties that other text types can then add themselves to as owners.
 * Weight, style, size and family take their defaults from the system message font, read once while
 * registerTextElementProperties runs, so a later change of that font does not reach them. The
 * Color property must already exist, because a solid brush is made here as the default foreground.
 */
#include "IGUI/New/CTextElement.h"

#include "IGUI/New/CSolidColorBrush.h"
#include "IGUI/New/SystemMessageFont.h"

namespace Orvane::Engine
{
    CRefPtr<CDependencyProperty<unsigned int>> CTextElement::FontWeightProperty;
    CRefPtr<CDependencyProperty<TFontStyle>> CTextElement::FontStyleProperty;
    CRefPtr<CDependencyProperty<TFontStretch>> CTextElement::FontStretchProperty;
    CRefPtr<CDependencyProperty<float>> CTextElement::FontSizeProperty;
    CRefPtr<CDependencyProperty<CRefPtr<CBrush>>> CTextElement::ForegroundProperty;
    CRefPtr<CDependencyProperty<CRefPtr<CBrush>>> CTextElement::BackgroundProperty;
    CRefPtr<CDependencyProperty<CRefPtr<CFontFamily>>> CTextElement::FontFamilyProperty;

    namespace TextElementRegistration
    {
        constexpr const char* C_OWNER = "Orvane.Engine.TextElement";

        template <typename T>
        CRefPtr<CDependencyProperty<T>> add(const char* name, const CRefPtr<CPropertyMetadata<T>>& metadata,
                                            std::int32_t registerFlag)
        {
            // In the calls below registerFlag goes with bit 0 of the metadata's flags: 1 for the
            // inherited properties, 0 for Background. Change the two together.
            return CDependencyProperty<T>::registerProperty(name, C_OWNER, metadata, registerFlag);
        }
    } // namespace TextElementRegistration

    void registerTextElementProperties()
    {
        using TextElementRegistration::add;
        // Flags 11 are 8 + 2 + 1; the 1 makes the value inherited from the parent object.
        CTextElement::FontWeightProperty = add(
            "FontWeight",
            make_property_metadata<unsigned int>(11, nullptr,
                                                 static_cast<unsigned int>(getSystemMessageFontWeight())),
            1);
        CTextElement::FontStyleProperty = add(
            "FontStyle",
            make_property_metadata<TFontStyle>(11, nullptr,
                                               isSystemMessageFontItalic() ? TFontStyle::Italic : TFontStyle::Normal),
            1);
        // Stretch is the one font property here whose default is fixed and not read from the
        // system font.
        CTextElement::FontStretchProperty =
            add("FontStretch", make_property_metadata<TFontStretch>(11, nullptr, TFontStretch::Normal), 1);
        CTextElement::FontSizeProperty =
            add("FontSize", make_property_metadata<float>(11, nullptr, getSystemMessageFontSize()), 1);

        // Every element without a Foreground of its own shares this one brush.
        CRefPtr<CBrush> black = make_dependency_object<CSolidColorBrush>(SColorF(0.0f, 0.0f, 0.0f, 1.0f));
        // The lambda holds its own reference, so the brush outlives this function. Flags 9 are 8 +
        // 1: inherited like the font properties, but without the 2 that they carry.
        auto foreground = CRefPtr<CPropertyMetadata<CRefPtr<CBrush>>>::adopt(new CPropertyMetadata<CRefPtr<CBrush>>(
            9, [black](CRefPtr<CBrush>& value) { value = black; }, [](CRefPtr<CBrush>&) {}, nullptr));
        CTextElement::ForegroundProperty = add("Foreground", foreground, 1);
        // The default is an empty reference, so readers of Background must expect no brush. Flags
        // 8 lack the inherit bit, so a parent's background is not taken over.
        CTextElement::BackgroundProperty =
            add("Background", make_property_metadata<CRefPtr<CBrush>>(8, nullptr, CRefPtr<CBrush>()), 0);

        auto family = CRefPtr<CFontFamily>::adopt(new CFontFamily(getSystemMessageFontFaceName()));
        // Every default value refers to this one family object, which the metadata keeps alive.
        CTextElement::FontFamilyProperty =
            add("FontFamily", make_property_metadata<CRefPtr<CFontFamily>>(11, nullptr, std::move(family)), 1);
    }
} // namespace Orvane::Engine
