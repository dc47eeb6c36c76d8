/*
 * Translates numeric DXGI formats into their OpenGL counterparts and computes the sizes of mip
 * levels and rows. One constant table describes each supported format; a second, indexed by format
 * number, points into it so that findFormat needs no search. The format queries go through
 * findFormat and answer false for an unlisted number, whereas rowPitch and rowCount take a row the
 * caller has already found and checked. A caller sizing a level runs mipDimension first, then
 * rowPitch and rowCount on the results.
 */
#include "Platform/D3D11/Format.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <array>

namespace Orvane::D3D11
{
    namespace
    {
        using namespace FormatFlag;
        // Short names keep the table rows readable. A row without this flag cannot be assumed to
        // work as a colour target: the three-channel 32-bit formats carry the vertex flag alone,
        // and the depth formats have flags of their own.
        constexpr std::uint32_t R = Renderable;
        constexpr std::uint32_t V = VertexInput;
        // Set for UNORM and SNORM alike. What tells them apart is the GL type, such as
        // GL_UNSIGNED_BYTE against GL_BYTE, or for block-compressed rows the internal format.
        constexpr std::uint32_t N = Normalized;
        // Integer colour rows need one of the _INTEGER transfer formats, because OpenGL rejects a
        // transfer that mixes integer and non-integer formats. The stencil views also carry this
        // flag but transfer as GL_DEPTH_STENCIL with the rest of their family.
        constexpr std::uint32_t UI = UnsignedInt;
        constexpr std::uint32_t SI = SignedInt;
        // OpenGL has no untyped storage, so a typeless row still names a concrete internal format:
        // unsigned integer for R32G32B32A32, normalized for R8G8B8A8. Where a typeless format can
        // also hold depth, the last column gives the depth format to use instead, as
        // GL_DEPTH_COMPONENT32F for R32_TYPELESS.
        constexpr std::uint32_t T = Typeless;
        // In these rows the byte count is for a block of 4 by 4 texels, and transfer format and
        // type are 0, since compressed uploads are described by the internal format alone.
        constexpr std::uint32_t C = Compressed;

        // BC1, BC2 and BC3 are the DXT1, DXT3 and DXT5 encodings. The RGBA variant of DXT1 is used
        // because BC1 blocks can hold transparent texels, which the RGB variant would show as
        // opaque black.
        constexpr GLenum S3tcDxt1Rgba = 0x83F1;
        constexpr GLenum S3tcDxt3Rgba = 0x83F2;
        constexpr GLenum S3tcDxt5Rgba = 0x83F3;
        constexpr GLenum SrgbS3tcDxt1Rgba = 0x8C4D;
        constexpr GLenum SrgbS3tcDxt3Rgba = 0x8C4E;
        constexpr GLenum SrgbS3tcDxt5Rgba = 0x8C4F;

        // format, name, family, bytes, block, components, flags, internal, transfer format, type, depth storage
        const SFormatInfo g_formats[] = {
            {1, "R32G32B32A32_TYPELESS", 1, 16, 1, 4, T, GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 0},
            {2, "R32G32B32A32_FLOAT", 1, 16, 1, 4, R | V, GL_RGBA32F, GL_RGBA, GL_FLOAT, 0},
            {3, "R32G32B32A32_UINT", 1, 16, 1, 4, R | V | UI, GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 0},
            {4, "R32G32B32A32_SINT", 1, 16, 1, 4, R | V | SI, GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, 0},
            {5, "R32G32B32_TYPELESS", 5, 12, 1, 3, T, GL_RGB32UI, GL_RGB_INTEGER, GL_UNSIGNED_INT, 0},
            {6, "R32G32B32_FLOAT", 5, 12, 1, 3, V, GL_RGB32F, GL_RGB, GL_FLOAT, 0},
            {7, "R32G32B32_UINT", 5, 12, 1, 3, V | UI, GL_RGB32UI, GL_RGB_INTEGER, GL_UNSIGNED_INT, 0},
            {8, "R32G32B32_SINT", 5, 12, 1, 3, V | SI, GL_RGB32I, GL_RGB_INTEGER, GL_INT, 0},
            {9, "R16G16B16A16_TYPELESS", 9, 8, 1, 4, T, GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, 0},
            {10, "R16G16B16A16_FLOAT", 9, 8, 1, 4, R | V, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 0},
            {11, "R16G16B16A16_UNORM", 9, 8, 1, 4, R | V | N, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 0},
            {12, "R16G16B16A16_UINT", 9, 8, 1, 4, R | V | UI, GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, 0},
            {13, "R16G16B16A16_SNORM", 9, 8, 1, 4, R | V | N, GL_RGBA16_SNORM, GL_RGBA, GL_SHORT, 0},
            {14, "R16G16B16A16_SINT", 9, 8, 1, 4, R | V | SI, GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT, 0},
            {15, "R32G32_TYPELESS", 15, 8, 1, 2, T, GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, 0},
            {16, "R32G32_FLOAT", 15, 8, 1, 2, R | V, GL_RG32F, GL_RG, GL_FLOAT, 0},
            {17, "R32G32_UINT", 15, 8, 1, 2, R | V | UI, GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, 0},
            {18, "R32G32_SINT", 15, 8, 1, 2, R | V | SI, GL_RG32I, GL_RG_INTEGER, GL_INT, 0},
            {19, "R32G8X24_TYPELESS", 19, 8, 1, 2, T | Depth | Stencil, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL,
             GL_FLOAT_32_UNSIGNED_INT_24_8_REV, GL_DEPTH32F_STENCIL8},
            {20, "D32_FLOAT_S8X24_UINT", 19, 8, 1, 2, Depth | Stencil, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL,
             GL_FLOAT_32_UNSIGNED_INT_24_8_REV, GL_DEPTH32F_STENCIL8},
            {21, "R32_FLOAT_X8X24_TYPELESS", 19, 8, 1, 1, DepthView, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL,
             GL_FLOAT_32_UNSIGNED_INT_24_8_REV, GL_DEPTH32F_STENCIL8},
            {22, "X32_TYPELESS_G8X24_UINT", 19, 8, 1, 1, StencilView | UI, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL,
             GL_FLOAT_32_UNSIGNED_INT_24_8_REV, GL_DEPTH32F_STENCIL8},
            {23, "R10G10B10A2_TYPELESS", 23, 4, 1, 4, T, GL_RGB10_A2UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV,
             0},
            {24, "R10G10B10A2_UNORM", 23, 4, 1, 4, R | V | N, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 0},
            {25, "R10G10B10A2_UINT", 23, 4, 1, 4, R | V | UI, GL_RGB10_A2UI, GL_RGBA_INTEGER,
             GL_UNSIGNED_INT_2_10_10_10_REV, 0},
            {26, "R11G11B10_FLOAT", 26, 4, 1, 3, R | V, GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 0},
            {27, "R8G8B8A8_TYPELESS", 27, 4, 1, 4, T, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 0},
            {28, "R8G8B8A8_UNORM", 27, 4, 1, 4, R | V | N, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 0},
            {29, "R8G8B8A8_UNORM_SRGB", 27, 4, 1, 4, R | Srgb | N, GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 0},
            {30, "R8G8B8A8_UINT", 27, 4, 1, 4, R | V | UI, GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 0},
            {31, "R8G8B8A8_SNORM", 27, 4, 1, 4, R | V | N, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, 0},
            {32, "R8G8B8A8_SINT", 27, 4, 1, 4, R | V | SI, GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE, 0},
            {33, "R16G16_TYPELESS", 33, 4, 1, 2, T, GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT, 0},
            {34, "R16G16_FLOAT", 33, 4, 1, 2, R | V, GL_RG16F, GL_RG, GL_HALF_FLOAT, 0},
            {35, "R16G16_UNORM", 33, 4, 1, 2, R | V | N, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 0},
            {36, "R16G16_UINT", 33, 4, 1, 2, R | V | UI, GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT, 0},
            {37, "R16G16_SNORM", 33, 4, 1, 2, R | V | N, GL_RG16_SNORM, GL_RG, GL_SHORT, 0},
            {38, "R16G16_SINT", 33, 4, 1, 2, R | V | SI, GL_RG16I, GL_RG_INTEGER, GL_SHORT, 0},
            {39, "R32_TYPELESS", 39, 4, 1, 1, T, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, GL_DEPTH_COMPONENT32F},
            {40, "D32_FLOAT", 39, 4, 1, 1, Depth, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT,
             GL_DEPTH_COMPONENT32F},
            {41, "R32_FLOAT", 39, 4, 1, 1, R | V | DepthView, GL_R32F, GL_RED, GL_FLOAT, GL_DEPTH_COMPONENT32F},
            {42, "R32_UINT", 39, 4, 1, 1, R | V | UI, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 0},
            {43, "R32_SINT", 39, 4, 1, 1, R | V | SI, GL_R32I, GL_RED_INTEGER, GL_INT, 0},
            {44, "R24G8_TYPELESS", 44, 4, 1, 2, T | Depth | Stencil | SwapD24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL,
             GL_UNSIGNED_INT_24_8, GL_DEPTH24_STENCIL8},
            {45, "D24_UNORM_S8_UINT", 44, 4, 1, 2, Depth | Stencil | SwapD24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL,
             GL_UNSIGNED_INT_24_8, GL_DEPTH24_STENCIL8},
            {46, "R24_UNORM_X8_TYPELESS", 44, 4, 1, 1, DepthView | SwapD24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL,
             GL_UNSIGNED_INT_24_8, GL_DEPTH24_STENCIL8},
            {47, "X24_TYPELESS_G8_UINT", 44, 4, 1, 1, StencilView | UI | SwapD24S8, GL_DEPTH24_STENCIL8,
             GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, GL_DEPTH24_STENCIL8},
            {48, "R8G8_TYPELESS", 48, 2, 1, 2, T, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 0},
            {49, "R8G8_UNORM", 48, 2, 1, 2, R | V | N, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 0},
            {50, "R8G8_UINT", 48, 2, 1, 2, R | V | UI, GL_RG8UI, GL_RG_INTEGER, GL_UNSIGNED_BYTE, 0},
            {51, "R8G8_SNORM", 48, 2, 1, 2, R | V | N, GL_RG8_SNORM, GL_RG, GL_BYTE, 0},
            {52, "R8G8_SINT", 48, 2, 1, 2, R | V | SI, GL_RG8I, GL_RG_INTEGER, GL_BYTE, 0},
            {53, "R16_TYPELESS", 53, 2, 1, 1, T, GL_R16, GL_RED, GL_UNSIGNED_SHORT, GL_DEPTH_COMPONENT16},
            {54, "R16_FLOAT", 53, 2, 1, 1, R | V, GL_R16F, GL_RED, GL_HALF_FLOAT, 0},
            {55, "D16_UNORM", 53, 2, 1, 1, Depth, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT,
             GL_DEPTH_COMPONENT16},
            {56, "R16_UNORM", 53, 2, 1, 1, R | V | N | DepthView, GL_R16, GL_RED, GL_UNSIGNED_SHORT,
             GL_DEPTH_COMPONENT16},
            {57, "R16_UINT", 53, 2, 1, 1, R | V | UI, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 0},
            {58, "R16_SNORM", 53, 2, 1, 1, R | V | N, GL_R16_SNORM, GL_RED, GL_SHORT, 0},
            {59, "R16_SINT", 53, 2, 1, 1, R | V | SI, GL_R16I, GL_RED_INTEGER, GL_SHORT, 0},
            {60, "R8_TYPELESS", 60, 1, 1, 1, T, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 0},
            {61, "R8_UNORM", 60, 1, 1, 1, R | V | N, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 0},
            {62, "R8_UINT", 60, 1, 1, 1, R | V | UI, GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, 0},
            {63, "R8_SNORM", 60, 1, 1, 1, R | V | N, GL_R8_SNORM, GL_RED, GL_BYTE, 0},
            {64, "R8_SINT", 60, 1, 1, 1, R | V | SI, GL_R8I, GL_RED_INTEGER, GL_BYTE, 0},
            {65, "A8_UNORM", 65, 1, 1, 1, R | N | AlphaOnly, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 0},
            {67, "R9G9B9E5_SHAREDEXP", 67, 4, 1, 3, 0, GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, 0},
            {70, "BC1_TYPELESS", 70, 8, 4, 4, T | C, S3tcDxt1Rgba, 0, 0, 0},
            {71, "BC1_UNORM", 70, 8, 4, 4, C | N, S3tcDxt1Rgba, 0, 0, 0},
            {72, "BC1_UNORM_SRGB", 70, 8, 4, 4, C | N | Srgb, SrgbS3tcDxt1Rgba, 0, 0, 0},
            {73, "BC2_TYPELESS", 73, 16, 4, 4, T | C, S3tcDxt3Rgba, 0, 0, 0},
            {74, "BC2_UNORM", 73, 16, 4, 4, C | N, S3tcDxt3Rgba, 0, 0, 0},
            {75, "BC2_UNORM_SRGB", 73, 16, 4, 4, C | N | Srgb, SrgbS3tcDxt3Rgba, 0, 0, 0},
            {76, "BC3_TYPELESS", 76, 16, 4, 4, T | C, S3tcDxt5Rgba, 0, 0, 0},
            {77, "BC3_UNORM", 76, 16, 4, 4, C | N, S3tcDxt5Rgba, 0, 0, 0},
            {78, "BC3_UNORM_SRGB", 76, 16, 4, 4, C | N | Srgb, SrgbS3tcDxt5Rgba, 0, 0, 0},
            {79, "BC4_TYPELESS", 79, 8, 4, 1, T | C, GL_COMPRESSED_RED_RGTC1, 0, 0, 0},
            {80, "BC4_UNORM", 79, 8, 4, 1, C | N, GL_COMPRESSED_RED_RGTC1, 0, 0, 0},
            {81, "BC4_SNORM", 79, 8, 4, 1, C | N, GL_COMPRESSED_SIGNED_RED_RGTC1, 0, 0, 0},
            {82, "BC5_TYPELESS", 82, 16, 4, 2, T | C, GL_COMPRESSED_RG_RGTC2, 0, 0, 0},
            {83, "BC5_UNORM", 82, 16, 4, 2, C | N, GL_COMPRESSED_RG_RGTC2, 0, 0, 0},
            {84, "BC5_SNORM", 82, 16, 4, 2, C | N, GL_COMPRESSED_SIGNED_RG_RGTC2, 0, 0, 0},
            {85, "B5G6R5_UNORM", 85, 2, 1, 3, R | N, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 0},
            {86, "B5G5R5A1_UNORM", 86, 2, 1, 4, R | N, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 0},
            {87, "B8G8R8A8_UNORM", 90, 4, 1, 4, R | V | N, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 0},
            {88, "B8G8R8X8_UNORM", 92, 4, 1, 3, R | N | NoAlpha, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 0},
            {90, "B8G8R8A8_TYPELESS", 90, 4, 1, 4, T, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 0},
            {91, "B8G8R8A8_UNORM_SRGB", 90, 4, 1, 4, R | N | Srgb, GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, 0},
            {92, "B8G8R8X8_TYPELESS", 92, 4, 1, 3, T | NoAlpha, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 0},
            {93, "B8G8R8X8_UNORM_SRGB", 92, 4, 1, 3, R | N | Srgb | NoAlpha, GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE,
             0},
            {94, "BC6H_TYPELESS", 94, 16, 4, 3, T | C, GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 0, 0, 0},
            {95, "BC6H_UF16", 94, 16, 4, 3, C, GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 0, 0, 0},
            {96, "BC6H_SF16", 94, 16, 4, 3, C, GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, 0, 0, 0},
            {97, "BC7_TYPELESS", 97, 16, 4, 4, T | C, GL_COMPRESSED_RGBA_BPTC_UNORM, 0, 0, 0},
            {98, "BC7_UNORM", 97, 16, 4, 4, C | N, GL_COMPRESSED_RGBA_BPTC_UNORM, 0, 0, 0},
            {99, "BC7_UNORM_SRGB", 97, 16, 4, 4, C | N | Srgb, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 0, 0, 0},
            {115, "B4G4R4A4_UNORM", 115, 2, 1, 4, R | N, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 0},
        };

        // Built from g_formats, which must stay defined above it. The highest number listed is
        // 115, so 128 slots suffice; the index is not checked while filling, so a format of 128 or
        // more needs a larger array in both places that name the size. If a number were listed
        // twice, the later row would win.
        const std::array<const SFormatInfo*, 128> g_lookup = []
        {
            // The braces set every slot to null, which is what marks numbers without a row, such
            // as 0, 66 or 89.
            std::array<const SFormatInfo*, 128> table{};
            for (const SFormatInfo& f : g_formats)
            {
                table[f.m_format] = &f;
            }
            return table;
        }();
    } // namespace

    // Null has two sources: a number past the array, such as 200, and a gap inside it, such as 66.
    // The pointer refers to the constant table, so it stays valid and must not be freed.
    const SFormatInfo* findFormat(std::uint32_t format)
    {
        return format < g_lookup.size() ? g_lookup[format] : nullptr;
    }

    // True only for formats that can be used directly as depth: 20, 40, 45 and 55. The typeless 19
    // and 44 carry the depth flag but are ruled out by the second test, while 39 and 53 do not
    // carry it at all. Formats that read depth as colour, such as 46, have DepthView instead and
    // answer false.
    bool isDepthFormat(std::uint32_t format)
    {
        const SFormatInfo* f = findFormat(format);
        return f != nullptr && f->is(FormatFlag::Depth) && !f->is(FormatFlag::Typeless);
    }

    // A family is numbered after its typeless member where there is one: 28 and 29 both have 27,
    // and 40 and 41 both have 39. Equal size is not enough, as 28 and 87 have 4 bytes each but
    // belong to 27 and 90. An unlisted number matches nothing, not even itself.
    bool sameFamily(std::uint32_t a, std::uint32_t b)
    {
        const SFormatInfo* fa = findFormat(a);
        const SFormatInfo* fb = findFormat(b);
        return fa != nullptr && fb != nullptr && fa->m_family == fb->m_family;
    }

    std::uint32_t mipDimension(std::uint32_t size, std::uint32_t level)
    {
        // Each level halves and rounds down but never falls below 1: a size of 10 gives 10, 5, 2,
        // 1 and then stays at 1. Shifting a 32-bit value by 32 or more is undefined in C++, hence
        // the test on the level. A size of 0 also gives 1.
        return std::max(1u, level >= 32 ? 1u : size >> level);
    }

    // Bytes in one tightly packed row, with a partial block counted as whole: BC1 at width 10 has
    // (10 + 3) / 4 = 3 blocks of 8 bytes, 24 in all, and R8G8B8A8 has 40. No alignment is added,
    // so an R8 row of 5 texels is 5 bytes, which does not match OpenGL's default unpack alignment
    // of 4. The result has 32 bits, so width times texel size must fit.
    std::uint32_t rowPitch(const SFormatInfo& f, std::uint32_t width)
    {
        return (width + f.m_blockSize - 1) / f.m_blockSize * f.m_bytesPerBlock;
    }

    // Rows of blocks, not of texels: height 10 gives 3 for a BC format and 10 for the others.
    // Times rowPitch this is the size of a slice, 24 * 3 = 72 bytes for BC1 at 10 by 10. Small
    // mips still take a whole block, so a 2 by 2 level of BC1 is 8 bytes.
    std::uint32_t rowCount(const SFormatInfo& f, std::uint32_t height)
    {
        return (height + f.m_blockSize - 1) / f.m_blockSize;
    }

    std::uint32_t fullMipCount(std::uint32_t width, std::uint32_t height, std::uint32_t depth)
    {
        // The longest side decides, as the chain ends only when all sides are 1. The extra 1 keeps
        // the result at one level if all the sizes are 0.
        std::uint32_t largest = std::max({width, height, depth, 1u});
        std::uint32_t levels = 1;
        // Counts the halvings with the same rounding as mipDimension: 10 passes through 5 and 2 to
        // 1, which makes 4 levels, and 1024 by 512 makes 11. The last valid level index is one
        // less than the result.
        while (largest > 1)
        {
            largest >>= 1;
            ++levels;
        }
        return levels;
    }
} // namespace Orvane::D3D11
