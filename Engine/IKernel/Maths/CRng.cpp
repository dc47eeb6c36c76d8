/*
 * Builds the ranged draws on the no-argument generators a derived class supplies; each ranged call
 * uses up one draw, even when min equals max.
 */
#include "IKernel/Maths/CRng.h"

namespace Orvane::Engine
{
    CRng::~CRng() = default;

    std::uint32_t CRng::getUInt(std::uint32_t min, std::uint32_t max)
    {
        const std::uint32_t u = getUInt();
        return max > min ? min + u % (max - min) : min;
    }

    float CRng::getFloat(float min, float max)
    {
        return min + getFloat() * (max - min);
    }

    double CRng::getDouble(double min, double max)
    {
        return min + getDouble() * (max - min);
    }
} // namespace Orvane::Engine
