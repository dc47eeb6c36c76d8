/*
 * Files bounded nodes under one top cell, enlarges the tree when a finite volume does not fit, and
 * refiles or drops nodes as they move or leave. Each cell's m_entityCount must equal the nodes at
 * and below it, so update() and remove() lower the counts while climbing and merge cells that fall
 * to m_maxEntitiesPerLeaf or fewer. A merge deletes the cells below and _grow() replaces the top,
 * so cell pointers should be read again from m_topNode or the node's record after such calls.
 */
#include "ISceneGraph/Nodes/Octree/COctreeRoot.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Maths/3D/CPlaneVolume.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CBoundedNode.h"
#include "ISceneGraph/Nodes/Octree/COctree.h"

namespace Orvane::Engine
{
    COctreeRoot::COctreeRoot(COctree* octree, std::uint32_t resourceMask, const SBox3DF& box)
        : CSceneResource(octree->getScene(), 0), m_octree(octree), m_resourceMask(resourceMask)
    {
        CScene* scene = octree->getScene();
        // Without a scene there is no entity manager, and id lookups in the cells then raise an
        // exception.
        m_entities = scene != nullptr ? scene->getResourceManager()->getEntityManager() : nullptr;
        m_topNode = CRefPtr<COctreeNode>::adopt(new COctreeNode(this, nullptr, SBox3DD(box)));
    }

    COctreeRoot::~COctreeRoot()
    {
        if (m_topNode)
        {
            _forgetCells(m_topNode.get());
        }
    }

    // Nodes outlive the tree, so their records, which point into it, are deleted and cleared here.
    // A node later filed elsewhere gets a new record from insert().
    void COctreeRoot::_forgetCells(COctreeNode* cell)
    {
        for (std::uint64_t i = 0; i < cell->m_slots.getSize(); ++i)
        {
            CBoundedNode* node = cell->m_slotNodes[i];
            if (node != nullptr && node->m_octreeCell != nullptr && node->m_octreeCell->m_node == cell)
            {
                delete node->m_octreeCell;
                node->m_octreeCell = nullptr;
            }
        }
        for (const CRefPtr<COctreeNode>& child : cell->m_childNodes)
        {
            if (child)
            {
                _forgetCells(child.get());
            }
        }
    }

    // Repeats until the volume fits, each pass doubling a cubic top box. With the top at 0 to 100
    // on x and a volume at 250 to 260, the box becomes 0 to 200, then 0 to 400, and the node is
    // filed.
    void COctreeRoot::insert(CBoundedNode* node)
    {
        while (true)
        {
            const CVolume* volume = node->getWorldVolume();
            // An empty volume has no place in the tree, so the node is left unfiled; a later
            // update() tries again.
            if (volume->isEmpty())
            {
                return;
            }
            if (volume->isInfinite())
            {
                // Makes queries skip the box test on the top cell, which this node's volume
                // exceeds.
                m_topNode->m_holdsUnbounded = true;
                m_topNode->insert(node);
                return;
            }
            if (m_topNode->m_box.classify(*volume) == 1)
            {
                m_topNode->insert(node);
                return;
            }
            _grow(*volume);
        }
    }

    void COctreeRoot::_grow(const CVolume& volume)
    {
        const SBox3DD old = m_topNode->m_box.m_box;
        // A face is crossed when the volume reaches it or lies beyond it.
        auto crossed = [&volume](const SVec3DD& normal, const SVec3DD& point)
        { return CPlaneVolume(SPlane3DD::fromNormalAndPoint(normal, point)).intersects(volume); };
        const bool minusX = crossed(SVec3DD(-1.0, 0.0, 0.0), SVec3DD(old.min.x, 0.0, 0.0));
        const bool plusX = crossed(SVec3DD(1.0, 0.0, 0.0), SVec3DD(old.max.x, 0.0, 0.0));
        const bool minusY = crossed(SVec3DD(0.0, -1.0, 0.0), SVec3DD(0.0, old.min.y, 0.0));
        const bool plusY = crossed(SVec3DD(0.0, 1.0, 0.0), SVec3DD(0.0, old.max.y, 0.0));
        const bool minusZ = crossed(SVec3DD(0.0, 0.0, -1.0), SVec3DD(0.0, 0.0, old.min.z));
        const bool plusZ = crossed(SVec3DD(0.0, 0.0, 1.0), SVec3DD(0.0, 0.0, old.max.z));
        if (!(minusX || plusX || minusY || plusY || minusZ || plusZ))
        {
            ORVANE_RAISE(CInvalidOperationException, "Octree root cannot be expanded\n");
        }
        // One growth for all axes keeps a cubic root cubic.
        const double s = old.max.x - old.min.x;
        // Each axis grows towards the crossed minimum face, otherwise towards the maximum, even if
        // no face of that axis was crossed. A box of 0 to 100 on all axes with only minusX set
        // becomes -100 to 100 on x and 0 to 200 on y and z.
        SBox3DD grown = old;
        (minusX ? grown.min.x : grown.max.x) += minusX ? -s : s;
        (minusY ? grown.min.y : grown.max.y) += minusY ? -s : s;
        (minusZ ? grown.min.z : grown.max.z) += minusZ ? -s : s;

        CRefPtr<COctreeNode> oldTop = m_topNode;
        CRefPtr<COctreeNode> newTop = CRefPtr<COctreeNode>::adopt(new COctreeNode(this, nullptr, grown));
        // Copied because the old subtree is attached directly below, without passing its nodes
        // through insert(), which would count them.
        newTop->m_entityCount = oldTop->m_entityCount;
        newTop->m_holdsUnbounded = oldTop->m_holdsUnbounded;
        oldTop->m_holdsUnbounded = false;
        oldTop->m_parentNode = newTop.get();
        newTop->split();
        std::int32_t found = -1;
        // Leaves room for rounding where the old box and its octant share faces. For an old box of
        // 0 to 100, the octant is widened to -1 to 101.
        const double margin = 0.01 * s;
        for (std::int32_t i = 0; i < 8; ++i)
        {
            SBox3DD widened = newTop->m_childNodes[i]->m_box.m_box;
            widened.min -= SVec3DD(margin, margin, margin);
            widened.max += SVec3DD(margin, margin, margin);
            if (CBoxVolume(widened).classifyBox(old) == 1)
            {
                found = i;
            }
        }
        if (found < 0)
        {
            oldTop->m_parentNode = nullptr;
            ORVANE_RAISE(CInternalErrorException, "Can't find old root id");
        }
        // The old top replaces the empty leaf that split() made for this octant, so its subtree
        // stays intact.
        newTop->m_childNodes[found] = oldTop;
        m_topNode = newTop;

        // Ids are gathered while the old top is still held, since a merge would move its nodes
        // into the new top and drop that cell.
        CArray<unsigned int> noted;
        for (std::uint64_t i = 0; i < oldTop->m_slots.getSize(); ++i)
        {
            if (oldTop->m_slots[i] != COctreeNode::FreeSlot)
            {
                noted.add(oldTop->m_slots[i]);
            }
        }
        if (newTop->m_entityCount <= m_maxEntitiesPerLeaf)
        {
            newTop->merge();
        }
        oldTop = nullptr;
        m_octree->_recomputeBounds();
        // Unbounded nodes belong in the top cell.
        for (std::uint64_t i = 0; i < noted.getSize(); ++i)
        {
            CBoundedNode* node = m_topNode->_findEntity(noted[i]);
            if (node->getWorldVolume()->isInfinite())
            {
                // Refiling an unbounded node cannot grow the tree again, as insert() handles it
                // before the fit test. remove() also takes the node out of the light table named
                // in its record, hence the add() afterwards.
                remove(node);
                insert(node);
                m_octree->getLightTable().add(node);
            }
        }
    }

    // Tries the nearest place first: the same cell, then one of its children, then the closest
    // ancestor that contains the volume, and finally the root's insert(), which may grow the tree.
    // The record is kept throughout, so its light table entry stays.
    void COctreeRoot::update(CBoundedNode* node)
    {
        if (node->m_octreeCell == nullptr || node->m_octreeCell->m_node == nullptr)
        {
            insert(node);
            return;
        }
        const CVolume* volume = node->getWorldVolume();
        if (volume->isEmpty() || volume->isInfinite())
        {
            return;
        }
        SOctreeCell* record = node->m_octreeCell;
        COctreeNode* cell = record->m_node;
        if (cell->m_box.classify(*volume) == 1)
        {
            if (cell->m_isLeaf)
            {
                return;
            }
            COctreeNode* child = cell->m_childNodes[cell->childIndexFor(volume->getCenter())].get();
            if (child != nullptr && child->m_box.classify(*volume) == 1)
            {
                // The cell keeps counting the node, now one level further down.
                cell->freeSlot(record->m_slot);
                child->insert(node);
            }
            return;
        }
        // The slot is freed before any merge, so that merge() does not carry the node along to a
        // parent.
        cell->freeSlot(record->m_slot);
        record->m_node = nullptr;
        record->m_slot = COctreeNode::FreeSlot;
        COctreeNode* ancestor = cell->m_parentNode;
        --cell->m_entityCount;
        if (cell->m_entityCount <= m_maxEntitiesPerLeaf)
        {
            cell->merge();
        }
        for (; ancestor != nullptr; ancestor = ancestor->m_parentNode)
        {
            // The ancestor's insert() counts the node again, so the ancestor that takes it ends up
            // unchanged and those above it need no update. If none takes it, the node has left
            // every count, as the final insert() requires.
            --ancestor->m_entityCount;
            if (ancestor->m_entityCount <= m_maxEntitiesPerLeaf)
            {
                ancestor->merge();
            }
            if (ancestor->m_box.classify(*volume) == 1)
            {
                ancestor->insert(node);
                return;
            }
        }
        insert(node);
    }

    void COctreeRoot::remove(CBoundedNode* node)
    {
        SOctreeCell* record = node->m_octreeCell;
        if (record == nullptr)
        {
            ORVANE_RAISE(CInvalidDataException, "The entity to remove from the octree is not present in the octree\n");
        }
        // Done while the record still exists, because the table is reached through it.
        if (record->m_lightTable != nullptr)
        {
            record->m_lightTable->remove(node);
        }
        if (COctreeNode* cell = record->m_node)
        {
            cell->freeSlot(record->m_slot);
            while (cell != nullptr)
            {
                COctreeNode* parent = cell->m_parentNode;
                --cell->m_entityCount;
                // Merging on the way up may delete the cells already passed, including the one the
                // node was in, so the loop only moves to parents.
                if (cell->m_entityCount <= m_maxEntitiesPerLeaf)
                {
                    cell->merge();
                }
                cell = parent;
            }
        }
        delete record;
        node->m_octreeCell = nullptr;
    }
} // namespace Orvane::Engine
