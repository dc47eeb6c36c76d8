#pragma once

#include "IRenderer/3DRenderer/Device/CDeviceObject.h"
#include "IKernel/System/CSpinLock.h"

#include <cstdint>

namespace Orvane::Engine
{
    // What a resource needs of a heap.
    struct SMemoryRequirements
    {
        std::uint64_t size = 0;
        std::uint64_t alignment = 1;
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

    class CDeviceMemoryBlock;

    // Device memory that blocks are allocated from; allocations are serialised by its lock.
    class CDeviceMemoryHeap : public CDeviceObject
    {
    public:
        using CDeviceObject::CDeviceObject;

        virtual CRefPtr<CDeviceMemoryBlock> allocate(const SMemoryRequirements& requirements) = 0;

    protected:
        CSpinLock m_lock;
    };

    // A range of a heap; keeps the heap.
    class CDeviceMemoryBlock : public CDeviceObject
    {
    public:
        CDeviceMemoryBlock(CRenderingDevice* device, CDeviceMemoryHeap* heap, std::uint64_t offset, std::uint64_t size)
            : CDeviceObject(device), m_heap(heap), m_offset(offset), m_size(size)
        {
        }

        CDeviceMemoryHeap* getHeap() const { return m_heap.get(); }
        std::uint64_t getOffset() const { return m_offset; }
        std::uint64_t getSize() const { return m_size; }

    private:
        CRefPtr<CDeviceMemoryHeap> m_heap;
        std::uint64_t m_offset;
        std::uint64_t m_size;
    };
} // namespace Orvane::Engine
