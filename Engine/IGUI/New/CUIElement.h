/*
 * Groups the static property keys for size, margin, alignment, name, resources and flow direction.
 * The values live in the dependency objects and not here, so the class has no state per element.
 * The pointers are null until registerUIElementProperties has run.
 */
#pragma once

#include "IGUI/New/CDependencyProperty.h"
#include "IGUI/New/CResourceDictionary.h"
#include "IGUI/New/SThickness.h"
#include "IGUI/New/TFlowDirection.h"
#include "IGUI/New/TUIAlignment.h"
#include "IKernel/Types/CString.h"

namespace Orvane::Engine
{
    // The layout properties any dependency object may hold values of.
    class CUIElement
    {
    public:
        static CRefPtr<CDependencyProperty<float>> WidthProperty;
        static CRefPtr<CDependencyProperty<float>> HeightProperty;
        // The limits are properties apart from Width and Height, so setting one does not alter the
        // stored size.
        static CRefPtr<CDependencyProperty<float>> MaxWidthProperty;
        static CRefPtr<CDependencyProperty<float>> MaxHeightProperty;
        static CRefPtr<CDependencyProperty<float>> MinWidthProperty;
        static CRefPtr<CDependencyProperty<float>> MinHeightProperty;
        static CRefPtr<CDependencyProperty<CString>> NameProperty;
        static CRefPtr<CDependencyProperty<SThickness<float>>> MarginProperty;
        static CRefPtr<CDependencyProperty<TUIHorizontalAlignment>> HorizontalAlignmentProperty;
        static CRefPtr<CDependencyProperty<TUIVerticalAlignment>> VerticalAlignmentProperty;
        // The value is a counted pointer, null by default.
        static CRefPtr<CDependencyProperty<CRefPtr<CResourceDictionary>>> ResourcesProperty;
        static CRefPtr<CDependencyProperty<TFlowDirection>> FlowDirectionProperty;
    };

    // Owner "Orvane.Engine.UIElement".
    void registerUIElementProperties();
} // namespace Orvane::Engine
