/*
 * Picks a random triangle of a collision mesh and scales its two edges from the first corner by
 * random factors to get a point. Triangles are chosen by number, so a large one is no likelier
 * than a small one, and slivers are drawn again. The sample is overwritten during the tries, so
 * its contents count only after a true result.
 */
#include "IPhysics/Mesh/CollisionMeshSampling.h"

#include "IKernel/Maths/3D/TriangleQueries.h"
#include "IKernel/Maths/Rand.h"
#include "IPhysics/Mesh/CCollisionMesh.h"

#include <cstdint>

namespace Orvane::Engine
{
    namespace
    {
        constexpr std::uint32_t C_SAMPLE_TRIES = 100;
        constexpr float C_MIN_SAMPLE_AREA = 1e-10f;
    } // namespace

    bool sampleCollisionMesh(const CCollisionMesh& mesh, SCollisionMeshSample& sample)
    {
        const CArray<SVec3DF>& vertices = mesh.getVertices();
        const CArray<unsigned int>& indices = mesh.getIndices();
        const std::uint64_t triangles = indices.getSize() / 3;
        // The upper limit keeps the count within the signed 32-bit argument that randomUInt gets
        // below.
        if (triangles == 0 || triangles > 0x7fffffffu)
        {
            return false;
        }
        for (std::uint32_t attempt = 0; attempt < C_SAMPLE_TRIES; ++attempt)
        {
            const std::uint32_t triangle = randomUInt(static_cast<std::int32_t>(triangles - 1));
            bool inside = true;
            for (std::uint32_t k = 0; k < 3; ++k)
            {
                const unsigned int index = indices[3 * triangle + k];
                // Once one index is out of range the flag stays false, so the later corners are
                // not read from the list either.
                inside = inside && index < vertices.getSize();
                sample.corners[k] = inside ? vertices[index] : SVec3DF(0.0f, 0.0f, 0.0f);
            }
            if (!inside)
            {
                return false;
            }
            if (triangleArea(sample.corners[0], sample.corners[1], sample.corners[2]) >= C_MIN_SAMPLE_AREA)
            {
                // r is drawn before r2; replaying a seed depends on this order.
                const float r = static_cast<float>(rand()) / 32767.0f;
                const float r2 = static_cast<float>(rand()) / 32767.0f;
                sample.point = sample.corners[0] + (sample.corners[1] - sample.corners[0]).scaled(r) +
                               (sample.corners[2] - sample.corners[0]).scaled(r2);
                return true;
            }
        }
        return false;
    }
} // namespace Orvane::Engine
