/*
 * Sorts bodies into a tree of boxes whose root grows on demand. insert enlarges the root until it
 * contains the body's bounds, then passes the body down; remove follows the body's own link to its
 * node and corrects the body counts up to the root. Those counts decide, after growth and after
 * removal, which branches collapse.
 */
#include "IPhysics/CPhysicsTree.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysicsNode.h"

#include <cmath>

namespace Orvane::Engine
{
    namespace PhysicsTreeDetail
    {
        bool isFinite(const SBox3DD& box)
        {
            return std::isfinite(box.min.x) && std::isfinite(box.min.y) && std::isfinite(box.min.z) &&
                   std::isfinite(box.max.x) && std::isfinite(box.max.y) && std::isfinite(box.max.z);
        }
    }

    CPhysicsTree::CPhysicsTree(CPhysicsSpace* space, const SBox3DF& bounds)
        : m_space(space), m_root(new CPhysicsNode(this, nullptr, SBox3DD(bounds)))
    {
    }

    CPhysicsTree::~CPhysicsTree()
    {
        delete m_root;
    }

    void CPhysicsTree::insert(CPhysicsBody* body)
    {
        const SBox3DD bounds = body->m_worldBounds;
        if (bounds.isEmpty())
        {
            return;
        }
        // Growing the root towards a NaN or an infinity would never end.
        if (!PhysicsTreeDetail::isFinite(bounds))
        {
            logPrint("Body with bounds that are not finite is kept out of the physics tree\n");
            return;
        }
        // Each pass doubles the root's edge, so several may be needed: on x, a body from -5000 to
        // 5000 turns -4096..4096 first into -12288..4096, then into -12288..20480.
        while (m_root->getBounds().testBox(bounds) != 1)
        {
            _growRoot(bounds);
        }
        m_root->insert(body);
    }

    void CPhysicsTree::_growRoot(const SBox3DD& bounds)
    {
        const SBox3DD old = m_root->getBounds();
        const double s = old.max.x - old.min.x;
        SBox3DD grown = old;
        const double bodyMin[3] = {bounds.min.x, bounds.min.y, bounds.min.z};
        double* lows[3] = {&grown.min.x, &grown.min.y, &grown.min.z};
        double* highs[3] = {&grown.max.x, &grown.max.y, &grown.max.z};
        for (int axis = 0; axis < 3; ++axis)
        {
            // Each axis extends to one side only, so the old box becomes one octant of the new
            // one. This needs a cubic root, as the x edge serves for all three axes. An axis that
            // already fits grows upwards.
            if (bodyMin[axis] < *lows[axis])
            {
                *lows[axis] -= s;
            }
            else
            {
                *highs[axis] += s;
            }
        }

        auto* root = new CPhysicsNode(this, nullptr, grown);
        root->m_bodyCount = m_root->m_bodyCount;
        m_root->m_parent = root;
        root->split();

        // The margin, 81.92 for an edge of 8192, absorbs rounding in the child bounds that could
        // make the matching octant miss the old box.
        const double margin = 0.01 * s;
        int found = -1;
        for (int k = 0; k < 8; ++k)
        {
            SBox3DD widened = root->m_children[k]->m_bounds;
            widened.min = widened.min - SVec3DD(margin, margin, margin);
            widened.max = widened.max + SVec3DD(margin, margin, margin);
            if (widened.testBox(old) == 1)
            {
                found = k;
            }
        }
        if (found < 0)
        {
            // The old root is not yet a child of the new one, so the tree keeps its former root
            // when this raises.
            m_root->m_parent = nullptr;
            delete root;
            ORVANE_RAISE(CInternalErrorException, "Can't find old root id");
        }
        delete root->m_children[found];
        root->m_children[found] = m_root;
        m_root = root;
        if (root->m_bodyCount < m_maxBodies)
        {
            root->collapse();
        }
    }

    void CPhysicsTree::remove(CPhysicsBody* body)
    {
        CPhysicsNode* node = body->m_node;
        if (node == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Body to remove from tree is not linked to it\n");
        }
        node->freeSlot(body->m_nodeIndex);
        // Collapsing a lower node never deletes an ancestor, so the walk up stays valid.
        for (CPhysicsNode* current = node; current != nullptr; current = current->m_parent)
        {
            // A count covers the node's whole subtree, so one removal lowers it on each level.
            // With the limit of 8, a branch collapses on dropping from 8 bodies to 7.
            --current->m_bodyCount;
            if (current->m_bodyCount < m_maxBodies && !current->m_isLeaf)
            {
                current->collapse();
            }
        }
        body->m_node = nullptr;
        body->m_nodeIndex = 0xFFFFFFFFu;
    }
} // namespace Orvane::Engine
