#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // What a pixel read puts into alpha for formats that do not store it. Any other value leaves alpha as the
    // caller's float4 held it (for the one-channel formats that is the replicated value).
    enum class TAlphaFill : uint32_t
    {
        Zero = 0,
        One = 1,
        Average = 2,
    };

    // Sizes and classes of pixel formats, identified by their DXGI_FORMAT number (0: none).
    class CPixelFormat
    {
    public:
        static bool isCompressed(uint32_t format);
        static bool isUNorm(uint32_t format);
        static bool isSNorm(uint32_t format);
        static bool isSRGB(uint32_t format);
        static bool isFloat(uint32_t format);

        // Throws CNotImplementedException for formats it does not know.
        static uint32_t getBytesPerPixel(uint32_t format);
        // 0 for formats it does not know.
        static uint32_t getBytesPerChannel(uint32_t format);
        // Bytes of one row of pixels, or of blocks; throws CNotImplementedException for formats it does not know.
        static uint32_t getRowPitch(uint32_t width, uint32_t format);
        // 8 or 16 for block formats, 0 otherwise.
        static uint32_t getBlockSize(uint32_t format);
        // Block footprint in pixels; 1 × 1 for formats stored pixel by pixel.
        static void getBlockDimensions(uint32_t format, uint32_t& blockWidth, uint32_t& blockHeight);

        // The sizes below are computed in 64 bits; a size that does not fit the engine's 32-bit sizes
        // throws CInvalidArgumentException.
        static uint32_t getLevelBytes(uint32_t width, uint32_t height, uint32_t format);
        static uint32_t getLevelBytes(uint32_t width, uint32_t height, uint32_t depth, uint32_t format);
        static uint32_t getMipChainBytes(uint32_t width, uint32_t height, uint32_t format, uint32_t count);
        static uint32_t getMipChainBytes3D(uint32_t width, uint32_t height, uint32_t depth, uint32_t format,
                                           uint32_t count);
        static uint64_t getLevelBytes64(uint32_t width, uint32_t height, uint32_t depth, uint32_t format);
        static uint64_t getMipChainBytes64(uint32_t width, uint32_t height, uint32_t depth, uint32_t format,
                                           uint32_t count);
        // Levels until every dimension has halved to 0 (a dimension of 0 counts as 1).
        static uint32_t getFullMipCount(uint32_t width, uint32_t height, uint32_t depth = 0);
        // Throws CInvalidArgumentException when the size does not fit 32 bits.
        static uint32_t checkSize(uint64_t bytes);

        static uint32_t getTypedFormat(uint32_t format);
        static uint32_t getLinearTypedFormat(uint32_t format);
        static bool isCompatible(uint32_t a, uint32_t b);
    };

    // Channel encoders of the pixel path.
    int8_t floatToSnorm8(float x);
    int16_t floatToSnorm16(float x);
    // Unsigned small floats of R11G11B10_FLOAT: 11 bits (6-bit mantissa) and 10 bits (5-bit mantissa).
    float decodeFloat11(uint32_t bits);
    float decodeFloat10(uint32_t bits);
    uint32_t encodeFloat11(float value);
    uint32_t encodeFloat10(float value);
} // namespace Orvane::Engine
