#pragma once

#include "IPlanet/Materials/CCompiledPlanetMaterial.h"

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec4DF.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CPlanetHeightGenerator;
    class CRenderTargetView;
    class CShaderTechnique;
    class CTexture;

    // Where a terrain patch lies: in the planet's map space and on the planet's unit cube.
    struct SPatchFrame
    {
        SVec3DD m_mapOrigin;
        SVec3DD m_mapRight;
        SVec3DD m_mapForward;
        SVec3DD m_planetOrigin;
        SVec3DD m_planetRight;
        SVec3DD m_planetForward;

        // The planet vectors of a width x height grid reaching `border` samples past the patch on every
        // side: sample (j, i) lies at origin + right (j + 0.5) / width + forward (i + 0.5) / height.
        void bordered(std::uint32_t width, std::uint32_t height, double border, SVec3DD& origin, SVec3DD& right,
                      SVec3DD& forward) const;
    };

    // A compiled terrestrial ground: the CPU height program and the GPU passes that generate a patch's
    // heights, normal map and biome map.
    class CCompiledPlanetLayeredMaterial : public CCompiledPlanetMaterial
    {
    public:
        CCompiledPlanetLayeredMaterial(CNameTag name, C3DRenderer* renderer);
        ~CCompiledPlanetLayeredMaterial() override;

        // Heights of a width x height grid (row after row) from the CPU program; zeros without one.
        virtual void generateHeights(float* output, std::uint32_t width, std::uint32_t height, const SPatchFrame& frame,
                                     double border) const;
        // Only the grid's middle and edge lines (inside the border): rows 1 .. height - 2 at columns 1,
        // (width - 1) / 2 and width - 2, then columns 1 .. width - 2 at the same rows; element k of the
        // grid goes to output[stride * k].
        virtual void refineHeights(float* output, std::uint32_t stride, std::uint32_t width, std::uint32_t height,
                                   const SPatchFrame& frame, double border) const;
        // The CPU program at the direction of the position; 0 without a program.
        virtual float getHeight(const SVec3DD& position) const;

        virtual void renderHeights(CRenderTargetView* target, const SPatchFrame& frame, const SVec4DF& scaleOffset,
                                   double border);
        // Normal map of the height texture; `edgeLength` is the patch's edge, `strength` the generator's k.
        virtual void renderNormals(CRenderTargetView* target, CTexture* heightTexture, float edgeLength, int level,
                                   float strength);
        virtual void renderBiome(CRenderTargetView* target, const SPatchFrame& frame);

        // 1.1^min(level - 13, 0) * strength * 0.125.
        static float normalStrength(int level, float strength);

        // Set by the compilation.
        bool m_hasHeight = false;
        bool m_hasBiome = false;
        CRefPtr<CPlanetHeightGenerator> m_heightGenerator;
        CRefPtr<CShaderTechnique> m_heightTechnique;
        CRefPtr<CShaderTechnique> m_normalTechnique;
        CRefPtr<CShaderTechnique> m_biomeTechnique;
        CRefPtr<CTexture> m_layerTableTexture;

    private:
        float _evaluate(const SVec3DD& point) const;
    };
} // namespace Orvane::Engine
