#pragma once

#include "IKernel/Maths/3D/SRay3DF.h"

namespace Orvane::Engine
{
    struct SBox3DD;

    // Float axis-aligned box; the empty marker of SBox3DD narrowed to float.
    struct SBox3DF
    {
        SVec3DF min;
        SVec3DF max;

        static constexpr float EmptyMarker = 99999999999.0f;
        static constexpr float EmptyThreshold = 99999999998.0f;

        // An empty box.
        constexpr SBox3DF() : min(EmptyMarker, EmptyMarker, EmptyMarker), max(-EmptyMarker, -EmptyMarker, -EmptyMarker)
        {
        }
        constexpr SBox3DF(const SVec3DF& min, const SVec3DF& max) : min(min), max(max) {}
        explicit SBox3DF(const SBox3DD& other);

        SBox3DF& setEmpty()
        {
            *this = SBox3DF();
            return *this;
        }

        bool isEmpty() const { return !(min.x < EmptyThreshold); }
        SVec3DF getSize() const { return max - min; }

        // Slab test in float: writes the entry and exit distances (also on a miss) and returns
        // exit > entry; the caller judges their signs. False for an empty box.
        bool intersectRay(const SRay3DF& ray, float& entry, float& exit) const;
    };
} // namespace Orvane::Engine
