#pragma once

#include "IGUI/New/CDependencyProperty.h"

namespace Orvane::Engine
{
    // The offsets of a translation transform.
    class CUITransformTranslate
    {
    public:
        static CRefPtr<CDependencyProperty<float>> XProperty;
        static CRefPtr<CDependencyProperty<float>> YProperty;
        static CRefPtr<CDependencyProperty<float>> ZProperty;
    };

    // The factors of a scale transform.
    class CUITransformScale
    {
    public:
        static CRefPtr<CDependencyProperty<float>> XProperty;
        static CRefPtr<CDependencyProperty<float>> YProperty;
        static CRefPtr<CDependencyProperty<float>> ZProperty;
    };

    // Owner "Orvane.Engine.UITransformTranslate": X, Y, Z, all 0.
    void registerUITransformTranslateProperties();
    // Owner "Orvane.Engine.UITransformScale": X, Y, Z, all 1.
    void registerUITransformScaleProperties();
} // namespace Orvane::Engine
