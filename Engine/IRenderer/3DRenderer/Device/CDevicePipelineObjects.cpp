/*
 * Builds the render pass, framebuffer, descriptor set and root signature objects from the caller's
 * descriptions. Apart from the framebuffer, which keeps target pointers beside their owners, each
 * constructor copies the described arrays into its own members and points m_desc into those
 * copies. A descriptor set also turns its entries into a table indexed by binding number, which
 * updateDescriptors later fills, putting each descriptor through _acceptDescriptor. A null heap,
 * an unknown entry type or an unknown target throws during construction, while a write that does
 * not fit is logged and skipped.
 */
#include "IRenderer/3DRenderer/Device/CDevicePipelineObjects.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"

#include <algorithm>

namespace Orvane::Engine
{
    namespace DevicePipelineObjects
    {
        // Reserves on top of the present size, since the root signature appends several sets to
        // one array. A null source is fine only with a count of 0.
        template <typename T> void appendAll(CArray<T>& target, const T* source, std::uint64_t count)
        {
            target.reserve(target.getSize() + count);
            for (std::uint64_t i = 0; i < count; ++i)
            {
                target.add(source[i]);
            }
        }

        // A copy of count elements kept in owner; null when there are none.
        template <typename T> const T* keepCopy(CArray<CArray<T>>& owner, const T* source, std::uint64_t count)
        {
            if (source == nullptr || count == 0)
            {
                return nullptr;
            }
            CArray<T> copy;
            appendAll(copy, source, count);
            // Taken before the move, so it stays right only while moving a CArray hands over its
            // buffer. The same holds when owner grows and relocates the arrays it already has.
            const T* data = copy.getData();
            owner.add(std::move(copy));
            return data;
        }

        template <typename T> const T* dataOrNull(const CArray<T>& array)
        {
            return array.isEmpty() ? nullptr : array.getData();
        }

        // Runs in the initializer list of CDeviceDescriptorSet, so no set exists without a heap
        // and _acceptDescriptor can read m_heap unchecked.
        CDeviceDescriptorHeap* checkedHeap(CDeviceDescriptorHeap* heap)
        {
            if (heap == nullptr)
            {
                ORVANE_RAISE(CInvalidArgumentException, "Invalid descriptor heap.\n");
            }
            return heap;
        }
    } // namespace DevicePipelineObjects

    CDeviceRenderPass::CDeviceRenderPass(CRenderingDevice* device, const SRenderPassDesc& desc)
        : CDeviceObject(device)
    {
        using namespace DevicePipelineObjects;
        m_subpasses.setSize(desc.subpassCount);
        appendAll(m_dependencies, desc.dependencies, desc.dependencyCount);
        appendAll(m_attachments, desc.attachments, desc.attachmentCount);
        for (std::uint32_t i = 0; i < desc.subpassCount; ++i)
        {
            const SSubpassDesc& source = desc.subpasses[i];
            SSubpassDesc& copy = m_subpasses[i];
            copy = SSubpassDesc();
            copy.extra = source.extra;
            copy.inputCount = source.inputCount;
            copy.colorCount = source.colorCount;
            copy.preserveCount = source.preserveCount;
            copy.colorAttachments = keepCopy(m_referenceArrays, source.colorAttachments, source.colorCount);
            // Counted by colorCount, because resolve references pair one to one with the colour
            // attachments.
            copy.resolveAttachments = keepCopy(m_referenceArrays, source.resolveAttachments, source.colorCount);
            copy.inputAttachments = keepCopy(m_referenceArrays, source.inputAttachments, source.inputCount);
            copy.depthStencilAttachment = keepCopy(m_referenceArrays, source.depthStencilAttachment, 1);
            copy.preserveAttachments = keepCopy(m_preserveArrays, source.preserveAttachments, source.preserveCount);
        }
        // Pointed at last, when the arrays no longer grow: a reallocation would leave an earlier
        // pointer dangling.
        m_desc.attachments = dataOrNull(m_attachments);
        m_desc.subpasses = dataOrNull(m_subpasses);
        m_desc.dependencies = dataOrNull(m_dependencies);
        m_desc.attachmentCount = desc.attachmentCount;
        m_desc.subpassCount = desc.subpassCount;
        m_desc.dependencyCount = desc.dependencyCount;
    }

    // Stores each target twice under the same index: as the raw interface pointer to use, and
    // through its owner as the counted reference that keeps it alive.
    CDeviceFramebuffer::CDeviceFramebuffer(CRenderingDevice* device, const SFramebufferDesc& desc)
        : CDeviceObject(device), m_renderPass(desc.renderPass)
    {
        m_targetOwners.setSize(desc.targetCount);
        m_targets.setSize(desc.targetCount);
        for (std::uint32_t i = 0; i < desc.targetCount; ++i)
        {
            IDeviceFramebufferTarget* target = desc.targets[i];
            // The null test comes first, so a null target raises the same exception as an unknown
            // type.
            const bool known = target != nullptr &&
                (target->getTargetType() == TDeviceFramebufferTargetType::RenderTargetView ||
                 target->getTargetType() == TDeviceFramebufferTargetType::DepthStencilView);
            if (!known)
            {
                ORVANE_RAISE(CInvalidArgumentException, "Unrecognized framebuffer target type.\n");
            }
            m_targetOwners[i] = target->getOwner();
            m_targets[i] = target;
        }
    }

    // Copies and checks the entries, sorts them, then builds the table whose slots point into
    // m_entries. That array must not change afterwards: sorting or growing it would leave
    // slot.entry on the wrong entry or on freed memory.
    CDeviceDescriptorSet::CDeviceDescriptorSet(CRenderingDevice* device, CDeviceDescriptorHeap* heap,
                                               const SDeviceDescriptorSetDesc& desc)
        : CDeviceObject(device), m_heap(DevicePipelineObjects::checkedHeap(heap))
    {
        DevicePipelineObjects::appendAll(m_entries, desc.entries, desc.entryCount);
        std::uint64_t highest = 0;
        for (std::uint64_t i = 0; i < m_entries.getSize(); ++i)
        {
            const SDescriptorSetEntryDesc& entry = m_entries[i];
            const auto type = static_cast<std::uint32_t>(entry.type);
            if (type < 1 || type > 8)
            {
                ORVANE_RAISE(CInvalidOperationException, "Unrecognized descriptor set entry type.\n");
            }
            highest = std::max<std::uint64_t>(highest, entry.binding);
        }
        // Stable, so entries sharing a binding keep the caller's order and the last one takes the
        // slot below: array sizes 2 and then 4 for binding 3 leave slot 3 with 4 descriptors.
        std::stable_sort(m_entries.getData(), m_entries.getData() + m_entries.getSize(),
                         [](const SDescriptorSetEntryDesc& a, const SDescriptorSetEntryDesc& b) {
                             return a.binding < b.binding;
                         });
        m_desc.entries = DevicePipelineObjects::dataOrNull(m_entries);
        m_desc.entryCount = desc.entryCount;
        m_desc.stages = desc.stages;
        // With no entries highest is still 0, and going on would make a slot for binding 0.
        // Returning leaves the table empty, so updateDescriptors finds every binding out of range.
        if (m_entries.isEmpty())
        {
            return;
        }
        // Gaps get slots too: bindings 0, 2 and 5 give 6 slots, of which 1, 3 and 4 keep a null
        // entry. In 64 bits the + 1 cannot wrap for the largest binding.
        m_bindings.setSize(highest + 1);
        for (std::uint64_t i = 0; i < m_entries.getSize(); ++i)
        {
            const SDescriptorSetEntryDesc& entry = m_entries[i];
            SDescriptor& slot = m_bindings[entry.binding];
            slot.entry = &entry;
            slot.descriptors.clear();
            slot.owners.clear();
            slot.descriptors.resize(entry.arraySize, nullptr);
            slot.owners.setSize(entry.arraySize);
        }
    }

    bool CDeviceDescriptorSet::accepts(TDescriptorSetEntryType slot, TDescriptorHeapType heap,
                                       const IDeviceDescriptor* descriptor)
    {
        if (descriptor == nullptr)
        {
            return false;
        }
        const bool samplerSlot = slot == TDescriptorSetEntryType::Sampler;
        // Refuses when exactly one side is for samplers: a ConstantBuffer slot in a Sampler heap
        // compares false with true, a Sampler slot in a Resource heap true with false.
        if (samplerSlot != (heap == TDescriptorHeapType::Sampler))
        {
            return false;
        }
        switch (slot)
        {
        case TDescriptorSetEntryType::Sampler:
            return descriptor->getDescriptorType() == TDeviceDescriptorType::Sampler;
        case TDescriptorSetEntryType::ConstantBuffer:
            return descriptor->getDescriptorType() == TDeviceDescriptorType::ConstantBufferView;
        default:
            return descriptor->getDescriptorType() == TDeviceDescriptorType::ShaderResourceView;
        }
    }

    // An override must refuse null as well, since updateDescriptors dereferences whatever is
    // accepted here.
    bool CDeviceDescriptorSet::_acceptDescriptor(const SDescriptorSetEntryDesc& entry, IDeviceDescriptor* descriptor)
    {
        if (accepts(entry.type, m_heap->getDesc().type, descriptor))
        {
            return true;
        }
        logPrint("Warning: Failed to bind descriptor to binding %u due to mismatched descriptor heap type.\n",
                 entry.binding);
        return false;
    }

    // Checks the binding, then the slot, then the element range, each test relying on the one
    // before. A write that fails is dropped whole and the next one still runs; within a passing
    // write each descriptor is judged by itself.
    void CDeviceDescriptorSet::updateDescriptors(const SDescriptorWrite* writes, std::uint32_t count)
    {
        const auto tableSize = static_cast<std::uint32_t>(m_bindings.getSize());
        for (std::uint32_t w = 0; w < count; ++w)
        {
            const SDescriptorWrite& write = writes[w];
            if (write.binding >= tableSize)
            {
                logPrint("Warning: Cannot update descriptor set due to out of range binding %u (%u).\n", write.binding,
                         tableSize);
                continue;
            }
            SDescriptor& slot = m_bindings[write.binding];
            if (slot.entry == nullptr)
            {
                logPrint("Warning: Failed to update descriptor at binding %u because the binding isn't a valid "
                         "descriptor slot.\n",
                         write.binding);
                continue;
            }
            const std::uint32_t slots = slot.entry->arraySize;
            // Also refuses a write of no descriptors that starts at the end, and any write to a
            // slot whose arraySize is 0.
            if (write.firstArrayElement >= slots)
            {
                logPrint("Warning: Failed to update descriptor at binding %u because the base array index (%u) is out "
                         "of range (%u).\n",
                         write.binding, write.firstArrayElement, slots);
                continue;
            }
            // Added in 64 bits, because 1 + 0xFFFFFFFF would wrap to 0 in 32 and pass. With 4
            // slots, a start of 2 and a count of 3 give 5, so elements 2 and 3 stay unchanged too.
            if (std::uint64_t{write.firstArrayElement} + write.descriptorCount > slots)
            {
                logPrint("Warning: Failed to update all descriptors at binding %u because the base array index (%u) + "
                         "the count (%u) exceed the number of available slots (%u).\n",
                         write.binding, write.firstArrayElement, write.descriptorCount, slots);
                continue;
            }
            for (std::uint32_t i = 0; i < write.descriptorCount; ++i)
            {
                IDeviceDescriptor* descriptor = write.descriptors != nullptr ? write.descriptors[i] : nullptr;
                if (!_acceptDescriptor(*slot.entry, descriptor))
                {
                    // The element keeps its former descriptor, so under the default rule a null
                    // does not clear it.
                    continue;
                }
                const std::uint32_t element = write.firstArrayElement + i;
                slot.owners[element] = descriptor->getOwner();
                slot.descriptors[element] = descriptor;
            }
        }
    }

    // Gathers the entries of all sets in one pass and points the sets at them in a second. Entries
    // keep the caller's order here, whereas CDeviceDescriptorSet sorts its own.
    CDeviceRootSignature::CDeviceRootSignature(CRenderingDevice* device, const SRootSignatureDesc& desc)
        : CDeviceObject(device)
    {
        m_sets.setSize(desc.setCount);
        for (std::uint32_t i = 0; i < desc.setCount; ++i)
        {
            const SDeviceDescriptorSetDesc& source = desc.sets[i];
            DevicePipelineObjects::appendAll(m_entries, source.entries, source.entryCount);
            m_sets[i] = SDeviceDescriptorSetDesc();
            m_sets[i].entryCount = source.entryCount;
            m_sets[i].stages = source.stages;
        }
        // Pointed only now: the flat array may move while it grows.
        std::uint64_t first = 0;
        for (std::uint64_t i = 0; i < m_sets.getSize(); ++i)
        {
            SDeviceDescriptorSetDesc& set = m_sets[i];
            // Entry counts of 2, 0 and 3 give offset 0, null and offset 2.
            set.entries = set.entryCount == 0 ? nullptr : m_entries.getData() + first;
            first += set.entryCount;
        }
        m_desc.sets = DevicePipelineObjects::dataOrNull(m_sets);
        m_desc.setCount = desc.setCount;
        if (desc.pushConstants != nullptr)
        {
            // Copied first so that m_desc points at the member; without push constants the pointer
            // stays null.
            m_pushConstants = *desc.pushConstants;
            m_desc.pushConstants = &m_pushConstants;
        }
    }
} // namespace Orvane::Engine
