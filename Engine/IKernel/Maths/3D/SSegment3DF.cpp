/*
 * Tests a point against a segment by projecting it onto the line, rejecting projections beyond
 * either end, then comparing the squared gap with a tolerance.
 */
#include "IKernel/Maths/3D/SSegment3DF.h"

namespace Orvane::Engine
{
    bool SSegment3DF::containsPoint(const SVec3DF& point, float* t) const
    {
        // Both limits apply to squared lengths: ends closer than about 0.000345 count as one
        // point, and a match lies within about 1.19e-7.
        constexpr float degenerateLength = 1.1920928955078125e-7f; // 2^-23
        constexpr float onSegment = 1.4210854715202004e-14f;       // 2^-46

        const SVec3DF toStart = start - end;
        const float squaredLength = toStart.dot(toStart);
        if (squaredLength >= degenerateLength)
        {
            const SVec3DF along = end - start;
            // From (0, 0, 0) to (4, 0, 0), the point (1, 0, 0) gives 4 / 16 = 0.25.
            const float where = along.dot(point - start) / squaredLength;
            if (where >= 0.0f && where <= 1.0f)
            {
                const SVec3DF offset = point - (start + along.scaled(where));
                if (offset.dot(offset) < onSegment)
                {
                    if (t != nullptr)
                    {
                        *t = where;
                    }
                    return true;
                }
            }
            return false;
        }
        const SVec3DF offset = point - start;
        if (offset.dot(offset) < onSegment)
        {
            if (t != nullptr)
            {
                *t = 0.5f;
            }
            return true;
        }
        return false;
    }
} // namespace Orvane::Engine
