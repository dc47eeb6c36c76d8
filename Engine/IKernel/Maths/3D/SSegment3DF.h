#pragma once

#include "IKernel/Maths/3D/SVec3DF.h"

namespace Orvane::Engine
{
    struct SSegment3DF
    {
        SVec3DF start;
        SVec3DF end;

        // Whether the point lies on the segment (ends included) and, when it does, where: 0 at the start,
        // 1 at the end. A segment whose ends nearly coincide contains only its start, at 0.5. The
        // output is written only on success.
        bool containsPoint(const SVec3DF& point, float* t = nullptr) const;
    };
} // namespace Orvane::Engine
