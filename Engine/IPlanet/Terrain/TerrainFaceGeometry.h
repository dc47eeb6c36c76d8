#pragma once
// The geometry of one cube face of a planet surface and its level-of-detail tables. Face space is the face
// node's frame: the face is the square x, z in [-e/2, e/2] at y = 0 and the planet centre lies at
// (0, -e/2, 0). Terrain coordinates are (x, h, z): where the ray from the centre through a point crosses the
// face square, and the point's height above the base sphere.

#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SVec3DD.h"

#include <cstdint>

namespace Orvane::Engine
{
    enum class TTerrainTransformType : std::uint32_t
    {
        Planar = 0,
        UnfoldedCube = 1,
    };

    // Entry k of the morph tables belongs to level maxDepth - 1 - k; the entry after the deepest level of
    // the distance table stays 0 (the selection reads it).
    struct STerrainLodTables
    {
        static constexpr std::uint32_t MaxLevels = 32;

        float m_lodDistances[MaxLevels] = {};
        float m_morphStart[MaxLevels] = {};
        float m_morphEnd[MaxLevels] = {};
    };

    namespace TerrainFaceGeometry
    {
        // 2 / sqrt(3): the cube inscribed in the base sphere.
        constexpr float EdgeFactor = 1.1547005f;

        // Vertices per patch side must be odd and 2^k + 1 (CInternalErrorException otherwise).
        void checkPatchSize(std::uint32_t size);

        // Fills the three tables for maxDepth levels (at most 31). rootAltitude, when the face has a root, is
        // the camera altitude its last selection saw (half-edge units): close to the face it widens the
        // detail distance.
        void computeLodDistances(STerrainLodTables& tables, std::uint32_t maxDepth, float detailDistance,
                                 float detailBalance, float morphRatio, const float* rootAltitude);

        // Face-space point to terrain coordinates on a face of the edge length and radius. The unfolded cube
        // places the six faces side by side as a cross around face 0 and fails for a point on none.
        bool worldToTerrain(TTerrainTransformType type, float edgeLength, float radius, const SVec3DD& point,
                            SVec3DD& output);
        // Terrain coordinates back to face space; only the planar face maps back (CInvalidOperationException).
        bool terrainToWorld(TTerrainTransformType type, float edgeLength, float radius, const SVec3DD& terrain,
                            SVec3DD& output);
        // The terrain box of every corner of a face-space box that maps; false when none does.
        bool boxToTerrain(TTerrainTransformType type, float edgeLength, float radius, const SBox3DD& box,
                          SBox3DD& output);
    } // namespace TerrainFaceGeometry
} // namespace Orvane::Engine
