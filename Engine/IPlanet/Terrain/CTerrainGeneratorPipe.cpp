/*
 * Serves the terrain generator's request lists on the GPU, once per offscreen pass. Biome maps are
 * rendered first and outside the budget, then heights unless the CPU makes them, then readbacks,
 * then the nodes' textures. A height request goes from queued through in progress and awaiting
 * readback to done, over several frames if the copy isn't ready; biome and texture requests go
 * straight from in progress to done. The lists and states are shared under the generator's lock,
 * which the passes let go while they render, so a request may be cancelled in the meantime.
 */
#include "IPlanet/Terrain/CTerrainGeneratorPipe.h"

#include "IPlanet/Materials/CCompiledPlanetLayeredMaterial.h"
#include "IPlanet/Materials/CCompiledPlanetProceduralMaterial.h"
#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Terrain/CTerrainGenerator.h"
#include "IPlanet/Terrain/CTerrainNode.h"
#include "IPlanet/Terrain/CTerrainSurface.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/System/CTimer.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureAllocator.h"
#include "IRenderer/3DRenderer/CTextureDataView.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "ISceneGraph/CScene.h"

#include <mutex>

namespace Orvane::Engine
{
    namespace
    {
        // R32G32B32A32_FLOAT.
        constexpr std::uint32_t kHeightFormat = 2;

        // Scans from the front, so the request added first wins as long as the list is kept in
        // order of arrival. Returns null when nothing is queued; requests in other states are
        // stepped over and not removed. The caller must hold the generator's lock.
        template <typename TRequest> TRequest* firstQueued(CArray<TRequest*>& list)
        {
            for (std::uint64_t i = 0; i < list.getSize(); ++i)
            {
                if (list[i]->m_state == TerrainGenQueued)
                {
                    return list[i];
                }
            }
            return nullptr;
        }

        // Sets the final state under the retaken lock, except that a cancellation made while the
        // lock was down stays: overwriting it with done would pass off dropped work as a result.
        template <typename TRequest> void finish(TRequest* request, std::int32_t state)
        {
            if (request->m_state != TerrainGenCancelled)
            {
                request->m_state = state;
            }
        }

        CCompiledPlanetLayeredMaterial* layered(CCompiledMaterial* material)
        {
            return dynamic_cast<CCompiledPlanetLayeredMaterial*>(material);
        }
    } // namespace

    CTerrainGeneratorPipe::CTerrainGeneratorPipe(CScene* scene, const CNameTag& name, CTerrainGenerator* generator)
        : CRenderPipe(scene, name), m_generator(generator)
    {
    }

    void CTerrainGeneratorPipe::_renderOffscreen(CCamera* /*camera*/)
    {
        // Biome maps ignore both budgets. The loop ends on the first pass that returns zero, which
        // means an empty list or a request that rendered nothing; whatever is still queued then
        // waits for the next frame.
        while (biomePass() != 0)
        {
        }
        const bool unlimited = m_scene != nullptr && m_scene->m_updateEverythingNow != 0;
        std::uint32_t texels = 0;
        // Repeats one pass until it returns zero or a budget runs out. The texel count lives
        // outside the lambda and is shared by height and texturing passes, while each run starts
        // its own timer.
        auto run = [&](std::uint32_t (CTerrainGeneratorPipe::*pass)())
        {
            CTimer timer;
            timer.start();
            for (;;)
            {
                // Checked before a pass, not during it, so the last one may overshoot. With 256 x
                // 256 requests of 65536 texels each, four passes reach 262144 and a fifth isn't
                // started; if those were height passes, texturing gets no turn this frame.
                if (texels >= TexelBudget && !unlimited)
                {
                    return;
                }
                const std::uint32_t count = (this->*pass)();
                if (count == 0)
                {
                    return;
                }
                texels += count;
                if (timer.getElapsed() >= TimeBudget && !unlimited)
                {
                    return;
                }
            }
        };
        if (!m_generator->usesCPUGeneration())
        {
            run(&CTerrainGeneratorPipe::heightPass);
            readback();
        }
        run(&CTerrainGeneratorPipe::texturingPass);
    }

    std::uint32_t CTerrainGeneratorPipe::biomePass()
    {
        std::unique_lock lock(m_generator->getLock());
        SSurfaceGenRequest* request = firstQueued(m_generator->getSurfaceRequests());
        if (request == nullptr)
        {
            return 0;
        }
        // Marked before the lock is dropped, so that the next search doesn't pick the same request
        // again.
        request->m_state = TerrainGenInProgress;
        CTerrainSurface* face = request->m_surface;
        const CRefPtr<CCompiledMaterial> material(CTerrainGenerator::getMaterialOf(face));
        std::uint32_t result = 0;
        if (CCompiledPlanetLayeredMaterial* ground = layered(material.get()))
        {
            const SPatchFrame frame = STerrainPatchPlace::ofFace(*face).computeFrame(false);
            const CRefPtr<CRenderTargetView> biome(face->getBiomeMap());
            if (biome)
            {
                lock.unlock();
                ground->renderBiome(biome.get(), frame);
                const CTexture* texture = biome->getTexture();
                result = texture != nullptr ? texture->getWidth() * texture->getDesc().m_height : 0;
                lock.lock();
            }
        }
        // A face without a layered material or a biome map is done as well, with zero texels, so
        // it isn't tried again.
        finish(request, TerrainGenDone);
        return result;
    }

    std::uint32_t CTerrainGeneratorPipe::heightPass()
    {
        std::unique_lock lock(m_generator->getLock());
        STerrainGenRequest* request = firstQueued(m_generator->getHeightRequests());
        if (request == nullptr)
        {
            return 0;
        }
        request->m_state = TerrainGenInProgress;
        const CRefPtr<CCompiledMaterial> material(request->m_material);
        const std::uint32_t size = request->m_size;
        if (CCompiledPlanetLayeredMaterial* ground = layered(material.get()))
        {
            const SPatchFrame frame = request->m_place.computeFrame();
            C3DRenderer* renderer = getRenderer();
            CRefPtr<CTexture> texture =
                renderer->getTextureAllocator()->acquireTexture(size, size, kHeightFormat, false);
            request->m_heightTarget = renderer->getTextureManager()->createDefaultRenderTargetView(CNameTag(),
                                                                                                 texture.get());
            request->m_readbackView =
                renderer->getTextureManager()->createTextureDataView(CNameTag(), STextureDataViewDesc(), texture.get());
            // Held here too: the request may be cancelled while the lock is down.
            const CRefPtr<CRenderTargetView> target = request->m_heightTarget;
            const CRefPtr<CTextureDataView> view = request->m_readbackView;
            lock.unlock();
            ground->renderHeights(target.get(), frame, SVec4DF(0.0f, 0.0f, 0.0f, 0.0f), CTerrainGenerator::Border);
            // The copy has to start after the heights are drawn into the same texture. Its
            // completion is polled by readback, so this pass doesn't wait for it.
            view->startReadback();
            lock.lock();
            texture = nullptr;
        }
        finish(request, TerrainGenAwaitingReadback);
        return size * size;
    }

    void CTerrainGeneratorPipe::readback()
    {
        std::lock_guard lock(m_generator->getLock());
        CTimer timer;
        timer.start();
        CArray<STerrainGenRequest*>& requests = m_generator->getHeightRequests();
        const std::uint64_t count = requests.getSize();
        for (std::uint64_t i = 0; i < count; ++i)
        {
            STerrainGenRequest* request = requests[i];
            if (request->m_state != TerrainGenAwaitingReadback)
            {
                continue;
            }
            if (!request->m_readbackView)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid request texture\n");
            }
            if (!request->m_readbackView->isReadbackDone())
            {
                continue;
            }
            const CRefPtr<C2DImage> image = request->m_readbackView->readImage();
            const std::uint32_t size = request->m_size;
            // The copy below reads size * size texels, so an image of other dimensions would be
            // read out of bounds or with its rows shifted.
            if (!image || image->getWidth() != size || image->getHeight() != size)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid geometry heightmap resolution\n");
            }
            auto* texels = reinterpret_cast<float*>(image->getPixels());
            if (CCompiledPlanetLayeredMaterial* ground = layered(request->m_material.get()))
            {
                const CPlanetSurface* surface =
                    request->m_node->getSurface() != nullptr ? request->m_node->getSurface()->getPlanetSurface()
                                                             : nullptr;
                if (surface != nullptr && surface->getDesc().m_refineEdgesOnCPU)
                {
                    ground->refineHeights(texels, 4, size, size, request->m_place.computeFrame(), CTerrainGenerator::Border);
                }
            }
            // Just the first of the four channels is the height: for size 3 the centre sample is j
            // = 4 and comes from texels[16].
            for (std::size_t j = 0; j < std::size_t{size} * size; ++j)
            {
                request->m_data[j] = texels[j * 4];
            }
            request->m_heightTarget = nullptr;
            // Set directly rather than through finish: the state was awaiting readback when tested
            // above, and the lock has been held since.
            request->m_state = TerrainGenDone;
            // Tested after a finished copy, so a call delivers at least one if any is ready. The
            // rest keep their state for the next call. The unlimited mode of _renderOffscreen
            // doesn't lift this limit.
            if (timer.getElapsed() >= TimeBudget)
            {
                break;
            }
        }
    }

    std::uint32_t CTerrainGeneratorPipe::texturingPass()
    {
        std::unique_lock lock(m_generator->getLock());
        STerrainGenRequest* request = firstQueued(m_generator->getTextureRequests());
        if (request == nullptr)
        {
            return 0;
        }
        request->m_state = TerrainGenInProgress;
        const CRefPtr<CCompiledMaterial> material(request->m_material);
        const SPatchFrame frame = request->m_place.computeFrame();
        std::uint32_t result = 0;
        CTerrainNode* node = request->m_node;
        const CPlanetSurface* surface =
            node->getSurface() != nullptr ? node->getSurface()->getPlanetSurface() : nullptr;
        CCompiledPlanetLayeredMaterial* ground = layered(material.get());
        // Layered materials have their heights drawn again into a temporary texture, from which
        // the normals go into the node's own map. This doesn't use the result of the height
        // request, so the two may finish in either order.
        if (ground != nullptr && surface != nullptr && node->getHeightmap() != nullptr)
        {
            const SPlanetSurfaceDesc& desc = surface->getDesc();
            C3DRenderer* renderer = getRenderer();
            CRefPtr<CTexture> heights = renderer->getTextureAllocator()->acquireTexture(
                desc.m_heightmapSize, desc.m_heightmapSize, kHeightFormat, false);
            heights->setAddressMode(TTexAddressMode::Clamp);
            heights->setFilter(TTexFilter::Point);
            CRefPtr<CRenderTargetView> temporary =
                renderer->getTextureManager()->createDefaultRenderTargetView(CNameTag(), heights.get());
            // Held by reference, since the node may drop its heightmap while the lock is down.
            CRefPtr<CRenderTargetView> target(node->getHeightmap());
            const auto level = static_cast<int>(node->getLevel());
            // A flat range would divide by zero: a unit range stands in.
            const float range = desc.m_elevationRange.y - desc.m_elevationRange.x;
            // A range from -100 to 300 is 400 wide and gives 12 / 400 = 0.03; a zero range gives
            // 12.
            const float strength = range != 0.0f ? 12.0f / range : 12.0f;
            lock.unlock();
            ground->renderHeights(temporary.get(), frame, SVec4DF(0.0f, 0.0f, 0.0f, 0.0f), CTerrainGenerator::Border);
            ground->renderNormals(target.get(), heights.get(), static_cast<float>(frame.m_planetRight.length()), level,
                                  strength);
            result = request->m_size * request->m_size;
            lock.lock();
            target = nullptr;
            temporary = nullptr;
            heights = nullptr;
        }
        else if (auto* procedural = dynamic_cast<CCompiledPlanetProceduralMaterial*>(material.get()))
        {
            lock.unlock();
            for (std::uint32_t j = 0; j < CCompiledPlanetProceduralMaterial::EntryCount; ++j)
            {
                // A negative size becomes a huge unsigned number here, but the node creates no
                // texture for such a slot, so the second test skips it.
                const auto size = static_cast<std::uint32_t>(procedural->getEntry(j).m_textureSize);
                // A node without the slot's texture (a renderer without a texture pool) has nothing to fill.
                if (size == 0 || node->getProceduralTexture(j) == nullptr)
                {
                    continue;
                }
                procedural->renderTexture(node, node->getProceduralTexture(j), j, frame.m_mapOrigin, frame.m_mapRight,
                                          frame.m_mapForward, frame.m_planetOrigin, frame.m_planetRight,
                                          frame.m_planetForward, SVec4DF(0.0f, 0.0f, 0.0f, 0.0f));
                result += size * size;
            }
            lock.lock();
        }
        // Also reached when neither branch applies; the request is then done with nothing drawn,
        // and the zero returned ends the run for this frame.
        finish(request, TerrainGenDone);
        return result;
    }
} // namespace Orvane::Engine
