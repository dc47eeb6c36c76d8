#pragma once

#include "IGUI/New/Text/CGlyphFont.h"
#include "IGUI/New/Text/CGlyphItemizedRuns.h"
#include "IGUI/New/Text/CGlyphParagraph.h"
#include "IGUI/New/Text/IGlyphLayoutShape.h"
#include "IGUI/New/Text/IGlyphTextSource.h"

namespace Orvane::Engine
{
    // Itemises paragraphs into runs and lays them out into lines of shaped glyph runs.
    class CGlyphFormatter : public CReferenced
    {
    public:
        // An empty reference on failure or without runs. localeName is NUL-terminated ("en-us").
        virtual CRefPtr<CGlyphItemizedRuns> itemize(IGlyphTextSource& text, const SGlyphRunProperties* runs,
                                                    std::uint32_t runCount, const SGlyphParagraphProperties& paragraph,
                                                    const char16_t* localeName) = 0;
        // True with a new paragraph in paragraphOut, true without touching it when there are no runs,
        // false after an error.
        virtual bool layout(IGlyphTextSource& text, CGlyphItemizedRuns& itemizedRuns,
                            const SGlyphParagraphProperties& paragraph, IGlyphLayoutShape& shape,
                            CRefPtr<CGlyphParagraph>& paragraphOut) = 0;
    };
} // namespace Orvane::Engine
