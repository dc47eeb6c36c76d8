#pragma once

#include "IRenderer/3DRenderer/Device/CDevicePipelineObjects.h"
#include "Platform/D3D11/CObject.h"
#include "Platform/D3D11/CStateObjects.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CDX11RenderingDevice;

    // The Direct3D 11 objects a graphics pipeline is made of; any may be missing.
    struct SDX11GraphicsPipelineObjects
    {
        D3D11::CRef<D3D11::CShader> vertexShader;
        D3D11::CRef<D3D11::CShader> pixelShader;
        D3D11::CRef<D3D11::CShader> geometryShader;
        D3D11::CRef<D3D11::CShader> hullShader;
        D3D11::CRef<D3D11::CShader> domainShader;
        D3D11::CRef<D3D11::CInputLayout> inputLayout;
        D3D11::CRef<D3D11::CDepthStencilState> depthStencilState;
        D3D11::CRef<D3D11::CBlendState> blendState;
        D3D11::CRef<D3D11::CRasterizerState> rasterizerState;
    };

    // Everything a command list sets when it binds the pipeline; immutable once made.
    class CDX11DeviceGraphicsPipeline : public CDeviceGraphicsPipeline
    {
    public:
        // Takes over the objects. Stream binding i must carry binding number i: a number past the
        // bindings throws the array range error, any other mismatch "Invalid input slot.\n".
        CDX11DeviceGraphicsPipeline(CDX11RenderingDevice* device, const SGraphicsPipelineDesc& desc,
                                    SDX11GraphicsPipelineObjects objects);
        ~CDX11DeviceGraphicsPipeline() override;

        const SDX11GraphicsPipelineObjects& getObjects() const { return m_objects; }
        // Empty without a viewport state.
        const CArray<SViewportDesc>& getViewports() const { return m_viewports; }
        const CArray<SRect<float>>& getScissors() const { return m_scissors; }
        // Record i belongs to input slot i.
        const CArray<SVertexStreamBindingDesc>& getStreamBindings() const { return m_streams; }
        const CArray<SVertexAttributeDesc>& getAttributes() const { return m_attributes; }
        std::uint32_t getDynamicState() const { return m_dynamicState; }
        std::uint32_t getStencilReference() const { return m_stencilReference; }
        std::uint32_t getSampleMask() const { return m_sampleMask; }
        std::uint32_t getTopology() const { return m_topology; }
        const float* getBlendConstants() const { return m_blendConstants; }

    private:
        SDX11GraphicsPipelineObjects m_objects;
        CArray<SViewportDesc> m_viewports;
        CArray<SRect<float>> m_scissors;
        CArray<SVertexStreamBindingDesc> m_streams;
        CArray<SVertexAttributeDesc> m_attributes;
        std::uint32_t m_dynamicState = 0;
        std::uint32_t m_stencilReference = 0;
        std::uint32_t m_sampleMask = 0xFFFFFFFFu;
        std::uint32_t m_topology = 1;
        float m_blendConstants[4] = {};
    };

    class CDX11DeviceComputePipeline : public CDeviceComputePipeline
    {
    public:
        // Takes a reference to the shader.
        CDX11DeviceComputePipeline(CDX11RenderingDevice* device, const SComputePipelineDesc& desc,
                                   D3D11::CShader* computeShader);
        ~CDX11DeviceComputePipeline() override;

        D3D11::CShader* getComputeShader() const { return m_computeShader.get(); }

    private:
        D3D11::CRef<D3D11::CShader> m_computeShader;
    };
} // namespace Orvane::Engine
