#pragma once

#include "IRenderer/3DRenderer/Device/CDevicePipelineObjects.h"

#include <cstdint>
#include <unordered_map>

namespace Orvane::Engine
{
    class CDX11RenderingDevice;

    // Direct3D 11 register kinds of descriptor-set entries.
    enum class TDX11RegisterKind : std::uint32_t
    {
        ConstantBuffer = 0,
        ShaderResource = 1,
        UnorderedAccess = 2,
        Sampler = 3,
    };

    // A descriptor set laid out in Direct3D 11 registers: per register kind, its bindings in ascending
    // binding order, packed without gaps, each taking as many registers as its array size.
    class CDX11DeviceDescriptorSet : public CDeviceDescriptorSet
    {
    public:
        struct SRegisterRange
        {
            std::uint32_t first = 0;
            std::uint32_t count = 0;
        };

        // A null heap throws "Invalid descriptor heap.\n".
        CDX11DeviceDescriptorSet(CDX11RenderingDevice* device, CDeviceDescriptorHeap* heap,
                                 const SDeviceDescriptorSetDesc& desc);

        // Throws "Unrecognized descriptor set entry type.\n" outside 1 to 8.
        static TDX11RegisterKind getRegisterKind(TDescriptorSetEntryType type);

        // Stores what fits and marks the set changed (writes are checked as the base does; each descriptor
        // must also have the Direct3D view its binding type needs). No writes change nothing.
        void updateDescriptors(const SDescriptorWrite* writes, std::uint32_t count) override;

        // False when no binding of that number has the type's register kind; throws for an unknown type.
        bool getRegisterRange(std::uint32_t binding, TDescriptorSetEntryType type, std::uint32_t& first,
                              std::uint32_t& count) const;
        std::uint32_t getRegisterCount(TDX11RegisterKind kind) const { return m_registerCounts[std::uint32_t(kind)]; }
        // Steady-clock nanoseconds of the creation, the last update or the last flattening.
        std::int64_t getTimeStamp() const { return m_timeStamp; }
        void setTimeStamp(std::int64_t nanoseconds) { m_timeStamp = nanoseconds; }
        static std::int64_t now();

    protected:
        bool _acceptDescriptor(const SDescriptorSetEntryDesc& entry, IDeviceDescriptor* descriptor) override;

    private:
        static constexpr std::uint32_t KindCount = 4;

        std::unordered_map<std::uint32_t, SRegisterRange> m_registers[KindCount];
        std::int64_t m_timeStamp = 0;
        std::uint32_t m_registerCounts[KindCount] = {};
    };
} // namespace Orvane::Engine
