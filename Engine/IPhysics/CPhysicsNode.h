#pragma once

#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CPhysicsBody;
    class CPhysicsTree;

    // One cell of a space's body octree. A body sits in the deepest node whose box holds its world
    // bounds entirely; a node's count covers its whole subtree.
    class CPhysicsNode
    {
    public:
        CPhysicsNode(CPhysicsTree* tree, CPhysicsNode* parent, const SBox3DD& bounds);
        ~CPhysicsNode();
        CPhysicsNode(const CPhysicsNode&) = delete;
        CPhysicsNode& operator=(const CPhysicsNode&) = delete;

        // Appends every body of the subtree whose world bounds overlap the box strictly.
        void collectInBox(const SBox3DD& box, CArray<CPhysicsBody*>& list);
        // As collectInBox, keeping only bodies the ray hits within the distance.
        void collectOnRay(const SBox3DD& box, const SVec3DD& origin, const SVec3DD& direction, double maxDistance,
                          CArray<CPhysicsBody*>& list);

        void insert(CPhysicsBody* body);
        unsigned int allocateSlot();
        void split();
        // Pulls every body of the subtree into this node, which becomes a leaf again.
        void collapse();
        // Takes the body out of its slot (the counts are the caller's).
        void freeSlot(unsigned int slot);

        CPhysicsNode* getParent() const { return m_parent; }
        const SBox3DD& getBounds() const { return m_bounds; }
        bool isLeaf() const { return m_isLeaf; }
        CPhysicsNode* getChild(unsigned int index) const { return m_children[index]; }
        std::uint32_t getBodyCount() const { return m_bodyCount; }
        // Bodies held by this node itself (free slots skipped).
        std::uint32_t getOwnBodyCount() const;
        const CArray<CPhysicsBody*>& getBodies() const { return *m_bodies; }

    private:
        friend class CPhysicsTree;

        // Throws when the body's own record of its place disagrees with the slot.
        void _checkSlot(CPhysicsBody* body, unsigned int slot) const;

        CPhysicsTree* m_tree;
        CPhysicsNode* m_parent;
        SBox3DD m_bounds;
        bool m_isLeaf = true;
        CPhysicsNode* m_children[8] = {};
        std::uint32_t m_bodyCount = 0;
        CArray<CPhysicsBody*>* m_bodies;
        CArray<unsigned int>* m_freeSlots;
    };
} // namespace Orvane::Engine
