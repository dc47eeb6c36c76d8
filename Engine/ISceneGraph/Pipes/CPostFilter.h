#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/C3DRenderResource.h"
#include "ISceneGraph/Pipes/Components/CGaussianBlur5x5.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C3DRenderer;
    class CRenderTargetView;
    class CShaderConstant;
    class CShaderTechnique;
    class CTexture;

    // A full-screen filter: its inputs drawn through its technique into its output. Filters hold
    // references to all of them. The caller sets the render states. Main thread only.
    class CPostFilter : public C3DRenderResourceNameless
    {
    public:
        ~CPostFilter() override;
        CPostFilter(const CPostFilter&) = delete;
        CPostFilter& operator=(const CPostFilter&) = delete;

        // Draws the filter. An input list shorter than the kind needs throws from the array at the
        // first missing element; passes already drawn stay drawn.
        virtual void apply() = 0;

        const CArray<CRefPtr<CTexture>>& getInputs() const { return m_inputs; }
        CRenderTargetView* getOutput() const { return m_output.get(); }
        CShaderTechnique* getTechnique() const { return m_technique.get(); }

    protected:
        CPostFilter(C3DRenderer* renderer, CShaderTechnique* technique, CRenderTargetView* output);

        CArray<CRefPtr<CTexture>> m_inputs;
        CRefPtr<CRenderTargetView> m_output;
        CRefPtr<CShaderTechnique> m_technique;
    };

    // Star streaks: m_passCount streaks, each three passes long along the direction turned a further
    // 1/n of a circle, summed by a four-texture composite. Needs max(n + 1, 4) work targets.
    class CStreakPostFilter : public CPostFilter
    {
    public:
        CStreakPostFilter(C3DRenderer* renderer, CShaderTechnique* streakTechnique,
                          CShaderTechnique* compositeTechnique, CTexture* source, CRenderTargetView* output,
                          const CArray<CRefPtr<CRenderTargetView>>& workTargets);

        void apply() override;

        const CArray<CRefPtr<CRenderTargetView>>& getWorkTargets() const { return m_workTargets; }
        CShaderTechnique* getCompositeTechnique() const { return m_compositeTechnique.get(); }

        SVec2DF m_direction{1.0f, 0.0f};
        float m_attenuation = 0.85f;
        float m_intensity = 0.5f;
        std::uint32_t m_passCount = 4;

    private:
        void _streakPass(CTexture* source, CRenderTargetView* target, const SVec2DF& offset, std::int32_t iteration);
        void _compositePass();

        CShaderConstant* m_texelOffset = nullptr;
        CShaderConstant* m_iteration = nullptr;
        CShaderConstant* m_attenuationConstant = nullptr;
        CShaderConstant* m_intensityScale = nullptr;
        CRefPtr<CShaderTechnique> m_compositeTechnique;
        CArray<CRefPtr<CRenderTargetView>> m_workTargets;
        CShaderConstant* m_numTextures = nullptr;
    };

    // Bloom, lens flare and screen dirt in one pass. The bloom is read through a blur axis's taps (by
    // default a single unit tap: the bloom as it is), so that a blur's last axis and the combine are one pass.
    class CCombineFlareAndBloomFilter : public CPostFilter
    {
    public:
        CCombineFlareAndBloomFilter(C3DRenderer* renderer, CShaderTechnique* technique, CTexture* bloom,
                                    CTexture* flare, CTexture* dirt, CRenderTargetView* output);

        void apply() override;

        CGaussianBlur5x5::SKernel m_bloomKernel;

    private:
        std::uint32_t m_bloomUnit;
        std::uint32_t m_flareUnit;
        std::uint32_t m_dirtUnit;
        CShaderConstant* m_bloomOffsets;
        CShaderConstant* m_bloomWeights;
    };

    // The scene blurred along the velocity texture, scaled by the measured over the target frame rate.
    class CMotionBlurPostFilter : public CPostFilter
    {
    public:
        CMotionBlurPostFilter(C3DRenderer* renderer, CShaderTechnique* technique, CTexture* scene,
                              CTexture* velocity, CRenderTargetView* output);

        void apply() override;

        // A frame's blur constants: one texel of the scene, and the velocity's scale (the measured frame rate over
        // the target one).
        SVec2DF texelSize() const;
        float velocityScale() const;

        std::uint32_t m_targetFPS = 120;

    private:
        std::uint32_t m_sceneUnit;
        std::uint32_t m_velocityUnit;
        CShaderConstant* m_texelSize = nullptr;
        CShaderConstant* m_velocityScale = nullptr;
    };
} // namespace Orvane::Engine
