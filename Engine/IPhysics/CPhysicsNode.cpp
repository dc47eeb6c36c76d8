/*
 * Sorts bodies into an octree by their world bounds and answers box and ray queries by walking
 * only the cells that can matter. An insertion descends from a node to the deepest cell that holds
 * the body, splitting full leaves on the way, while collapsing pulls a subtree back into one node.
 * Bodies and nodes point at each other: a node keeps bodies in numbered slots, and each body
 * records its node and slot, so both sides must change together. Slots never shift, because
 * emptied ones go on a free list for reuse.
 */
#include "IPhysics/CPhysicsNode.h"

#include "IKernel/Debugging/CException.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysicsTree.h"

namespace Orvane::Engine
{
    namespace PhysicsNodeDetail
    {
        // Boxes that merely touch do not overlap: with a.max.x = 5 and b.min.x = 5, the test 5 > 5
        // fails.
        bool overlapsStrictly(const SBox3DD& a, const SBox3DD& b)
        {
            return a.max.x > b.min.x && a.min.x < b.max.x && a.max.y > b.min.y && a.min.y < b.max.y &&
                   a.max.z > b.min.z && a.min.z < b.max.z;
        }

        bool rayHitsWithin(const SBox3DD& box, const SVec3DD& origin, const SVec3DD& direction, double maxDistance)
        {
            SVec3DD entry;
            if (!box.intersectRayPoint(origin, direction, &entry))
            {
                return false;
            }
            const SVec3DD offset = entry - origin;
            // Comparing squares avoids a square root: an entry point offset by (6, 8, 0) gives
            // 100, which passes for a maximum distance of 10.
            return offset.dot(offset) <= maxDistance * maxDistance;
        }
    }

    CPhysicsNode::CPhysicsNode(CPhysicsTree* tree, CPhysicsNode* parent, const SBox3DD& bounds)
        : m_tree(tree), m_parent(parent), m_bounds(bounds), m_bodies(new CArray<CPhysicsBody*>()),
          m_freeSlots(new CArray<unsigned int>())
    {
    }

    // Deletes the whole subtree but not the bodies, which the node only points to.
    CPhysicsNode::~CPhysicsNode()
    {
        for (CPhysicsNode*& child : m_children)
        {
            delete child;
            child = nullptr;
        }
        delete m_bodies;
        delete m_freeSlots;
    }

    std::uint32_t CPhysicsNode::getOwnBodyCount() const
    {
        // Holds only while each empty slot is on the free list exactly once: 10 slots with 3 free
        // give 7 bodies.
        return static_cast<std::uint32_t>(m_bodies->getSize() - m_freeSlots->getSize());
    }

    // The returned slot holds null and is no longer on the free list, so the caller must store a
    // body in it.
    unsigned int CPhysicsNode::allocateSlot()
    {
        if (!m_freeSlots->isEmpty())
        {
            const unsigned int slot = (*m_freeSlots)[m_freeSlots->getSize() - 1];
            m_freeSlots->removeAt(m_freeSlots->getSize() - 1);
            return slot;
        }
        m_bodies->add(nullptr);
        return static_cast<unsigned int>(m_bodies->getSize() - 1);
    }

    void CPhysicsNode::freeSlot(unsigned int slot)
    {
        (*m_bodies)[slot] = nullptr;
        m_freeSlots->add(slot);
    }

    void CPhysicsNode::_checkSlot(CPhysicsBody* body, unsigned int slot) const
    {
        if (body->m_node != this)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid physics node\n");
        }
        if (body->m_nodeIndex != slot)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid physics node ID\n");
        }
    }

    // Counts the body in this node and each one below it on the path, but not in ancestors, and
    // does not test this node's own bounds.
    void CPhysicsNode::insert(CPhysicsBody* body)
    {
        const std::uint32_t maxBodies = m_tree->getMaxBodies();
        CPhysicsNode* node = this;
        for (;;)
        {
            ++node->m_bodyCount;
            if (!node->m_isLeaf)
            {
                CPhysicsNode* target = nullptr;
                for (CPhysicsNode* child : node->m_children)
                {
                    if (child->m_bounds.testBox(body->m_worldBounds) == 1)
                    {
                        target = child;
                        break;
                    }
                }
                // No single octant holds the body, so it stays in this inner node, however many
                // are already here.
                if (target == nullptr)
                {
                    break;
                }
                node = target;
                continue;
            }
            if (node->m_bodyCount < maxBodies)
            {
                break;
            }
            // The loop revisits this node, now an inner one, and counts the body again, so the
            // count is undone first. With a maximum of 8, the eighth body raises 7 to 8, drops it
            // back to 7, splits, then counts 8 once more and descends.
            --node->m_bodyCount;
            node->split();
        }
        body->m_node = node;
        body->m_nodeIndex = node->allocateSlot();
        (*node->m_bodies)[body->m_nodeIndex] = body;
    }

    void CPhysicsNode::split()
    {
        SBox3DD octants[8];
        m_bounds.split(m_bounds.getCenter(), octants);
        m_isLeaf = false;
        for (int k = 0; k < 8; ++k)
        {
            m_children[k] = new CPhysicsNode(m_tree, this, octants[k]);
        }
        // Bodies that straddle octants keep their slots. The node's own count stays as it is,
        // since moved bodies remain in its subtree.
        for (std::uint64_t slot = 0; slot < m_bodies->getSize(); ++slot)
        {
            CPhysicsBody* body = (*m_bodies)[slot];
            if (body == nullptr)
            {
                continue;
            }
            // Must come before the child's insert, which overwrites the body's node and slot.
            _checkSlot(body, static_cast<unsigned int>(slot));
            for (CPhysicsNode* child : m_children)
            {
                if (child->m_bounds.testBox(body->m_worldBounds) == 1)
                {
                    child->insert(body);
                    freeSlot(static_cast<unsigned int>(slot));
                    break;
                }
            }
        }
    }

    void CPhysicsNode::collapse()
    {
        for (CPhysicsNode*& child : m_children)
        {
            if (child == nullptr)
            {
                continue;
            }
            // Keeps bodies of deeper levels too, should a child not be a leaf.
            if (!child->m_isLeaf)
            {
                // Makes the child a leaf holding its whole subtree, so the loop below needs to
                // read only the child's own slots.
                child->collapse();
            }
            for (std::uint64_t slot = 0; slot < child->m_bodies->getSize(); ++slot)
            {
                CPhysicsBody* body = (*child->m_bodies)[slot];
                if (body == nullptr)
                {
                    continue;
                }
                child->_checkSlot(body, static_cast<unsigned int>(slot));
                body->m_node = this;
                // Fills slots left free by an earlier split before growing the array. The body
                // count is untouched because it already included the children's bodies.
                body->m_nodeIndex = allocateSlot();
                (*m_bodies)[body->m_nodeIndex] = body;
                (*child->m_bodies)[slot] = nullptr;
            }
            delete child;
            child = nullptr;
        }
        m_isLeaf = true;
    }

    void CPhysicsNode::collectInBox(const SBox3DD& box, CArray<CPhysicsBody*>& list)
    {
        // Reserves for the worst case, in which each slot here yields a body; free slots make this
        // an overestimate.
        if (list.getCapacity() < list.getSize() + m_bodies->getSize())
        {
            list.reserve(list.getSize() + m_bodies->getSize());
        }
        for (std::uint64_t slot = 0; slot < m_bodies->getSize(); ++slot)
        {
            CPhysicsBody* body = (*m_bodies)[slot];
            if (body != nullptr && PhysicsNodeDetail::overlapsStrictly(body->m_worldBounds, box))
            {
                list.add(body);
            }
        }
        if (m_isLeaf)
        {
            return;
        }
        // A child's bodies lie entirely within its bounds, so a child that misses the box can be
        // skipped with its whole subtree.
        for (CPhysicsNode* child : m_children)
        {
            if (PhysicsNodeDetail::overlapsStrictly(child->m_bounds, box))
            {
                child->collectInBox(box, list);
            }
        }
    }

    void CPhysicsNode::collectOnRay(const SBox3DD& box, const SVec3DD& origin, const SVec3DD& direction,
                                    double maxDistance, CArray<CPhysicsBody*>& list)
    {
        if (list.getCapacity() < list.getSize() + m_bodies->getSize())
        {
            list.reserve(list.getSize() + m_bodies->getSize());
        }
        for (std::uint64_t slot = 0; slot < m_bodies->getSize(); ++slot)
        {
            CPhysicsBody* body = (*m_bodies)[slot];
            // The cheap box comparison runs first, so the ray is intersected only with bodies that
            // overlap the query box.
            if (body != nullptr && PhysicsNodeDetail::overlapsStrictly(body->m_worldBounds, box) &&
                PhysicsNodeDetail::rayHitsWithin(body->m_worldBounds, origin, direction, maxDistance))
            {
                list.add(body);
            }
        }
        if (m_isLeaf)
        {
            return;
        }
        for (CPhysicsNode* child : m_children)
        {
            if (PhysicsNodeDetail::overlapsStrictly(child->m_bounds, box) &&
                PhysicsNodeDetail::rayHitsWithin(child->m_bounds, origin, direction, maxDistance))
            {
                child->collectOnRay(box, origin, direction, maxDistance, list);
            }
        }
    }
} // namespace Orvane::Engine
