/*
 * Registers the typography properties under one owner name, with two helpers that differ only in
 * where the default comes from: add takes it as an argument, and addChoice uses the zero value of
 * an enumeration. Both use the same flags and no change callback, so all these properties are
 * inherited from the parent object. The static references are filled by
 * registerTypographyProperties, which must run before anything reads them. No step in it uses a
 * property set by another step.
 */
#include "IGUI/New/CTypography.h"

namespace Orvane::Engine
{
    // Defined without a value: this and the references below get their properties only when
    // registerTypographyProperties runs.
    CRefPtr<CDependencyProperty<bool>> CTypography::StandardLigaturesProperty;
    CRefPtr<CDependencyProperty<bool>> CTypography::ContextualLigaturesProperty;
    CRefPtr<CDependencyProperty<bool>> CTypography::DiscretionaryLigaturesProperty;
    CRefPtr<CDependencyProperty<bool>> CTypography::HistoricalLigaturesProperty;
    // An int among the switches: like the swashes and StylisticAlternates below, it can hold more
    // than on and off. Code that reads it must use the int property type, since the value is
    // stored as opaque memory of that size.
    CRefPtr<CDependencyProperty<int>> CTypography::AnnotationAlternatesProperty;
    CRefPtr<CDependencyProperty<bool>> CTypography::ContextualAlternatesProperty;
    CRefPtr<CDependencyProperty<bool>> CTypography::HistoricalFormsProperty;
    CRefPtr<CDependencyProperty<bool>> CTypography::KerningProperty;
    CRefPtr<CDependencyProperty<bool>> CTypography::CapitalSpacingProperty;
    CRefPtr<CDependencyProperty<bool>> CTypography::CaseSensitiveFormsProperty;
    CRefPtr<CDependencyProperty<bool>> CTypography::StylisticSet1Property;
    CRefPtr<CDependencyProperty<bool>> CTypography::StylisticSet2Property;
    CRefPtr<CDependencyProperty<bool>> CTypography::StylisticSet3Property;
    CRefPtr<CDependencyProperty<bool>> CTypography::StylisticSet4Property;
    CRefPtr<CDependencyProperty<bool>> CTypography::StylisticSet5Property;
    CRefPtr<CDependencyProperty<bool>> CTypography::StylisticSet6Property;
    CRefPtr<CDependencyProperty<bool>> CTypography::StylisticSet7Property;
    CRefPtr<CDependencyProperty<bool>> CTypography::StylisticSet8Property;
    CRefPtr<CDependencyProperty<bool>> CTypography::StylisticSet9Property;
    CRefPtr<CDependencyProperty<bool>> CTypography::StylisticSet10Property;
    CRefPtr<CDependencyProperty<bool>> CTypography::StylisticSet11Property;
    CRefPtr<CDependencyProperty<bool>> CTypography::StylisticSet12Property;
    CRefPtr<CDependencyProperty<bool>> CTypography::StylisticSet13Property;
    CRefPtr<CDependencyProperty<bool>> CTypography::StylisticSet14Property;
    CRefPtr<CDependencyProperty<bool>> CTypography::StylisticSet15Property;
    CRefPtr<CDependencyProperty<bool>> CTypography::StylisticSet16Property;
    CRefPtr<CDependencyProperty<bool>> CTypography::StylisticSet17Property;
    CRefPtr<CDependencyProperty<bool>> CTypography::StylisticSet18Property;
    CRefPtr<CDependencyProperty<bool>> CTypography::StylisticSet19Property;
    CRefPtr<CDependencyProperty<bool>> CTypography::StylisticSet20Property;
    // Seven properties take an enumeration of their own type, this one and the six from Variants
    // to EastAsianLanguage, so each is a distinct template instance and cannot be assigned to
    // another by mistake.
    CRefPtr<CDependencyProperty<TFontFraction>> CTypography::FractionProperty;
    CRefPtr<CDependencyProperty<bool>> CTypography::SlashedZeroProperty;
    CRefPtr<CDependencyProperty<bool>> CTypography::MathematicalGreekProperty;
    CRefPtr<CDependencyProperty<bool>> CTypography::EastAsianExpertFormsProperty;
    CRefPtr<CDependencyProperty<TFontVariants>> CTypography::VariantsProperty;
    CRefPtr<CDependencyProperty<TFontCapitals>> CTypography::CapitalsProperty;
    CRefPtr<CDependencyProperty<TFontNumeralStyle>> CTypography::NumeralStyleProperty;
    CRefPtr<CDependencyProperty<TFontNumeralAlignment>> CTypography::NumeralAlignmentProperty;
    CRefPtr<CDependencyProperty<TFontEastAsianWidths>> CTypography::EastAsianWidthsProperty;
    CRefPtr<CDependencyProperty<TFontEastAsianLanguage>> CTypography::EastAsianLanguageProperty;
    CRefPtr<CDependencyProperty<int>> CTypography::StandardSwashesProperty;
    CRefPtr<CDependencyProperty<int>> CTypography::ContextualSwashesProperty;
    CRefPtr<CDependencyProperty<int>> CTypography::StylisticAlternatesProperty;

    namespace TypographyRegistration
    {
        constexpr const char* C_OWNER = "Orvane.Engine.Typography";

        template <typename T>
        CRefPtr<CDependencyProperty<T>> add(const char* name, T defaultValue)
        {
            // Flags 11 are 8 + 2 + 1, and the 1 marks the value as inherited. They survive for
            // bool and int, the types used here, but make_property_metadata replaces them for a
            // few others: a CString added this way would get flags 0 and not be inherited, while
            // the last argument stayed 1.
            return CDependencyProperty<T>::registerProperty(name, C_OWNER,
                                                           make_property_metadata<T>(11, nullptr, defaultValue), 1);
        }

        // The enumerations start at 0 (Normal).
        template <typename T>
        CRefPtr<CDependencyProperty<T>> addChoice(const char* name)
        {
            // T{} gives the enumerator whose value is 0, so the default follows the enumeration:
            // if another name were given the value 0, that name would become the default of its
            // property. The callback runs once for the metadata's own default and again for each
            // value that createValue makes.
            auto metadata = CRefPtr<CPropertyMetadata<T>>::adopt(
                new CPropertyMetadata<T>(11, [](T& value) { value = T{}; }, [](T&) {}, nullptr));
            // The last argument is 1, as in add, in step with the inherit bit of the metadata.
            return CDependencyProperty<T>::registerProperty(name, C_OWNER, metadata, 1);
        }
    } // namespace TypographyRegistration

    void registerTypographyProperties()
    {
        using TypographyRegistration::add;
        using TypographyRegistration::addChoice;
        // Four features are on by default: standard and contextual ligatures, contextual
        // alternates and kerning. All other switches start off, so text with no typography values
        // of its own, and none set on a parent, gets just these four.
        CTypography::StandardLigaturesProperty = add<bool>("StandardLigatures", true);
        CTypography::ContextualLigaturesProperty = add<bool>("ContextualLigatures", true);
        CTypography::DiscretionaryLigaturesProperty = add<bool>("DiscretionaryLigatures", false);
        CTypography::HistoricalLigaturesProperty = add<bool>("HistoricalLigatures", false);
        // The type is written out in each call, which fixes the kind of property that comes back.
        // Here 0 is the number zero and not false.
        CTypography::AnnotationAlternatesProperty = add<int>("AnnotationAlternates", 0);
        CTypography::ContextualAlternatesProperty = add<bool>("ContextualAlternates", true);
        CTypography::HistoricalFormsProperty = add<bool>("HistoricalForms", false);
        CTypography::KerningProperty = add<bool>("Kerning", true);
        CTypography::CapitalSpacingProperty = add<bool>("CapitalSpacing", false);
        CTypography::CaseSensitiveFormsProperty = add<bool>("CaseSensitiveForms", false);
        // The twenty stylistic sets are separate switches and not one number, so several can be on
        // at once, for example sets 1 and 7 together. Each needs its own name string, because that
        // name and the owner are what registerProperty is given to tell them apart.
        CTypography::StylisticSet1Property = add<bool>("StylisticSet1", false);
        CTypography::StylisticSet2Property = add<bool>("StylisticSet2", false);
        CTypography::StylisticSet3Property = add<bool>("StylisticSet3", false);
        CTypography::StylisticSet4Property = add<bool>("StylisticSet4", false);
        CTypography::StylisticSet5Property = add<bool>("StylisticSet5", false);
        CTypography::StylisticSet6Property = add<bool>("StylisticSet6", false);
        CTypography::StylisticSet7Property = add<bool>("StylisticSet7", false);
        CTypography::StylisticSet8Property = add<bool>("StylisticSet8", false);
        CTypography::StylisticSet9Property = add<bool>("StylisticSet9", false);
        CTypography::StylisticSet10Property = add<bool>("StylisticSet10", false);
        CTypography::StylisticSet11Property = add<bool>("StylisticSet11", false);
        CTypography::StylisticSet12Property = add<bool>("StylisticSet12", false);
        CTypography::StylisticSet13Property = add<bool>("StylisticSet13", false);
        CTypography::StylisticSet14Property = add<bool>("StylisticSet14", false);
        CTypography::StylisticSet15Property = add<bool>("StylisticSet15", false);
        CTypography::StylisticSet16Property = add<bool>("StylisticSet16", false);
        CTypography::StylisticSet17Property = add<bool>("StylisticSet17", false);
        CTypography::StylisticSet18Property = add<bool>("StylisticSet18", false);
        CTypography::StylisticSet19Property = add<bool>("StylisticSet19", false);
        CTypography::StylisticSet20Property = add<bool>("StylisticSet20", false);
        // addChoice has no argument that mentions T, so the enumeration must be named in the call.
        // It has to match the type of the reference on the left.
        CTypography::FractionProperty = addChoice<TFontFraction>("Fraction");
        CTypography::SlashedZeroProperty = add<bool>("SlashedZero", false);
        CTypography::MathematicalGreekProperty = add<bool>("MathematicalGreek", false);
        CTypography::EastAsianExpertFormsProperty = add<bool>("EastAsianExpertForms", false);
        CTypography::VariantsProperty = addChoice<TFontVariants>("Variants");
        CTypography::CapitalsProperty = addChoice<TFontCapitals>("Capitals");
        CTypography::NumeralStyleProperty = addChoice<TFontNumeralStyle>("NumeralStyle");
        CTypography::NumeralAlignmentProperty = addChoice<TFontNumeralAlignment>("NumeralAlignment");
        CTypography::EastAsianWidthsProperty = addChoice<TFontEastAsianWidths>("EastAsianWidths");
        CTypography::EastAsianLanguageProperty = addChoice<TFontEastAsianLanguage>("EastAsianLanguage");
        // These last three are numbers again and start at 0.
        CTypography::StandardSwashesProperty = add<int>("StandardSwashes", 0);
        CTypography::ContextualSwashesProperty = add<int>("ContextualSwashes", 0);
        CTypography::StylisticAlternatesProperty = add<int>("StylisticAlternates", 0);
    }
} // namespace Orvane::Engine
