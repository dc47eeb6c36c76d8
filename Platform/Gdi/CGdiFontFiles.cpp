/*
 * Registers font files with fontconfig and answers a small module lookup that leads to a query
 * about the fonts in a file. A caller goes from loadLibraryA to getProcAddress to
 * getFontResourceInfoW, each step handing over what the next one needs. Both the registration and
 * the query turn the path into UTF-8, take the shared library mutex and then let FreeType count
 * the faces. No list of added files is kept here: fontconfig's current configuration holds them.
 */
#include "Platform/Gdi/CGdiFontFiles.h"

#include "Platform/Gdi/GdiObjects.h"

#include <fontconfig/fontconfig.h>
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace Orvane::Platform
{
    namespace GdiFontFilesDetail
    {
        // The one module the lookup knows; its address is the handle.
        const char s_gdiModule = 0;

        // Null text gives an empty string, because the loop condition tests the pointer before it
        // reads a unit.
        std::string toUtf8(const char16_t* text)
        {
            std::string result;
            for (std::size_t i = 0; text != nullptr && text[i] != 0; ++i)
            {
                std::uint32_t c = text[i];
                // The look-ahead reads at worst the terminating zero, which fails the
                // low-surrogate test. The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
                // and the extra increment skips its second unit.
                if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
                {
                    c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
                    ++i;
                }
                if (c < 0x80)
                {
                    result += static_cast<char>(c);
                }
                else if (c < 0x800)
                {
                    // U+00E9 becomes C3 A9: the top bits 3 go into the lead byte, the low six bits
                    // 0x29 into the second.
                    result += static_cast<char>(0xC0 | (c >> 6));
                    result += static_cast<char>(0x80 | (c & 0x3F));
                }
                else if (c < 0x10000)
                {
                    // U+20AC becomes E2 82 AC, from the bit groups 2, 2 and 0x2C.
                    result += static_cast<char>(0xE0 | (c >> 12));
                    result += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                    result += static_cast<char>(0x80 | (c & 0x3F));
                }
                else
                {
                    result += static_cast<char>(0xF0 | (c >> 18));
                    result += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                    result += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                    result += static_cast<char>(0x80 | (c & 0x3F));
                }
            }
            return result;
        }

        // The number of faces of the file; 0 when FreeType cannot read it as a scalable font.
        long faceCount(const std::string& path)
        {
            FT_Face face = nullptr;
            // Face index -1 makes FreeType examine the file only to fill num_faces, without
            // loading a particular face. The caller must already hold the library mutex, as this
            // function does not lock.
            if (GdiDetail::library() == nullptr || FT_New_Face(GdiDetail::library(), path.c_str(), -1, &face) != 0)
            {
                return 0;
            }
            const long count = face->num_faces;
            FT_Done_Face(face);
            return count;
        }

        // The legacy family name (name 1) in UTF-16, Windows platform, US English first.
        std::u16string familyName(FT_Face face)
        {
            const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
            std::u16string fallback;
            for (FT_UInt i = 0; i < count; ++i)
            {
                FT_SfntName name;
                // The text is decoded below as two-byte units, so records of other platforms or
                // encodings are passed over.
                if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != TT_NAME_ID_FONT_FAMILY ||
                    name.platform_id != TT_PLATFORM_MICROSOFT || name.encoding_id != TT_MS_ID_UNICODE_CS)
                {
                    continue;
                }
                std::u16string text;
                // Name strings are stored high byte first: 00 41 gives 'A'. The b + 1 test drops
                // an odd byte at the end.
                for (FT_UInt b = 0; b + 1 < name.string_len; b += 2)
                {
                    text += static_cast<char16_t>((name.string[b] << 8) | name.string[b + 1]);
                }
                // US English ends the search at once; otherwise the first non-empty name in
                // another language is kept.
                if (name.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES)
                {
                    return text;
                }
                if (fallback.empty())
                {
                    fallback = text;
                }
            }
            // Reached without a result when no Windows record matched. FreeType's own name is
            // widened byte by byte, through unsigned char so that bytes above 0x7F do not become
            // sign-extended units.
            if (fallback.empty() && face->family_name != nullptr)
            {
                for (const char* p = face->family_name; *p != 0; ++p)
                {
                    fallback += static_cast<char16_t>(static_cast<unsigned char>(*p));
                }
            }
            return fallback;
        }
    } // namespace GdiFontFilesDetail

    // The flags and the reserved pointer are ignored, so each accepted file is registered in the
    // same way.
    int CGdiFontFiles::addFontResourceExW(const char16_t* path, std::uint32_t, void*)
    {
        const std::string file = GdiFontFilesDetail::toUtf8(path);
        if (file.empty())
        {
            return 0;
        }
        std::lock_guard lock(GdiDetail::libraryMutex());
        const long faces = GdiFontFilesDetail::faceCount(file);
        // The order matters: a file in which FreeType finds no faces is never handed to
        // fontconfig. The null configuration means the current one.
        if (faces <= 0 || FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file.c_str())) == FcFalse)
        {
            return 0;
        }
        return static_cast<int>(faces);
    }

    void* CGdiFontFiles::loadLibraryA(const char* name)
    {
        // A std::string must not be built from a null pointer, hence the substitute.
        std::string lowered = name != nullptr ? name : "";
        // The lambda takes unsigned char because std::tolower is undefined for negative values
        // other than EOF.
        std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // The whole name must match, so a name with a directory or without the extension gives
        // null. The handle is only compared by address; callers must not write through it or free
        // it.
        return lowered == "gdi32.dll" ? const_cast<char*>(&GdiFontFilesDetail::s_gdiModule) : nullptr;
    }

    void* CGdiFontFiles::getProcAddress(void* module, const char* name)
    {
        // Unlike the module name, the export name is compared with its case.
        if (module != &GdiFontFilesDetail::s_gdiModule || name == nullptr || std::strcmp(name, "GetFontResourceInfoW") != 0)
        {
            return nullptr;
        }
        // The typed variable lets the compiler check the signature before the cast to void* loses
        // it. Callers must cast back to GetFontResourceInfoWProc before calling.
        GetFontResourceInfoWProc proc = &CGdiFontFiles::getFontResourceInfoW;
        return reinterpret_cast<void*>(proc);
    }

    bool CGdiFontFiles::getFontResourceInfoW(const char16_t* path, std::uint32_t* size, void* buffer,
                                             std::uint32_t queryType)
    {
        if (queryType != FontResourceInfoLogFonts || size == nullptr)
        {
            return false;
        }
        const std::string file = GdiFontFilesDetail::toUtf8(path);
        std::lock_guard lock(GdiDetail::libraryMutex());
        const long faces = GdiFontFilesDetail::faceCount(file);
        if (faces <= 0)
        {
            return false;
        }
        // Only whole records count, so leftover bytes stay unused. A null buffer leaves no room:
        // the loop is skipped and *size ends as 0.
        const std::uint32_t room = buffer != nullptr ? *size / sizeof(SLogFontW) : 0;
        std::uint32_t written = 0;
        for (long i = 0; i < faces && written < room; ++i)
        {
            FT_Face face = nullptr;
            if (FT_New_Face(GdiDetail::library(), file.c_str(), i, &face) != 0)
            {
                // A face that cannot be opened takes no slot; written lags behind i and the
                // records stay contiguous.
                continue;
            }
            SLogFontW description;
            // The table belongs to the face, so it may be read only until FT_Done_Face below.
            const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
            // Without an OS/2 table the weight comes down to two values, 700 for a bold style and
            // 400 otherwise.
            description.lfWeight = os2 != nullptr ? os2->usWeightClass
                                                  : ((face->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? 700 : 400);
            description.lfItalic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0 ? 1 : 0;
            description.lfCharSet = 1;
            description.lfOutPrecision = OutTtPrecis;
            const std::u16string family = GdiFontFilesDetail::familyName(face);
            // Longer names are cut: a family name of 40 units keeps its first 31.
            const std::size_t units = std::min<std::size_t>(family.size(), 31);
            std::copy_n(family.begin(), units, description.lfFaceName);
            // Copied as bytes, since the caller's untyped buffer need not be aligned for
            // SLogFontW.
            std::memcpy(static_cast<std::uint8_t*>(buffer) + written * sizeof(SLogFontW), &description, sizeof(description));
            ++written;
            FT_Done_Face(face);
        }
        *size = written * static_cast<std::uint32_t>(sizeof(SLogFontW));
        return true;
    }
} // namespace Orvane::Platform
