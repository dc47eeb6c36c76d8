#pragma once

#include "IGUI/New/CBrush.h"
#include "IGUI/New/CDependencyProperty.h"
#include "IGUI/New/SCornerRadius.h"
#include "IGUI/New/SThickness.h"
#include "IGUI/New/TUIOrientation.h"

namespace Orvane::Engine
{
    // The properties of panels and of the panel kinds, borders and canvases; no object of these types is made.
    class CPanel
    {
    public:
        static CRefPtr<CDependencyProperty<CRefPtr<CBrush>>> BackgroundProperty;
    };

    class CBorder
    {
    public:
        static CRefPtr<CDependencyProperty<SThickness<float>>> PaddingProperty;
        static CRefPtr<CDependencyProperty<SThickness<float>>> BorderThicknessProperty;
        static CRefPtr<CDependencyProperty<SCornerRadius>> CornerRadiusProperty;
        // Panel's Background with Border as a second owner.
        static CRefPtr<CDependencyProperty<CRefPtr<CBrush>>> BackgroundProperty;
        static CRefPtr<CDependencyProperty<CRefPtr<CBrush>>> BorderBrushProperty;
    };

    class CStackPanel
    {
    public:
        static CRefPtr<CDependencyProperty<TUIOrientation>> OrientationProperty;
    };

    // Attached positions of a canvas's children.
    class CCanvas
    {
    public:
        static CRefPtr<CDependencyProperty<float>> TopProperty;
        static CRefPtr<CDependencyProperty<float>> LeftProperty;
        static CRefPtr<CDependencyProperty<float>> RightProperty;
        static CRefPtr<CDependencyProperty<float>> BottomProperty;
    };

    // Owner "Orvane.Engine.Panel": Background.
    void registerPanelProperties();
    // Owner "Orvane.Engine.Border"; Panel's properties must be registered first.
    void registerBorderProperties();
    // Owner "Orvane.Engine.StackPanel": Orientation.
    void registerStackPanelProperties();
    // Owner "Orvane.Engine.Canvas": Top, Left, Right, Bottom.
    void registerCanvasProperties();
} // namespace Orvane::Engine
