/*
 * Turns device context calls into OpenGL commands that run later, on the thread that owns the
 * executor. Setters edit m_state and mark m_dirty on the calling thread; a draw or dispatch takes
 * a snapshot of the marked parts and travels with it as one command. An immediate context posts
 * commands to the device's queue and gets back sequence numbers, while a deferred one appends them
 * to m_recording until finishCommandList hands the list out and executeCommandList posts it as a
 * single command. Because commands outlive the call that made them, their lambdas capture by value
 * and hold counted references, never the context itself.
 */
#include "Platform/D3D11/CDeviceContext.h"

#include "Platform/D3D11/CBuffer.h"
#include "Platform/D3D11/CDevice.h"
#include "Platform/D3D11/CGLExecutor.h"
#include "Platform/D3D11/CGLMipChain.h"
#include "Platform/D3D11/CGLPipeline.h"
#include "Platform/D3D11/CQuery.h"
#include "Platform/D3D11/CStateObjects.h"
#include "Platform/D3D11/CTexture.h"
#include "Platform/D3D11/CViews.h"
#include "Platform/D3D11/Format.h"
#include "Platform/D3D11/RuntimeOptions.h"

// Must stand before the include below: the header declares the OpenGL functions as directly
// callable prototypes only when this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace Orvane::D3D11
{
    CCommandList::CCommandList(CDevice* device) : CDeviceChild(device) {}

    // Only a deferred context gets a recording. m_recording stays null on an immediate one, so
    // code that touches it has to check m_type first.
    CDeviceContext::CDeviceContext(CDevice* device, TDeviceContextType type, std::uint32_t version)
        : CDeviceChild(device, type == TDeviceContextType::Immediate), m_type(type)
    {
        m_interfaceVersion = version;
        if (type == TDeviceContextType::Deferred)
        {
            m_recording = CRef<CCommandList>::adopt(new CCommandList(device));
        }
    }

    CDeviceContext::~CDeviceContext() = default;

    // An immediate context forwards its references to the device, so holding the context holds the
    // device. A deferred context counts for itself. release() has to take the same branch, or the
    // two counts would drift apart.
    std::uint32_t CDeviceContext::addRef()
    {
        return m_type == TDeviceContextType::Immediate ? m_device->addRef() : CDeviceChild::addRef();
    }

    std::uint32_t CDeviceContext::release()
    {
        return m_type == TDeviceContextType::Immediate ? m_device->release() : CDeviceChild::release();
    }

    // Hands a command to the queue or to the recording, together with the resources it uses. Null
    // entries in touched are allowed and skipped, so callers can pass optional resources
    // unchecked.
    void CDeviceContext::_submit(TGLCommand command, std::initializer_list<CResource*> touched)
    {
        if (m_type == TDeviceContextType::Immediate)
        {
            // The sequence number exists only once the command is posted, so the resources are
            // marked afterwards with the number of the command that uses them.
            const std::uint64_t sequence = m_device->_gl().post(std::move(command));
            for (CResource* r : touched)
            {
                if (r)
                {
                    r->_markUse(sequence);
                }
            }
            return;
        }
        // A recorded command has no sequence number yet. Its resources are listed instead, and
        // executeCommandList marks them with the number of the post that runs the whole list.
        m_recording->m_commands.push_back(std::move(command));
        for (CResource* r : touched)
        {
            if (r)
            {
                m_recording->m_touched.emplace_back(r);
            }
        }
    }

    // The variant of _submit for draws. It works out for itself which bound vertex buffers need a
    // use mark, namely those whose writesStorage() is true, and reads them from m_state, so it has
    // to run while the bindings are still those of the draw.
    void CDeviceContext::_submitReading(TGLCommand command)
    {
        // Sized for the worst case, a different buffer in each slot, so the lambda below cannot
        // run past the end and no heap allocation is needed per draw.
        CBuffer* read[VertexBufferSlots];
        std::size_t count = 0;
        auto add = [&](CBuffer* b)
        {
            // One buffer is often bound to several slots with different offsets. The search keeps
            // it to one entry: slots holding A, B, A give read = {A, B} and count = 2.
            if (b != nullptr && b->writesStorage() && std::find(read, read + count, b) == read + count)
            {
                read[count++] = b;
            }
        };
        for (const SVertexBufferBinding& v : m_state.m_vertexBuffers)
        {
            add(v.m_buffer.get());
        }
        if (m_type == TDeviceContextType::Immediate)
        {
            const std::uint64_t sequence = m_device->_gl().post(std::move(command));
            for (std::size_t i = 0; i < count; ++i)
            {
                read[i]->_markUse(sequence);
            }
            return;
        }
        m_recording->m_commands.push_back(std::move(command));
        // The recording's list spans many draws, so it is searched again here: a buffer used by a
        // hundred draws of one recording is still listed once.
        std::vector<CRef<CBuffer>>& listed = m_recording->m_read;
        for (std::size_t i = 0; i < count; ++i)
        {
            if (std::none_of(listed.begin(), listed.end(), [&](const CRef<CBuffer>& r) { return r.get() == read[i]; }))
            {
                listed.emplace_back(read[i]);
            }
        }
    }

    // Snapshots the marked state and clears the marks, so whoever calls this must submit the
    // result; dropping it would leave the OpenGL thread's copy behind for good. Null means nothing
    // has changed since the last call.
    std::shared_ptr<const CStateChanges> CDeviceContext::_takeStateChanges()
    {
        if (!m_dirty.any())
        {
            return nullptr;
        }
        // Shared rather than owned by one command, because executeCommandList copies commands from
        // one recording into another; the copies then share this constant snapshot.
        auto changes = std::make_shared<const CStateChanges>(m_state, m_dirty);
        m_dirty = SStateDirty();
        return changes;
    }

    // Sends pending state without a draw. Needed wherever the OpenGL thread's copy must be up to
    // date before something other than a draw or dispatch, such as running a command list.
    void CDeviceContext::_submitStateChanges()
    {
        if (std::shared_ptr<const CStateChanges> changes = _takeStateChanges())
        {
            _submit([changes = std::move(changes)](CGLExecutor& e) { changes->apply(e.m_state); });
        }
    }

    // ---------------------------------------------------------------------------------------------------
    // State setters: each change is applied to this context's state now and marked; the next draw or dispatch
    // takes the marked bindings to the OpenGL thread's copy in one record.

    namespace
    {
        template <class T> void copyOut(const CRef<T>* from, std::uint32_t count, T** to)
        {
            for (std::uint32_t i = 0; i < count; ++i)
            {
                to[i] = from[i].copyOut();
            }
        }

        // Compares by subtraction because start + count can wrap. With 16 slots, start 2 and count
        // 0xFFFFFFFF add up to 1 and would pass, whereas 0xFFFFFFFF <= 14 fails. The first test
        // keeps slots - start from wrapping in turn. An empty range at start == slots is accepted.
        bool fits(std::uint32_t start, std::uint32_t count, std::uint32_t slots)
        {
            return start <= slots && count <= slots - start;
        }

        // Two views of the same resource that share a subresource (3D slices count as one).
        bool overlaps(const CView* a, const CView* b)
        {
            // A null view overlaps nothing, which lets callers pass empty slots without a check of
            // their own.
            if (a == nullptr || b == nullptr || a->resource() != b->resource())
            {
                return false;
            }
            // Buffers are treated as one piece: two views of separate element ranges still count
            // as overlapping.
            if (a->resource()->getType() == TResourceDimension::Buffer)
            {
                return true;
            }
            // Half-open ranges meet when each starts before the other ends. Mips 0-1 against mip
            // 2: 0 < 3 holds but 2 < 2 does not, so a shader may read one mip while another is
            // rendered to.
            const bool mips =
                a->firstMip() < b->firstMip() + b->mipCount() && b->firstMip() < a->firstMip() + a->mipCount();
            const bool volume = a->resource()->getType() == TResourceDimension::Texture3D;
            const bool slices = volume || (a->firstSlice() < b->firstSlice() + b->sliceCount() &&
                                           b->firstSlice() < a->firstSlice() + a->sliceCount());
            return mips && slices;
        }

        // True when a shader resource would read what the pipeline is bound to write.
        bool writtenByOutputs(const SPipelineState& s, const CView* view, bool compute)
        {
            if (view == nullptr)
            {
                return false;
            }
            for (const auto& rt : s.m_renderTargets)
            {
                if (overlaps(rt.get(), view))
                {
                    return true;
                }
            }
            // A depth view flagged read-only for depth may stay bound while a shader samples the
            // same resource. The dereference is guarded by the first operand, as overlaps() is
            // false for a null view.
            if (overlaps(s.m_depthStencilView.get(), view) &&
                !(s.m_depthStencilView->desc().m_flags & DsvFlag::ReadOnlyDepth))
            {
                return true;
            }
            if (compute)
            {
                for (const auto& uav : s.m_computeUnorderedAccessViews)
                {
                    if (overlaps(uav.get(), view))
                    {
                        return true;
                    }
                }
            }
            return false;
        }

        // Outputs win over inputs, as on the platform: shader resources that the new outputs write are
        // unbound.
        void unbindHazards(SPipelineState& s, bool computeOnly, SStateDirty* dirty = nullptr)
        {
            for (std::uint32_t stage = 0; stage < ShaderStageCount; ++stage)
            {
                const bool compute = stage == static_cast<std::uint32_t>(TShaderStage::Compute);
                // Changing unordered access views can only create conflicts for the compute stage,
                // so the other stages are skipped.
                if (computeOnly && !compute)
                {
                    continue;
                }
                for (std::uint32_t slot = 0; slot < ShaderResourceSlots; ++slot)
                {
                    auto& srv = s.m_stages[stage].m_shaderResources[slot];
                    if (srv && writtenByOutputs(s, srv.get(), compute))
                    {
                        srv.reset();
                        // Without the mark the slot would be empty here but still bound in the
                        // OpenGL thread's copy, which receives only marked slots.
                        if (dirty)
                        {
                            dirty->m_shaderResources[stage].add(slot, 1);
                        }
                    }
                }
            }
        }
    } // namespace

    void CDeviceContext::iaSetInputLayout(CInputLayout* layout)
    {
        m_state.m_inputLayout = layout;
        m_dirty.m_inputAssembler = true;
    }

    void CDeviceContext::iaSetPrimitiveTopology(TPrimitiveTopology topology)
    {
        m_state.m_topology = topology;
        m_dirty.m_inputAssembler = true;
    }

    // A range that does not fit is ignored as a whole, with no slot changed. A null buffers array
    // unbinds the range, and null strides or offsets count as zeros.
    void CDeviceContext::iaSetVertexBuffers(std::uint32_t start, std::uint32_t count, CBuffer* const* buffers,
                                            const std::uint32_t* strides, const std::uint32_t* offsets)
    {
        if (!fits(start, count, VertexBufferSlots))
        {
            return;
        }
        for (std::uint32_t i = 0; i < count; ++i)
        {
            SVertexBufferBinding& b = m_state.m_vertexBuffers[start + i];
            b.m_buffer = buffers ? buffers[i] : nullptr;
            b.m_stride = strides ? strides[i] : 0;
            b.m_offset = offsets ? offsets[i] : 0;
        }
        m_dirty.m_vertexBuffers.add(start, count);
    }

    void CDeviceContext::iaSetIndexBuffer(CBuffer* buffer, std::uint32_t format, std::uint32_t offset)
    {
        // The format is checked only when there is a buffer, so unbinding with null works whatever
        // format comes with it. A rejected call leaves the earlier index buffer bound.
        if (buffer != nullptr && format != Format::R16Uint && format != Format::R32Uint)
        {
            return;
        }
        m_state.m_indexBuffer = buffer;
        m_state.m_indexFormat = format;
        m_state.m_indexOffset = offset;
        m_dirty.m_inputAssembler = true;
    }

    void CDeviceContext::iaGetInputLayout(CInputLayout** layout) const
    {
        *layout = m_state.m_inputLayout.copyOut();
    }

    void CDeviceContext::iaGetPrimitiveTopology(TPrimitiveTopology* topology) const
    {
        *topology = m_state.m_topology;
    }

    // Stops at the last slot instead of refusing the call, unlike the getters for constant buffers
    // and shader resources. Output entries beyond the last slot are left unwritten, and any of the
    // three arrays may be null.
    void CDeviceContext::iaGetVertexBuffers(std::uint32_t start, std::uint32_t count, CBuffer** buffers,
                                            std::uint32_t* strides, std::uint32_t* offsets) const
    {
        for (std::uint32_t i = 0; i < count && start + i < VertexBufferSlots; ++i)
        {
            const SVertexBufferBinding& b = m_state.m_vertexBuffers[start + i];
            if (buffers)
            {
                buffers[i] = b.m_buffer.copyOut();
            }
            if (strides)
            {
                strides[i] = b.m_stride;
            }
            if (offsets)
            {
                offsets[i] = b.m_offset;
            }
        }
    }

    void CDeviceContext::iaGetIndexBuffer(CBuffer** buffer, std::uint32_t* format, std::uint32_t* offset) const
    {
        if (buffer)
        {
            *buffer = m_state.m_indexBuffer.copyOut();
        }
        if (format)
        {
            *format = m_state.m_indexFormat;
        }
        if (offset)
        {
            *offset = m_state.m_indexOffset;
        }
    }

    // Null unbinds the stage. A shader built for another stage is ignored and the earlier one
    // stays bound, so a slot never holds a shader whose stage differs from its index.
    void CDeviceContext::setShader(TShaderStage stage, CShader* shader)
    {
        const auto index = static_cast<std::uint32_t>(stage);
        if (index >= ShaderStageCount || (shader != nullptr && shader->stage() != stage))
        {
            return;
        }
        m_state.m_stages[index].m_shader = shader;
        // One bit per stage: the stage with index 2 sets bit value 4.
        m_dirty.m_shaders |= 1u << index;
    }

    void CDeviceContext::setConstantBuffers(TShaderStage stage, std::uint32_t start, std::uint32_t count,
                                            CBuffer* const* buffers)
    {
        const auto index = static_cast<std::uint32_t>(stage);
        if (index >= ShaderStageCount || !fits(start, count, ConstantBufferSlots))
        {
            return;
        }
        for (std::uint32_t i = 0; i < count; ++i)
        {
            // A buffer created without the constant buffer flag is stored as null, so its slot
            // ends up empty rather than keeping the earlier buffer. The other buffers of the same
            // call are still bound.
            CBuffer* b = buffers ? buffers[i] : nullptr;
            m_state.m_stages[index].m_constantBuffers[start + i] =
                b && (b->bindFlags() & Bind::ConstantBuffer) ? b : nullptr;
        }
        m_dirty.m_constantBuffers[index].add(start, count);
    }

    // Binds views for reading, except those that the current outputs write: their slots become
    // null. This is the counterpart of unbindHazards, which handles an output that is bound after
    // the input.
    void CDeviceContext::setShaderResources(TShaderStage stage, std::uint32_t start, std::uint32_t count,
                                            CShaderResourceView* const* views)
    {
        const auto index = static_cast<std::uint32_t>(stage);
        if (index >= ShaderStageCount || !fits(start, count, ShaderResourceSlots))
        {
            return;
        }
        const bool compute = index == static_cast<std::uint32_t>(TShaderStage::Compute);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            CShaderResourceView* v = views ? views[i] : nullptr;
            m_state.m_stages[index].m_shaderResources[start + i] = writtenByOutputs(m_state, v, compute) ? nullptr : v;
        }
        // The whole range is marked, including slots that were turned into null above, because
        // those may have held a view before.
        m_dirty.m_shaderResources[index].add(start, count);
    }

    void CDeviceContext::setSamplers(TShaderStage stage, std::uint32_t start, std::uint32_t count,
                                     CSamplerState* const* samplers)
    {
        const auto index = static_cast<std::uint32_t>(stage);
        if (index >= ShaderStageCount || !fits(start, count, SamplerSlots))
        {
            return;
        }
        // A null array unbinds the samplers of the range, and single null entries unbind their own
        // slot.
        for (std::uint32_t i = 0; i < count; ++i)
        {
            m_state.m_stages[index].m_samplers[start + i] = samplers ? samplers[i] : nullptr;
        }
        m_dirty.m_samplers[index].add(start, count);
    }

    void CDeviceContext::csSetUnorderedAccessViews(std::uint32_t start, std::uint32_t count,
                                                   CUnorderedAccessView* const* views, const std::uint32_t*)
    {
        // The upper bound comes from the device rather than from a constant, so the same call may
        // be accepted on one device and ignored on another.
        if (!fits(start, count, m_device->uavSlotLimit()))
        {
            return;
        }
        for (std::uint32_t i = 0; i < count; ++i)
        {
            m_state.m_computeUnorderedAccessViews[start + i] = views ? views[i] : nullptr;
        }
        m_dirty.m_unorderedAccessViews.add(start, count);
        // Has to follow the loop: it looks for compute shader resources that overlap the views
        // just stored, and marks the slots it empties in the same m_dirty.
        unbindHazards(m_state, true, &m_dirty);
    }

    void CDeviceContext::getShader(TShaderStage stage, CShader** shader) const
    {
        *shader = m_state.m_stages[static_cast<std::uint32_t>(stage)].m_shader.copyOut();
    }

    void CDeviceContext::getConstantBuffers(TShaderStage stage, std::uint32_t start, std::uint32_t count,
                                            CBuffer** buffers) const
    {
        // A range that does not fit leaves the caller's array untouched, so the caller cannot tell
        // it from the outside by a result code.
        if (fits(start, count, ConstantBufferSlots))
        {
            copyOut(m_state.m_stages[static_cast<std::uint32_t>(stage)].m_constantBuffers + start, count, buffers);
        }
    }

    void CDeviceContext::getShaderResources(TShaderStage stage, std::uint32_t start, std::uint32_t count,
                                            CShaderResourceView** views) const
    {
        if (fits(start, count, ShaderResourceSlots))
        {
            copyOut(m_state.m_stages[static_cast<std::uint32_t>(stage)].m_shaderResources + start, count, views);
        }
    }

    void CDeviceContext::getSamplers(TShaderStage stage, std::uint32_t start, std::uint32_t count,
                                     CSamplerState** samplers) const
    {
        if (fits(start, count, SamplerSlots))
        {
            copyOut(m_state.m_stages[static_cast<std::uint32_t>(stage)].m_samplers + start, count, samplers);
        }
    }

    void CDeviceContext::csGetUnorderedAccessViews(std::uint32_t start, std::uint32_t count,
                                                   CUnorderedAccessView** views) const
    {
        if (fits(start, count, UnorderedAccessSlots))
        {
            copyOut(m_state.m_computeUnorderedAccessViews + start, count, views);
        }
    }

    void CDeviceContext::rsSetState(CRasterizerState* state)
    {
        m_state.m_rasterizerState = state;
        m_dirty.m_rasterizer = true;
    }

    void CDeviceContext::rsSetViewports(std::uint32_t count, const SViewport* viewports)
    {
        // Zero viewports with a null array is a valid way to clear them. A non-zero count needs an
        // array.
        if (count > ViewportSlots || (count > 0 && viewports == nullptr))
        {
            return;
        }
        std::copy(viewports, viewports + count, m_state.m_viewports);
        // Entries past the new count keep old values in m_viewports, so the count has to be
        // respected on reading, as rsGetViewports does.
        m_state.m_viewportCount = count;
        m_dirty.m_rasterizer = true;
    }

    // Follows the same rules as rsSetViewports, including the shared slot limit and the stale
    // entries past the count.
    void CDeviceContext::rsSetScissorRects(std::uint32_t count, const SRect* rects)
    {
        if (count > ViewportSlots || (count > 0 && rects == nullptr))
        {
            return;
        }
        std::copy(rects, rects + count, m_state.m_scissorRects);
        m_state.m_scissorRectCount = count;
        m_dirty.m_rasterizer = true;
    }

    void CDeviceContext::rsGetState(CRasterizerState** state) const
    {
        *state = m_state.m_rasterizerState.copyOut();
    }

    // Works in two modes. With a null array it only reports how many viewports are set; with an
    // array, *count is the array's capacity on entry and the number of viewports set, at most that
    // capacity, on return.
    void CDeviceContext::rsGetViewports(std::uint32_t* count, SViewport* viewports) const
    {
        if (viewports == nullptr)
        {
            *count = m_state.m_viewportCount;
            return;
        }
        // Spare entries are filled with defaults. With 2 viewports set and a capacity of 4,
        // entries 0 and 1 are copied, 2 and 3 become SViewport(), and *count then turns into 2.
        // The loop reads *count, so it must come before that change.
        for (std::uint32_t i = 0; i < *count && i < ViewportSlots; ++i)
        {
            viewports[i] = i < m_state.m_viewportCount ? m_state.m_viewports[i] : SViewport();
        }
        *count = std::min(*count, m_state.m_viewportCount);
    }

    // Has the same two modes as rsGetViewports, with default rectangles in the spare entries.
    void CDeviceContext::rsGetScissorRects(std::uint32_t* count, SRect* rects) const
    {
        if (rects == nullptr)
        {
            *count = m_state.m_scissorRectCount;
            return;
        }
        for (std::uint32_t i = 0; i < *count && i < ViewportSlots; ++i)
        {
            rects[i] = i < m_state.m_scissorRectCount ? m_state.m_scissorRects[i] : SRect();
        }
        *count = std::min(*count, m_state.m_scissorRectCount);
    }

    void CDeviceContext::omSetRenderTargets(std::uint32_t count, CRenderTargetView* const* views,
                                            CDepthStencilView* depth)
    {
        if (count > RenderTargetSlots)
        {
            return;
        }
        // Runs over all slots, not just count: binding one target also unbinds those left in the
        // higher slots by an earlier call. A null views array unbinds them all.
        for (std::uint32_t i = 0; i < RenderTargetSlots; ++i)
        {
            m_state.m_renderTargets[i] = i < count && views ? views[i] : nullptr;
        }
        m_state.m_depthStencilView = depth;
        m_dirty.m_outputMerger = true;
        // Needs both the targets and the depth view in place, as either may overlap a shader
        // resource. All stages are checked, because render targets and depth conflict with each of
        // them.
        unbindHazards(m_state, false, &m_dirty);
    }

    void CDeviceContext::omSetBlendState(CBlendState* state, const float factor[4], std::uint32_t sampleMask)
    {
        // A null factor stands for 1.0 in all four components, not for keeping the factor set
        // before.
        float f[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        if (factor)
        {
            std::copy(factor, factor + 4, f);
        }
        m_state.m_blendState = state;
        std::copy(f, f + 4, m_state.m_blendFactor);
        m_state.m_sampleMask = sampleMask;
        m_dirty.m_outputMerger = true;
    }

    void CDeviceContext::omSetDepthStencilState(CDepthStencilState* state, std::uint32_t stencilRef)
    {
        m_state.m_depthStencilState = state;
        m_state.m_stencilRef = stencilRef;
        m_dirty.m_outputMerger = true;
    }

    void CDeviceContext::omGetRenderTargets(std::uint32_t count, CRenderTargetView** views,
                                            CDepthStencilView** depth) const
    {
        if (views)
        {
            // Asking for more targets than there are slots is cut down to the slots; the caller's
            // extra entries are not written.
            copyOut(m_state.m_renderTargets, std::min(count, RenderTargetSlots), views);
        }
        if (depth)
        {
            *depth = m_state.m_depthStencilView.copyOut();
        }
    }

    void CDeviceContext::omGetBlendState(CBlendState** state, float factor[4], std::uint32_t* sampleMask) const
    {
        if (state)
        {
            *state = m_state.m_blendState.copyOut();
        }
        if (factor)
        {
            std::copy(m_state.m_blendFactor, m_state.m_blendFactor + 4, factor);
        }
        if (sampleMask)
        {
            *sampleMask = m_state.m_sampleMask;
        }
    }

    void CDeviceContext::omGetDepthStencilState(CDepthStencilState** state, std::uint32_t* stencilRef) const
    {
        if (state)
        {
            *state = m_state.m_depthStencilState.copyOut();
        }
        if (stencilRef)
        {
            *stencilRef = m_state.m_stencilRef;
        }
    }

    // Empties the state here and on the OpenGL thread.
    void CDeviceContext::clearState()
    {
        m_state.clear();
        // Marks for single bindings are dropped, since they describe changes to state that no
        // longer exists. The reset mark alone stands for everything.
        m_dirty = SStateDirty();
        m_dirty.m_reset = true;
        // Now rather than with the next draw: the OpenGL thread's copy lets go of what was bound.
        _submitStateChanges();
    }

    // ---------------------------------------------------------------------------------------------------
    // Draws and dispatches.

    namespace
    {
        // Checks a buffer of draw or dispatch arguments: it must carry the indirect flag, the
        // offset must be a multiple of 4, and size bytes must lie within the buffer.
        bool indirectArguments(const CBuffer* arguments, std::uint32_t offset, std::uint32_t size)
        {
            return arguments != nullptr && (arguments->miscFlags() & Misc::DrawIndirectArgs) && offset % 4 == 0 &&
                   std::uint64_t(offset) + size <= arguments->desc().m_byteWidth;
        }
    } // namespace

    // The common end of all draw calls. The pending state is captured in the same command as the
    // draw, so it is applied immediately before it, in a recording as well as on the queue.
    void CDeviceContext::_submitDraw(SDrawCall call)
    {
        _submitReading(
            [changes = _takeStateChanges(), call = std::move(call)](CGLExecutor& e)
            {
                // Null when nothing changed since the last draw, which is how repeated draws with
                // the same bindings avoid a snapshot.
                if (changes)
                {
                    changes->apply(e.m_state);
                }
                e.pipeline().draw(e, call);
            });
    }

    // Built like _submitDraw, but through plain _submit: a dispatch reads no vertex buffers, so
    // there are none to collect.
    void CDeviceContext::_submitDispatch(SDispatchCall call)
    {
        _submit(
            [changes = _takeStateChanges(), call = std::move(call)](CGLExecutor& e)
            {
                if (changes)
                {
                    changes->apply(e.m_state);
                }
                e.pipeline().dispatch(e, call);
            });
    }

    // Fields that this kind of draw does not use keep the defaults of SDrawCall; m_kind tells the
    // pipeline which call was made.
    void CDeviceContext::draw(std::uint32_t vertexCount, std::uint32_t startVertex)
    {
        SDrawCall c;
        c.m_kind = TDrawKind::Draw;
        c.m_count = vertexCount;
        c.m_first = startVertex;
        _submitDraw(std::move(c));
    }

    // baseVertex is signed, since it is added to index values and may move them down as well as
    // up.
    void CDeviceContext::drawIndexed(std::uint32_t indexCount, std::uint32_t startIndex, std::int32_t baseVertex)
    {
        SDrawCall c;
        c.m_kind = TDrawKind::DrawIndexed;
        c.m_count = indexCount;
        c.m_first = startIndex;
        c.m_baseVertex = baseVertex;
        _submitDraw(std::move(c));
    }

    void CDeviceContext::drawInstanced(std::uint32_t vertexCountPerInstance, std::uint32_t instanceCount,
                                       std::uint32_t startVertex, std::uint32_t startInstance)
    {
        SDrawCall c;
        c.m_kind = TDrawKind::DrawInstanced;
        c.m_count = vertexCountPerInstance;
        c.m_instances = instanceCount;
        c.m_first = startVertex;
        c.m_firstInstance = startInstance;
        _submitDraw(std::move(c));
    }

    void CDeviceContext::drawIndexedInstanced(std::uint32_t indexCountPerInstance, std::uint32_t instanceCount,
                                              std::uint32_t startIndex, std::int32_t baseVertex,
                                              std::uint32_t startInstance)
    {
        SDrawCall c;
        c.m_kind = TDrawKind::DrawIndexedInstanced;
        c.m_count = indexCountPerInstance;
        c.m_instances = instanceCount;
        c.m_first = startIndex;
        c.m_baseVertex = baseVertex;
        c.m_firstInstance = startInstance;
        _submitDraw(std::move(c));
    }

    void CDeviceContext::drawInstancedIndirect(CBuffer* arguments, std::uint32_t offset)
    {
        // The arguments are four 32-bit values, hence 16 bytes. A refused call returns before
        // _takeStateChanges, so pending state stays marked and goes with the next draw.
        if (!indirectArguments(arguments, offset, 16))
        {
            return;
        }
        SDrawCall c;
        c.m_kind = TDrawKind::DrawInstancedIndirect;
        c.m_arguments = arguments;
        c.m_argumentOffset = offset;
        _submitDraw(std::move(c));
    }

    void CDeviceContext::drawIndexedInstancedIndirect(CBuffer* arguments, std::uint32_t offset)
    {
        // Indexed draws have a fifth 32-bit argument, the base vertex, hence 20 bytes.
        if (!indirectArguments(arguments, offset, 20))
        {
            return;
        }
        SDrawCall c;
        c.m_kind = TDrawKind::DrawIndexedInstancedIndirect;
        c.m_arguments = arguments;
        c.m_argumentOffset = offset;
        _submitDraw(std::move(c));
    }

    void CDeviceContext::dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z)
    {
        // The platform's limit on thread groups in each dimension. A call above it is dropped
        // entirely, not clamped, and its pending state waits for the next draw or dispatch.
        constexpr std::uint32_t limit = 65535;
        if (x > limit || y > limit || z > limit)
        {
            return;
        }
        SDispatchCall c;
        c.m_groups[0] = x;
        c.m_groups[1] = y;
        c.m_groups[2] = z;
        _submitDispatch(std::move(c));
    }

    void CDeviceContext::dispatchIndirect(CBuffer* arguments, std::uint32_t offset)
    {
        // Three 32-bit group counts make 12 bytes. They are read from the buffer when the command
        // runs, so the limit check in dispatch() does not apply here.
        if (!indirectArguments(arguments, offset, 12))
        {
            return;
        }
        SDispatchCall c;
        c.m_arguments = arguments;
        c.m_argumentOffset = offset;
        _submitDispatch(std::move(c));
    }

    // ---------------------------------------------------------------------------------------------------
    // Clears.

    TResult CDeviceContext::clearRenderTargetView(CRenderTargetView* view, const float color[4])
    {
        if (view == nullptr || color == nullptr)
        {
            return TResult::InvalidArg;
        }
        // Format properties are looked up now and captured as plain flags, so the command does not
        // need the table when it runs.
        const SFormatInfo& f = *findFormat(view->format());
        float c[4] = {color[0], color[1], color[2], color[3]};
        // For an alpha-only format the fourth component is sent in the first: a colour of {0, 0,
        // 0, 1} goes out as {1, 0, 0, 1}.
        if (f.is(FormatFlag::AlphaOnly))
        {
            c[0] = color[3];
        }
        _submit(
            [v = CRef<CRenderTargetView>(view), c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3],
             srgb = f.is(FormatFlag::Srgb), uns = f.is(FormatFlag::UnsignedInt),
             sig = f.is(FormatFlag::SignedInt)](CGLExecutor& e)
            {
                e.enterTransfer("clear", v->resource());
                e.prepareForTransfer(srgb);
                const GLuint fbo = e.scratchFramebuffer(1);
                glNamedFramebufferDrawBuffer(fbo, GL_COLOR_ATTACHMENT0);
                const float fc[4] = {c0, c1, c2, c3};
                // OpenGL has a separate clear call for each component type, and using one that
                // does not match the attachment's type gives undefined values. The choice
                // therefore follows the view's format, not the float input.
                auto clearOne = [&]
                {
                    if (uns)
                    {
                        // Negative values are raised to 0 first, because converting a negative
                        // float to an unsigned integer is undefined in C++. So -2.0 becomes 0 and
                        // 3.7 becomes 3.
                        const GLuint u[4] = {GLuint(std::max(0.0f, c0)), GLuint(std::max(0.0f, c1)),
                                             GLuint(std::max(0.0f, c2)), GLuint(std::max(0.0f, c3))};
                        glClearNamedFramebufferuiv(fbo, GL_COLOR, 0, u);
                    }
                    else if (sig)
                    {
                        const GLint i[4] = {GLint(c0), GLint(c1), GLint(c2), GLint(c3)};
                        glClearNamedFramebufferiv(fbo, GL_COLOR, 0, i);
                    }
                    else
                    {
                        glClearNamedFramebufferfv(fbo, GL_COLOR, 0, fc);
                    }
                };
                // A volume view is attached and cleared one slice at a time, sliceCount rounds in
                // all. Any other view is attached once and cleared with one call.
                if (v->_glViewTarget() == GL_TEXTURE_3D)
                {
                    for (std::uint32_t i = 0; i < v->sliceCount(); ++i)
                    {
                        v->_glAttach(fbo, GL_COLOR_ATTACHMENT0, i, false);
                        clearOne();
                    }
                }
                else
                {
                    v->_glAttach(fbo, GL_COLOR_ATTACHMENT0, 0, true);
                    clearOne();
                }
                // The framebuffer is shared scratch space, so the texture is detached again rather
                // than left for its next user to trip over.
                glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, 0, 0);
            });
        return TResult::Ok;
    }

    TResult CDeviceContext::clearDepthStencilView(CDepthStencilView* view, std::uint32_t flags, float depth,
                                                  std::uint8_t stencil)
    {
        // Bits other than depth and stencil make the whole call invalid. Flags of 0 are valid and
        // post nothing.
        if (view == nullptr || (flags & ~(ClearFlag::Depth | ClearFlag::Stencil)))
        {
            return TResult::InvalidArg;
        }
        if (flags == 0)
        {
            return TResult::Ok;
        }
        const bool hasStencil = findFormat(view->format())->is(FormatFlag::Stencil);
        _submit(
            [v = CRef<CDepthStencilView>(view), flags, depth, stencil, hasStencil](CGLExecutor& e)
            {
                e.enterTransfer("clear depth", v->resource());
                e.prepareForTransfer(false);
                const GLuint fbo = e.scratchFramebuffer(1);
                // A combined format has to go on the combined attachment point and a depth-only
                // format on the depth point; otherwise the framebuffer would not be complete.
                const GLenum attachment = hasStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
                // Only depth and stencil are attached, so colour output is switched off. It is set
                // back at the end, since the scratch framebuffer is shared with the colour clear.
                glNamedFramebufferDrawBuffer(fbo, GL_NONE);
                v->_glAttach(fbo, attachment, 0, true);
                const bool d = flags & ClearFlag::Depth;
                // Asking for a stencil clear on a format without stencil does nothing for that
                // part; a depth clear requested with it still happens.
                const bool s = (flags & ClearFlag::Stencil) && hasStencil;
                // Keeps the value in the range a depth buffer covers: 1.5 clears to 1.0 and -0.25
                // to 0.0.
                const float clamped = std::clamp(depth, 0.0f, 1.0f);
                if (d && s)
                {
                    // Clears both parts in one call, which matters for packed formats, where two
                    // calls would each have to preserve the other's bits.
                    glClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, clamped, stencil);
                }
                else if (d)
                {
                    glClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &clamped);
                }
                else if (s)
                {
                    // The integer clear call reads through a GLint pointer, so the 8-bit value is
                    // widened into a variable whose address can be passed.
                    const GLint value = stencil;
                    glClearNamedFramebufferiv(fbo, GL_STENCIL, 0, &value);
                }
                glNamedFramebufferTexture(fbo, attachment, 0, 0);
                glNamedFramebufferDrawBuffer(fbo, GL_COLOR_ATTACHMENT0);
            });
        return TResult::Ok;
    }

    namespace
    {
        // Clears a UAV's texels or elements with raw data in the given transfer format and type.
        void glClearUav(CUnorderedAccessView& v, GLenum format, GLenum type, const void* data, GLenum bufferInternal)
        {
            if (CBuffer* b = v.buffer())
            {
                const SUnorderedAccessViewDesc& d = v.desc();
                // Element size in bytes, which turns the view's element range into a byte range:
                // the stride for structured buffers, the format's size for typed ones, and 4 for
                // raw views or unknown formats. A structured view with stride 16, first element 2
                // and 3 elements clears 48 bytes from offset 32.
                std::uint32_t element = 4;
                if (b->miscFlags() & Misc::BufferStructured)
                {
                    element = b->desc().m_structureByteStride;
                }
                else if (const SFormatInfo* f = findFormat(d.m_format); f && !(d.m_bufferFlags & BufferUavFlag::Raw))
                {
                    element = f->m_bytesPerBlock;
                }
                // The offset and size are multiplied as pointer-sized integers, so a large view on
                // a 64-bit build does not wrap at 32 bits.
                glClearNamedBufferSubData(b->_glCurrent(), bufferInternal, GLintptr(d.m_firstElement) * element,
                                          GLsizeiptr(d.m_numElements) * element, format, type, data);
                return;
            }
            CTexture* t = v.texture();
            // The layout of slice 0 serves for all slices, because every slice of a mip has the
            // same size. The width, height and depth used are those of the view's mip, not of the
            // full texture.
            const SSubresourceLayout& l = t->layout(t->subresourceIndex(v.firstMip(), 0));
            GLint y = 0, z = 0;
            GLsizei h = GLsizei(l.m_height), d = GLsizei(l.m_depth);
            // OpenGL counts the layers of a 1D array along y, but those of a 2D array along z,
            // where volume slices also lie. A 2D array view of slices 3 and 4 gives z = 3 and d =
            // 2, while y and h still cover the full height.
            if (t->glTarget() == GL_TEXTURE_1D_ARRAY)
            {
                y = GLint(v.firstSlice());
                h = GLsizei(v.sliceCount());
            }
            else if (t->glTarget() == GL_TEXTURE_2D_ARRAY || t->glTarget() == GL_TEXTURE_3D)
            {
                z = GLint(v.firstSlice());
                d = GLsizei(v.sliceCount());
            }
            glClearTexSubImage(t->_glName(), GLint(v.firstMip()), 0, y, z, GLsizei(l.m_width), h, d, format, type,
                               data);
        }
    } // namespace

    // Accepts views of any format, including unknown and typeless ones, unlike
    // clearUnorderedAccessViewFloat. The lambda receives the four values one by one, as the
    // caller's array need not outlive the call.
    TResult CDeviceContext::clearUnorderedAccessViewUint(CUnorderedAccessView* view, const std::uint32_t values[4])
    {
        if (view == nullptr || values == nullptr)
        {
            return TResult::InvalidArg;
        }
        const SFormatInfo* f = findFormat(view->format());
        // Formats without a numeric meaning of their own count as integer, so their values are
        // written as given, without conversion.
        const bool integer = f == nullptr || f->is(FormatFlag::UnsignedInt) || f->is(FormatFlag::SignedInt) ||
                             f->is(FormatFlag::Typeless);
        _submit(
            [v = CRef<CUnorderedAccessView>(view), a = values[0], b = values[1], c = values[2], d = values[3], integer,
             raw = f == nullptr || f->is(FormatFlag::Typeless),
             internal = f ? f->m_glInternal : GLenum(GL_R32UI)](CGLExecutor&)
            {
                const GLuint u[4] = {a, b, c, d};
                if (integer)
                {
                    // In the raw case the data is read as a single red component, so on a buffer
                    // only values[0] counts: {7, 8, 9, 1} fills each 32-bit word with 7. Otherwise
                    // all four components are passed.
                    glClearUav(*v, raw ? GL_RED_INTEGER : GL_RGBA_INTEGER, GL_UNSIGNED_INT, u,
                               raw ? GL_R32UI : internal);
                }
                else
                {
                    // Bit patterns of float formats are kept; others take the values as numbers.
                    float fl[4];
                    // Copies bits and converts nothing: 0x3F800000 arrives as 1.0f. memcpy does
                    // this without breaking the aliasing rules, as a pointer cast would.
                    std::memcpy(fl, u, sizeof(fl));
                    glClearUav(*v, GL_RGBA, GL_FLOAT, fl, internal);
                }
            });
        return TResult::Ok;
    }

    TResult CDeviceContext::clearUnorderedAccessViewFloat(CUnorderedAccessView* view, const float values[4])
    {
        if (view == nullptr || values == nullptr)
        {
            return TResult::InvalidArg;
        }
        const SFormatInfo* f = findFormat(view->format());
        // Float values have no direct meaning for integer, typeless or unknown formats, so these
        // are refused before anything is posted.
        if (f == nullptr || f->is(FormatFlag::UnsignedInt) || f->is(FormatFlag::SignedInt) ||
            f->is(FormatFlag::Typeless))
        {
            return TResult::InvalidArg;
        }
        _submit(
            [v = CRef<CUnorderedAccessView>(view), a = values[0], b = values[1], c = values[2], d = values[3],
             internal = f->m_glInternal](CGLExecutor&)
            {
                const float fl[4] = {a, b, c, d};
                glClearUav(*v, GL_RGBA, GL_FLOAT, fl, internal);
            });
        return TResult::Ok;
    }

    // ---------------------------------------------------------------------------------------------------
    // Queries, flushes and command lists.

    void CDeviceContext::begin(CQuery* query)
    {
        if (query == nullptr)
        {
            return;
        }
        SQueryDesc d;
        query->getDesc(&d);
        // These two kinds mark a single moment and have only an end, so a begin is ignored and
        // leaves their flags as they were.
        if (d.m_query == TQuery::Event || d.m_query == TQuery::Timestamp)
        {
            return;
        }
        {
            // The lock covers only the flags that getData reads from the caller's side. It is
            // released before the command is submitted, so posting never happens while it is held.
            std::lock_guard lock(query->m_lock);
            query->m_begun = true;
            query->m_ended = false;
        }
        if (query->usesGL())
        {
            _submit([q = CRef<CQuery>(query)](CGLExecutor&) { q->_glBegin(); });
        }
    }

    void CDeviceContext::end(CQuery* query)
    {
        if (query == nullptr)
        {
            return;
        }
        // A query without OpenGL work of its own posts nothing: it is passed once the drawing thread has run
        // every command before its end. A new device's measure of its time stamps, which allows 100 ms, then
        // needs no turn of a thread that the machine's load may hold back.
        const bool postsNothing = m_type == TDeviceContextType::Immediate && !query->usesGL();
        std::uint64_t end = 0;
        {
            std::lock_guard lock(query->m_lock);
            query->m_begun = false;
            query->m_ended = true;
            // Numbers each end of the query. The number travels with the command to _glEnd, so a
            // result can be matched to its own end when the query is used again before the earlier
            // one has run.
            end = ++query->m_ends;
            SQueryDesc d;
            query->getDesc(&d);
            // Gives an event query a set number of polls that report not ready. With 2 here, the
            // next two getData calls return False and the third goes on to the real answer.
            query->m_pollsLeft = d.m_query == TQuery::Event ? m_device->scriptedEventPolls() : 0;
            query->m_endPostsNothing = postsNothing;
            // Taken after earlier commands were posted, so it names the last one that has to run
            // before this end counts as passed. It is 0 when the end has a command of its own.
            query->m_endFollows = postsNothing ? m_device->_gl().lastPosted() : 0;
        }
        if (!postsNothing)
        {
            _submit([q = CRef<CQuery>(query), end](CGLExecutor&) { q->_glEnd(end); });
        }
    }

    TResult CDeviceContext::getData(CQuery* query, void* data, std::uint32_t size, std::uint32_t flags)
    {
        if (m_type == TDeviceContextType::Deferred)
        {
            return TResult::DxgiInvalidCall;
        }
        // Size 0 is allowed and asks only for the state, with or without a data pointer. Any other
        // size must match the query's data size exactly and needs a pointer.
        if (query == nullptr || (size != 0 && size != query->getDataSize()) || (size != 0 && data == nullptr) ||
            (flags & ~AsyncGetDataFlag::DoNotFlush))
        {
            return TResult::InvalidArg;
        }
        // Never waits for the OpenGL thread: behind a queue of frames that took seconds. Without the
        // do-not-flush flag there is still nothing to hand on, as every command goes to that thread when it
        // is issued.
        const bool heldBack = runtimeOptions().m_eventQueriesHeldBack;
        std::lock_guard lock(query->m_lock);
        // A query that was never ended, or has begun again since, has no result to wait for, so
        // this is an error rather than a not-ready answer.
        if (!query->m_ended)
        {
            return TResult::DxgiInvalidCall;
        }
        // Comes before the held-back test and _answer, so scripted polls are used up first even if
        // the result is already there.
        if (query->m_pollsLeft > 0)
        {
            --query->m_pollsLeft;
            return TResult::False;
        }
        SQueryDesc desc;
        query->getDesc(&desc);
        if (heldBack && desc.m_query == TQuery::Event)
        {
            return TResult::False;
        }
        return query->_answer(data, size);
    }

    // Pending state goes first, so the flush covers everything set so far. The call itself returns
    // at once: glFlush runs on the OpenGL thread. On a deferred context it does nothing.
    void CDeviceContext::flush()
    {
        if (m_type == TDeviceContextType::Immediate)
        {
            _submitStateChanges();
            _submit([](CGLExecutor&) { glFlush(); });
        }
    }

    // The callback runs on the OpenGL thread, after glFinish has reported all earlier work
    // complete. It holds up that thread while it runs, so waiting in it for a later command would
    // never end.
    TResult CDeviceContext::flush1(TContextType, std::function<void()> onFinished)
    {
        // Tested before the context type, so an old interface version gets NoInterface even on a
        // deferred context.
        if (m_interfaceVersion < 3)
        {
            return TResult::NoInterface;
        }
        if (m_type != TDeviceContextType::Immediate)
        {
            return TResult::DxgiInvalidCall;
        }
        _submitStateChanges();
        _submit(
            [onFinished = std::move(onFinished)](CGLExecutor&)
            {
                glFinish();
                if (onFinished)
                {
                    onFinished();
                }
            });
        return TResult::Ok;
    }

    void CDeviceContext::waitIdle()
    {
        if (m_type == TDeviceContextType::Immediate)
        {
            _submitStateChanges();
        }
        CGLQueue& gl = m_device->_gl();
        // Waits for the last command posted to the device's queue by then. On a deferred context
        // that does not include its own recording, which is not in the queue.
        gl.waitFor(gl.lastPosted());
    }

    // Closes the recording and starts the next one. The output is set to null before any check, so
    // on failure the caller holds null rather than an old pointer.
    TResult CDeviceContext::finishCommandList(bool restoreDeferredState, CCommandList** list)
    {
        if (list)
        {
            *list = nullptr;
        }
        // A list cannot be closed while m_deferredMapped still has entries. The recording stays
        // intact after this refusal, so the caller can unmap and try again.
        if (m_type != TDeviceContextType::Deferred || !m_deferredMapped.empty())
        {
            return TResult::DxgiInvalidCall;
        }
        if (list == nullptr)
        {
            return TResult::InvalidArg;
        }
        *list = m_recording.detach();
        // detach() passed the recording's reference to the caller and left m_recording empty;
        // _submit dereferences it unchecked, so a new one must follow at once.
        m_recording = CRef<CCommandList>::adopt(new CCommandList(m_device));
        m_deferredBlocks.clear();
        m_deferredKeep.clear();
        // A list runs from the default state: the next one starts by setting all of this context's state, or
        // from the default state too.
        m_dirty = SStateDirty();
        if (restoreDeferredState)
        {
            // Marks everything although nothing changed here: the new list cannot rely on bindings
            // the previous list set, so its first draw has to carry all of them.
            m_dirty.all();
        }
        else
        {
            m_state.clear();
        }
        return TResult::Ok;
    }

    void CDeviceContext::executeCommandList(CCommandList* list, bool restoreContextState)
    {
        if (list == nullptr)
        {
            return;
        }
        if (m_type == TDeviceContextType::Deferred)
        {
            // A list inside a list: its commands join this recording.
            for (const TGLCommand& c : list->m_commands)
            {
                m_recording->m_commands.push_back(c);
            }
            for (const auto& r : list->m_touched)
            {
                m_recording->m_touched.push_back(r);
            }
            for (const auto& r : list->m_read)
            {
                m_recording->m_read.push_back(r);
            }
            // The list's bindings replaced this recording's: the next draw sets them all again.
            m_dirty.all();
            return;
        }
        // The list saves (or drops) the state this context has set, all of it.
        _submitStateChanges();
        CGLQueue& gl = m_device->_gl();
        const std::uint64_t sequence = gl.post(
            [l = CRef<CCommandList>(list), restoreContextState](CGLExecutor& e)
            {
                // The save and restore happen on the OpenGL thread, because that copy is the one
                // the list's commands change. This context's own m_state is not touched by them.
                SPipelineState saved;
                if (restoreContextState)
                {
                    saved = e.m_state;
                }
                // A command list starts from the default state.
                e.m_state.clear();
                for (const TGLCommand& c : l->m_commands)
                {
                    // Tested before each command, so a long list stops part-way once the executor
                    // reports it as dropped. The state below is still restored or cleared.
                    if (e.m_runningDropped)
                    {
                        break;
                    }
                    c(e);
                }
                if (restoreContextState)
                {
                    e.m_state = saved;
                }
                else
                {
                    e.m_state.clear();
                }
            });
        // The whole list is one post, so all its resources share one sequence number.
        for (const auto& r : list->m_touched)
        {
            r->_markUse(sequence);
            // Dynamic buffers named by the list also have their mirror invalidated, here on the
            // calling thread and as soon as the list is posted.
            if (r->getType() == TResourceDimension::Buffer && r->usage() == TUsage::Dynamic)
            {
                static_cast<CBuffer*>(r.get())->invalidateMirror();
            }
        }
        for (const auto& r : list->m_read)
        {
            r->_markUse(sequence);
        }
        // Matches the clear made on the OpenGL thread. No marks are needed: both copies are now in
        // the default state, and _submitStateChanges above already took the pending ones.
        if (!restoreContextState)
        {
            m_state.clear();
        }
    }
} // namespace Orvane::D3D11
