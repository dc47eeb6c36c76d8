/*
 * Narrows a double box to float and finds where a ray enters and leaves a float box.
 */
#include "IKernel/Maths/3D/SBox3DF.h"

#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/MathUtils.h"

namespace Orvane::Engine
{
    SBox3DF::SBox3DF(const SBox3DD& other) : min(other.min), max(other.max) {}

    bool SBox3DF::intersectRay(const SRay3DF& ray, float& entry, float& exit) const
    {
        // The float marker and threshold round to the same number, which isEmpty still reads as
        // empty. On this path entry and exit are left unwritten.
        if (isEmpty())
        {
            return false;
        }
        const SVec3DF inverse(1.0f / ray.direction.x, 1.0f / ray.direction.y, 1.0f / ray.direction.z);
        const SVec3DF t1 = (min - ray.origin) * inverse;
        const SVec3DF t2 = (max - ray.origin) * inverse;
        entry = MMax(MMax(MMin(t1.x, t2.x), MMin(t1.y, t2.y)), MMin(t1.z, t2.z));
        exit = MMin(MMin(MMax(t1.x, t2.x), MMax(t1.y, t2.y)), MMax(t1.z, t2.z));
        // Equal for a box without depth along the ray, which the ray still crosses.
        return exit >= entry;
    }
} // namespace Orvane::Engine
