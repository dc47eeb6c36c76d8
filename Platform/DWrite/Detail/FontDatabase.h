#pragma once
// The system's fonts as fontconfig lists them, grouped by family, with what FreeType and HarfBuzz
// read from their files on first use.

#include "Platform/DWrite/DWrite.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct _FcCharSet;
struct hb_font_t;

namespace Orvane::Platform::DWriteDetail
{
    class CFontEntry
    {
    public:
        CFontEntry(std::string file, int index, DWRITE_FONT_WEIGHT weight, DWRITE_FONT_STYLE style,
                   DWRITE_FONT_STRETCH stretch, _FcCharSet* charset);
        ~CFontEntry();
        CFontEntry(const CFontEntry&) = delete;
        CFontEntry& operator=(const CFontEntry&) = delete;

        const std::string& getFile() const { return m_file; }
        int getIndex() const { return m_index; }
        DWRITE_FONT_WEIGHT getWeight() const { return m_weight; }
        DWRITE_FONT_STYLE getStyle() const { return m_style; }
        DWRITE_FONT_STRETCH getStretch() const { return m_stretch; }
        bool hasCharacter(std::uint32_t codePoint) const;
        // The metrics from the head, hhea, OS/2 and post tables; zeros when the file cannot be read.
        const DWRITE_FONT_METRICS1& getMetrics();
        // The family's names by locale (lower case), from the name table.
        std::vector<std::pair<std::u16string, std::u16string>> readFamilyNames();
        // A HarfBuzz font at the design-unit scale; null when the file cannot be read.
        hb_font_t* getShapingFont();
        std::uint16_t getGlyphCount();

    private:
        void _readTables();

        std::string m_file;
        int m_index;
        DWRITE_FONT_WEIGHT m_weight;
        DWRITE_FONT_STYLE m_style;
        DWRITE_FONT_STRETCH m_stretch;
        _FcCharSet* m_charset;
        std::mutex m_lock;
        bool m_tablesRead = false;
        DWRITE_FONT_METRICS1 m_metrics{};
        std::uint16_t m_glyphCount = 0;
        hb_font_t* m_shapingFont = nullptr;
    };

    struct SFamilyEntry
    {
        std::u16string name;
        std::vector<std::shared_ptr<CFontEntry>> fonts;
    };

    // The process's font list, read once.
    const std::vector<SFamilyEntry>& getSystemFamilies();

    // Conversions between UTF-16 and UTF-8 (ill-formed input becomes U+FFFD).
    std::string toUtf8(const char16_t* text, std::size_t length);
    std::u16string toUtf16(const std::string& text);
    // Lower-case ASCII letters of a locale or family name for comparison.
    std::u16string foldCase(const char16_t* text);
} // namespace Orvane::Platform::DWriteDetail
