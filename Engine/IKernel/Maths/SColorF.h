#pragma once

#include "IKernel/Maths/SColorB.h"

namespace Orvane::Engine
{
    // Channels nominally 0..1; same layout as SVec4DF.
    struct SColorF
    {
        float r = 0.0f;
        float g = 0.0f;
        float b = 0.0f;
        float a = 0.0f;

        constexpr SColorF() = default;
        constexpr SColorF(float r, float g, float b, float a) : r(r), g(g), b(b), a(a) {}
        // Each byte times the float nearest 1/255, so 255 gives 1.
        explicit SColorF(const SColorB& bytes);
    };
} // namespace Orvane::Engine
