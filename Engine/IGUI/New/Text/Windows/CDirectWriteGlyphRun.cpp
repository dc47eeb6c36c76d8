/*
 * Builds a shaped run by taking over the glyph arrays and deriving the glyph count and total width
 * from the advances.
 */
#include "IGUI/New/Text/Windows/CDirectWriteGlyphRun.h"

namespace Orvane::Engine
{
    CDirectWriteGlyphRun::CDirectWriteGlyphRun(CArray<Platform::DWRITE_GLYPH_OFFSET>&& offsets,
                                               CArray<float>&& advances, CArray<std::uint16_t>&& indices,
                                               float fontEmSize, float height, bool rightToLeft,
                                               Platform::IDWriteFontFace* fontFace,
                                               const CRefPtr<CDirectWriteFontFeatures>& features)
        : m_offsets(std::move(offsets)), m_advances(std::move(advances)), m_indices(std::move(indices)),
          m_features(features)
    {
        // The caller keeps its own reference to the face, so the run adds one for itself; a null
        // face is accepted and leaves m_fontFace as constructed.
        if (fontFace != nullptr)
        {
            fontFace->AddRef();
            m_fontFace = Platform::CComRef<Platform::IDWriteFontFace>(fontFace);
        }
        // Must read the member: the parameter of the same content has already been moved from.
        m_glyphCount = static_cast<std::uint32_t>(m_advances.getSize());
        m_fontEmSize = fontEmSize;
        m_height = height;
        m_rightToLeft = rightToLeft ? 1 : 0;
        // Only advances count towards the width, not offsets: advances of 5 and 6.5 give 11.5.
        float width = 0.0f;
        for (std::uint64_t i = 0; i < m_advances.getSize(); ++i)
        {
            width += m_advances[i];
        }
        m_width = width;
    }
} // namespace Orvane::Engine
