/*
 * Picks a unit and precision by the size of the value and prints it through a helper. Thresholds
 * rise, so a later branch relies on the earlier tests having failed. NaN fails them all and prints
 * as 0 of the largest unit.
 */
#include "Client/GUI/HUDFormats.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

using namespace Orvane::Engine;

namespace
{
    CString formatted(const char* format, double value)
    {
        char text[64];
        std::snprintf(text, sizeof(text), format, value);
        return CString(text);
    }

    // Whole units, truncated toward zero; values beyond a 32-bit integer stop at its ends, not a number is 0.
    CString formattedWhole(const char* format, double value)
    {
        // Converting an out-of-range double to int is undefined and clamp does not replace a NaN,
        // so both are handled before the cast.
        const double limited = std::isnan(value) ? 0.0 : std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX));
        char text[64];
        std::snprintf(text, sizeof(text), format, static_cast<int>(limited));
        return CString(text);
    }

    // One decimal of the value first rounded to single precision.
    CString formattedTenths(const char* format, double value)
    {
        // The rounding can change the digit: 2.35 becomes about 2.3499999 and prints as 2.3, not
        // 2.4.
        return formatted(format, static_cast<double>(static_cast<float>(value)));
    }
} // namespace

CString formatDistance(double kilometres)
{
    const double x = kilometres;
    if (x < 1.0)
    {
        return formattedWhole("%d m", x * 1000.0);
    }
    if (x < 100.0)
    {
        return formattedTenths("%.1f Km", x);
    }
    if (x < 1000.0)
    {
        return formattedWhole("%d Km", x);
    }
    if (x < 100000.0)
    {
        return formattedTenths("%.1f Mm", x / 1000.0);
    }
    if (x < 1000000.0)
    {
        return formattedWhole("%d Mm", x / 1000.0);
    }
    if (x < 100000000.0)
    {
        return formattedTenths("%.1f Gm", x / 1000000.0);
    }
    return formattedWhole("%d Gm", x / 1000000.0);
}

CString formatSpeed(double kilometresPerSecond)
{
    const double x = kilometresPerSecond;
    // The magnitude picks the branch while x itself is printed: -2.5 gives -2.50 Km/s.
    const double size = std::fabs(x);
    // The bound is inclusive: exactly 1 prints as 1000 m/s, while formatDistance(1.0) gives 1.0
    // Km.
    if (size <= 1.0)
    {
        return formattedWhole("%d m/s", x * 1000.0);
    }
    if (size <= 10.0)
    {
        return formatted("%.2f Km/s", x);
    }
    if (size <= 100.0)
    {
        return formatted("%.1f Km/s", x);
    }
    return formattedWhole("%d Km/s", x);
}
