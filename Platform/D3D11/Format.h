#pragma once
// The format table: every DXGI format number the stand-in accepts, with its byte layout, its typeless
// family and the OpenGL formats that store and transfer it byte for byte.

#include <cstdint>

namespace Orvane::D3D11
{
    // Named format numbers used by the layer itself and its tests.
    namespace Format
    {
        constexpr std::uint32_t Unknown = 0;
        constexpr std::uint32_t R32G32B32A32Float = 2;
        constexpr std::uint32_t R32G32B32Float = 6;
        constexpr std::uint32_t R16G16B16A16Float = 10;
        constexpr std::uint32_t R32G32Float = 16;
        constexpr std::uint32_t R10G10B10A2Unorm = 24;
        constexpr std::uint32_t R8G8B8A8Typeless = 27;
        constexpr std::uint32_t R8G8B8A8Unorm = 28;
        constexpr std::uint32_t R8G8B8A8UnormSrgb = 29;
        constexpr std::uint32_t R8G8B8A8Uint = 30;
        constexpr std::uint32_t R32Typeless = 39;
        constexpr std::uint32_t D32Float = 40;
        constexpr std::uint32_t R32Float = 41;
        constexpr std::uint32_t R32Uint = 42;
        constexpr std::uint32_t R24G8Typeless = 44;
        constexpr std::uint32_t D24UnormS8Uint = 45;
        constexpr std::uint32_t R24UnormX8Typeless = 46;
        constexpr std::uint32_t X24TypelessG8Uint = 47;
        constexpr std::uint32_t R16Float = 54;
        constexpr std::uint32_t D16Unorm = 55;
        constexpr std::uint32_t R16Uint = 57;
        constexpr std::uint32_t R8Unorm = 61;
        constexpr std::uint32_t A8Unorm = 65;
        constexpr std::uint32_t BC1Unorm = 71;
        constexpr std::uint32_t BC3Unorm = 77;
        constexpr std::uint32_t B8G8R8A8Unorm = 87;
        constexpr std::uint32_t B8G8R8A8UnormSrgb = 91;
    } // namespace Format

    namespace FormatFlag
    {
        constexpr std::uint32_t Typeless = 0x1;
        constexpr std::uint32_t Depth = 0x2;
        constexpr std::uint32_t Stencil = 0x4;
        constexpr std::uint32_t Srgb = 0x8;
        constexpr std::uint32_t UnsignedInt = 0x10;
        constexpr std::uint32_t SignedInt = 0x20;
        constexpr std::uint32_t Compressed = 0x40;
        constexpr std::uint32_t Renderable = 0x80;
        constexpr std::uint32_t NoAlpha = 0x100;      // X channel: reads as opaque
        constexpr std::uint32_t AlphaOnly = 0x200;    // A8: stored in the red channel
        constexpr std::uint32_t SwapD24S8 = 0x400;    // D24S8 byte order differs from OpenGL's packing
        constexpr std::uint32_t DepthView = 0x800;    // a view format that reads the depth of a depth texture
        constexpr std::uint32_t StencilView = 0x1000; // a view format that reads the stencil
        constexpr std::uint32_t VertexInput = 0x2000;
        constexpr std::uint32_t Normalized = 0x4000;
    } // namespace FormatFlag

    struct SFormatInfo
    {
        std::uint32_t m_format = 0;
        const char* m_name = "";
        std::uint32_t m_family = 0;        // the typeless format of the family (itself when alone)
        std::uint32_t m_bytesPerBlock = 0; // bytes per texel, or per 4 x 4 block when compressed
        std::uint32_t m_blockSize = 1;     // 1, or 4 for block-compressed formats
        std::uint32_t m_components = 0;
        std::uint32_t m_flags = 0;
        std::uint32_t m_glInternal = 0; // storage or view format
        std::uint32_t m_glFormat = 0;   // transfer format and type that match the byte layout
        std::uint32_t m_glType = 0;
        std::uint32_t m_glDepthStorage = 0; // storage used when the family is bound as depth-stencil

        bool is(std::uint32_t flag) const { return (m_flags & flag) != 0; }
    };

    // Null for format numbers the stand-in does not know.
    const SFormatInfo* findFormat(std::uint32_t format);
    bool isDepthFormat(std::uint32_t format);
    // Same typeless family (views and copies may reinterpret within it).
    bool sameFamily(std::uint32_t a, std::uint32_t b);

    // Byte sizes of one mip level of a given top-level size (block rows for compressed formats).
    std::uint32_t mipDimension(std::uint32_t size, std::uint32_t level);
    std::uint32_t rowPitch(const SFormatInfo& f, std::uint32_t width);
    std::uint32_t rowCount(const SFormatInfo& f, std::uint32_t height);
    std::uint32_t fullMipCount(std::uint32_t width, std::uint32_t height, std::uint32_t depth);
} // namespace Orvane::D3D11
