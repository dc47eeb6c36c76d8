/*
 * Carries binding changes from one pipeline state to another without copying the whole of it. An
 * SStateDirty records which groups, shader stages and slot ranges changed; a CStateChanges is
 * built from the source state and that record, and its apply writes the same parts into the
 * destination. The record is copied along with the values, since it alone says which values were
 * taken and which slots they belong to. Marks made after a CStateChanges is built are therefore
 * not part of it.
 */
#include "Platform/D3D11/SPipelineState.h"

#include "Platform/D3D11/CBuffer.h"
#include "Platform/D3D11/CStateObjects.h"
#include "Platform/D3D11/CViews.h"

#include <algorithm>
#include <type_traits>

namespace Orvane::D3D11
{
    // The header only forward-declares the bound classes, so these members are defaulted here,
    // after the includes, and not inline.
    SPipelineState::SPipelineState() = default;
    SPipelineState::~SPipelineState() = default;
    SPipelineState::SPipelineState(const SPipelineState&) = default;
    SPipelineState& SPipelineState::operator=(const SPipelineState&) = default;

    // Assigns a newly built state, so the defaults come from the member initializers alone: blend
    // factors return to 1 and the sample mask to 0xFFFFFFFF, not to zero.
    void SPipelineState::clear()
    {
        *this = SPipelineState();
    }

    // Keeps one range, not a list, so it widens to enclose everything added: slots 2 and 3, then
    // slot 7, give first 2 and end 8. Slots 4 to 6 are then carried along with whatever the source
    // holds.
    void SStateDirty::SSpan::add(std::uint32_t first, std::uint32_t count)
    {
        // An empty add must not reach the merge: add(0, 0) on a range starting at 5 would pull
        // m_first down to 0.
        if (count == 0)
        {
            return;
        }
        // An unused range starts at 0, so merging into it would drag in the slots from 0 up to the
        // first real one.
        if (!any())
        {
            m_first = first;
            m_end = first + count;
            return;
        }
        m_first = std::min(m_first, first);
        m_end = std::max(m_end, first + count);
    }

    bool SStateDirty::any() const
    {
        // A reset counts by itself: a context that was only cleared still has something to carry
        // over.
        if (m_reset || m_inputAssembler || m_rasterizer || m_outputMerger || m_shaders != 0 || m_vertexBuffers.any() ||
            m_unorderedAccessViews.any())
        {
            return true;
        }
        for (std::uint32_t i = 0; i < ShaderStageCount; ++i)
        {
            if (m_constantBuffers[i].any() || m_samplers[i].any() || m_shaderResources[i].any())
            {
                return true;
            }
        }
        return false;
    }

    void SStateDirty::all()
    {
        m_reset = true;
        m_inputAssembler = m_rasterizer = m_outputMerger = true;
        // One bit per stage, all set; a count of 3 would give binary 111.
        m_shaders = (1u << ShaderStageCount) - 1;
        m_vertexBuffers = {0, VertexBufferSlots};
        m_unorderedAccessViews = {0, UnorderedAccessSlots};
        for (std::uint32_t i = 0; i < ShaderStageCount; ++i)
        {
            m_constantBuffers[i] = {0, ConstantBufferSlots};
            m_samplers[i] = {0, SamplerSlots};
            m_shaderResources[i] = {0, ShaderResourceSlots};
        }
    }

    namespace
    {
        // Visits the table spans in the one order both sides use.
        template <class State, class Visit> void forEachSpan(const SStateDirty& d, State& s, Visit visit)
        {
            // The object list has no slot numbers, so its meaning rests on this order. Vertex
            // buffers are left out because their stride and offset need a list of their own.
            for (std::uint32_t i = 0; i < ShaderStageCount; ++i)
            {
                visit(d.m_constantBuffers[i], s.m_stages[i].m_constantBuffers);
                visit(d.m_samplers[i], s.m_stages[i].m_samplers);
                visit(d.m_shaderResources[i], s.m_stages[i].m_shaderResources);
            }
            visit(d.m_unorderedAccessViews, s.m_computeUnorderedAccessViews);
        }
    } // namespace

    // Copies the marked parts only. The other members keep their initial values, and apply does
    // not read them.
    CStateChanges::CStateChanges(const SPipelineState& from, const SStateDirty& dirty) : m_dirty(dirty)
    {
        if (dirty.m_inputAssembler)
        {
            m_inputLayout = from.m_inputLayout;
            m_topology = from.m_topology;
            m_indexBuffer = from.m_indexBuffer;
            m_indexFormat = from.m_indexFormat;
            m_indexOffset = from.m_indexOffset;
        }
        for (std::uint32_t i = 0; i < ShaderStageCount; ++i)
        {
            // The shift binds tighter than the mask: with m_shaders at binary 101, stages 0 and 2
            // pass.
            if (dirty.m_shaders >> i & 1)
            {
                m_shaders[i] = from.m_stages[i].m_shader;
            }
        }
        if (dirty.m_rasterizer)
        {
            m_rasterizerState = from.m_rasterizerState;
            // Takes just the entries in use; the vector's size later serves as the count.
            m_viewports.assign(from.m_viewports, from.m_viewports + from.m_viewportCount);
            m_scissorRects.assign(from.m_scissorRects, from.m_scissorRects + from.m_scissorRectCount);
        }
        if (dirty.m_outputMerger)
        {
            m_blendState = from.m_blendState;
            std::copy(from.m_blendFactor, from.m_blendFactor + 4, m_blendFactor);
            m_sampleMask = from.m_sampleMask;
            m_depthStencilState = from.m_depthStencilState;
            m_stencilRef = from.m_stencilRef;
            std::copy(from.m_renderTargets, from.m_renderTargets + RenderTargetSlots, m_renderTargets);
            m_depthStencilView = from.m_depthStencilView;
        }
        if (dirty.m_vertexBuffers.any())
        {
            // Entry 0 stands for slot m_first: a range from 2 to 5 gives three entries, for slots
            // 2, 3 and 4.
            m_vertexBuffers.assign(from.m_vertexBuffers + dirty.m_vertexBuffers.m_first,
                                   from.m_vertexBuffers + dirty.m_vertexBuffers.m_end);
        }
        forEachSpan(dirty, from,
                    [this](const SStateDirty::SSpan& span, const auto* table)
                    {
                        for (std::uint32_t slot = span.m_first; slot < span.m_end; ++slot)
                        {
                            // Empty slots are stored too. Skipping one would lose an unbinding and
                            // shift each later object by a place.
                            m_objects.emplace_back(table[slot].get());
                        }
                    });
    }

    CStateChanges::~CStateChanges() = default;

    void CStateChanges::apply(SPipelineState& to) const
    {
        const SStateDirty& d = m_dirty;
        // The reset has to come first; after the groups below, it would wipe the bindings just
        // written.
        if (d.m_reset)
        {
            to.clear();
        }
        if (d.m_inputAssembler)
        {
            to.m_inputLayout = m_inputLayout;
            to.m_topology = m_topology;
            to.m_indexBuffer = m_indexBuffer;
            to.m_indexFormat = m_indexFormat;
            to.m_indexOffset = m_indexOffset;
        }
        for (std::uint32_t i = 0; i < ShaderStageCount; ++i)
        {
            if (d.m_shaders >> i & 1)
            {
                to.m_stages[i].m_shader = m_shaders[i];
            }
        }
        if (d.m_rasterizer)
        {
            to.m_rasterizerState = m_rasterizerState;
            // Entries past the new count keep their old values, so readers must go by the count.
            std::copy(m_viewports.begin(), m_viewports.end(), to.m_viewports);
            to.m_viewportCount = static_cast<std::uint32_t>(m_viewports.size());
            std::copy(m_scissorRects.begin(), m_scissorRects.end(), to.m_scissorRects);
            to.m_scissorRectCount = static_cast<std::uint32_t>(m_scissorRects.size());
        }
        if (d.m_outputMerger)
        {
            to.m_blendState = m_blendState;
            std::copy(m_blendFactor, m_blendFactor + 4, to.m_blendFactor);
            to.m_sampleMask = m_sampleMask;
            to.m_depthStencilState = m_depthStencilState;
            to.m_stencilRef = m_stencilRef;
            std::copy(m_renderTargets, m_renderTargets + RenderTargetSlots, to.m_renderTargets);
            to.m_depthStencilView = m_depthStencilView;
        }
        if (d.m_vertexBuffers.any())
        {
            std::copy(m_vertexBuffers.begin(), m_vertexBuffers.end(), to.m_vertexBuffers + d.m_vertexBuffers.m_first);
        }
        // Position in m_objects, running on across the tables: if the first span covers two slots,
        // the second starts at entry 2.
        std::size_t next = 0;
        forEachSpan(d, to,
                    [this, &next](const SStateDirty::SSpan& span, auto* table)
                    {
                        using TItem = typename std::remove_reference_t<decltype(table[0])>::TObject;
                        for (std::uint32_t slot = span.m_first; slot < span.m_end; ++slot)
                        {
                            // The list holds plain CDeviceChild references, so the table's own
                            // type is restored here. The cast is unchecked and holds only because
                            // the constructor visited the same spans in the same order.
                            table[slot] = static_cast<TItem*>(m_objects[next++].get());
                        }
                    });
    }
} // namespace Orvane::D3D11
