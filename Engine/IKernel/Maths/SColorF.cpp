#include "IKernel/Maths/SColorF.h"

#include <cmath>

namespace Orvane::Engine
{
    namespace
    {
        constexpr float ByteToUnit = 0.003921569f;
    }

    SColorF::SColorF(const SColorB& bytes)
        : r(bytes.r * ByteToUnit), g(bytes.g * ByteToUnit), b(bytes.b * ByteToUnit), a(bytes.a * ByteToUnit)
    {
    }

    void normalizeUByte4(const std::uint8_t input[4], std::uint8_t output[4])
    {
        float values[4];
        float squaredLength = 0.0f;
        for (int i = 0; i < 4; ++i)
        {
            values[i] = input[i] * ByteToUnit;
            squaredLength += values[i] * values[i];
        }
        const float len = std::sqrt(squaredLength);
        if (len > 0.0f)
        {
            const float k = 1.0f / len;
            for (float& value : values)
            {
                value *= k;
            }
        }
        else
        {
            values[0] = 0.0f;
            values[1] = 0.0f;
            values[2] = 0.0f;
            values[3] = 1.0f;
        }
        for (int i = 0; i < 4; ++i)
        {
            // nearbyint follows the default rounding mode: to nearest, ties to even.
            output[i] = static_cast<std::uint8_t>(std::nearbyint(values[i] * 255.0f));
        }
    }
} // namespace Orvane::Engine
