#pragma once

#include "IPlanet/Planets/IPlanetTerrainEvents.h"

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "ISceneGraph/Nodes/CSceneResource.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CCamera;
    class CPlanet;
    class CPlanetSurface;
    // A hook on one planet event: called with its object and the event's node or face, only when both
    // the object and the function are set.
    template <typename TArgument> struct SPlanetEventHandler
    {
        using Function = void (*)(void* object, TArgument* argument);

        void operator()(TArgument* argument) const
        {
            if (m_object != nullptr && m_function != nullptr)
            {
                m_function(m_object, argument);
            }
        }

        void* m_object = nullptr;
        Function m_function = nullptr;
    };

    // The terrain events about one node, in the order of the event operations.
    enum class TPlanetNodeEvent : std::uint32_t
    {
        HeightmapCreated,
        Deleted,
        PatchBuilt,
        Notify,
        IndexTableChanged,
        Linked,
        Unlinked,
        Split,
        Merged,
        Updated,
        Count
    };

    // The terrain events about one face.
    enum class TPlanetSurfaceEvent : std::uint32_t
    {
        RootCreated,
        Updated,
        Count
    };

    // The transform node that places a planet; its surfaces, atmosphere and ring hang under it.
    class CPlanetNode : public CTransformNode
    {
    public:
        CPlanetNode(CScene* scene, CPlanet* planet);

        CPlanet* getPlanet() const { return m_planet; }

    private:
        CPlanet* m_planet;
    };

    // The base of every planet kind: a scene resource owning its planet node, the surfaces attached to it
    // (not counted), its coarse transparent render order and the hooks on the terrain's events, which
    // its surfaces forward here.
    class CPlanet : public CSceneResource, public IPlanetTerrainEvents
    {
    public:
        using NodeEventHandler = SPlanetEventHandler<CTerrainNode>;
        using SurfaceEventHandler = SPlanetEventHandler<CTerrainSurface>;

        // The planet node is registered with the scene's resource manager but linked nowhere: the owner
        // of the planet adds it to the scene.
        CPlanet(CNameTag name, CScene* scene);
        // Takes the node out of its parent; surfaces still attached are left without an owner.
        ~CPlanet() override;
        CPlanet(const CPlanet&) = delete;
        CPlanet& operator=(const CPlanet&) = delete;

        // The events call their handler; kinds that act on the terrain call it after their own work.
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

        // A null surface: CInvalidArgumentException; one that already has a planet (this one included):
        // CInvalidOperationException.
        virtual void attachSurface(CPlanetSurface* surface);
        // A null surface: CInvalidArgumentException; one of another planet: CInvalidOperationException.
        virtual void detachSurface(CPlanetSurface* surface);
        using CEntity::update;
        // Every surface in attach order; true when all of them are complete.
        virtual bool update(CCamera* camera, float dt);
        virtual void updateGroundRelative(CCamera* camera);
        // Distances from a world point: here all about the planet's centre.
        virtual double getAltitude(const SVec3DD& point);
        virtual double getGroundRadius(const SVec3DD& point);
        virtual double getAltitudeAboveSphere(const SVec3DD& point);

        void setNodeEventHandler(TPlanetNodeEvent event, void* object, NodeEventHandler::Function function);
        void setSurfaceEventHandler(TPlanetSurfaceEvent event, void* object, SurfaceEventHandler::Function function);

        CPlanetNode* getNode() const { return m_node.get(); }
        const CArray<CPlanetSurface*>& getSurfaces() const { return m_surfaces; }
        // Written every frame by the planet manager: farthest planets draw first.
        std::int32_t getRenderOrder() const { return m_renderOrder; }
        void setRenderOrder(std::int32_t order) { m_renderOrder = order; }

        // Written by the application from the terrain quality (2.0, 2.5, 3.5 or 6.0): how far each level of the
        // terrain reaches, the surfaces' detail distance at that quality.
        float m_terrainDetailFactor = 2.0f;

    protected:
        double _distanceToCentre(const SVec3DD& point);

    private:
        void _raise(TPlanetNodeEvent event, CTerrainNode* node) const;
        void _raise(TPlanetSurfaceEvent event, CTerrainSurface* face) const;

        CRefPtr<CPlanetNode> m_node;
        CArray<CPlanetSurface*> m_surfaces;
        std::int32_t m_renderOrder = 0;
        NodeEventHandler m_nodeHandlers[static_cast<std::uint32_t>(TPlanetNodeEvent::Count)];
        SurfaceEventHandler m_surfaceHandlers[static_cast<std::uint32_t>(TPlanetSurfaceEvent::Count)];
    };
} // namespace Orvane::Engine
