/*
 * Grows and prunes an octree in place. An update enters at the root, lets each visited node split,
 * merge or stay as it is, and descends where the node ends up split, so a single pass can refine
 * down to the maximum depth. The owner supplies the limits and is told of nodes as they come and
 * go.
 */
#include "ISpace/Scene/CDensityNode.h"

#include "IKernel/Debugging/CException.h"
#include "ISpace/Scene/CDensityField.h"

namespace Orvane::Engine
{
    CDensityNode::CDensityNode(CDensityField* owner, CDensityNode* parent, std::uint32_t level, const SBox3DD& box,
                               std::int32_t childIndex)
        : m_owner(owner), m_parent(parent), m_level(level), m_box(box)
    {
        if (parent != nullptr)
        {
            if (parent->m_id > MaxParentID)
            {
                ORVANE_RAISE(CInvalidOperationException, "Too many depth levels in tree\n");
            }
            // The root keeps id 0 and its children get 1 to 8; child 2 of node 1 gets 8 + 2 + 1 =
            // 11. The check above keeps the product within 64 bits.
            m_id = parent->m_id * 8 + static_cast<std::uint64_t>(childIndex) + 1;
        }
        m_nearTimer.start();
        m_owner->nodeCreated(this);
    }

    CDensityNode::~CDensityNode()
    {
        for (std::uint32_t k = 0; k < 8; ++k)
        {
            if (m_children[k] != nullptr)
            {
                _destroyChild(k);
            }
        }
    }

    void CDensityNode::_destroyChild(std::uint32_t index)
    {
        CDensityNode* child = m_children[index];
        // The owner hears of the child while it is still attached and its subtree is whole.
        // Deleting it then reports its own children, so a subtree is reported from the top down.
        m_owner->nodeDestroyed(child);
        m_children[index] = nullptr;
        delete child;
    }

    void CDensityNode::merge()
    {
        if (!m_split)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot merge leaf\n");
        }
        // Lowered before the children go, so the owner's callbacks already see this node as a
        // leaf.
        m_split = false;
        for (std::uint32_t k = 0; k < 8; ++k)
        {
            if (m_children[k] != nullptr)
            {
                _destroyChild(k);
            }
        }
    }

    void CDensityNode::split()
    {
        if (m_split)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot split leaf\n");
        }
        SBox3DD boxes[8];
        m_box.split(m_box.getCenter(), boxes);
        m_split = true;
        try
        {
            for (std::uint32_t k = 0; k < 8; ++k)
            {
                m_children[k] = new CDensityNode(m_owner, this, m_level + 1, boxes[k], static_cast<std::int32_t>(k));
            }
        }
        catch (...)
        {
            // Children already made are reported and dropped: the node stays a leaf.
            m_split = false;
            // A child whose constructor threw was never stored, so its slot is still null and it
            // gets no nodeDestroyed.
            for (std::uint32_t k = 0; k < 8; ++k)
            {
                if (m_children[k] != nullptr)
                {
                    _destroyChild(k);
                }
            }
            throw;
        }
    }

    // Returns the split state after the decision, not whether it changed. A far node kept by the
    // time cache is still split, so its children are visited too and may merge on their own
    // timers.
    bool CDensityNode::_refine(bool near)
    {
        if (!near)
        {
            if (!m_split)
            {
                return false;
            }
            if (m_owner->m_cacheMode != CDensityField::CacheTime ||
                m_nearTimer.getElapsed() > m_owner->m_cacheTime)
            {
                merge();
            }
            return m_split;
        }
        // Restarted on every near pass, so the cache time counts from the last time the node was
        // near, not from its split.
        m_nearTimer.start();
        if (m_level < m_owner->m_maxDepth && !m_split && m_owner->canSplit(this))
        {
            split();
        }
        return m_split;
    }

    void CDensityNode::update(const SVec3DD& point)
    {
        const SVec3DD centre = m_box.getCenter();
        const double distance = (point - centre).length();
        const double diagonal = (m_box.max - m_box.min).length();
        // The limit is half the diagonal times the split factor: a cube of side 10 has a diagonal
        // of about 17.3, so with factor 3 it counts as far beyond about 26. A distance exactly at
        // the limit is near.
        if (!_refine(!(distance > diagonal * 0.5 * static_cast<double>(m_owner->m_splitFactor))))
        {
            return;
        }
        for (CDensityNode* child : m_children)
        {
            child->update(point);
        }
    }

    void CDensityNode::updateBox(const SBox3DD& box)
    {
        if (!_refine(m_box.testBox(box) != 0))
        {
            return;
        }
        for (CDensityNode* child : m_children)
        {
            child->updateBox(box);
        }
    }

    void CDensityNode::collect(CArray<CDensityNode*>& nodes)
    {
        nodes.add(this);
        if (m_split)
        {
            for (CDensityNode* child : m_children)
            {
                child->collect(nodes);
            }
        }
    }
} // namespace Orvane::Engine
