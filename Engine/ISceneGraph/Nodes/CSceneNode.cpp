/*
 * Keeps the scene tree: links and unlinks children, passes state down and searches by type or
 * name. A link has two ends, the slot in the parent's pool and the child's parent pointer with its
 * slot index; addChild and removeChild change both, along with the reference the parent holds.
 * Linking goes through _setParent, which finds the nearest hash space and spreads it over the
 * subtree with _setOctree. Freed slots read as null, so the walks over children test for it. These
 * walks recurse depth first, in slot order.
 */
#include "ISceneGraph/Nodes/CSceneNode.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CPool.h"
#include "ISceneGraph/Components/CSceneComponent.h"
#include "ISceneGraph/Nodes/CHashSpace.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"

namespace Orvane::Engine
{
    CSceneNode::CSceneNode(CNameTag name, CScene* scene, std::uint32_t creationFlags)
        : CSceneResource(name, scene, creationFlags)
    {
        _addTypeBit(SceneNodeBit);
    }

    // Carries over the scene, the creation flags and the group mask, with a prefixed name: a node
    // called Lamp gives "Copy of Lamp". The copy starts enabled, with no parent, no children and
    // no pipe restriction, whatever the source had.
    CSceneNode::CSceneNode(const CSceneNode& source)
        : CSceneResource(CNameTag(CString("Copy of ") + source.m_name.getString()), source.m_scene,
                         source.m_creationFlags),
          m_groupMask(source.m_groupMask)
    {
        _addTypeBit(SceneNodeBit);
    }

    CSceneNode::~CSceneNode()
    {
        // In a destructor the overrides of derived classes no longer run, and the qualified call
        // makes that plain. If _onDestroy ran earlier, the child walk finds nothing left to
        // remove.
        CSceneNode::_onDestroy();
    }

    void CSceneNode::setPipeRestriction(CRenderPipe* pipe)
    {
        m_pipeRestriction = pipe;
    }

    void CSceneNode::_onDestroy()
    {
        // A pipe restricted to may hold the node (as its query source): let go first.
        m_pipeRestriction = nullptr;
        removeAllDependencies();
        // Removing changes the slots, so the walk starts again after each removal.
        bool removed = true;
        while (removed)
        {
            removed = false;
            for (std::uint32_t i = 0; i < m_children.getSize(); ++i)
            {
                if (m_children[i] != nullptr)
                {
                    removeChild(m_children[i]);
                    removed = true;
                    break;
                }
            }
        }
        m_children = CPool<CSceneNode*>();
    }

    // The child must not be null. Both checks come before the first change, so a refused child
    // leaves the tree as it was.
    void CSceneNode::addChild(CSceneNode* child)
    {
        if (child->m_parent != nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Child node already has a parent!\n");
        }
        // A node under itself would make every walk of the tree endless.
        if (child == this || child->hasDescendant(this))
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot add a node or one of its ancestors as its child\n");
        }
        // The slot may be one freed earlier, so slot order need not be the order of adding.
        std::uint32_t index = m_children.add(child);
        child->_setParent(this, index);
        child->addRef();
    }

    void CSceneNode::removeChild(CSceneNode* child)
    {
        // A child without a parent has NoIndex, which lies beyond the pool. A child of another
        // parent may have an index that fits here, so the slot must also hold this very child.
        std::uint32_t index = child->m_indexInParent;
        if (index >= m_children.getSize() || m_children[index] != child)
        {
            if (index >= m_children.getSize())
            {
                m_children.getItems().get(index); // the array's own range error
            }
            ORVANE_RAISE(CInternalErrorException, "Node is not a child of this parent\n");
        }
        // Walks know an empty slot by its null, so the pointer is cleared before the slot is given
        // back.
        m_children.set(index, nullptr);
        m_children.free(index);
        child->_setParent(nullptr, NoIndex);
        // Release comes last: it may drop the final reference, after which the child must not be
        // touched.
        child->release();
    }

    // Sets the child's end of the link; the pool slot and the reference are handled by addChild
    // and removeChild. A parent that is itself a hash space becomes the node's space, otherwise
    // the node takes over the parent's. The type bit is what permits the static_cast.
    void CSceneNode::_setParent(CSceneNode* parent, std::uint32_t index)
    {
        m_parent = parent;
        m_indexInParent = index;
        m_hashSpace = nullptr;
        if (parent == nullptr)
        {
            _setOctree(nullptr);
        }
        else
        {
            _setOctree((parent->m_typeMask & HashSpaceBit) != 0 ? static_cast<CHashSpace*>(parent)
                                                                : parent->m_hashSpace);
        }
    }

    // Stores the space this node lies in, then recurses with the one its children lie in. If space
    // Outer holds a group, the group holds space Inner and Inner holds a leaf, then the group and
    // Inner get Outer, and the leaf gets Inner.
    void CSceneNode::_setOctree(CHashSpace* hashSpace)
    {
        m_hashSpace = hashSpace;
        CHashSpace* below = (m_typeMask & HashSpaceBit) != 0 ? static_cast<CHashSpace*>(this) : hashSpace;
        for (std::uint32_t i = 0; i < m_children.getSize(); ++i)
        {
            if (m_children[i] != nullptr)
            {
                m_children[i]->_setOctree(below);
            }
        }
    }

    void CSceneNode::describe(const CString& prefix, CString& output)
    {
        output += prefix;
        output += "Type: SceneNode  Name: ";
        output += m_name.getString();
        output += "  ID: ";
        output += CString::fromUInt(getManagedID());
        output += "\n";
    }

    // Writes this node's line through the virtual describe, then its children one level deeper.
    // Four spaces go to a level, so depth 2 is indented by eight.
    void CSceneNode::dump(CString& output, int depth)
    {
        describe(CString::repeat(CString("    "), depth), output);
        for (std::uint32_t i = 0; i < m_children.getSize(); ++i)
        {
            if (m_children[i] != nullptr)
            {
                m_children[i]->dump(output, depth + 1);
            }
        }
    }

    void CSceneNode::updateNode(float) {}

    // Children keep their own flag; setEnabledRecursive is the call that reaches them. Components
    // that are not a CSceneComponent fail the cast and are skipped.
    void CSceneNode::setEnabled(bool enabled)
    {
        m_enabled = enabled;
        const CPool<CRefPtr<CComponent>>* components = getComponentPool();
        if (components == nullptr)
        {
            return;
        }
        for (std::uint32_t i = 0; i < components->getSize(); ++i)
        {
            if (auto* component = dynamic_cast<CSceneComponent*>((*components)[i].get()))
            {
                component->setEnabled(enabled);
            }
        }
    }

    void CSceneNode::setEnabledRecursive(bool enabled)
    {
        setEnabled(enabled);
        for (std::uint32_t i = 0; i < m_children.getSize(); ++i)
        {
            if (m_children[i] != nullptr)
            {
                m_children[i]->setEnabledRecursive(enabled);
            }
        }
    }

    // Tests nothing and does not call the callback itself: the arguments go down unchanged so that
    // overrides in the subtree can answer. A node without children ends the walk.
    void CSceneNode::queryVolume(const CVolume* volume, std::uint32_t classMask, std::int32_t typeMask,
                                 bool passThrough, QueryCallback callback, void* userData, std::uint32_t forceFlags,
                                 std::uint32_t excludedID)
    {
        for (std::uint32_t i = 0; i < m_children.getSize(); ++i)
        {
            if (m_children[i] != nullptr)
            {
                m_children[i]->queryVolume(volume, classMask, typeMask, passThrough, callback, userData, forceFlags,
                                           excludedID);
            }
        }
    }

    // Passes the query down as queryVolume does, with one output array shared by the whole subtree
    // and not cleared here.
    void CSceneNode::collectInVolume(const CVolume* volume, std::uint32_t classMask, std::int32_t typeMask,
                                     bool passThrough, CArray<CSceneNode*>& output, std::uint32_t forceFlags,
                                     std::uint32_t excludedID)
    {
        for (std::uint32_t i = 0; i < m_children.getSize(); ++i)
        {
            if (m_children[i] != nullptr)
            {
                m_children[i]->collectInVolume(volume, classMask, typeMask, passThrough, output, forceFlags,
                                               excludedID);
            }
        }
    }

    // With all bits set the mask matches every node, since both constructors add SceneNodeBit.
    std::uint32_t CSceneNode::getNodes(CArray<CSceneNode*>& output, bool includeSelf)
    {
        return getNodesByType(0xFFFFFFFFu, output, includeSelf);
    }

    // One common bit is enough for a match. A node that does not match is still descended into, so
    // a light below a plain group is found. The output is appended to and holds bare pointers
    // without a reference; the result counts the additions of this call.
    std::uint32_t CSceneNode::getNodesByType(std::uint32_t typeMask, CArray<CSceneNode*>& output, bool includeSelf)
    {
        std::uint32_t count = 0;
        if (includeSelf && (m_typeMask & typeMask) != 0)
        {
            output.add(this);
            ++count;
        }
        for (std::uint32_t i = 0; i < m_children.getSize(); ++i)
        {
            if (m_children[i] != nullptr)
            {
                count += m_children[i]->getNodesByType(typeMask, output, true);
            }
        }
        return count;
    }

    // The index is a slot, not a position among the live children, so a freed slot gives an empty
    // pointer just as a child without the transform bit does.
    CRefPtr<CTransformNode> CSceneNode::getChildTransformNode(std::uint32_t index)
    {
        CSceneNode* child = m_children.getItems().get(index);
        if (child != nullptr && (child->m_typeMask & TransformNodeBit) != 0)
        {
            return CRefPtr<CTransformNode>(static_cast<CTransformNode*>(child));
        }
        return CRefPtr<CTransformNode>();
    }

    CRefPtr<CSceneNode> CSceneNode::getChildObject(std::uint32_t index)
    {
        CSceneNode* child = m_children.getItems().get(index);
        if (child != nullptr && (child->m_typeMask & ObjectBit) != 0)
        {
            return CRefPtr<CSceneNode>(child);
        }
        return CRefPtr<CSceneNode>();
    }

    // The partial match ignores case and accepts a hit at any position, 0 included; the full match
    // goes by CString's own comparison.
    bool CSceneNode::_matchesName(const CString& name, bool partial) const
    {
        const CString& text = m_name.getString();
        if (partial)
        {
            return text.findNoCase(name) >= 0;
        }
        return text == name;
    }

    // A child's subtree is searched before the next sibling. With children A and X, where A has an
    // X of its own, the recursive search returns the X below A.
    CRefPtr<CSceneNode> CSceneNode::findNode(const CString& name, bool partial, bool recursive, bool includeSelf)
    {
        if (includeSelf && _matchesName(name, partial))
        {
            return CRefPtr<CSceneNode>(this);
        }
        for (std::uint32_t i = 0; i < m_children.getSize(); ++i)
        {
            CSceneNode* child = m_children[i];
            if (child == nullptr)
            {
                continue;
            }
            if (child->_matchesName(name, partial))
            {
                return CRefPtr<CSceneNode>(child);
            }
            if (recursive)
            {
                CRefPtr<CSceneNode> hit = child->findNode(name, partial, true, false);
                if (hit.get() != nullptr)
                {
                    return hit;
                }
            }
        }
        return CRefPtr<CSceneNode>();
    }

    std::uint32_t CSceneNode::findNodes(CArray<CSceneNode*>& output, const CString& name, bool partial, bool recursive,
                                        bool includeSelf)
    {
        std::uint32_t count = 0;
        if (includeSelf && _matchesName(name, partial))
        {
            output.add(this);
            ++count;
        }
        for (std::uint32_t i = 0; i < m_children.getSize(); ++i)
        {
            CSceneNode* child = m_children[i];
            if (child == nullptr)
            {
                continue;
            }
            if (child->_matchesName(name, partial))
            {
                output.add(child);
                ++count;
            }
            if (recursive)
            {
                // The child was tested just above, so it is left out of its own search; otherwise
                // a match would be added twice.
                count += child->findNodes(output, name, partial, true, false);
            }
        }
        return count;
    }

    // A node is not its own descendant, which is why addChild compares the child with itself
    // separately.
    bool CSceneNode::hasDescendant(const CSceneNode* node) const
    {
        for (std::uint32_t i = 0; i < m_children.getSize(); ++i)
        {
            CSceneNode* child = m_children[i];
            if (child != nullptr && (child == node || child->hasDescendant(node)))
            {
                return true;
            }
        }
        return false;
    }
} // namespace Orvane::Engine
