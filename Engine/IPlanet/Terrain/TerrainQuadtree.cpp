#include "IPlanet/Terrain/TerrainQuadtree.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine::TerrainQuadtree
{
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
        const double quarter = parentHalfSize * 0.5;
        return parentCentre + SVec3DD((childIndex & 1) != 0 ? quarter : -quarter, 0.0,
                                      (childIndex & 2) != 0 ? quarter : -quarter);
    }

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
        const float inverse = 1.0f / (end - start);
        return SVec4DF(start, inverse, end / (end - start), inverse);
    }
} // namespace Orvane::Engine::TerrainQuadtree
