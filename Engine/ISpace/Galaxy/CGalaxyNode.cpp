/*
 * Keeps the stars of a galaxy in an octree that is fine near the observer and coarse far away. A
 * new node filters its parent's cluster list and has the galaxy generate the stars of its level.
 * update walks down the tree: split hands a leaf's stars to eight new children, and merge takes
 * back those of its own level and above, so between calls the leaves hold the stars. The collect
 * methods read the tree as it stands. Nodes report their memory, creation and end to the galaxy,
 * which must outlive them.
 */
#include "ISpace/Galaxy/CGalaxyNode.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CTaskManager.h"
#include "ISpace/Galaxy/CGalaxy.h"

#include <algorithm>
#include <cmath>

namespace Orvane::Engine
{
    namespace
    {
        constexpr std::uint64_t StarBytes = sizeof(SGalaxyStar);
        constexpr std::uint64_t ClusterIndexBytes = 4;
        constexpr std::uint64_t NodeBytes = 256;
        constexpr std::int64_t CellOffset = 65536;
        constexpr std::int64_t CellMask = 0x1FFFF;

        // Floors, so -0.3 is in cell -1 and is stored as 65535. A coordinate out of range lands in
        // the nearest edge cell, which keeps the value within 17 bits and out of the next axis's
        // bits.
        std::uint64_t packAxis(float coordinate)
        {
            const auto cell = static_cast<std::int64_t>(std::floor(coordinate)) + CellOffset;
            return static_cast<std::uint64_t>(std::clamp<std::int64_t>(cell, 0, CellMask));
        }

        // Takes off the offset and adds half a cell in one step: stored 65536 gives 0.5, the
        // middle of cell 0.
        float unpackAxis(std::uint64_t position, int shift)
        {
            return static_cast<float>((position >> shift) & CellMask) - 65535.5f;
        }
    } // namespace

    // Indexed by level. The budget per box falls below level 3, yet a level can still hold more
    // stars than the one above, since a box has eight children: 8 * 12000 = 96000 candidates at
    // level 4 against 25000 at level 3.
    const float CGalaxyNode::StarBudgets[MaxLevel + 1] = {0.0f,    0.0f,    0.0f,   25000.0f, 12000.0f,
                                                          8000.0f, 4000.0f, 2400.0f, 1500.0f, 1000.0f,
                                                          600.0f,  350.0f,  200.0f};

    std::uint64_t SGalaxyStar::packPosition(const SVec3DF& position)
    {
        return packAxis(position.x) | (packAxis(position.y) << 17) | (packAxis(position.z) << 34);
    }

    SVec3DF SGalaxyStar::getPosition() const
    {
        const std::uint64_t position = m_position;
        return SVec3DF(unpackAxis(position, 0), unpackAxis(position, 17), unpackAxis(position, 34));
    }

    // A null parent makes a root, which considers every cluster. Under split this can run on
    // several threads at once for children of one node, so it only reads the parent; the galaxy
    // calls below come from those threads too.
    CGalaxyNode::CGalaxyNode(CGalaxy* galaxy, CGalaxyNode* parent, const SVec3DF& boxMin, const SVec3DF& boxMax,
                             std::uint32_t level, std::uint32_t id)
    {
        if (level > MaxLevel)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid level\n");
        }
        m_galaxy = galaxy;
        m_parent = parent;
        m_boxMin = boxMin;
        m_boxMax = boxMax;
        m_level = level;
        m_id = id;
        m_centre = 0.5f * (boxMin + boxMax);
        // Half the diagonal, so a sphere about the centre encloses the box. A child's radius, and
        // with it its refine distance, is half its parent's.
        m_radius = (boxMin - boxMax).length() * 0.5f;
        m_refineDistanceSq = (m_radius * 3.0f) * (m_radius * 3.0f);
        m_lastUse = galaxy->getStamp();

        if (parent == nullptr)
        {
            const auto count = static_cast<unsigned int>(galaxy->getClusters().getSize());
            m_clusterIndices.reserve(count);
            for (unsigned int k = 0; k < count; ++k)
            {
                m_clusterIndices.add(k);
            }
        }
        else
        {
            // The child's box lies inside the parent's, so clusters the parent does not overlap
            // need no test.
            const CArray<SGalaxyCluster>& clusters = galaxy->getClusters();
            const CArray<unsigned int>& candidates = parent->m_clusterIndices;
            for (std::uint64_t n = 0; n < candidates.getSize(); ++n)
            {
                const SBox3DF& bounds = clusters[candidates[n]].m_bounds;
                if (overlaps(bounds.min, bounds.max, boxMin, boxMax))
                {
                    m_clusterIndices.add(candidates[n]);
                }
            }
            m_clusterIndices.reserve(m_clusterIndices.getSize());
        }

        // Needs the cluster list built above. Memory is charged after it: if it throws, the
        // destructor does not run, and there is no charge to return.
        galaxy->generateStars(id, StarBudgets[level], boxMin, boxMax, m_stars, level, m_clusterIndices);
        m_stars.reserve(m_stars.getSize());

        m_memorySize = StarBytes * m_stars.getSize() + ClusterIndexBytes * m_clusterIndices.getSize() + NodeBytes;
        galaxy->addNodeMemory(m_memorySize);
        if (CGalaxyListener* listener = galaxy->getListener())
        {
            listener->onNodeCreated(this);
        }
    }

    CGalaxyNode::~CGalaxyNode()
    {
        _deleteChildren();
        if (CGalaxyListener* listener = m_galaxy->getListener())
        {
            listener->onNodeDestroyed(this);
        }
        m_galaxy->subtractNodeMemory(m_memorySize);
    }

    // Unfilled slots are null and deleting null does nothing, so this also works after a split
    // that failed halfway.
    void CGalaxyNode::_deleteChildren()
    {
        for (CGalaxyNode*& child : m_children)
        {
            delete child;
            child = nullptr;
        }
    }

    void CGalaxyNode::createChild(std::uint32_t sliceIndex, void* /*context*/, std::uint32_t /*sliceCount*/)
    {
        if (sliceIndex >= ChildCount)
        {
            return;
        }
        SVec3DF childMin;
        SVec3DF childMax;
        getOctantBox(m_boxMin, m_boxMax, m_centre, sliceIndex, childMin, childMax);
        // The slot is written once the child is complete and stays null if its constructor throws.
        // Each slice writes its own slot, so the slices do not collide here. A parent with id 0
        // gets children 1 .. 8, one with id 1 gets 9 .. 16.
        m_children[sliceIndex] = new CGalaxyNode(m_galaxy, this, childMin, childMax, m_level + 1u,
                                                 m_id * 8u + sliceIndex + 1u);
    }

    void CGalaxyNode::split()
    {
        if (!m_leaf || m_level >= MaxLevel)
        {
            return;
        }
        m_leaf = false;
        m_lastUse = m_galaxy->getStamp();
        try
        {
            // All eight children are read below, so run has to be done with every slice when it
            // returns.
            if (CTaskManager* tasks = CTaskManager::getInstance())
            {
                tasks->run(this, this, ChildCount);
            }
            else
            {
                for (std::uint32_t slice = 0; slice < ChildCount; ++slice)
                {
                    createChild(slice, this, ChildCount);
                }
            }
        }
        catch (...)
        {
            // The children that were built go again, so the node stays a whole leaf.
            _deleteChildren();
            m_leaf = true;
            throw;
        }

        // One pass counts, the other copies. Both use the centre of the star's cell, so the counts
        // match what is added. The children already hold stars of their own level, hence the sum
        // in reserve.
        std::uint64_t counts[ChildCount] = {};
        for (std::uint64_t n = 0; n < m_stars.getSize(); ++n)
        {
            ++counts[getOctant(m_stars[n].getPosition(), m_centre)];
        }
        for (std::uint32_t octant = 0; octant < ChildCount; ++octant)
        {
            CArray<SGalaxyStar>& stars = m_children[octant]->m_stars;
            if (counts[octant] > 0)
            {
                stars.reserve(stars.getSize() + counts[octant]);
            }
        }
        for (std::uint64_t n = 0; n < m_stars.getSize(); ++n)
        {
            const SGalaxyStar& star = m_stars[n];
            m_children[getOctant(star.getPosition(), m_centre)]->m_stars.add(star);
        }
        // merge throws for a node that still holds stars, and they would be in the tree twice.
        m_stars.clear();

        if (CGalaxyListener* listener = m_galaxy->getListener())
        {
            listener->onNodeSplit(this);
        }
    }

    void CGalaxyNode::merge()
    {
        // A parent's own array is emptied by its split; stars here mean a broken tree.
        if (!m_stars.isEmpty())
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid stars count\n");
        }
        m_leaf = true;
        for (CGalaxyNode*& child : m_children)
        {
            if (child == nullptr)
            {
                continue;
            }
            // A child that was split holds no stars until its own merge has pulled them up, so the
            // deepest level goes first.
            if (!child->m_leaf)
            {
                child->merge();
            }
            // Stars generated below this level go with the child.
            const CArray<SGalaxyStar>& stars = child->m_stars;
            for (std::uint64_t n = 0; n < stars.getSize(); ++n)
            {
                // A node of level 5 keeps stars of levels 0 to 5 and drops those of level 6, which
                // a later split generates again.
                if (stars[n].m_level <= m_level)
                {
                    m_stars.add(stars[n]);
                }
            }
            delete child;
            child = nullptr;
        }
        if (CGalaxyListener* listener = m_galaxy->getListener())
        {
            listener->onNodeMerged(this);
        }
    }

    // One call can refine down to level 12, because the children of a fresh split are updated at
    // once. A distance of exactly three radii counts as near. A far node that may not merge still
    // passes the call on.
    bool CGalaxyNode::update(const SVec3DF& position, bool allowMerge)
    {
        bool changed = false;
        const SVec3DF offset = position - m_centre;
        if (offset.dot(offset) > m_refineDistanceSq)
        {
            if (!m_leaf && allowMerge)
            {
                merge();
                changed = true;
            }
        }
        else
        {
            m_lastUse = m_galaxy->getStamp();
            if (m_level < MaxLevel && m_leaf)
            {
                split();
                changed = true;
            }
        }
        if (!m_leaf)
        {
            for (CGalaxyNode* child : m_children)
            {
                // The call stands first so that each child is updated; behind the || it would be
                // skipped after the first change.
                changed = child->update(position, allowMerge) || changed;
            }
        }
        return changed;
    }

    void CGalaxyNode::collectStars(CArray<SGalaxyStar>& stars) const
    {
        if (m_leaf)
        {
            for (std::uint64_t n = 0; n < m_stars.getSize(); ++n)
            {
                stars.add(m_stars[n]);
            }
            return;
        }
        for (const CGalaxyNode* child : m_children)
        {
            child->collectStars(stars);
        }
    }

    // The box selects leaves, not stars: an overlapping leaf gives all its stars, also those
    // outside the box.
    void CGalaxyNode::collectStarsInBox(CArray<SGalaxyStar>& stars, const SVec3DF& boxMin,
                                        const SVec3DF& boxMax) const
    {
        if (!overlaps(m_boxMin, m_boxMax, boxMin, boxMax))
        {
            return;
        }
        if (m_leaf)
        {
            collectStars(stars);
            return;
        }
        for (const CGalaxyNode* child : m_children)
        {
            child->collectStarsInBox(stars, boxMin, boxMax);
        }
    }

    void CGalaxyNode::collectLeavesInBox(const SVec3DF& boxMin, const SVec3DF& boxMax, CArray<CGalaxyNode*>& nodes,
                                         std::uint32_t minimumStars)
    {
        if (!overlaps(m_boxMin, m_boxMax, boxMin, boxMax))
        {
            return;
        }
        if (m_leaf)
        {
            if (m_stars.getSize() >= minimumStars)
            {
                nodes.add(this);
            }
            return;
        }
        for (CGalaxyNode* child : m_children)
        {
            child->collectLeavesInBox(boxMin, boxMax, nodes, minimumStars);
        }
    }

    // Needs the stamp that update and split write. A parent of leaves that was used in this pass
    // is not added, and the loop below then finds nothing, as its children return at once.
    void CGalaxyNode::collectTrimCandidates(CArray<CGalaxyNode*>& nodes)
    {
        if (m_leaf)
        {
            return;
        }
        const bool childrenAreLeaves =
            std::all_of(std::begin(m_children), std::end(m_children), [](const CGalaxyNode* child) {
                return child->m_leaf;
            });
        if (childrenAreLeaves && m_lastUse < m_galaxy->getStamp())
        {
            nodes.add(this);
            return;
        }
        for (CGalaxyNode* child : m_children)
        {
            child->collectTrimCandidates(nodes);
        }
    }

    void CGalaxyNode::collectNodes(CArray<CGalaxyNode*>& nodes)
    {
        nodes.add(this);
        if (m_leaf)
        {
            return;
        }
        for (CGalaxyNode* child : m_children)
        {
            child->collectNodes(nodes);
        }
    }

    // A coordinate equal to the centre's counts as lower. About the origin, (5, -1, 3) gives 1 + 2
    // + 0 = 3. The numbering has to agree with getOctantBox, or split would hand stars to the
    // wrong child.
    std::uint32_t CGalaxyNode::getOctant(const SVec3DF& point, const SVec3DF& centre)
    {
        return (point.x > centre.x ? 1u : 0u) + (point.z > centre.z ? 2u : 0u) + (point.y > centre.y ? 4u : 0u);
    }

    // Starts from octant 0, [boxMin, centre], and moves each axis whose bit is set to its upper
    // half. Octant 5 = 4 + 1 is upper in x and y, lower in z.
    void CGalaxyNode::getOctantBox(const SVec3DF& boxMin, const SVec3DF& boxMax, const SVec3DF& centre,
                                   std::uint32_t octant, SVec3DF& octantMin, SVec3DF& octantMax)
    {
        octantMin = boxMin;
        octantMax = centre;
        if ((octant & 1u) != 0)
        {
            octantMin.x = centre.x;
            octantMax.x = boxMax.x;
        }
        if ((octant & 2u) != 0)
        {
            octantMin.z = centre.z;
            octantMax.z = boxMax.z;
        }
        if ((octant & 4u) != 0)
        {
            octantMin.y = centre.y;
            octantMax.y = boxMax.y;
        }
    }

    // Boxes that merely share a face do not overlap: [0, 10] and [10, 20] fail at 10 > 10.
    bool CGalaxyNode::overlaps(const SVec3DF& aMin, const SVec3DF& aMax, const SVec3DF& bMin, const SVec3DF& bMax)
    {
        return aMax.x > bMin.x && aMin.x < bMax.x && aMax.y > bMin.y && aMin.y < bMax.y && aMax.z > bMin.z &&
               aMin.z < bMax.z;
    }
} // namespace Orvane::Engine
