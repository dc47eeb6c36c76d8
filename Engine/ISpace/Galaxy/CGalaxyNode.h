#pragma once

#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/System/CTaskListener.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CGalaxy;

#pragma pack(push, 1)
    // A star as the node tree holds it: 18 bytes, so that a budget of hundreds of megabytes holds
    // millions. The position is the unit cell it was generated in, 17 bits per axis over the galaxy.
    struct SGalaxyStar
    {
        // Bits 0-16 floor(x) + 65536, 17-33 floor(y) + 65536, 34-50 floor(z) + 65536.
        std::uint64_t m_position;
        // Drawn from for the star's appearance.
        std::uint32_t m_seed;
        // 0 (brightest) .. 12.
        std::uint8_t m_class;
        // Level of the node that generated it.
        std::uint8_t m_level;
        // TGalaxyComponent that gave the density there.
        std::uint8_t m_component;
        std::uint8_t m_unused;
        // Low 16 bits of the dominating cluster's index, 0 without one.
        std::uint16_t m_cluster;

        static std::uint64_t packPosition(const SVec3DF& position);
        // The centre of the star's unit cell.
        SVec3DF getPosition() const;
    };
#pragma pack(pop)
    static_assert(sizeof(SGalaxyStar) == 18);

    // A node of the galaxy's octree. Each generates the stars of its own level in its box when built;
    // a leaf near the observer splits into eight children (built in parallel on the task manager),
    // which add the fainter stars of the next level; a parent far away merges them back.
    class CGalaxyNode : public CTaskListener
    {
    public:
        static constexpr std::uint32_t MaxLevel = 12;
        static constexpr std::uint32_t ChildCount = 8;
        // Candidate stars of a box of peak density 1, per level.
        static const float StarBudgets[MaxLevel + 1];

        // Throws CInvalidArgumentException for a level above 12.
        CGalaxyNode(CGalaxy* galaxy, CGalaxyNode* parent, const SVec3DF& boxMin, const SVec3DF& boxMax,
                    std::uint32_t level, std::uint32_t id);
        // Deletes the subtree, reports the node destroyed and returns its memory to the galaxy.
        ~CGalaxyNode() override;
        CGalaxyNode(const CGalaxyNode&) = delete;
        CGalaxyNode& operator=(const CGalaxyNode&) = delete;

        // Builds child octant sliceIndex (0 .. 7); other slices do nothing.
        void createChild(std::uint32_t sliceIndex, void* context, std::uint32_t sliceCount);
        void executeTask(std::uint32_t sliceIndex, void* context, std::uint32_t sliceCount) override
        {
            createChild(sliceIndex, context, sliceCount);
        }

        // A leaf below level 12 becomes a parent of eight new leaves, which also take its stars.
        void split();
        // The children's subtrees go; the node takes back the stars of its level and above.
        void merge();
        // Splits what is within three radii of position, merges (when allowed) what is beyond.
        // True when anything changed.
        bool update(const SVec3DF& position, bool allowMerge);

        void collectStars(CArray<SGalaxyStar>& stars) const;
        void collectStarsInBox(CArray<SGalaxyStar>& stars, const SVec3DF& boxMin, const SVec3DF& boxMax) const;
        void collectLeavesInBox(const SVec3DF& boxMin, const SVec3DF& boxMax, CArray<CGalaxyNode*>& nodes,
                                std::uint32_t minimumStars);
        // Parents of eight leaves not used in the current pass.
        void collectTrimCandidates(CArray<CGalaxyNode*>& nodes);
        // Pre-order: the node, then its children's subtrees 0 .. 7.
        void collectNodes(CArray<CGalaxyNode*>& nodes);

        // Octant (0 .. 7) of a point about the centre: bit 0 upper x, bit 1 upper z, bit 2 upper y.
        static std::uint32_t getOctant(const SVec3DF& point, const SVec3DF& centre);
        // The box of an octant of [boxMin, boxMax] about centre.
        static void getOctantBox(const SVec3DF& boxMin, const SVec3DF& boxMax, const SVec3DF& centre,
                                 std::uint32_t octant, SVec3DF& octantMin, SVec3DF& octantMax);
        // Strict on every axis.
        static bool overlaps(const SVec3DF& aMin, const SVec3DF& aMax, const SVec3DF& bMin, const SVec3DF& bMax);

        CGalaxy* getGalaxy() const { return m_galaxy; }
        CGalaxyNode* getParent() const { return m_parent; }
        CGalaxyNode* getChild(std::uint32_t octant) const { return m_children[octant]; }
        const SVec3DF& getBoxMin() const { return m_boxMin; }
        const SVec3DF& getBoxMax() const { return m_boxMax; }
        const SVec3DF& getCentre() const { return m_centre; }
        float getRadius() const { return m_radius; }
        float getRefineDistanceSq() const { return m_refineDistanceSq; }
        std::uint32_t getID() const { return m_id; }
        std::uint32_t getLevel() const { return m_level; }
        bool isLeaf() const { return m_leaf; }
        const CArray<SGalaxyStar>& getStars() const { return m_stars; }
        const CArray<unsigned int>& getClusterIndices() const { return m_clusterIndices; }
        std::uint32_t getLastUse() const { return m_lastUse; }
        std::uint64_t getMemorySize() const { return m_memorySize; }

    private:
        void _deleteChildren();

        CGalaxy* m_galaxy;
        CGalaxyNode* m_parent;
        SVec3DF m_boxMin;
        SVec3DF m_boxMax;
        SVec3DF m_centre;
        float m_radius;
        float m_refineDistanceSq;
        std::uint32_t m_id;
        std::uint32_t m_level;
        bool m_leaf = true;
        CGalaxyNode* m_children[ChildCount] = {};
        CArray<SGalaxyStar> m_stars;
        CArray<unsigned int> m_clusterIndices;
        std::uint32_t m_lastUse;
        std::uint64_t m_memorySize = 0;
    };
} // namespace Orvane::Engine
