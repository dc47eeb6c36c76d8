#pragma once

#include "ISceneGraph/Pipes/CRenderPipe.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CTerrainGenerator;

    // The GPU side of terrain generation, run first in every frame's offscreen pass: the faces' biome maps,
    // node heights read back over later frames while the CPU does not generate them, and the nodes' normal
    // maps, within a budget of texels and time per frame. Main (rendering) thread only.
    class CTerrainGeneratorPipe : public CRenderPipe
    {
    public:
        // Texels of height and texturing work per frame: one 512 x 512 texture.
        static constexpr std::uint32_t TexelBudget = 0x40000;
        // Seconds of height passes, of readback and of texturing passes per frame.
        static constexpr float TimeBudget = 0.005f;

        // The generator is not held: the terrain manager's outlives the pipe.
        CTerrainGeneratorPipe(CScene* scene, const CNameTag& name, CTerrainGenerator* generator);
        ~CTerrainGeneratorPipe() override = default;

        CTerrainGenerator* getGenerator() const { return m_generator; }

        // One pass each, serving the oldest queued request of its list; the texels rendered (0: none).
        std::uint32_t biomePass();
        std::uint32_t heightPass();
        std::uint32_t texturingPass();
        // Copies finished height readbacks into their requests.
        void readback();

    protected:
        void _renderOffscreen(CCamera* camera) override;

    private:
        CTerrainGenerator* m_generator;
    };
} // namespace Orvane::Engine
