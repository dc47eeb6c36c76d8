#pragma once

#include "IGUI/New/Text/CGlyphFontCollection.h"
#include "IGUI/New/Text/CGlyphFormatter.h"

namespace Orvane::Engine
{
    // The glyph engine's entry point.
    class CGlyphFactory : public CReferenced
    {
    public:
        // An empty reference when the text system cannot make one.
        virtual CRefPtr<CGlyphFormatter> createFormatter() = 0;
        virtual CRefPtr<CGlyphFontCollection> getSystemFontCollection() = 0;
    };

    // The text system's factory; an empty reference, with the error logged, when it cannot be made.
    CRefPtr<CGlyphFactory> createGlyphFactory();
} // namespace Orvane::Engine
