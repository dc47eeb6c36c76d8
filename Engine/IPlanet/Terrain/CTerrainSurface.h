#pragma once

#include "IPlanet/Terrain/TerrainFaceGeometry.h"

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"
#include "ISceneGraph/Nodes/CSceneResource.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CBoundedNode;
    class CPlanetSurface;
    class CRenderTargetView;
    class CTerrainNode;
    class CTerrainGenerator;
    class CTerrainNodeManager;
    class CTexture;

    // One of the six cube faces of a planet surface: the root of its quadtree, the face's geometry and
    // level-of-detail tables, the scene node the node objects hang under and an optional biome map. Every
    // frame it turns the camera into face coordinates and runs the quadtree's passes. Main thread only.
    class CTerrainSurface : public CSceneResource
    {
    public:
        static constexpr std::uint32_t DefaultMaxDepth = 10;
        static constexpr std::uint32_t UVSetCount = 4;

        // The node pool gives the patch size (CInternalErrorException unless odd and 2^k + 1).
        CTerrainSurface(CPlanetSurface* planetSurface, const CString& name, CTerrainNodeManager* nodePool,
                        std::uint32_t faceId, float radius);
        ~CTerrainSurface() override;
        CTerrainSurface(const CTerrainSurface&) = delete;
        CTerrainSurface& operator=(const CTerrainSurface&) = delete;

        virtual void computeLodDistances();
        // "Surface %x node counts: ..." in the main log.
        virtual void logNodeCounts();
        virtual void createRoot();
        using CEntity::update;
        // True when every node of the face has its data generated and its patch built and textured, and the
        // next frame, for the same camera, would change nothing.
        virtual bool update(const SVec3DD& cameraWorld, float dt);
        // CInvalidArgumentException for an angle outside [0, 1].
        virtual void setCullingParameters(bool horizonCulling, float angle, float occluderRadius);
        virtual bool boxToTerrain(const SBox3DD& box, SBox3DD& output);
        virtual bool worldToTerrain(const SVec3DD& point, SVec3DD& output);
        virtual bool terrainToWorld(const SVec3DD& terrain, SVec3DD& output);
        virtual bool toggleFlag();
        virtual void collectNodes(CArray<CTerrainNode*>& output);
        virtual void validate();
        virtual void queryBox(const SBox3DD& box, CArray<std::uint32_t> indices);

        void setReferenceFace(CTerrainSurface* face) { m_referenceFace = face; }
        // CInvalidArgumentException above 3.
        std::int32_t getUVSetId(std::uint32_t index) const;
        void setUVSetId(std::uint32_t index, std::int32_t id);

        CPlanetSurface* getPlanetSurface() const { return m_planetSurface.get(); }
        CTerrainNodeManager* getNodePool() const { return m_nodePool.get(); }
        // The terrain generator of the node pool's terrain manager, or null.
        CTerrainGenerator* getGenerator() const;
        CTerrainNode* getRoot() const { return m_root.get(); }
        CBoundedNode* getNode() const { return m_node.get(); }
        CTerrainSurface* getReferenceFace() const { return m_referenceFace.get(); }
        CRenderTargetView* getBiomeMap() const { return m_biomeMap.get(); }
        CTexture* getBiomeMapTexture() const;
        std::uint32_t getSize() const { return m_size; }
        std::uint32_t getMaxDepth() const { return m_maxDepth; }
        void setMaxDepth(std::uint32_t depth) { m_maxDepth = depth; }
        std::uint32_t getFaceId() const { return m_faceId; }
        float getEdgeLength() const { return m_edgeLength; }
        float getRadius() const { return m_radius; }
        bool getHorizonCulling() const { return m_horizonCulling; }
        float getAngle() const { return m_angle; }
        float getOccluderRadius() const { return m_occluderRadius; }
        TTerrainTransformType getTransformType() const { return m_transformType; }
        void setTransformType(TTerrainTransformType type) { m_transformType = type; }
        const SVec2DF& getElevationRange() const { return m_elevationRange; }
        void setElevationRange(const SVec2DF& range) { m_elevationRange = range; }
        std::int32_t getFractalLevel() const { return m_fractalLevel; }
        void setFractalLevel(std::int32_t level) { m_fractalLevel = level; }
        bool getFlag() const { return m_flag; }
        const STerrainLodTables& getLodTables() const { return m_tables; }

    private:
        CWeakPtr<CPlanetSurface> m_planetSurface;
        // Not owned: the terrain manager's. Weak, so a face outliving the terrain manager does not reach it.
        CWeakPtr<CTerrainNodeManager> m_nodePool;
        CRefPtr<CTerrainNode> m_root;
        std::uint32_t m_size = 0;
        CRefPtr<CBoundedNode> m_node;
        std::uint32_t m_maxDepth = DefaultMaxDepth;
        bool m_flag = false;
        std::uint32_t m_faceId;
        float m_edgeLength;
        float m_radius;
        bool m_horizonCulling = true;
        float m_angle = 0.0f;
        float m_occluderRadius = 0.0f;
        TTerrainTransformType m_transformType = TTerrainTransformType::Planar;
        SVec2DF m_elevationRange{0.0f, 1.0f};
        std::int32_t m_uvSets[UVSetCount] = {-1, -1, -1, -1};
        std::int32_t m_fractalLevel = -1;
        STerrainLodTables m_tables;
        CWeakPtr<CTerrainSurface> m_referenceFace;
        CRefPtr<CRenderTargetView> m_biomeMap;
    };
} // namespace Orvane::Engine
