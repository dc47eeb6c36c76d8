/*
 * Converts points between the face node's frame and terrain coordinates, and computes the distance
 * and morph tables used to pick detail levels. The functions keep no state: the face's type, edge
 * length and radius come in with each call. boxToTerrain is built on worldToTerrain, and
 * terrainToWorld undoes its planar case. The planet centre is half an edge below the face in all
 * of them.
 */
#include "IPlanet/Terrain/TerrainFaceGeometry.h"

#include "IKernel/Debugging/CException.h"

#include <cfloat>
#include <cmath>

namespace Orvane::Engine::TerrainFaceGeometry
{
    namespace
    {
        // A face as one corner and the two edge vectors leaving it. worldToTerrain multiplies them
        // by half an edge, so the entry at y = -2 lies a whole edge below face 0.
        struct SCubeFace
        {
            SVec3DD m_origin;
            SVec3DD m_edge1;
            SVec3DD m_edge2;
        };

        // The cube's faces in units of half an edge, relative to the face frame's origin.
        const SCubeFace kCubeFaces[6] = {
            {{-1, 0, -1}, {2, 0, 0}, {0, 0, 2}},  {{-1, -2, -1}, {0, 2, 0}, {0, 0, 2}},
            {{1, 0, -1}, {0, -2, 0}, {0, 0, 2}},  {{-1, 0, 1}, {2, 0, 0}, {0, -2, 0}},
            {{-1, -2, -1}, {2, 0, 0}, {0, 2, 0}}, {{1, -2, -1}, {-2, 0, 0}, {0, 0, 2}},
        };

        // Where a ray from the planet centre along a zero direction is taken to cross the face.
        const SVec3DD kFallbackHit(0.00001, 0.0, -0.00002);
    } // namespace

    // 33 passes: 32 cells, and 32 & 31 is 0. 35 fails because 34 & 33 is 32. A size of 0 is caught
    // as even, so the subtraction below cannot wrap, and 1 is caught as having no cells.
    void checkPatchSize(std::uint32_t size)
    {
        if (size % 2 == 0)
        {
            ORVANE_RAISE(CInternalErrorException, "Size must be odd\n");
        }
        const std::uint32_t cells = size - 1;
        if (cells == 0 || (cells & (cells - 1)) != 0)
        {
            ORVANE_RAISE(CInternalErrorException, "Size must be a power of 2 + 1\n");
        }
    }

    // Splits the detail distance into one share per level, each detailBalance times the share of
    // the next deeper level, and sums them from the deepest level up. Distance 70, balance 2 and 3
    // levels give shares 10, 20 and 40, so m_lodDistances starts 70, 30, 10, 0. With a morph ratio
    // of 0.5, m_morphEnd is 10, 30, 70 and m_morphStart begins 5, 17.5.
    void computeLodDistances(STerrainLodTables& tables, std::uint32_t maxDepth, float detailDistance,
                             float detailBalance, float morphRatio, const float* rootAltitude)
    {
        tables = STerrainLodTables();
        // Capped at 31 so that entry n, the zero that ends the distance table, is still inside the
        // array.
        const std::uint32_t n = maxDepth < STerrainLodTables::MaxLevels ? maxDepth : STerrainLodTables::MaxLevels - 1;
        if (n == 0)
        {
            return;
        }
        float distance = detailDistance;
        if (rootAltitude != nullptr)
        {
            const float y = *rootAltitude;
            // Gives about 2.03 at altitude 0, peaks near 8.4 around 1.25 and sinks back towards 2.
            // The maximum below means it can only raise the detail distance.
            const float nearFace = 3.0f * std::sqrt(10.0f * y + 0.0001f) * std::exp(-0.4f * y) + 2.0f;
            distance = std::fmax(distance, nearFace);
        }
        float sum = 0.0f;
        float power = 1.0f;
        for (std::uint32_t k = 0; k < n; ++k)
        {
            sum += power;
            power *= detailBalance;
        }
        power = 1.0f;
        for (std::uint32_t k = 0; k < n; ++k)
        {
            // The first pass reads entry n, which the reset above left at 0.
            tables.m_lodDistances[n - 1 - k] = (distance / sum) * power + tables.m_lodDistances[n - k];
            power *= detailBalance;
        }
        float previous = 0.0f;
        for (std::uint32_t k = 0; k < n; ++k)
        {
            tables.m_morphEnd[k] = tables.m_lodDistances[n - 1 - k];
            // Measured from the previous level's morph start, not its end.
            tables.m_morphStart[k] = previous + (tables.m_morphEnd[k] - previous) * morphRatio;
            previous = tables.m_morphStart[k];
        }
        // The root never morphs.
        tables.m_morphStart[n - 1] = 1000000.0f;
        // The gap of 1 keeps the division in getMorphConstant finite for the root.
        tables.m_morphEnd[n - 1] = 1000001.0f;
    }

    bool worldToTerrain(TTerrainTransformType type, float edgeLength, float radius, const SVec3DD& point,
                        SVec3DD& output)
    {
        const double a = static_cast<double>(edgeLength) * 0.5;
        const double r = radius;
        const SVec3DD centre(0.0, -a, 0.0);
        const SVec3DD direction = (point - centre).normalized();
        if (type == TTerrainTransformType::Planar)
        {
            // The face square's plane is y = 0.
            SVec3DD hit = kFallbackHit;
            // A ray almost parallel to the plane would divide by nearly zero.
            if (std::fabs(direction.y) > DBL_EPSILON)
            {
                hit = centre + direction.scaled(a / direction.y);
            }
            const SVec3DD onSphere = centre + (hit - centre).normalized().scaled(r);
            double height = (point - onSphere).length();
            // The length has no sign, so points inside the sphere are negated here. With half an
            // edge of 1000 and a radius of 1732, (0, 1000, 0) has height 268 and (0, 500, 0) has
            // -232.
            if ((point - centre).length() < r)
            {
                height = -height;
            }
            // x and z may lie outside the face's square; update checks for that itself.
            output = SVec3DD(hit.x, height, hit.z);
            return true;
        }
        for (std::uint32_t face = 0; face < 6; ++face)
        {
            const SCubeFace& cube = kCubeFaces[face];
            const SVec3DD origin = cube.m_origin.scaled(a);
            const SVec3DD edge1 = cube.m_edge1.scaled(a);
            const SVec3DD edge2 = cube.m_edge2.scaled(a);
            // Equals edge1 x edge2. Its sign does not matter, since it cancels in t.
            const SVec3DD normal = (edge2 - edge1).cross(SVec3DD(0.0, 0.0, 0.0) - edge1).normalized();
            const double facing = normal.dot(direction);
            if (std::fabs(facing) <= static_cast<double>(FLT_EPSILON))
            {
                continue;
            }
            const double t = normal.dot(origin - centre) / facing;
            // The ray's line also meets the opposite face, behind the centre; a negative t rules
            // that one out.
            if (t < 0.0)
            {
                continue;
            }
            const SVec3DD q = centre + direction.scaled(t);
            double g = 0.0;
            double h = 0.0;
            double shiftX = 0.0;
            double shiftZ = 0.0;
            // g and h are the hit relative to the face's middle, turned so that neighbours join,
            // and the shift moves the face to its place in the cross. With a = 1000, a ray along
            // +x hits the middle of face 2 and lands at x = 2000. Face 5 follows beyond face 2.
            switch (face)
            {
            case 0: g = q.x, h = q.z; break;
            case 1: g = q.y + a, h = q.z, shiftX = -2.0 * a; break;
            case 2: g = -a - q.y, h = q.z, shiftX = 2.0 * a; break;
            case 3: g = q.x, h = -a - q.y, shiftZ = 2.0 * a; break;
            case 4: g = q.x, h = q.y + a, shiftZ = -2.0 * a; break;
            default: g = -q.x, h = q.z, shiftX = 4.0 * a; break;
            }
            // A hit on a shared edge passes for both faces, and the lower index wins.
            if (std::fabs(g) > a || std::fabs(h) > a)
            {
                continue;
            }
            const double height = (point - (centre + direction.scaled(r))).length();
            output = SVec3DD(g + shiftX, height, h + shiftZ);
            return true;
        }
        return false;
    }

    bool terrainToWorld(TTerrainTransformType type, float edgeLength, float radius, const SVec3DD& terrain,
                        SVec3DD& output)
    {
        if (type != TTerrainTransformType::Planar)
        {
            ORVANE_RAISE(CInvalidOperationException, "TerrainToWorld not implemented for this transform type\n");
        }
        const SVec3DD centre(0.0, -static_cast<double>(edgeLength) * 0.5, 0.0);
        // Height is added along the ray, not along y: (0, 268, 0) with radius 1732 and half an
        // edge of 1000 gives (0, 1000, 0) again.
        output = centre + (SVec3DD(terrain.x, 0.0, terrain.z) - centre).normalized().scaled(radius + terrain.y);
        return true;
    }

    bool boxToTerrain(TTerrainTransformType type, float edgeLength, float radius, const SBox3DD& box,
                      SBox3DD& output)
    {
        output = SBox3DD();
        bool mapped = false;
        for (std::uint32_t corner = 0; corner < 8; ++corner)
        {
            // Bits 0, 1 and 2 of the corner pick the maximum in x, y and z: corner 5 is max x, min
            // y, max z.
            const SVec3DD point((corner & 1) != 0 ? box.max.x : box.min.x, (corner & 2) != 0 ? box.max.y : box.min.y,
                                (corner & 4) != 0 ? box.max.z : box.min.z);
            SVec3DD terrain;
            if (!worldToTerrain(type, edgeLength, radius, point, terrain))
            {
                continue;
            }
            mapped = true;
            output.min = SVec3DD(std::fmin(output.min.x, terrain.x), std::fmin(output.min.y, terrain.y),
                                 std::fmin(output.min.z, terrain.z));
            output.max = SVec3DD(std::fmax(output.max.x, terrain.x), std::fmax(output.max.y, terrain.y),
                                 std::fmax(output.max.z, terrain.z));
        }
        return mapped;
    }
} // namespace Orvane::Engine::TerrainFaceGeometry
