/*
 * Sub-allocates blocks from a heap by splitting and merging ranges in an ordered list. The list
 * starts as one free range; allocate carves an aligned piece out of the first range that fits and
 * wraps its node in a block, whose destructor hands the node back to be merged. Both steps change
 * the list under the heap's spin lock. A block can keep a pointer to its node because a merge
 * removes only the node being freed or a free neighbour.
 */
#include "IRenderer/3DRenderer/Device/CDeviceMemory.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CSpinLockGuard.h"

namespace Orvane::Engine
{
    namespace DeviceMemoryChecks
    {
        // Runs inside the block's base-class initialiser, so the checks come before the heap is
        // dereferenced for its device; returning the heap lets both happen in one expression.
        CDeviceMemoryHeap* checkedHeap(CDeviceMemoryHeap* heap, CDeviceMemoryHeap::SRangeNode* range)
        {
            if (heap == nullptr)
            {
                ORVANE_RAISE(CInvalidArgumentException, "Invalid device memory heap.\n");
            }
            if (range == nullptr)
            {
                ORVANE_RAISE(CInvalidArgumentException, "Invalid device memory block descriptor.\n");
            }
            if (!range->element.inUse)
            {
                ORVANE_RAISE(CInvalidArgumentException,
                             "CDeviceMemoryBlock cannot be allocated from a block that isn't marked as in-use.\n");
            }
            return heap;
        }
    } // namespace DeviceMemoryChecks

    CDeviceMemoryHeap::CDeviceMemoryHeap(CRenderingDevice* device, const SMemoryHeapDesc& desc)
        : CDeviceObject(device), m_desc(desc)
    {
        // Only the size is filled in, since the defaults already give offset 0 and a free range.
        SMemoryRange whole;
        whole.size = desc.size;
        m_ranges.addLast(whole);
    }

    CDeviceMemoryHeap::~CDeviceMemoryHeap() = default;

    bool CDeviceMemoryHeap::checkDesc(const SMemoryHeapDesc& desc)
    {
        if (desc.size == 0)
        {
            logPrint("Error: Tried to create device memory heap with a size of 0.\n");
            return false;
        }
        if (desc.memoryType == TDeviceMemoryType::Unknown)
        {
            logPrint("Error: Tried to create device memory heap of type Unknown.\n");
            return false;
        }
        if (desc.resourceType == THeapResourceType::Unknown)
        {
            logPrint("Error: Tried to create device memory heap with a resource type of Unknown.\n");
            return false;
        }
        return true;
    }

    CRefPtr<CDeviceMemoryBlock> CDeviceMemoryHeap::allocate(const SMemoryRequirements& requirements)
    {
        // Callers pass at least 1; 0 is taken as 1 rather than dividing by it.
        const std::uint64_t alignment = requirements.alignment == 0 ? 1 : requirements.alignment;
        SRangeNode* found = nullptr;
        {
            CSpinLockGuard guard(&m_lock);
            for (SRangeNode* node = m_ranges.getFirst(); node != nullptr; node = node->next)
            {
                const SMemoryRange& range = node->element;
                if (range.inUse)
                {
                    continue;
                }
                // For example, a free range at 100 of size 1000, asked for 256 bytes aligned to
                // 64, has remainder 36 and padding 28. The block takes 128 up to 384, a gap of 28
                // stays free at 100, and 716 bytes stay free at 384.
                const std::uint64_t remainder = range.offset % alignment;
                const std::uint64_t padding = remainder == 0 ? 0 : alignment - remainder;
                // Compared by differences so that huge requests cannot wrap around.
                if (padding > range.size || requirements.size > range.size - padding)
                {
                    continue;
                }
                const std::uint64_t start = range.offset + padding;
                const std::uint64_t end = start + requirements.size;
                const std::uint64_t rangeEnd = range.offset + range.size;
                if (start > range.offset)
                {
                    SMemoryRange gap;
                    gap.offset = range.offset;
                    gap.size = start - range.offset;
                    m_ranges.insertBefore(node, gap);
                }
                if (end < rangeEnd)
                {
                    SMemoryRange rest;
                    rest.offset = end;
                    rest.size = rangeEnd - end;
                    m_ranges.insertAfter(node, rest);
                }
                // The node that was found becomes the block's range, with any leftovers in new
                // nodes around it. It is overwritten last because the gap and the rest are worked
                // out from its old offset and size.
                node->element.offset = start;
                node->element.size = requirements.size;
                node->element.alignment = alignment;
                node->element.inUse = true;
                found = node;
                break;
            }
        }
        if (found == nullptr)
        {
            return nullptr;
        }
        // Built after the lock is released; the in-use mark already makes other threads skip this
        // range.
        return CRefPtr<CDeviceMemoryBlock>::adopt(new CDeviceMemoryBlock(this, found));
    }

    CArray<SMemoryRange> CDeviceMemoryHeap::getRanges()
    {
        CSpinLockGuard guard(&m_lock);
        CArray<SMemoryRange> ranges;
        ranges.reserve(m_ranges.getCount());
        for (SRangeNode* node = m_ranges.getFirst(); node != nullptr; node = node->next)
        {
            ranges.add(node->element);
        }
        return ranges;
    }

    void CDeviceMemoryHeap::_free(SRangeNode* node)
    {
        CSpinLockGuard guard(&m_lock);
        SRangeNode* previous = node->previous;
        // Both neighbours are read before any removal, because the node itself may be gone by the
        // time the next one is needed.
        SRangeNode* next = node->next;
        const bool previousFree = previous != nullptr && !previous->element.inUse;
        const bool nextFree = next != nullptr && !next->element.inUse;
        if (previousFree)
        {
            // The previous range keeps its offset and only grows: free ranges of 100 and 50 around
            // a freed 30 become one of 180. The freed node leaves the list, so its in-use flag
            // needs no change.
            previous->element.size += node->element.size;
            m_ranges.remove(node);
            if (nextFree)
            {
                previous->element.size += next->element.size;
                m_ranges.remove(next);
            }
            return;
        }
        if (nextFree)
        {
            node->element.size += next->element.size;
            m_ranges.remove(next);
        }
        // Reached when the range before is in use or absent, so this node itself survives as the
        // free range.
        node->element.inUse = false;
    }

    CDeviceMemoryBlock::CDeviceMemoryBlock(CDeviceMemoryHeap* heap, CDeviceMemoryHeap::SRangeNode* range)
        : CDeviceObject(DeviceMemoryChecks::checkedHeap(heap, range)->getDevice()), m_heap(heap), m_range(range)
    {
    }

    CDeviceMemoryBlock::~CDeviceMemoryBlock()
    {
        // The range goes back while the block still holds its heap reference; dropping that first
        // could destroy the heap and its list.
        m_heap->_free(m_range);
        m_heap = nullptr;
    }
} // namespace Orvane::Engine
