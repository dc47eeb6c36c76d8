#pragma once
// Everything a device context binds. Each context keeps one (what its getters answer); the OpenGL
// thread keeps the immediate context's copy for the draws. Setters only mark what they changed; the next
// draw or dispatch carries the changed bindings over in one record.

#include "Platform/D3D11/CObject.h"
#include "Platform/D3D11/Descs.h"

#include <vector>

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

    // What a context changed since its changes last went to the OpenGL thread.
    struct SStateDirty
    {
        // A range of slots of one table.
        struct SSpan
        {
            std::uint32_t m_first = 0;
            std::uint32_t m_end = 0;
            void add(std::uint32_t first, std::uint32_t count);
            bool any() const { return m_first < m_end; }
        };

        bool m_reset = false; // back to the default state before the changes
        bool m_inputAssembler = false; // layout, topology and index buffer
        bool m_rasterizer = false; // state, viewports and scissor rectangles
        bool m_outputMerger = false; // blend and depth-stencil states, targets
        std::uint32_t m_shaders = 0; // a bit per stage
        SSpan m_vertexBuffers;
        SSpan m_constantBuffers[ShaderStageCount];
        SSpan m_samplers[ShaderStageCount];
        SSpan m_shaderResources[ShaderStageCount];
        SSpan m_unorderedAccessViews;

        bool any() const;
        // Everything, from the default state.
        void all();
    };

    // The bindings a context changed, copied out of its state: the OpenGL thread applies them to its copy.
    class CStateChanges
    {
    public:
        CStateChanges(const SPipelineState& from, const SStateDirty& dirty);
        ~CStateChanges();
        CStateChanges(const CStateChanges&) = delete;
        CStateChanges& operator=(const CStateChanges&) = delete;
        void apply(SPipelineState& to) const;

    private:
        SStateDirty m_dirty;
        CRef<CInputLayout> m_inputLayout;
        TPrimitiveTopology m_topology = TPrimitiveTopology::Undefined;
        CRef<CBuffer> m_indexBuffer;
        std::uint32_t m_indexFormat = 0;
        std::uint32_t m_indexOffset = 0;
        CRef<CShader> m_shaders[ShaderStageCount];
        CRef<CRasterizerState> m_rasterizerState;
        std::vector<SViewport> m_viewports;
        std::vector<SRect> m_scissorRects;
        CRef<CBlendState> m_blendState;
        float m_blendFactor[4] = {};
        std::uint32_t m_sampleMask = 0;
        CRef<CDepthStencilState> m_depthStencilState;
        std::uint32_t m_stencilRef = 0;
        CRef<CRenderTargetView> m_renderTargets[RenderTargetSlots];
        CRef<CDepthStencilView> m_depthStencilView;
        std::vector<SVertexBufferBinding> m_vertexBuffers;
        // Constant buffers, samplers and shader resources of each stage, then unordered-access views, in the
        // order of the spans.
        std::vector<CRef<CDeviceChild>> m_objects;
    };
} // namespace Orvane::D3D11
