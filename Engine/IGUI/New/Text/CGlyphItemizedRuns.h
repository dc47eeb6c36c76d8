#pragma once

#include "IGUI/New/Text/SGlyphRunProperties.h"
#include "IKernel/Types/CUtf16String.h"

namespace Orvane::Engine
{
    // A paragraph's text split into runs of one format, script, bidi level and number substitution.
    class CGlyphItemizedRuns : public CReferenced
    {
    public:
        virtual std::uint32_t getRunCount() const = 0;
        // Throws the array's out-of-range exception for a bad index.
        virtual const SGlyphRunProperties& getRun(std::uint32_t index) const = 0;
        virtual const CUtf16String& getLocaleName() const = 0;
    };
} // namespace Orvane::Engine
