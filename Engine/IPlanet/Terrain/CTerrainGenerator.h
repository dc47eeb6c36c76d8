#pragma once

#include "IPlanet/Materials/CCompiledPlanetLayeredMaterial.h"

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/C3DRenderResource.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Orvane::Engine
{
    class CCompiledMaterial;
    class CPlanetSurface;
    class CRenderTargetView;
    class CTerrainNode;
    class CTerrainSurface;
    class CTextureDataView;

    enum TTerrainGenRequestState : std::int32_t
    {
        TerrainGenCancelled = 0,
        TerrainGenQueued = 1,
        TerrainGenInProgress = 2,
        TerrainGenAwaitingReadback = 3,
        TerrainGenDone = 4,
    };

    // What places a node's sample grid, copied off the node on the main thread.
    struct STerrainPatchPlace
    {
        std::uint32_t m_patchSize = 0;
        float m_edgeLength = 0.0f;
        std::uint32_t m_faceId = 0;
        SVec3DD m_centre;
        double m_halfSize = 0.0;
        SVec3DD m_uvCentre;
        double m_uvHalfSize = 0.0;

        static STerrainPatchPlace of(const CTerrainNode& node);
        // The whole face of a terrain surface, as its root node covers it.
        static STerrainPatchPlace ofFace(const CTerrainSurface& face);
        // The six vectors of the place. With the check: CInvalidOperationException "Surface size should be
        // power of 2 plus 1\n" unless (patch size + 3) mod 4 is 0.
        SPatchFrame computeFrame(bool checkSize = true) const;
    };

    // One height or texturing request. Workers read only the fields filled at queue time and write `m_data`;
    // the node is touched on the main thread alone.
    struct STerrainGenRequest
    {
        CTerrainNode* m_node = nullptr;
        // Grid edge: the patch size + 2 for heights; the node's heightmap width (or 0) for texturing.
        std::uint32_t m_size = 0;
        std::unique_ptr<float[]> m_data;
        std::int32_t m_state = TerrainGenQueued;
        CRefPtr<CRenderTargetView> m_heightTarget;
        CRefPtr<CTextureDataView> m_readbackView;
        CRefPtr<CCompiledMaterial> m_material;
        STerrainPatchPlace m_place;
        std::uint32_t m_level = 0;
        // A worker has it in hand: the harvest leaves it in the list until the worker lets go.
        bool m_held = false;
    };

    struct SSurfaceGenRequest
    {
        CTerrainSurface* m_surface = nullptr;
        std::int32_t m_state = TerrainGenQueued;
    };

    // The queue between the terrain quadtree and the producers of its data: height requests of nodes,
    // texturing requests of nodes and biome requests of faces. Heights are computed on the kernel's thread
    // pool with CPU generation, else by the GPU pipe, which also serves the other two kinds. The harvest hands
    // finished work back to the nodes once a frame. Queue, cancel and harvest run on the main thread.
    class CTerrainGenerator : public C3DRenderResource
    {
    public:
        // Samples a generated grid reaches past its patch on every side.
        static constexpr double Border = 1.5;

        CTerrainGenerator(CNameTag name, C3DRenderer* renderer, bool useCPUGeneration);
        // Stops taking requests and waits for the pool items in flight.
        ~CTerrainGenerator() override;
        CTerrainGenerator(const CTerrainGenerator&) = delete;
        CTerrainGenerator& operator=(const CTerrainGenerator&) = delete;

        virtual void queueHeightRequest(CTerrainNode* node);
        virtual void queueSurfaceRequest(CTerrainSurface* surface);
        virtual void queueTextureRequest(CTerrainNode* node);
        virtual void cancelRequests(CTerrainNode* node);
        virtual void cancelSurfaceRequests(CTerrainSurface* surface);
        virtual void cancelTextureRequests(CTerrainNode* node);
        virtual void _onNodeUpdated(CTerrainNode*) {}
        virtual void _onTerrainSurfaceUpdated(CTerrainSurface*) {}
        virtual void _onPlanetSurfaceUpdated(CPlanetSurface*) {}
        // Delivers done requests to their nodes and frees the cancelled ones no worker holds.
        virtual bool update();

        bool usesCPUGeneration() const { return m_useCPUGeneration; }
        // Pool items that may compute heights at once (the processor count unless set).
        void setWorkerLimit(std::uint32_t limit);
        std::uint32_t getWorkerLimit() const { return m_workerLimit; }

        // The lists and their states are guarded by this lock.
        std::recursive_mutex& getLock() { return m_lock; }
        CArray<STerrainGenRequest*>& getHeightRequests() { return m_heightRequests; }
        CArray<STerrainGenRequest*>& getTextureRequests() { return m_textureRequests; }
        CArray<SSurfaceGenRequest*>& getSurfaceRequests() { return m_surfaceRequests; }

        // The compiled material of the node's planet surface, or null.
        static CCompiledMaterial* getMaterialOf(const CTerrainNode* node);
        static CCompiledMaterial* getMaterialOf(const CTerrainSurface* surface);

    private:
        // One pool item: computes the oldest queued height request until none is left.
        void _work(std::uint32_t slot);
        void _startWorker();
        static void _free(STerrainGenRequest* request);
        static void _harvestList(CArray<STerrainGenRequest*>& list, bool heights);

        std::recursive_mutex m_lock;
        bool m_useCPUGeneration;
        CArray<STerrainGenRequest*> m_heightRequests;
        CArray<STerrainGenRequest*> m_textureRequests;
        CArray<SSurfaceGenRequest*> m_surfaceRequests;
        std::uint32_t m_workerLimit = 1;
        std::uint32_t m_inFlight = 0;
        // Bit k: slot k has an item in flight.
        std::uint64_t m_busySlots = 0;
        bool m_stopping = false;
        std::condition_variable_any m_idle;
    };
} // namespace Orvane::Engine
