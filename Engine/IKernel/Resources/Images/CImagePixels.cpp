/*
 * Converts pixels between numbered formats by way of a common four-float value. convertPixels
 * checks its arguments and then takes the first route that fits: a raw copy for compatible
 * formats, a table-driven pass for one half-float to byte pair, or a loop over every pixel. In
 * that loop readPixel decodes a pixel, the value range is remapped when signed and unsigned
 * normalized formats meet, and writePixel encodes the result. The two switches cover the same
 * format numbers with the same byte layouts, so a format added to one needs its counterpart in the
 * other. Nothing is kept between calls, and both buffers belong to the caller.
 */
#include "IKernel/Resources/Images/CImage.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/Images/CPixelFormat.h"
#include "IKernel/Resources/Images/HalfPixelTables.h"
#include "IKernel/Resources/Images/ImagePixelMath.h"
#include "IKernel/Resources/Images/SFloat16.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Orvane::Engine
{
    namespace
    {
        using namespace ImagePixelMath;

        // Roughly 1/127, which brings the signed byte range -127..127 to about -1..1.
        constexpr float SBYTE_SCALE = 0.007874016f;
        // 16-bit float RGBA: whole-image passes over it go through tables of every half value.
        using HalfPixels::HalfFormat;
        using HalfPixels::UnormByteFormat;

        float halfToFloat(const uint8_t* bytes)
        {
            return SFloat16::fromBits(load<uint16_t>(bytes)).toFloat();
        }

        uint16_t floatToHalfBits(float value)
        {
            // Negative zero compares equal to 0.0f, so it loses its sign here, and NaN is stored
            // as plain zero instead of a half NaN.
            if (value == 0.0f || std::isnan(value))
            {
                return 0;
            }
            return SFloat16(value).m_bits;
        }

        uint16_t unormShort(float x)
        {
            // The cast truncates and does not round: 0.5 gives 32767.5 and is stored as 32767.
            // Clamping comes first because converting a float outside the target's range to an
            // integer is undefined in C++.
            return static_cast<uint16_t>(saturate(x) * 65535.0f);
        }

        // Truncation toward zero, saturated where the integer cannot hold the value (NaN gives 0).
        int64_t truncateToInt64(float x)
        {
            if (std::isnan(x))
            {
                return 0;
            }
            // The literal rounds to 2^63 as a float, one more than int64_t can hold, so the test
            // has to be >= to keep that value away from the cast.
            if (x >= 9.2233720e18f)
            {
                return std::numeric_limits<int64_t>::max();
            }
            if (x <= -9.2233720e18f)
            {
                return std::numeric_limits<int64_t>::min();
            }
            return static_cast<int64_t>(x);
        }

        int32_t truncateToInt32(float x)
        {
            if (std::isnan(x))
            {
                return 0;
            }
            // 2^31 is exact as a float while 2147483647 is not, hence the comparison with the
            // first value that no longer fits. The largest float that reaches the cast is
            // 2147483520.
            if (x >= 2147483648.0f)
            {
                return std::numeric_limits<int32_t>::max();
            }
            if (x <= -2147483648.0f)
            {
                return std::numeric_limits<int32_t>::min();
            }
            return static_cast<int32_t>(x);
        }

        float snorm8ToFloat(int8_t value)
        {
            // Two's complement has one more negative step than positive ones. Without the special
            // case -128 would decode to about -1.008; with it, -128 and -127 both mean -1.
            return value == -128 ? -1.0f : static_cast<float>(value) * SBYTE_SCALE;
        }

        float snorm16ToFloat(int16_t value)
        {
            // Same treatment as the 8-bit version: -32768 would otherwise land slightly below -1.
            return value == -32768 ? -1.0f : static_cast<float>(value) * (1.0f / 32767.0f);
        }

    } // namespace

    // Decodes the pixel at a linear index, counted in pixels and scaled by the format's pixel
    // size. Neither the pointer nor the index is checked, so the caller must stay within the
    // buffer. Formats without alpha of their own leave out.w to alphaFill, and some of them never
    // write it, so out should be initialized before the call.
    void CImage::readPixel(const void* buffer, uint32_t format, size_t index, TAlphaFill alphaFill, SVec4DF& out)
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
        // Cleared by the formats that store a fourth channel, so that alphaFill cannot overwrite
        // alpha read from the data.
        bool fill = true;
        switch (format)
        {
        case 2:
        {
            const uint8_t* p = bytes + index * 16;
            out.x = load<float>(p);
            out.y = load<float>(p + 4);
            out.z = load<float>(p + 8);
            out.w = load<float>(p + 12);
            fill = false;
            break;
        }
        case 6:
        {
            const uint8_t* p = bytes + index * 12;
            out.x = load<float>(p);
            out.y = load<float>(p + 4);
            out.z = load<float>(p + 8);
            break;
        }
        case 10:
        {
            const uint8_t* p = bytes + index * 8;
            out.x = halfToFloat(p);
            out.y = halfToFloat(p + 2);
            out.z = halfToFloat(p + 4);
            out.w = halfToFloat(p + 6);
            fill = false;
            break;
        }
        case 11:
        {
            const uint8_t* p = bytes + index * 8;
            out.x = load<uint16_t>(p) * (1.0f / 65535.0f);
            out.y = load<uint16_t>(p + 2) * (1.0f / 65535.0f);
            out.z = load<uint16_t>(p + 4) * (1.0f / 65535.0f);
            out.w = load<uint16_t>(p + 6) * (1.0f / 65535.0f);
            fill = false;
            break;
        }
        case 13:
        {
            const uint8_t* p = bytes + index * 8;
            out.x = snorm16ToFloat(load<int16_t>(p));
            out.y = snorm16ToFloat(load<int16_t>(p + 2));
            out.z = snorm16ToFloat(load<int16_t>(p + 4));
            out.w = snorm16ToFloat(load<int16_t>(p + 6));
            fill = false;
            break;
        }
        case 16:
        {
            const uint8_t* p = bytes + index * 8;
            out.x = load<float>(p);
            out.y = load<float>(p + 4);
            // The missing channel is zeroed but still counts in the Average fill: x 0.6 and y 0.3
            // give an alpha of 0.3, not 0.45.
            out.z = 0.0f;
            break;
        }
        case 17:
        {
            const uint8_t* p = bytes + index * 8;
            // A float holds integers exactly only up to 2^24, so larger ones may be rounded:
            // 16777217 reads as 16777216.
            out.x = static_cast<float>(load<uint32_t>(p));
            out.y = static_cast<float>(load<uint32_t>(p + 4));
            out.z = 0.0f;
            break;
        }
        case 18:
        {
            const uint8_t* p = bytes + index * 8;
            out.x = static_cast<float>(load<int32_t>(p));
            out.y = static_cast<float>(load<int32_t>(p + 4));
            out.z = 0.0f;
            break;
        }
        case 26:
        {
            // Three fields share one 32-bit word: x in bits 0-10, y in bits 11-21, z in bits
            // 22-31. The shift by 22 leaves just the top ten bits, so z needs no mask.
            const uint32_t packed = load<uint32_t>(bytes + index * 4);
            out.x = decodeFloat11(packed & 0x7FF);
            out.y = decodeFloat11((packed >> 11) & 0x7FF);
            out.z = decodeFloat10(packed >> 22);
            break;
        }
        // Both formats decode identically, as four bytes in x, y, z, w order.
        case 28:
        case 29:
        {
            const uint8_t* p = bytes + index * 4;
            out.x = p[0] * BYTE_SCALE;
            out.y = p[1] * BYTE_SCALE;
            out.z = p[2] * BYTE_SCALE;
            out.w = p[3] * BYTE_SCALE;
            fill = false;
            break;
        }
        case 31:
        {
            const uint8_t* p = bytes + index * 4;
            out.x = snorm8ToFloat(static_cast<int8_t>(p[0]));
            out.y = snorm8ToFloat(static_cast<int8_t>(p[1]));
            out.z = snorm8ToFloat(static_cast<int8_t>(p[2]));
            out.w = snorm8ToFloat(static_cast<int8_t>(p[3]));
            fill = false;
            break;
        }
        case 34:
        {
            const uint8_t* p = bytes + index * 4;
            out.x = halfToFloat(p);
            out.y = halfToFloat(p + 2);
            out.z = 0.0f;
            break;
        }
        case 40:
        case 41:
        {
            const float v = load<float>(bytes + index * 4);
            // The single value is spread over all four channels. The w set here survives only if
            // alphaFill is none of the three modes handled below.
            out = SVec4DF{v, v, v, v};
            break;
        }
        case 42:
            out.x = static_cast<float>(load<uint32_t>(bytes + index * 4));
            out.y = 0.0f;
            out.z = 0.0f;
            break;
        case 43:
        {
            const float v = static_cast<float>(load<int32_t>(bytes + index * 4));
            out = SVec4DF{v, v, v, v};
            break;
        }
        case 49:
        {
            const uint8_t* p = bytes + index * 2;
            const float v = p[0] * BYTE_SCALE;
            // The first byte is spread over x, y and z and the second is alpha; writePixel
            // reverses this by storing x and w.
            out = SVec4DF{v, v, v, p[1] * BYTE_SCALE};
            fill = false;
            break;
        }
        case 54:
        {
            const float v = halfToFloat(bytes + index * 2);
            out = SVec4DF{v, v, v, v};
            break;
        }
        case 56:
        {
            const float v = load<uint16_t>(bytes + index * 2) * (1.0f / 65535.0f);
            out = SVec4DF{v, v, v, v};
            break;
        }
        case 61:
        {
            const float v = bytes[index] * BYTE_SCALE;
            out = SVec4DF{v, v, v, v};
            break;
        }
        default:
            // convertPixels can still handle a format missing here when its raw copy or table
            // route applies, since neither calls this method.
            ORVANE_RAISE(CNotImplementedException, "Unsupported pixel format!\n");
        }
        if (fill)
        {
            // Average takes the mean of the three colour channels, so 0.9, 0.6 and 0.3 give 0.6.
            // Any other mode leaves w as the format's case or the caller set it.
            switch (alphaFill)
            {
            case TAlphaFill::Zero:
                out.w = 0.0f;
                break;
            case TAlphaFill::One:
                out.w = 1.0f;
                break;
            case TAlphaFill::Average:
                out.w = (out.x + out.y + out.z) * 0.33333334f;
                break;
            default:
                break;
            }
        }
    }

    // The inverse of readPixel, with the same index rule and the same lack of bounds checks.
    // Channels the format does not store are dropped, and single-channel formats take x alone, not
    // a brightness: (0.2, 0.9, 0.4) is stored as 0.2.
    void CImage::writePixel(void* buffer, uint32_t format, size_t index, const SVec4DF& value)
    {
        uint8_t* bytes = static_cast<uint8_t*>(buffer);
        switch (format)
        {
        case 2:
        {
            uint8_t* p = bytes + index * 16;
            store(p, value.x);
            store(p + 4, value.y);
            store(p + 8, value.z);
            store(p + 12, value.w);
            break;
        }
        case 6:
        {
            uint8_t* p = bytes + index * 12;
            store(p, value.x);
            store(p + 4, value.y);
            store(p + 8, value.z);
            break;
        }
        case 10:
        {
            uint8_t* p = bytes + index * 8;
            store(p, floatToHalfBits(value.x));
            store(p + 2, floatToHalfBits(value.y));
            store(p + 4, floatToHalfBits(value.z));
            store(p + 6, floatToHalfBits(value.w));
            break;
        }
        case 11:
        {
            uint8_t* p = bytes + index * 8;
            store(p, unormShort(value.x));
            store(p + 2, unormShort(value.y));
            store(p + 4, unormShort(value.z));
            store(p + 6, unormShort(value.w));
            break;
        }
        case 13:
        {
            uint8_t* p = bytes + index * 8;
            store(p, floatToSnorm16(value.x));
            store(p + 2, floatToSnorm16(value.y));
            store(p + 4, floatToSnorm16(value.z));
            store(p + 6, floatToSnorm16(value.w));
            break;
        }
        case 16:
        {
            uint8_t* p = bytes + index * 8;
            store(p, value.x);
            store(p + 4, value.y);
            break;
        }
        case 17:
        {
            uint8_t* p = bytes + index * 8;
            // Going through int64_t keeps the conversion defined for negative and oversized input,
            // which then wraps modulo 2^32: -1.0 is stored as 4294967295 and 5000000000.0 as
            // 705032704.
            store(p, static_cast<uint32_t>(truncateToInt64(value.x)));
            store(p + 4, static_cast<uint32_t>(truncateToInt64(value.y)));
            break;
        }
        case 18:
        {
            uint8_t* p = bytes + index * 8;
            // Unlike the unsigned case above, values out of range stick at the nearest int32_t
            // limit and do not wrap.
            store(p, truncateToInt32(value.x));
            store(p + 4, truncateToInt32(value.y));
            break;
        }
        case 26:
            // The fields are combined without masking, so the packing relies on encodeFloat11
            // returning at most 11 bits; a wider x would spill into y.
            store(bytes + index * 4,
                  encodeFloat11(value.x) | (encodeFloat11(value.y) << 11) | (encodeFloat10(value.z) << 22));
            break;
        case 28:
        case 29:
        {
            uint8_t* p = bytes + index * 4;
            p[0] = unormByte(value.x);
            p[1] = unormByte(value.y);
            p[2] = unormByte(value.z);
            p[3] = unormByte(value.w);
            break;
        }
        case 31:
        {
            uint8_t* p = bytes + index * 4;
            // The cast to unsigned keeps the bit pattern, so -1 is stored as 255, and readPixel
            // casts it back to int8_t.
            p[0] = static_cast<uint8_t>(floatToSnorm8(value.x));
            p[1] = static_cast<uint8_t>(floatToSnorm8(value.y));
            p[2] = static_cast<uint8_t>(floatToSnorm8(value.z));
            p[3] = static_cast<uint8_t>(floatToSnorm8(value.w));
            break;
        }
        case 34:
        {
            uint8_t* p = bytes + index * 4;
            store(p, floatToHalfBits(value.x));
            store(p + 2, floatToHalfBits(value.y));
            break;
        }
        case 40:
        case 41:
            store(bytes + index * 4, value.x);
            break;
        case 42:
            // Wraps modulo 2^32 like the two-channel unsigned format.
            store(bytes + index * 4, static_cast<uint32_t>(truncateToInt64(value.x)));
            break;
        case 43:
            store(bytes + index * 4, truncateToInt32(value.x));
            break;
        case 49:
        {
            uint8_t* p = bytes + index * 2;
            // Only x represents the colour, so a grey pixel survives but y and z of a coloured one
            // are lost.
            p[0] = unormByte(value.x);
            p[1] = unormByte(value.w);
            break;
        }
        case 54:
            store(bytes + index * 2, floatToHalfBits(value.x));
            break;
        case 56:
            store(bytes + index * 2, unormShort(value.x));
            break;
        case 61:
            bytes[index] = unormByte(value.x);
            break;
        default:
            ORVANE_RAISE(CNotImplementedException, "Unsupported pixel format!\n");
        }
    }

    // Handles a single width by height block with pixels packed one after another, without row
    // padding. Both buffers must be large enough for that many pixels in their own format; only
    // null pointers, zero sizes and format 0 are rejected.
    void CImage::convertPixels(void* destination, uint32_t destinationFormat, const void* source, uint32_t sourceFormat,
                               uint32_t width, uint32_t height, TAlphaFill alphaFill)
    {
        if (destinationFormat == 0 || sourceFormat == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Unknown format type\n");
        }
        if (destination == nullptr || source == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid buffer pointer!\n");
        }
        if (width == 0 || height == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid image dimensions!\n");
        }
        if (CPixelFormat::isCompatible(sourceFormat, destinationFormat))
        {
            // The byte count comes from the source format alone, so this relies on compatible
            // formats having equal pixel sizes. memcpy also requires that the buffers do not
            // overlap. alphaFill plays no part on this route.
            std::memcpy(destination, source, CPixelFormat::getLevelBytes64(width, height, 1, sourceFormat));
            return;
        }
        // This pair skips the per-pixel loop and is converted in one call, again without
        // alphaFill.
        if (sourceFormat == HalfFormat && destinationFormat == UnormByteFormat)
        {
            HalfPixels::toUnormBytes(static_cast<uint8_t*>(destination), static_cast<const uint8_t*>(source),
                                     static_cast<size_t>(width) * height);
            return;
        }
        // Unsigned normalized data spans 0..1 and signed spans -1..1, so crossing between them
        // stretches or squeezes the range: 0.25 becomes -0.5, and -0.5 becomes 0.25 on the way
        // back. Other pairs pass their values on unchanged.
        const bool toSnorm = CPixelFormat::isUNorm(sourceFormat) && CPixelFormat::isSNorm(destinationFormat);
        const bool toUnorm = CPixelFormat::isSNorm(sourceFormat) && CPixelFormat::isUNorm(destinationFormat);
        // Widening before the multiplication matters: 65536 by 65536 would wrap to 0 in 32 bits.
        const size_t count = static_cast<size_t>(width) * height;
        for (size_t i = 0; i < count; ++i)
        {
            // Reset for each pixel because readPixel may leave w untouched; otherwise alpha from
            // the previous pixel could carry over.
            SVec4DF value{0.0f, 0.0f, 0.0f, 0.0f};
            readPixel(source, sourceFormat, i, alphaFill, value);
            if (toSnorm)
            {
                // Alpha is remapped along with the colour, after any fill, so a w of 0 becomes -1
                // while a w of 1 stays 1.
                value =
                    SVec4DF{2.0f * value.x - 1.0f, 2.0f * value.y - 1.0f, 2.0f * value.z - 1.0f, 2.0f * value.w - 1.0f};
            }
            else if (toUnorm)
            {
                value = SVec4DF{(value.x + 1.0f) * 0.5f, (value.y + 1.0f) * 0.5f, (value.z + 1.0f) * 0.5f,
                                (value.w + 1.0f) * 0.5f};
            }
            writePixel(destination, destinationFormat, i, value);
        }
    }
} // namespace Orvane::Engine
