/*
 * Builds the fixed parts of a small drawing test: a graphics pipeline that reads packed positions,
 * a render pass that clears its one colour target with a matching framebuffer, and the commands
 * that begin this pass with a vertex buffer bound. The parts fit together through shared numbers,
 * which are stream 0, one colour attachment and an area of 8 x 8, so a change to one of them has
 * to be made in the others too. Binding the pipeline, drawing and ending the pass are left to the
 * caller.
 */
#pragma once
// The device tests' and benchmarks' pipeline: float3 positions in stream 0 drawn into an 8 x 8 target.

#include "IDX11Renderer/CDX11Util.h"
#include "IRenderer/3DRenderer/Device/CDeviceCommands.h"
#include "IRenderer/3DRenderer/Device/CDevicePipelineObjects.h"
#include "IRenderer/3DRenderer/Device/CRenderingDevice.h"

namespace Orvane::Engine::Testing
{
    inline CRefPtr<CDeviceGraphicsPipeline> createPositionPipeline(CRenderingDevice* device, CDeviceShaderCode* vertex,
                                                                   CDeviceShaderCode* pixel,
                                                                   CDeviceRootSignature* rootSignature = nullptr,
                                                                   std::uint32_t dynamicState = 0)
    {
        const SPipelineShader shaders[] = {{ShaderStage::Vertex, vertex}, {ShaderStage::Pixel, pixel}};
        // Three floats of 4 bytes make the stride of 12, so vertex 2 starts at byte 24 of the
        // buffer.
        const SVertexStreamBindingDesc stream = {0, 12, 0};
        const SVertexAttributeDesc attribute = {1, 0, 6, 0};
        SPipelineVertexInputDesc input;
        input.bindings = &stream;
        input.bindingCount = 1;
        input.attributes = &attribute;
        input.attributeCount = 1;
        const SViewportDesc viewport = {0, 0, 8, 8, 0, 1};
        const SRect<float> scissor{0, 0, 8, 8};
        SPipelineViewportDesc viewports;
        viewports.viewports = &viewport;
        viewports.viewportCount = 1;
        viewports.scissors = &scissor;
        viewports.scissorCount = 1;
        // This description and those it points to refer to locals of this function, so they are
        // valid only until the create call returns.
        SGraphicsPipelineDesc desc;
        desc.shaders = shaders;
        desc.shaderCount = 2;
        desc.vertexInput = &input;
        desc.viewports = &viewports;
        desc.rootSignature = rootSignature;
        desc.dynamicState = dynamicState;
        return device->createGraphicsPipeline(desc);
    }
    // A render pass whose one colour attachment of `format` loads with a clear, and its framebuffer over `target`.
    struct SClearingPass
    {
        // Both are kept together because the framebuffer is created against this pass and
        // beginning the pass needs the two.
        CRefPtr<CDeviceRenderPass> pass;
        CRefPtr<CDeviceFramebuffer> framebuffer;
    };

    inline SClearingPass createClearingPass(CRenderingDevice* device, std::uint32_t format,
                                            IDeviceFramebufferTarget* target)
    {
        SAttachmentDesc attachment;
        attachment.format = format;
        // Because the attachment loads with a clear, whoever begins the pass has to supply a clear
        // value for it.
        attachment.loadOp = TAttachmentLoadOp::Clear;
        const SAttachmentReference color = {0, 0};
        SSubpassDesc subpass;
        subpass.colorAttachments = &color;
        subpass.colorCount = 1;
        SRenderPassDesc passDesc;
        passDesc.attachments = &attachment;
        passDesc.attachmentCount = 1;
        passDesc.subpasses = &subpass;
        passDesc.subpassCount = 1;
        SClearingPass result;
        result.pass = device->createRenderPass(passDesc);
        IDeviceFramebufferTarget* targets[] = {target};
        SFramebufferDesc framebufferDesc;
        // The pass has to be created first, as the framebuffer description refers to it.
        framebufferDesc.renderPass = result.pass.get();
        framebufferDesc.targets = targets;
        framebufferDesc.targetCount = 1;
        result.framebuffer = device->createFramebuffer(framebufferDesc);
        return result;
    }

    // Begins the clearing pass over the whole 8 x 8 target with a dark blue clear and binds one vertex buffer
    // to stream 0.
    inline void beginClearingPass(CDeviceCommandList* list, const SClearingPass& clearing, CDeviceBuffer* vertices)
    {
        UClearValue clear;
        clear.color[0] = 0;
        clear.color[1] = 0;
        // In a linear 8 bit target this blue reads back as 38, from 0.15 * 255 = 38.25, which
        // tells untouched pixels from black ones.
        clear.color[2] = 0.15f;
        clear.color[3] = 1;
        SRenderPassBeginDesc begin;
        begin.renderPass = clearing.pass.get();
        begin.framebuffer = clearing.framebuffer.get();
        begin.clearValues = &clear;
        begin.clearValueCount = 1;
        // The area is fixed and not taken from the framebuffer, so the target has to be at least 8
        // x 8.
        begin.renderArea = {0, 0, 8, 8};
        list->beginRenderPass(begin);
        CDeviceBuffer* vertexBuffers[] = {vertices};
        const std::uint64_t offsets[] = {0};
        list->bindVertexBuffers(vertexBuffers, offsets, 1, 0);
    }
} // namespace Orvane::Engine::Testing
