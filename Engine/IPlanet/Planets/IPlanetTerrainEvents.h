#pragma once

namespace Orvane::Engine
{
    class CTerrainNode;
    class CTerrainSurface;

    // The terrain's events, raised by faces and nodes on their planet surface, which forwards each to the
    // planet of the same operation.
    class IPlanetTerrainEvents
    {
    public:
        // A node's heightmap textures and material bindings were made.
        virtual void onNodeHeightmapCreated(CTerrainNode* node) = 0;
        // A pooled node is about to be deleted by its node pool.
        virtual void onNodeDeleted(CTerrainNode* node) = 0;
        // A node's patch vertices were built and its object placed.
        virtual void onNodePatchBuilt(CTerrainNode* node) = 0;
        // Forwarded like the others; the terrain never raises it.
        virtual void onNodeNotify(CTerrainNode* node) = 0;
        virtual void onNodeIndexTableChanged(CTerrainNode* node) = 0;
        // A node's object was linked into, or unlinked from, its face's scene node.
        virtual void onNodeLinked(CTerrainNode* node) = 0;
        virtual void onNodeUnlinked(CTerrainNode* node) = 0;
        // A split completed with the four children linked; a node merged its children.
        virtual void onNodeSplit(CTerrainNode* node) = 0;
        virtual void onNodeMerged(CTerrainNode* node) = 0;
        // The per-frame node update visited the node.
        virtual void onNodeUpdated(CTerrainNode* node) = 0;
        // A face created and linked its root node; a face finished its per-frame update.
        virtual void onSurfaceRootCreated(CTerrainSurface* face) = 0;
        virtual void onSurfaceUpdated(CTerrainSurface* face) = 0;

    protected:
        ~IPlanetTerrainEvents() = default;
    };
} // namespace Orvane::Engine
