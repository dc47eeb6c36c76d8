/*
 * Keeps height, texture and face requests in three lists under one recursive lock. With CPU
 * generation, queueing a height request may start a pool worker, which takes the first queued one,
 * computes its grid with the lock released and marks it done; update() then copies finished grids
 * into their nodes and frees the requests. Nodes whose material generates nothing are completed at
 * queue time and enter no list. A request carries a material reference and a copied patch place,
 * so workers need nothing from the node. Its node pointer is not counted, so a node's requests
 * must be cancelled before the node goes away.
 */
#include "IPlanet/Terrain/CTerrainGenerator.h"

#include "IPlanet/Materials/CCompiledPlanetProceduralMaterial.h"
#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Terrain/CTerrainNode.h"
#include "IPlanet/Terrain/CTerrainSurface.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/System/CThreadPool.h"
#include "IKernel/System/CTimer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureDataView.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace Orvane::Engine
{
    namespace
    {
        // Planet materials whose CPU program fills height requests.
        const CCompiledPlanetLayeredMaterial* heightMaterial(const CCompiledMaterial* material)
        {
            // A null material casts to null, so a node without a surface or material gets the same
            // answer as one whose material has no heights.
            const auto* layered = dynamic_cast<const CCompiledPlanetLayeredMaterial*>(material);
            return layered != nullptr && layered->m_hasHeight ? layered : nullptr;
        }

        // Procedural ground with at least one texture to render per node.
        bool hasProceduralTextures(const CCompiledMaterial* material)
        {
            const auto* procedural = dynamic_cast<const CCompiledPlanetProceduralMaterial*>(material);
            if (procedural == nullptr)
            {
                return false;
            }
            for (std::uint32_t j = 0; j < CCompiledPlanetProceduralMaterial::EntryCount; ++j)
            {
                if (procedural->getEntry(j).m_textureSize != 0)
                {
                    return true;
                }
            }
            return false;
        }

        // Whether a request of the list for the owner is still queued.
        template <typename TRequest, typename TOwner>
        bool isQueued(const CArray<TRequest*>& list, TOwner* TRequest::*field, const TOwner* owner)
        {
            for (std::uint64_t i = 0; i < list.getSize(); ++i)
            {
                // Only a request still waiting counts as a duplicate. One already in progress or
                // done does not block a new one, so a node can have two requests listed at once.
                // The caller holds the lock.
                if (list[i]->*field == owner && list[i]->m_state == TerrainGenQueued)
                {
                    return true;
                }
            }
            return false;
        }

        // Marks requests instead of removing them, because a worker may be using one at this
        // moment; the harvest frees them later. Every state is overwritten, done included, so a
        // finished but undelivered result is dropped. The caller holds the lock.
        template <typename TRequest, typename TOwner>
        void cancelAll(CArray<TRequest*>& list, TOwner* TRequest::*field, const TOwner* owner)
        {
            for (std::uint64_t i = 0; i < list.getSize(); ++i)
            {
                if (list[i]->*field == owner)
                {
                    list[i]->m_state = TerrainGenCancelled;
                }
            }
        }

    } // namespace

    // Without a surface the patch size stays 0, which computeFrame refuses when its check is on.
    STerrainPatchPlace STerrainPatchPlace::of(const CTerrainNode& node)
    {
        STerrainPatchPlace place;
        if (const CTerrainSurface* face = node.getSurface())
        {
            place.m_patchSize = face->getSize();
            place.m_edgeLength = face->getEdgeLength();
            place.m_faceId = face->getFaceId();
        }
        place.m_centre = node.getCentre();
        place.m_halfSize = node.getHalfSize();
        place.m_uvCentre = node.getUVCentre();
        place.m_uvHalfSize = node.getUVHalfSize();
        return place;
    }

    STerrainPatchPlace STerrainPatchPlace::ofFace(const CTerrainSurface& face)
    {
        STerrainPatchPlace place;
        place.m_patchSize = face.getSize();
        place.m_edgeLength = face.getEdgeLength();
        place.m_faceId = face.getFaceId();
        place.m_halfSize = static_cast<double>(face.getEdgeLength()) * 0.5;
        // Centre 0.5 and half size 0.5 make the map run from 0 to 1 in x and z, the whole face.
        place.m_uvCentre = SVec3DD(0.5, 0.0, 0.5);
        place.m_uvHalfSize = 0.5;
        return place;
    }

    SPatchFrame STerrainPatchPlace::computeFrame(bool checkSize) const
    {
        // Passes sizes that are one more than a multiple of four: 33 gives 36 and passes, 32 gives
        // 35 and raises.
        if (checkSize && (static_cast<std::int32_t>(m_patchSize) + 3) % 4 != 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Surface size should be power of 2 plus 1\n");
        }
        const double half = static_cast<double>(m_edgeLength) * 0.5;
        const SMatrix44D matrix(CPlanetSurface::getFaceMatrix(m_faceId));
        // The corners are laid out around the face's own centre, so the face still has to be moved
        // out from the planet's centre by half an edge along row 1 of its matrix. An edge length
        // of 2 gives a factor of 1.
        const SVec3DD faceCentre = half * SVec3DD(matrix(1, 0), matrix(1, 1), matrix(1, 2));
        const double h = m_halfSize;
        const SVec3DD corners[4] = {SVec3DD(-h, 0.0, -h), SVec3DD(h, 0.0, -h), SVec3DD(h, 0.0, h),
                                    SVec3DD(-h, 0.0, h)};
        SVec3DD placed[4];
        for (int k = 0; k < 4; ++k)
        {
            placed[k] = matrix.transformPoint(corners[k] + m_centre) + faceCentre;
        }
        SPatchFrame frame;
        frame.m_planetOrigin = placed[0];
        // Corners 0 and 1 differ only in x and corners 0 and 3 only in z, so these differences are
        // the patch's two full edges, already turned into the face's orientation.
        frame.m_planetRight = placed[1] - placed[0];
        frame.m_planetForward = placed[3] - placed[0];
        // The same origin-and-edges form in map space. A quarter patch with centre (0.25, 0, 0.25)
        // and half size 0.25 starts at (0, 0, 0) and has edges of length 0.5.
        const double l = m_uvHalfSize;
        frame.m_mapOrigin = m_uvCentre + SVec3DD(-l, 0.0, -l);
        frame.m_mapRight = SVec3DD(2.0 * l, 0.0, 0.0);
        frame.m_mapForward = SVec3DD(0.0, 0.0, 2.0 * l);
        return frame;
    }

    CTerrainGenerator::CTerrainGenerator(CNameTag name, C3DRenderer* renderer, bool useCPUGeneration)
        : C3DRenderResource(renderer, name, CNameTag("CTerrainGenerator")), m_useCPUGeneration(useCPUGeneration),
          m_workerLimit(std::max(1u, CSystem::getProcessorCount()))
    {
    }

    // Pool items capture this object, so it has to outlive them. Setting the stop flag makes a
    // worker leave after its current request, even with others still queued. The wait gives up one
    // level of the recursive lock, so a thread that already holds getLock() must not destroy the
    // generator: the workers could not finish.
    CTerrainGenerator::~CTerrainGenerator()
    {
        {
            std::unique_lock lock(m_lock);
            m_stopping = true;
            m_idle.wait(lock, [this] { return m_inFlight == 0; });
        }
        // With no worker left, requests are freed whatever their state, and nothing more is
        // delivered to nodes.
        for (std::uint64_t i = 0; i < m_heightRequests.getSize(); ++i)
        {
            _free(m_heightRequests[i]);
        }
        for (std::uint64_t i = 0; i < m_textureRequests.getSize(); ++i)
        {
            _free(m_textureRequests[i]);
        }
        for (std::uint64_t i = 0; i < m_surfaceRequests.getSize(); ++i)
        {
            delete m_surfaceRequests[i];
        }
    }

    void CTerrainGenerator::setWorkerLimit(std::uint32_t limit)
    {
        std::lock_guard lock(m_lock);
        // The upper bound matches the 64 bits of m_busySlots, and 0 becomes 1. Lowering the limit
        // stops no running worker; it only holds back new ones.
        m_workerLimit = std::clamp(limit, 1u, 64u);
    }

    // The pointer is borrowed from the planet surface's description. Callers that keep it past the
    // call take their own reference, as the queue methods do.
    CCompiledMaterial* CTerrainGenerator::getMaterialOf(const CTerrainSurface* surface)
    {
        const CPlanetSurface* planetSurface = surface != nullptr ? surface->getPlanetSurface() : nullptr;
        return planetSurface != nullptr ? planetSurface->getDesc().m_material.get() : nullptr;
    }

    CCompiledMaterial* CTerrainGenerator::getMaterialOf(const CTerrainNode* node)
    {
        return getMaterialOf(node->getSurface());
    }

    void CTerrainGenerator::queueHeightRequest(CTerrainNode* node)
    {
        const CRefPtr<CCompiledMaterial> material(getMaterialOf(node));
        // The grid edge is two samples longer than the patch edge: a patch of 33 gives 35 by 35,
        // or 1225 floats.
        const std::uint32_t size = (node->getSurface() != nullptr ? node->getSurface()->getSize() : 0) + 2;
        if (heightMaterial(material.get()) == nullptr)
        {
            // Nothing generates heights: flat ground at once.
            const std::unique_ptr<float[]> zeros(new float[std::size_t{size} * size]());
            // The last two arguments are the bytes of one sample and of one row, 4 and 140 for an
            // edge of 35. The harvest delivers computed heights with this same sequence of calls,
            // so the two places have to change together.
            node->copyData(2, reinterpret_cast<const std::uint8_t*>(zeros.get()), 4, size * 4);
            node->prepareData(CTerrainNode::InheritParentFlag);
            node->prepareData(CTerrainNode::BaseGeometryFlag | CTerrainNode::ApplyHeightsFlag |
                              CTerrainNode::FinishFlag | 4);
            return;
        }
        std::lock_guard lock(m_lock);
        if (isQueued(m_heightRequests, &STerrainGenRequest::m_node, node))
        {
            return;
        }
        auto* request = new STerrainGenRequest();
        request->m_node = node;
        request->m_size = size;
        request->m_data.reset(new float[std::size_t{size} * size]());
        request->m_material = material;
        // The place is copied here, on the queueing thread, so later changes to the node do not
        // reach the request.
        request->m_place = STerrainPatchPlace::of(*node);
        request->m_level = node->getLevel();
        m_heightRequests.add(request);
        // At the limit nothing is lost: a running worker searches the list again before it leaves,
        // and it does so under this same lock. Without CPU generation the request just stays
        // queued.
        if (m_useCPUGeneration && !m_stopping && m_inFlight < m_workerLimit)
        {
            _startWorker();
        }
    }

    void CTerrainGenerator::queueTextureRequest(CTerrainNode* node)
    {
        const CRefPtr<CCompiledMaterial> material(getMaterialOf(node));
        // Either kind of material is enough to need a request; with neither, the node's texturing
        // is finished at once.
        if (heightMaterial(material.get()) == nullptr && !hasProceduralTextures(material.get()))
        {
            node->setTextureState(TerrainTextureDone);
            return;
        }
        std::lock_guard lock(m_lock);
        if (isQueued(m_textureRequests, &STerrainGenRequest::m_node, node))
        {
            return;
        }
        auto* request = new STerrainGenRequest();
        request->m_node = node;
        const CTexture* heightmap = node->getHeightmapTexture();
        // Texture requests get no height buffer and start no worker, as _work searches only the
        // height list. The node must be in the TerrainTextureRequested state by the time of
        // delivery, which is not set here.
        request->m_size = heightmap != nullptr ? heightmap->getWidth() : 0;
        request->m_material = material;
        request->m_place = STerrainPatchPlace::of(*node);
        request->m_level = node->getLevel();
        m_textureRequests.add(request);
    }

    // Unlike the node requests, this one is queued whatever the face's material is. update() does
    // not walk this list; entries still in it at the end are deleted by the destructor.
    void CTerrainGenerator::queueSurfaceRequest(CTerrainSurface* surface)
    {
        std::lock_guard lock(m_lock);
        if (isQueued(m_surfaceRequests, &SSurfaceGenRequest::m_surface, surface))
        {
            return;
        }
        auto* request = new SSurfaceGenRequest();
        request->m_surface = surface;
        m_surfaceRequests.add(request);
    }

    // Once this returns, neither a worker nor the harvest follows the node pointer of the height
    // requests listed so far, even if one is being computed right now.
    void CTerrainGenerator::cancelRequests(CTerrainNode* node)
    {
        std::lock_guard lock(m_lock);
        cancelAll(m_heightRequests, &STerrainGenRequest::m_node, node);
    }

    // Height requests are untouched, so a node that goes away needs cancelRequests as well.
    void CTerrainGenerator::cancelTextureRequests(CTerrainNode* node)
    {
        std::lock_guard lock(m_lock);
        cancelAll(m_textureRequests, &STerrainGenRequest::m_node, node);
    }

    void CTerrainGenerator::cancelSurfaceRequests(CTerrainSurface* surface)
    {
        std::lock_guard lock(m_lock);
        cancelAll(m_surfaceRequests, &SSurfaceGenRequest::m_surface, surface);
    }

    void CTerrainGenerator::_free(STerrainGenRequest* request)
    {
        delete request;
    }

    // Runs with the lock held by the caller. The first pass delivers done requests, the second
    // frees and compacts.
    void CTerrainGenerator::_harvestList(CArray<STerrainGenRequest*>& list, bool heights)
    {
        for (std::uint64_t i = 0; i < list.getSize(); ++i)
        {
            STerrainGenRequest* request = list[i];
            if (request->m_state == TerrainGenDone)
            {
                CTerrainNode* node = request->m_node;
                if (heights)
                {
                    if (!request->m_data)
                    {
                        ORVANE_RAISE(CInvalidOperationException, "Invalid terrain generator buffer\n");
                    }
                    node->copyData(2, reinterpret_cast<const std::uint8_t*>(request->m_data.get()), 4,
                                   request->m_size * 4);
                    node->prepareData(CTerrainNode::InheritParentFlag);
                    node->prepareData(CTerrainNode::BaseGeometryFlag | CTerrainNode::ApplyHeightsFlag |
                                      CTerrainNode::FinishFlag | 4);
                    // Purely diagnostic, since the heights are already delivered: it logs the
                    // nearest ancestor that is not split and stops there.
                    for (CTerrainNode* up = node->getParent(); up != nullptr; up = up->getParent())
                    {
                        if (!up->isSplit())
                        {
                            logPrint("  *** parent %x, %d isn't split ***\n",
                                     static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(up)),
                                     static_cast<int>(up->getLevel()));
                            break;
                        }
                    }
                }
                else
                {
                    // Raised before the request changes state, so it stays listed as done.
                    if (node->getTextureState() != TerrainTextureRequested)
                    {
                        ORVANE_RAISE(CInvalidOperationException, "Invalid terrain node's texturing state\n");
                    }
                    node->setTextureState(TerrainTextureDone);
                }
                // A delivered request takes the cancelled state so that the pass below frees it
                // and no later harvest delivers it again.
                request->m_state = TerrainGenCancelled;
            }
        }
        // Freed apart from the delivery, so a delivery that throws leaves the list whole. A request a worker
        // still holds stays until the worker lets go of it.
        std::uint64_t kept = 0;
        for (std::uint64_t i = 0; i < list.getSize(); ++i)
        {
            STerrainGenRequest* request = list[i];
            if (request->m_state == TerrainGenCancelled && !request->m_held)
            {
                // The request's material reference is dropped here too, on the harvesting thread
                // and not on a worker.
                _free(request);
                continue;
            }
            // Survivors move down in place and keep their order, so the oldest request is still
            // found first. Workers hold the request's pointer, not its index, so the shift does
            // not disturb them.
            list[kept++] = request;
        }
        list.setSize(kept);
    }

    bool CTerrainGenerator::update()
    {
        // Held through both deliveries, so workers wait meanwhile. As the lock is recursive, a
        // node may queue or cancel requests from inside its delivery on this thread.
        std::lock_guard lock(m_lock);
        _harvestList(m_heightRequests, true);
        _harvestList(m_textureRequests, false);
        return true;
    }

    // Takes the lowest free slot: with slots 0, 1 and 3 busy it picks 2. The caller must hold the
    // lock.
    void CTerrainGenerator::_startWorker()
    {
        std::uint32_t slot = 0;
        while (slot < 64 && (m_busySlots & (std::uint64_t{1} << slot)) != 0)
        {
            ++slot;
        }
        // The constructor's limit is the processor count without an upper bound, so the slots can
        // run out first. The request then waits for a worker already running.
        if (slot == 64)
        {
            return;
        }
        // Booked before the item is handed over, because _work clears both the bit and the count
        // when it ends.
        m_busySlots |= std::uint64_t{1} << slot;
        ++m_inFlight;
        // A refused item never reaches _work, so its booking must be undone here; a leftover count
        // would keep the destructor waiting forever.
        if (!queueThreadPoolWork([this, slot] { _work(slot); }))
        {
            // The next queue call tries again.
            m_busySlots &= ~(std::uint64_t{1} << slot);
            --m_inFlight;
        }
    }

    void CTerrainGenerator::_work(std::uint32_t slot)
    {
        logPrint("Starting terrain generator thread\n");
        std::unique_lock lock(m_lock);
        for (;;)
        {
            STerrainGenRequest* request = nullptr;
            // Searching from the front serves requests in queue order. The stop flag ends the
            // search early and leaves the rest queued.
            for (std::uint64_t i = 0; !m_stopping && i < m_heightRequests.getSize(); ++i)
            {
                if (m_heightRequests[i]->m_state == TerrainGenQueued)
                {
                    request = m_heightRequests[i];
                    break;
                }
            }
            if (request == nullptr)
            {
                logPrint("Stopping terrain generator thread\n");
                m_busySlots &= ~(std::uint64_t{1} << slot);
                --m_inFlight;
                // Notifying with the lock still held keeps the destructor from passing its wait
                // and destroying m_idle during this call.
                m_idle.notify_all();
                return;
            }
            request->m_state = TerrainGenInProgress;
            // Set before the lock is released, so a cancel during the computation cannot get the
            // request freed while its buffer is being written.
            request->m_held = true;
            // Read for the log while the lock is held, since the list may change afterwards. It
            // counts listed requests in any state.
            const auto listed = static_cast<unsigned int>(m_heightRequests.getSize());
            lock.unlock();

            const std::uint32_t size = request->m_size;
            std::fill(request->m_data.get(), request->m_data.get() + std::size_t{size} * size, 0.0f);
            if (const CCompiledPlanetLayeredMaterial* material = heightMaterial(request->m_material.get()))
            {
                // Nothing may leave the pool item: a failed frame check leaves the heights at zero.
                try
                {
                    const SPatchFrame frame = request->m_place.computeFrame();
                    CTimer timer;
                    timer.start();
                    material->generateHeights(request->m_data.get(), size, size, frame, CTerrainGenerator::Border);
                    logPrint("#%u: Patch level %u gen time on cpu (%u): %.3f ms\n", slot, request->m_level, listed,
                             static_cast<double>(timer.getElapsed()) * 1000.0);
                }
                catch (const CException& error)
                {
                    logPrint("%s", error.getMessage().getBuffer());
                    // The generator may have filled part of the grid before it threw. Clearing it
                    // means the node gets flat ground, since the request still ends as done.
                    std::fill(request->m_data.get(), request->m_data.get() + std::size_t{size} * size, 0.0f);
                }
                catch (const std::exception& error)
                {
                    logPrint("%s\n", error.what());
                    std::fill(request->m_data.get(), request->m_data.get() + std::size_t{size} * size, 0.0f);
                }
            }

            lock.lock();
            // A request cancelled during the computation has to stay cancelled, or the harvest
            // would deliver to a node that may be gone.
            if (request->m_state != TerrainGenCancelled)
            {
                request->m_state = TerrainGenDone;
            }
            // Released in the same locked section that sets the state. From the next unlock on,
            // the harvest may free the request, so it must not be used after this.
            request->m_held = false;
        }
    }
} // namespace Orvane::Engine
