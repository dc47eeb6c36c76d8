#pragma once

#include "IPlanet/Planets/IPlanetTerrainEvents.h"
#include "IPlanet/Planets/SPlanetSurfaceDesc.h"

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"
#include "ISceneGraph/Nodes/CSceneResource.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CCamera;
    class CPlanet;
    class CTerrainPatchPool;
    class CTransformNode;

    // One displaced sphere of a planet (ground, ocean, photosphere, cloud layer): six cube faces of
    // quadtree terrain under a scene node of its own, its description, and the relay of the terrain's
    // events to the planet it is attached to.
    class CPlanetSurface : public CSceneResource, public IPlanetTerrainEvents
    {
    public:
        static constexpr std::uint32_t FaceCount = 6;
        // 2 / sqrt(3): the edge of the cube inscribed in a unit sphere.
        static constexpr float FaceEdgeFactor = 1.1547005f;

        CPlanetSurface(CScene* scene, CNameTag name, CTerrainPatchPool* patchPool);
        ~CPlanetSurface() override;
        CPlanetSurface(const CPlanetSurface&) = delete;
        CPlanetSurface& operator=(const CPlanetSurface&) = delete;

        // Forwarded to the planet's event of the same name; nothing happens without a planet.
        void onNodeHeightmapCreated(CTerrainNode* node) override;
        void onNodeDeleted(CTerrainNode* node) override;
        void onNodePatchBuilt(CTerrainNode* node) override;
        void onNodeNotify(CTerrainNode* node) override;
        void onNodeIndexTableChanged(CTerrainNode* node) override;
        void onNodeLinked(CTerrainNode* node) override;
        void onNodeUnlinked(CTerrainNode* node) override;
        void onNodeSplit(CTerrainNode* node) override;
        void onNodeMerged(CTerrainNode* node) override;
        void onNodeUpdated(CTerrainNode* node) override;
        void onSurfaceRootCreated(CTerrainSurface* face) override;
        void onSurfaceUpdated(CTerrainSurface* face) override;

        // Checks the description (CInvalidArgumentException), keeps a copy and makes the scene node;
        // faces are made when the description asks for them.
        virtual void init(const SPlanetSurfaceDesc& desc);
        // init's checks, for builders that refuse a description before they make its material; a layered
        // material needs a heightmap.
        static void checkDesc(const SPlanetSurfaceDesc& desc, bool layeredMaterial);
        // Elevation at a planet-local position: the layered material's CPU height mapped into the
        // elevation range, 0 for any other material.
        virtual float getHeight(const SVec3DD& position);
        virtual void getTangentOffset(SVec2DF& offset);
        // The displaced surface point along a unit direction (CInvalidArgumentException otherwise).
        virtual void getSurfacePosition(SVec3DD& output, const SVec3DD& direction);
        using CEntity::update;
        // Without a camera the faces get the position of the previous frame. True when every face is
        // generated and built.
        virtual bool update(CCamera* camera, float dt);
        // The faces refine around the ground point under the camera (CInvalidArgumentException for null).
        virtual void updateGroundRelative(CCamera* camera);
        virtual void validate();
        // Every face's nodes in pre-order, faces 0 to 5.
        virtual void collectNodes(CArray<CTerrainNode*>& output);
        // A world position in the frame of the surface's node (unchanged before init).
        virtual void toLocal(SVec3DD& output, const SVec3DD& world);
        // The faces a world box meets, their terrain boxes and ids; both arrays hold six entries.
        virtual std::uint32_t findFaces(const SBox3DD& worldBox, SBox3DD* faceBoxes, std::uint32_t* faceIds);

        // Pairs the surface with another of the same planet (null unpairs), face by face.
        void setReferenceSurface(CPlanetSurface* reference);

        // Rotation of face 0 to 5, facing +X, -X, +Y, -Y, +Z, -Z (its second row); CInvalidArgumentException
        // from 6 on.
        static const SMatrix44F& getFaceMatrix(std::uint32_t face);
        // Null until the faces are made; CInvalidArgumentException from 6 on.
        CTerrainSurface* getFace(std::uint32_t face) const;
        // The surface's name, "_" and the face number.
        CString getFaceName(std::uint32_t face) const;
        // Sets a face's scene node on its cube face (half an edge out along the face's axis, turned by the
        // face matrix) and links it under the surface's node.
        void placeFaceNode(CTransformNode* faceNode, std::uint32_t face);
        // Where the faces refine when asked relative to the ground: the world camera position lowered by
        // the height under it, averaged over four taps 0.1 units around it.
        SVec3DD getGroundRelativePosition(const SVec3DD& cameraWorld);
        // The render order a node object takes from its planet: the planet's order plus this surface's offset.
        std::int32_t getNodeRenderOrder() const;

        CPlanet* getPlanet() const { return m_planet; }
        // Set and cleared by the planet attaching and detaching the surface.
        void _setPlanet(CPlanet* planet) { m_planet = planet; }
        const SPlanetSurfaceDesc& getDesc() const { return m_desc; }
        // The level-0 distance the faces' level-of-detail tables start from on their next update. Not held to
        // init's lower bound: the application lowers it for surfaces that need less detail.
        void setDetailDistance(float distance) { m_desc.m_detailDistance = distance; }
        CTransformNode* getNode() const { return m_node.get(); }
        const SVec3DD& getCameraPosition() const { return m_cameraPosition; }
        CTerrainPatchPool* getPatchPool() const { return m_patchPool; }
        CPlanetSurface* getReferenceSurface() const { return m_referenceSurface; }
        std::uint32_t getRenderOrderOffset() const { return m_renderOrderOffset; }
        void setRenderOrderOffset(std::uint32_t offset) { m_renderOrderOffset = offset; }

    private:
        template <typename TArgument>
        void _forward(void (IPlanetTerrainEvents::*event)(TArgument*), TArgument* argument);
        void _storeCameraPosition(CCamera* camera);
        // Marks the drawn patches that the camera's view cuts (see CTerrainPatch::setCutByView).
        void _markPatchesCutByView(CCamera* camera);
        // Node objects draw in their planet's place among the transparent objects.
        void _setNodeRenderOrder(CTerrainNode* node) const;

        CPlanet* m_planet = nullptr;
        SVec3DD m_cameraPosition;
        CTerrainSurface* m_surfaces[FaceCount] = {};
        CRefPtr<CTransformNode> m_node;
        SPlanetSurfaceDesc m_desc;
        CTerrainPatchPool* m_patchPool = nullptr;
        // Mirrors the description's counted reference.
        CPlanetSurface* m_referenceSurface = nullptr;
        std::uint32_t m_renderOrderOffset = 0;
    };
} // namespace Orvane::Engine
