#pragma once
// Everything a device context binds. Each context keeps one (what its getters answer); the OpenGL
// thread keeps the immediate context's copy, updated by the recorded commands, for the draws.

#include "Platform/D3D11/CObject.h"
#include "Platform/D3D11/Descs.h"

namespace Orvane::D3D11
{
    class CBuffer;
    class CShader;
    class CSamplerState;
    class CShaderResourceView;
    class CUnorderedAccessView;
    class CRenderTargetView;
    class CDepthStencilView;
    class CInputLayout;
    class CBlendState;
    class CDepthStencilState;
    class CRasterizerState;

    struct SVertexBufferBinding
    {
        CRef<CBuffer> m_buffer;
        std::uint32_t m_stride = 0;
        std::uint32_t m_offset = 0;
    };

    struct SStageState
    {
        CRef<CShader> m_shader;
        CRef<CBuffer> m_constantBuffers[ConstantBufferSlots];
        CRef<CSamplerState> m_samplers[SamplerSlots];
        CRef<CShaderResourceView> m_shaderResources[ShaderResourceSlots];
    };

    struct SPipelineState
    {
        SPipelineState();
        ~SPipelineState();
        SPipelineState(const SPipelineState&);
        SPipelineState& operator=(const SPipelineState&);
        // Back to the state of a new context.
        void clear();

        CRef<CInputLayout> m_inputLayout;
        TPrimitiveTopology m_topology = TPrimitiveTopology::Undefined;
        SVertexBufferBinding m_vertexBuffers[VertexBufferSlots];
        CRef<CBuffer> m_indexBuffer;
        std::uint32_t m_indexFormat = 0;
        std::uint32_t m_indexOffset = 0;

        SStageState m_stages[ShaderStageCount];
        CRef<CUnorderedAccessView> m_computeUnorderedAccessViews[UnorderedAccessSlots];

        CRef<CRasterizerState> m_rasterizerState;
        SViewport m_viewports[ViewportSlots];
        std::uint32_t m_viewportCount = 0;
        SRect m_scissorRects[ViewportSlots];
        std::uint32_t m_scissorRectCount = 0;

        CRef<CBlendState> m_blendState;
        float m_blendFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        std::uint32_t m_sampleMask = 0xFFFFFFFF;
        CRef<CDepthStencilState> m_depthStencilState;
        std::uint32_t m_stencilRef = 0;
        CRef<CRenderTargetView> m_renderTargets[RenderTargetSlots];
        CRef<CDepthStencilView> m_depthStencilView;
    };
} // namespace Orvane::D3D11
