#pragma once
// Resources: buffers and textures. Default, immutable and dynamic resources live in OpenGL objects; staging
// resources live in memory of their own (what the CPU maps), filled and read by commands of the OpenGL
// thread. Dynamic resources keep a shadow that maps write into; unmaps upload it.

#include "Platform/D3D11/CObject.h"
#include "Platform/D3D11/CZeroedMemory.h"
#include "Platform/D3D11/Descs.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace Orvane::D3D11
{
    struct SFormatInfo;

    struct SSubresourceLayout
    {
        std::size_t m_offset = 0;
        std::uint32_t m_rowPitch = 0;
        std::uint32_t m_depthPitch = 0;
        std::uint32_t m_width = 1;
        std::uint32_t m_height = 1;
        std::uint32_t m_depth = 1;
        std::uint32_t m_mip = 0;
        std::uint32_t m_layer = 0;
        std::size_t m_size = 0;
    };

    class CResource : public CDeviceChild
    {
    public:
        TResourceDimension getType() const { return m_dimension; }
        TUsage usage() const { return m_usage; }
        std::uint32_t bindFlags() const { return m_bindFlags; }
        std::uint32_t cpuAccessFlags() const { return m_cpuAccessFlags; }
        std::uint32_t miscFlags() const { return m_miscFlags; }
        std::uint32_t subresourceCount() const { return static_cast<std::uint32_t>(m_layouts.size()); }
        const SSubresourceLayout& layout(std::uint32_t subresource) const { return m_layouts[subresource]; }
        // Memory of a staging resource, or the map shadow of a dynamic one.
        std::uint8_t* memory(std::uint32_t subresource) { return m_memory.data() + m_layouts[subresource].m_offset; }
        bool hasMemory() const { return !m_memory.empty(); }

        // Sequence number of the last OpenGL-thread command that reads or writes the resource.
        void _markUse(std::uint64_t sequence);
        std::uint64_t _lastUse() const { return m_lastUse.load(); }

        // Map bookkeeping of the contexts.
        std::mutex m_mapLock;
        std::vector<std::uint8_t> m_mapped; // one flag per subresource

    protected:
        CResource(CDevice* device, TResourceDimension dimension, TUsage usage, std::uint32_t bind, std::uint32_t cpu,
                  std::uint32_t misc);
        void _allocateMemory(bool trackable = false, bool fromHeap = false);

        TResourceDimension m_dimension;
        TUsage m_usage;
        std::uint32_t m_bindFlags;
        std::uint32_t m_cpuAccessFlags;
        std::uint32_t m_miscFlags;
        std::vector<SSubresourceLayout> m_layouts;
        CZeroedMemory m_memory;
        std::atomic<std::uint64_t> m_lastUse{0};

        friend class CDevice;
        friend class CDeviceContext;
    };
} // namespace Orvane::D3D11
