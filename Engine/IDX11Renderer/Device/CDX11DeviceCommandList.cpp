/*
 * Records Direct3D 11 work into a device context and closes it as a command list. After end, a
 * reset is needed before the list can be ended again. In between, beginRenderPass stores the pass
 * and binds and clears its first subpass, bindPipeline sets shaders and fixed state, and
 * endRenderPass resolves attachments and lets the pass go. Draws and dispatches need a bound
 * pipeline of their kind and run between _prepare and _finish. The bound graphics pipeline is
 * shared state: it supplies the vertex strides and decides which dynamic setters take effect.
 */
#include "IDX11Renderer/Device/CDX11DeviceCommandList.h"

#include "ID3DShared/CD3DUtil.h"
#include "IDX11Renderer/CDX11Util.h"
#include "IDX11Renderer/Device/CDX11DeviceQueryPool.h"
#include "IDX11Renderer/Device/CDX11DeviceViews.h"
#include "IDX11Renderer/Device/CDX11RenderingDevice.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "Platform/D3D11/Format.h"

#include <algorithm>
#include <cstring>

using namespace Orvane::Engine;

namespace Orvane::Engine::CDX11DeviceCommandListDetail
{

    // Turns an origin and a size into the edges that Direct3D 11 rectangles hold. The sums are
    // made in 64 bits and narrowed afterwards: x = 10 and width = 100 give left 10 and right 110,
    // the right edge lying just outside the area.
    D3D11::SRect toRect(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height)
    {
        D3D11::SRect rect;
        rect.m_left = static_cast<std::int32_t>(x);
        rect.m_top = static_cast<std::int32_t>(y);
        rect.m_right = static_cast<std::int32_t>(x + width);
        rect.m_bottom = static_cast<std::int32_t>(y + height);
        return rect;
    }

    D3D11::SViewport toViewport(const SViewportDesc& v)
    {
        D3D11::SViewport viewport;
        viewport.m_topLeftX = v.x;
        viewport.m_topLeftY = v.y;
        viewport.m_width = v.width;
        viewport.m_height = v.height;
        viewport.m_minDepth = v.minDepth;
        viewport.m_maxDepth = v.maxDepth;
        return viewport;
    }

    // Saves the scissor rectangles, limits them to the render area, and puts them back when it goes.
    class CRenderAreaScissor
    {
    public:
        // Keeps only a raw pointer for the destructor to use, so the context must outlive this
        // object.
        CRenderAreaScissor(D3D11::CDeviceContext* context, const SRenderArea& area) : m_context(context)
        {
            // The count goes in as the room in m_saved and comes back as the number of rectangles
            // that were bound, which is the number the destructor restores.
            m_count = MaxRects;
            m_context->rsGetScissorRects(&m_count, m_saved);
            const D3D11::SRect rect = toRect(area.x, area.y, area.width, area.height);
            m_context->rsSetScissorRects(1, &rect);
        }
        ~CRenderAreaScissor() { m_context->rsSetScissorRects(m_count, m_saved); }
        // A copy would put the rectangles back a second time, perhaps after others had been set.
        CRenderAreaScissor(const CRenderAreaScissor&) = delete;
        CRenderAreaScissor& operator=(const CRenderAreaScissor&) = delete;

    private:
        // Direct3D 11 has 16 scissor slots, so a full set fits.
        static constexpr std::uint32_t MaxRects = 16;
        D3D11::CDeviceContext* m_context;
        D3D11::SRect m_saved[MaxRects] = {};
        std::uint32_t m_count = 0;
    };
} // namespace Orvane::Engine::CDX11DeviceCommandListDetail

namespace Orvane::Engine
{
    using namespace CDX11DeviceCommandListDetail;

    // Asks the context for its newer interfaces and creates the push constant buffer. A failed
    // query leaves that member null, and a failed buffer is reported without stopping
    // construction.
    CDX11DeviceCommandList::CDX11DeviceCommandList(CDX11RenderingDevice* device, D3D11::CDeviceContext* context,
                                                   std::uint32_t type, IDevicePipeline* initialPipeline)
        : CDeviceCommandList(device, type, initialPipeline), m_context(context)
    {
        D3D11::CDeviceContext* newer = nullptr;
        if (D3D11::succeeded(D3D11::queryInterface(context, 1, &newer)))
        {
            // queryInterface hands over a counted reference, so adopt takes it without adding
            // another, and the same local can serve the next query.
            m_context1 = D3D11::CRef<D3D11::CDeviceContext>::adopt(newer);
        }
        if (D3D11::succeeded(D3D11::queryInterface(context, 2, &newer)))
        {
            m_context2 = D3D11::CRef<D3D11::CDeviceContext>::adopt(newer);
        }
        if (D3D11::succeeded(D3D11::queryInterface(context, 3, &newer)))
        {
            m_context3 = D3D11::CRef<D3D11::CDeviceContext>::adopt(newer);
        }

        D3D11::SBufferDesc desc;
        desc.m_byteWidth = PushConstantBytes;
        // Dynamic usage with CPU write access lets pushConstants map a buffer that shaders can
        // also read; a staging buffer could be mapped but not bound.
        desc.m_usage = D3D11::TUsage::Dynamic;
        desc.m_bindFlags = D3D11::Bind::ConstantBuffer;
        desc.m_cpuAccessFlags = D3D11::CpuAccess::Write;
        desc.m_miscFlags = 0;
        desc.m_structureByteStride = PushConstantBytes;
        D3D11::CBuffer* buffer = nullptr;
        const Platform::TResult result = device->getDevice()->createBuffer(&desc, nullptr, &buffer);
        if (D3D11::succeeded(result))
        {
            m_pushConstantBuffer = D3D11::CRef<D3D11::CBuffer>::adopt(buffer);
        }
        else
        {
            CD3DUtil::reportError(result, "Error: Failed to create push constant buffer for command list.\n");
        }
    }

    CDX11DeviceCommandList::~CDX11DeviceCommandList() = default;

    // ---- Recording ---------------------------------------------------------------------------------

    bool CDX11DeviceCommandList::end()
    {
        // m_commandList stays set from a successful end until reset, so a second end in a row is
        // refused and the finished list is kept.
        if (m_commandList)
        {
            logPrint("Warning: Cannot end command list when it hasn't been reset.\n");
            return false;
        }
        D3D11::CCommandList* list = nullptr;
        // With false the context does not get its recorded state back but returns to defaults, so
        // whatever the next recording relies on has to be bound again.
        const bool finished = D3D11::succeeded(m_context->finishCommandList(false, &list));
        if (list != nullptr)
        {
            m_commandList = D3D11::CRef<D3D11::CCommandList>::adopt(list);
        }
        return finished;
    }

    // Releases the finished list, which lets end succeed again, and forgets the pass, the
    // pipelines and the descriptor sets of the last recording.
    void CDX11DeviceCommandList::reset()
    {
        m_commandList = nullptr;
        m_renderPass = nullptr;
        m_framebuffer = nullptr;
        m_graphicsPipeline = nullptr;
        m_computePipeline = nullptr;
        m_clearValues.clear();
        m_graphicsDescriptorSets.clear();
        m_computeDescriptorSets.clear();
        m_graphicsSetTimeStamps.clear();
        m_computeSetTimeStamps.clear();
        m_subpassIndex = 0;
        // Marks the sets and tables of both pipeline kinds as stale, because the arrays above have
        // just been emptied. The flags are added to those already set.
        m_dirtyFlags |= DirtyComputeSets | DirtyGraphicsSets | DirtyComputeTables | DirtyGraphicsTables;
        if (getInitialPipeline() != nullptr)
        {
            // Has to follow the clearing of the pipeline fields above, or the initial pipeline
            // would be forgotten again.
            bindPipeline(getInitialPipeline());
        }
    }

    // Stores what the pass needs and starts its first subpass. The clear values are copied, so the
    // caller's array need not outlive this call; endRenderPass later reads the stored pass,
    // framebuffer and render area.
    void CDX11DeviceCommandList::beginRenderPass(const SRenderPassBeginDesc& desc)
    {
        if (desc.renderPass != m_renderPass.get())
        {
            m_renderPass = desc.renderPass;
        }
        if (desc.framebuffer != m_framebuffer.get())
        {
            m_framebuffer = desc.framebuffer;
        }
        m_renderArea = desc.renderArea;
        // Clear values are indexed by attachment, so the array must reach the highest attachment
        // that clears: if attachment 2 clears, three values are needed even when 0 and 1 are
        // loaded.
        m_clearValues.setSize(desc.clearValueCount);
        for (std::uint32_t i = 0; i < desc.clearValueCount; ++i)
        {
            m_clearValues[i] = desc.clearValues[i];
        }
        _loadSubpass();
    }

    // Binds the views of the first subpass, then clears those whose load operation asks for it. A
    // bad attachment is logged and left unbound while the others go on; a missing pass,
    // framebuffer or subpass ends the call before the context is touched.
    void CDX11DeviceCommandList::_loadSubpass()
    {
        if (!m_renderPass)
        {
            logPrint("Error: Failed to load subpass because there is no render pass.\n");
            return;
        }
        if (!m_framebuffer)
        {
            logPrint("Error: Failed to load subpass because there is no framebuffer.\n");
            return;
        }
        const SRenderPassDesc& pass = m_renderPass->getDesc();
        if (pass.subpassCount == 0)
        {
            logPrint("Error: Failed to load subpass because the subpass index (%u) exceeds the number of subpasses "
                     "specified by the render pass (%u).\n",
                     0u, pass.subpassCount);
            return;
        }
        // endRenderPass uses this index to find the subpass whose resolves it runs.
        m_subpassIndex = 0;
        const SSubpassDesc& subpass = pass.subpasses[0];
        if (subpass.inputCount != 0)
        {
            ORVANE_RAISE(CNotImplementedException, "Haven't implemented support for D3D11 input attachments yet.");
        }
        const CArray<IDeviceFramebufferTarget*>& targets = m_framebuffer->getTargets();
        // Gives null for an index past the framebuffer's targets, so a pass that declares more
        // attachments than the framebuffer holds is caught by the null checks below.
        auto target = [&](std::uint32_t index) -> IDeviceFramebufferTarget* {
            return index < targets.getSize() ? targets[index] : nullptr;
        };
        const std::uint32_t clearValueCount = static_cast<std::uint32_t>(m_clearValues.getSize());

        D3D11::CDepthStencilView* depthView = nullptr;
        std::uint32_t depthFlags = 0;
        // Stays null unless a clear is both asked for and backed by a clear value; a non-null
        // pointer is what triggers the depth/stencil clear at the end.
        const UClearValue* depthClear = nullptr;
        if (subpass.depthStencilAttachment != nullptr)
        {
            const std::uint32_t index = subpass.depthStencilAttachment->attachment;
            IDeviceFramebufferTarget* view = target(index);
            // This check has to come before the last branch, which reads pass.attachments with the
            // same index.
            if (index >= pass.attachmentCount)
            {
                logPrint("Error: Failed to subpass bind depth/stencil view because the attachment index exceeds the "
                         "number of attachments.\n");
            }
            else if (view == nullptr || view->getTargetType() != TDeviceFramebufferTargetType::DepthStencilView)
            {
                logPrint("Error: Failed to subpass bind depth/stencil view because the attachment isn't a "
                         "depth/stencil view.\n");
            }
            else
            {
                depthView = static_cast<CDX11DeviceDepthStencilView*>(view)->getView();
                const SAttachmentDesc& attachment = pass.attachments[index];
                const bool depthClears = attachment.loadOp == TAttachmentLoadOp::Clear;
                const bool stencilClears = attachment.stencilLoadOp == TAttachmentLoadOp::Clear;
                if (depthClears || stencilClears)
                {
                    if (index >= clearValueCount)
                    {
                        logPrint("Error: Failed to clear subpass depth/stencil attachment (%u) because only %u clear "
                                 "colors are available.\n",
                                 index, clearValueCount);
                    }
                    else
                    {
                        depthClear = &m_clearValues[index];
                        // A clear of one aspect spreads to the other when the other's contents
                        // don't matter. Depth Clear with stencil DontCare sets both flags, while
                        // depth Clear with stencil Load sets only Depth and so keeps the stencil
                        // values.
                        if (depthClears ||
                            (attachment.loadOp == TAttachmentLoadOp::DontCare && stencilClears))
                        {
                            depthFlags |= D3D11::ClearFlag::Depth;
                        }
                        if (stencilClears ||
                            (attachment.stencilLoadOp == TAttachmentLoadOp::DontCare && depthClears))
                        {
                            depthFlags |= D3D11::ClearFlag::Stencil;
                        }
                    }
                }
            }
        }

        CArray<D3D11::CRenderTargetView*> views;
        CArray<const float*> colorClears;
        // Slots start as null and keep their position: if the second of three attachments is bad,
        // slots 0 and 2 are still bound where the pixel shader writes them, and slot 1 stays
        // empty.
        views.resize(subpass.colorCount, nullptr);
        colorClears.resize(subpass.colorCount, nullptr);
        bool anyClear = depthClear != nullptr;
        for (std::uint32_t i = 0; i < subpass.colorCount; ++i)
        {
            // The slot and the attachment index are separate numbers. Slot 0 may refer to
            // attachment 2, and then target 2, attachment description 2 and clear value 2 are
            // used.
            const std::uint32_t index = subpass.colorAttachments[i].attachment;
            IDeviceFramebufferTarget* view = target(index);
            if (index >= pass.attachmentCount)
            {
                logPrint("Error: Failed to subpass bind render target view because the attachment index exceeds the "
                         "number of attachments.\n");
                continue;
            }
            if (view == nullptr || view->getTargetType() != TDeviceFramebufferTargetType::RenderTargetView)
            {
                logPrint("Error: Failed to subpass bind render target view because the attachment isn't a render "
                         "target view.\n");
                continue;
            }
            views[i] = static_cast<CDX11DeviceRenderTargetView*>(view)->getView();
            if (pass.attachments[index].loadOp == TAttachmentLoadOp::Clear)
            {
                if (index >= clearValueCount)
                {
                    logPrint("Error: Failed to clear subpass color attachment %u because only %u clear colors are "
                             "available.\n",
                             index, clearValueCount);
                }
                else
                {
                    // Points into m_clearValues, which is not resized before the clears below, so
                    // the pointer stays valid.
                    colorClears[i] = m_clearValues[index].color;
                    anyClear = true;
                }
            }
        }
        // Slots past colorCount are unbound by this call, so no colour target of an earlier pass
        // stays attached.
        m_context->omSetRenderTargets(subpass.colorCount, views.getData(), depthView);

        if (anyClear)
        {
            // The destructor restores the former rectangles when this block ends, so they are back
            // in place for the draws that follow.
            CRenderAreaScissor scissor(m_context.get(), m_renderArea);
            for (std::uint32_t i = 0; i < subpass.colorCount; ++i)
            {
                if (colorClears[i] != nullptr)
                {
                    m_context->clearRenderTargetView(views[i], colorClears[i]);
                }
            }
            if (depthClear != nullptr)
            {
                // The API takes an 8-bit stencil value, so only the low 8 bits count: 0x1FF clears
                // to 0xFF.
                m_context->clearDepthStencilView(depthView, depthFlags, depthClear->depthStencil.depth,
                                                 static_cast<std::uint8_t>(depthClear->depthStencil.stencil));
            }
        }
    }

    // Runs the resolves of the current subpass, then releases the pass and the framebuffer, so a
    // second call without a new beginRenderPass raises. A resolve whose indices are out of bounds
    // is logged and skipped, and the rest go on.
    void CDX11DeviceCommandList::endRenderPass()
    {
        if (!m_renderPass)
        {
            ORVANE_RAISE(CInvalidOperationException, "No render pass has been started.\n");
        }
        const SRenderPassDesc& pass = m_renderPass->getDesc();
        // Also catches a pass with no subpasses, for which _loadSubpass has only logged an error:
        // index 0 against a count of 0 ends up here and the array is not read.
        if (m_subpassIndex >= pass.subpassCount)
        {
            logPrint("Warning: The render pass was ended on an invalid subpass.\n");
        }
        else
        {
            const SSubpassDesc& subpass = pass.subpasses[m_subpassIndex];
            if (subpass.resolveAttachments != nullptr && subpass.colorCount > 0 && m_framebuffer)
            {
                const CArray<IDeviceFramebufferTarget*>& targets = m_framebuffer->getTargets();
                const std::uint32_t targetCount = static_cast<std::uint32_t>(targets.getSize());
                CRenderAreaScissor scissor(m_context.get(), m_renderArea);
                for (std::uint32_t i = 0; i < subpass.colorCount; ++i)
                {
                    // resolveAttachments runs parallel to colorAttachments: entry i names the
                    // attachment that colour i is resolved into, and Unused marks a colour without
                    // a resolve.
                    const std::uint32_t destination = subpass.resolveAttachments[i].attachment;
                    if (destination == SAttachmentReference::Unused)
                    {
                        continue;
                    }
                    const std::uint32_t source = subpass.colorAttachments[i].attachment;
                    if (source >= targetCount)
                    {
                        logPrint("Warning: Could not resolve source attachment at index %u because it's out of bounds "
                                 "(%u).\n",
                                 source, targetCount);
                        continue;
                    }
                    if (destination >= targetCount)
                    {
                        logPrint("Warning: Could not resolve source attachment %u to destination attachment at index "
                                 "%u because it's out of bounds (%u).\n",
                                 source, destination, targetCount);
                        continue;
                    }
                    std::uint32_t sourceSubresource = 0;
                    std::uint32_t destinationSubresource = 0;
                    D3D11::CResource* sourceResource =
                        CDX11Util::getFramebufferTargetResource(targets[source], sourceSubresource);
                    D3D11::CResource* destinationResource =
                        CDX11Util::getFramebufferTargetResource(targets[destination], destinationSubresource);
                    // The destination index was checked against the framebuffer, not the pass, so
                    // the pass's array needs its own check: with 2 attachments and 3 targets,
                    // destination 2 gets format 0.
                    const std::uint32_t format =
                        destination < pass.attachmentCount ? pass.attachments[destination].format : 0;
                    m_context->resolveSubresource(destinationResource, destinationSubresource, sourceResource,
                                                  sourceSubresource, format);
                }
            }
        }
        m_renderPass = nullptr;
        m_framebuffer = nullptr;
    }

    // The pipeline type picks the cast, so pipeline must not be null. Graphics and compute
    // pipelines are held separately, and binding one leaves the other bound.
    void CDX11DeviceCommandList::bindPipeline(IDevicePipeline* pipeline)
    {
        switch (pipeline->getPipelineType())
        {
        case TDevicePipelineType::Graphics:
            _bindGraphicsPipeline(static_cast<CDX11DeviceGraphicsPipeline*>(pipeline));
            return;
        case TDevicePipelineType::Compute:
            m_computePipeline = static_cast<CDX11DeviceComputePipeline*>(pipeline);
            m_context->setShader(D3D11::TShaderStage::Compute, m_computePipeline->getComputeShader());
            return;
        default:
            ORVANE_RAISE(CInvalidOperationException, "Unrecognized pipeline type.\n");
        }
    }

    void CDX11DeviceCommandList::_bindGraphicsPipeline(CDX11DeviceGraphicsPipeline* pipeline)
    {
        D3D11::TPrimitiveTopology topology;
        // The topology is translated before anything is stored or set, so an unknown value raises
        // while the former pipeline is still fully in place.
        switch (pipeline->getTopology())
        {
        case 1: topology = D3D11::TPrimitiveTopology::TriangleList; break;
        case 2: topology = D3D11::TPrimitiveTopology::TriangleStrip; break;
        case 3: topology = D3D11::TPrimitiveTopology::LineList; break;
        case 4: topology = D3D11::TPrimitiveTopology::LineStrip; break;
        case 5: topology = D3D11::TPrimitiveTopology::PointList; break;
        case 6: topology = D3D11::TPrimitiveTopology::PatchList1; break;
        default: ORVANE_RAISE(CInvalidOperationException, "Unknown primitive topology!\n");
        }
        m_graphicsPipeline = pipeline;
        const SDX11GraphicsPipelineObjects& objects = pipeline->getObjects();
        m_context->iaSetInputLayout(objects.inputLayout.get());
        m_context->iaSetPrimitiveTopology(topology);
        m_context->setShader(D3D11::TShaderStage::Vertex, objects.vertexShader.get());
        m_context->setShader(D3D11::TShaderStage::Pixel, objects.pixelShader.get());
        // The optional stages are set even when the pipeline lacks them; the null then removes a
        // shader left by an earlier pipeline, which would otherwise keep running.
        m_context->setShader(D3D11::TShaderStage::Geometry, objects.geometryShader.get());
        m_context->setShader(D3D11::TShaderStage::Hull, objects.hullShader.get());
        m_context->setShader(D3D11::TShaderStage::Domain, objects.domainShader.get());
        // Direct3D 11 sets the stencil reference, blend constants and sample mask together with
        // the state objects, so binding a pipeline also replaces values given earlier to
        // setStencilReference and setBlendConstants.
        m_context->omSetDepthStencilState(objects.depthStencilState.get(), pipeline->getStencilReference());
        m_context->omSetBlendState(objects.blendState.get(), pipeline->getBlendConstants(), pipeline->getSampleMask());
        m_context->rsSetState(objects.rasterizerState.get());
        const CArray<SViewportDesc>& viewports = pipeline->getViewports();
        // A pipeline without viewports leaves those on the context in place; the scissors below
        // follow the same rule.
        if (viewports.getSize() > 0)
        {
            CArray<D3D11::SViewport> converted;
            for (std::uint64_t i = 0; i < viewports.getSize(); ++i)
            {
                converted.add(toViewport(viewports[i]));
            }
            m_context->rsSetViewports(static_cast<std::uint32_t>(converted.getSize()), converted.getData());
        }
        const CArray<SRect<float>>& scissors = pipeline->getScissors();
        if (scissors.getSize() > 0)
        {
            CArray<D3D11::SRect> converted;
            for (std::uint64_t i = 0; i < scissors.getSize(); ++i)
            {
                const SRect<float>& s = scissors[i];
                D3D11::SRect rect;
                // The edges are added in floating point first and then cut toward zero: x = 10.5
                // with width 20.25 gives left 10 and right 30.
                rect.m_left = static_cast<std::int32_t>(s.x);
                rect.m_top = static_cast<std::int32_t>(s.y);
                rect.m_right = static_cast<std::int32_t>(s.x + s.width);
                rect.m_bottom = static_cast<std::int32_t>(s.y + s.height);
                converted.add(rect);
            }
            m_context->rsSetScissorRects(static_cast<std::uint32_t>(converted.getSize()), converted.getData());
        }
    }

    // Binds count consecutive streams from firstStream. A graphics pipeline has to be bound first,
    // because Direct3D 11 takes the stride along with the buffer, and it is read from the
    // pipeline's stream bindings at this moment.
    void CDX11DeviceCommandList::bindVertexBuffers(CDeviceBuffer* const* buffers, const std::uint64_t* offsets,
                                                   std::uint32_t count, std::uint32_t firstStream)
    {
        if (count == 0)
        {
            return;
        }
        if (!m_graphicsPipeline)
        {
            logPrint("Warning: Failed to bind vertex buffers because a graphics pipeline hasn't been bound.\n");
            return;
        }
        const CArray<SVertexStreamBindingDesc>& streams = m_graphicsPipeline->getStreamBindings();
        if (streams.getSize() == 0)
        {
            logPrint("Warning: Failed to bind vertex buffers because the bound graphics pipeline has 0 stream "
                     "bindings.\n");
            return;
        }
        CArray<D3D11::CBuffer*> d3dBuffers;
        CArray<std::uint32_t> strides;
        CArray<std::uint32_t> d3dOffsets;
        // An entry skipped in the loop keeps its null buffer, so its slot is unbound instead of
        // holding on to an older buffer.
        d3dBuffers.resize(count, nullptr);
        strides.resize(count, 0);
        d3dOffsets.resize(count, 0);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            auto* buffer = static_cast<CDX11DeviceBuffer*>(buffers[i]);
            if (buffer == nullptr)
            {
                continue;
            }
            // With firstStream 2 and count 3 the streams are 2, 3 and 4; a pipeline with four
            // bindings takes 2 and 3 and draws a warning for 4.
            const std::uint32_t stream = firstStream + i;
            if (stream >= streams.getSize())
            {
                logPrint("Warning: Failed to bind vertex buffer at stream %u because they exceed the number of "
                         "bindings in the bound graphics pipeline.\n",
                         stream);
                continue;
            }
            if ((buffer->getDesc().usage & 0x80) == 0)
            {
                logPrint("Warning: Failed to bind vertex buffer %u because the supplied buffer does not support being "
                         "used as a vertex buffer.\n",
                         i);
                continue;
            }
            // The arrays handed to the context are relative to firstStream and filled by i, while
            // the pipeline's bindings are looked up by the absolute stream number.
            d3dBuffers[i] = buffer->getBuffer();
            strides[i] = streams[stream].stride;
            d3dOffsets[i] = static_cast<std::uint32_t>(offsets[i]);
        }
        m_context->iaSetVertexBuffers(firstStream, count, d3dBuffers.getData(), strides.getData(),
                                      d3dOffsets.getData());
    }

    // A null buffer is allowed and unbinds the index buffer. A buffer without the 0x40 usage bit
    // is refused, and the former binding stays.
    void CDX11DeviceCommandList::bindIndexBuffer(CDeviceBuffer* buffer, std::uint64_t offset, std::uint32_t indexWidth)
    {
        auto* dx11Buffer = static_cast<CDX11DeviceBuffer*>(buffer);
        if (dx11Buffer != nullptr && (dx11Buffer->getDesc().usage & 0x40) == 0)
        {
            logPrint("Warning: Failed to bind index buffer because the supplied buffer doesn't not support being bound "
                     "as an index buffer.\n");
            return;
        }
        // indexWidth is a selector, not a byte count: 0 picks 16-bit indices and every other
        // value, 2 included, picks 32-bit ones.
        const std::uint32_t format = indexWidth == 0 ? D3D11::Format::R16Uint : D3D11::Format::R32Uint;
        m_context->iaSetIndexBuffer(dx11Buffer != nullptr ? dx11Buffer->getBuffer() : nullptr, format,
                                    dx11Buffer != nullptr ? static_cast<std::uint32_t>(offset) : 0u);
    }

    // The pipeline check comes before _prepare, so a refused call runs neither _prepare nor
    // _finish. The other draws and the dispatches keep the same order.
    void CDX11DeviceCommandList::draw(std::uint32_t vertexCount, std::uint32_t instanceCount, std::uint32_t firstVertex,
                                      std::uint32_t firstInstance)
    {
        if (!m_graphicsPipeline)
        {
            logPrint("Warning: Failed to draw() because no graphics pipeline is bound.\n");
            return;
        }
        _prepare(false, "draw");
        // An instance count of 0 takes the plain draw, which runs once and ignores firstInstance:
        // draw(3, 0, 0, 0) still submits three vertices.
        if (instanceCount != 0)
        {
            m_context->drawInstanced(vertexCount, instanceCount, firstVertex, firstInstance);
        }
        else
        {
            m_context->draw(vertexCount, firstVertex);
        }
        _finish();
    }

    void CDX11DeviceCommandList::drawIndexed(std::uint32_t indexCount, std::uint32_t instanceCount,
                                             std::uint32_t firstIndex, std::int32_t vertexOffset,
                                             std::uint32_t firstInstance)
    {
        if (!m_graphicsPipeline)
        {
            logPrint("Warning: Failed to drawIndexed() because no graphics pipeline is bound.\n");
            return;
        }
        _prepare(false, "drawIndexed");
        // Chooses as draw does. vertexOffset is signed and added to each index, so index 5 with an
        // offset of -2 reads vertex 3.
        if (instanceCount != 0)
        {
            m_context->drawIndexedInstanced(indexCount, instanceCount, firstIndex, vertexOffset, firstInstance);
        }
        else
        {
            m_context->drawIndexed(indexCount, firstIndex, vertexOffset);
        }
        _finish();
    }

    // Direct3D 11 has no single call for several indirect draws, so each record is submitted on
    // its own. The arguments buffer must not be null.
    void CDX11DeviceCommandList::drawIndirect(CDeviceBuffer* arguments, std::uint64_t offset, std::uint32_t drawCount,
                                              std::uint32_t stride)
    {
        if (!m_graphicsPipeline)
        {
            logPrint("Warning: Failed to drawIndirect() because no graphics pipeline is bound.\n");
            return;
        }
        _prepare(false, "drawIndirect");
        D3D11::CBuffer* buffer = static_cast<CDX11DeviceBuffer*>(arguments)->getBuffer();
        std::uint32_t at = static_cast<std::uint32_t>(offset);
        // Offsets and stride are in bytes: offset 64, stride 16 and drawCount 3 read the records
        // at 64, 80 and 96. A stride of 0 would read the first record each time.
        for (std::uint32_t i = 0; i < drawCount; ++i, at += stride)
        {
            m_context->drawInstancedIndirect(buffer, at);
        }
        _finish();
    }

    void CDX11DeviceCommandList::drawIndexedIndirect(CDeviceBuffer* arguments, std::uint64_t offset,
                                                     std::uint32_t drawCount, std::uint32_t stride)
    {
        if (!m_graphicsPipeline)
        {
            logPrint("Warning: Failed to drawIndexedIndirect() because no graphics pipeline is bound.\n");
            return;
        }
        _prepare(false, "drawIndexedIndirect");
        D3D11::CBuffer* buffer = static_cast<CDX11DeviceBuffer*>(arguments)->getBuffer();
        std::uint32_t at = static_cast<std::uint32_t>(offset);
        // An indexed record holds five 32-bit values against four in drawIndirect, so tightly
        // packed records have a stride of 20: two draws from offset 0 read at 0 and 20.
        for (std::uint32_t i = 0; i < drawCount; ++i, at += stride)
        {
            m_context->drawIndexedInstancedIndirect(buffer, at);
        }
        _finish();
    }

    // Takes thread group counts; the number of threads in a group is fixed by the shader. Only a
    // compute pipeline is needed, so this works with no graphics pipeline bound.
    void CDX11DeviceCommandList::dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z)
    {
        if (!m_computePipeline)
        {
            logPrint("Warning: Failed to dispatch compute shader because no compute pipeline is bound.\n");
            return;
        }
        _prepare(true, "dispatch");
        m_context->dispatch(x, y, z);
        _finish();
    }

    void CDX11DeviceCommandList::dispatchIndirect(CDeviceBuffer* arguments, std::uint64_t offset)
    {
        if (!m_computePipeline)
        {
            logPrint("Warning: Failed to dispatch compute shader because no compute pipeline is bound.\n");
            return;
        }
        _prepare(true, "dispatchIndirect");
        // The GPU reads three 32-bit group counts, 12 bytes, from this byte offset, which Direct3D
        // 11 wants aligned to 4.
        m_context->dispatchIndirect(static_cast<CDX11DeviceBuffer*>(arguments)->getBuffer(),
                                    static_cast<std::uint32_t>(offset));
        _finish();
    }

    // With a graphics pipeline bound, this takes effect only if that pipeline declares its
    // viewports dynamic. With none bound it is accepted, but a pipeline bound later replaces these
    // viewports if it has its own.
    void CDX11DeviceCommandList::setViewports(const SDeviceViewport* viewports, std::uint32_t count)
    {
        if (m_graphicsPipeline && (m_graphicsPipeline->getDynamicState() & PipelineDynamicState::Viewports) == 0)
        {
            logPrint("Warning: Dynamically setting viewports on the current graphics pipeline is disabled.\n");
            return;
        }
        // Zero leaves the current viewports alone; passing it on would unbind them all.
        if (count == 0)
        {
            return;
        }
        CArray<D3D11::SViewport> converted;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const SDeviceViewport& v = viewports[i];
            converted.add(toViewport({v.x, v.y, v.width, v.height, v.minDepth, v.maxDepth}));
        }
        m_context->rsSetViewports(count, converted.getData());
    }

    // Applies the rule of setViewports to the Scissors flag: refused when the bound pipeline keeps
    // them fixed, accepted when no pipeline is bound.
    void CDX11DeviceCommandList::setScissors(const SDeviceScissor* scissors, std::uint32_t count)
    {
        if (m_graphicsPipeline && (m_graphicsPipeline->getDynamicState() & PipelineDynamicState::Scissors) == 0)
        {
            logPrint("Warning: Dynamically setting scissor rects on the current graphics pipeline is disabled.\n");
            return;
        }
        if (count == 0)
        {
            return;
        }
        // The device scissor already holds edges.
        CArray<D3D11::SRect> converted;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            D3D11::SRect rect;
            rect.m_left = scissors[i].left;
            rect.m_top = scissors[i].top;
            rect.m_right = scissors[i].right;
            rect.m_bottom = scissors[i].bottom;
            converted.add(rect);
        }
        m_context->rsSetScissorRects(count, converted.getData());
    }

    // Passes 3, the mask for both faces and the one value the other overload takes without a
    // warning.
    void CDX11DeviceCommandList::setStencilReference(std::uint32_t reference)
    {
        setStencilReference(3u, reference);
    }

    void CDX11DeviceCommandList::setStencilReference(std::uint32_t faceMask, std::uint32_t reference)
    {
        // This only warns and the call goes on, so a mask of 1 changes the reference for both
        // faces just as 3 does.
        if (faceMask != 3)
        {
            logPrint("Warning: D3D11 can only set stencil reference for both front and back.\n");
        }
        if (m_graphicsPipeline &&
            (m_graphicsPipeline->getDynamicState() & PipelineDynamicState::StencilReference) == 0)
        {
            logPrint("Warning: Dynamically setting stencil reference on the current graphics pipeline is disabled.\n");
            return;
        }
        // The reference can be set only along with a depth/stencil state, so the pipeline's own
        // state is passed again. Null selects the default state, which is right only while no
        // pipeline is bound.
        m_context->omSetDepthStencilState(
            m_graphicsPipeline ? m_graphicsPipeline->getObjects().depthStencilState.get() : nullptr, reference);
    }

    void CDX11DeviceCommandList::setBlendConstants(const float constants[4])
    {
        if (m_graphicsPipeline && (m_graphicsPipeline->getDynamicState() & PipelineDynamicState::BlendConstants) == 0)
        {
            logPrint("Warning: Dynamically setting blend constants on the current graphics pipeline is disabled.\n");
            return;
        }
        if (m_graphicsPipeline)
        {
            // One call sets blend state, constants and sample mask, so the other two are taken
            // from the pipeline again to keep them unchanged.
            m_context->omSetBlendState(m_graphicsPipeline->getObjects().blendState.get(), constants,
                                       m_graphicsPipeline->getSampleMask());
        }
        else
        {
            // The null state is the default with blending off, and the full mask enables every
            // sample.
            m_context->omSetBlendState(nullptr, constants, 0xFFFFFFFFu);
        }
    }

    // Updates part of the push constant block. Offset and count are in 32-bit words, so offset 4
    // with count 2 covers bytes 16 to 23. m_pushConstants holds the list's own copy, from which
    // the buffer is written.
    void CDX11DeviceCommandList::pushConstants(std::uint32_t offsetWords, std::uint32_t countWords, const void* data)
    {
        // Widened to 64 bits before the sum, so large inputs cannot wrap past the check:
        // 0xFFFFFFFF + 1 becomes 0x100000000, not 0.
        if ((std::uint64_t(offsetWords) + countWords) * 4 > PushConstantBytes)
        {
            logPrint("Warning: Could not write push constant data because it exceeds the available data size of %u "
                     "bytes.\n",
                     PushConstantBytes);
            return;
        }
        // Null when the constructor could not create the buffer; that was reported there, so
        // nothing more is logged.
        if (!m_pushConstantBuffer)
        {
            return;
        }
        D3D11::SMappedSubresource mapped;
        // A clear flag makes this write start a new block with a discard. The flag is set only
        // after the map has succeeded, so after a failure the next call tries the discard again.
        if ((m_dirtyFlags & DirtyPushConstants) == 0)
        {
            const Platform::TResult result =
                m_context->map(m_pushConstantBuffer.get(), 0, D3D11::TMap::WriteDiscard, 0, &mapped);
            if (!D3D11::succeeded(result))
            {
                CD3DUtil::reportError(result, "Error: Failed to map discard block for push constants.\n");
                return;
            }
            // Bytes not written again are undefined after a discard; the kept copy starts from zeros.
            std::memset(m_pushConstants, 0, sizeof(m_pushConstants));
            _copyPushConstants(offsetWords, countWords, data);
            std::memcpy(static_cast<std::uint8_t*>(mapped.m_data) + offsetWords * 4, m_pushConstants + offsetWords * 4,
                        countWords * 4);
            m_context->unmap(m_pushConstantBuffer.get(), 0);
            m_dirtyFlags |= DirtyPushConstants;
            return;
        }
        // The copy is updated before the map because the discard branch below sends all of it, and
        // it must already hold the new words.
        _copyPushConstants(offsetWords, countWords, data);
        // A dynamic buffer maps only with discard or, where the device allows it, no-overwrite: without
        // no-overwrite the whole block is written again from the list's copy.
        const bool noOverwrite = static_cast<CDX11RenderingDevice*>(getDevice())
                                     ->getOptions()
                                     .m_mapNoOverwriteOnDynamicConstantBuffer != 0;
        const Platform::TResult result = m_context->map(
            m_pushConstantBuffer.get(), 0, noOverwrite ? D3D11::TMap::WriteNoOverwrite : D3D11::TMap::WriteDiscard, 0,
            &mapped);
        if (!D3D11::succeeded(result))
        {
            CD3DUtil::reportError(result, "Error: Failed to map block for push constants.\n");
            return;
        }
        if (noOverwrite)
        {
            // A no-overwrite map keeps what the buffer already holds, so writing the changed range
            // is enough.
            std::memcpy(static_cast<std::uint8_t*>(mapped.m_data) + offsetWords * 4, m_pushConstants + offsetWords * 4,
                        countWords * 4);
        }
        else
        {
            std::memcpy(mapped.m_data, m_pushConstants, PushConstantBytes);
        }
        m_context->unmap(m_pushConstantBuffer.get(), 0);
    }

    // Relies on the range check in pushConstants: without it the subtraction could wrap for an
    // offset past the block. For a range that passed, the minimum is simply countWords * 4.
    void CDX11DeviceCommandList::_copyPushConstants(std::uint32_t offsetWords, std::uint32_t countWords,
                                                    const void* data)
    {
        std::memcpy(m_pushConstants + offsetWords * 4, data,
                    std::min<std::uint32_t>(countWords * 4, PushConstantBytes - offsetWords * 4));
    }

    void CDX11DeviceCommandList::beginQuery(CDeviceQueryPool* pool, std::uint32_t query)
    {
        auto* dx11Pool = static_cast<CDX11DeviceQueryPool*>(pool);
        // Valid indices run from 0 to count - 1, so a pool of 8 accepts 7 and raises for 8.
        if (query >= dx11Pool->getDesc().count)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid query index.\n");
        }
        // A timestamp marks one moment, and Direct3D 11 has no begin for it, so for such a pool
        // this method checks the index and leaves the rest to endQuery.
        if (dx11Pool->getDesc().type != TDeviceQueryType::Timestamp)
        {
            m_context->begin(dx11Pool->getQuery(query));
        }
    }

    // Unlike beginQuery this acts on every query type. A timestamp needs only this call; other
    // types need a beginQuery with the same pool and index first.
    void CDX11DeviceCommandList::endQuery(CDeviceQueryPool* pool, std::uint32_t query)
    {
        auto* dx11Pool = static_cast<CDX11DeviceQueryPool*>(pool);
        if (query >= dx11Pool->getDesc().count)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid query index.\n");
        }
        m_context->end(dx11Pool->getQuery(query));
    }

    // Direct3D 11 has no subpasses to advance, no depth bounds and no debug markers on this path.
    void CDX11DeviceCommandList::nextSubpass()
    {
        // _loadSubpass binds only subpass 0, so raising here stops a pass with several subpasses
        // from drawing the later ones into the first one's targets.
        ORVANE_RAISE(CNotImplementedException, "Not implemented.");
    }
    // Accepts the marker and drops it, so callers can place markers without asking which renderer
    // is running; the debug group methods below do the same.
    void CDX11DeviceCommandList::insertDebugMarker(const char*) {}
    void CDX11DeviceCommandList::setDepthBias(float, float, float)
    {
        // Direct3D 11 keeps depth bias in the rasterizer state object, which comes from the
        // pipeline here, and has no context call that sets it alone.
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }
    void CDX11DeviceCommandList::setDepthBounds(float, float)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }
    void CDX11DeviceCommandList::pushDebugGroup(const char*) {}
    void CDX11DeviceCommandList::popDebugGroup() {}
} // namespace Orvane::Engine
