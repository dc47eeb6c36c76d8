#pragma once

#include "IGUI/New/CDependencyProperty.h"
#include "IGUI/New/SSvgGradientStop.h"
#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Types/CArray.h"

namespace Orvane::Engine
{
    // The radial gradient brush's properties; no object of the type is made.
    class CRadialGradientBrush
    {
    public:
        static CRefPtr<CDependencyProperty<CArray<SSvgGradientStop>>> GradientStopsProperty;
        static CRefPtr<CDependencyProperty<SVec2DF>> FocalPointProperty;
        static CRefPtr<CDependencyProperty<SVec2DF>> CenterProperty;
        static CRefPtr<CDependencyProperty<SVec2DF>> RadiusProperty;
    };

    // Owner "Orvane.Engine.RadialGradientBrush": GradientStops, FocalPoint, Center, Radius.
    void registerRadialGradientBrushProperties();

    // GradientStops for a gradient brush owner type (radial and linear brushes share the step).
    CRefPtr<CDependencyProperty<CArray<SSvgGradientStop>>> registerGradientStopsProperty(
        const char* ownerTypeName, const CRefPtr<CPropertyMetadata<CArray<SSvgGradientStop>>>& metadata);
} // namespace Orvane::Engine
