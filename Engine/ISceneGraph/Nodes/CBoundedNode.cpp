/*
 * Gives a transform node a local box and sphere and derives the world volumes from them on demand.
 * Changes only raise dirty flags; the world getters first run a pending transform update, then
 * recompute the volume whose flag is up. updateNode passes a raised octree flag on to the spatial
 * index, which files or refiles the node through its cell. Volume queries test this node first and
 * then leave the rest of the traversal to CSceneNode.
 */
#include "ISceneGraph/Nodes/CBoundedNode.h"

#include "ISceneGraph/Nodes/CHashSpace.h"
#include "ISceneGraph/Nodes/Octree/CLightTable.h"
#include "ISceneGraph/Nodes/Octree/COctree.h"
#include "ISceneGraph/Nodes/Octree/COctreeRoot.h"

#include <algorithm>
#include <cmath>

namespace Orvane::Engine
{
    CBoundedNode::CBoundedNode(CNameTag name, CScene* scene, std::uint32_t creationFlags)
        : CTransformNode(name, scene, creationFlags), m_localBox(new CBoxVolume()), m_localSphere(new CSphereVolume()),
          m_worldBox(new CBoxVolume()), m_worldSphere(new CSphereVolume())
    {
        _addTypeBit(BoundedNodeBit);
    }

    // The four volumes are cloned because each node deletes its own. The octree cell and the dirty
    // flags are not taken over, so the copy starts without a cell and with its world bounds due.
    CBoundedNode::CBoundedNode(const CBoundedNode& source)
        : CTransformNode(source), m_testBounds(source.m_testBounds), m_localBox(new CBoxVolume(*source.m_localBox)),
          m_localSphere(new CSphereVolume(*source.m_localSphere)), m_worldBox(new CBoxVolume(*source.m_worldBox)),
          m_worldSphere(new CSphereVolume(*source.m_worldSphere)), m_boundsMode(source.m_boundsMode)
    {
        _addTypeBit(BoundedNodeBit);
    }

    CBoundedNode::~CBoundedNode()
    {
        // Unfiling comes before the deletes, so the index is handed a node whose volumes still
        // exist. Both pointers are null afterwards, so a repeated call skips the unfiling.
        CBoundedNode::_onDestroy();
        delete m_worldSphere;
        delete m_worldBox;
        delete m_localSphere;
        delete m_localBox;
    }

    void CBoundedNode::_onDestroy()
    {
        CSceneNode::_onDestroy();
        if (m_octreeCell != nullptr)
        {
            // A node filed straight into an octree has no index above it: its cell names the octree, whose
            // slots would otherwise keep pointing at the dead node.
            CHashSpace* index = m_hashSpace;
            if (index == nullptr && m_octreeCell->m_node != nullptr)
            {
                index = m_octreeCell->m_node->m_root->m_octree;
            }
            if (index != nullptr)
            {
                index->remove(this);
            }
            else
            {
                // Out of every cell (a refiling that threw) and of no index: nothing else frees the record.
                if (m_octreeCell->m_lightTable != nullptr)
                {
                    // The light table is reached through the record, so the node must be detached
                    // before the record goes.
                    m_octreeCell->m_lightTable->detach(this);
                }
                delete m_octreeCell;
            }
        }
        m_octreeCell = nullptr;
        m_hashSpace = nullptr;
    }

    // Nothing is computed here: several changes between two reads cost a single recomputation.
    void CBoundedNode::_markBoundsDue()
    {
        m_worldSphereDirty = true;
        m_worldBoxDirty = true;
        m_octreeDirty = true;
    }

    void CBoundedNode::_updateOctree()
    {
        // updateTransform raises this flag again, which is why updateNode brings the transform up
        // to date before it calls here.
        m_octreeDirty = false;
        if (m_transformDirty)
        {
            updateTransform();
        }
        if (m_hashSpace == nullptr)
        {
            return;
        }
        // A cell means the node is already filed and only has to be refiled. Without one it enters
        // the index once its world box is no longer empty; until then it waits for the next change
        // that raises the octree flag.
        if (m_octreeCell != nullptr)
        {
            m_hashSpace->update(this);
        }
        else if (!getWorldBox()->isEmpty())
        {
            m_hashSpace->insert(this);
        }
    }

    // Also switches the node to box mode. The world sphere stays valid, as it derives from the
    // local sphere alone. The returned volume still belongs to the node.
    CBoxVolume* CBoundedNode::setLocalBox(const SBox3DD& box)
    {
        m_localBox->m_box = box;
        m_boundsMode = TBoundsMode::Box;
        m_worldBoxDirty = true;
        m_octreeDirty = true;
        return m_localBox;
    }

    CSphereVolume* CBoundedNode::setLocalSphere(const SSphere3DD& sphere)
    {
        m_localSphere->m_sphere = sphere;
        m_boundsMode = TBoundsMode::Sphere;
        m_worldSphereDirty = true;
        m_octreeDirty = true;
        return m_localSphere;
    }

    // Leaves m_boundsMode as it was, so the mode set earlier still decides which of the two
    // volumes the queries test.
    CBoxVolume* CBoundedNode::setLocalBounds(const SSphere3DD& sphere, const SBox3DD& box)
    {
        m_localSphere->m_sphere = sphere;
        m_localBox->m_box = box;
        _markBoundsDue();
        return m_localBox;
    }

    CVolume* CBoundedNode::getLocalVolume()
    {
        if (m_transformDirty)
        {
            updateTransform();
        }
        if (m_boundsMode == TBoundsMode::Box)
        {
            return m_localBox;
        }
        return m_localSphere;
    }

    CVolume* CBoundedNode::getWorldVolume()
    {
        if (m_transformDirty)
        {
            updateTransform();
        }
        if (m_boundsMode == TBoundsMode::Box)
        {
            return getWorldBox();
        }
        return getWorldSphere();
    }

    // Needed after writing through a volume pointer handed out by this class, since such a write
    // raises no flag.
    void CBoundedNode::invalidateBounds()
    {
        _markBoundsDue();
    }

    CSphereVolume* CBoundedNode::getWorldSphere()
    {
        // The transform must come first: updating it raises the sphere flag that is tested next.
        if (m_transformDirty)
        {
            updateTransform();
        }
        if (m_worldSphereDirty)
        {
            m_worldSphereDirty = false;
            // Each matrix row is the image of a local axis, so its length is the scale along that
            // axis. The largest one keeps an unevenly scaled sphere enclosed, given no shear:
            // scales 1, 2 and 3 turn a radius of 2 into 6.
            double largestScale = 0.0;
            for (int row = 0; row < 3; ++row)
            {
                const double* m = &m_worldMatrix.m[4 * row];
                largestScale = std::max(largestScale, std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]));
            }
            const SSphere3DD& local = m_localSphere->m_sphere;
            m_worldSphere->m_sphere =
                SSphere3DD(m_worldMatrix.transformPoint(local.center), local.radius * largestScale);
        }
        return m_worldSphere;
    }

    CBoxVolume* CBoundedNode::getWorldBox()
    {
        if (m_transformDirty)
        {
            updateTransform();
        }
        if (m_worldBoxDirty)
        {
            m_worldBoxDirty = false;
            m_worldBox->m_box = m_localBox->m_box.transformed(m_worldMatrix);
        }
        return m_worldBox;
    }

    void CBoundedNode::_setParent(CSceneNode* parent, std::uint32_t index)
    {
        // The node leaves its index before the base class changes the parent. The octree flag
        // raised below lets a later updateNode file it again if it then has an index.
        if (m_hashSpace != nullptr && m_octreeCell != nullptr)
        {
            m_hashSpace->remove(this);
        }
        _markBoundsDue();
        CTransformNode::_setParent(parent, index);
    }

    void CBoundedNode::_setOctree(CHashSpace* hashSpace)
    {
        // With the same index the node keeps its cell; only the base class is told.
        if (hashSpace == m_hashSpace)
        {
            CSceneNode::_setOctree(hashSpace);
            return;
        }
        // m_hashSpace still names the old index here, and the removal has to go through that one.
        if (m_octreeCell != nullptr && m_hashSpace != nullptr)
        {
            m_hashSpace->remove(this);
        }
        CSceneNode::_setOctree(hashSpace);
        if (hashSpace != nullptr)
        {
            hashSpace->insert(this);
        }
    }

    void CBoundedNode::updateNode(float)
    {
        // This order lets a moved node be refiled in the same call, because updateTransform raises
        // the octree flag.
        if (m_transformDirty)
        {
            updateTransform();
        }
        if (m_octreeDirty)
        {
            _updateOctree();
        }
    }

    void CBoundedNode::updateTransform()
    {
        CTransformNode::updateTransform();
        _markBoundsDue();
    }

    void CBoundedNode::invalidateTransformData()
    {
        CTransformNode::invalidateTransformData();
        _markBoundsDue();
    }

    // The return value and accepted answer different questions: whether the traversal goes on
    // below this node, and whether the node itself is reported. A type mismatch or a failed bounds
    // test only clears accepted, so the children are still visited.
    bool CBoundedNode::_queryAccepts(const CVolume* volume, std::uint32_t classMask, std::int32_t typeMask,
                                     std::uint32_t forceFlags, std::uint32_t excludedID, bool& accepted)
    {
        accepted = false;
        if (getManagedID() == excludedID)
        {
            return false;
        }
        // Bit 0 of forceFlags lets disabled nodes through; otherwise a disabled node hides its
        // subtree too.
        if (!isEnabled() && (forceFlags & 1u) == 0)
        {
            return false;
        }
        if (typeMask == -1 || (static_cast<std::uint32_t>(typeMask) & m_typeMask) != 0)
        {
            // Mask 7 asks for all three classes, so classifying could not change the answer and is
            // skipped, as it is without a volume.
            if (volume == nullptr || classMask == 7)
            {
                accepted = true;
            }
            else
            {
                const int c = _classifyQueryVolume(*volume);
                // The mask bits do not follow the class numbers: bit 0 takes class 0, bit 1 class
                // 2 and bit 2 class 1. Mask 6 thus accepts nodes inside or partly inside and
                // refuses those apart.
                accepted = ((classMask & 2u) != 0 && c == 2) || ((classMask & 4u) != 0 && c == 1) ||
                           ((classMask & 1u) != 0 && c == 0);
            }
        }
        return true;
    }

    int CBoundedNode::_classifyQueryVolume(const CVolume& volume)
    {
        return getWorldVolume()->classify(volume);
    }

    void CBoundedNode::queryVolume(const CVolume* volume, std::uint32_t classMask, std::int32_t typeMask,
                                   bool passThrough, QueryCallback callback, void* userData, std::uint32_t forceFlags,
                                   std::uint32_t excludedID)
    {
        bool accepted = false;
        if (!_queryAccepts(volume, classMask, typeMask, forceFlags, excludedID, accepted))
        {
            return;
        }
        if (accepted)
        {
            callback(this, volume, userData);
        }
        CSceneNode::queryVolume(volume, classMask, typeMask, passThrough, callback, userData, forceFlags, excludedID);
    }

    // Same tests and order as queryVolume. Hits are appended, so entries already in output stay.
    void CBoundedNode::collectInVolume(const CVolume* volume, std::uint32_t classMask, std::int32_t typeMask,
                                       bool passThrough, CArray<CSceneNode*>& output, std::uint32_t forceFlags,
                                       std::uint32_t excludedID)
    {
        bool accepted = false;
        if (!_queryAccepts(volume, classMask, typeMask, forceFlags, excludedID, accepted))
        {
            return;
        }
        if (accepted)
        {
            output.add(this);
        }
        CSceneNode::collectInVolume(volume, classMask, typeMask, passThrough, output, forceFlags, excludedID);
    }
} // namespace Orvane::Engine
