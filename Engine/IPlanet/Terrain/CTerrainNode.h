#pragma once

#include "IPlanet/Terrain/TerrainSamples.h"

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "ISceneGraph/Nodes/CSceneResource.h"

#include <cstdint>
#include <memory>

namespace Orvane::Engine
{
    class CCompiledMaterialInstance;
    class CObject;
    class CPlanetSurface;
    class CRenderTargetView;
    class CTerrainPatch;
    class CTerrainPatchPool;
    class CTerrainSurface;
    class CTexture;

    enum TTerrainDataState : std::uint32_t
    {
        TerrainDataNone = 0,
        TerrainDataRequested = 1,
        TerrainDataGenerated = 2,
        TerrainDataPatchBuilt = 3,
    };

    enum TTerrainTextureState : std::uint32_t
    {
        TerrainTextureNone = 0,
        TerrainTextureRequested = 1,
        TerrainTextureDone = 3,
    };

    // One square of a face's quadtree: its grid of height samples, the patch that shows them through a scene
    // object under the face's node, a material instance and its textures. Every frame the face runs the
    // selection, split/merge, visibility and index-table passes from the root. Nodes are made and recycled by
    // the node pool of the face's patch size; every change is raised as an event on the planet surface.
    // Main thread only.
    class CTerrainNode : public CSceneResource
    {
    public:
        static constexpr std::uint32_t RootChildIndex = 0xFFFFFFFFu;
        static constexpr std::uint32_t ProceduralTextureCount = 8;

        // prepareData flags.
        static constexpr std::uint32_t InheritParentFlag = 1;
        static constexpr std::uint32_t ZeroHeightsFlag = 2;
        static constexpr std::uint32_t BaseGeometryFlag = 8;
        static constexpr std::uint32_t ApplyHeightsFlag = 16;
        static constexpr std::uint32_t FinishFlag = 64;

        // Only the node pool makes nodes.
        CTerrainNode(CTerrainSurface* face, CTerrainNode* parent, std::uint32_t childIndex, const SVec3DD& uvCentre,
                     double uvHalfSize, const SVec3DD& centre, double halfSize);
        ~CTerrainNode() override;
        CTerrainNode(const CTerrainNode&) = delete;
        CTerrainNode& operator=(const CTerrainNode&) = delete;

        // Tree changes.
        virtual void createChildren();
        virtual void destroyChildren();
        virtual void inheritParentSamples(std::uint32_t childIndex);
        // Bit k for each quarter the node draws itself; 0 when not selected.
        virtual std::uint32_t getQuadrantMask() const;
        // Picks the patch pool's index buffer of that quadrant mask (CInternalErrorException above 15).
        virtual void setIndexTable(std::uint32_t index);
        virtual bool canSplit() const;
        virtual bool areChildrenReady() const;
        virtual void split();
        virtual void endSplit();
        virtual bool canMerge() const;
        virtual void merge();

        // Data delivered by the generator.
        virtual void prepareData(std::uint32_t flags);
        virtual void copyData(std::uint32_t type, const std::uint8_t* data, std::uint32_t stride,
                              std::uint32_t rowPitch);
        virtual void buildPatch();
        virtual void computeBaseGeometry();
        virtual void applyHeights();

        virtual void setObjectEnabled(bool enabled);
        // Takes a patch, makes the heightmap (and procedural textures) and binds them on the material instance.
        virtual void createHeightmap();
        virtual void setWanted(bool wanted) { m_wanted = wanted; }
        // Squared distance from a normalised camera (u, altitude, v) to the node's UV square.
        virtual float getDistanceSquared(const SVec3DF& camera) const;
        // Data and textures requested, heightmap made, object linked (CInvalidOperationException for a child).
        virtual void initRoot();

        // The per-frame passes, run on the root and recursing into split nodes.
        virtual void updateVisibility(const SVec3DD& cameraLocal, bool horizonCulling);
        virtual void clearSelection();
        // 1: not needed (the parent draws this quarter); 2: drawn here, by the children or culled.
        virtual std::uint32_t select(const SVec3DF& camera);
        // The number of visited nodes whose data or textures are not done yet, or that split, ended a split or
        // merged: 0 only when the next frame, for the same camera, selects the same nodes. The
        // entity's frame update keeps its own name.
        virtual std::uint32_t update();
        using CSceneResource::update;
        virtual void updateIndexTables();

        virtual void setReferenceNode(CTerrainNode* node) { m_referenceNode = node; }
        // Unlinks the node, gives its patch back and drops its links, then does the same for its children.
        virtual void reset();
        // A recycled node for a new place (the node holds no patch and no heightmap).
        virtual void initialise(CTerrainSurface* face, CTerrainNode* parent, std::uint32_t childIndex,
                                const SVec3DD& uvCentre, double uvHalfSize, const SVec3DD& centre, double halfSize);
        // This node, then its children's, while split.
        virtual void collectNodes(CArray<CTerrainNode*>& output);
        // The elevation of the nearest lower sample at a terrain point, from the deepest node holding it.
        virtual float getHeightAt(const SVec3DD& terrain);
        // Maps the patch UVs into the UV square of another level: (scale u, scale v, offset u, offset v).
        virtual SVec4DF getUVTransform(std::int32_t level) const;
        // Always CNotImplementedException.
        virtual void validate();

        void linkToScene();
        void unlinkFromScene();
        void acquirePatch();
        void releasePatch();
        // Set by the generator's harvest when a node's texturing is done.
        void setTextureState(std::uint32_t state) { m_textureState = state; }

        CTerrainSurface* getSurface() const { return m_face.get(); }
        CTerrainNode* getParent() const { return m_parent.get(); }
        CTerrainNode* getChild(std::uint32_t index) const { return m_children[index].get(); }
        CTerrainNode* getReferenceNode() const { return m_referenceNode.get(); }
        std::uint64_t getID() const { return m_id; }
        std::uint32_t getChildIndex() const { return m_childIndex; }
        std::uint32_t getLevel() const { return m_level; }
        bool isSplit() const { return m_split; }
        bool isSplitting() const { return m_splitting; }
        bool isWanted() const { return m_wanted; }
        bool isSelected() const { return m_selected; }
        bool isLinked() const { return m_linked; }
        bool getQuadrantFlag(std::uint32_t index) const { return m_quadrantFlags[index]; }
        const SVec3DD& getUVCentre() const { return m_uvCentre; }
        double getUVHalfSize() const { return m_uvHalfSize; }
        const SVec3DD& getCentre() const { return m_centre; }
        double getHalfSize() const { return m_halfSize; }
        std::int32_t getIndexTable() const { return m_indexTable; }
        const SVec3DF& getCameraTerrainPosition() const { return m_cameraTerrainPosition; }
        std::uint32_t getDataState() const { return m_dataState; }
        std::uint32_t getTextureState() const { return m_textureState; }
        float getMinimumElevation() const { return m_minimumElevation; }
        float getMaximumElevation() const { return m_maximumElevation; }
        const SVec3DD& getPatchCentre() const { return m_patchCentre; }
        STerrainSample* getSamples() const { return m_samples.get(); }
        const CArray<SVec3DF>& getVertexPositions() const { return m_vertexPositions; }
        CTerrainPatch* getPatch() const { return m_patch.get(); }
        CCompiledMaterialInstance* getMaterialInstance() const { return m_materialInstance.get(); }
        CObject* getObject() const { return m_object.get(); }
        CRenderTargetView* getHeightmap() const { return m_heightmap.get(); }
        CRenderTargetView* getProceduralTexture(std::uint32_t index) const { return m_proceduralTextures[index].get(); }
        // The heightmap's texture, or null.
        CTexture* getHeightmapTexture() const;
        // The texture of procedural texture slot index, or null.
        CTexture* getProceduralTextureOf(std::uint32_t index) const;

    private:
        void _place(CTerrainSurface* face, CTerrainNode* parent, std::uint32_t childIndex, const SVec3DD& uvCentre,
                    double uvHalfSize);
        void _createMaterialInstance();
        CPlanetSurface* _getPlanetSurface() const;
        CTerrainPatchPool* _getPatchPool() const;
        // True while the node is registered with its face's node pool.
        bool _belongsToPool() const;
        STerrainNodePlace _getPlace() const;
        void _releaseTextures();
        void _bindTextures();

        CWeakPtr<CTerrainSurface> m_face;
        CWeakPtr<CTerrainNode> m_parent;
        std::uint64_t m_id = 0;
        std::uint32_t m_childIndex = RootChildIndex;
        bool m_split = false;
        std::uint32_t m_level = 0;
        CRefPtr<CTerrainNode> m_children[4];
        SVec3DD m_uvCentre;
        double m_uvHalfSize = 0.0;
        TerrainSamples::TSampleGrid m_samples;
        std::uint32_t m_size = 0;
        CArray<SVec3DF> m_vertexPositions;
        CRefPtr<CTerrainPatch> m_patch;
        CRefPtr<CCompiledMaterialInstance> m_materialInstance;
        CRefPtr<CObject> m_object;
        CRefPtr<CRenderTargetView> m_heightmap;
        CRefPtr<CRenderTargetView> m_proceduralTextures[ProceduralTextureCount];
        bool m_linked = false;
        SVec3DD m_centre;
        double m_halfSize = 0.0;
        std::int32_t m_indexTable = -1;
        SVec3DF m_cameraTerrainPosition;
        std::uint32_t m_dataState = TerrainDataNone;
        std::uint32_t m_textureState = TerrainTextureNone;
        bool m_splitting = false;
        float m_minimumElevation = 0.0f;
        float m_maximumElevation = 0.0f;
        bool m_wanted = false;
        bool m_selected = false;
        bool m_quadrantFlags[4] = {};
        SVec3DD m_patchCentre;
        CWeakPtr<CTerrainNode> m_referenceNode;
    };
} // namespace Orvane::Engine
