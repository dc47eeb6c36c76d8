#pragma once

#include "IKernel/Patterns/CFuture.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CReferenced;

    enum class TDeviceResourceType : std::uint32_t
    {
        Buffer = 0,
        Texture = 1,
    };

    enum class TDeviceDescriptorType : std::uint32_t
    {
        ConstantBufferView = 0,
        ShaderResourceView = 1,
        Sampler = 2,
    };

    enum class TDeviceFramebufferTargetType : std::uint32_t
    {
        RenderTargetView = 0,
        DepthStencilView = 1,
    };

    enum class TDevicePipelineType : std::uint32_t
    {
        Graphics = 0,
        Compute = 1,
    };

    // A byte range of a resource.
    struct SDeviceRange
    {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
    };

    // What a map lets the processor do with the memory.
    namespace DeviceMapFlags
    {
        inline constexpr std::uint32_t Write = 0x1;
        inline constexpr std::uint32_t Read = 0x2;
    } // namespace DeviceMapFlags

    // Second interfaces of device objects that take part in generic lists; each gives back its owner.
    class IDeviceResource
    {
    public:
        virtual ~IDeviceResource() = default;
        virtual TDeviceResourceType getResourceType() const = 0;
        // The processor address of the range's first byte (DeviceMapFlags); may wait for the device.
        virtual void* map(std::uint32_t subresource, const SDeviceRange& range, std::uint32_t flags) = 0;
        // Null: the whole mapped range was written.
        virtual void unmap(std::uint32_t subresource, const SDeviceRange* written) = 0;
        virtual CReferenced* getOwner() = 0;
    };

    class IDeviceDescriptor
    {
    public:
        virtual ~IDeviceDescriptor() = default;
        virtual TDeviceDescriptorType getDescriptorType() const = 0;
        virtual IDeviceResource* getResource() = 0;
        virtual bool hasResource() const = 0;
        virtual CReferenced* getOwner() = 0;
    };

    class IDeviceFramebufferTarget
    {
    public:
        virtual ~IDeviceFramebufferTarget() = default;
        virtual TDeviceFramebufferTargetType getTargetType() const = 0;
        virtual CReferenced* getOwner() = 0;
    };

    class IDevicePipeline
    {
    public:
        virtual ~IDevicePipeline() = default;
        virtual TDevicePipelineType getPipelineType() const = 0;
        virtual CReferenced* getOwner() = 0;
    };

    class IDeviceSynchronization
    {
    public:
        virtual ~IDeviceSynchronization() = default;
        // Polls without waiting.
        virtual bool isSignaled() = 0;
        // True when signalled within the time.
        virtual bool waitFor(std::int64_t timeoutNanoseconds) = 0;
        virtual void wait() = 0;
        virtual CFuture<> getFuture() = 0;
        virtual void reset() = 0;
        virtual CReferenced* getOwner() = 0;
    };
} // namespace Orvane::Engine
