/*
 * Builds the list of installed font families from fontconfig and reads each font's details on
 * demand. getSystemFamilies runs the enumeration once and groups the fonts into families of shared
 * CFontEntry objects. An entry starts with only what fontconfig reported; metrics, glyph count and
 * the HarfBuzz font are loaded from its file at first use and cached under the entry's lock, while
 * family names are read afresh on each call. FreeType work is also serialised by one lock for the
 * whole file, taken after the entry's lock where both are needed. ICU does the text conversion and
 * case folding.
 */
#include "Platform/DWrite/Detail/FontDatabase.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace Orvane::Platform::DWriteDetail
{
    namespace
    {
        // Faces are opened and closed on one shared FT_Library, which FreeType does not allow from
        // several threads at once. Hold this from before FT_New_Face until after FT_Done_Face.
        std::mutex s_freeTypeLock;

        FT_Library freeTypeLibrary()
        {
            // Initialised by the first caller. A failure is remembered as null and not retried, so
            // callers test for null before opening a face.
            static FT_Library library = [] {
                FT_Library created = nullptr;
                if (FT_Init_FreeType(&created) != 0)
                {
                    created = nullptr;
                }
                return created;
            }();
            return library;
        }

        // Picks the nearest of fontconfig's nine named widths and returns its position counted
        // from 1. Width 80 lies 5 from condensed (75) and 7 from semi-condensed (87), so index 2
        // wins and the result is 3. The strict comparison gives a tie to the narrower width: 69 is
        // 6 from both 63 and 75 and yields 2.
        DWRITE_FONT_STRETCH stretchOfWidth(int width)
        {
            static const int widths[] = {FC_WIDTH_ULTRACONDENSED, FC_WIDTH_EXTRACONDENSED, FC_WIDTH_CONDENSED,
                                         FC_WIDTH_SEMICONDENSED,  FC_WIDTH_NORMAL,         FC_WIDTH_SEMIEXPANDED,
                                         FC_WIDTH_EXPANDED,       FC_WIDTH_EXTRAEXPANDED,  FC_WIDTH_ULTRAEXPANDED};
            int best = 0;
            for (int i = 1; i < 9; ++i)
            {
                if (std::abs(widths[i] - width) < std::abs(widths[best] - width))
                {
                    best = i;
                }
            }
            return static_cast<DWRITE_FONT_STRETCH>(best + 1);
        }

        // Windows language ids of the name table and their locale names.
        const char* localeOfLanguageId(unsigned id)
        {
            static const std::map<unsigned, const char*> names = {
                {0x0401, "ar-sa"}, {0x0404, "zh-tw"}, {0x0405, "cs-cz"}, {0x0406, "da-dk"}, {0x0407, "de-de"},
                {0x0408, "el-gr"}, {0x0409, "en-us"}, {0x040B, "fi-fi"}, {0x040C, "fr-fr"}, {0x040D, "he-il"},
                {0x040E, "hu-hu"}, {0x0410, "it-it"}, {0x0411, "ja-jp"}, {0x0412, "ko-kr"}, {0x0413, "nl-nl"},
                {0x0414, "nb-no"}, {0x0415, "pl-pl"}, {0x0416, "pt-br"}, {0x0419, "ru-ru"}, {0x041D, "sv-se"},
                {0x041F, "tr-tr"}, {0x0422, "uk-ua"}, {0x0804, "zh-cn"}, {0x0809, "en-gb"}, {0x080A, "es-mx"},
                {0x0816, "pt-pt"}, {0x0C0A, "es-es"}, {0x0C0C, "fr-ca"}};
            const auto found = names.find(id);
            // Null tells readFamilyNames to skip a name whose language is not in the table.
            return found == names.end() ? nullptr : found->second;
        }

        // Name table strings store the high byte first, so the bytes 0x00 0x41 become "A" whatever
        // the host's byte order. Length counts bytes, and an odd last byte is dropped. Surrogate
        // pairs pass through as two units.
        std::u16string fromUtf16BigEndian(const FT_Byte* bytes, FT_UInt length)
        {
            std::u16string text;
            for (FT_UInt i = 0; i + 1 < length; i += 2)
            {
                text.push_back(static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1]));
            }
            return text;
        }
    } // namespace

    std::string toUtf8(const char16_t* text, std::size_t length)
    {
        // One UTF-16 unit needs at most 3 bytes of UTF-8, and a surrogate pair takes 4 for its two
        // units, so the buffer cannot overflow. The extra byte leaves room for the terminator,
        // which the final resize cuts off. Unpaired surrogates become U+FFFD; a failed conversion
        // gives an empty string.
        std::string out(length * 3 + 1, '\0');
        int32_t written = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, text, static_cast<int32_t>(length),
                           0xFFFD, nullptr, &status);
        out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(written) : 0);
        return out;
    }

    std::u16string toUtf16(const std::string& text)
    {
        // UTF-8 never yields more UTF-16 units than it has bytes: 4 bytes make at most 2 units,
        // and a malformed byte at most one U+FFFD.
        std::u16string out(text.size() + 1, u'\0');
        int32_t written = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, text.data(),
                             static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
        out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(written) : 0);
        return out;
    }

    std::u16string foldCase(const char16_t* text)
    {
        const std::u16string source = text != nullptr ? std::u16string(text) : std::u16string();
        // Full case folding can lengthen text, for example "ß" to "ss", and one unit may grow to
        // three. Null input folds like an empty string.
        std::u16string out(source.size() * 3 + 1, u'\0');
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = u_strFoldCase(out.data(), static_cast<int32_t>(out.size()), source.data(),
                                             static_cast<int32_t>(source.size()), U_FOLD_CASE_DEFAULT, &status);
        out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
        return out;
    }

    // FcCharSetCopy takes a reference of the entry's own, so the character set outlives the
    // fontconfig pattern it came from. The destructor gives that reference back.
    CFontEntry::CFontEntry(std::string file, int index, DWRITE_FONT_WEIGHT weight, DWRITE_FONT_STYLE style,
                           DWRITE_FONT_STRETCH stretch, FcCharSet* charset)
        : m_file(std::move(file)), m_index(index), m_weight(weight), m_style(style), m_stretch(stretch),
          m_charset(charset != nullptr ? FcCharSetCopy(charset) : nullptr)
    {
    }

    CFontEntry::~CFontEntry()
    {
        if (m_charset != nullptr)
        {
            FcCharSetDestroy(m_charset);
        }
        if (m_shapingFont != nullptr)
        {
            hb_font_destroy(m_shapingFont);
        }
    }

    bool CFontEntry::hasCharacter(std::uint32_t codePoint) const
    {
        return m_charset != nullptr && FcCharSetHasChar(m_charset, codePoint) != 0;
    }

    // The reference stays usable after the lock is released because _readTables fills the metrics
    // only on its first run and leaves them alone afterwards.
    const DWRITE_FONT_METRICS1& CFontEntry::getMetrics()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        _readTables();
        return m_metrics;
    }

    std::uint16_t CFontEntry::getGlyphCount()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        _readTables();
        return m_glyphCount;
    }

    // The caller must hold m_lock, since this writes the cached fields without taking it. Values
    // are in the font's design units.
    void CFontEntry::_readTables()
    {
        if (m_tablesRead)
        {
            return;
        }
        // Set before the file is opened, so a font that cannot be read is tried once and then
        // keeps its initial metrics and glyph count.
        m_tablesRead = true;
        std::lock_guard<std::mutex> ftLock(s_freeTypeLock);
        FT_Face face = nullptr;
        if (freeTypeLibrary() == nullptr || FT_New_Face(freeTypeLibrary(), m_file.c_str(), m_index, &face) != 0)
        {
            return;
        }
        DWRITE_FONT_METRICS1& m = m_metrics;
        m_glyphCount = static_cast<std::uint16_t>(std::min<FT_Long>(face->num_glyphs, 0xFFFF));
        const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
        const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
        m.designUnitsPerEm = face->units_per_EM;
        if (head != nullptr)
        {
            m.glyphBoxLeft = static_cast<std::int16_t>(head->xMin);
            m.glyphBoxTop = static_cast<std::int16_t>(head->yMax);
            m.glyphBoxRight = static_cast<std::int16_t>(head->xMax);
            m.glyphBoxBottom = static_cast<std::int16_t>(head->yMin);
        }
        // FreeType reports version 0xFFFF when a font has no OS/2 table; hhea then supplies
        // ascent, descent and line gap.
        if (os2 != nullptr && os2->version != 0xFFFF)
        {
            // Fonts that ask for their typographic metrics get them; others the Windows ascent and descent.
            m.hasTypographicMetrics = (os2->fsSelection & (1u << 7)) != 0;
            if (m.hasTypographicMetrics)
            {
                m.ascent = static_cast<std::uint16_t>(os2->sTypoAscender);
                // Font tables store the descender as a negative distance below the baseline, while
                // DirectWrite wants it positive: -500 becomes 500.
                m.descent = static_cast<std::uint16_t>(-os2->sTypoDescender);
                m.lineGap = os2->sTypoLineGap;
            }
            else
            {
                m.ascent = os2->usWinAscent;
                m.descent = os2->usWinDescent;
                // The line gap is whatever the hhea line height has beyond the Windows ascent and
                // descent. With hhea values 1900, -500 and 100 the height is 2500; less 1950 and
                // 500, a gap of 50 remains. A negative result becomes 0, as does a missing hhea
                // table.
                const int hheaHeight = hhea != nullptr ? hhea->Ascender - hhea->Descender + hhea->Line_Gap : 0;
                m.lineGap = static_cast<std::int16_t>(std::max(0, hheaHeight - m.ascent - m.descent));
            }
            // These two fields exist only from table version 2 on. A zero here makes the code
            // below measure the glyphs instead.
            m.capHeight = static_cast<std::uint16_t>(os2->version >= 2 ? os2->sCapHeight : 0);
            m.xHeight = static_cast<std::uint16_t>(os2->version >= 2 ? os2->sxHeight : 0);
            m.strikethroughPosition = os2->yStrikeoutPosition;
            m.strikethroughThickness = static_cast<std::uint16_t>(os2->yStrikeoutSize);
            m.subscriptPositionX = os2->ySubscriptXOffset;
            // OS/2 gives the subscript offset as a positive distance downwards; the sign is turned
            // so that up is positive, as for the superscript.
            m.subscriptPositionY = static_cast<std::int16_t>(-os2->ySubscriptYOffset);
            m.subscriptSizeX = os2->ySubscriptXSize;
            m.subscriptSizeY = os2->ySubscriptYSize;
            m.superscriptPositionX = os2->ySuperscriptXOffset;
            m.superscriptPositionY = os2->ySuperscriptYOffset;
            m.superscriptSizeX = os2->ySuperscriptXSize;
            m.superscriptSizeY = os2->ySuperscriptYSize;
        }
        else if (hhea != nullptr)
        {
            m.ascent = static_cast<std::uint16_t>(hhea->Ascender);
            m.descent = static_cast<std::uint16_t>(-hhea->Descender);
            m.lineGap = hhea->Line_Gap;
        }
        // Older OS/2 tables lack the heights: take the tops of "H" and "x" as drawn.
        const auto glyphTop = [face](FT_ULong character) -> std::uint16_t {
            const FT_UInt glyph = FT_Get_Char_Index(face, character);
            // FT_LOAD_NO_SCALE keeps the outline in design units, matching the other metrics, and
            // needs no size to be set on the face. Glyph 0 means the font lacks the character, and
            // the height then stays 0.
            if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0)
            {
                return 0;
            }
            FT_BBox box;
            FT_Outline_Get_CBox(&face->glyph->outline, &box);
            return static_cast<std::uint16_t>(std::max<FT_Pos>(box.yMax, 0));
        };
        if (m.capHeight == 0)
        {
            m.capHeight = glyphTop('H');
        }
        if (m.xHeight == 0)
        {
            m.xHeight = glyphTop('x');
        }
        if (post != nullptr)
        {
            m.underlinePosition = static_cast<std::int16_t>(post->underlinePosition);
            m.underlineThickness = static_cast<std::uint16_t>(post->underlineThickness);
        }
        // The table pointers above belong to the face, so it may be closed only after the last of
        // them has been read.
        FT_Done_Face(face);
    }

    // Returns pairs of locale and family name. Typographic names win outright over legacy ones: a
    // font with legacy family "Foo Light" and typographic family "Foo" reports just "Foo". A
    // Macintosh name is the last resort, and an unreadable file or a font without usable names
    // gives an empty list.
    std::vector<std::pair<std::u16string, std::u16string>> CFontEntry::readFamilyNames()
    {
        std::vector<std::pair<std::u16string, std::u16string>> typographic;
        std::vector<std::pair<std::u16string, std::u16string>> legacy;
        std::u16string macName;
        std::lock_guard<std::mutex> ftLock(s_freeTypeLock);
        FT_Face face = nullptr;
        if (freeTypeLibrary() == nullptr || FT_New_Face(freeTypeLibrary(), m_file.c_str(), m_index, &face) != 0)
        {
            return {};
        }
        const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
        for (FT_UInt i = 0; i < count; ++i)
        {
            FT_SfntName name;
            if (FT_Get_Sfnt_Name(face, i, &name) != 0 ||
                (name.name_id != TT_NAME_ID_FONT_FAMILY && name.name_id != TT_NAME_ID_TYPOGRAPHIC_FAMILY))
            {
                continue;
            }
            if (name.platform_id == TT_PLATFORM_MICROSOFT &&
                (name.encoding_id == TT_MS_ID_UNICODE_CS || name.encoding_id == TT_MS_ID_UCS_4))
            {
                const char* locale = localeOfLanguageId(name.language_id);
                if (locale == nullptr)
                {
                    continue;
                }
                auto& list = name.name_id == TT_NAME_ID_TYPOGRAPHIC_FAMILY ? typographic : legacy;
                list.emplace_back(toUtf16(locale), fromUtf16BigEndian(name.string, name.string_len));
            }
            else if (name.platform_id == TT_PLATFORM_MACINTOSH && name.language_id == TT_MAC_LANGID_ENGLISH &&
                     name.name_id == TT_NAME_ID_FONT_FAMILY && macName.empty())
            {
                // Macintosh names hold one byte per character here, so each byte is widened to one
                // unit. The macName.empty() test above keeps the first non-empty English name.
                for (FT_UInt c = 0; c < name.string_len; ++c)
                {
                    macName.push_back(static_cast<char16_t>(name.string[c]));
                }
            }
        }
        FT_Done_Face(face);
        if (!typographic.empty())
        {
            return typographic;
        }
        if (legacy.empty() && !macName.empty())
        {
            legacy.emplace_back(u"en-us", macName);
        }
        return legacy;
    }

    // The entry owns the returned font and destroys it in its destructor, so a caller who keeps it
    // longer must take a reference. Null means the file could not be loaded; nothing is cached
    // then, and the next call tries again.
    hb_font_t* CFontEntry::getShapingFont()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_shapingFont == nullptr)
        {
            hb_blob_t* blob = hb_blob_create_from_file_or_fail(m_file.c_str());
            if (blob == nullptr)
            {
                return nullptr;
            }
            hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(m_index));
            // The face holds its own reference to the blob, and the font one to the face, so the
            // local references can be dropped at once.
            hb_blob_destroy(blob);
            m_shapingFont = hb_font_create(face);
            hb_face_destroy(face);
            // Callers share this font without holding m_lock, so its settings must not change
            // after this point.
            hb_font_make_immutable(m_shapingFont);
        }
        return m_shapingFont;
    }

    const std::vector<SFamilyEntry>& getSystemFamilies()
    {
        // Built once, by the first caller, while other threads wait. Fonts installed later do not
        // appear until the process restarts.
        static const std::vector<SFamilyEntry> families = [] {
            std::vector<SFamilyEntry> list;
            std::map<std::u16string, std::size_t> byName;
            FcInit();
            FcPattern* pattern = FcPatternCreate();
            // Restricts the listing to scalable fonts; fonts with bitmaps alone are left out.
            FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
            FcObjectSet* objects =
                FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_CHARSET, nullptr);
            FcFontSet* set = FcFontList(nullptr, pattern, objects);
            for (int i = 0; set != nullptr && i < set->nfont; ++i)
            {
                FcPattern* font = set->fonts[i];
                FcChar8* family = nullptr;
                FcChar8* file = nullptr;
                if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch ||
                    FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
                {
                    continue;
                }
                // These defaults stand when fontconfig has no value for a property, because the
                // results of the getters below are not checked.
                int index = 0;
                int weight = FC_WEIGHT_REGULAR;
                int slant = FC_SLANT_ROMAN;
                int width = FC_WIDTH_NORMAL;
                FcCharSet* charset = nullptr;
                FcPatternGetInteger(font, FC_INDEX, 0, &index);
                FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
                FcPatternGetInteger(font, FC_SLANT, 0, &slant);
                FcPatternGetInteger(font, FC_WIDTH, 0, &width);
                FcPatternGetCharSet(font, FC_CHARSET, 0, &charset);
                const DWRITE_FONT_STYLE style = slant == FC_SLANT_ITALIC    ? DWRITE_FONT_STYLE_ITALIC
                                                : slant == FC_SLANT_OBLIQUE ? DWRITE_FONT_STYLE_OBLIQUE
                                                                            : DWRITE_FONT_STYLE_NORMAL;
                // Fontconfig has its own weight scale: its regular 80 maps to 400 and its bold 200
                // to 700. The clamp keeps the result within the range DirectWrite accepts.
                const int openTypeWeight = std::clamp(FcWeightToOpenType(weight), 1, 999);
                const std::u16string name = toUtf16(reinterpret_cast<const char*>(family));
                // Families are matched without regard to case, so "Foo Sans" and "FOO SANS" become
                // one entry that keeps the spelling met first.
                auto found = byName.find(foldCase(name.c_str()));
                if (found == byName.end())
                {
                    // The map stores an index rather than a pointer because push_back may move the
                    // list's elements. The indices hold only until the list is sorted below.
                    found = byName.emplace(foldCase(name.c_str()), list.size()).first;
                    list.push_back(SFamilyEntry{name, {}});
                }
                list[found->second].fonts.push_back(std::make_shared<CFontEntry>(
                    reinterpret_cast<const char*>(file), index, static_cast<DWRITE_FONT_WEIGHT>(openTypeWeight), style,
                    stretchOfWidth(width), charset));
            }
            if (set != nullptr)
            {
                // The family, file and charset pointers read above belong to this set. It can go
                // now because each entry has its own copy or reference.
                FcFontSetDestroy(set);
            }
            FcObjectSetDestroy(objects);
            FcPatternDestroy(pattern);
            // A stable order: by family name, fonts by file.
            std::sort(list.begin(), list.end(),
                      [](const SFamilyEntry& a, const SFamilyEntry& b) { return a.name < b.name; });
            for (SFamilyEntry& entry : list)
            {
                std::sort(entry.fonts.begin(), entry.fonts.end(),
                          [](const auto& a, const auto& b) {
                              // The index separates faces that share one collection file:
                              // ("a.ttc", 0) sorts before ("a.ttc", 1).
                              return std::make_pair(a->getFile(), a->getIndex()) <
                                     std::make_pair(b->getFile(), b->getIndex());
                          });
            }
            return list;
        }();
        return families;
    }
} // namespace Orvane::Platform::DWriteDetail
