#pragma once

#include "IKernel/Maths/2D/SVec2DD.h"

namespace Orvane::Engine
{
    // Converts between device-independent units (1/96 inch) and the pixels of a window's monitor.
    class IDpiProvider
    {
    public:
        virtual ~IDpiProvider() = default;
        virtual void toPixels(const SVec2DD& value, SVec2DD& result) = 0;
        virtual void toDips(const SVec2DD& value, SVec2DD& result) = 0;
        // DPI / 96 per axis.
        virtual void getScale(SVec2DD& scale) = 0;
    };
} // namespace Orvane::Engine
