// The factory and the system font collection of the text stand-in.

#include "Platform/DWrite/DWrite.h"
#include "Platform/DWrite/Detail/Objects.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace Orvane::Platform
{
    // The switches live in a function-local static, built on the first call and shared by the
    // whole process. Callers get a reference, so a change made through it is seen at the next
    // read, also by fonts and analysers that already exist. A test that sets a switch must put it
    // back itself.
    SDWriteTestSwitches& getDWriteTestSwitches()
    {
        static SDWriteTestSwitches switches;
        return switches;
    }
} // namespace Orvane::Platform

namespace Orvane::Platform::DWriteDetail
{
    namespace
    {
        // Holds pairs of locale name and text, fixed at construction. Both halves go through the
        // same two helpers, where the flag `locale` picks the first or the second member of the
        // pair.
        class CLocalizedStrings final : public CDWriteObject<IDWriteLocalizedStrings>
        {
        public:
            explicit CLocalizedStrings(std::vector<std::pair<std::u16string, std::u16string>> names)
                : m_names(std::move(names))
            {
            }
            std::uint32_t GetCount() override { return static_cast<std::uint32_t>(m_names.size()); }
            // A missing name is not an error: the call returns Ok with `exists` false and `index`
            // at 0xFFFFFFFF, so callers must test `exists` before they use the index.
            TResult FindLocaleName(const char16_t* localeName, std::uint32_t* index, bool* exists) override
            {
                if (localeName == nullptr || index == nullptr || exists == nullptr)
                {
                    return TResult::InvalidArg;
                }
                *exists = false;
                *index = 0xFFFFFFFF;
                // Both sides are compared in folded form. The wanted name is folded once, outside
                // the loop.
                const std::u16string wanted = foldCase(localeName);
                for (std::size_t i = 0; i < m_names.size(); ++i)
                {
                    if (foldCase(m_names[i].first.c_str()) == wanted)
                    {
                        *index = static_cast<std::uint32_t>(i);
                        *exists = true;
                        // The first match wins when a locale occurs twice.
                        break;
                    }
                }
                return TResult::Ok;
            }
            TResult GetLocaleNameLength(std::uint32_t index, std::uint32_t* length) override
            {
                return _length(index, length, true);
            }
            TResult GetLocaleName(std::uint32_t index, char16_t* buffer, std::uint32_t size) override
            {
                return _copy(index, buffer, size, true);
            }
            TResult GetStringLength(std::uint32_t index, std::uint32_t* length) override
            {
                return _length(index, length, false);
            }
            TResult GetString(std::uint32_t index, char16_t* buffer, std::uint32_t size) override
            {
                return _copy(index, buffer, size, false);
            }

        private:
            // The length leaves out the terminating zero, while _copy demands room for it. A
            // caller therefore allocates the reported length plus one.
            TResult _length(std::uint32_t index, std::uint32_t* length, bool locale) const
            {
                if (length == nullptr || index >= m_names.size())
                {
                    return TResult::InvalidArg;
                }
                *length = static_cast<std::uint32_t>((locale ? m_names[index].first : m_names[index].second).size());
                return TResult::Ok;
            }
            // Copies the whole text with its terminator or none of it; a text is never cut short.
            TResult _copy(std::uint32_t index, char16_t* buffer, std::uint32_t size, bool locale) const
            {
                if (buffer == nullptr || index >= m_names.size())
                {
                    return TResult::InvalidArg;
                }
                const std::u16string& text = locale ? m_names[index].first : m_names[index].second;
                // For "en-us" the text has 5 units, so a size of 6 succeeds and a size of 5 is
                // refused.
                if (size < text.size() + 1)
                {
                    // On refusal the buffer becomes an empty string, so a caller that ignores the
                    // result does not read stale text. With size 0 there is no unit to write to.
                    if (size > 0)
                    {
                        buffer[0] = u'\0';
                    }
                    return TResult::NotSufficientBuffer;
                }
                std::copy(text.begin(), text.end(), buffer);
                buffer[text.size()] = u'\0';
                return TResult::Ok;
            }

            std::vector<std::pair<std::u16string, std::u16string>> m_names;
        };

        // A thin view of a font entry that it co-owns, so the entry lives at least as long as the
        // font object. Several font objects can stand for one entry, so comparing their pointers
        // does not tell whether two fonts are the same.
        class CFont final : public CDWriteObject<IDWriteFont1, IDWriteFont>
        {
        public:
            explicit CFont(std::shared_ptr<CFontEntry> entry) : m_entry(std::move(entry)) {}
            DWRITE_FONT_WEIGHT GetWeight() override { return m_entry->getWeight(); }
            DWRITE_FONT_STRETCH GetStretch() override { return m_entry->getStretch(); }
            DWRITE_FONT_STYLE GetStyle() override { return m_entry->getStyle(); }
            // There is no result to report an error with, so a null pointer is silently ignored.
            // Both overloads read the same metrics of the entry.
            void GetMetrics(DWRITE_FONT_METRICS* metrics) override
            {
                if (metrics != nullptr)
                {
                    *metrics = m_entry->getMetrics();
                }
            }
            void GetMetrics(DWRITE_FONT_METRICS1* metrics) override
            {
                if (metrics != nullptr)
                {
                    *metrics = m_entry->getMetrics();
                }
            }
            TResult HasCharacter(std::uint32_t codePoint, bool* exists) override
            {
                if (exists == nullptr)
                {
                    return TResult::InvalidArg;
                }
                *exists = m_entry->hasCharacter(codePoint);
                return TResult::Ok;
            }
            // Makes a face that shares this font's entry, which is where the text analyser later
            // finds the shaping font and the metrics.
            TResult CreateFontFace(IDWriteFontFace** face) override
            {
                if (face == nullptr)
                {
                    return TResult::InvalidArg;
                }
                *face = nullptr;
                // An entry without a shaping font is refused here, before a face exists. The
                // caller then learns of it at creation instead of at the first GetGlyphs, which
                // would fail for the same reason.
                if (m_entry->getShapingFont() == nullptr)
                {
                    return TResult::Fail;
                }
                *face = new CFontFace(m_entry);
                return TResult::Ok;
            }

        protected:
            // Denies IDWriteFont1 while the switch is on, so callers can be driven down their path
            // for plain IDWriteFont. The switch is read on each query and therefore also affects
            // fonts created earlier.
            bool _answers(const IID& iid) const override
            {
                if (iid == IDWriteFont1::s_iid && getDWriteTestSwitches().withoutFont1)
                {
                    return false;
                }
                return CDWriteObject::_answers(iid);
            }

        private:
            std::shared_ptr<CFontEntry> m_entry;
        };

        // Shared by the list and the family. Callers must have checked `font` for null. Each call
        // creates a new font object, so asking twice for one index gives two different pointers.
        TResult giveFont(const std::shared_ptr<CFontEntry>& entry, IDWriteFont** font)
        {
            // The primary interface is IDWriteFont1; hand out its IDWriteFont base.
            *font = static_cast<IDWriteFont*>(static_cast<IDWriteFont1*>(new CFont(entry)));
            return TResult::Ok;
        }

        // Keeps its own vector of shared entries, so it does not depend on the family it came
        // from. The order is the one passed in: for GetMatchingFonts, index 0 is the closest font.
        class CFontList final : public CDWriteObject<IDWriteFontList>
        {
        public:
            explicit CFontList(std::vector<std::shared_ptr<CFontEntry>> fonts) : m_fonts(std::move(fonts)) {}
            std::uint32_t GetFontCount() override { return static_cast<std::uint32_t>(m_fonts.size()); }
            TResult GetFont(std::uint32_t index, IDWriteFont** font) override
            {
                if (font == nullptr)
                {
                    return TResult::InvalidArg;
                }
                *font = nullptr;
                // The output is already null at this point, so a bad index leaves the caller with
                // a null font and not an old pointer.
                if (index >= m_fonts.size())
                {
                    return TResult::InvalidArg;
                }
                return giveFont(m_fonts[index], font);
            }

        private:
            std::vector<std::shared_ptr<CFontEntry>> m_fonts;
        };

        // Closeness of a font to a request: stretch first, then style, then weight.
        std::tuple<int, int, int, int> matchDistance(const CFontEntry& font, DWRITE_FONT_WEIGHT weight,
                                                     DWRITE_FONT_STRETCH stretch, DWRITE_FONT_STYLE style)
        {
            // DirectWrite numbers the normal width 5. Taken literally, the undefined value 0 would
            // make the narrowest fonts look closest.
            const int wantedStretch = stretch == DWRITE_FONT_STRETCH_UNDEFINED ? 5 : static_cast<int>(stretch);
            const int stretchDistance = std::abs(static_cast<int>(font.getStretch()) - wantedStretch);
            int styleDistance = 0;
            if (font.getStyle() != style)
            {
                // A slanted request takes the other slant before upright; upright takes oblique first.
                const bool bothSlanted = font.getStyle() != DWRITE_FONT_STYLE_NORMAL && style != DWRITE_FONT_STYLE_NORMAL;
                // For an italic request an oblique font scores 1 and an upright one 2. For an
                // upright request oblique scores 1 and italic 2. An exact match keeps 0.
                styleDistance = bothSlanted || font.getStyle() == DWRITE_FONT_STYLE_OBLIQUE ? 1 : 2;
            }
            const int weightDistance = std::abs(static_cast<int>(font.getWeight()) - static_cast<int>(weight));
            // Between two equally distant weights a light request takes the lighter, others the heavier.
            const bool lighter = static_cast<int>(font.getWeight()) < static_cast<int>(weight);
            // Request 500 with fonts 400 and 600: both are 100 away, 600 gets 0 and 400 gets 1, so
            // 600 wins. Request 300 with 200 and 400: 200 gets 0 and wins. For an exact weight the
            // value does not matter, as its distance of 0 already decides.
            const int wrongSide = weight < 400 ? (lighter ? 0 : 1) : (lighter ? 1 : 0);
            // Tuples compare member by member, so a later member counts only when all earlier ones
            // are equal. A font one stretch step off loses to one with the right stretch, even if
            // the latter's weight is 500 off.
            return {stretchDistance, styleDistance, weightDistance, wrongSide};
        }

        // Serves as the family and as the plain list of its fonts. GetFont indexes the family's
        // own order, while the matching methods work on a sorted copy, so an index from one is not
        // valid for the other.
        class CFontFamily final : public CDWriteObject<IDWriteFontFamily, IDWriteFontList>
        {
        public:
            explicit CFontFamily(const SFamilyEntry& family) : m_family(family) {}
            std::uint32_t GetFontCount() override { return static_cast<std::uint32_t>(m_family.fonts.size()); }
            TResult GetFont(std::uint32_t index, IDWriteFont** font) override
            {
                if (font == nullptr)
                {
                    return TResult::InvalidArg;
                }
                *font = nullptr;
                if (index >= m_family.fonts.size())
                {
                    return TResult::InvalidArg;
                }
                return giveFont(m_family.fonts[index], font);
            }
            // The names come from the first font of the family alone; the other fonts are not
            // asked.
            TResult GetFamilyNames(IDWriteLocalizedStrings** names) override
            {
                if (names == nullptr)
                {
                    return TResult::InvalidArg;
                }
                // The decltype operand is not evaluated, so naming fonts[0] there is harmless for
                // an empty family. It only gives the empty list the type that readFamilyNames
                // returns.
                auto list = m_family.fonts.empty() ? decltype(m_family.fonts[0]->readFamilyNames()){}
                                                   : m_family.fonts.front()->readFamilyNames();
                // Guarantees at least one name: without names from a font, the family's own name
                // is given under "en-us".
                if (list.empty())
                {
                    list.emplace_back(u"en-us", m_family.name);
                }
                *names = new CLocalizedStrings(std::move(list));
                return TResult::Ok;
            }
            // Returns the closest font however far it is from the request; there is no limit on
            // the distance. Only an empty family fails, after the arguments have passed.
            TResult GetFirstMatchingFont(DWRITE_FONT_WEIGHT weight, DWRITE_FONT_STRETCH stretch,
                                         DWRITE_FONT_STYLE style, IDWriteFont** font) override
            {
                if (font == nullptr)
                {
                    return TResult::InvalidArg;
                }
                *font = nullptr;
                if (!_valid(weight, stretch, style))
                {
                    return TResult::InvalidArg;
                }
                const auto sorted = _sorted(weight, stretch, style);
                if (sorted.empty())
                {
                    return TResult::Fail;
                }
                return giveFont(sorted.front(), font);
            }
            // Returns all fonts of the family, closest first, and filters none out. An empty
            // family gives an empty list and Ok, whereas GetFirstMatchingFont fails for it.
            TResult GetMatchingFonts(DWRITE_FONT_WEIGHT weight, DWRITE_FONT_STRETCH stretch, DWRITE_FONT_STYLE style,
                                     IDWriteFontList** fonts) override
            {
                if (fonts == nullptr)
                {
                    return TResult::InvalidArg;
                }
                *fonts = nullptr;
                if (!_valid(weight, stretch, style))
                {
                    return TResult::InvalidArg;
                }
                *fonts = new CFontList(_sorted(weight, stretch, style));
                return TResult::Ok;
            }

        private:
            // Weights run from 1 to 999. Stretch is bounded only from above, so the undefined
            // value passes and matchDistance reads it as normal width.
            static bool _valid(DWRITE_FONT_WEIGHT weight, DWRITE_FONT_STRETCH stretch, DWRITE_FONT_STYLE style)
            {
                return weight >= 1 && weight <= 999 && stretch <= DWRITE_FONT_STRETCH_ULTRA_EXPANDED &&
                       style <= DWRITE_FONT_STYLE_ITALIC;
            }
            std::vector<std::shared_ptr<CFontEntry>> _sorted(DWRITE_FONT_WEIGHT weight, DWRITE_FONT_STRETCH stretch,
                                                             DWRITE_FONT_STYLE style) const
            {
                // Sorts a copy, because the family entry is shared and its order defines the
                // indexes of GetFont.
                std::vector<std::shared_ptr<CFontEntry>> fonts = m_family.fonts;
                // A stable sort keeps the family's order among fonts at equal distance, so the
                // same request gives the same font each time.
                std::stable_sort(fonts.begin(), fonts.end(), [&](const auto& a, const auto& b) {
                    return matchDistance(*a, weight, stretch, style) < matchDistance(*b, weight, stretch, style);
                });
                return fonts;
            }

            // A reference, not a copy: the entry must outlive this object and stay at its address.
            // The list behind getSystemFamilies must therefore not be rebuilt or moved while
            // family objects exist.
            const SFamilyEntry& m_family;
        };

        // Has no state of its own and reads getSystemFamilies on every call. A family index is a
        // position in that list, so an index found through one collection object also fits
        // another.
        class CFontCollection final : public CDWriteObject<IDWriteFontCollection>
        {
        public:
            std::uint32_t GetFontFamilyCount() override
            {
                return static_cast<std::uint32_t>(getSystemFamilies().size());
            }
            TResult GetFontFamily(std::uint32_t index, IDWriteFontFamily** family) override
            {
                if (family == nullptr)
                {
                    return TResult::InvalidArg;
                }
                *family = nullptr;
                if (index >= getSystemFamilies().size())
                {
                    return TResult::InvalidArg;
                }
                *family = new CFontFamily(getSystemFamilies()[index]);
                return TResult::Ok;
            }
            // As with FindLocaleName, an unknown family returns Ok with `exists` false and `index`
            // at 0xFFFFFFFF. The first family with the folded name wins.
            TResult FindFamilyName(const char16_t* familyName, std::uint32_t* index, bool* exists) override
            {
                if (familyName == nullptr || index == nullptr || exists == nullptr)
                {
                    return TResult::InvalidArg;
                }
                *index = 0xFFFFFFFF;
                *exists = false;
                const std::u16string wanted = foldCase(familyName);
                const auto& families = getSystemFamilies();
                for (std::size_t i = 0; i < families.size(); ++i)
                {
                    if (foldCase(families[i].name.c_str()) == wanted)
                    {
                        *index = static_cast<std::uint32_t>(i);
                        *exists = true;
                        break;
                    }
                }
                return TResult::Ok;
            }
        };

        class CFactory final : public CDWriteObject<IDWriteFactory>
        {
        public:
            // The unnamed flag has no effect. Each call creates a new collection object over the
            // same families.
            TResult GetSystemFontCollection(IDWriteFontCollection** collection, bool) override
            {
                if (collection == nullptr)
                {
                    return TResult::InvalidArg;
                }
                *collection = new CFontCollection();
                return TResult::Ok;
            }
            // Each analyser has its own shaping buffer and its own remembered result, so two
            // analysers do not disturb each other.
            TResult CreateTextAnalyzer(IDWriteTextAnalyzer** analyzer) override
            {
                if (analyzer == nullptr)
                {
                    return TResult::InvalidArg;
                }
                *analyzer = createTextAnalyzer();
                return TResult::Ok;
            }
            TResult CreateNumberSubstitution(DWRITE_NUMBER_SUBSTITUTION_METHOD method, const char16_t* localeName,
                                             bool ignoreUserOverride, IDWriteNumberSubstitution** substitution) override
            {
                if (substitution == nullptr)
                {
                    return TResult::InvalidArg;
                }
                *substitution = nullptr;
                // The output is cleared before this test, so a missing locale or a method past the
                // last known value leaves it null.
                if (localeName == nullptr || method > DWRITE_NUMBER_SUBSTITUTION_METHOD_TRADITIONAL)
                {
                    return TResult::InvalidArg;
                }
                *substitution = new CNumberSubstitution(method, localeName, ignoreUserOverride);
                return TResult::Ok;
            }
        };
    } // namespace

    // Reads the entry that the face shares with the font that created it, so both report the same
    // metrics.
    void CFontFace::GetMetrics(DWRITE_FONT_METRICS* metrics)
    {
        if (metrics != nullptr)
        {
            *metrics = m_entry->getMetrics();
        }
    }

    std::uint16_t CFontFace::GetGlyphCount()
    {
        return m_entry->getGlyphCount();
    }
} // namespace Orvane::Platform::DWriteDetail

namespace Orvane::Platform
{
    // The steps run in a fixed order: the output is cleared, a forced failure is returned, the
    // interface and type are checked, and only then is a factory created. Every failure past the
    // null check leaves `factory` null.
    TResult DWriteCreateFactory(DWRITE_FACTORY_TYPE type, const IID& iid, IUnknown** factory)
    {
        if (factory == nullptr)
        {
            return TResult::InvalidArg;
        }
        *factory = nullptr;
        // Lets a test simulate a system without a usable factory, by returning the configured code
        // before anything is created.
        if (failed(getDWriteTestSwitches().createFactoryResult))
        {
            return getDWriteTestSwitches().createFactoryResult;
        }
        if (!(iid == IDWriteFactory::s_iid || iid == IUnknown::s_iid) || type > DWRITE_FACTORY_TYPE_ISOLATED)
        {
            return TResult::NoInterface;
        }
        // The shared factory lives until the process ends: the static holds one reference.
        static DWriteDetail::CFactory* const s_shared = new DWriteDetail::CFactory();
        // Shared requests all get the same object, other types a new one each time.
        IDWriteFactory* result = type == DWRITE_FACTORY_TYPE_SHARED ? s_shared : new DWriteDetail::CFactory();
        if (type == DWRITE_FACTORY_TYPE_SHARED)
        {
            // The shared object needs an extra reference for the caller. Without it the caller's
            // Release would use up the one held by the static. A new factory already carries the
            // caller's reference.
            result->AddRef();
        }
        *factory = result;
        return TResult::Ok;
    }
} // namespace Orvane::Platform
