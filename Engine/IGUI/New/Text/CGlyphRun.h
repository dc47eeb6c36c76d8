#pragma once

#include "IKernel/Patterns/CReferenced.h"

#include <cstdint>

namespace Orvane::Engine
{
    // Shaped glyphs of one piece of a run, on one line.
    class CGlyphRun : public CReferenced
    {
    public:
        virtual const float* getGlyphAdvances() const = 0;

        std::uint32_t getGlyphCount() const { return m_glyphCount; }
        float getFontEmSize() const { return m_fontEmSize; }
        float getWidth() const { return m_width; }
        float getHeight() const { return m_height; }
        // The run's resolved bidi level modulo 2.
        bool isRightToLeft() const { return m_rightToLeft != 0; }

    protected:
        std::uint32_t m_glyphCount = 0;
        float m_fontEmSize = 0.0f;
        float m_width = 0.0f;
        float m_height = 0.0f;
        std::uint8_t m_rightToLeft = 0;
    };
} // namespace Orvane::Engine
