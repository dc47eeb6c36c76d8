#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IRenderer/3DRenderer/C3DRenderResource.h"

#include <cstdint>
#include <initializer_list>
#include <utility>

namespace Orvane::Engine
{
    class CBlendStateBlock;
    class CCamera;
    class CDepthStencilStateBlock;
    class CRasterStateBlock;
    class CRenderTargetView;
    class CShaderConstant;
    class CShaderTechnique;
    class CTexture;

    // A tiling N x N water surface: a displacement map and the normal map derived from it, float render
    // targets that materials sample. The displacement texel holds (x offset, height, z offset, 0) of the
    // grid point at (column, row); the normal texel the unit normal in the same frame (y up) and 0.
    // Targets are given (a slice of the owner's array, or a whole target) or made here. Kinds fill the
    // displacement; the base renders the normal map. Main (rendering) thread only.
    class CFluidSpectrum : public C3DRenderResource
    {
    public:
        static constexpr std::int32_t GridSize = 256;

        // A null view makes an own target (name + "_dispMap" or "_normalMap": N x N RGBA32F with its mip
        // chain, wrapped, trilinear, slice -1); a given view is used as it is, at the given slice.
        CFluidSpectrum(C3DRenderer* renderer, CNameTag name, float patchSize, CRenderTargetView* displacement,
                       std::int32_t displacementSlice, CRenderTargetView* normals, std::int32_t normalSlice);
        ~CFluidSpectrum() override;
        CFluidSpectrum(const CFluidSpectrum&) = delete;
        CFluidSpectrum& operator=(const CFluidSpectrum&) = delete;

        // Advances the time, wrapping at 1024 s.
        virtual void update(float dt);
        // Renders the normal map from the displacement map. The camera is not used.
        virtual void render(CCamera* camera);
        // One pass writing lerp(source0, source1, factor) into the destination.
        virtual void interpolate(CTexture* source0, CTexture* source1, float factor, CRenderTargetView* destination);

        std::int32_t getGridSize() const { return m_gridSize; }
        float getPatchSize() const { return m_patchSize; }
        float getTime() const { return m_time; }
        void setTime(float time) { m_time = time; }
        CRenderTargetView* getDisplacementView() const { return m_displacement.get(); }
        std::int32_t getDisplacementSlice() const { return m_displacementSlice; }
        CRenderTargetView* getNormalView() const { return m_normals.get(); }
        std::int32_t getNormalSlice() const { return m_normalSlice; }

        // Settings the owner writes after creation: the normal-map scale ("g_scale") and the factor of
        // the time handed to the shaders.
        float m_normalScale = 1.0f;
        float m_timeScale = 1.0f;

    protected:
        // Binds the pass states, white, the target alone; runs the technique over the textures named;
        // leaves the default targets bound.
        void _drawPass(CShaderTechnique* technique, CRenderTargetView* target,
                       std::initializer_list<std::pair<const char*, CTexture*>> textures);
        void _bindStates();

        std::int32_t m_gridSize = GridSize;
        float m_patchSize;
        float m_time = 0.0f;
        CRefPtr<CRenderTargetView> m_displacement;
        std::int32_t m_displacementSlice;
        CRefPtr<CRenderTargetView> m_normals;
        std::int32_t m_normalSlice;
        CRefPtr<CBlendStateBlock> m_blendState;
        CRefPtr<CDepthStencilStateBlock> m_depthState;
        CRefPtr<CRasterStateBlock> m_rasterState;
        CRefPtr<CShaderTechnique> m_normalMapTechnique;
        CShaderConstant* m_normalMapDimension = nullptr;
        CShaderConstant* m_normalMapScale = nullptr;
        CShaderConstant* m_normalMapSlice = nullptr;
        CRefPtr<CShaderTechnique> m_interpolateTechnique;
        CShaderConstant* m_interpolateFactor = nullptr;
    };
} // namespace Orvane::Engine
