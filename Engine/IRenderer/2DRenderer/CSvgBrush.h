#pragma once

#include "IKernel/Patterns/CReferenced.h"

#include <cstdint>

namespace Orvane::Engine
{
    enum class TSvgBrushType : std::uint32_t
    {
        SolidColor = 0,
    };

    // A fill of the 2D path renderer.
    class CSvgBrush : public CReferenced
    {
    public:
        virtual TSvgBrushType getBrushType() const = 0;
    };
} // namespace Orvane::Engine
