/*
 * Declares the shared keys under which text holds its font feature choices, one static property
 * for each choice. The value type shows the kind of choice: bool for a feature that is on or off,
 * int for one that takes a number, and a TFont type where one value picks among several forms.
 * registerTypographyProperties fills the pointers, so it has to run before code reads or sets a
 * value through them.
 */
#pragma once

#include "IGUI/New/CDependencyProperty.h"
#include "IGUI/New/TFontTypography.h"

namespace Orvane::Engine
{
    // The OpenType typography settings of text, all inherited; no object of the type is made.
    class CTypography
    {
    public:
        // Each kind of ligature has a switch of its own, so changing one leaves the values of the
        // other three as they were.
        static CRefPtr<CDependencyProperty<bool>> StandardLigaturesProperty;
        static CRefPtr<CDependencyProperty<bool>> ContextualLigaturesProperty;
        static CRefPtr<CDependencyProperty<bool>> DiscretionaryLigaturesProperty;
        static CRefPtr<CDependencyProperty<bool>> HistoricalLigaturesProperty;
        // An int and not a bool, since a font can offer more than one alternate for a glyph and
        // the value has to carry a number. The two swash properties and StylisticAlternates are
        // ints as well.
        static CRefPtr<CDependencyProperty<int>> AnnotationAlternatesProperty;
        static CRefPtr<CDependencyProperty<bool>> ContextualAlternatesProperty;
        static CRefPtr<CDependencyProperty<bool>> HistoricalFormsProperty;
        static CRefPtr<CDependencyProperty<bool>> KerningProperty;
        static CRefPtr<CDependencyProperty<bool>> CapitalSpacingProperty;
        static CRefPtr<CDependencyProperty<bool>> CaseSensitiveFormsProperty;
        // Twenty separate switches, matching the OpenType features ss01 to ss20. Sets can be
        // combined, for example 1 and 7 both true, which a single set number could not express.
        static CRefPtr<CDependencyProperty<bool>> StylisticSet1Property;
        static CRefPtr<CDependencyProperty<bool>> StylisticSet2Property;
        static CRefPtr<CDependencyProperty<bool>> StylisticSet3Property;
        static CRefPtr<CDependencyProperty<bool>> StylisticSet4Property;
        static CRefPtr<CDependencyProperty<bool>> StylisticSet5Property;
        static CRefPtr<CDependencyProperty<bool>> StylisticSet6Property;
        static CRefPtr<CDependencyProperty<bool>> StylisticSet7Property;
        static CRefPtr<CDependencyProperty<bool>> StylisticSet8Property;
        static CRefPtr<CDependencyProperty<bool>> StylisticSet9Property;
        static CRefPtr<CDependencyProperty<bool>> StylisticSet10Property;
        static CRefPtr<CDependencyProperty<bool>> StylisticSet11Property;
        static CRefPtr<CDependencyProperty<bool>> StylisticSet12Property;
        static CRefPtr<CDependencyProperty<bool>> StylisticSet13Property;
        static CRefPtr<CDependencyProperty<bool>> StylisticSet14Property;
        static CRefPtr<CDependencyProperty<bool>> StylisticSet15Property;
        static CRefPtr<CDependencyProperty<bool>> StylisticSet16Property;
        static CRefPtr<CDependencyProperty<bool>> StylisticSet17Property;
        static CRefPtr<CDependencyProperty<bool>> StylisticSet18Property;
        static CRefPtr<CDependencyProperty<bool>> StylisticSet19Property;
        static CRefPtr<CDependencyProperty<bool>> StylisticSet20Property;
        static CRefPtr<CDependencyProperty<TFontFraction>> FractionProperty;
        static CRefPtr<CDependencyProperty<bool>> SlashedZeroProperty;
        static CRefPtr<CDependencyProperty<bool>> MathematicalGreekProperty;
        static CRefPtr<CDependencyProperty<bool>> EastAsianExpertFormsProperty;
        static CRefPtr<CDependencyProperty<TFontVariants>> VariantsProperty;
        static CRefPtr<CDependencyProperty<TFontCapitals>> CapitalsProperty;
        // Style and alignment of numerals are held apart, so either can change without touching
        // the other.
        static CRefPtr<CDependencyProperty<TFontNumeralStyle>> NumeralStyleProperty;
        static CRefPtr<CDependencyProperty<TFontNumeralAlignment>> NumeralAlignmentProperty;
        static CRefPtr<CDependencyProperty<TFontEastAsianWidths>> EastAsianWidthsProperty;
        static CRefPtr<CDependencyProperty<TFontEastAsianLanguage>> EastAsianLanguageProperty;
        static CRefPtr<CDependencyProperty<int>> StandardSwashesProperty;
        static CRefPtr<CDependencyProperty<int>> ContextualSwashesProperty;
        static CRefPtr<CDependencyProperty<int>> StylisticAlternatesProperty;
    };

    // Owner "Orvane.Engine.Typography": the 43 properties.
    void registerTypographyProperties();
} // namespace Orvane::Engine
