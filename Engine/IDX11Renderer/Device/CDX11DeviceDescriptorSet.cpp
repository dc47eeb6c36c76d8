/*
 * Packs the bindings of a descriptor set into Direct3D 11 registers and checks which descriptors
 * may go into which entry. The constructor works out the packing once from the layout, and
 * getRegisterRange later reads it back by binding and type. Descriptor writes go through the base
 * class and then renew a time stamp, which records when the set was last written. The entry's type
 * drives it all: it picks the register kind, the heap and the native view that a descriptor must
 * offer.
 */
#include "IDX11Renderer/Device/CDX11DeviceDescriptorSet.h"

#include "IDX11Renderer/Device/CDX11DeviceViews.h"
#include "IDX11Renderer/Device/CDX11RenderingDevice.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace Orvane::Engine
{
    // Each kind counts its registers from 0. Read-only entries at binding 5 with size 1 and
    // binding 2 with size 3 are sorted first, so binding 2 gets registers 0 to 2 and binding 5
    // gets register 3; a sampler in the same set starts at 0 again.
    CDX11DeviceDescriptorSet::CDX11DeviceDescriptorSet(CDX11RenderingDevice* device, CDeviceDescriptorHeap* heap,
                                                       const SDeviceDescriptorSetDesc& desc)
        : CDeviceDescriptorSet(device, heap, desc), m_timeStamp(now())
    {
        // (binding, array size) per kind; the base keeps its entries sorted by binding already, but the
        // packing must not depend on that.
        CArray<std::pair<std::uint32_t, std::uint32_t>> lists[KindCount];
        const SDeviceDescriptorSetDesc& layout = getDesc();
        for (std::uint32_t i = 0; i < layout.entryCount; ++i)
        {
            const SDescriptorSetEntryDesc& entry = layout.entries[i];
            lists[std::uint32_t(getRegisterKind(entry.type))].add({entry.binding, entry.arraySize});
        }
        for (std::uint32_t kind = 0; kind < KindCount; ++kind)
        {
            CArray<std::pair<std::uint32_t, std::uint32_t>>& list = lists[kind];
            // The sort is stable, so entries with equal bindings stay in layout order and the
            // packing is the same on every run.
            std::stable_sort(list.getData(), list.getData() + list.getSize(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (std::uint64_t i = 0; i < list.getSize(); ++i)
            {
                // The running count is the first free register, so it must be stored before it is
                // advanced. An entry of array size 0 takes no register and shares its start with
                // the next one.
                m_registers[kind][list[i].first] = SRegisterRange{m_registerCounts[kind], list[i].second};
                m_registerCounts[kind] += list[i].second;
            }
        }
    }

    std::int64_t CDX11DeviceDescriptorSet::now()
    {
        // The steady clock does not go back when the system time is changed. Its epoch is
        // arbitrary, so a stamp means something only beside other stamps from this clock.
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    TDX11RegisterKind CDX11DeviceDescriptorSet::getRegisterKind(TDescriptorSetEntryType type)
    {
        // Direct3D 11 numbers these four register classes independently, which is why the kinds
        // are packed apart. The switch has no default: a value outside the enumeration falls
        // through to the raise, and in the constructor that stops the set from being built.
        switch (type)
        {
        case TDescriptorSetEntryType::ReadWriteTexture:
        case TDescriptorSetEntryType::ReadWriteTexels:
        case TDescriptorSetEntryType::ReadWriteStructuredBuffer:
            return TDX11RegisterKind::UnorderedAccess;
        case TDescriptorSetEntryType::ConstantBuffer:
            return TDX11RegisterKind::ConstantBuffer;
        case TDescriptorSetEntryType::Sampler:
            return TDX11RegisterKind::Sampler;
        case TDescriptorSetEntryType::ReadOnlyTexture:
        case TDescriptorSetEntryType::ReadOnlyTexels:
        case TDescriptorSetEntryType::ReadOnlyStructuredBuffer:
            return TDX11RegisterKind::ShaderResource;
        }
        ORVANE_RAISE(CInvalidOperationException, "Unrecognized descriptor set entry type.\n");
    }

    bool CDX11DeviceDescriptorSet::getRegisterRange(std::uint32_t binding, TDescriptorSetEntryType type,
                                                    std::uint32_t& first, std::uint32_t& count) const
    {
        // The type serves only to pick the kind, so asking for a ReadOnlyTexture also finds a
        // ReadOnlyStructuredBuffer at the same binding. If nothing is found, first and count keep
        // the values they came with.
        const auto& registers = m_registers[std::uint32_t(getRegisterKind(type))];
        const auto found = registers.find(binding);
        if (found == registers.end())
        {
            return false;
        }
        first = found->second.first;
        count = found->second.count;
        return true;
    }

    void CDX11DeviceDescriptorSet::updateDescriptors(const SDescriptorWrite* writes, std::uint32_t count)
    {
        if (count == 0)
        {
            return;
        }
        CDeviceDescriptorSet::updateDescriptors(writes, count);
        // Set after the base has handled the writes, and even if it refused some of them. An empty
        // update returns earlier and leaves the stamp alone.
        m_timeStamp = now();
    }

    // Tests run from coarse to fine: the heap's type, the descriptor's kind, then the native view
    // behind it. The first mismatch logs a warning with the binding and refuses the descriptor.
    bool CDX11DeviceDescriptorSet::_acceptDescriptor(const SDescriptorSetEntryDesc& entry, IDeviceDescriptor* descriptor)
    {
        const std::uint32_t binding = entry.binding;
        const TDescriptorHeapType heapType = getHeap()->getDesc().type;
        // Null matches no kind, so a null descriptor is refused for every entry type.
        const auto kindIs = [descriptor](TDeviceDescriptorType kind) {
            return descriptor != nullptr && descriptor->getDescriptorType() == kind;
        };
        const bool samplerSlot = entry.type == TDescriptorSetEntryType::Sampler;
        // Samplers live in a heap of their own, and all other entries need a resource heap. A
        // sampler entry in a resource heap is refused whatever the descriptor is.
        if (heapType != (samplerSlot ? TDescriptorHeapType::Sampler : TDescriptorHeapType::Resource))
        {
            logPrint("Warning: Failed to bind descriptor to binding %u due to mismatched descriptor heap type.\n",
                     binding);
            return false;
        }
        if (entry.type == TDescriptorSetEntryType::ConstantBuffer)
        {
            if (!kindIs(TDeviceDescriptorType::ConstantBufferView))
            {
                logPrint("Warning: Failed to bind descriptor to binding %u because it isn't a constant buffer view.\n",
                         binding);
                return false;
            }
            return true;
        }
        if (samplerSlot)
        {
            if (!kindIs(TDeviceDescriptorType::Sampler))
            {
                logPrint("Warning: Failed to bind descriptor to binding %u because it isn't a sampler.\n", binding);
                return false;
            }
            return true;
        }
        // Read-write entries come through here as well: the unordered access views hang on the
        // same shader resource view object, so there is no separate descriptor kind for them. The
        // kind is tested first, and null from either step leads to the refusal below.
        const auto* view = kindIs(TDeviceDescriptorType::ShaderResourceView)
            ? dynamic_cast<const CDX11DeviceShaderResourceView*>(descriptor)
            : nullptr;
        if (view == nullptr)
        {
            logPrint("Warning: Failed to bind descriptor to binding %u because it isn't a shader resource view.\n",
                     binding);
            return false;
        }
        // One view object may carry several native views, and any of them may be absent. A
        // ReadWriteTexture entry therefore refuses a view that has only a read-only side, although
        // its descriptor kind is right.
        switch (entry.type)
        {
        case TDescriptorSetEntryType::ReadOnlyStructuredBuffer:
            if (view->getStructuredShaderResourceView() == nullptr)
            {
                logPrint("Warning: Failed to bind descriptor to binding %u because a structured SRV does not exist for "
                         "the shader resource view.\n",
                         binding);
                return false;
            }
            return true;
        case TDescriptorSetEntryType::ReadOnlyTexture:
        case TDescriptorSetEntryType::ReadOnlyTexels:
            if (view->getShaderResourceView() == nullptr)
            {
                logPrint("Warning: Failed to bind descriptor to binding %u because it only supports random access and "
                         "the bind point requires read-only access.\n",
                         binding);
                return false;
            }
            return true;
        case TDescriptorSetEntryType::ReadWriteStructuredBuffer:
            if (view->getStructuredUnorderedAccessView() == nullptr)
            {
                logPrint("Warning: Failed to bind descriptor to binding %u because a structured UAV does not exist for "
                         "the shader resource view.\n",
                         binding);
                return false;
            }
            return true;
        case TDescriptorSetEntryType::ReadWriteTexture:
        case TDescriptorSetEntryType::ReadWriteTexels:
            if (view->getTexelUnorderedAccessView() == nullptr)
            {
                logPrint("Warning: Failed to bind descriptor to binding %u because a texel UAV does not exist for the "
                         "shader resource view.\n",
                         binding);
                return false;
            }
            return true;
        // Constant buffers and samplers have returned before the switch, so only an unknown type
        // gets here and on to the raise.
        default:
            break;
        }
        ORVANE_RAISE(CInvalidDataException, "Unrecognized descriptor type.\n");
    }
} // namespace Orvane::Engine
