#pragma once

#include "IKernel/Maths/3D/CBoxVolume.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"
#include "ISceneGraph/Nodes/CSceneNode.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CBoundedNode;
    class COctreeRoot;

    // One cell of an octree root: a box, the ids of the nodes filed here in slots, and eight children
    // once it has split. Touched only under the owning octree's lock.
    class COctreeNode : public CSceneResource
    {
    public:
        static constexpr std::uint32_t FreeSlot = 0xFFFFFFFFu;

        COctreeNode(COctreeRoot* root, COctreeNode* parent, const SBox3DD& box);
        ~COctreeNode() override;

        // Files the node here or in the deepest descendant that contains its world volume.
        void insert(CBoundedNode* node);
        std::uint32_t allocSlot();
        void freeSlot(std::uint32_t index);
        void split();
        void merge();

        void queryVolume(const CVolume* volume, std::uint32_t classMask, std::int32_t typeMask, bool passThrough,
                         CSceneNode::QueryCallback callback, void* userData, std::uint32_t forceFlags,
                         std::uint32_t excludedID);
        void collectInVolume(const CVolume* volume, std::uint32_t classMask, std::int32_t typeMask, bool passThrough,
                             CArray<CSceneNode*>& output, std::uint32_t forceFlags, std::uint32_t excludedID);
        void visitAll(std::int32_t typeMask, CSceneNode::QueryCallback callback, const CVolume* volume, void* userData,
                      std::uint32_t forceFlags, std::uint32_t excludedID);
        void collectAll(std::int32_t typeMask, CArray<CSceneNode*>& output, std::uint32_t forceFlags,
                        std::uint32_t excludedID);
        void dump(CString& output, int depth) const;

        // The child octant for a point; points on a centre plane go to the upper half.
        std::uint32_t childIndexFor(const SVec3DD& point) const;
        // The node filed under an id, for the filing code; a broken index raises CInternalErrorException.
        CBoundedNode* _findEntity(std::uint32_t id) const;

        COctreeRoot* m_root;
        COctreeNode* m_parentNode;
        CBoxVolume m_box;
        double m_diagonal;
        bool m_isLeaf = true;
        CRefPtr<COctreeNode> m_childNodes[8];
        // Nodes filed here and in every cell below.
        std::uint32_t m_entityCount = 0;
        CArray<unsigned int> m_slots;
        // The node behind each slot (null when free), so that queries need no entity lookup per node.
        CArray<CBoundedNode*> m_slotNodes;
        CArray<unsigned int> m_freeSlots;
        bool m_holdsUnbounded = false;

    private:
        // Filters shared by the cell walks: the node behind a slot when it may be reported, else null.
        CBoundedNode* _candidate(std::uint32_t slot, std::int32_t typeMask, std::uint32_t forceFlags,
                                 std::uint32_t excludedID) const;
        // Writes a filed node into a slot of this cell and points its cell record there.
        void _place(std::uint32_t slot, CBoundedNode* node);
        void _reserveFor(CArray<CSceneNode*>& output) const;
        // The nodes of the slot list lie anywhere in memory: a loop over the slots asks for each node's lines
        // some slots ahead, and for its world sphere a few slots later, once the node's address for it is near.
        // _prefetchFirst() asks for the first nodes before the loop.
        void _prefetchFirst() const;
        void _prefetchAhead(std::uint32_t slot) const;
        // The node of a slot, checked against this cell and slot before it moves.
        CBoundedNode* _filedHere(std::uint32_t slot, const COctreeNode* expectedCell) const;
    };
} // namespace Orvane::Engine
