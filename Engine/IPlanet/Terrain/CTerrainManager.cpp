/*
 * Creates, shares and tears down the objects the terrain of a scene is built from. Lookups return
 * the pool already made for a size or create it on the spot. Teardown runs against the direction
 * of use: node pools first, then the generator they post requests to, then the patch pools their
 * nodes draw from.
 */
#include "IPlanet/Terrain/CTerrainManager.h"

#include "IPlanet/Terrain/CTerrainGenerator.h"
#include "IPlanet/Terrain/CTerrainGeneratorPipe.h"
#include "IPlanet/Terrain/CTerrainNodeManager.h"
#include "IPlanet/Terrain/CTerrainPatchPool.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    CTerrainManager* CTerrainManager::s_global = nullptr;

    CTerrainManager::CTerrainManager(CScene* scene, bool useCPUGeneration) : CPipeManager(scene)
    {
        m_generator = CRefPtr<CTerrainGenerator>::adopt(
            new CTerrainGenerator(CNameTag(GeneratorName), scene != nullptr ? scene->getRenderer() : nullptr,
                                  useCPUGeneration));
        if (s_global == nullptr)
        {
            s_global = this;
        }
    }

    CTerrainManager::~CTerrainManager()
    {
        if (s_global == this)
        {
            s_global = nullptr;
        }
        // The array holds the creation reference of each pool, which release gives up; slots may
        // be null.
        for (std::uint64_t i = 0; i < m_nodePools.getSize(); ++i)
        {
            if (CTerrainNodeManager* pool = m_nodePools[i])
            {
                pool->release();
            }
        }
        m_nodePools.clear();
        // The nodes have cancelled their requests by now.
        m_generator = nullptr;
        // Last, because a node being destroyed may still hand its patch back.
        for (auto& pool : m_patchPools)
        {
            pool.reset();
        }
    }

    CTerrainNodeManager* CTerrainManager::getNodeManager(std::uint32_t patchSize)
    {
        // The array's size stands for no empty slot. A null slot found on the way, the last one if
        // there are several, is reused before the array grows.
        std::uint64_t emptySlot = m_nodePools.getSize();
        for (std::uint64_t i = 0; i < m_nodePools.getSize(); ++i)
        {
            CTerrainNodeManager* pool = m_nodePools[i];
            if (pool == nullptr)
            {
                emptySlot = i;
                continue;
            }
            if (pool->getSize() == patchSize)
            {
                return pool;
            }
        }
        auto* pool = new CTerrainNodeManager(this, m_scene, patchSize);
        if (emptySlot == m_nodePools.getSize())
        {
            m_nodePools.add(pool);
        }
        else
        {
            m_nodePools[emptySlot] = pool;
        }
        return pool;
    }

    bool CTerrainManager::updateTerrain(float dt)
    {
        const bool result = m_generator->update();
        for (std::uint64_t i = 0; i < m_nodePools.getSize(); ++i)
        {
            if (CTerrainNodeManager* pool = m_nodePools[i])
            {
                pool->trim(dt);
            }
        }
        return result;
    }

    CRefPtr<CTerrainGeneratorPipe> CTerrainManager::createGeneratorPipe(const CNameTag& name)
    {
        auto pipe = CRefPtr<CTerrainGeneratorPipe>::adopt(new CTerrainGeneratorPipe(m_scene, name, m_generator.get()));
        pipe->setManager(this);
        return pipe;
    }

    CTerrainPatchPool* CTerrainManager::getPatchPool(std::uint32_t size)
    {
        if (size >= PatchPoolSlots)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Patch pool size is currently not supported\n");
        }
        // The size is itself the index. A grid of 259, the side buildPatch expects for a
        // 257-sample node with skirts, takes the last slot.
        if (!m_patchPools[size])
        {
            m_patchPools[size] = std::make_unique<CTerrainPatchPool>(m_renderer, size);
        }
        return m_patchPools[size].get();
    }
} // namespace Orvane::Engine
