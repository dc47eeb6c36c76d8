#pragma once

#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"

#include <array>
#include <cstdint>

namespace Orvane::Engine
{
    class CBlendStateBlock;
    class CDepthStencilStateBlock;
    class CRasterStateBlock;
    class CRenderTargetView;
    class CShaderConstant;
    class CShaderTechnique;
    class CTexture;
    struct SRenderPipelineConfig;

    // Morphological anti-aliasing of its children's on-screen output: edges found on the image, blending
    // weights looked up in the area table along each edge, the neighbours blended by them. In temporal
    // mode the projection is jittered by a sub-pixel offset each frame, each frame's anti-aliased image
    // goes into one of two history targets, and the on-screen pass blends this frame's and the previous
    // along the velocity texture. Main thread only.
    class CSMAAPipe : public CRenderPipe
    {
    public:
        static constexpr const char* SearchTextureName = "_orvane_smaa_searchTex";
        static constexpr const char* AreaTextureName = "_orvane_smaa_areaTex";
        static constexpr std::uint32_t SearchWidth = 64;
        static constexpr std::uint32_t SearchHeight = 16;
        static constexpr std::uint32_t AreaWidth = 160;
        static constexpr std::uint32_t AreaHeight = 560;

        // Without format copies on the device: CInvalidOperationException. A null record counts as the
        // defaults.
        CSMAAPipe(CScene* scene, const CNameTag& name, const SRenderPipelineConfig* config);
        ~CSMAAPipe() override;

        void prepare(CCamera* camera) override;
        void render(CCamera* camera) override;

        // Makes the two history targets, releasing earlier ones.
        void createHistoryTargets();
        // Builds the neighbourhood technique again for the current mode.
        void createNeighborhoodTechnique();
        // Builds the resolve technique once.
        void createResolveTechnique();
        // The run-time switch; nothing happens when the mode does not change.
        void setTemporalReprojection(bool enabled);
        // Switches the pass on or off; only a change does work: off releases the edge and blending-weight
        // targets, on makes them again, and either way the blending techniques are built again. True when
        // the state changed.
        bool setEnabled(bool enabled);
        bool isTemporal() const { return m_temporalReprojection != 0; }

        // The weight of the velocity in the resolve at that frame rate.
        static float reprojectionWeightScale(std::uint32_t framesPerSecond);
        // (1 / width, 1 / height, width, height) of the input target.
        SVec4DF computeMetrics() const;

        CRenderTargetView* getInputTarget() const { return m_inputTarget.get(); }
        CRenderTargetView* getInputCopy() const { return m_inputCopy.get(); }
        CRenderTargetView* getEdgesTarget() const { return m_edgesTarget.get(); }
        CRenderTargetView* getBlendWeightsTarget() const { return m_blendWeightsTarget.get(); }
        CRenderTargetView* getHistoryTarget(std::uint32_t index) const { return m_historyTargets[index].get(); }
        CTexture* getSearchTexture() const { return m_searchTexture.get(); }
        CTexture* getAreaTexture() const { return m_areaTexture.get(); }
        CShaderTechnique* getNeighborhoodTechnique() const { return m_neighborhood.get(); }
        CShaderTechnique* getResolveTechnique() const { return m_resolve.get(); }
        std::uint32_t getFrameParity() const { return m_frameParity; }

        // The screen-space velocity; the owner of the pipeline keeps it alive.
        CTexture* m_velocityTexture = nullptr;

    protected:
        void _renderOffscreen(CCamera* camera) override;
        // Into the bound target.
        void _neighborhoodBlending();

    private:
        CRefPtr<CRenderTargetView> _createTarget(std::uint32_t format);
        void _createTables();
        void _bindStates(CDepthStencilStateBlock* depth, std::uint32_t reference);
        void _resolve();

        std::int32_t m_temporalReprojection = 0;
        CRefPtr<CRenderTargetView> m_inputTarget;
        std::array<CRefPtr<CRenderTargetView>, 2> m_historyTargets;
        CRefPtr<CRenderTargetView> m_inputCopy;
        CRefPtr<CRenderTargetView> m_edgesTarget;
        CRefPtr<CRenderTargetView> m_blendWeightsTarget;
        CRefPtr<CShaderTechnique> m_edgeDetection;
        CShaderConstant* m_edgeMetrics = nullptr;
        CRefPtr<CShaderTechnique> m_blendingWeights;
        CShaderConstant* m_weightsMetrics = nullptr;
        CShaderConstant* m_subsampleIndices = nullptr;
        CRefPtr<CShaderTechnique> m_neighborhood;
        CShaderConstant* m_neighborhoodMetrics = nullptr;
        std::uint32_t m_neighborhoodUnits[3] = {};
        CRefPtr<CShaderTechnique> m_resolve;
        CShaderConstant* m_resolveMetrics = nullptr;
        CShaderConstant* m_resolveWeightScale = nullptr;
        std::uint32_t m_resolveUnits[3] = {};
        CRefPtr<CTexture> m_searchTexture;
        CRefPtr<CTexture> m_areaTexture;
        CRefPtr<CBlendStateBlock> m_blendState;
        CRefPtr<CRasterStateBlock> m_rasterState;
        CRefPtr<CDepthStencilStateBlock> m_depthState;
        CRefPtr<CDepthStencilStateBlock> m_replaceStencilState;
        CRefPtr<CDepthStencilStateBlock> m_useStencilState;
        std::uint32_t m_frameParity = 0;
        std::uint32_t m_lastFrame = 0;
    };
} // namespace Orvane::Engine
