#pragma once

#include "IGUI/Path/CUIPathContext.h"
#include "IGUI/Path/CUIShape.h"
#include "IGUI/Text/SFontKerning.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"
#include "Platform/Gdi/GdiTypes.h"

#include <cstdint>
#include <functional>

namespace Orvane::Engine
{
    class CUIFontManager;

    struct SUIFontGlyph
    {
        // Set once the glyph has been built; marks the entry as cached.
        CRefPtr<CUIPathContext> m_path;
        // Null while unbuilt, empty for a blank character.
        CRefPtr<CUIShape> m_shape;
        Orvane::Platform::SGlyphMetrics m_metrics;
        float m_advance = 0.0f;
    };

    // One GDI outline font at one pixel height. Glyphs are read, flattened and tessellated on first
    // use and cached by UTF-16 code. Glyph space is y-down with the pen at the bottom left of the
    // character cell: a glyph lies between y = -cell height and y = 0.
    class CUIFont : public CReferenced
    {
    public:
        using GlyphCallback = std::function<void(float x, float y, int position, SUIFontGlyph& glyph, float scale)>;

        CUIFont(CUIFontManager* manager, const CString& faceName, int height, bool bold, bool italic, float quality);
        ~CUIFont() override;

        SUIFontGlyph& getGlyph(std::uint32_t code);
        // The unscaled width: advances and kerning amounts.
        float measureText(const CString& text);
        // Calls back for each glyph with a shape, advancing x by the scaled advance and kerning.
        void forEachGlyph(float x, float y, const CString& text, const GlyphCallback& callback, float scale);

        // The flattening threshold glyphs are built with.
        float getEffectiveQuality() const;

        CWeakPtr<CUIFontManager> m_manager;
        Orvane::Platform::HDC m_dc = nullptr;
        CString m_faceName;
        int m_height;
        bool m_bold;
        bool m_italic;
        Orvane::Platform::HFONT m_font = nullptr;
        float m_quality;
        Orvane::Platform::STextMetricA m_textMetrics;
        SFontKerning m_kerning;
        CArray<SUIFontGlyph> m_glyphs;

    private:
        SUIFontGlyph m_outOfRangeGlyph;
        void _buildOutline(SUIFontGlyph& glyph, const std::uint8_t* buffer, std::uint32_t size);
    };
} // namespace Orvane::Engine
