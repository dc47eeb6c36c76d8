#pragma once

#include "ISceneGraph/Pipes/CPipeManager.h"

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>
#include <memory>

namespace Orvane::Engine
{
    class CTerrainGenerator;
    class CTerrainGeneratorPipe;
    class CTerrainNodeManager;
    class CTerrainPatchPool;

    // The terrain's factory and registry for one scene: one node pool per patch size and one patch pool per
    // vertex grid size, both made on first demand and owned until the manager goes, and the terrain generator. The first one constructed
    // while none is recorded is the process-wide terrain manager. Main thread only.
    class CTerrainManager : public CPipeManager
    {
    public:
        // Grid sizes 0 to 259 have a patch pool slot.
        static constexpr std::uint32_t PatchPoolSlots = 260;

        static constexpr const char* GeneratorName = "_orvane_terrainGenerator";

        // The flag chooses CPU height generation for the generator.
        CTerrainManager(CScene* scene, bool useCPUGeneration);
        ~CTerrainManager() override;
        CTerrainManager(const CTerrainManager&) = delete;
        CTerrainManager& operator=(const CTerrainManager&) = delete;

        // The node pool of the patch size (CInternalErrorException for a size that is not 2^k + 1).
        virtual CTerrainNodeManager* getNodeManager(std::uint32_t patchSize);
        // The per-frame work: the generator's harvest, then every node pool trims its free list once; the
        // harvest's result.
        virtual bool updateTerrain(float dt);
        // A new GPU generation pipe in the scene, registered here; the caller holds its only reference.
        virtual CRefPtr<CTerrainGeneratorPipe> createGeneratorPipe(const CNameTag& name);
        // The patch pool of the grid size (CInvalidArgumentException from 260 on).
        virtual CTerrainPatchPool* getPatchPool(std::uint32_t size);

        static CTerrainManager* getGlobal() { return s_global; }

        const CArray<CTerrainNodeManager*>& getNodeManagers() const { return m_nodePools; }
        CTerrainGenerator* getGenerator() const { return m_generator.get(); }

    private:
        static CTerrainManager* s_global;

        CArray<CTerrainNodeManager*> m_nodePools;
        CRefPtr<CTerrainGenerator> m_generator;
        std::unique_ptr<CTerrainPatchPool> m_patchPools[PatchPoolSlots];
    };
} // namespace Orvane::Engine
