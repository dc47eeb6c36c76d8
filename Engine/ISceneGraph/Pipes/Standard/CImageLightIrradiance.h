#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CTexture.h"

#include <cstdint>
#include <vector>

namespace Orvane::Engine
{
    class C3DRenderer;
    class CRenderableCubeTextureProxy;

    // The diffuse half of an image light, integrated once per probe contents instead of in every pixel: a small
    // cube whose texel in direction n holds the mean of the probe over the image light's cosine-weighted sample
    // set about n (the frame about n and the mip level taken as the light pass takes them). Made again when the
    // probe has been drawn into since, or the sample count or mip bias changed.
    class CImageLightIrradiance
    {
    public:
        static constexpr std::uint32_t Size = 32;

        CImageLightIrradiance() = default;
        ~CImageLightIrradiance();
        CImageLightIrradiance(const CImageLightIrradiance&) = delete;
        CImageLightIrradiance& operator=(const CImageLightIrradiance&) = delete;

        // The program and states, from the renderer's shader library.
        void create(C3DRenderer* renderer);
        // The cube of the image light in that slot (one per light drawn in a frame) for this probe, sample count
        // and bias, drawn first when out of date (binding its faces as render targets); null without the program.
        CTexture* update(std::uint32_t slot, CTexture* probe, const CArray<SVec2DF>& samples, std::uint32_t count,
                         float weight);
        // The cube of a slot as last made; null before.
        CTexture* getCube(std::uint32_t slot) const;
        // How many times a cube has been drawn.
        std::uint32_t getUpdateCount() const { return m_updates; }
        void release();
        // The samples, and each one's angle about the normal (2 pi times its second number) as its cosine and sine,
        // which a program would otherwise work out for every pixel, into the constants given; either may be null.
        static void setSampleConstants(CShaderConstant* randomNumbers, CShaderConstant* angles,
                                       const CArray<SVec2DF>& samples);

    private:
        struct SEntry
        {
            CRefPtr<CRenderableCubeTextureProxy> m_cube;
            // What the cube was made from.
            CRefPtr<CTexture> m_probe;
            std::uint32_t m_probeGeneration = 0;
            std::uint32_t m_count = 0;
            float m_weight = 0.0f;
        };

        void _draw(SEntry& entry, const CArray<SVec2DF>& samples);

        C3DRenderer* m_renderer = nullptr;
        CRefPtr<CShaderTechnique> m_technique;
        CRefPtr<CBlendStateBlock> m_blend;
        CRefPtr<CRasterStateBlock> m_raster;
        CRefPtr<CDepthStencilStateBlock> m_depth;
        std::vector<SEntry> m_entries;
        std::uint32_t m_updates = 0;
    };
} // namespace Orvane::Engine
