#pragma once

#include "IKernel/Maths/3D/SVec3DF.h"

namespace Orvane::Engine
{
    class CCollisionMesh;

    // A random point on a collision mesh's surface with the triangle it came from.
    struct SCollisionMeshSample
    {
        SVec3DF point;
        // The triangle's corners in index order.
        SVec3DF corners[3];
    };

    // Draws triangles (randomUInt over the triangle count) until one has an area of at least 1e-10, at most
    // 100 times, then a point A + (B - A) r + (C - A) r' with r, r' = rand() / 32767 (within the triangle's
    // parallelogram). False, with nothing drawn, for a mesh without triangles; false after 100 slivers or
    // for a triangle whose indices fall outside the vertices.
    bool sampleCollisionMesh(const CCollisionMesh& mesh, SCollisionMeshSample& sample);
} // namespace Orvane::Engine
