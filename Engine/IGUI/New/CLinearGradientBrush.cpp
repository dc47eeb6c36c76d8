/*
 * Defines the linear gradient brush's property handles and fills them in one registration call.
 * They hold nothing until that call has run, and a second call raises because the keys are already
 * taken.
 */
#include "IGUI/New/CLinearGradientBrush.h"

#include "IGUI/New/CRadialGradientBrush.h"

namespace Orvane::Engine
{
    CRefPtr<CDependencyProperty<CArray<SSvgGradientStop>>> CLinearGradientBrush::GradientStopsProperty;
    CRefPtr<CDependencyProperty<SVec2DF>> CLinearGradientBrush::StartPointProperty;
    CRefPtr<CDependencyProperty<SVec2DF>> CLinearGradientBrush::EndPointProperty;

    void registerLinearGradientBrushProperties()
    {
        const char* owner = "Orvane.Engine.LinearGradientBrush";
        CLinearGradientBrush::GradientStopsProperty = registerGradientStopsProperty(
            owner, make_property_metadata<CArray<SSvgGradientStop>>(8, nullptr, CArray<SSvgGradientStop>()));
        // Each registration needs newly made metadata: the property's constructor marks it as its
        // own and raises if it already belongs to another property.
        CLinearGradientBrush::StartPointProperty = CDependencyProperty<SVec2DF>::registerProperty(
            "StartPoint", owner, make_property_metadata<SVec2DF>(8, nullptr, SVec2DF(0.0f, 0.0f)), 0);
        CLinearGradientBrush::EndPointProperty = CDependencyProperty<SVec2DF>::registerProperty(
            "EndPoint", owner, make_property_metadata<SVec2DF>(8, nullptr, SVec2DF(1.0f, 1.0f)), 0);
    }
} // namespace Orvane::Engine
