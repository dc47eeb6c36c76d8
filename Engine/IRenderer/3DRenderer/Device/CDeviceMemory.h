#pragma once

#include "IRenderer/3DRenderer/Device/CDeviceObject.h"
#include "IKernel/System/CSpinLock.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CList.h"

#include <cstdint>

namespace Orvane::Engine
{
    // What a resource needs of a heap.
    struct SMemoryRequirements
    {
        std::uint64_t size = 0;
        // At least 1.
        std::uint64_t alignment = 1;
    };

    // How the processor reaches a heap's memory.
    enum class TDeviceMemoryType : std::uint32_t
    {
        Unknown = 0,
        ReadBack = 1,
        Upload = 2,
        Dynamic = 3,
        DeviceLocal = 4,
    };

    enum class THeapResourceType : std::uint32_t
    {
        Unknown = 0,
        Buffer = 1,
        Texture = 2,
        ColorDepthStencilTarget = 3,
    };

    // "Unknown", "Buffer", "Texture" or "ColorDepthStencilTarget"; other values throw.
    const char* getHeapResourceTypeName(THeapResourceType type);

    struct SMemoryHeapDesc
    {
        std::uint64_t size = 0;
        TDeviceMemoryType memoryType = TDeviceMemoryType::Unknown;
        THeapResourceType resourceType = THeapResourceType::Unknown;
    };

    // One range of a heap, free or holding a block.
    struct SMemoryRange
    {
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
        std::uint64_t alignment = 1;
        bool inUse = false;
    };

    class CDeviceMemoryBlock;

    // Device memory that blocks are sub-allocated from, first fit with alignment. Its ranges are kept
    // in ascending offset order and no two free ranges are ever neighbours; the lock serialises
    // allocations and releases from any thread.
    class CDeviceMemoryHeap : public CDeviceObject
    {
    public:
        using SRangeNode = CList<SMemoryRange>::SNode;

        // Starts with one free range over the whole size.
        CDeviceMemoryHeap(CRenderingDevice* device, const SMemoryHeapDesc& desc);
        ~CDeviceMemoryHeap() override;

        // False, after logging why, for a size of 0 or an unknown memory or resource type.
        static bool checkDesc(const SMemoryHeapDesc& desc);

        // An empty reference when no free range fits.
        virtual CRefPtr<CDeviceMemoryBlock> allocate(const SMemoryRequirements& requirements);

        const SMemoryHeapDesc& getDesc() const { return m_desc; }
        // A copy of the ranges, lowest offset first.
        CArray<SMemoryRange> getRanges();

    private:
        friend class CDeviceMemoryBlock;
        // Frees a block's range and merges it with free neighbours.
        void _free(SRangeNode* node);

        CSpinLock m_lock;
        CList<SMemoryRange> m_ranges;
        SMemoryHeapDesc m_desc;
    };

    // A range of a heap; keeps the heap and gives its range back when it goes.
    class CDeviceMemoryBlock : public CDeviceObject
    {
    public:
        // The range must be one of the heap's, marked in use.
        CDeviceMemoryBlock(CDeviceMemoryHeap* heap, CDeviceMemoryHeap::SRangeNode* range);
        ~CDeviceMemoryBlock() override;

        CDeviceMemoryHeap* getHeap() const { return m_heap.get(); }
        std::uint64_t getOffset() const { return m_range->element.offset; }
        std::uint64_t getSize() const { return m_range->element.size; }
        std::uint64_t getAlignment() const { return m_range->element.alignment; }

    private:
        CRefPtr<CDeviceMemoryHeap> m_heap;
        CDeviceMemoryHeap::SRangeNode* m_range;
    };
} // namespace Orvane::Engine
