/*
 * Files bounded nodes in one of several octree roots, chosen by the highest bit of the node's type
 * mask, and answers type and volume queries from those roots. Insert and update also pass the node
 * to the light table, after the root has filed it. The first root takes all types until
 * addLightRoot hands the light types to a root of their own. Filing, queries and bounds changes
 * run under m_lock, which must be re-entrant because some of these methods call each other while
 * holding it.
 */
#include "ISceneGraph/Nodes/Octree/COctree.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/Octree/COctreeRoot.h"

namespace Orvane::Engine
{
    COctree::COctree(CNameTag name, CScene* scene, std::uint32_t maxEntitiesPerLeaf, const SBox3DF& box,
                     double minNodeSize)
        : CHashSpace(name, scene, 4)
    {
        _addTypeBit(OctreeBit);
        // The full mask lets this root accept every type; addLightRoot narrows it later.
        auto* root = new COctreeRoot(this, 0xFFFFFFFFu, box);
        root->m_maxEntitiesPerLeaf = maxEntitiesPerLeaf;
        root->m_minNodeSize = minNodeSize;
        m_roots.add(root);
        _recomputeBounds();
    }

    COctree::~COctree()
    {
        // Children leave (and are taken out) while the roots still exist.
        CBoundedNode::_onDestroy();
        for (std::uint64_t i = 0; i < m_roots.getSize(); ++i)
        {
            m_roots[i]->release();
        }
        m_roots.clear();
    }

    std::int32_t COctree::_findRoot(std::uint32_t typeWord) const
    {
        // Without a set bit the loop below would shift highest to 0 and never end.
        if (typeWord == 0)
        {
            return -1;
        }
        // The highest set bit alone picks the root: 0x28 is looked up as 0x20, and its 0x08 bit is
        // ignored.
        std::uint32_t highest = 0x80000000u;
        while ((typeWord & highest) == 0)
        {
            highest >>= 1;
        }
        // Searched from the newest root back, so a later root wins where masks overlap.
        for (std::int64_t i = static_cast<std::int64_t>(m_roots.getSize()) - 1; i >= 0; --i)
        {
            if ((m_roots[static_cast<std::uint64_t>(i)]->m_resourceMask & highest) != 0)
            {
                return static_cast<std::int32_t>(i);
            }
        }
        return -1;
    }

    COctreeRoot& COctree::_rootFor(std::uint32_t typeWord)
    {
        const std::int32_t index = _findRoot(typeWord);
        if (index < 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot find a root for this resource type\n");
        }
        return *m_roots[static_cast<std::uint64_t>(index)];
    }

    void COctree::insert(CBoundedNode* node)
    {
        // The type and resource manager checks come before any filing, so a refused node leaves
        // the roots and the light table unchanged. A missing scene on either side is refused too.
        CCriticalSectionGuard guard(&m_lock);
        if ((node->getTypeMask() & BoundedNodeBit) == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Octree should only store entities\n");
        }
        CScene* scene = node->getScene();
        if (scene == nullptr || m_scene == nullptr || scene->getResourceManager() != m_scene->getResourceManager())
        {
            ORVANE_RAISE(CInvalidOperationException,
                         "Entity and octree must have been created with the same resource manager\n");
        }
        _rootFor(node->getTypeMask()).insert(node);
        // Must follow the root's insert: the table skips a node that has no cell record yet, and
        // it keeps the row number in that record.
        m_lightTable.add(node);
    }

    void COctree::update(CBoundedNode* node)
    {
        CCriticalSectionGuard guard(&m_lock);
        // The root refiles first, so that the table call below sees the current cell record. For a
        // light that already has a row, that call only marks the row stale.
        _rootFor(node->getTypeMask()).update(node);
        // A node not filed before may be now.
        m_lightTable.add(node);
    }

    void COctree::remove(CBoundedNode* node)
    {
        CCriticalSectionGuard guard(&m_lock);
        _rootFor(node->getTypeMask()).remove(node);
    }

    void COctree::addLightRoot(std::uint32_t maxEntitiesPerLeaf, const SBox3DF& box, double minNodeSize)
    {
        CCriticalSectionGuard guard(&m_lock);
        auto* root = new COctreeRoot(this, LightRootMask, box);
        root->m_maxEntitiesPerLeaf = maxEntitiesPerLeaf;
        root->m_minNodeSize = minNodeSize;
        m_roots.add(root);
        _recomputeBounds();
        // The first root keeps just the types no other root claims. If the others' masks came to
        // 0x30 together, it would be left with 0xFFFFFFCF.
        std::uint32_t others = 0;
        for (std::uint64_t i = 1; i < m_roots.getSize(); ++i)
        {
            others |= m_roots[i]->m_resourceMask;
        }
        m_roots[0]->m_resourceMask = ~others;
        // Lights filed in the first root no longer answer light queries.
        m_lightTable.markAllStale();
    }

    void COctree::_recomputeBounds()
    {
        CCriticalSectionGuard guard(&m_lock);
        SBox3DD bounds;
        for (std::uint64_t i = 0; i < m_roots.getSize(); ++i)
        {
            const SBox3DD& top = m_roots[i]->m_topNode->m_box.m_box;
            // An empty top cell has no extent to add and is left out of the union.
            if (!top.isEmpty())
            {
                bounds.merge(top);
            }
        }
        setLocalBox(bounds);
        invalidateBounds();
        // The merged box comes straight from the cells, so the octree's own position and rotation
        // are reset to keep them from shifting or turning it.
        setPosition(SVec3DD(0.0, 0.0, 0.0));
        setRotationMatrix(SMatrix44F());
    }

    // Marks this node alone, without the base's walk to the children or its notification. The
    // inverse needs no flag here, since updateTransform sets it before the inverse is next read.
    void COctree::invalidateTransformData()
    {
        CCriticalSectionGuard guard(&m_lock);
        m_transformDirty = true;
    }

    void COctree::getEntitiesByType(std::int32_t typeMask, CArray<CSceneNode*>& output, std::uint32_t forceFlags,
                                    std::uint32_t excludedID)
    {
        CCriticalSectionGuard guard(&m_lock);
        // Reads a single root, the one for the highest bit in typeMask, so the types asked for
        // together should share a root. A mask of 0, or one no root answers, raises.
        _rootFor(static_cast<std::uint32_t>(typeMask)).m_topNode->collectAll(typeMask, output, forceFlags, excludedID);
    }

    void COctree::collectInVolume(const CVolume* volume, std::uint32_t classMask, std::int32_t typeMask,
                                  bool passThrough, CArray<CSceneNode*>& output, std::uint32_t forceFlags,
                                  std::uint32_t excludedID)
    {
        CCriticalSectionGuard guard(&m_lock);
        // Excluding the octree's own ID excludes everything filed in it.
        if (excludedID == getManagedID())
        {
            return;
        }
        for (std::uint64_t i = 0; i < m_roots.getSize(); ++i)
        {
            COctreeRoot* root = m_roots[i];
            // Every root sharing at least one bit with typeMask is searched, unlike in
            // getEntitiesByType, so one query can cover lights and other types.
            if ((root->m_resourceMask & static_cast<std::uint32_t>(typeMask)) == 0)
            {
                continue;
            }
            // Without a volume nothing can be classified: every node of the asked types is reported.
            if (volume == nullptr)
            {
                root->m_topNode->collectAll(typeMask, output, forceFlags, excludedID);
            }
            else
            {
                root->m_topNode->collectInVolume(volume, classMask, typeMask, passThrough, output, forceFlags,
                                                 excludedID);
            }
        }
    }

    void COctree::queryVolume(const CVolume* volume, std::uint32_t classMask, std::int32_t typeMask, bool passThrough,
                              QueryCallback callback, void* userData, std::uint32_t forceFlags,
                              std::uint32_t excludedID)
    {
        // The lock is held while the callback runs: other threads wait for it, so callbacks should
        // be short.
        CCriticalSectionGuard guard(&m_lock);
        if (excludedID == getManagedID())
        {
            return;
        }
        for (std::uint64_t i = 0; i < m_roots.getSize(); ++i)
        {
            COctreeRoot* root = m_roots[i];
            if ((root->m_resourceMask & static_cast<std::uint32_t>(typeMask)) == 0)
            {
                continue;
            }
            // As in collectInVolume, no volume means no classification, and every node of the
            // asked types is visited.
            if (volume == nullptr)
            {
                root->m_topNode->visitAll(typeMask, callback, volume, userData, forceFlags, excludedID);
            }
            else
            {
                root->m_topNode->queryVolume(volume, classMask, typeMask, passThrough, callback, userData, forceFlags,
                                             excludedID);
            }
        }
    }

    void COctree::dump(CString& output, int depth)
    {
        CCriticalSectionGuard guard(&m_lock);
        output += CString::repeat(CString("    "), depth);
        output += "Type: Octree  Name: ";
        output += m_name.getString();
        output += "  ID: ";
        output += CString::fromUInt(getManagedID());
        output += "\n";
        for (std::uint64_t i = 0; i < m_roots.getSize(); ++i)
        {
            // Cells go one level deeper than child nodes: a dump at depth 1 lists cells from depth
            // 3 and children at depth 2.
            m_roots[i]->m_topNode->dump(output, depth + 2);
        }
        for (std::uint32_t i = 0; i < getChildSlotCount(); ++i)
        {
            if (CSceneNode* child = getChild(i))
            {
                child->dump(output, depth + 1);
            }
        }
    }
} // namespace Orvane::Engine
