#pragma once
// Places and numbers of the nodes of a face's quadtree. Child k covers the -x -z (0), +x -z (1), -x +z (2) or
// +x +z (3) quarter of its parent; the root has id 0 and child k of node p has id 4p + k + 1.

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IPlanet/Terrain/TerrainFaceGeometry.h"
#include "IPlanet/Terrain/TerrainSamples.h"

#include <cstdint>

namespace Orvane::Engine::TerrainQuadtree
{
    // CInvalidOperationException "Too many depth levels in tree\n" when the parent's id is above 2^60.
    std::uint64_t getChildId(std::uint64_t parentId, std::uint32_t childIndex);

    // The child's centre in its parent's frame: the parent's moved a half of its half size along x and z.
    SVec3DD getChildCentre(const SVec3DD& parentCentre, double parentHalfSize, std::uint32_t childIndex);

    // Squared distance from a normalised camera (u, altitude, v) to a node's UV square (single precision).
    float getDistanceSquared(const SVec3DF& camera, const SVec3DD& uvCentre, double uvHalfSize);

    // Maps a node's patch UVs into the UV square of another level: (scale u, scale v, offset u, offset v).
    // childIndices lists the child index of the node, then of its parent and so on up to the root (level
    // entries); a level of -1 or the node's own gives the identity.
    SVec4DF getUVTransform(std::int32_t level, std::uint32_t nodeLevel, const std::uint32_t* childIndices);

    // Where a node's textures lie in its parent's: the whole texture for a root (no child index).
    SVec4DF getTexParentOffset(std::int32_t childIndex);

    // The morph constant of a level: (start, 1 / (end - start), end / (end - start), 1 / (end - start)) from the
    // morph tables' entry max depth - level - 1 (entry 0 for the deepest level).
    SVec4DF getMorphConstant(const STerrainLodTables& tables, std::uint32_t maxDepth, std::uint32_t level);

    // True when a node's bounding sphere (its centre on the sphere of radius + minimum elevation, radius 1.42
    // half sizes) lies behind the horizon of the occluder sphere around the planet centre, seen from the
    // camera (both in face space).
    bool isBelowHorizon(const SVec3DD& camera, const SVec3DD& nodeCentre, double halfSize, float edgeLength,
                        float radius, float minimumElevation, float occluderRadius);

    // A node's elevations and the radius of its surface.
    struct SNodeElevation
    {
        float m_minimum = 0.0f;
        float m_maximum = 0.0f;
        float m_radius = 0.0f;
    };

    // Elevation culling of a node with generated data: mode 1 hides nodes lying wholly below the threshold of
    // the elevation range, mode 2 wholly above it; modes 3 and 4 compare with the node at the same place of
    // the reference surface (never culled without one): 3 hides a node whose top stays below the reference's
    // bottom, 4 one whose bottom stays above the reference's top. Mode 0 culls nothing.
    bool isElevationCulled(std::uint32_t mode, float threshold, float rangeMinimum, float rangeMaximum,
                           const SNodeElevation& node, const SNodeElevation* reference);

    // The elevation of the nearest lower sample of a node's grid at a terrain point (x, z in face space).
    // CInvalidArgumentException "Invalid surface position: not in patch space\n" outside the node's square.
    float getSampleHeightAt(const STerrainSample* samples, std::uint32_t size, const SVec3DD& centre,
                            double halfSize, const SVec3DD& terrain, float minimum, float maximum);

    // Whether a terrain point lies in a node's square (edges included).
    bool containsPoint(const SVec3DD& centre, double halfSize, const SVec3DD& terrain);
} // namespace Orvane::Engine::TerrainQuadtree
