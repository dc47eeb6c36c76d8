/*
 * Gives the text block its properties, mostly by adding it as an owner to those of CTextElement
 * and CBlock, each time with fresh metadata, so a default or flag here can differ from the
 * source's. Only TextTrimming and TextWrapping are registered from nothing. The source references
 * are dereferenced, so both other registrations must have filled them first, and the Color
 * property must exist before the brush is made.
 */
#include "IGUI/New/CTextBlock.h"

#include "IGUI/New/CBlock.h"
#include "IGUI/New/CSolidColorBrush.h"
#include "IGUI/New/CTextElement.h"
#include "IGUI/New/SystemMessageFont.h"

#include <bit>

namespace Orvane::Engine
{
    CRefPtr<CDependencyProperty<unsigned int>> CTextBlock::FontWeightProperty;
    CRefPtr<CDependencyProperty<TFontStyle>> CTextBlock::FontStyleProperty;
    CRefPtr<CDependencyProperty<TFontStretch>> CTextBlock::FontStretchProperty;
    CRefPtr<CDependencyProperty<float>> CTextBlock::FontSizeProperty;
    CRefPtr<CDependencyProperty<CRefPtr<CBrush>>> CTextBlock::ForegroundProperty;
    CRefPtr<CDependencyProperty<CRefPtr<CBrush>>> CTextBlock::BackgroundProperty;
    CRefPtr<CDependencyProperty<CRefPtr<CFontFamily>>> CTextBlock::FontFamilyProperty;
    CRefPtr<CDependencyProperty<float>> CTextBlock::LineHeightProperty;
    CRefPtr<CDependencyProperty<TLineStackingStrategy>> CTextBlock::LineStackingStrategyProperty;
    CRefPtr<CDependencyProperty<SThickness<float>>> CTextBlock::PaddingProperty;
    CRefPtr<CDependencyProperty<TTextAlignment>> CTextBlock::TextAlignmentProperty;
    CRefPtr<CDependencyProperty<TTextTrimming>> CTextBlock::TextTrimmingProperty;
    CRefPtr<CDependencyProperty<TTextWrapping>> CTextBlock::TextWrappingProperty;
    CRefPtr<CDependencyProperty<bool>> CTextBlock::IsHyphenationEnabledProperty;

    namespace TextBlockRegistration
    {
        constexpr const char* C_OWNER = "Orvane.Engine.TextBlock";

        template <typename T>
        CRefPtr<CDependencyProperty<T>> ownerOf(const CRefPtr<CDependencyProperty<T>>& source, std::int32_t flags,
                                                T defaultValue)
        {
            // No change callback is given, so entry 0 of the new metadata stays empty and is
            // skipped when a value changes. The flags passed below are 0, 2 or 8, all with bit 0
            // clear, so this metadata does not report its property as inherited.
            return source->addOwner(C_OWNER, make_property_metadata<T>(flags, nullptr, std::move(defaultValue)));
        }

        // Metadata whose every value starts as one shared default.
        template <typename T>
        CRefPtr<CPropertyMetadata<T>> sharedDefault(std::int32_t flags, T shared)
        {
            // The callback captures the default by value. For a reference type this copies the
            // reference and not the object, so all default values point to one object, which lives
            // at least as long as the metadata. For an enumeration it is a plain copy.
            return CRefPtr<CPropertyMetadata<T>>::adopt(new CPropertyMetadata<T>(
                flags, [shared](T& value) { value = shared; }, [](T&) {}, nullptr));
        }
    } // namespace TextBlockRegistration

    void registerTextBlockProperties()
    {
        using TextBlockRegistration::C_OWNER;
        using TextBlockRegistration::ownerOf;
        using TextBlockRegistration::sharedDefault;
        // The cast is needed because ownerOf deduces T from both the source property and the
        // default, and the two must agree exactly on unsigned int. The source metadata has flags
        // 11, which include the inherit bit; here they are 0.
        CTextBlock::FontWeightProperty = ownerOf(CTextElement::FontWeightProperty, 0,
                                                 static_cast<unsigned int>(getSystemMessageFontWeight()));
        CTextBlock::FontStyleProperty = ownerOf(CTextElement::FontStyleProperty, 0,
                                                isSystemMessageFontItalic() ? TFontStyle::Italic : TFontStyle::Normal);
        CTextBlock::FontStretchProperty = ownerOf(CTextElement::FontStretchProperty, 0, TFontStretch::Normal);
        CTextBlock::FontSizeProperty = ownerOf(CTextElement::FontSizeProperty, 0, getSystemMessageFontSize());
        CTextBlock::ForegroundProperty = ownerOf(CTextElement::ForegroundProperty, 0, CRefPtr<CBrush>());
        CRefPtr<CBrush> black = make_dependency_object<CSolidColorBrush>(SColorF(0.0f, 0.0f, 0.0f, 1.0f));
        CTextBlock::BackgroundProperty =
            CTextElement::BackgroundProperty->addOwner(C_OWNER, sharedDefault<CRefPtr<CBrush>>(8, black));
        const CString face = getSystemMessageFontFaceName();
        auto family = CRefPtr<CFontFamily>::adopt(new CFontFamily(CString(face.getBuffer(), true)));
        // The create callback takes over this reference, so every default value refers to the same
        // family object.
        CTextBlock::FontFamilyProperty = ownerOf(CTextElement::FontFamilyProperty, 8, std::move(family));
        // These bits are a quiet NaN: the exponent is all ones and the top fraction bit is set. It
        // compares unequal even to itself, so code looking for this default needs a NaN test and
        // not ==.
        CTextBlock::LineHeightProperty = ownerOf(CBlock::LineHeightProperty, 0, std::bit_cast<float>(0xFFC00000u));
        CTextBlock::LineStackingStrategyProperty =
            ownerOf(CBlock::LineStackingStrategyProperty, 0, TLineStackingStrategy::MaxHeight);
        CTextBlock::PaddingProperty = ownerOf(CBlock::PaddingProperty, 2, SThickness<float>());
        CTextBlock::TextAlignmentProperty = ownerOf(CBlock::TextAlignmentProperty, 0, TTextAlignment::Left);
        // No other type supplies this property, so it is registered and not added to. Flags 10 are
        // 8 + 2, without the inherit bit.
        CTextBlock::TextTrimmingProperty = CDependencyProperty<TTextTrimming>::registerProperty(
            "TextTrimming", C_OWNER, sharedDefault<TTextTrimming>(10, TTextTrimming::None), 0);
        CTextBlock::TextWrappingProperty = CDependencyProperty<TTextWrapping>::registerProperty(
            "TextWrapping", C_OWNER, sharedDefault<TTextWrapping>(10, TTextWrapping::NoWrap), 0);
        CTextBlock::IsHyphenationEnabledProperty = ownerOf(CBlock::IsHyphenationEnabledProperty, 0, false);
    }
} // namespace Orvane::Engine
