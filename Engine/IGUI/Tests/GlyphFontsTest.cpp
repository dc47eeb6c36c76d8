/*
 * Tests how typography settings become a DirectWrite feature table, how enum values convert to and
 * from DirectWrite, and how font collections, families and fonts behave, then the string text
 * source and the rectangular layout shape. Tests that need real faces start from systemCollection,
 * which wraps the DirectWrite system collection, and look up DejaVu Sans in it. Failures and
 * localised names can't be had from real fonts on demand, so two fake families stand in for the
 * DirectWrite family and are wrapped by the same engine class. Process-wide state is touched in
 * two places, the LC_ALL variable and the DirectWrite test switches, and each is put back straight
 * after use so that later tests don't see it.
 */
#include "IGUI/New/Text/CRectGlyphLayoutShape.h"
#include "IGUI/New/Text/CStringGlyphTextSource.h"
#include "IGUI/New/Text/Windows/CDirectWriteGlyphFont.h"
#include "IGUI/New/Text/Windows/CDirectWriteGlyphFontCollection.h"
#include "IGUI/New/Text/Windows/CDirectWriteGlyphFontFamily.h"
#include "IGUI/New/Text/Windows/CDirectWriteUtil.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Tests/LogCapture.h"
#include "Platform/Gdi/TestSupport/TestFonts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>
#include <string>

using namespace Orvane::Engine;

namespace GlyphFontsTestDetail
{
    // Set up during static initialisation, so the test fonts are in place before the first test
    // body opens a font collection.
    const std::string s_glyphFonts = Orvane::Platform::Tests::useTestFonts();

    // A feature tag packs its four characters with the first in the lowest byte. 0x6167696C reads
    // 0x6C 'l', 0x69 'i', 0x67 'g', 0x61 'a' and gives "liga".
    std::string tagText(Orvane::Platform::DWRITE_FONT_FEATURE_TAG tag)
    {
        return std::string{static_cast<char>(tag & 0xFF), static_cast<char>((tag >> 8) & 0xFF),
                           static_cast<char>((tag >> 16) & 0xFF), static_cast<char>((tag >> 24) & 0xFF)};
    }

    // Gives the message of the TException that the call throws. An exception of another type isn't
    // caught here and fails the test through gtest, so a wrong type can't pass for a right one.
    template <class TException> std::string raisedMessage(const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const TException& exception)
        {
            return exception.getMessage().getBuffer();
        }
        // Differs from the messages the tests expect, so a call that returns normally shows up as
        // a readable mismatch.
        return "(nothing thrown)";
    }

    // Makes a new engine collection at each call. EXPECT is used because gtest's ASSERT macros
    // return without a value and can't be used in a function that returns one.
    CRefPtr<CGlyphFontCollection> systemCollection()
    {
        Orvane::Platform::IUnknown* unknown = nullptr;
        EXPECT_EQ(Orvane::Platform::DWriteCreateFactory(Orvane::Platform::DWRITE_FACTORY_TYPE_SHARED,
                                                        Orvane::Platform::IDWriteFactory::s_iid, &unknown),
                  Orvane::Platform::TResult::Ok);
        // The downcast holds because the factory was asked for by the IDWriteFactory id two lines
        // up.
        Orvane::Platform::CComRef<Orvane::Platform::IDWriteFactory> factory(
            static_cast<Orvane::Platform::IDWriteFactory*>(unknown));
        Orvane::Platform::IDWriteFontCollection* collection = nullptr;
        EXPECT_EQ(factory->GetSystemFontCollection(&collection, false), Orvane::Platform::TResult::Ok);
        return CRefPtr<CGlyphFontCollection>::adopt(new CDirectWriteGlyphFontCollection(
            Orvane::Platform::CComRef<Orvane::Platform::IDWriteFontCollection>(collection)));
    }

    // A family whose matching always fails, recording what it was asked.
    struct SRefusingFamily final : Orvane::Platform::IDWriteFontFamily
    {
        // The weight as it reaches DirectWrite, after the engine family has adjusted it. It starts
        // at 0, which is neither of the values the test expects (1 and 999), so a call that never
        // arrives is noticed.
        std::uint32_t askedWeight = 0;
        Orvane::Platform::TResult QueryInterface(const Orvane::Platform::IID&, void**) override
        {
            return Orvane::Platform::TResult::NoInterface;
        }
        // Constant counts: the object lives on a test's stack, so no Release by a wrapper may ever
        // seem to be the last one.
        std::uint32_t AddRef() override { return 2; }
        std::uint32_t Release() override { return 1; }
        std::uint32_t GetFontCount() override { return 0; }
        Orvane::Platform::TResult GetFont(std::uint32_t, Orvane::Platform::IDWriteFont**) override
        {
            return Orvane::Platform::TResult::Fail;
        }
        Orvane::Platform::TResult GetFamilyNames(Orvane::Platform::IDWriteLocalizedStrings**) override
        {
            return Orvane::Platform::TResult::Fail;
        }
        Orvane::Platform::TResult GetFirstMatchingFont(std::uint32_t weight, Orvane::Platform::DWRITE_FONT_STRETCH,
                                                       Orvane::Platform::DWRITE_FONT_STYLE,
                                                       Orvane::Platform::IDWriteFont**) override
        {
            // Recorded before failing, so the test can compare the weight asked for with the one
            // written to the log.
            askedWeight = weight;
            return Orvane::Platform::TResult::Fail;
        }
        Orvane::Platform::TResult GetMatchingFonts(std::uint32_t weight, Orvane::Platform::DWRITE_FONT_STRETCH,
                                                   Orvane::Platform::DWRITE_FONT_STYLE,
                                                   Orvane::Platform::IDWriteFontList**) override
        {
            askedWeight = weight;
            return Orvane::Platform::TResult::Fail;
        }
    };

    // Localised names a test lists, in a family that has nothing else.
    struct SNamedFamily final : Orvane::Platform::IDWriteFontFamily, Orvane::Platform::IDWriteLocalizedStrings
    {
        // Pairs of locale and family name. Locales must be in lower case, since FindLocaleName
        // lowers only what it is asked for, and the order counts because the first entry is the
        // last fallback.
        std::vector<std::pair<std::u16string, std::u16string>> names;
        Orvane::Platform::TResult QueryInterface(const Orvane::Platform::IID&, void**) override
        {
            return Orvane::Platform::TResult::NoInterface;
        }
        // One pair of constant counts serves both base interfaces, so the wrapper around the
        // family and the holder of its strings can each release this stack object without ending
        // it.
        std::uint32_t AddRef() override { return 2; }
        std::uint32_t Release() override { return 1; }
        std::uint32_t GetFontCount() override { return 0; }
        Orvane::Platform::TResult GetFont(std::uint32_t, Orvane::Platform::IDWriteFont**) override
        {
            return Orvane::Platform::TResult::Fail;
        }
        // The family is its own string list: the caller gets this same object seen through its
        // other base.
        Orvane::Platform::TResult GetFamilyNames(Orvane::Platform::IDWriteLocalizedStrings** strings) override
        {
            *strings = this;
            return Orvane::Platform::TResult::Ok;
        }
        Orvane::Platform::TResult GetFirstMatchingFont(std::uint32_t, Orvane::Platform::DWRITE_FONT_STRETCH,
                                                       Orvane::Platform::DWRITE_FONT_STYLE,
                                                       Orvane::Platform::IDWriteFont**) override
        {
            return Orvane::Platform::TResult::Fail;
        }
        Orvane::Platform::TResult GetMatchingFonts(std::uint32_t, Orvane::Platform::DWRITE_FONT_STRETCH,
                                                   Orvane::Platform::DWRITE_FONT_STYLE,
                                                   Orvane::Platform::IDWriteFontList**) override
        {
            return Orvane::Platform::TResult::Fail;
        }
        std::uint32_t GetCount() override { return static_cast<std::uint32_t>(names.size()); }
        // A miss is not an error: the call still answers Ok, with exists false and index left
        // untouched. With duplicate locales the last one wins, as the loop runs to the end.
        Orvane::Platform::TResult FindLocaleName(const char16_t* locale, std::uint32_t* index, bool* exists) override
        {
            *exists = false;
            std::u16string wanted(locale);
            for (char16_t& c : wanted)
            {
                // Lowers ASCII letters only, which is enough for locale names: 'D' (68) becomes
                // 'd' (100), so "de-DE" finds "de-de".
                c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
            }
            for (std::uint32_t i = 0; i < names.size(); ++i)
            {
                if (names[i].first == wanted)
                {
                    *index = i;
                    *exists = true;
                }
            }
            return Orvane::Platform::TResult::Ok;
        }
        Orvane::Platform::TResult GetLocaleNameLength(std::uint32_t, std::uint32_t*) override
        {
            return Orvane::Platform::TResult::NotImplemented;
        }
        Orvane::Platform::TResult GetLocaleName(std::uint32_t, char16_t*, std::uint32_t) override
        {
            return Orvane::Platform::TResult::NotImplemented;
        }
        // The length leaves out the terminator, while GetString wants room for it: "Schrift"
        // reports 7 and needs a buffer of 8. The index isn't checked, so it must come from
        // FindLocaleName or lie below GetCount.
        Orvane::Platform::TResult GetStringLength(std::uint32_t index, std::uint32_t* length) override
        {
            *length = static_cast<std::uint32_t>(names[index].second.size());
            return Orvane::Platform::TResult::Ok;
        }
        Orvane::Platform::TResult GetString(std::uint32_t index, char16_t* buffer, std::uint32_t size) override
        {
            const std::u16string& name = names[index].second;
            // Nothing is written when the buffer is too small, so a caller that forgets the extra
            // character gets an error and not a cut name.
            if (size < name.size() + 1)
            {
                return Orvane::Platform::TResult::NotSufficientBuffer;
            }
            std::copy(name.begin(), name.end(), buffer);
            buffer[name.size()] = u'\0';
            return Orvane::Platform::TResult::Ok;
        }

        // Reads the family name as a user of the given culture would see it. The engine family is
        // built anew for each call and asked before LC_ALL is put back, so the name is looked up
        // under that culture and not taken from an earlier call.
        std::u16string nameFor(const char* culture)
        {
            // Copied into a string because the setenv below may invalidate the pointer that getenv
            // returned. An unset variable comes back as an empty one, which locale lookup treats
            // the same way.
            const std::string saved = std::getenv("LC_ALL") != nullptr ? std::getenv("LC_ALL") : "";
            setenv("LC_ALL", culture, 1);
            CRefPtr<CGlyphFontFamily> family = CRefPtr<CGlyphFontFamily>::adopt(new CDirectWriteGlyphFontFamily(
                Orvane::Platform::CComRef<Orvane::Platform::IDWriteFontFamily>(this)));
            // A family without a name may hand out a null pointer, and a std::u16string can't be
            // built from null, so that case becomes an empty name.
            std::u16string name = family->getName().getData() != nullptr ? family->getName().getData() : u"";
            setenv("LC_ALL", saved.c_str(), 1);
            return name;
        }
    };
} // namespace GlyphFontsTestDetail

// The table has a fixed layout: each setting owns a row, and a setting that is off keeps its row
// with parameter 0. Rows 0 to 31 follow the bits of featureBits, and rows 36 to 42 belong to the
// enumerated settings, where the chosen value picks the tag as well as the parameter.
TEST(FontFeaturesTest, TableRowsFollowTheSettings)
{
    CRefPtr<CDirectWriteFontFeatures> features;
    CDirectWriteUtil::toFontFeatures(SGlyphTypography{}, features);
    ASSERT_TRUE(features);
    // The tags that rows 36 to 42 carry while their settings are at the default. They need some
    // tag even when off.
    const char* const enumerated[] = {"frac", "sups", "smcp", "lnum", "pnum", "pwid", "jp78"};
    for (std::uint32_t row = 0; row < CDirectWriteFontFeatures::Count; ++row)
    {
        EXPECT_EQ(features->m_features[row].parameter, 0u) << row;
    }
    for (int row = 36; row < 43; ++row)
    {
        EXPECT_EQ(GlyphFontsTestDetail::tagText(features->m_features[row].nameTag), enumerated[row - 36]);
    }
    // The stylistic sets take consecutive rows: ss01 at 9 and ss20 at 9 + 19 = 28.
    EXPECT_EQ(GlyphFontsTestDetail::tagText(features->m_features[9].nameTag), "ss01");
    EXPECT_EQ(GlyphFontsTestDetail::tagText(features->m_features[28].nameTag), "ss20");
    EXPECT_EQ(GlyphFontsTestDetail::tagText(features->m_features[35].nameTag), "salt");

    SGlyphTypography typography;
    // 0x41 has bits 0 and 6 set, so rows 0 and 6 should be on and the other 30 rows of the range
    // off.
    typography.featureBits = 0x41;
    typography.contextualSwashes = 3;
    typography.fraction = TFontFraction::Stacked;
    typography.eastAsianLanguage = TFontEastAsianLanguage::TraditionalNames;
    CDirectWriteUtil::toFontFeatures(typography, features);
    for (std::uint32_t row = 0; row < 32; ++row)
    {
        const bool on = row == 0 || row == 6;
        EXPECT_EQ(features->m_features[row].parameter, on ? 1u : 0u) << GlyphFontsTestDetail::tagText(features->m_features[row].nameTag);
    }
    EXPECT_EQ(GlyphFontsTestDetail::tagText(features->m_features[0].nameTag), "liga");
    EXPECT_EQ(GlyphFontsTestDetail::tagText(features->m_features[6].nameTag), "kern");
    // Contextual swashes pass their number through, so the parameter is 3 and not a plain 1.
    EXPECT_EQ(features->m_features[34].parameter, 3u);
    // Choosing stacked fractions replaces the row's tag "frac" by "afrc" and turns it on. The last
    // row changes from "jp78" to "tnam" in the same way.
    EXPECT_EQ(GlyphFontsTestDetail::tagText(features->m_features[36].nameTag), "afrc");
    EXPECT_EQ(features->m_features[36].parameter, 1u);
    EXPECT_EQ(GlyphFontsTestDetail::tagText(features->m_features[42].nameTag), "tnam");
}

// Each case spoils one field of an otherwise valid typography, so the message tells which field
// was rejected. The numeral style goes below its range with -1, the others above theirs.
TEST(FontFeaturesTest, InvalidValuesThrowAndKeepTheCallersArray)
{
    struct SCase
    {
        std::function<void(SGlyphTypography&)> spoil;
        const char* message;
    };
    const SCase cases[] = {
        {[](SGlyphTypography& t) { t.fraction = static_cast<TFontFraction>(3); }, "Invalid font fraction."},
        {[](SGlyphTypography& t) { t.variants = static_cast<TFontVariants>(6); }, "Invalid font variant."},
        {[](SGlyphTypography& t) { t.capitals = static_cast<TFontCapitals>(7); }, "Invalid font capital."},
        {[](SGlyphTypography& t) { t.numeralStyle = static_cast<TFontNumeralStyle>(-1); },
         "Invalid font numeral style."},
        {[](SGlyphTypography& t) { t.numeralAlignment = static_cast<TFontNumeralAlignment>(3); },
         "Invalid font numeral alignment."},
        {[](SGlyphTypography& t) { t.eastAsianWidths = static_cast<TFontEastAsianWidths>(6); },
         "Invalid font east asian width."},
        {[](SGlyphTypography& t) { t.eastAsianLanguage = static_cast<TFontEastAsianLanguage>(10); },
         "Invalid font east asian language."},
    };
    CRefPtr<CDirectWriteFontFeatures> features;
    CDirectWriteUtil::toFontFeatures(SGlyphTypography{}, features);
    // Kept to compare identity: equal contents alone wouldn't show that the caller's pointer was
    // left alone.
    CDirectWriteFontFeatures* const before = features.get();
    for (const SCase& c : cases)
    {
        SGlyphTypography typography;
        // With each bit set, a table written before the exception would show 1 in row 0. The check
        // for 0 below would catch that.
        typography.featureBits = 0xFFFFFFFF;
        c.spoil(typography);
        EXPECT_EQ(GlyphFontsTestDetail::raisedMessage<CInvalidDataException>([&] { CDirectWriteUtil::toFontFeatures(typography, features); }),
                  c.message);
        // Never a half-filled array: the previous one stays.
        EXPECT_EQ(features.get(), before);
        EXPECT_EQ(features->m_features[0].parameter, 0u);
    }
}

// Valid values must convert both ways, and values outside an enum must throw, not pass through as
// a meaningless DirectWrite number. These conversions throw CNotSupportedException, unlike the
// feature table, which throws CInvalidDataException.
TEST(FontFeaturesTest, DirectionStyleAndStretchConversions)
{
    EXPECT_EQ(CDirectWriteUtil::toReadingDirection(TFlowDirection::RightToLeft),
              Orvane::Platform::DWRITE_READING_DIRECTION_RIGHT_TO_LEFT);
    EXPECT_EQ(CDirectWriteUtil::toFontStyle(TFontStyle::Italic), Orvane::Platform::DWRITE_FONT_STYLE_ITALIC);
    EXPECT_EQ(CDirectWriteUtil::toFontStyle(TFontStyle::Oblique), Orvane::Platform::DWRITE_FONT_STYLE_OBLIQUE);
    // Styles 0 to 2 must survive the round trip. Together with the rejection of 3 below, this
    // covers the whole range and its upper edge.
    for (int style = 0; style < 3; ++style)
    {
        EXPECT_EQ(CDirectWriteUtil::fromFontStyle(CDirectWriteUtil::toFontStyle(static_cast<TFontStyle>(style))),
                  static_cast<TFontStyle>(style));
    }
    EXPECT_EQ(CDirectWriteUtil::toFontStretch(TFontStretch::UltraExpanded),
              Orvane::Platform::DWRITE_FONT_STRETCH_ULTRA_EXPANDED);
    EXPECT_EQ(CDirectWriteUtil::fromFontStretch(Orvane::Platform::DWRITE_FONT_STRETCH_UNDEFINED),
              TFontStretch::Undefined);

    EXPECT_EQ(GlyphFontsTestDetail::raisedMessage<CNotSupportedException>(
                  [] { CDirectWriteUtil::toReadingDirection(static_cast<TFlowDirection>(2)); }),
              "Invalid flow direction.");
    EXPECT_EQ(GlyphFontsTestDetail::raisedMessage<CNotSupportedException>([] { CDirectWriteUtil::toFontStyle(static_cast<TFontStyle>(3)); }),
              "Invalid font style.");
    EXPECT_EQ(GlyphFontsTestDetail::raisedMessage<CNotSupportedException>(
                  [] { CDirectWriteUtil::fromFontStyle(static_cast<Orvane::Platform::DWRITE_FONT_STYLE>(3)); }),
              "Invalid font style.");
    EXPECT_EQ(GlyphFontsTestDetail::raisedMessage<CNotSupportedException>(
                  [] { CDirectWriteUtil::toFontStretch(static_cast<TFontStretch>(10)); }),
              "Invalid font stretch.");
    EXPECT_EQ(GlyphFontsTestDetail::raisedMessage<CNotSupportedException>(
                  [] { CDirectWriteUtil::fromFontStretch(static_cast<Orvane::Platform::DWRITE_FONT_STRETCH>(10)); }),
              "Invalid font stretch.");
}

// Walks from collection to family to font. Lookups that find nothing give false or null and don't
// throw, whereas an invalid style does throw.
TEST(GlyphFontsTest, CollectionFamiliesAndFonts)
{
    CRefPtr<CGlyphFontCollection> collection = GlyphFontsTestDetail::systemCollection();
    std::uint32_t index = 0;
    ASSERT_TRUE(collection->findFamilyIndex(u"DejaVu Sans", index));
    EXPECT_LT(index, collection->getFamilyCount());
    EXPECT_FALSE(collection->findFamily(u"No Such Family"));

    CRefPtr<CGlyphFontFamily> first = collection->getFamily(index);
    CRefPtr<CGlyphFontFamily> second = collection->getFamily(index);
    ASSERT_TRUE(first && second);
    // The collection makes a new family object for each request, so callers must compare families
    // by name and not by pointer.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(std::u16string(first->getName().getData()), u"DejaVu Sans");
    EXPECT_EQ(std::u16string(second->getName().getData()), u"DejaVu Sans");
    EXPECT_FALSE(collection->getFamily(100000));

    // Weights outside 1..999 are clamped: 0 finds the lightest face, 1000 the boldest.
    CRefPtr<CGlyphFont> light = first->getFirstMatchingFont(0, TFontStyle::Normal, TFontStretch::Normal);
    CRefPtr<CGlyphFont> bold = first->getFirstMatchingFont(1000, TFontStyle::Normal, TFontStretch::Normal);
    ASSERT_TRUE(light && bold);
    // The lightest DejaVu Sans face has weight 200 and the boldest 700, so the answer is the
    // nearest face, not one of the weight asked for.
    EXPECT_EQ(light->getWeight(), 200u);
    EXPECT_EQ(bold->getWeight(), 700u);
    // A font refers back to the very family object it was asked from, not to an equal one.
    EXPECT_EQ(bold->getFamily(), first.get());
    EXPECT_EQ(bold->getStyle(), TFontStyle::Normal);
    EXPECT_EQ(bold->getStretch(), TFontStretch::Normal);
    // The face has Hebrew alef (U+05D0) but no CJK ideograph U+4E00, which gives one answer of
    // each kind.
    EXPECT_TRUE(bold->hasCharacter(0x05D0));
    EXPECT_FALSE(bold->hasCharacter(0x4E00));
    CRefPtr<CGlyphFont> italic = first->getFirstMatchingFont(400, TFontStyle::Italic, TFontStretch::Normal);
    // The family's slanted faces are oblique, so a request for italic is met with the closest
    // style, and the font reports what it is and not what was asked.
    EXPECT_EQ(italic->getStyle(), TFontStyle::Oblique);

    CArray<CRefPtr<CGlyphFont>> fonts;
    first->getMatchingFonts(400, TFontStyle::Normal, TFontStretch::Normal, fonts);
    // Matching sorts and doesn't filter: the list holds as many fonts as the family, with the best
    // match first.
    EXPECT_EQ(fonts.getSize(), first->getFontCount());
    EXPECT_EQ(fonts[0]->getWeight(), 400u);
    EXPECT_EQ(GlyphFontsTestDetail::raisedMessage<CNotSupportedException>(
                  [&] { first->getFirstMatchingFont(400, static_cast<TFontStyle>(3), TFontStretch::Normal); }),
              "Invalid font style.");
}

// A font must also give metrics when the newer DirectWrite font interface can't be had. The basic
// values must then equal the full ones, and the fields that only the newer interface supplies must
// be cleared.
TEST(GlyphFontsTest, MetricsWithAndWithoutTheNewerFontView)
{
    CRefPtr<CGlyphFontFamily> family = GlyphFontsTestDetail::systemCollection()->findFamily(u"DejaVu Sans");
    ASSERT_TRUE(family);
    CRefPtr<CGlyphFont> full = family->getFirstMatchingFont(400, TFontStyle::Normal, TFontStretch::Normal);
    SGlyphFontMetrics metrics;
    full->getMetrics(metrics);
    EXPECT_EQ(metrics.designUnitsPerEm, 2048);
    EXPECT_GT(metrics.ascent, 0);
    EXPECT_NE(metrics.glyphBoxLeft, 0);
    EXPECT_NE(metrics.superscriptSizeY, 0);

    // The switch is on only while the font is fetched and is off again before getMetrics, so the
    // font has to settle at creation which interface it uses.
    Orvane::Platform::getDWriteTestSwitches().withoutFont1 = true;
    CRefPtr<CGlyphFont> basic = family->getFirstMatchingFont(400, TFontStyle::Normal, TFontStretch::Normal);
    Orvane::Platform::getDWriteTestSwitches().withoutFont1 = false;
    SGlyphFontMetrics basicMetrics;
    // Filled with values that are wrong on purpose: the zero and false expected below then prove
    // that getMetrics overwrites these fields and doesn't merely leave them.
    basicMetrics.glyphBoxLeft = 5;
    basicMetrics.hasTypographicMetrics = true;
    basic->getMetrics(basicMetrics);
    EXPECT_EQ(basicMetrics.ascent, metrics.ascent);
    EXPECT_EQ(basicMetrics.strikethroughThickness, metrics.strikethroughThickness);
    EXPECT_EQ(basicMetrics.glyphBoxLeft, 0);
    EXPECT_EQ(basicMetrics.superscriptSizeY, 0);
    EXPECT_FALSE(basicMetrics.hasTypographicMetrics);
}

// Tries the fallbacks in turn: "de_DE.UTF-8" matches "de-de", Japanese isn't listed and falls to
// "en-us", and once English is removed the first entry, French, is taken.
TEST(GlyphFontsTest, FamilyNameInTheUsersLocaleElseEnglishElseTheFirst)
{
    GlyphFontsTestDetail::SNamedFamily family;
    family.names = {{u"fr-fr", u"Police"}, {u"de-de", u"Schrift"}, {u"en-us", u"Font"}};
    EXPECT_EQ(family.nameFor("de_DE.UTF-8"), u"Schrift");
    EXPECT_EQ(family.nameFor("ja_JP.UTF-8"), u"Font");
    family.names = {{u"fr-fr", u"Police"}, {u"de-de", u"Schrift"}};
    EXPECT_EQ(family.nameFor("ja_JP.UTF-8"), u"Police");
}

// A match uses the clamped weight, but the log must show the caller's own: 0 is asked as 1 and
// logged as 0, 1000 is asked as 999 and logged as 1000.
TEST(GlyphFontsTest, FailedMatchesLogTheWeightAsGiven)
{
    // Started before the family is built, so the name error is caught whether the name is looked
    // up at construction or on first use.
    Testing::CLogCapture log;
    GlyphFontsTestDetail::SRefusingFamily refusing;
    refusing.AddRef();
    CRefPtr<CGlyphFontFamily> family = CRefPtr<CGlyphFontFamily>::adopt(new CDirectWriteGlyphFontFamily(
        Orvane::Platform::CComRef<Orvane::Platform::IDWriteFontFamily>(&refusing)));
    EXPECT_FALSE(family->getFirstMatchingFont(0, TFontStyle::Italic, TFontStretch::Condensed));
    EXPECT_EQ(refusing.askedWeight, 1u);
    CArray<CRefPtr<CGlyphFont>> fonts;
    family->getMatchingFonts(1000, TFontStyle::Normal, TFontStretch::Normal, fonts);
    EXPECT_EQ(refusing.askedWeight, 999u);
    EXPECT_TRUE(fonts.isEmpty());
    // A failed name lookup leaves an empty name and a log entry; the family itself stays usable.
    EXPECT_TRUE(family->getName().getLength() == 0);
    const std::string text = log.read();
    EXPECT_NE(text.find("Error: Failed to retrieve DirectWrite font with weight = 0, style = 1, stretch = 3."),
              std::string::npos);
    EXPECT_NE(text.find("Error: Failed to retrieve DirectWrite font list with weight = 1000, style = 0, stretch = 5."),
              std::string::npos);
    EXPECT_NE(text.find("Error: Failed to retrieve localized DirectWrite font family names due to HRESULT 0x80004005."),
              std::string::npos);
}

// The source hands out the rest of the text from a position, or the text before it. The shape
// hands out line rectangles from the top down, moving an offset that callers can also set.
TEST(GlyphTextSourceTest, StringSourceAndRectShape)
{
    CUtf16String text(u"abcdef");
    CStringGlyphTextSource source(text);
    // Starts with a stray pointer and length, so the null and 0 expected before position 0 must
    // have been written by the call.
    const char16_t* piece = u"x";
    std::uint32_t length = 99;
    ASSERT_TRUE(source.getTextAtPosition(2, piece, length));
    EXPECT_EQ(std::u16string(piece, length), u"cdef");
    // The two directions treat the edges differently: position 6, the end, has no text after it
    // and fails, while position 0 has none before it yet succeeds with an empty piece. Before
    // position 6 lies the whole text, and 7 is out of range.
    EXPECT_FALSE(source.getTextAtPosition(6, piece, length));
    ASSERT_TRUE(source.getTextBeforePosition(0, piece, length));
    EXPECT_EQ(piece, nullptr);
    EXPECT_EQ(length, 0u);
    ASSERT_TRUE(source.getTextBeforePosition(6, piece, length));
    EXPECT_EQ(std::u16string(piece, length), u"abcdef");
    EXPECT_FALSE(source.getTextBeforePosition(7, piece, length));
    EXPECT_EQ(source.getLength(), 6u);

    CRectGlyphLayoutShape shape(5.0f, 7.0f, 200.0f, 100.0f);
    // Leaves 10 of the 100 units of height, less than the line of 20 asked for next.
    shape.setOffset(90.0f);
    SRect<float> rect;
    ASSERT_TRUE(shape.peekLine(20.0f, rect));
    EXPECT_EQ(shape.getOffset(), 90.0f);
    ASSERT_TRUE(shape.takeLine(20.0f, rect));
    // The top is 7 + 90 = 97 and the height is cut to the 10 units left. The offset still moves by
    // the full 20, to 110, beyond the shape's own height.
    EXPECT_EQ(rect, (SRect<float>{5.0f, 97.0f, 200.0f, 10.0f}));
    EXPECT_EQ(shape.getOffset(), 110.0f);
    shape.advance(5.0f);
    EXPECT_EQ(shape.getOffset(), 115.0f);
    shape.reset();
    shape.takeLine(30.0f, rect);
    // After reset the offset is 0 again, so the line starts at the shape's top, 7, with its full
    // height of 30.
    EXPECT_EQ(rect, (SRect<float>{5.0f, 7.0f, 200.0f, 30.0f}));
}
