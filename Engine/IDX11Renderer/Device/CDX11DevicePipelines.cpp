/*
 * Copies a pipeline description into the pipeline object, so that a command list can later read
 * viewports, scissors, input slots and fixed values without the description's pointers. The
 * graphics constructor also checks that stream bindings are listed in slot order, since later
 * users index them by slot. The compute pipeline keeps only its shader. Both destructors drop
 * their Direct3D references explicitly.
 */
#include "IDX11Renderer/Device/CDX11DevicePipelines.h"

#include "IDX11Renderer/Device/CDX11RenderingDevice.h"
#include "IKernel/Debugging/CException.h"

#include <utility>

namespace Orvane::Engine
{
    CDX11DeviceGraphicsPipeline::CDX11DeviceGraphicsPipeline(CDX11RenderingDevice* device,
                                                             const SGraphicsPipelineDesc& desc,
                                                             SDX11GraphicsPipelineObjects objects)
        : CDeviceGraphicsPipeline(device, desc), m_objects(std::move(objects)), m_dynamicState(desc.dynamicState),
          m_stencilReference(desc.stencilReference), m_sampleMask(desc.sampleMask), m_topology(desc.topology)
    {
        for (int i = 0; i < 4; ++i)
        {
            m_blendConstants[i] = desc.blendConstants[i];
        }
        // Without a viewport state both arrays stay empty.
        if (desc.viewports != nullptr)
        {
            const SPipelineViewportDesc& state = *desc.viewports;
            for (std::uint32_t i = 0; i < state.viewportCount; ++i)
            {
                m_viewports.add(state.viewports[i]);
            }
            for (std::uint32_t i = 0; i < state.scissorCount; ++i)
            {
                m_scissors.add(state.scissors[i]);
            }
        }
        if (desc.vertexInput != nullptr)
        {
            const SPipelineVertexInputDesc& input = *desc.vertexInput;
            // Sized up front, so that indexing by a binding number also checks that the number is
            // in range.
            m_streams.resize(input.bindingCount, SVertexStreamBindingDesc());
            for (std::uint32_t i = 0; i < input.bindingCount; ++i)
            {
                const SVertexStreamBindingDesc& binding = input.bindings[i];
                // Past the records: the array's own range error.
                SVertexStreamBindingDesc& record = m_streams[binding.binding];
                // With two bindings, a first one numbered 1 is in range but differs from 0 and is
                // refused here; numbered 2, it already failed at the array access above.
                if (binding.binding != i)
                {
                    ORVANE_RAISE(CInternalErrorException, "Invalid input slot.\n");
                }
                record = binding;
            }
            for (std::uint32_t i = 0; i < input.attributeCount; ++i)
            {
                m_attributes.add(input.attributes[i]);
            }
        }
    }

    CDX11DeviceGraphicsPipeline::~CDX11DeviceGraphicsPipeline()
    {
        // Reverse order of declaration, as the members would go by themselves, but before the
        // arrays and the base class are destroyed.
        m_objects.rasterizerState.reset();
        m_objects.blendState.reset();
        m_objects.depthStencilState.reset();
        m_objects.inputLayout.reset();
        m_objects.domainShader.reset();
        m_objects.hullShader.reset();
        m_objects.geometryShader.reset();
        m_objects.pixelShader.reset();
        m_objects.vertexShader.reset();
    }

    CDX11DeviceComputePipeline::CDX11DeviceComputePipeline(CDX11RenderingDevice* device,
                                                           const SComputePipelineDesc& desc,
                                                           D3D11::CShader* computeShader)
        : CDeviceComputePipeline(device, desc), m_computeShader(computeShader)
    {
    }

    CDX11DeviceComputePipeline::~CDX11DeviceComputePipeline()
    {
        m_computeShader.reset();
    }
} // namespace Orvane::Engine
