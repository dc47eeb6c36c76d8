#pragma once

#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SBox3DF.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CPhysicsBody;
    class CPhysicsNode;
    class CPhysicsSpace;

    // Octree of a space's bodies by world bounds. It has no lock: the space's callers serialise it.
    class CPhysicsTree
    {
    public:
        CPhysicsTree(CPhysicsSpace* space, const SBox3DF& bounds);
        ~CPhysicsTree();
        CPhysicsTree(const CPhysicsTree&) = delete;
        CPhysicsTree& operator=(const CPhysicsTree&) = delete;

        // Bodies with empty (or not finite) world bounds are left out.
        void insert(CPhysicsBody* body);
        // Throws CInvalidArgumentException when the body is in no node.
        void remove(CPhysicsBody* body);

        CPhysicsSpace* getSpace() const { return m_space; }
        CPhysicsNode* getRoot() const { return m_root; }
        std::uint32_t getMaxBodies() const { return m_maxBodies; }

    private:
        void _growRoot(const SBox3DD& bounds);

        CPhysicsSpace* m_space;
        CPhysicsNode* m_root;
        std::uint32_t m_maxBodies = 8;
    };
} // namespace Orvane::Engine
