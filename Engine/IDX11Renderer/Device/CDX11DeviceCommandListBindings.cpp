/*
 * Turns bound descriptor sets into Direct3D 11 slot bindings. The bind calls store sets and mark
 * them dirty; before a draw or dispatch, _prepare picks the cheapest sufficient step: rebuild the
 * tables with _flatten, bind the existing tables again, or bind only the push-constant buffer.
 * _flatten gives each set a run of registers behind those of the sets before it and writes the
 * objects into the tables of the stages concerned. Each apply method first unbinds the opposite
 * side, so a resource is not left bound for both reading and writing. _finish then copies written
 * buffers into their secondary constant buffers.
 */
#include "IDX11Renderer/Device/CDX11DeviceCommandList.h"

#include "IDX11Renderer/Device/CDX11DeviceViews.h"
#include "IDX11Renderer/Device/CDX11RenderingDevice.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"

#include <algorithm>
#include <limits>
#include <string>

using namespace Orvane::Engine;

namespace Orvane::Engine::CDX11DeviceCommandListBindingsDetail
{

    constexpr std::uint32_t StageCompute = 0x08;
    // The five graphics bits together: 0x01 + 0x02 + 0x04 + 0x10 + 0x20 = 0x37. The gap at 0x08 is
    // the compute bit, so the two masks never overlap.
    constexpr std::uint32_t GraphicsStages = 0x37;

    // These four counts are at once the table lengths, the limits checked while flattening and the
    // counts passed to the context. Raising one above 128 would also need a longer null array.
    constexpr std::uint32_t ConstantBufferSlots = 14;
    constexpr std::uint32_t SamplerSlots = 16;
    constexpr std::uint32_t ShaderResourceSlots = 128;
    constexpr std::uint32_t UnorderedAccessSlots = 64;

    // Stage bit and Direct3D stage of the graphics tables, in table order.
    struct SStage
    {
        std::uint32_t bit;
        D3D11::TShaderStage stage;
    };
    // Entry t belongs to m_tables[t] and to entry t of the local shaders arrays, so a change of
    // order here has to be made in TStageTable and in both of those arrays as well.
    constexpr SStage Stages[] = {{0x01, D3D11::TShaderStage::Vertex},
                                 {0x02, D3D11::TShaderStage::Pixel},
                                 {0x04, D3D11::TShaderStage::Geometry},
                                 {0x10, D3D11::TShaderStage::Hull},
                                 {0x20, D3D11::TShaderStage::Domain}};

    // Picks out the entries through which a shader can write. _prepare uses it to find buffers
    // whose secondary copy will be out of date after the operation.
    bool isUnorderedAccess(TDescriptorSetEntryType type)
    {
        return type == TDescriptorSetEntryType::ReadWriteTexture || type == TDescriptorSetEntryType::ReadWriteTexels ||
               type == TDescriptorSetEntryType::ReadWriteStructuredBuffer;
    }

    bool isShaderResource(TDescriptorSetEntryType type)
    {
        return type == TDescriptorSetEntryType::ReadOnlyTexture || type == TDescriptorSetEntryType::ReadOnlyTexels ||
               type == TDescriptorSetEntryType::ReadOnlyStructuredBuffer;
    }

    // The null arrays the unbinding calls pass.
    struct SNulls
    {
        // Sized for the longest range, 128 shader resources, so the calls that clear 14, 16 or 64
        // slots can read the front of the same array.
        void* values[ShaderResourceSlots] = {};
    };
    const SNulls NullSlots;

    // Presents the shared null array as an array of the pointer type a setter expects. A caller
    // may pass a count of at most ShaderResourceSlots.
    template <typename T> T* const* nulls()
    {
        return reinterpret_cast<T* const*>(NullSlots.values);
    }
} // namespace Orvane::Engine::CDX11DeviceCommandListBindingsDetail

namespace Orvane::Engine
{
    using namespace CDX11DeviceCommandListBindingsDetail;

    void CDX11DeviceCommandList::bindDescriptorSets(TPipelineBindPoint bindPoint, std::uint32_t firstSet,
                                                    CDeviceDescriptorSet* const* sets, std::uint32_t count)
    {
        _bindSets(bindPoint, firstSet, sets, count);
    }

    void CDX11DeviceCommandList::bindDescriptorSetRefs(TPipelineBindPoint bindPoint, std::uint32_t firstSet,
                                                       const CRefPtr<CDeviceDescriptorSet>* sets, std::uint32_t count)
    {
        _bindSets(bindPoint, firstSet, sets, count);
    }

    // Shared by both public bind calls: TSet is a raw pointer in one and a CRefPtr in the other,
    // and either can be assigned to the stored CRefPtr. A null entry in sets empties its slot.
    template <typename TSet>
    void CDX11DeviceCommandList::_bindSets(TPipelineBindPoint bindPoint, std::uint32_t firstSet, const TSet* sets,
                                           std::uint32_t count)
    {
        // Checked first because the next line treats whatever is not Compute as graphics.
        checkBindPoint(bindPoint);
        const bool compute = bindPoint == TPipelineBindPoint::Compute;
        auto& bound = compute ? m_computeDescriptorSets : m_graphicsDescriptorSets;
        auto& stamps = compute ? m_computeSetTimeStamps : m_graphicsSetTimeStamps;
        // Added in 64 bits so that a large firstSet plus count cannot wrap round to a small size.
        // Binding 3 sets from slot 2 gives 5, and the array grows only if it is shorter than that;
        // it never shrinks here.
        const std::uint64_t needed = std::uint64_t(firstSet) + count;
        if (bound.getSize() < needed)
        {
            bound.setSize(needed);
        }
        if (stamps.getSize() < bound.getSize())
        {
            // New slots start with the largest value, which differs from an ordinary time stamp,
            // so the comparison in _needsFlatten sees a set placed there as changed.
            stamps.resize(bound.getSize(), std::numeric_limits<std::int64_t>::max());
        }
        for (std::uint32_t i = 0; i < count; ++i)
        {
            bound[firstSet + i] = sets[i];
        }
        // The set bit forces a rebuild and the table bit a new binding. _flatten binds what it
        // builds, so one pass settles both.
        m_dirtyFlags |= compute ? (DirtyComputeSets | DirtyComputeTables) : (DirtyGraphicsSets | DirtyGraphicsTables);
    }

    // Brings the context up to date for one draw or dispatch. It first lists the buffers the
    // shaders may write, then does the least binding work the dirty bits allow. The operation text
    // only completes the exception message.
    void CDX11DeviceCommandList::_prepare(bool compute, const char* operation)
    {
        // Entries left here mean that the previous operation was not closed by _finish. Going on
        // would mix its pending copies with those of this one.
        if (m_secondaryConstantBuffers.getSize() != 0)
        {
            const std::string message =
                std::string("m_secondaryConstantBuffers must be 0 before you can ") + operation + ".";
            ORVANE_RAISE(CInternalErrorException, message.c_str());
        }
        const auto& bound = compute ? m_computeDescriptorSets : m_graphicsDescriptorSets;
        // Looks at every bound set of this side, whether or not the current pipeline uses its
        // slot, so a buffer may be listed without being written. That costs a copy but does not
        // change the result.
        for (std::uint64_t s = 0; s < bound.getSize(); ++s)
        {
            CDeviceDescriptorSet* set = bound[s].get();
            if (set == nullptr)
            {
                continue;
            }
            const CArray<CDeviceDescriptorSet::SDescriptor>& bindings = set->getBindings();
            for (std::uint64_t j = 0; j < bindings.getSize(); ++j)
            {
                const CDeviceDescriptorSet::SDescriptor& binding = bindings[j];
                // Unfilled entries are passed over silently here; _flatten is the one that logs
                // warnings about them.
                if (binding.entry == nullptr || binding.descriptors.getSize() == 0 || binding.entry->arraySize == 0 ||
                    !isUnorderedAccess(binding.entry->type))
                {
                    continue;
                }
                for (std::uint64_t k = 0; k < binding.descriptors.getSize(); ++k)
                {
                    IDeviceDescriptor* descriptor = binding.descriptors[k];
                    if (descriptor == nullptr || !descriptor->hasResource())
                    {
                        continue;
                    }
                    IDeviceResource* resource = descriptor->getResource();
                    // Only buffers can have a secondary constant buffer, and this test is also
                    // what makes the static_cast below valid.
                    if (resource == nullptr || resource->getResourceType() != TDeviceResourceType::Buffer)
                    {
                        continue;
                    }
                    auto* buffer = static_cast<CDX11DeviceBuffer*>(resource);
                    // Direct3D 11 does not let a constant buffer carry other bind flags, so a
                    // buffer that shaders write and also read as constants needs a second buffer
                    // for the constant side. A buffer bound twice is listed twice and simply
                    // copied twice.
                    if (buffer->getSecondaryConstantBuffer() != nullptr)
                    {
                        m_secondaryConstantBuffers.add(buffer);
                    }
                }
            }
        }

        // _flatten ends by applying the tables, which clears this side's table bit and the
        // push-constant bit. After a rebuild, neither branch below has anything left to do.
        if (_needsFlatten(compute))
        {
            _flatten(compute);
        }
        const std::uint32_t tablesBit = compute ? DirtyComputeTables : DirtyGraphicsTables;
        // Reached without a rebuild mainly when the other side ran last: a draw unbinds the
        // compute stage and sets DirtyComputeTables, so the next dispatch comes through here.
        if ((m_dirtyFlags & tablesBit) != 0)
        {
            compute ? _applyComputeTables() : _applyGraphicsTables();
        }
        else if ((m_dirtyFlags & DirtyPushConstants) != 0)
        {
            // The tables are still bound and only the push-constant buffer changed, so one slot
            // per active stage is enough instead of the full ranges.
            D3D11::CBuffer* pushConstants = m_pushConstantBuffer.get();
            if (compute)
            {
                m_context->setConstantBuffers(D3D11::TShaderStage::Compute, 0, 1, &pushConstants);
            }
            else
            {
                const SDX11GraphicsPipelineObjects& objects = m_graphicsPipeline->getObjects();
                // Must list the shaders in the order of Stages, since both are read with the same
                // index. Stages without a shader are left alone.
                const D3D11::CShader* shaders[] = {objects.vertexShader.get(), objects.pixelShader.get(),
                                                   objects.geometryShader.get(), objects.hullShader.get(),
                                                   objects.domainShader.get()};
                for (std::uint32_t t = 0; t < 5; ++t)
                {
                    if (shaders[t] != nullptr)
                    {
                        m_context->setConstantBuffers(Stages[t].stage, 0, 1, &pushConstants);
                    }
                }
            }
            m_dirtyFlags &= ~DirtyPushConstants;
        }
    }

    // Closes the operation opened by _prepare, after the draw or dispatch has been recorded. Run
    // earlier, the copies would miss what the shaders write.
    void CDX11DeviceCommandList::_finish()
    {
        for (std::uint64_t i = 0; i < m_secondaryConstantBuffers.getSize(); ++i)
        {
            CDX11DeviceBuffer* buffer = m_secondaryConstantBuffers[i];
            // Destination first, then source: the buffer the shaders wrote goes into the one bound
            // for constants, so the next operation reads the new values.
            m_context->copyResource(buffer->getSecondaryConstantBuffer(), buffer->getBuffer());
        }
        // Without this, the next _prepare would raise its exception.
        m_secondaryConstantBuffers.clear();
    }

    // Reports whether the tables are out of date, either because a set was bound since the last
    // rebuild or because a bound set carries another time stamp than the one kept for its slot. It
    // changes no state.
    bool CDX11DeviceCommandList::_needsFlatten(bool compute)
    {
        if ((m_dirtyFlags & (compute ? DirtyComputeSets : DirtyGraphicsSets)) != 0)
        {
            return true;
        }
        const auto& bound = compute ? m_computeDescriptorSets : m_graphicsDescriptorSets;
        const auto& stamps = compute ? m_computeSetTimeStamps : m_graphicsSetTimeStamps;
        // Guards the loop below, which reads stamps with the indices of bound. Longer stamps are
        // harmless.
        if (stamps.getSize() < bound.getSize())
        {
            ORVANE_RAISE(CInternalErrorException, "Size mismatch between descriptor sets and time stamps.\n");
        }
        for (std::uint64_t i = 0; i < bound.getSize(); ++i)
        {
            const auto* set = static_cast<const CDX11DeviceDescriptorSet*>(bound[i].get());
            // Empty slots are ignored, since they have no contents that could have changed.
            if (set != nullptr && set->getTimeStamp() != stamps[i])
            {
                return true;
            }
        }
        return false;
    }

    void CDX11DeviceCommandList::_resetTable(SStageTable& table)
    {
        // Cleared before resizing so that each entry is written as null again. Resizing an array
        // that already has its full length would keep the bindings of the previous pipeline.
        table.constantBuffers.clear();
        table.constantBuffers.resize(ConstantBufferSlots, nullptr);
        table.samplers.clear();
        table.samplers.resize(SamplerSlots, nullptr);
        table.shaderResources.clear();
        table.shaderResources.resize(ShaderResourceSlots, nullptr);
        // Put back on every reset, so a shader finds the push constants even when no set is bound.
        table.constantBuffers[0] = m_pushConstantBuffer.get();
    }

    // Rebuilds one side's tables from its pipeline and bound sets, then binds them. A bad binding
    // mostly costs a warning and leaves its slots null; a missing compute pipeline or an entry
    // type out of range raises an exception.
    void CDX11DeviceCommandList::_flatten(bool compute)
    {
        // Read once, so that all sets flattened in this pass receive the same stamp.
        const std::int64_t now = CDX11DeviceDescriptorSet::now();
        std::uint32_t stageMask = 0;
        CDeviceRootSignature* rootSignature = nullptr;
        if (compute)
        {
            if (!m_computePipeline)
            {
                ORVANE_RAISE(CInvalidOperationException,
                             "Cannot update compute shader bindings when a compute pipeline isn't bound.");
            }
            stageMask = StageCompute;
            rootSignature = m_computePipeline->getRootSignature();
            _resetTable(m_tables[ComputeTable]);
            m_computeUnorderedAccessViews.clear();
            m_computeUnorderedAccessViews.resize(UnorderedAccessSlots, nullptr);
        }
        else
        {
            // Without a graphics pipeline the mask stays 0 and the root signature null. The set
            // loop then runs zero times and _applyGraphicsTables unbinds all five stages.
            if (m_graphicsPipeline)
            {
                const SDX11GraphicsPipelineObjects& objects = m_graphicsPipeline->getObjects();
                const D3D11::CShader* shaders[] = {objects.vertexShader.get(), objects.pixelShader.get(),
                                                   objects.geometryShader.get(), objects.hullShader.get(),
                                                   objects.domainShader.get()};
                for (std::uint32_t t = 0; t < 5; ++t)
                {
                    if (shaders[t] != nullptr)
                    {
                        stageMask |= Stages[t].bit;
                        // Only stages with a shader are reset. The others keep old entries, which
                        // does no harm because their bit is missing from m_graphicsStageMask.
                        _resetTable(m_tables[t]);
                    }
                }
                rootSignature = m_graphicsPipeline->getRootSignature();
            }
            m_graphicsStageMask = stageMask;
        }

        // Register b0 of every stage holds the push constants.
        std::uint32_t bases[4] = {1, 0, 0, 0};
        // The bases run on from set to set. If set 0 reports 2 registers of kind 0, it starts at 1
        // and occupies 1 and 2, and set 1 starts at 3.
        const auto& bound = compute ? m_computeDescriptorSets : m_graphicsDescriptorSets;
        const std::uint32_t slotCount = rootSignature != nullptr ? rootSignature->getDesc().setCount : 0;
        const std::uint32_t bindPointStages = compute ? StageCompute : GraphicsStages;
        for (std::uint32_t i = 0; i < slotCount; ++i)
        {
            const SDeviceDescriptorSetDesc& layout = rootSignature->getDesc().sets[i];
            // The root signature decides which slots matter, so a slot it leaves empty, or
            // declares for the other side only, is skipped before its set is looked up and causes
            // no warning.
            if (layout.entryCount == 0 || (layout.stages & bindPointStages) == 0)
            {
                continue;
            }
            // The pipeline may declare more slots than were ever bound, so the index is checked
            // before the array is read; a slot beyond the end counts as an empty one.
            auto* set = i < bound.getSize() ? static_cast<CDX11DeviceDescriptorSet*>(bound[i].get()) : nullptr;
            if (set == nullptr)
            {
                logPrint("Warning: A descriptor set is expected to be bound to slot %u but none is present.\n", i);
                continue;
            }
            set->setTimeStamp(now);
            std::uint32_t setBases[4];
            for (std::uint32_t kind = 0; kind < 4; ++kind)
            {
                // The bases move on before the stage check below, so a set refused there still
                // takes up its registers and the sets behind it keep their places.
                setBases[kind] = bases[kind];
                bases[kind] += set->getRegisterCount(static_cast<TDX11RegisterKind>(kind));
            }
            const std::uint32_t setStages = set->getDesc().stages;
            if ((setStages & bindPointStages) == 0)
            {
                logPrint(compute ? "Warning: Failed to bind descriptor set %u because the descriptor set does not "
                                   "support compute shaders.\n"
                                 : "Warning: Failed to bind descriptor set %u because the descriptor set does not "
                                   "support graphics shaders.\n",
                         i);
                continue;
            }
            // A set reaches only stages that it supports and that the pipeline has. With vertex
            // and pixel shaders, 0x03, and a set declared for 0x02, only the pixel table is
            // written.
            const std::uint32_t targetStages = stageMask & setStages;

            const CArray<CDeviceDescriptorSet::SDescriptor>& bindings = set->getBindings();
            for (std::uint32_t j = 0; j < bindings.getSize(); ++j)
            {
                const CDeviceDescriptorSet::SDescriptor& binding = bindings[j];
                if (binding.entry == nullptr || binding.descriptors.getSize() == 0)
                {
                    logPrint("Warning: No descriptor bound to descriptor set %u at slot %u.\n", i, j);
                    continue;
                }
                const SDescriptorSetEntryDesc& entry = *binding.entry;
                if (entry.arraySize == 0)
                {
                    logPrint("Warning: Invalid array size for descriptor set %u at slot %u.\n", i, j);
                    continue;
                }
                const auto typeValue = static_cast<std::uint32_t>(entry.type);
                // Unlike the other faults in a binding, this one stops the whole rebuild instead
                // of skipping the entry.
                if (typeValue < 1 || typeValue > 8)
                {
                    ORVANE_RAISE(CInvalidDataException, "Invalid descriptor set entry type.\n");
                }
                std::uint32_t first = 0;
                std::uint32_t count = 0;
                if (!set->getRegisterRange(entry.binding, entry.type, first, count))
                {
                    logPrint("Warning: Could not map register for descriptor set %u at slot %u.\n", i, j);
                    continue;
                }
                const TDX11RegisterKind kind = CDX11DeviceDescriptorSet::getRegisterKind(entry.type);
                // The range is relative to the set. With a set base of 3 and first at 1, the entry
                // starts at register 4.
                const std::uint32_t r = setBases[std::uint32_t(kind)] + first;
                // Fewer descriptors than registers may be present, and reading on would pass the
                // end of the array. With 4 registers and 2 descriptors only registers 4 and 5 of
                // that example are written; the rest stay null.
                count = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(binding.descriptors.getSize()));
                // The k-th descriptor when one of the expected type is there; otherwise a warning and null.
                auto descriptorOfType = [&](std::uint32_t k, const char* what,
                                            TDeviceDescriptorType type) -> IDeviceDescriptor*
                {
                    IDeviceDescriptor* descriptor = binding.descriptors[k];
                    if (descriptor == nullptr)
                    {
                        logPrint("Warning: Failed to bind %s for descriptor set %u at slot %u because no descriptor "
                                 "has been provided.\n",
                                 what, i, j);
                        return nullptr;
                    }
                    if (descriptor->getDescriptorType() != type)
                    {
                        logPrint("Warning: Failed to bind %s for descriptor set %u at slot %u because the bound "
                                 "descriptor is of another type (%u).\n",
                                 what, i, j, static_cast<std::uint32_t>(descriptor->getDescriptorType()));
                        return nullptr;
                    }
                    return descriptor;
                };
                // False, with a warning, when the binding's registers run past the stage's slots.
                auto fitsSlots = [&](std::uint32_t slots, const char* maximum)
                {
                    if (r + count < slots)
                    {
                        return true;
                    }
                    logPrint("Warning: Cannot bind all descriptors for descriptor set %u at slot %u because it "
                             "exceeds the D3D11 %s maximum.\n",
                             i, j, maximum);
                    return false;
                };
                // Writes one object into the same slot of each table concerned. The member
                // argument selects the array, so constant buffers, samplers and shader resources
                // share this code.
                auto store = [&](auto member, std::uint32_t slot, auto* value)
                {
                    for (std::uint32_t t = 0; t < TableCount; ++t)
                    {
                        // The test t < 5 has to come before Stages[t], because the loop also
                        // reaches the compute table at 5 and Stages has only five entries.
                        const bool wanted =
                            compute ? t == ComputeTable : (t < 5 && (targetStages & Stages[t].bit) != 0);
                        if (wanted)
                        {
                            (m_tables[t].*member)[slot] = value;
                        }
                    }
                };

                switch (kind)
                {
                case TDX11RegisterKind::UnorderedAccess:
                    // Refused for graphics, as there is no unordered access table for those
                    // stages. The registers were still counted above, so the numbering is not
                    // disturbed.
                    if (!compute)
                    {
                        logPrint("Warning: Cannot bind descriptors for descriptor set %u at slot %u because in D3D11 "
                                 "only compute shaders support unordered access.\n",
                                 i, j);
                        break;
                    }
                    if (!fitsSlots(UnorderedAccessSlots, "unordered access view"))
                    {
                        break;
                    }
                    // An element skipped in this loop leaves its slot at the null written by the
                    // reset, so later elements keep their own registers and do not move up.
                    for (std::uint32_t k = 0; k < count; ++k)
                    {
                        IDeviceDescriptor* descriptor =
                            descriptorOfType(k, "unordered access view", TDeviceDescriptorType::ShaderResourceView);
                        if (descriptor == nullptr)
                        {
                            continue;
                        }
                        auto* view = static_cast<CDX11DeviceShaderResourceView*>(descriptor);
                        D3D11::CUnorderedAccessView* uav = nullptr;
                        // Structured buffers and texel data go through different views of the same
                        // descriptor. A descriptor that lacks the one asked for is skipped rather
                        // than bound through the other.
                        if (entry.type == TDescriptorSetEntryType::ReadWriteStructuredBuffer)
                        {
                            uav = view->getStructuredUnorderedAccessView();
                            if (uav == nullptr)
                            {
                                logPrint("Warning: Failed to bind structured unordered access view for descriptor set "
                                         "%u at slot %u.\n",
                                         i, j);
                                continue;
                            }
                        }
                        else
                        {
                            uav = view->getTexelUnorderedAccessView();
                            if (uav == nullptr)
                            {
                                logPrint("Warning: Failed to bind texel unordered access view for descriptor set %u at "
                                         "slot %u.\n",
                                         i, j);
                                continue;
                            }
                        }
                        // Stored directly rather than through store, since the compute stage alone
                        // has this table.
                        m_computeUnorderedAccessViews[r + k] = uav;
                    }
                    break;

                case TDX11RegisterKind::ConstantBuffer:
                    if (!fitsSlots(ConstantBufferSlots, "constant buffer"))
                    {
                        break;
                    }
                    for (std::uint32_t k = 0; k < count; ++k)
                    {
                        IDeviceDescriptor* descriptor =
                            descriptorOfType(k, "constant buffer view", TDeviceDescriptorType::ConstantBufferView);
                        if (descriptor == nullptr)
                        {
                            continue;
                        }
                        CDX11DeviceBuffer* buffer =
                            static_cast<CDX11DeviceConstantBufferView*>(descriptor)->getBuffer();
                        // Prefers the secondary buffer where there is one. _finish refreshed it
                        // after the last operation that could write the main buffer, so constants
                        // show earlier writes but not those of the operation being prepared.
                        D3D11::CBuffer* d3dBuffer = buffer->getSecondaryConstantBuffer() != nullptr
                                                        ? buffer->getSecondaryConstantBuffer()
                                                        : buffer->getBuffer();
                        store(&SStageTable::constantBuffers, r + k, d3dBuffer);
                    }
                    break;

                case TDX11RegisterKind::Sampler:
                    if (!fitsSlots(SamplerSlots, "sampler"))
                    {
                        break;
                    }
                    for (std::uint32_t k = 0; k < count; ++k)
                    {
                        IDeviceDescriptor* descriptor = descriptorOfType(k, "sampler", TDeviceDescriptorType::Sampler);
                        if (descriptor == nullptr)
                        {
                            continue;
                        }
                        store(&SStageTable::samplers, r + k,
                              static_cast<CDX11DeviceSampler*>(descriptor)->getSamplerState());
                    }
                    break;

                case TDX11RegisterKind::ShaderResource:
                    if (!fitsSlots(ShaderResourceSlots, "shader resource view"))
                    {
                        break;
                    }
                    for (std::uint32_t k = 0; k < count; ++k)
                    {
                        IDeviceDescriptor* descriptor =
                            descriptorOfType(k, "shader resource view", TDeviceDescriptorType::ShaderResourceView);
                        if (descriptor == nullptr)
                        {
                            continue;
                        }
                        auto* view = static_cast<CDX11DeviceShaderResourceView*>(descriptor);
                        // Structured buffers have a view of their own, so the entry type chooses
                        // which of the descriptor's two read views goes into the table.
                        const bool structured = entry.type == TDescriptorSetEntryType::ReadOnlyStructuredBuffer;
                        if (compute && structured)
                        {
                            if (view->getStructuredShaderResourceView() == nullptr)
                            {
                                logPrint("Warning: Failed to bind structured shader resource view for descriptor set "
                                         "%u at slot %u.\n",
                                         i, j);
                                continue;
                            }
                        }
                        else if (view->getShaderResourceView() == nullptr)
                        {
                            logPrint("Warning: Failed to bind shader resource view for descriptor set %u at slot %u "
                                     "because the bound descriptor only supports unordered access.\n",
                                     i, j);
                            continue;
                        }
                        store(&SStageTable::shaderResources, r + k,
                              structured ? view->getStructuredShaderResourceView() : view->getShaderResourceView());
                    }
                    break;
                }
            }
        }

        if (compute)
        {
            // Applied here rather than left to the caller, so the set bit is cleared only once the
            // context really holds the new tables.
            _applyComputeTables();
            m_dirtyFlags &= ~DirtyComputeSets;
        }
        else
        {
            _applyGraphicsTables();
            m_dirtyFlags &= ~DirtyGraphicsSets;
        }
    }

    // Clears a stage's full slot ranges, including slot 0. The push constants go with them and
    // come back when the stage's table is applied.
    void CDX11DeviceCommandList::_unbindStage(D3D11::TShaderStage stage)
    {
        m_context->setConstantBuffers(stage, 0, ConstantBufferSlots, nulls<D3D11::CBuffer>());
        m_context->setSamplers(stage, 0, SamplerSlots, nulls<D3D11::CSamplerState>());
        m_context->setShaderResources(stage, 0, ShaderResourceSlots, nulls<D3D11::CShaderResourceView>());
    }

    // Makes the context ready for draws. The compute stage is emptied first, because Direct3D 11
    // refuses to bind a resource for reading while it is still bound for unordered access.
    void CDX11DeviceCommandList::_applyGraphicsTables()
    {
        _unbindStage(D3D11::TShaderStage::Compute);
        m_context->csSetUnorderedAccessViews(0, UnorderedAccessSlots, nulls<D3D11::CUnorderedAccessView>(), nullptr);
        // The compute tables were left untouched, only unbound, so the next dispatch needs a new
        // binding but not a rebuild.
        m_dirtyFlags |= DirtyComputeTables;
        for (std::uint32_t t = 0; t < 5; ++t)
        {
            SStageTable& table = m_tables[t];
            // The size test keeps a table that was never reset, and so has no entries, from being
            // passed with counts it cannot cover.
            if ((m_graphicsStageMask & Stages[t].bit) != 0 && table.constantBuffers.getSize() != 0)
            {
                // The whole range is passed each time, so null entries also remove what an earlier
                // pipeline left in those slots.
                m_context->setConstantBuffers(Stages[t].stage, 0, ConstantBufferSlots, table.constantBuffers.getData());
                m_context->setSamplers(Stages[t].stage, 0, SamplerSlots, table.samplers.getData());
                m_context->setShaderResources(Stages[t].stage, 0, ShaderResourceSlots, table.shaderResources.getData());
            }
            else
            {
                _unbindStage(Stages[t].stage);
            }
        }
        // Entry 0 of each applied table is the push-constant buffer, so that bit is settled too.
        // Compute is not forgotten: its table bit was set above and brings slot 0 back.
        m_dirtyFlags &= ~(DirtyPushConstants | DirtyGraphicsTables);
    }

    // Makes the context ready for dispatches by emptying all five graphics stages, whose read
    // bindings could clash with the unordered access views bound next.
    void CDX11DeviceCommandList::_applyComputeTables()
    {
        for (const SStage& stage : Stages)
        {
            _unbindStage(stage.stage);
        }
        m_dirtyFlags |= DirtyGraphicsTables;
        SStageTable& table = m_tables[ComputeTable];
        // True when a dispatch is applied before any compute _flatten. The table then gets nulls
        // plus the push constants, and the view array its 64 entries, so the counts below stay
        // within the arrays.
        if (table.constantBuffers.getSize() == 0)
        {
            _resetTable(table);
            m_computeUnorderedAccessViews.resize(UnorderedAccessSlots, nullptr);
        }
        // Set before the shader resources. A buffer written by the last dispatch and read by this
        // one must lose its unordered access binding first, or Direct3D 11 would put null in its
        // read slot.
        m_context->csSetUnorderedAccessViews(0, UnorderedAccessSlots, m_computeUnorderedAccessViews.getData(), nullptr);
        m_context->setConstantBuffers(D3D11::TShaderStage::Compute, 0, ConstantBufferSlots,
                                      table.constantBuffers.getData());
        m_context->setSamplers(D3D11::TShaderStage::Compute, 0, SamplerSlots, table.samplers.getData());
        m_context->setShaderResources(D3D11::TShaderStage::Compute, 0, ShaderResourceSlots,
                                      table.shaderResources.getData());
        m_dirtyFlags &= ~(DirtyPushConstants | DirtyComputeTables);
    }
} // namespace Orvane::Engine
