/*
 * Arithmetic for quadtree nodes: ids and centres of children, camera distance, texture transforms,
 * morph constants, culling tests and height lookup. Everything works on its arguments alone, with
 * no node object and no stored state. The functions share one child numbering, in which bit 0 of
 * the index picks the upper half in x and bit 1 the upper half in z.
 */
#include "IPlanet/Terrain/TerrainQuadtree.h"

#include "IKernel/Debugging/CException.h"

#include <cmath>

namespace Orvane::Engine::TerrainQuadtree
{
    // Children of 0 get 1 to 4 and children of 1 get 5 to 8, so ids stay unique across levels.
    // This needs childIndex in 0..3: an index of 4 under node 0 would give 5, the first child of
    // node 1.
    std::uint64_t getChildId(std::uint64_t parentId, std::uint32_t childIndex)
    {
        // Four children a level: past 2^60 the next ids no longer fit 64 bits.
        if (parentId > (std::uint64_t{1} << 60))
        {
            ORVANE_RAISE(CInvalidOperationException, "Too many depth levels in tree\n");
        }
        return parentId * 4 + childIndex + 1;
    }

    SVec3DD getChildCentre(const SVec3DD& parentCentre, double parentHalfSize, std::uint32_t childIndex)
    {
        // Half the parent's half size is both the child's half size and its offset. For a parent
        // at the origin with half size 1000, child 2 is centred at (-500, 0, 500).
        const double quarter = parentHalfSize * 0.5;
        return parentCentre + SVec3DD((childIndex & 1) != 0 ? quarter : -quarter, 0.0,
                                      (childIndex & 2) != 0 ? quarter : -quarter);
    }

    // Squared distance to the nearest point of the node's flat square; an axis inside the span
    // adds nothing. From (0.9, 0.1, 0.25) to a node centred at (0.25, 0, 0.25) with half size 0.25
    // it is 0.16 + 0 + 0.01 = 0.17.
    float getDistanceSquared(const SVec3DF& camera, const SVec3DD& uvCentre, double uvHalfSize)
    {
        const auto axis = [](float p, float centre, float half)
        {
            if (p < centre - half)
            {
                return (p - (centre - half)) * (p - (centre - half));
            }
            if (p > centre + half)
            {
                return (p - (centre + half)) * (p - (centre + half));
            }
            return 0.0f;
        };
        const auto half = static_cast<float>(uvHalfSize);
        const float dy = camera.y - static_cast<float>(uvCentre.y);
        return axis(camera.x, static_cast<float>(uvCentre.x), half) +
               axis(camera.z, static_cast<float>(uvCentre.z), half) + dy * dy;
    }

    // Returns the scale in x, y and the offset in z, w. A level deeper than the node repeats the
    // texture: level 5 on a level 3 node scales by 4. For a shallower level, childIndices must
    // hold one entry per level climbed, the node's own index first. Indices 1 then 2 give scale
    // 0.25 and offset (0.25, 0.5).
    SVec4DF getUVTransform(std::int32_t level, std::uint32_t nodeLevel, const std::uint32_t* childIndices)
    {
        if (level < 0 || static_cast<std::uint32_t>(level) == nodeLevel)
        {
            return SVec4DF(1.0f, 1.0f, 0.0f, 0.0f);
        }
        if (static_cast<std::uint32_t>(level) > nodeLevel)
        {
            const float scale = static_cast<float>(std::uint64_t{1} << (static_cast<std::uint32_t>(level) - nodeLevel));
            return SVec4DF(scale, scale, 0.0f, 0.0f);
        }
        SVec4DF transform(1.0f, 1.0f, 0.0f, 0.0f);
        for (std::uint32_t step = 0; step < nodeLevel - static_cast<std::uint32_t>(level); ++step)
        {
            // Halving the offset along with the scale carries the part found so far into the next
            // larger square.
            transform = SVec4DF(transform.x * 0.5f, transform.y * 0.5f, transform.z * 0.5f, transform.w * 0.5f);
            const std::uint32_t child = childIndices[step];
            if (child == 1 || child == 3)
            {
                transform.z += 0.5f;
            }
            if (child == 2 || child == 3)
            {
                transform.w += 0.5f;
            }
        }
        return transform;
    }

    // The order is the reverse of getUVTransform: offset first, then scale. An index outside 0..3
    // selects the whole texture.
    SVec4DF getTexParentOffset(std::int32_t childIndex)
    {
        if (childIndex < 0 || childIndex > 3)
        {
            return SVec4DF(0.0f, 0.0f, 1.0f, 1.0f);
        }
        return SVec4DF((childIndex & 1) != 0 ? 0.5f : 0.0f, (childIndex & 2) != 0 ? 0.5f : 0.0f, 0.5f, 0.5f);
    }

    SVec4DF getMorphConstant(const STerrainLodTables& tables, std::uint32_t maxDepth, std::uint32_t level)
    {
        // Nodes of the deepest level (level == max depth) have no entry of their own: they take the entry
        // of the level above instead of reading before the tables.
        const std::uint32_t k = level + 1 < maxDepth ? maxDepth - level - 1 : 0;
        const float start = tables.m_morphStart[k];
        const float end = tables.m_morphEnd[k];
        // The entry's end must differ from its start. For 5 and 10 the result is (5, 0.2, 2, 0.2):
        // at distance 7.5, both (d - x) * y and z - d * w give 0.5, the first rising to 1 and the
        // second falling to 0 at the end.
        const float inverse = 1.0f / (end - start);
        return SVec4DF(start, inverse, end / (end - start), inverse);
    }

    bool isBelowHorizon(const SVec3DD& camera, const SVec3DD& nodeCentre, double halfSize, float edgeLength,
                        float radius, float minimumElevation, float occluderRadius)
    {
        const SVec3DD planet(0.0, -static_cast<double>(edgeLength) * 0.5, 0.0);
        const SVec3DD sphere =
            planet + (nodeCentre - planet).normalized().scaled(static_cast<double>(radius) + minimumElevation);
        // 1.42 is just over the square root of 2, so this sphere reaches the corners of the node's
        // square.
        const double r1 = halfSize * 1.42;
        const double r2 = occluderRadius;
        const SVec3DD toNode = sphere - camera;
        const SVec3DD toOccluder = planet - camera;
        const double d2 = toNode.length();
        const double d1 = toOccluder.length();
        const SVec3DD u1 = toOccluder / d1;
        const SVec3DD u2 = toNode / d2;
        const double k = u1.dot(u2);
        // s1 and s2 are the sines of the two cones' half angles and k the cosine between their
        // axes. The test below is k - s1 * s2 >= cos1 * cos2, squared to avoid roots. Squaring
        // loses the sign, which is why k > s1 * s2 is checked as well.
        const double s1 = r1 / d2;
        const double s2 = r2 / d1;
        // Only a node whose cone of view lies inside the occluder's may be hidden.
        if (!(k > s1 * s2 && s2 * s2 - 2.0 * k * s2 * s1 + s1 * s1 >= 1.0 - k * k))
        {
            return false;
        }
        // The horizon plane faces the camera, through the point of the occluder's horizon circle on the axis.
        const SVec3DD onPlane = planet - u1.scaled(r2 * r2 / d1);
        // For an occluder of radius 1000 seen from 2000 away, the plane lies 500 from the centre
        // on the camera's side. A node centre on or behind it is hidden; one in front is not.
        return (SVec3DD(0.0, 0.0, 0.0) - u1).dot(sphere - onPlane) <= 0.0;
    }

    bool isElevationCulled(std::uint32_t mode, float threshold, float rangeMinimum, float rangeMaximum,
                           const SNodeElevation& node, const SNodeElevation* reference)
    {
        // With a range of 0 to 1000 and a threshold of 0.3 the level is 300: mode 1 culls a node
        // wholly below it, mode 2 one wholly above.
        const float level = (rangeMaximum - rangeMinimum) * threshold + rangeMinimum;
        switch (mode)
        {
        case 1: return level > node.m_maximum;
        case 2: return level < node.m_minimum;
        // Modes 3 and 4 compare with the reference node after adding each node's radius, and cull
        // one that is wholly lower or wholly higher. Equal bounds do not cull, nor does a missing
        // reference.
        case 3:
            return reference != nullptr &&
                   node.m_maximum + node.m_radius < reference->m_minimum + reference->m_radius;
        case 4:
            return reference != nullptr &&
                   node.m_minimum + node.m_radius > reference->m_maximum + reference->m_radius;
        default: return false;
        }
    }

    // Borders count as inside, so a point on a shared edge belongs to both neighbours. Height is
    // ignored.
    bool containsPoint(const SVec3DD& centre, double halfSize, const SVec3DD& terrain)
    {
        return !(terrain.x < centre.x - halfSize || terrain.z < centre.z - halfSize || terrain.x > centre.x + halfSize ||
                 terrain.z > centre.z + halfSize);
    }

    float getSampleHeightAt(const STerrainSample* samples, std::uint32_t size, const SVec3DD& centre,
                            double halfSize, const SVec3DD& terrain, float minimum, float maximum)
    {
        if (!containsPoint(centre, halfSize, terrain))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid surface position: not in patch space\n");
        }
        const double u = (terrain.x - (centre.x - halfSize)) * 0.5 / halfSize;
        const double v = (terrain.z - (centre.z - halfSize)) * 0.5 / halfSize;
        // NaN slips through containsPoint, where each comparison is false. It is stopped here,
        // before the conversion to an index.
        if (!(u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0))
        {
            ORVANE_RAISE(CInvalidOperationException, "surface position does not match input arguments\n");
        }
        // The nearest lower sample; the far edge reads the last interior one.
        const auto i = static_cast<std::uint32_t>(std::floor(size * u * 0.9999));
        // For size 33 and v = 1 the product is 32.9967, giving row 32; without the factor it would
        // be 33, in the border.
        const auto j = static_cast<std::uint32_t>(std::floor(size * v * 0.9999));
        // The grid carries one border sample on each side, so samples must hold (size + 2) squared
        // entries. For size 33 the first interior sample is at 36.
        const float height = samples[(j + 1) * (size + 2) + (i + 1)].m_height;
        return minimum + (maximum - minimum) * height;
    }
} // namespace Orvane::Engine::TerrainQuadtree
