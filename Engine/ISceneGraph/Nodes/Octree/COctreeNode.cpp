/*
 * Files nodes in a tree of boxes and answers volume queries, deciding whole cells at once where it
 * can. A node's record, m_octreeCell, names its cell and slot, while the cell keeps the node's id
 * and pointer at that slot in two parallel arrays; the two sides must agree. insert() counts the
 * node in each cell on its way down and may call split(), which files nodes into the new children
 * through insert() again, while merge() pulls them back up. freeSlot() leaves the record and the
 * counts alone, so its caller must put both right.
 */
#include "ISceneGraph/Nodes/Octree/COctreeNode.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntityManager.h"
#include "ISceneGraph/Nodes/CBoundedNode.h"
#include "ISceneGraph/Nodes/Octree/COctree.h"
#include "ISceneGraph/Nodes/Octree/COctreeRoot.h"

namespace Orvane::Engine
{
    namespace
    {
        // Bit 0 accepts disjoint (0), bit 1 straddling (2), bit 2 inside (1).
        bool octreeClassAccepted(std::uint32_t classMask, int classification)
        {
            // The bit is not 1 << classification: inside is result 1 but bit 2, straddling is
            // result 2 but bit 1. A mask of 6 therefore takes results 1 and 2 and rejects 0.
            return ((classMask & 2u) != 0 && classification == 2) || ((classMask & 4u) != 0 && classification == 1) ||
                   ((classMask & 1u) != 0 && classification == 0);
        }

        // How many slots ahead the slot loops ask for a node's world sphere, and for the node itself.
        constexpr std::uint32_t prefetchSphereDistance = 4;
        // Twice the sphere distance, so a node is asked for four slots before its sphere is.
        constexpr std::uint32_t prefetchNodeDistance = 2 * prefetchSphereDistance;
    } // namespace

    // A new cell is an empty leaf. The diagonal is worked out once here because insert() compares
    // it with the minimum node size to decide whether a full leaf may still split.
    COctreeNode::COctreeNode(COctreeRoot* root, COctreeNode* parent, const SBox3DD& box)
        : CSceneResource(root->getScene(), 0), m_root(root), m_parentNode(parent), m_box(box),
          m_diagonal((box.max - box.min).length())
    {
    }

    // Releasing the child pointers takes the subtree along, but the cell records of nodes still
    // filed here are not deleted. COctreeRoot::_forgetCells() does that before the top cell goes.
    COctreeNode::~COctreeNode() = default;

    std::uint32_t COctreeNode::childIndexFor(const SVec3DD& point) const
    {
        // With the centre at (0, 0, 0), the point (5, -3, 0) gives 0 for y, 2 for z because
        // equality counts as upper, and 1 for x, so child 3. The boxes made in split() have to
        // come in this same order, or nodes would fail the containment test of the child picked
        // for them.
        const SVec3DD c = m_box.m_box.getCenter();
        return (point.y >= c.y ? 4u : 0u) + (point.z >= c.z ? 2u : 0u) + (point.x >= c.x ? 1u : 0u);
    }

    CBoundedNode* COctreeNode::_findEntity(std::uint32_t id) const
    {
        // The entity manager is null when the root was built without a scene; the lookup then ends
        // in the same exception as an unknown id.
        CEntity* entity = m_root->getEntityManager() != nullptr ? m_root->getEntityManager()->getEntity(id) : nullptr;
        if (entity == nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid entity");
        }
        auto* resource = dynamic_cast<CSceneResource*>(entity);
        // The type bit is what justifies the static_cast below, as the dynamic_cast only proves a
        // CSceneResource.
        if (resource == nullptr || (resource->getTypeMask() & BoundedNodeBit) == 0)
        {
            ORVANE_RAISE(CInternalErrorException, "Octree should only store entities\n");
        }
        return static_cast<CBoundedNode*>(resource);
    }

    CBoundedNode* COctreeNode::_filedHere(std::uint32_t slot, const COctreeNode* expectedCell) const
    {
        // The slot is read from expectedCell, not from this cell: merge() passes a child whose
        // nodes it is taking over, split() passes itself. The record must name both that cell and
        // that slot, otherwise moving the node would spread a broken index further.
        CBoundedNode* node = _findEntity(expectedCell->m_slots[slot]);
        const SOctreeCell* cell = node->m_octreeCell;
        if (cell == nullptr || cell->m_node != expectedCell)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid octree hash space node");
        }
        if (cell->m_slot != slot)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid octree hash space id");
        }
        return node;
    }

    // Does not check that the volume fits this cell; callers test that first, or pass an unbounded
    // node to the top cell. Each cell passed on the way down counts the node, so on return the
    // counts from here to the final cell include it.
    void COctreeNode::insert(CBoundedNode* node)
    {
        const CVolume* volume = node->getWorldVolume();
        COctreeNode* cell = this;
        while (true)
        {
            ++cell->m_entityCount;
            if (cell->m_isLeaf)
            {
                // A leaf at the minimum size takes any number of nodes. Without that limit, nodes
                // sharing one small spot would make the cells split again and again.
                if (cell->m_entityCount <= m_root->m_maxEntitiesPerLeaf || cell->m_diagonal <= m_root->m_minNodeSize)
                {
                    break;
                }
                // The count is taken back because the loop visits this same cell again after the
                // split. With a limit of 8, the ninth node raises the count to 9, it returns to 8,
                // the cell splits, and the next pass counts 9 and looks for a child.
                --cell->m_entityCount;
                cell->split();
                continue;
            }
            // The centre picks the only octant worth testing. A volume that crosses into another
            // octant fails the test and stays in this cell, even though the cell is not a leaf.
            COctreeNode* child = cell->m_childNodes[cell->childIndexFor(volume->getCenter())].get();
            if (child != nullptr && child->m_box.classify(*volume) == 1)
            {
                cell = child;
                continue;
            }
            break;
        }
        // A node moved by split() or by an update already has a record, which is reused so that
        // its other contents survive. It must exist before _place() writes through it.
        if (node->m_octreeCell == nullptr)
        {
            node->m_octreeCell = new SOctreeCell();
        }
        cell->_place(cell->allocSlot(), node);
    }

    void COctreeNode::_place(std::uint32_t slot, CBoundedNode* node)
    {
        m_slots[slot] = node->getManagedID();
        m_slotNodes[slot] = node;
        node->m_octreeCell->m_node = this;
        node->m_octreeCell->m_slot = slot;
    }

    std::uint32_t COctreeNode::allocSlot()
    {
        // Reuses the slot freed last before growing the arrays. Either way the slot still reads as
        // free until _place() fills it.
        if (!m_freeSlots.isEmpty())
        {
            return m_freeSlots.removeLast();
        }
        m_slotNodes.add(nullptr);
        return m_slots.add(FreeSlot);
    }

    void COctreeNode::freeSlot(std::uint32_t index)
    {
        // Other nodes' records hold slot indexes, so a freed slot leaves a gap instead of moving
        // its neighbours. Only when the last used slot goes are the arrays emptied: with 3 slots
        // and 2 already free, freeing the third makes the next index 0 again.
        m_freeSlots.add(index);
        m_slots[index] = FreeSlot;
        m_slotNodes[index] = nullptr;
        if (m_freeSlots.getSize() == m_slots.getSize())
        {
            m_slots.clear();
            m_slotNodes.clear();
            m_freeSlots.clear();
        }
    }

    // The count of this cell stays as it is, since its nodes remain at or below it; the children
    // count their own through insert(). On a cell without slots, as in COctreeRoot::_grow(), this
    // just creates eight empty leaves.
    void COctreeNode::split()
    {
        SBox3DD boxes[8];
        m_box.m_box.split(m_box.m_box.getCenter(), boxes);
        m_isLeaf = false;
        for (std::uint32_t i = 0; i < 8; ++i)
        {
            m_childNodes[i] = CRefPtr<COctreeNode>::adopt(new COctreeNode(m_root, this, boxes[i]));
        }
        // Nodes that fit one octant move down; the rest stay here, compacted in their old order.
        CArray<CBoundedNode*> kept;
        kept.reserve(m_slots.getSize());
        for (std::uint32_t slot = 0; slot < m_slots.getSize(); ++slot)
        {
            if (m_slots[slot] == FreeSlot)
            {
                continue;
            }
            CBoundedNode* node = _filedHere(slot, this);
            const CVolume* volume = node->getWorldVolume();
            if (!volume->isInfinite() && !volume->isEmpty())
            {
                COctreeNode* child = m_childNodes[childIndexFor(volume->getCenter())].get();
                if (child->m_box.classify(*volume) == 1)
                {
                    // May split the child in turn. It also points the node's record at its new
                    // cell, so the old slot here is stale until the arrays are cleared after the
                    // loop.
                    child->insert(node);
                    continue;
                }
            }
            kept.add(node);
        }
        m_slots.clear();
        m_slotNodes.clear();
        m_freeSlots.clear();
        for (std::uint64_t i = 0; i < kept.getSize(); ++i)
        {
            m_slotNodes.add(kept[i]);
            // Only the slot changes for a kept node, as its record already names this cell. Slots
            // 0, 2 and 5 kept out of six become 0, 1 and 2.
            kept[i]->m_octreeCell->m_slot = m_slots.add(kept[i]->getManagedID());
        }
    }

    // Pulls the nodes of the whole subtree into this cell and makes it a leaf. The count needs no
    // change because it already covers the cells below. On a leaf this does nothing, as it has no
    // children. Pointers to cells below must not be used afterwards.
    void COctreeNode::merge()
    {
        for (CRefPtr<COctreeNode>& child : m_childNodes)
        {
            if (!child)
            {
                continue;
            }
            if (!child->m_isLeaf)
            {
                // Empties the grandchildren into the child first, so that the slot loop below sees
                // every node of the subtree.
                child->merge();
            }
            for (std::uint32_t slot = 0; slot < child->m_slots.getSize(); ++slot)
            {
                if (child->m_slots[slot] == FreeSlot)
                {
                    continue;
                }
                _place(allocSlot(), _filedHere(slot, child.get()));
            }
            child = nullptr;
        }
        m_isLeaf = true;
    }

    CBoundedNode* COctreeNode::_candidate(std::uint32_t slot, std::int32_t typeMask, std::uint32_t forceFlags,
                                          std::uint32_t excludedID) const
    {
        // The node comes from the slot itself: an id lookup would take the entity manager's lock per node.
        CBoundedNode* node = m_slotNodes[slot];
        // Cheap tests come first, so the callers classify a world volume only for nodes that pass
        // them. Bit 0 of forceFlags admits disabled nodes, and a typeMask of -1 admits nodes of
        // every type, even one with no type bits.
        if (node == nullptr || m_slots[slot] == excludedID)
        {
            return nullptr;
        }
        if ((forceFlags & 1u) == 0 && !node->isEnabled())
        {
            return nullptr;
        }
        if (typeMask != -1 && (node->getTypeMask() & static_cast<std::uint32_t>(typeMask)) == 0)
        {
            return nullptr;
        }
        return node;
    }

    void COctreeNode::_prefetchFirst() const
    {
        const auto slots = static_cast<std::uint32_t>(m_slotNodes.getSize());
        // Covers slots 0 to 7, which _prefetchAhead() never asks for as nodes, since its first
        // request is for slot 8.
        for (std::uint32_t slot = 0; slot < std::min(slots, prefetchNodeDistance); ++slot)
        {
            if (const CBoundedNode* node = m_slotNodes[slot])
            {
                node->prefetchForQuery();
            }
        }
    }

    void COctreeNode::_prefetchAhead(std::uint32_t slot) const
    {
        const auto slots = static_cast<std::uint32_t>(m_slotNodes.getSize());
        // At slot 0 this asks for node 8 and the sphere of node 4; at slot 4, for node 12 and the
        // sphere of node 8. Near the end of the list the requests simply stop.
        if (slot + prefetchNodeDistance < slots && m_slotNodes[slot + prefetchNodeDistance] != nullptr)
        {
            m_slotNodes[slot + prefetchNodeDistance]->prefetchForQuery();
        }
        if (slot + prefetchSphereDistance < slots && m_slotNodes[slot + prefetchSphereDistance] != nullptr)
        {
            m_slotNodes[slot + prefetchSphereDistance]->prefetchWorldSphere();
        }
    }

    void COctreeNode::_reserveFor(CArray<CSceneNode*>& output) const
    {
        const std::uint64_t needed = output.getSize() + m_slots.getSize();
        if (needed > output.getCapacity())
        {
            // At least doubles the capacity, so that a walk over many small cells does not
            // reallocate in each one. With capacity 100, size 90 and 20 slots, 110 are needed and
            // 200 reserved; with 150 slots, 240 are needed and reserved.
            output.reserve(needed > 2 * output.getCapacity() ? needed : 2 * output.getCapacity());
        }
    }

    void COctreeNode::collectInVolume(const CVolume* volume, std::uint32_t classMask, std::int32_t typeMask,
                                      bool passThrough, CArray<CSceneNode*>& output, std::uint32_t forceFlags,
                                      std::uint32_t excludedID)
    {
        // A bounded node lies within its cell's box, so a box wholly inside or outside the volume
        // settles the entire subtree. An unbounded node reaches past the box, so a cell holding
        // one must test node by node.
        if (!m_holdsUnbounded)
        {
            const int d = volume->classify(m_box);
            // With a mask of 6, a box inside the volume is collected whole, a disjoint one is
            // dropped, and a straddling one goes on to the loops below. A straddling box is walked
            // only if bit 1 is set.
            if ((classMask & 2u) == 0 || d != 2)
            {
                if (((classMask & 4u) != 0 && d == 1) || ((classMask & 1u) != 0 && d == 0))
                {
                    collectAll(typeMask, output, forceFlags, excludedID);
                }
                return;
            }
        }
        _reserveFor(output);
        _prefetchFirst();
        for (std::uint32_t slot = 0; slot < m_slots.getSize(); ++slot)
        {
            _prefetchAhead(slot);
            CBoundedNode* node = _candidate(slot, typeMask, forceFlags, excludedID);
            // Without passThrough, being filed in a cell that is walked is enough. With it, the
            // node's own volume must match the mask, unless the node has bounds testing turned
            // off.
            if (node != nullptr && (!passThrough || !node->m_testBounds ||
                                    octreeClassAccepted(classMask, volume->classify(*node->getWorldVolume()))))
            {
                output.add(node);
            }
        }
        if (!m_isLeaf)
        {
            for (const CRefPtr<COctreeNode>& child : m_childNodes)
            {
                if (child && child->m_entityCount != 0)
                {
                    child->collectInVolume(volume, classMask, typeMask, passThrough, output, forceFlags, excludedID);
                }
            }
        }
    }

    // Takes the same decisions as collectInVolume() but reports through the callback. The callback
    // runs inside the walk, so it must not file, move or remove nodes of this root: a split or
    // merge would change the slots and children under these loops.
    void COctreeNode::queryVolume(const CVolume* volume, std::uint32_t classMask, std::int32_t typeMask,
                                  bool passThrough, CSceneNode::QueryCallback callback, void* userData,
                                  std::uint32_t forceFlags, std::uint32_t excludedID)
    {
        if (!m_holdsUnbounded)
        {
            const int d = volume->classify(m_box);
            if ((classMask & 2u) == 0 || d != 2)
            {
                if (((classMask & 4u) != 0 && d == 1) || ((classMask & 1u) != 0 && d == 0))
                {
                    visitAll(typeMask, callback, volume, userData, forceFlags, excludedID);
                }
                return;
            }
        }
        _prefetchFirst();
        for (std::uint32_t slot = 0; slot < m_slots.getSize(); ++slot)
        {
            _prefetchAhead(slot);
            CBoundedNode* node = _candidate(slot, typeMask, forceFlags, excludedID);
            if (node != nullptr && (!passThrough || !node->m_testBounds ||
                                    octreeClassAccepted(classMask, volume->classify(*node->getWorldVolume()))))
            {
                callback(node, volume, userData);
            }
        }
        if (!m_isLeaf)
        {
            for (const CRefPtr<COctreeNode>& child : m_childNodes)
            {
                if (child && child->m_entityCount != 0)
                {
                    child->queryVolume(volume, classMask, typeMask, passThrough, callback, userData, forceFlags,
                                       excludedID);
                }
            }
        }
    }

    // No volume is tested here, because the caller has already settled the whole box; the filters
    // in _candidate() still apply. Leaves need no check, as their children are null.
    void COctreeNode::collectAll(std::int32_t typeMask, CArray<CSceneNode*>& output, std::uint32_t forceFlags,
                                 std::uint32_t excludedID)
    {
        _reserveFor(output);
        _prefetchFirst();
        for (std::uint32_t slot = 0; slot < m_slots.getSize(); ++slot)
        {
            _prefetchAhead(slot);
            if (CBoundedNode* node = _candidate(slot, typeMask, forceFlags, excludedID))
            {
                output.add(node);
            }
        }
        for (const CRefPtr<COctreeNode>& child : m_childNodes)
        {
            if (child && child->m_entityCount != 0)
            {
                child->collectAll(typeMask, output, forceFlags, excludedID);
            }
        }
    }

    void COctreeNode::visitAll(std::int32_t typeMask, CSceneNode::QueryCallback callback, const CVolume* volume,
                               void* userData, std::uint32_t forceFlags, std::uint32_t excludedID)
    {
        _prefetchFirst();
        for (std::uint32_t slot = 0; slot < m_slots.getSize(); ++slot)
        {
            _prefetchAhead(slot);
            if (CBoundedNode* node = _candidate(slot, typeMask, forceFlags, excludedID))
            {
                callback(node, volume, userData);
            }
        }
        for (const CRefPtr<COctreeNode>& child : m_childNodes)
        {
            if (child && child->m_entityCount != 0)
            {
                child->visitAll(typeMask, callback, volume, userData, forceFlags, excludedID);
            }
        }
    }

    void COctreeNode::dump(CString& output, int depth) const
    {
        const CString indent = CString::repeat(CString("    "), depth);
        output += indent;
        output += m_isLeaf ? "Type: Leaf  Entities: " : "Type: Node  Entities: ";
        // This count includes the cells below, so for an inner cell it can exceed the number of
        // ids listed on the next line.
        output += CString::fromUInt(m_entityCount);
        output += "\n";
        if (!m_slots.isEmpty())
        {
            output += indent;
            output += "    ";
            for (std::uint64_t i = 0; i < m_slots.getSize(); ++i)
            {
                if (m_slots[i] != FreeSlot)
                {
                    output += CString::fromUInt(m_slots[i]);
                    output += " ";
                }
            }
            output += "\n";
        }
        if (!m_isLeaf)
        {
            for (const CRefPtr<COctreeNode>& child : m_childNodes)
            {
                if (child)
                {
                    child->dump(output, depth + 1);
                }
            }
        }
    }
} // namespace Orvane::Engine
