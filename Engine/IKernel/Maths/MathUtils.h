#pragma once

namespace Orvane::Engine
{
    inline float MAbs(float value)
    {
        return value < 0.0f ? -value : (value == 0.0f ? 0.0f : value);
    }

    inline double MAbs(double value)
    {
        return value < 0.0 ? -value : (value == 0.0 ? 0.0 : value);
    }

    // A value that is not a number in the first place gives the second value.
    inline float MMin(float a, float b)
    {
        return a < b ? a : b;
    }

    inline double MMin(double a, double b)
    {
        return a < b ? a : b;
    }

    inline float MMax(float a, float b)
    {
        return a > b ? a : b;
    }

    inline double MMax(double a, double b)
    {
        return a > b ? a : b;
    }

    inline float MClamp(float value, float minimum, float maximum)
    {
        return MMin(MMax(value, minimum), maximum);
    }

    // Clamps to [0, 1]; a value that is not a number gives 0.
    inline float MSaturate(float value)
    {
        return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    }

    inline double MSaturate(double value)
    {
        return value > 0.0 ? (value < 1.0 ? value : 1.0) : 0.0;
    }

    inline float MLerp(float a, float b, float t)
    {
        return (1.0f - t) * a + t * b;
    }

    // A value in [a, b] from the engine's rand; both ends can occur.
    float MRandRange(float a, float b);

    float MPow(float base, float exponent);

    // Moves from a towards b by the share 1 - (1 - c)^power: the gap left shrinks to (1 - c) per unit
    // of power, so a rate applied over a time step stays the same whatever the step.
    double MLerpDecay(double a, double b, double c, double power);
} // namespace Orvane::Engine
