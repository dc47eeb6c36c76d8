/*
 * Provides GDI-style font and device-context calls on top of fontconfig and FreeType. createFontA
 * finds a TrueType file, opens it and works out the metrics and kerning pairs once; selectObject
 * then puts the font into a context, from which the text queries read it. Metrics and kerning
 * queries return the stored results, while width and outline queries load glyphs in font units and
 * multiply them by the font's scale. Loading overwrites the face's single glyph slot, so those
 * calls hold the library mutex until they have read it. A font must stay alive for as long as a
 * context that has it selected is queried.
 */
#include "Platform/Gdi/CGdiFonts.h"

#include "Platform/Gdi/GdiObjects.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Orvane::Platform
{
    namespace
    {
        // Gives the fontconfig language for a character set number, for example 128 gives "ja".
        // Null for other numbers means that matchFont adds no language to its pattern.
        const char* charsetLanguage(std::uint32_t charSet)
        {
            switch (charSet)
            {
            case 0:
                return "en";
            case 128:
                return "ja";
            case 129:
                return "ko";
            case 134:
                return "zh-cn";
            case 136:
                return "zh-tw";
            case 161:
                return "el";
            case 162:
                return "tr";
            case 177:
                return "he";
            case 178:
                return "ar";
            case 204:
                return "ru";
            case 222:
                return "th";
            case 238:
                return "cs";
            default:
                return nullptr;
            }
        }

        // A font that lacks either property is refused. OpenType fonts with CFF outlines report
        // another format and fail too, which matters because COutlineWriter knows only lines and
        // quadratic curves.
        bool isTrueTypeOutline(FcPattern* font)
        {
            FcChar8* format = nullptr;
            FcBool outline = FcFalse;
            return FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch && format != nullptr &&
                   std::strcmp(reinterpret_cast<const char*>(format), "TrueType") == 0 &&
                   FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && outline == FcTrue;
        }

        // The best TrueType-outline match: file, face index and family.
        bool matchFont(const char* faceName, std::int32_t weight, bool italic, std::uint32_t charSet,
                       std::string& file, int& index, std::string& family)
        {
            // FcInit does nothing more when fontconfig is already initialised, so it can be called
            // for each match.
            if (FcInit() == FcFalse)
            {
                return false;
            }
            FcPattern* pattern = FcPatternCreate();
            const char* wanted = faceName != nullptr && faceName[0] != 0 ? faceName : "sans-serif";
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(wanted));
            // Fontconfig has its own weight scale: 400 becomes 80 and 700 becomes 200. A weight of
            // zero or less counts as 400.
            FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight > 0 ? weight : 400));
            FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
            // Pattern values are preferences that steer the order, not filters, so the results are
            // still tested with isTrueTypeOutline below.
            FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
            FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
            if (const char* language = charsetLanguage(charSet))
            {
                FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language));
            }
            // Both substitutions must come before the sort: the first applies the configuration's
            // rules, such as family aliases, and the second fills in the properties still unset.
            FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            // A sorted list is used instead of the single best match, because the best one may not
            // have TrueType outlines. The loop takes the first that does.
            FcFontSet* fonts = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
            bool found = false;
            for (int i = 0; fonts != nullptr && i < fonts->nfont && !found; ++i)
            {
                // This makes a new pattern that has to be destroyed in each round, whether or not
                // the font is taken.
                FcPattern* font = FcFontRenderPrepare(nullptr, pattern, fonts->fonts[i]);
                if (font == nullptr)
                {
                    continue;
                }
                FcChar8* path = nullptr;
                FcChar8* familyName = nullptr;
                int faceIndex = 0;
                if (isTrueTypeOutline(font) && FcPatternGetString(font, FC_FILE, 0, &path) == FcResultMatch)
                {
                    // If the property is absent, faceIndex keeps its 0, the first face of the
                    // file.
                    FcPatternGetInteger(font, FC_INDEX, 0, &faceIndex);
                    FcPatternGetString(font, FC_FAMILY, 0, &familyName);
                    // The strings returned by fontconfig belong to the pattern, so they are copied
                    // before FcPatternDestroy below.
                    file = reinterpret_cast<const char*>(path);
                    index = faceIndex;
                    family = familyName != nullptr ? reinterpret_cast<const char*>(familyName) : "";
                    found = true;
                }
                FcPatternDestroy(font);
            }
            if (fonts != nullptr)
            {
                FcFontSetDestroy(fonts);
            }
            FcPatternDestroy(pattern);
            return found;
        }

        // Reads a big-endian value: 01 2C gives 300. It does no range check, so the caller must
        // make sure that at + 1 lies inside the data.
        std::uint16_t readU16(const std::vector<FT_Byte>& data, std::size_t at)
        {
            return static_cast<std::uint16_t>((data[at] << 8) | data[at + 1]);
        }

        // Format 0 subtables of the "kern" table, horizontal and not cross-stream, in glyph indices.
        std::map<std::pair<FT_UInt, FT_UInt>, int> readKernTable(FT_Face face)
        {
            std::map<std::pair<FT_UInt, FT_UInt>, int> pairs;
            FT_ULong length = 0;
            // The first call, with no buffer, only asks for the length. Fewer than 4 bytes cannot
            // hold the version and the subtable count.
            if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) != 0 || length < 4)
            {
                return pairs;
            }
            std::vector<FT_Byte> data(length);
            if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, data.data(), &length) != 0)
            {
                return pairs;
            }
            const std::uint16_t tables = readU16(data, 2);
            // The first subtable follows the two 16-bit header fields. The loop needs the 6 bytes
            // of a subtable header to be present before it reads one.
            std::size_t at = 4;
            for (std::uint16_t t = 0; t < tables && at + 6 <= data.size(); ++t)
            {
                const std::uint16_t subLength = readU16(data, at + 2);
                const std::uint16_t coverage = readU16(data, at + 4);
                const bool horizontal = (coverage & 1) != 0;
                const bool minimum = (coverage & 2) != 0;
                const bool crossStream = (coverage & 4) != 0;
                // The high byte of the coverage is the format. The 14 bytes are the 6 of the
                // subtable header plus 8 of the format 0 header, whose first field is the pair
                // count.
                if ((coverage >> 8) == 0 && horizontal && !minimum && !crossStream && at + 14 <= data.size())
                {
                    const std::uint16_t count = readU16(data, at + 6);
                    std::size_t p = at + 14;
                    // The second condition stops at the end of the data when the count promises
                    // more pairs than are there.
                    for (std::uint16_t i = 0; i < count && p + 6 <= data.size(); ++i, p += 6)
                    {
                        // A record has 6 bytes: left glyph, right glyph and a signed value, so FF
                        // CE means -50. A new map entry starts at 0, and values for the same pair
                        // in several subtables add up.
                        const auto value = static_cast<std::int16_t>(readU16(data, p + 4));
                        pairs[{readU16(data, p), readU16(data, p + 2)}] += value;
                    }
                }
                // Without this, the next round would read the same subtable again and add its
                // values a second time.
                if (subLength == 0)
                {
                    break;
                }
                at += subLength;
            }
            return pairs;
        }

        // Turns glyph pairs into character pairs with pixel amounts. It needs font.scale from
        // buildMetrics and the Unicode charmap that createFontA selects.
        void buildKerningPairs(SGdiFont& font)
        {
            const auto glyphPairs = readKernTable(font.face);
            if (glyphPairs.empty())
            {
                return;
            }
            // The reverse of the charmap. Several characters may share a glyph, so each glyph has
            // a list.
            std::map<FT_UInt, std::vector<std::uint16_t>> charsOfGlyph;
            FT_UInt glyph = 0;
            // FreeType walks the codes in ascending order and sets the glyph to 0 after the last.
            // Stopping at 65536 keeps the cast to 16 bits lossless.
            for (FT_ULong code = FT_Get_First_Char(font.face, &glyph); glyph != 0 && code < 65536;
                 code = FT_Get_Next_Char(font.face, code, &glyph))
            {
                charsOfGlyph[glyph].push_back(static_cast<std::uint16_t>(code));
            }
            for (const auto& [key, value] : glyphPairs)
            {
                // With 2048 units per em and an em of 16 pixels the scale is 1/128: -100 becomes
                // -1, while -50 rounds to 0 and is dropped below.
                const int amount = static_cast<int>(std::lround(value * font.scale));
                auto first = charsOfGlyph.find(key.first);
                auto second = charsOfGlyph.find(key.second);
                if (amount == 0 || first == charsOfGlyph.end() || second == charsOfGlyph.end())
                {
                    continue;
                }
                // Every combination gets its own entry: a glyph with two characters before one
                // with three gives six pairs.
                for (std::uint16_t a : first->second)
                {
                    for (std::uint16_t b : second->second)
                    {
                        font.kerningPairs.push_back(SKerningPair{a, b, amount});
                    }
                }
            }
            // The pairs were added in glyph order; this puts them in order of first, then second
            // character.
            std::sort(font.kerningPairs.begin(), font.kerningPairs.end(), [](const SKerningPair& x, const SKerningPair& y) {
                return x.wFirst != y.wFirst ? x.wFirst < y.wFirst : x.wSecond < y.wSecond;
            });
        }

        // Sets the em size, the scale and the metrics. The face, character set and requested
        // weight must already be in the font.
        void buildMetrics(SGdiFont& font, std::int32_t height)
        {
            FT_Face face = font.face;
            const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
            const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
            double ascent = os2 != nullptr ? os2->usWinAscent : face->ascender;
            // FreeType's descender is normally negative, below the baseline, while usWinDescent
            // counts downwards as positive; the minus sign brings both to the same form.
            double descent = os2 != nullptr ? os2->usWinDescent : -face->descender;
            // A zero sum could not serve as the divisor for positive heights below, so the em
            // square stands in as the cell.
            if (ascent + descent <= 0.0)
            {
                ascent = face->units_per_EM;
                descent = 0.0;
            }
            if (height == 0)
            {
                height = -12;
            }
            // A positive height is the whole cell, a negative one the em. With 2048 units per em,
            // ascent 1900 and descent 500, height 20 gives an em of about 17.07 and a scale of
            // 20/2400; height -16 gives an em of exactly 16.
            font.em = height > 0 ? height * face->units_per_EM / (ascent + descent) : -height;
            font.scale = font.em / face->units_per_EM;

            STextMetricA& m = font.metrics;
            m.tmAscent = static_cast<std::int32_t>(std::lround(ascent * font.scale));
            m.tmDescent = static_cast<std::int32_t>(std::lround(descent * font.scale));
            // Added from the rounded parts so that ascent plus descent is exactly the height. In
            // the example with height 20 that is 16 + 4 = 20, which leaves an internal leading of
            // 20 - 17 = 3.
            m.tmHeight = m.tmAscent + m.tmDescent;
            m.tmInternalLeading = m.tmHeight - static_cast<std::int32_t>(std::lround(font.em));
            if (hhea != nullptr)
            {
                // The line gap counts only as far as the cell does not already cover it. With a
                // cell of 2400, an hhea height of 2300 and a gap of 200, 200 - 100 = 100 units
                // remain; negative results become 0.
                const double gap = hhea->Line_Gap - ((ascent + descent) - (hhea->Ascender - hhea->Descender));
                m.tmExternalLeading = static_cast<std::int32_t>(std::lround(std::max(0.0, gap) * font.scale));
            }
            m.tmAveCharWidth = static_cast<std::int32_t>(std::lround((os2 != nullptr ? os2->xAvgCharWidth : 0) * font.scale));
            m.tmMaxCharWidth = static_cast<std::int32_t>(std::lround(face->max_advance_width * font.scale));
            // Reports the weight of the font that was found, which can differ from the requested
            // one.
            m.tmWeight = os2 != nullptr ? os2->usWeightClass : font.requestedWeight;
            m.tmDigitizedAspectX = 96;
            m.tmDigitizedAspectY = 96;
            // The character range is fixed and not read from the font.
            m.tmFirstChar = 0x20;
            m.tmLastChar = 0xFF;
            m.tmDefaultChar = 0x1F;
            m.tmBreakChar = 0x20;
            m.tmItalic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0 ? 1 : 0;
            // Vector, TrueType; bit 0 set for a variable pitch.
            m.tmPitchAndFamily = static_cast<std::uint8_t>(0x06 | (FT_IS_FIXED_WIDTH(face) ? 0 : 1));
            // Repeats the character set passed to createFontA, cut to 8 bits; the font itself is
            // not asked.
            m.tmCharSet = static_cast<std::uint8_t>(font.charSet);
        }

        // Splits a number into a 16-bit fraction and a signed whole part that is rounded down.
        // -1.25 is -81920 in 65536ths, which gives whole part -2 and fraction 0xC000, that is -2 +
        // 0.75.
        SFixed toFixed(double value)
        {
            const auto fixed = static_cast<std::int32_t>(std::lround(value * 65536.0));
            return SFixed{static_cast<std::uint16_t>(fixed & 0xFFFF), static_cast<std::int16_t>(fixed >> 16)};
        }

        // Writes the contours of the loaded glyph as native records.
        class COutlineWriter
        {
        public:
            // Without a transform the members keep the identity matrix. The font is held by
            // reference and must outlive the writer.
            COutlineWriter(const SGdiFont& font, const SMat2* transform) : m_font(font)
            {
                if (transform != nullptr)
                {
                    m_m11 = fixedToFloat(transform->eM11);
                    m_m12 = fixedToFloat(transform->eM12);
                    m_m21 = fixedToFloat(transform->eM21);
                    m_m22 = fixedToFloat(transform->eM22);
                }
            }

            // FreeType stores only the index of each contour's last point, so a contour starts one
            // past the end of the previous one.
            void write(const FT_Outline& outline)
            {
                int start = 0;
                for (int c = 0; c < outline.n_contours; ++c)
                {
                    const int end = outline.contours[c];
                    _contour(outline, start, end);
                    start = end + 1;
                }
            }

            // The finished records, one contour after the other; getGlyphOutlineW takes both the
            // size and the bytes from here.
            std::vector<std::uint8_t> m_bytes;

        private:
            // An outline point, still in font units; on is false for a control point of a curve.
            struct SPt
            {
                double x;
                double y;
                bool on;
            };

            // Scales to pixels first and then multiplies the point as a row vector, so eM21
            // carries y into x and eM12 carries x into y.
            SPointFx _fx(double x, double y) const
            {
                const double px = x * m_font.scale;
                const double py = y * m_font.scale;
                return SPointFx{toFixed(px * m_m11 + py * m_m21), toFixed(px * m_m12 + py * m_m22)};
            }

            // Appends the object's bytes as they lie in memory, so T must be a plain struct whose
            // layout is the record format itself.
            template <typename T>
            void _append(const T& value)
            {
                const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
                m_bytes.insert(m_bytes.end(), p, p + sizeof(T));
            }

            // Writes one curve record: type, 16-bit point count, then the scaled and transformed
            // points.
            void _curve(std::uint16_t type, const std::vector<SPt>& points)
            {
                _append(STtPolyCurveHeader{type, static_cast<std::uint16_t>(points.size())});
                for (const SPt& p : points)
                {
                    _append(_fx(p.x, p.y));
                }
            }

            // Writes one closed contour: a polygon header with the start point, followed by line
            // and spline records.
            void _contour(const FT_Outline& outline, int first, int last)
            {
                std::vector<SPt> points;
                for (int i = first; i <= last; ++i)
                {
                    points.push_back(SPt{static_cast<double>(outline.points[i].x),
                                         static_cast<double>(outline.points[i].y),
                                         (FT_CURVE_TAG(outline.tags[i]) == FT_CURVE_TAG_ON)});
                }
                // Leaving before the header is written means that a contour of one point leaves no
                // trace in the output.
                if (points.size() < 2)
                {
                    return;
                }
                // Start on an on-curve point, or on the implied midpoint of two control points.
                SPt startPoint;
                // A start point taken from the list must not be written twice: begin skips it at
                // the front, pop_back removes it at the end.
                std::size_t begin = 0;
                if (points[0].on)
                {
                    startPoint = points[0];
                    begin = 1;
                }
                else if (points.back().on)
                {
                    startPoint = points.back();
                    points.pop_back();
                }
                else
                {
                    // Two neighbouring control points imply an on-curve point halfway between
                    // them: (0, 0) and (10, 4) give (5, 2). Both stay in the list, as they still
                    // shape curves.
                    startPoint = SPt{(points[0].x + points.back().x) / 2, (points[0].y + points.back().y) / 2, true};
                }
                std::vector<SPt> sequence(points.begin() + static_cast<std::ptrdiff_t>(begin), points.end());
                // Ending on the start point closes the contour. As that point is on the curve, it
                // also ends an open spline, so only lines can be left over after the loop.
                sequence.push_back(startPoint);

                // An offset and not a pointer, because appending can move the vector's storage.
                const std::size_t headerAt = m_bytes.size();
                // The size is not known yet; it starts as 0 and is written over at the end.
                _append(STtPolygonHeader{0, TtPolygonType, _fx(startPoint.x, startPoint.y)});
                std::vector<SPt> lines;
                std::vector<SPt> spline;
                // Groups points of the same kind into records. For on A, off B, on C, on D it
                // writes a line to A, a spline with B and C, and a line to D.
                for (const SPt& p : sequence)
                {
                    if (!p.on)
                    {
                        if (!lines.empty())
                        {
                            _curve(TtPrimLine, lines);
                            lines.clear();
                        }
                        // Control points in a row stay in one spline record; the implied points
                        // between them are not written out.
                        spline.push_back(p);
                    }
                    else if (!spline.empty())
                    {
                        // The on-curve point ends the spline and is also where the next record
                        // starts, so it is not repeated there.
                        spline.push_back(p);
                        _curve(TtPrimQSpline, spline);
                        spline.clear();
                    }
                    else
                    {
                        lines.push_back(p);
                    }
                }
                if (!lines.empty())
                {
                    _curve(TtPrimLine, lines);
                }
                // The size covers the header as well as its curves. The copy relies on the size
                // being the first field of STtPolygonHeader.
                const auto size = static_cast<std::uint32_t>(m_bytes.size() - headerAt);
                std::memcpy(m_bytes.data() + headerAt, &size, sizeof(size));
            }

            const SGdiFont& m_font;
            double m_m11 = 1.0;
            double m_m12 = 0.0;
            double m_m21 = 0.0;
            double m_m22 = 1.0;
        };

        // Loads the glyph into the face's slot, unhinted and in font units, so no pixel size has
        // to be set on the face. A character that the font lacks maps to glyph 0, the
        // missing-glyph shape, and still counts as loaded. The caller holds the library mutex and
        // must read the slot before the next load.
        bool loadGlyph(const SGdiFont& font, std::uint32_t character)
        {
            const FT_UInt index = FT_Get_Char_Index(font.face, character);
            return FT_Load_Glyph(font.face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) == 0;
        }
    } // namespace

    namespace GdiDetail
    {
        // Created on first use and shared with CGdiFontFiles. It is not recursive, so the helpers
        // called under it must not lock it again.
        std::mutex& libraryMutex()
        {
            static std::mutex mutex;
            return mutex;
        }

        // FreeType is initialised once, on the first call, and the result is kept for the life of
        // the process. A failed start leaves null, which callers test before opening a face.
        FT_Library library()
        {
            static FT_Library instance = [] {
                FT_Library result = nullptr;
                FT_Init_FreeType(&result);
                return result;
            }();
            return instance;
        }
    } // namespace GdiDetail

    // The context passed in is ignored. The new one belongs to the caller until deleteDC.
    HDC CGdiFonts::createCompatibleDC(HDC)
    {
        return new SGdiDeviceContext();
    }

    // Deleting null is harmless in C++, so a null context only yields false.
    bool CGdiFonts::deleteDC(HDC context)
    {
        delete context;
        return context != nullptr;
    }

    // The unnamed parameters have no effect on the result. The lock covers the font search as well
    // as the opening of the face.
    HFONT CGdiFonts::createFontA(std::int32_t height, std::int32_t, std::int32_t, std::int32_t, std::int32_t weight,
                                 std::uint32_t italic, std::uint32_t, std::uint32_t, std::uint32_t charSet,
                                 std::uint32_t, std::uint32_t, std::uint32_t quality, std::uint32_t, const char* faceName)
    {
        std::lock_guard lock(GdiDetail::libraryMutex());
        std::string file;
        int index = 0;
        std::string family;
        if (GdiDetail::library() == nullptr || !matchFont(faceName, weight, italic != 0, charSet, file, index, family))
        {
            return nullptr;
        }
        FT_Face face = nullptr;
        if (FT_New_Face(GdiDetail::library(), file.c_str(), index, &face) != 0)
        {
            return nullptr;
        }
        // The later steps depend on all three: the metrics read SFNT tables and divide by the
        // units per em, and characters are looked up through the Unicode charmap. The face is not
        // yet owned by a font here, so it has to be closed by hand.
        if (!FT_IS_SFNT(face) || !FT_IS_SCALABLE(face) || FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0)
        {
            FT_Done_Face(face);
            return nullptr;
        }
        auto* font = new SGdiFont();
        // From here on the font owns the face, and deleteObject closes it.
        font->face = face;
        font->family = family;
        font->charSet = charSet;
        font->requestedWeight = weight;
        font->requestedItalic = italic != 0;
        font->antialiased = quality != NonAntialiasedQuality;
        // The metrics must come first, since they set the scale that the kerning amounts are
        // multiplied by.
        buildMetrics(*font, height);
        buildKerningPairs(*font);
        return font;
    }

    // Closing a face changes the shared library's state, hence the lock. Contexts are not told, so
    // one that still has this font selected needs another before its next query.
    bool CGdiFonts::deleteObject(HFONT font)
    {
        if (font == nullptr)
        {
            return false;
        }
        std::lock_guard lock(GdiDetail::libraryMutex());
        FT_Done_Face(font->face);
        delete font;
        return true;
    }

    // Returns the font selected before, so that the caller can put it back. Selecting null is
    // allowed; the text queries then fail until a font is selected again.
    HFONT CGdiFonts::selectObject(HDC context, HFONT font)
    {
        if (context == nullptr)
        {
            return nullptr;
        }
        HFONT previous = context->font;
        context->font = font;
        return previous;
    }

    // Gives the family that was actually matched, not the name that was asked for.
    int CGdiFonts::getTextFaceA(HDC context, int count, char* faceName)
    {
        if (context == nullptr || context->font == nullptr || faceName == nullptr || count <= 0)
        {
            return 0;
        }
        const std::string& family = context->font->family;
        // One byte is kept for the terminator, which the result does not count. With a count of 5,
        // "Arial" is copied as "Aria" and 4 is returned.
        const int copied = std::min(count - 1, static_cast<int>(family.size()));
        std::memcpy(faceName, family.data(), static_cast<std::size_t>(copied));
        faceName[copied] = 0;
        return copied;
    }

    // Copies what createFontA worked out and does not touch the face, so no lock is taken.
    bool CGdiFonts::getTextMetricsA(HDC context, STextMetricA* metrics)
    {
        if (context == nullptr || context->font == nullptr || metrics == nullptr)
        {
            return false;
        }
        *metrics = context->font->metrics;
        return true;
    }

    std::uint32_t CGdiFonts::getKerningPairsA(HDC context, std::uint32_t count, SKerningPair* pairs)
    {
        if (context == nullptr || context->font == nullptr)
        {
            return 0;
        }
        const std::vector<SKerningPair>& all = context->font->kerningPairs;
        // A null array asks for the number of pairs, so a caller can size its array and call
        // again.
        if (pairs == nullptr)
        {
            return static_cast<std::uint32_t>(all.size());
        }
        // A smaller array gets the start of the sorted list, that is the pairs with the lowest
        // first characters.
        const std::uint32_t copied = std::min(count, static_cast<std::uint32_t>(all.size()));
        std::copy_n(all.begin(), copied, pairs);
        return copied;
    }

    // The range includes last, so widths needs last - first + 1 entries.
    bool CGdiFonts::getCharABCWidthsW(HDC context, std::uint32_t first, std::uint32_t last, SAbc* widths)
    {
        if (context == nullptr || context->font == nullptr || widths == nullptr || last < first)
        {
            return false;
        }
        std::lock_guard lock(GdiDetail::libraryMutex());
        const SGdiFont& font = *context->font;
        for (std::uint32_t c = first; c <= last; ++c)
        {
            if (!loadGlyph(font, c))
            {
                // The entries for the characters before the failing one have already been written.
                return false;
            }
            const FT_Glyph_Metrics& m = font.face->glyph->metrics;
            const auto advance = static_cast<std::int32_t>(std::lround(m.horiAdvance * font.scale));
            const auto a = static_cast<std::int32_t>(std::lround(m.horiBearingX * font.scale));
            const auto b = static_cast<std::int32_t>(std::lround(m.width * font.scale));
            // The third width is what is left of the rounded advance, so the three always add up
            // to it. Advance 9, a 1 and b 7 leave 1; a glyph that reaches past its advance gets a
            // negative value.
            widths[c - first] = SAbc{a, static_cast<std::uint32_t>(b), advance - a - b};
        }
        return true;
    }

    // Returns the byte size of the outline records, or GdiError on failure. Only the native format
    // is supported.
    std::uint32_t CGdiFonts::getGlyphOutlineW(HDC context, std::uint32_t character, std::uint32_t format,
                                              SGlyphMetrics* metrics, std::uint32_t bufferSize, void* buffer,
                                              const SMat2* transform)
    {
        if (context == nullptr || context->font == nullptr || format != GgoNative)
        {
            return GdiError;
        }
        // Held to the end, because the outline and the metrics are read straight from the shared
        // glyph slot.
        std::lock_guard lock(GdiDetail::libraryMutex());
        const SGdiFont& font = *context->font;
        if (!loadGlyph(font, character))
        {
            return GdiError;
        }
        const FT_GlyphSlot slot = font.face->glyph;
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
        {
            return GdiError;
        }
        // Filled in before the buffer is looked at, so a call that only asks for the size gets the
        // metrics too.
        if (metrics != nullptr)
        {
            const FT_Glyph_Metrics& m = slot->metrics;
            // Rounded up and at least 1, so a blank glyph such as a space still reports a box of 1
            // by 1.
            metrics->gmBlackBoxX = static_cast<std::uint32_t>(std::max(1.0, std::ceil(m.width * font.scale)));
            metrics->gmBlackBoxY = static_cast<std::uint32_t>(std::max(1.0, std::ceil(m.height * font.scale)));
            // The top left corner of the box is rounded outwards: a left bearing of -0.4 gives -1
            // and a top of 10.2 gives 11.
            metrics->gmptGlyphOrigin = SPoint{static_cast<std::int32_t>(std::floor(m.horiBearingX * font.scale)),
                                              static_cast<std::int32_t>(std::ceil(m.horiBearingY * font.scale))};
            metrics->gmCellIncX = static_cast<std::int16_t>(std::lround(m.horiAdvance * font.scale));
            metrics->gmCellIncY = 0;
        }
        // The records are built in full first, since their size is known only afterwards.
        COutlineWriter writer(font, transform);
        writer.write(slot->outline);
        const auto size = static_cast<std::uint32_t>(writer.m_bytes.size());
        // With no buffer the call is a size query; the caller allocates that many bytes and calls
        // again.
        if (buffer == nullptr || bufferSize == 0)
        {
            return size;
        }
        // A buffer that is too small is left untouched; partial outlines are not written.
        if (bufferSize < size)
        {
            return GdiError;
        }
        std::memcpy(buffer, writer.m_bytes.data(), size);
        return size;
    }
} // namespace Orvane::Platform
