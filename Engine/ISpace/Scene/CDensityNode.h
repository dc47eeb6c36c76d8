#pragma once

#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/System/CTimer.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CDensityField;

    // One cell of a density field's octree. Child k is upper on x for bit 0, on z for bit 1 and on y
    // for bit 2; its id is 8n + k + 1 from its parent's id n, so ids are stable and seed the content
    // the owner attaches through the node data slot. The tree lives on the main thread.
    class CDensityNode
    {
    public:
        // Ids beyond this leave no room for another level in 64 bits.
        static constexpr std::uint64_t MaxParentID = 0x1000000000000000ull;

        // Tells the owner through nodeCreated at the end; childIndex is ignored for the root.
        CDensityNode(CDensityField* owner, CDensityNode* parent, std::uint32_t level, const SBox3DD& box,
                     std::int32_t childIndex);
        CDensityNode(const CDensityNode&) = delete;
        CDensityNode& operator=(const CDensityNode&) = delete;

        // Destroys the children, each reported to the owner first.
        virtual void merge();
        // Creates the eight children; the owner sees this node already split.
        virtual void split();
        // Each child is reported to the owner (nodeDestroyed) before it goes; the node's own data is
        // released by whoever destroys it.
        virtual ~CDensityNode();
        // Refines around a point in the field's frame: near nodes split, far ones merge.
        virtual void update(const SVec3DD& point);
        // Refines inside a box in the field's frame.
        virtual void updateBox(const SBox3DD& box);
        // Appends this node and, when split, its subtree in pre-order.
        virtual void collect(CArray<CDensityNode*>& nodes);

        CDensityField* getOwner() const { return m_owner; }
        CDensityNode* getParent() const { return m_parent; }
        CDensityNode* getChild(std::uint32_t index) const { return m_children[index]; }
        std::uint64_t getID() const { return m_id; }
        std::uint32_t getLevel() const { return m_level; }
        bool isSplit() const { return m_split; }
        const SBox3DD& getBox() const { return m_box; }
        void* getNodeData() const { return m_nodeData; }
        void setNodeData(void* data) { m_nodeData = data; }
        const CTimer& getNearTimer() const { return m_nearTimer; }

    private:
        // The far and near branches shared by both refinements; true when the children are to be visited.
        bool _refine(bool near);
        void _destroyChild(std::uint32_t index);

        CDensityField* m_owner;
        CDensityNode* m_parent;
        CDensityNode* m_children[8] = {};
        std::uint64_t m_id = 0;
        std::uint32_t m_level;
        bool m_split = false;
        SBox3DD m_box;
        void* m_nodeData = nullptr;
        CTimer m_nearTimer;
    };
} // namespace Orvane::Engine
