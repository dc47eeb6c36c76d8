#pragma once

#include "IGUI/New/CDependencyObject.h"

namespace Orvane::Engine
{
    // The base of the dependency-property GUI's brushes.
    class CBrush : public CDependencyObject
    {
    public:
        int getKnownUIType() const override { return 4; }
    };
} // namespace Orvane::Engine
