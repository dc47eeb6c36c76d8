/*
 * Returns by value what the derived class's toXYZ writes.
 */
#include "IKernel/Maths/CSpectrum.h"

namespace Orvane::Engine
{
    SVec3DF CSpectrum::getXYZ() const
    {
        SVec3DF xyz(0.0f, 0.0f, 0.0f);
        toXYZ(xyz);
        return xyz;
    }
}
