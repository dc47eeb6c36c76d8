/*
 * Creates the four dependency properties of the radial gradient brush and keeps them in static
 * references, which registerRadialGradientBrushProperties must fill before anything uses them.
 * Each property gets metadata of its own, with a default value and no change callback.
 */
#include "IGUI/New/CRadialGradientBrush.h"

namespace Orvane::Engine
{
    CRefPtr<CDependencyProperty<CArray<SSvgGradientStop>>> CRadialGradientBrush::GradientStopsProperty;
    CRefPtr<CDependencyProperty<SVec2DF>> CRadialGradientBrush::FocalPointProperty;
    CRefPtr<CDependencyProperty<SVec2DF>> CRadialGradientBrush::CenterProperty;
    CRefPtr<CDependencyProperty<SVec2DF>> CRadialGradientBrush::RadiusProperty;

    CRefPtr<CDependencyProperty<CArray<SSvgGradientStop>>> registerGradientStopsProperty(
        const char* ownerTypeName, const CRefPtr<CPropertyMetadata<CArray<SSvgGradientStop>>>& metadata)
    {
        return CDependencyProperty<CArray<SSvgGradientStop>>::registerProperty("GradientStops", ownerTypeName,
                                                                                metadata, 0);
    }

    void registerRadialGradientBrushProperties()
    {
        const char* owner = "Orvane.Engine.RadialGradientBrush";
        // make_property_metadata sets the flags to 8 itself for gradient stops and for 2D vectors,
        // so another number passed here would have no effect. Bit 0 of 8 is clear, so none of the
        // four properties is inherited.
        CRadialGradientBrush::GradientStopsProperty = registerGradientStopsProperty(
            owner, make_property_metadata<CArray<SSvgGradientStop>>(8, nullptr, CArray<SSvgGradientStop>()));
        // One value serves three properties, yet each metadata's create callback holds its own
        // copy of it.
        const SVec2DF middle(0.5f, 0.5f);
        CRadialGradientBrush::FocalPointProperty = CDependencyProperty<SVec2DF>::registerProperty(
            "FocalPoint", owner, make_property_metadata<SVec2DF>(8, nullptr, middle), 0);
        CRadialGradientBrush::CenterProperty = CDependencyProperty<SVec2DF>::registerProperty(
            "Center", owner, make_property_metadata<SVec2DF>(8, nullptr, middle), 0);
        CRadialGradientBrush::RadiusProperty = CDependencyProperty<SVec2DF>::registerProperty(
            "Radius", owner, make_property_metadata<SVec2DF>(8, nullptr, middle), 0);
    }
} // namespace Orvane::Engine
