#pragma once

#include "IKernel/Maths/3D/CBoxVolume.h"
#include "IKernel/Maths/3D/CSphereVolume.h"
#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SSphere3DD.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISceneGraph/Nodes/Octree/SOctreeCell.h"

#include <cstdint>

namespace Orvane::Engine
{
    // A transform node with an extent: local bounds as a box or a sphere, world bounds derived
    // lazily through the world matrix. It makes the tests of the hierarchical volume queries.
    class CBoundedNode : public CTransformNode
    {
    public:
        enum class TBoundsMode : std::int32_t
        {
            Sphere = 0,
            Box = 1,
        };

        CBoundedNode(CNameTag name, CScene* scene, std::uint32_t creationFlags);
        CBoundedNode(const CBoundedNode& source);
        ~CBoundedNode() override;

        virtual void _updateOctree();
        virtual CBoxVolume* setLocalBox(const SBox3DD& box);
        virtual CSphereVolume* setLocalSphere(const SSphere3DD& sphere);
        virtual CBoxVolume* setLocalBounds(const SSphere3DD& sphere, const SBox3DD& box);
        virtual CVolume* getLocalVolume();
        virtual CVolume* getWorldVolume();
        virtual void invalidateBounds();
        virtual CSphereVolume* getWorldSphere();
        virtual CBoxVolume* getWorldBox();

        void _onDestroy() override;
        void _setParent(CSceneNode* parent, std::uint32_t index) override;
        void _setOctree(CHashSpace* hashSpace) override;
        void updateNode(float frameTime) override;
        void queryVolume(const CVolume* volume, std::uint32_t classMask, std::int32_t typeMask, bool passThrough,
                         QueryCallback callback, void* userData, std::uint32_t forceFlags,
                         std::uint32_t excludedID) override;
        void collectInVolume(const CVolume* volume, std::uint32_t classMask, std::int32_t typeMask, bool passThrough,
                             CArray<CSceneNode*>& output, std::uint32_t forceFlags, std::uint32_t excludedID) override;
        void updateTransform() override;
        void invalidateTransformData() override;

        // How the node's world bounds meet a volume: 0 apart, 1 inside, 2 partly inside.
        int classifyVolume(const CVolume& volume) { return _classifyQueryVolume(volume); }
        TBoundsMode getBoundsMode() const { return m_boundsMode; }
        bool isWorldSphereDirty() const { return m_worldSphereDirty; }
        // Ask for the lines a volume query reads of this node, for a loop that reaches it some nodes later:
        // first the node's own, then, once those are near, its world sphere's, whose address is one of them.
        void prefetchForQuery() const
        {
            __builtin_prefetch(this);
            __builtin_prefetch(&m_enabled);
            __builtin_prefetch(&m_transformDirty);
            __builtin_prefetch(&m_testBounds);
            __builtin_prefetch(&m_worldSphereDirty);
        }
        void prefetchWorldSphere() const { __builtin_prefetch(m_worldSphere); }
        bool isWorldBoxDirty() const { return m_worldBoxDirty; }
        bool isOctreeDirty() const { return m_octreeDirty; }
        const CBoxVolume& getLocalBox() const { return *m_localBox; }
        const CSphereVolume& getLocalSphere() const { return *m_localSphere; }

        // The cell of the spatial index holding the node; set and cleared by the index.
        SOctreeCell* m_octreeCell = nullptr;
        bool m_testBounds = true;

    protected:
        void _markBoundsDue();
        // Steps 1 to 3 of a volume query: false when the node and its subtree are skipped.
        bool _queryAccepts(const CVolume* volume, std::uint32_t classMask, std::int32_t typeMask,
                           std::uint32_t forceFlags, std::uint32_t excludedID, bool& accepted);
        // The query volume against the node's world volume: 0 disjoint, 1 inside, 2 partly inside.
        virtual int _classifyQueryVolume(const CVolume& volume);

        bool m_worldSphereDirty = true;
        bool m_worldBoxDirty = true;
        bool m_octreeDirty = true;
        CBoxVolume* m_localBox = nullptr;
        CSphereVolume* m_localSphere = nullptr;
        CBoxVolume* m_worldBox = nullptr;
        CSphereVolume* m_worldSphere = nullptr;
        TBoundsMode m_boundsMode = TBoundsMode::Sphere;
    };
} // namespace Orvane::Engine
