#pragma once

#include "IGUI/New/TFontStretch.h"
#include "IGUI/New/TFontStyle.h"
#include "IGUI/New/Text/SGlyphFontMetrics.h"
#include "IKernel/Patterns/CReferenced.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CGlyphFontFamily;

    // One font of a family.
    class CGlyphFont : public CReferenced
    {
    public:
        // The family it was taken from; the caller gets no reference.
        virtual CGlyphFontFamily* getFamily() const = 0;
        virtual TFontStyle getStyle() const = 0;
        virtual TFontStretch getStretch() const = 0;
        // 1 to 999.
        virtual std::uint32_t getWeight() const = 0;
        virtual bool hasCharacter(std::uint32_t codePoint) const = 0;
        virtual void getMetrics(SGlyphFontMetrics& metrics) const = 0;
    };
} // namespace Orvane::Engine
