/*
 * Describes device textures and buffers and ties each to the memory it lives in. The description
 * structs carry dimensions, format and usage bits. The two classes pair a device object with a
 * counted reference to its memory block and offer IDeviceResource as a second interface. They
 * answer for type and owner but leave map and unmap pure, so a derived class has to supply those
 * before an object can be made.
 */
#pragma once

#include "IRenderer/3DRenderer/Device/CDeviceMemory.h"
#include "IRenderer/3DRenderer/Device/DeviceInterfaces.h"

#include <cstdint>

namespace Orvane::Engine
{
    namespace DeviceTextureUsage
    {
        // Texture and buffer usage bits are separate sets with overlapping values: 0x10 is
        // RenderTarget here but Constant for a buffer, so a mask must not pass from one kind of
        // description to the other.
        inline constexpr std::uint32_t Sampled = 0x04;
        inline constexpr std::uint32_t RandomAccess = 0x08;
        // A bit of its own, not the two above combined: Sampled | RandomAccess is 0x0C, and a test
        // for Sampled alone does not match 0x80.
        inline constexpr std::uint32_t SampledAndRandomAccess = 0x80;
        inline constexpr std::uint32_t RenderTarget = 0x10;
        inline constexpr std::uint32_t DepthStencil = 0x20;
    } // namespace DeviceTextureUsage

    namespace DeviceBufferUsage
    {
        inline constexpr std::uint32_t ShaderRead = 0x04;
        inline constexpr std::uint32_t RandomAccessTexels = 0x08;
        inline constexpr std::uint32_t Constant = 0x10;
        inline constexpr std::uint32_t StructuredRandomAccess = 0x20;
        inline constexpr std::uint32_t Index = 0x40;
        inline constexpr std::uint32_t Vertex = 0x80;
        inline constexpr std::uint32_t IndirectArguments = 0x100;
        inline constexpr std::uint32_t StructuredShaderRead = 0x200;
    } // namespace DeviceBufferUsage

    enum class TDeviceTextureDimension : std::uint32_t
    {
        Texture2D = 1,
        Texture3D = 2,
        Cube = 3,
    };

    struct SDeviceTextureDesc
    {
        TDeviceTextureDimension dimension = TDeviceTextureDimension::Texture2D;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t depth = 0;
        std::uint32_t mipCount = 0;
        std::uint32_t arraySize = 0;
        // DXGI format number.
        std::uint32_t format = 0;
        std::uint32_t usage = 0;
        std::uint32_t sampleCount = 0;
        std::uint32_t unused = 0;
        // 0 or 1.
        std::uint32_t layout = 0;
    };

    struct SDeviceBufferDesc
    {
        std::uint64_t size = 0;
        std::uint32_t unused = 0;
        std::uint32_t usage = 0;
        std::uint32_t structureStride = 0;
    };

    // Bytes of a texture's whole mip chain, times its array size and sample count (0 counts as 1);
    // a 3D texture sums its volume mips.
    std::uint64_t getDeviceTextureBytes(const SDeviceTextureDesc& desc);

    class CDeviceTexture : public CDeviceObject, public IDeviceResource
    {
    public:
        // A swap chain's back buffer has no block.
        CDeviceTexture(CRenderingDevice* device, CDeviceMemoryBlock* block, const SDeviceTextureDesc& desc,
                       bool backBuffer)
            : CDeviceObject(device), m_block(block), m_desc(desc), m_backBuffer(backBuffer)
        {
        }

        TDeviceResourceType getResourceType() const override { return TDeviceResourceType::Texture; }
        // IDeviceResource carries no reference count, so code that holds only the interface
        // reaches the counted object through here.
        CReferenced* getOwner() override { return this; }
        const SDeviceTextureDesc& getDesc() const { return m_desc; }
        // Null for a back buffer, so callers that also handle swap-chain textures must check it.
        CDeviceMemoryBlock* getMemoryBlock() const { return m_block.get(); }
        bool isBackBuffer() const { return m_backBuffer; }

    private:
        // Keeps the block alive for as long as the texture exists.
        CRefPtr<CDeviceMemoryBlock> m_block;
        SDeviceTextureDesc m_desc;
        bool m_backBuffer;
    };

    class CDeviceBuffer : public CDeviceObject, public IDeviceResource
    {
    public:
        // Unlike a texture, a buffer stores no description, so its size and usage cannot be read
        // back from this class.
        CDeviceBuffer(CRenderingDevice* device, CDeviceMemoryBlock* block) : CDeviceObject(device), m_block(block) {}

        TDeviceResourceType getResourceType() const override { return TDeviceResourceType::Buffer; }
        CReferenced* getOwner() override { return this; }
        CDeviceMemoryBlock* getMemoryBlock() const { return m_block.get(); }

    private:
        CRefPtr<CDeviceMemoryBlock> m_block;
    };
} // namespace Orvane::Engine
