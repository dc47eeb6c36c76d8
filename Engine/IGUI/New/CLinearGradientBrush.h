#pragma once

#include "IGUI/New/CDependencyProperty.h"
#include "IGUI/New/SSvgGradientStop.h"
#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Types/CArray.h"

namespace Orvane::Engine
{
    // The linear gradient brush's properties; no object of the type is made.
    class CLinearGradientBrush
    {
    public:
        static CRefPtr<CDependencyProperty<CArray<SSvgGradientStop>>> GradientStopsProperty;
        static CRefPtr<CDependencyProperty<SVec2DF>> StartPointProperty;
        static CRefPtr<CDependencyProperty<SVec2DF>> EndPointProperty;
    };

    // Owner "Orvane.Engine.LinearGradientBrush": GradientStops, StartPoint (0, 0), EndPoint (1, 1).
    void registerLinearGradientBrushProperties();
} // namespace Orvane::Engine
