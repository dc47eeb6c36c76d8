#pragma once

#include "IKernel/Maths/3D/SVec3DF.h"

namespace Orvane::Engine
{
    // The working record of one vertex while tangents are generated.
    struct STangentVertex
    {
        SVec3DF m_position;
        SVec3DF m_normal;
        SVec3DF m_tangent{0.0f, 0.0f, 0.0f};
        SVec3DF m_bitangent{0.0f, 0.0f, 0.0f};
    };
} // namespace Orvane::Engine
