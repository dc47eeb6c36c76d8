#pragma once

#include "IKernel/Maths/SColorF.h"

namespace Orvane::Engine
{
    // One stop of a gradient brush: its colour and its offset along the gradient.
    struct SSvgGradientStop
    {
        SColorF m_color;
        float m_offset = 0.0f;
    };
    static_assert(sizeof(SSvgGradientStop) == 20);
} // namespace Orvane::Engine
