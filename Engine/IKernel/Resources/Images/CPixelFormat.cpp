/*
 * Answers questions about DXGI format numbers (which class an id belongs to, how many bytes a row,
 * level or mip chain takes) and packs floats into small channel encodings and back. Size requests
 * run down one path: a chain sums levels, a level multiplies its row pitch by its rows and depth,
 * and the row pitch comes from bytes per pixel or from the block footprint. That path works in 64
 * bits and caps at the maximum on overflow, so that the final narrowing in checkSize refuses the
 * result. The functions keep no state, so they can be called in any order.
 */
#include "IKernel/Resources/Images/CPixelFormat.h"

#include "IKernel/Debugging/CException.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Orvane::Engine
{
    namespace
    {
        // Both ends belong to the range.
        bool inRange(uint32_t format, uint32_t first, uint32_t last)
        {
            return format >= first && format <= last;
        }

        // ASTC ids from 134 on come in groups of four per footprint (typeless, UNORM, UNORM_SRGB, and one
        // unused id), except that the 4×4 group has no typeless id in the compressed class.
        bool isAstc(uint32_t format)
        {
            // The 4×4 ids lie before the regular groups of four that start at 137, so they need a
            // test of their own.
            if (format == 134 || format == 135)
            {
                return true;
            }
            if (format < 137 || format > 187)
            {
                return false;
            }
            // Offset 3 within a group is the unused id: 140 gives 3 and is refused, while 187
            // gives 50 % 4 = 2 and is the last valid id.
            return (format - 137) % 4 != 3;
        }

        // Expects an id that passed isAstc. From 189 on the group number would reach 14 and index
        // past the table.
        void astcFootprint(uint32_t format, uint32_t& width, uint32_t& height)
        {
            static const uint32_t footprints[14][2] = {{4, 4}, {5, 4},  {5, 5},  {6, 5},  {6, 6},   {8, 5},   {8, 6},
                                                       {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};
            // Subtracting 133 rather than 137 puts the first regular group at index 1, after 4×4:
            // 137 gives 4 / 4 = 1 (5×4), and 187 gives 54 / 4 = 13 (12×12).
            const uint32_t group = format < 137 ? 0 : (format - 133) / 4;
            width = footprints[group][0];
            height = footprints[group][1];
        }

        // Matches typed ids. The typeless 70 and 79 match once getTypedFormat has turned them into
        // 71 and 80.
        bool isBc8(uint32_t format)
        {
            return format == 71 || format == 72 || format == 80 || format == 81;
        }

        // As with isBc8, the typeless ids 73 and 76 have to go through getTypedFormat first.
        bool isBc16(uint32_t format)
        {
            return format == 74 || format == 75 || format == 77 || format == 78;
        }

        // Bytes per pixel of the formats that have a row pitch, 0 for block formats and unknown ids.
        uint32_t pitchBytesPerPixel(uint32_t format)
        {
            if (inRange(format, 1, 4))
            {
                return 16;
            }
            if (inRange(format, 5, 8))
            {
                return 12;
            }
            if (inRange(format, 9, 18))
            {
                return 8;
            }
            if (inRange(format, 26, 29) || format == 31 || inRange(format, 33, 43) || format == 45 || format == 87 ||
                format == 90 || format == 91)
            {
                return 4;
            }
            if (inRange(format, 48, 59))
            {
                return 2;
            }
            if (inRange(format, 60, 64))
            {
                return 1;
            }
            // rowPitch64 takes 0 as the sign to try the block formats next, before it gives up on
            // the id.
            return 0;
        }

        // Formats stored pixel by pixel are tried first, then blocks; an id that fits neither
        // raises. The result is not yet checked against 32 bits, which is left to the callers.
        uint64_t rowPitch64(uint32_t width, uint32_t format)
        {
            const uint32_t bytes = pitchBytesPerPixel(format);
            if (bytes != 0)
            {
                // The cast has to come before the multiplication, or a large width would wrap in
                // 32 bits.
                return static_cast<uint64_t>(width) * bytes;
            }
            // The 4×4 default serves both BC groups; the ASTC branch replaces it with the
            // footprint of the id.
            uint32_t blockWidth = 4;
            uint32_t blockHeight = 4;
            uint32_t blockBytes = 0;
            if (isBc8(format))
            {
                blockBytes = 8;
            }
            else if (isBc16(format))
            {
                blockBytes = 16;
            }
            else if (isAstc(format))
            {
                blockBytes = 16;
                astcFootprint(format, blockWidth, blockHeight);
            }
            else
            {
                ORVANE_RAISE(CNotImplementedException, "Unsupported format.\n");
            }
            // Rounds up to whole blocks: a width of 5 with blocks 4 wide gives (5 + 3) / 4 = 2, so
            // format 71 takes 16 bytes a row. The sum is made in 64 bits so that a width near the
            // 32-bit limit does not wrap.
            const uint64_t blocks = (static_cast<uint64_t>(width) + blockWidth - 1) / blockWidth;
            // Even a width of 0 takes one block here, whereas a format stored pixel by pixel gives
            // a pitch of 0.
            return blockBytes * (blocks < 1 ? 1 : blocks);
        }

        // Gives the 64-bit maximum when the product does not fit. A wrapped product could look
        // like a small valid size and get past checkSize; the maximum cannot.
        uint64_t saturatingMultiply(uint64_t a, uint64_t b)
        {
            // Dividing the limit tests for overflow without causing one, and the check on a keeps
            // the division from being by zero.
            if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a)
            {
                return std::numeric_limits<uint64_t>::max();
            }
            return a * b;
        }

        // Adds up at most count levels and ends early once the image has shrunk away. A 4×4 image
        // of format 28 with a count of 10 gives 64 + 16 + 4 = 84 bytes, because the fourth level
        // would be 0×0.
        uint64_t chainBytes(uint32_t width, uint32_t height, uint32_t depth, uint32_t format, uint32_t count,
                            bool volume)
        {
            // A 2D chain stops when width and height have both halved to 0, a volume chain when all three have.
            uint64_t total = 0;
            for (uint32_t level = 0; level < count; ++level)
            {
                if (width == 0 && height == 0 && (!volume || depth == 0))
                {
                    break;
                }
                // A side that has reached 0 while another is still larger counts as 1: 8×1 goes on
                // as 4×1, 2×1 and 1×1.
                const uint64_t bytes = CPixelFormat::getLevelBytes64(width ? width : 1, height ? height : 1,
                                                                     volume && depth ? depth : 1, format);
                // The room left is compared before adding, so that the sum itself cannot wrap;
                // once at the maximum, the total stays there.
                total = bytes > std::numeric_limits<uint64_t>::max() - total ? std::numeric_limits<uint64_t>::max()
                                                                             : total + bytes;
                width /= 2;
                height /= 2;
                depth /= 2;
            }
            return total;
        }
    } // namespace

    bool CPixelFormat::isCompressed(uint32_t format)
    {
        return inRange(format, 70, 84) || inRange(format, 95, 99) || isAstc(format);
    }

    // The sRGB ids count as UNORM too: an id that passes isSRGB, such as 29 or 139, also passes
    // here.
    bool CPixelFormat::isUNorm(uint32_t format)
    {
        // clang-format off
        switch (format)
        {
        case 11: case 24: case 28: case 29: case 35: case 45: case 46: case 49: case 55: case 56: case 61:
        case 65: case 66: case 68: case 69: case 71: case 72: case 74: case 75: case 77: case 78: case 80:
        case 83: case 85: case 86: case 87: case 88: case 89: case 91: case 93: case 98: case 99: case 115:
            return true;
        default:
            // The UNORM and UNORM_SRGB ids of every ASTC footprint.
            return isAstc(format) && (format == 134 || format == 135 || (format - 137) % 4 != 0);
        }
        // clang-format on
    }

    bool CPixelFormat::isSNorm(uint32_t format)
    {
        return format == 13 || format == 31 || format == 81 || format == 84;
    }

    bool CPixelFormat::isSRGB(uint32_t format)
    {
        // clang-format off
        switch (format)
        {
        case 29: case 72: case 75: case 78: case 91: case 93: case 99: case 135:
            return true;
        default:
            // The sRGB id is the third of each ASTC group: 139, 143 and so on up to 187. The range
            // test comes first because the subtraction is unsigned and would wrap for smaller ids.
            return format >= 139 && format <= 187 && (format - 139) % 4 == 0;
        }
        // clang-format on
    }

    bool CPixelFormat::isFloat(uint32_t format)
    {
        // clang-format off
        switch (format)
        {
        case 2: case 6: case 10: case 16: case 26: case 34: case 40: case 41: case 54:
            return true;
        default:
            return false;
        }
        // clang-format on
    }

    // Block formats raise as well, since a pixel there may take less than a byte: format 71 stores
    // 16 pixels in 8 bytes.
    uint32_t CPixelFormat::getBytesPerPixel(uint32_t format)
    {
        if (inRange(format, 1, 4))
        {
            return 16;
        }
        if (inRange(format, 5, 8))
        {
            return 12;
        }
        if (inRange(format, 9, 18) || format == 21)
        {
            return 8;
        }
        if (inRange(format, 26, 34) || format == 36 || inRange(format, 38, 43) || format == 45 || format == 87 ||
            format == 88 || inRange(format, 90, 93))
        {
            return 4;
        }
        if (inRange(format, 48, 59))
        {
            return 2;
        }
        if (inRange(format, 60, 64))
        {
            return 1;
        }
        ORVANE_RAISE(CNotImplementedException, "Format hasn't been implemented yet.\n");
    }

    // Unlike getBytesPerPixel this does not raise, so a caller that divides by the result has to
    // check for 0. Id 26 gives 0 too, as its 10-bit and 11-bit channels have no whole byte size.
    uint32_t CPixelFormat::getBytesPerChannel(uint32_t format)
    {
        // clang-format off
        switch (format)
        {
        case 2: case 6: case 16: case 17: case 18: case 40: case 41: case 42: case 43: case 45:
            return 4;
        case 10: case 11: case 13: case 34: case 54: case 55: case 56:
            return 2;
        case 28: case 29: case 31: case 49: case 61:
            return 1;
        default:
            return 0;
        }
        // clang-format on
    }

    // The check stops a wrapped pitch: a width of 2^30 at 4 bytes a pixel is 2^32, which raises
    // instead of coming back as 0.
    uint32_t CPixelFormat::getRowPitch(uint32_t width, uint32_t format)
    {
        return checkSize(rowPitch64(width, format));
    }

    // getLevelBytes64 also uses a result other than 0 as the test for whether rows are counted in
    // blocks.
    uint32_t CPixelFormat::getBlockSize(uint32_t format)
    {
        if (isBc8(format))
        {
            return 8;
        }
        if (isBc16(format) || isAstc(format))
        {
            return 16;
        }
        return 0;
    }

    // Both outputs are set on every path. An unknown id gets 1 × 1 instead of raising, so this
    // cannot be used to find out whether a format is supported.
    void CPixelFormat::getBlockDimensions(uint32_t format, uint32_t& blockWidth, uint32_t& blockHeight)
    {
        if (isBc8(format) || isBc16(format))
        {
            blockWidth = 4;
            blockHeight = 4;
        }
        else if (isAstc(format))
        {
            astcFootprint(format, blockWidth, blockHeight);
        }
        else
        {
            blockWidth = 1;
            blockHeight = 1;
        }
    }

    // Row pitch times rows times depth. A 5×5 level of format 71 has 2 blocks a row and 2 rows of
    // blocks, so 16 × 2 = 32 bytes. An unsupported format raises from rowPitch64.
    uint64_t CPixelFormat::getLevelBytes64(uint32_t width, uint32_t height, uint32_t depth, uint32_t format)
    {
        uint64_t rows = height;
        if (getBlockSize(format) != 0)
        {
            uint32_t blockWidth;
            uint32_t blockHeight;
            getBlockDimensions(format, blockWidth, blockHeight);
            // Height is rounded up to whole blocks in the same way as width, and a block format
            // keeps at least one row even at height 0.
            rows = (static_cast<uint64_t>(height) + blockHeight - 1) / blockHeight;
            if (rows < 1)
            {
                rows = 1;
            }
        }
        // A depth of 0 means a flat image and counts as 1. Both products saturate, so a first one
        // that overflowed cannot wrap back to a small number in the second.
        return saturatingMultiply(saturatingMultiply(rowPitch64(width, format), rows), depth > 1 ? depth : 1);
    }

    // The third argument is the format here but the depth in the longer overload. All of them are
    // uint32_t, so a swapped argument compiles without complaint.
    uint32_t CPixelFormat::getLevelBytes(uint32_t width, uint32_t height, uint32_t format)
    {
        return checkSize(getLevelBytes64(width, height, 1, format));
    }

    uint32_t CPixelFormat::getLevelBytes(uint32_t width, uint32_t height, uint32_t depth, uint32_t format)
    {
        return checkSize(getLevelBytes64(width, height, depth, format));
    }

    // Returns the capped 64-bit sum without the 32-bit check, so a size that is too large does not
    // raise here. Depth halves along with the other sides; with a depth of 0 or 1, an image that
    // has any width or height gets the same sizes as a 2D chain.
    uint64_t CPixelFormat::getMipChainBytes64(uint32_t width, uint32_t height, uint32_t depth, uint32_t format,
                                              uint32_t count)
    {
        return chainBytes(width, height, depth, format, count, true);
    }

    // The depth of 1 is a placeholder: with volume false, chainBytes leaves depth out of both the
    // sizes and the stop test.
    uint32_t CPixelFormat::getMipChainBytes(uint32_t width, uint32_t height, uint32_t format, uint32_t count)
    {
        return checkSize(chainBytes(width, height, 1, format, count, false));
    }

    // Depth halves with each level: 2×2×2 pixels of format 28 take 32 bytes, then 4 for the 1×1×1
    // level, 36 in all.
    uint32_t CPixelFormat::getMipChainBytes3D(uint32_t width, uint32_t height, uint32_t depth, uint32_t format,
                                              uint32_t count)
    {
        return checkSize(chainBytes(width, height, depth, format, count, true));
    }

    // The largest side decides: 256×64 needs 9 levels, from 256 down to 1. If all three sides are
    // 0 the loop does not run and the count is 0.
    uint32_t CPixelFormat::getFullMipCount(uint32_t width, uint32_t height, uint32_t depth)
    {
        uint32_t count = 0;
        while (width != 0 || height != 0 || depth != 0)
        {
            ++count;
            width /= 2;
            height /= 2;
            depth /= 2;
        }
        return count;
    }

    // The largest 32-bit value still passes. Sizes that saturated in 64 bits also end here and
    // raise, so the helpers need no overflow error of their own.
    uint32_t CPixelFormat::checkSize(uint64_t bytes)
    {
        if (bytes > std::numeric_limits<uint32_t>::max())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Image size exceeds 4 GB!\n");
        }
        return static_cast<uint32_t>(bytes);
    }

    // Maps a typeless id to one typed id of its family. Ids that are already typed, or unknown,
    // come back unchanged, so applying it twice does no harm.
    uint32_t CPixelFormat::getTypedFormat(uint32_t format)
    {
        switch (format)
        {
        case 1:
            return 2;
        case 5:
            return 6;
        case 9:
            return 10;
        case 15:
            return 16;
        case 19:
            return 20;
        case 21:
            return 22;
        case 23:
            return 24;
        case 27:
            return 28;
        case 33:
            return 34;
        case 39:
            // Not the next id, as in most families: 40 is the depth format of this family and 41
            // the plain float one.
            return 41;
        case 44:
            return 45;
        case 48:
            return 49;
        case 53:
            return 54;
        case 60:
            return 61;
        case 70:
            return 71;
        case 73:
            return 74;
        case 76:
            return 77;
        case 79:
            return 80;
        case 82:
            return 83;
        case 90:
            // For 90 and 92 the UNORM partner has a lower number than the typeless id, so adding
            // one would not find it.
            return 87;
        case 92:
            return 88;
        case 94:
            return 95;
        case 97:
            return 98;
        default:
            // The ASTC typeless ids 137, 141, ... 185 map to their UNORM partner.
            if (format >= 137 && format <= 185 && (format - 137) % 4 == 0)
            {
                return format + 1;
            }
            return format;
        }
    }

    // The typeless step comes first so that the sRGB step sees typed ids: 27 becomes 28 and stays,
    // 29 becomes 28, and 139 becomes 138. The result is not an sRGB id for any input.
    uint32_t CPixelFormat::getLinearTypedFormat(uint32_t format)
    {
        format = getTypedFormat(format);
        switch (format)
        {
        case 29:
            return 28;
        case 72:
            return 71;
        case 75:
            return 74;
        case 78:
            return 77;
        case 91:
            return 87;
        case 93:
            return 88;
        case 99:
            return 98;
        case 135:
            return 134;
        default:
            if (format >= 139 && format <= 187 && (format - 139) % 4 == 0)
            {
                return format - 1;
            }
            return format;
        }
    }

    // Apart from equal ids, the one pair that counts as compatible is 28 with 29, in either order.
    // Other linear and sRGB pairs, such as 71 and 72, do not.
    bool CPixelFormat::isCompatible(uint32_t a, uint32_t b)
    {
        return a == b || (a == 28 && b == 29) || (a == 29 && b == 28);
    }

    int8_t floatToSnorm8(float x)
    {
        // NaN fails both comparisons of the clamp and would reach the integer cast, where its
        // conversion is undefined.
        if (std::isnan(x))
        {
            return 0;
        }
        const float clamped = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
        // Negative values scale by 128 and positive ones by 127, so both ends of int8_t are
        // reached. The half added away from zero makes the truncating cast round to nearest: 0.5
        // gives 63.5 + 0.5 = 64, and -1 gives -128.5, cut to -128.
        const float scaled = clamped * (x > 0.0f ? 127.0f : 128.0f) + (x >= 0.0f ? 0.5f : -0.5f);
        return static_cast<int8_t>(static_cast<int32_t>(scaled));
    }

    int16_t floatToSnorm16(float x)
    {
        if (std::isnan(x))
        {
            return 0;
        }
        const float clamped = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
        // The same rounding as in floatToSnorm8 with 16-bit scales: 1 gives 32767.5, cut to 32767,
        // and -1 gives -32768.5, cut to -32768, so both ends stay in range.
        const float scaled = clamped * (x > 0.0f ? 32767.0f : 32768.0f) + (x >= 0.0f ? 0.5f : -0.5f);
        return static_cast<int16_t>(static_cast<int32_t>(scaled));
    }

    namespace
    {
        float fromBits(uint32_t bits)
        {
            float value;
            // Copying the bytes avoids reading an integer through a float pointer, which the
            // aliasing rules do not allow.
            std::memcpy(&value, &bits, sizeof(value));
            return value;
        }

        // The layout is a 5-bit exponent with bias 15 above the mantissa, with no sign bit. With 6
        // mantissa bits 0x3C0 has exponent 15 and mantissa 0, which is 1.0.
        float decodeSmallFloat(uint32_t bits, uint32_t mantissaBits)
        {
            const uint32_t mantissa = bits & ((1u << mantissaBits) - 1);
            const uint32_t exponent = (bits >> mantissaBits) & 0x1F;
            if (exponent == 31)
            {
                return mantissa != 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
            }
            if (exponent != 0)
            {
                // Adding 112 moves the exponent from bias 15 to the bias of 127 that float uses,
                // and the mantissa moves up to the top of the 23-bit field.
                return fromBits(((exponent + 112) << 23) | (mantissa << (23 - mantissaBits)));
            }
            // m × 2^-20 (11-bit) or m × 2^-19 (10-bit), exact.
            return static_cast<float>(mantissa) * fromBits((127u - 14u - mantissaBits) << 23);
        }

        // Nearest small float, ties to even.
        uint32_t encodeSmallFloat(float value, uint32_t mantissaBits)
        {
            // Written as a negation so that NaN lands here too, together with zero and the
            // negative values that the format cannot hold.
            if (!(value > 0.0f))
            {
                return 0;
            }
            // Has to come before the clamp below, which would turn infinity into the largest
            // finite value.
            if (value == std::numeric_limits<float>::infinity())
            {
                return 31u << mantissaBits;
            }
            // 65024 for 11 bits, 64512 for 10 bits.
            const float largest = fromBits((142u << 23) | (((1u << mantissaBits) - 1) << (23 - mantissaBits)));
            // Without this clamp a large finite value could run into exponent 31 and read back as
            // infinity or NaN. With 6 mantissa bits 70000 becomes 65024, stored as 0x7BF.
            if (value > largest)
            {
                value = largest;
            }
            uint32_t bits;
            std::memcpy(&bits, &value, sizeof(bits));
            const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 127 + 15;
            if (exponent <= 0)
            {
                // Denormal range: the value in units of the smallest step (at most 64, exact), rounded to even by
                // the float addition.
                const float steps = value * fromBits((127u + 14u + mantissaBits) << 23);
                // Floats from 2^23 up to 2^24 are whole numbers apart, so the addition drops the
                // fraction: 2.5 gives 2 and 3.5 gives 4. It relies on the default rounding mode
                // and on the two operations not being folded away. A result of 64 with 6 mantissa
                // bits is the pattern of the smallest normal value, so rounding up needs no
                // special case.
                return static_cast<uint32_t>((steps + 8388608.0f) - 8388608.0f);
            }
            const uint32_t shift = 23 - mantissaBits;
            const uint32_t mantissa = bits & 0x7FFFFF;
            uint32_t result = (static_cast<uint32_t>(exponent) << mantissaBits) | (mantissa >> shift);
            const uint32_t remainder = mantissa & ((1u << shift) - 1);
            const uint32_t half = 1u << (shift - 1);
            if (remainder > half || (remainder == half && (result & 1) != 0))
            {
                // A carry out of the mantissa moves into the exponent, which is the right result:
                // with 6 mantissa bits 0x3FF becomes 0x400, which is 2.0. The clamped largest
                // value has no remainder and so cannot carry into infinity.
                ++result;
            }
            return result;
        }
    } // namespace

    // The mask lets a caller pass a shifted packed word without clearing the bits above the
    // channel.
    float decodeFloat11(uint32_t bits)
    {
        return decodeSmallFloat(bits & 0x7FF, 6);
    }

    float decodeFloat10(uint32_t bits)
    {
        return decodeSmallFloat(bits & 0x3FF, 5);
    }

    // The highest result is the infinity pattern 0x7C0, so it fits 11 bits and can be merged into
    // a packed word without a mask.
    uint32_t encodeFloat11(float value)
    {
        return encodeSmallFloat(value, 6);
    }

    // Here infinity is 0x3E0, which fits 10 bits.
    uint32_t encodeFloat10(float value)
    {
        return encodeSmallFloat(value, 5);
    }
} // namespace Orvane::Engine
