#pragma once

#include "IGUI/New/Text/CGlyphRun.h"
#include "IGUI/New/Text/Windows/CDirectWriteUtil.h"
#include "IKernel/Types/CArray.h"
#include "Platform/DWrite/CComRef.h"

namespace Orvane::Engine
{
    // Shaped glyphs with the face and features they were shaped with.
    class CDirectWriteGlyphRun : public CGlyphRun
    {
    public:
        // Takes the arrays (one entry per glyph) and adds a reference to the face.
        CDirectWriteGlyphRun(CArray<Platform::DWRITE_GLYPH_OFFSET>&& offsets, CArray<float>&& advances,
                             CArray<std::uint16_t>&& indices, float fontEmSize, float height, bool rightToLeft,
                             Platform::IDWriteFontFace* fontFace, const CRefPtr<CDirectWriteFontFeatures>& features);

        const float* getGlyphAdvances() const override { return m_advances.getData(); }
        const Platform::DWRITE_GLYPH_OFFSET* getGlyphOffsets() const { return m_offsets.getData(); }
        const std::uint16_t* getGlyphIndices() const { return m_indices.getData(); }
        Platform::IDWriteFontFace* getFontFace() const { return m_fontFace.get(); }
        const CRefPtr<CDirectWriteFontFeatures>& getFeatures() const { return m_features; }

    private:
        CArray<Platform::DWRITE_GLYPH_OFFSET> m_offsets;
        CArray<float> m_advances;
        CArray<std::uint16_t> m_indices;
        Platform::CComRef<Platform::IDWriteFontFace> m_fontFace;
        CRefPtr<CDirectWriteFontFeatures> m_features;
    };
} // namespace Orvane::Engine
