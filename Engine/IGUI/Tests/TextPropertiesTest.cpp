/*
 * Checks the text and typography properties as they stand after registration: names, owners,
 * flags, value types, defaults and inheritance. Every test first calls ensureGuiRegistrations,
 * since the static property handles are read directly afterwards. The table tests build rows with
 * propertyRow and hand them to expectPropertyTable, which reads the defaults from a fresh object.
 * Defaults that are objects made during registration are checked by their content instead. The
 * registries are shared by the whole process, so the counts depend on what else has registered.
 */
#include "IGUI/New/CSolidColorBrush.h"
#include "IGUI/New/CTextElement.h"
#include "IGUI/New/CTypography.h"
#include "GuiRegistrationEnvironment.h"
#include "PropertyTableSupport.h"
#include "PropertyTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace TextPropertiesTest
{
    // Walks the registry of value type T and counts the entries with this owner name. Each value
    // type has its own registry, so a property of another type does not show up here, and
    // properties that other tests register under their own owners are left out.
    template <typename T>
    std::size_t countOwned(const char* owner)
    {
        std::size_t count = 0;
        for (const auto& [key, property] : CDependencyProperty<T>::_getRegistry())
        {
            if (property->m_ownerTypeName == CString(owner))
            {
                ++count;
            }
        }
        return count;
    }
} // namespace TextPropertiesTest

// Defaults come from the message font that the environment supplies, so the expected values change
// with it. The size is the font height taken from 120 DPI to 96 DPI units: 12 * 96 / 120 = 9.6.
TEST(TextProperties, TextElementTableFollowsTheMessageFont)
{
    Tests::ensureGuiRegistrations();
    using Tests::propertyRow;
    // The environment registers with an italic 700-weight "Test Sans" of height -12 on a 120 DPI screen.
    Tests::expectPropertyTable("Orvane.Engine.TextElement",
                               {
                                   propertyRow(CTextElement::FontWeightProperty, "FontWeight", 11, 1, 700u),
                                   propertyRow(CTextElement::FontStyleProperty, "FontStyle", 11, 1, TFontStyle::Italic),
                                   propertyRow(CTextElement::FontStretchProperty, "FontStretch", 11, 1,
                                               TFontStretch::Normal),
                                   propertyRow(CTextElement::FontSizeProperty, "FontSize", 11, 1, 9.6f),
                                   propertyRow(CTextElement::BackgroundProperty, "Background", 8, 0, CRefPtr<CBrush>()),
                               });
    // The rows compare enumerators with enumerators and would still pass if the enums were
    // renumbered, so the numbers are pinned here.
    EXPECT_EQ(static_cast<int>(TFontStretch::Normal), 5);
    EXPECT_EQ(static_cast<int>(TFontStyle::Italic), 1);

    // Foreground and FontFamily are not in the table because references compare by object, and the
    // test has no pointer to their default objects. Background can be a row since its default is
    // null.
    const auto* foreground = CTextElement::ForegroundProperty.get();
    ASSERT_NE(foreground, nullptr);
    EXPECT_STREQ(foreground->m_name.getBuffer(), "Foreground");
    EXPECT_EQ(foreground->getMetadata()->getFlags(), 9);
    EXPECT_EQ(foreground->m_flags, 1);
    const auto* family = CTextElement::FontFamilyProperty.get();
    ASSERT_NE(family, nullptr);
    EXPECT_STREQ(family->m_name.getBuffer(), "FontFamily");
    EXPECT_EQ(family->getMetadata()->getFlags(), 11);
    EXPECT_EQ(family->m_flags, 1);

    auto first = make_dependency_object<CDependencyObject>();
    auto second = make_dependency_object<CDependencyObject>();
    CBrush* brush = first->getValue<CRefPtr<CBrush>>(foreground).get();
    ASSERT_NE(brush, nullptr);
    // Two unrelated objects get the same brush: the default is one shared instance, so changing it
    // through one object would show in the others.
    EXPECT_EQ(second->getValue<CRefPtr<CBrush>>(foreground).get(), brush);
    auto* solid = dynamic_cast<CSolidColorBrush*>(brush);
    ASSERT_NE(solid, nullptr);
    const SColorF black = solid->getValue<SColorF>(CSolidColorBrush::ColorProperty.get());
    EXPECT_EQ(black.r, 0.0f);
    EXPECT_EQ(black.a, 1.0f);

    const CFontFamily* face = first->getValue<CRefPtr<CFontFamily>>(family).get();
    ASSERT_NE(face, nullptr);
    EXPECT_STREQ(face->m_familyName.getBuffer(), "Test Sans");
    // The default family carries just the face name; no font object is attached to it at this
    // point.
    EXPECT_EQ(face->m_fontObject.get(), nullptr);
}

// The child sets nothing itself, so whatever it reads is either inherited or the default.
// Background has a null default, which is how the missing inheritance shows although the parent
// holds a red brush.
TEST(TextProperties, BackgroundIsNotInheritedButForegroundIs)
{
    Tests::ensureGuiRegistrations();
    auto parent = make_dependency_object<CDependencyObject>();
    auto child = make_dependency_object<CDependencyObject>();
    child->setParent(parent.get(), nullptr);
    CRefPtr<CBrush> red = make_dependency_object<CSolidColorBrush>(SColorF(1.0f, 0.0f, 0.0f, 1.0f));
    CRefPtr<CBrush> blue = make_dependency_object<CSolidColorBrush>(SColorF(0.0f, 0.0f, 1.0f, 1.0f));
    parent->setValue<CRefPtr<CBrush>>(CTextElement::BackgroundProperty.get(), red, 0);
    parent->setValue<CRefPtr<CBrush>>(CTextElement::ForegroundProperty.get(), blue, 0);
    parent->setValue<float>(CTextElement::FontSizeProperty.get(), 20.0f, 0);
    EXPECT_EQ(child->getValue<CRefPtr<CBrush>>(CTextElement::BackgroundProperty.get()).get(), nullptr);
    EXPECT_EQ(child->getValue<CRefPtr<CBrush>>(CTextElement::ForegroundProperty.get()).get(), blue.get());
    // 20 differs from the registered default of 9.6, so it can only have come from the parent.
    EXPECT_EQ(child->getValue<float>(CTextElement::FontSizeProperty.get()), 20.0f);
}

TEST(TextProperties, TypographyTable)
{
    Tests::ensureGuiRegistrations();
    using Tests::propertyRow;
    using T = CTypography;
    // propertyRow deduces T from both the handle and the expected value, so a row compiles only if
    // the two agree. That is why an integer property takes 0 and a bool property takes false.
    std::vector<Tests::SPropertyRow> rows = {
        propertyRow(T::StandardLigaturesProperty, "StandardLigatures", 11, 1, true),
        propertyRow(T::ContextualLigaturesProperty, "ContextualLigatures", 11, 1, true),
        propertyRow(T::DiscretionaryLigaturesProperty, "DiscretionaryLigatures", 11, 1, false),
        propertyRow(T::HistoricalLigaturesProperty, "HistoricalLigatures", 11, 1, false),
        propertyRow(T::AnnotationAlternatesProperty, "AnnotationAlternates", 11, 1, 0),
        propertyRow(T::ContextualAlternatesProperty, "ContextualAlternates", 11, 1, true),
        propertyRow(T::HistoricalFormsProperty, "HistoricalForms", 11, 1, false),
        propertyRow(T::KerningProperty, "Kerning", 11, 1, true),
        propertyRow(T::CapitalSpacingProperty, "CapitalSpacing", 11, 1, false),
        propertyRow(T::CaseSensitiveFormsProperty, "CaseSensitiveForms", 11, 1, false),
        propertyRow(T::FractionProperty, "Fraction", 11, 1, TFontFraction::Normal),
        propertyRow(T::SlashedZeroProperty, "SlashedZero", 11, 1, false),
        propertyRow(T::MathematicalGreekProperty, "MathematicalGreek", 11, 1, false),
        propertyRow(T::EastAsianExpertFormsProperty, "EastAsianExpertForms", 11, 1, false),
        propertyRow(T::VariantsProperty, "Variants", 11, 1, TFontVariants::Normal),
        propertyRow(T::CapitalsProperty, "Capitals", 11, 1, TFontCapitals::Normal),
        propertyRow(T::NumeralStyleProperty, "NumeralStyle", 11, 1, TFontNumeralStyle::Normal),
        propertyRow(T::NumeralAlignmentProperty, "NumeralAlignment", 11, 1, TFontNumeralAlignment::Normal),
        propertyRow(T::EastAsianWidthsProperty, "EastAsianWidths", 11, 1, TFontEastAsianWidths::Normal),
        propertyRow(T::EastAsianLanguageProperty, "EastAsianLanguage", 11, 1, TFontEastAsianLanguage::Normal),
        propertyRow(T::StandardSwashesProperty, "StandardSwashes", 11, 1, 0),
        propertyRow(T::ContextualSwashesProperty, "ContextualSwashes", 11, 1, 0),
        propertyRow(T::StylisticAlternatesProperty, "StylisticAlternates", 11, 1, 0),
    };
    // The order matters: entry i is paired with the name "StylisticSet" followed by i + 1.
    const CRefPtr<CDependencyProperty<bool>>* sets[] = {
        &T::StylisticSet1Property,  &T::StylisticSet2Property,  &T::StylisticSet3Property,  &T::StylisticSet4Property,
        &T::StylisticSet5Property,  &T::StylisticSet6Property,  &T::StylisticSet7Property,  &T::StylisticSet8Property,
        &T::StylisticSet9Property,  &T::StylisticSet10Property, &T::StylisticSet11Property, &T::StylisticSet12Property,
        &T::StylisticSet13Property, &T::StylisticSet14Property, &T::StylisticSet15Property, &T::StylisticSet16Property,
        &T::StylisticSet17Property, &T::StylisticSet18Property, &T::StylisticSet19Property, &T::StylisticSet20Property};
    // Rows keep the bare character pointer, so the names must outlive the table check. They are
    // also all built before the first c_str() is taken, because a growing vector moves its
    // strings, and short ones hold their text inside the string object.
    std::vector<std::string> setNames;
    for (int i = 1; i <= 20; ++i)
    {
        setNames.push_back("StylisticSet" + std::to_string(i));
    }
    for (int i = 0; i < 20; ++i)
    {
        rows.push_back(propertyRow(*sets[i], setNames[static_cast<std::size_t>(i)].c_str(), 11, 1, false));
    }
    Tests::expectPropertyTable("Orvane.Engine.Typography", rows);

    const char* owner = "Orvane.Engine.Typography";
    using TextPropertiesTest::countOwned;
    // 12 bool rows in the table and the 20 stylistic sets make 32. The count catches a property
    // that is registered but has no row, which the table check alone would not notice.
    EXPECT_EQ(countOwned<bool>(owner), 32u);
    // AnnotationAlternates, StandardSwashes, ContextualSwashes and StylisticAlternates.
    EXPECT_EQ(countOwned<int>(owner), 4u);
    // The enum registries are counted without looking at the owner, so a second property of one of
    // these types fails here whoever registers it.
    EXPECT_EQ(CDependencyProperty<TFontFraction>::_getRegistry().size(), 1u);
    EXPECT_EQ(CDependencyProperty<TFontVariants>::_getRegistry().size(), 1u);
    EXPECT_EQ(CDependencyProperty<TFontCapitals>::_getRegistry().size(), 1u);
    EXPECT_EQ(CDependencyProperty<TFontNumeralStyle>::_getRegistry().size(), 1u);
    EXPECT_EQ(CDependencyProperty<TFontNumeralAlignment>::_getRegistry().size(), 1u);
    EXPECT_EQ(CDependencyProperty<TFontEastAsianWidths>::_getRegistry().size(), 1u);
    EXPECT_EQ(CDependencyProperty<TFontEastAsianLanguage>::_getRegistry().size(), 1u);
}

TEST(TextProperties, TypographyValuesInheritAndStoreAnyInteger)
{
    Tests::ensureGuiRegistrations();
    auto parent = make_dependency_object<CDependencyObject>();
    auto child = make_dependency_object<CDependencyObject>();
    // Read before there is a parent, this is the default, true. The parent then gets false, so the
    // later read can only be inheritance.
    EXPECT_TRUE(child->getValue<bool>(CTypography::KerningProperty.get()));
    child->setParent(parent.get(), nullptr);
    parent->setValue<bool>(CTypography::KerningProperty.get(), false, 0);
    EXPECT_FALSE(child->getValue<bool>(CTypography::KerningProperty.get()));

    // The integer must come back as it went in, with no clamping or replacement on the way.
    child->setValue<TFontCapitals>(CTypography::CapitalsProperty.get(), static_cast<TFontCapitals>(7), 0);
    EXPECT_EQ(static_cast<int>(child->getValue<TFontCapitals>(CTypography::CapitalsProperty.get())), 7);
    // The properties are already registered, so a second run has to throw. If it did not,
    // thrownMessage would return "<no exception>" and the comparison would fail. The trailing
    // newline is part of the message.
    EXPECT_EQ(Tests::thrownMessage([] { registerTypographyProperties(); }),
              "Attempted to create a duplicate dependency property.\n");
}
