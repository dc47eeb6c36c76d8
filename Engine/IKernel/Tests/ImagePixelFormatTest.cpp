/*
 * Pins down the size arithmetic and format classes of CPixelFormat and the scalar encoders for
 * snorm, half and 11- and 10-bit floats. Formats are passed as bare numeric ids and the expected
 * sizes are written out by hand, so a change in the format tables has to be mirrored here. The
 * half conversions are also held against numpy over large sets of inputs: a Python child process
 * and the test exchange headerless binary through a temporary file, and results are compared by
 * bits so that signs and NaNs count. Those two tests fail where /usr/bin/python3 or numpy is
 * absent.
 */
#include "IKernel/Tests/PythonRunner.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/Images/CPixelFormat.h"
#include "IKernel/Resources/Images/SFloat16.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Runs the operation and checks that it raises the class with this message from this source.
    template <typename TException>
    void expectPixelFormatRaise(const std::function<void()>& operation, const char* message,
                     const char* file = "Resources/Images/CPixelFormat")
    {
        // An exception of a type other than TException is not caught here; it leaves the helper
        // and ends the calling test.
        try
        {
            operation();
            ADD_FAILURE() << "no failure for " << message;
        }
        catch (const TException& exception)
        {
            EXPECT_STREQ(exception.getMessage().getBuffer(), message);
            // The name must match exactly, so a raise of the right class and text from another
            // source still fails. The message is appended because the expected file is the same
            // for all calls that use the default.
            EXPECT_STREQ(exception.getSourceFile().getBuffer(), file) << message;
        }
    }

    // Comparing bits tells -0.0 from 0.0 and lets NaNs be compared, neither of which == can do.
    // memcpy is the defined way to reinterpret the object.
    uint32_t floatBits(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        return bits;
    }

    // Inverse of floatBits, used to build test inputs from chosen exponent and mantissa bits.
    float floatFromBits(uint32_t bits)
    {
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
} // namespace

// For plain formats the pitch is width × pixel bytes, e.g. 3 pixels of id 2 at 16 bytes give 48.
// For block formats it is the width rounded up to whole blocks × block bytes: 5 pixels of id 71
// need (5 + 3) / 4 = 2 blocks of 8 bytes, 16 in all, and 13 pixels of id 185 need two 12-wide
// blocks of 16 bytes, 32 in all.
TEST(ImagePixelFormatTest, RowPitchesOfPixelsAndBlocks)
{
    struct SCase
    {
        uint32_t width;
        uint32_t format;
        uint32_t pitch;
    };
    const SCase cases[] = {
        {5, 71, 16}, // two BC1 blocks
        {1, 77, 16}, // one BC3 block
        {0, 71, 8},  // at least one block
        {4, 35, 16}, // R16G16_UNORM has a pitch though it has no pixel size
        {3, 2, 48},    {3, 6, 36}, {3, 10, 24},  {3, 28, 12},
        {3, 56, 6},    {3, 61, 3}, {9, 141, 32}, // ASTC 5×5: two blocks
        {13, 185, 32},                           // ASTC 12×12: two blocks
        {4, 134, 16},                            // ASTC 4×4
        {11, 178, 32},                           // ASTC 10×10 UNORM_SRGB
    };
    for (const SCase& entry : cases)
    {
        EXPECT_EQ(CPixelFormat::getRowPitch(entry.width, entry.format), entry.pitch)
            << entry.width << " of " << entry.format;
    }
    // The pixel-size and the row-pitch tables disagree on some ids, as the engine's tables do.
    EXPECT_EQ(CPixelFormat::getBytesPerPixel(30), 4u);
    expectPixelFormatRaise<CNotImplementedException>([] { CPixelFormat::getRowPitch(4, 30); }, "Unsupported format.\n");
    expectPixelFormatRaise<CNotImplementedException>([] { CPixelFormat::getBytesPerPixel(35); },
                                          "Format hasn't been implemented yet.\n");
    expectPixelFormatRaise<CNotImplementedException>([] { CPixelFormat::getRowPitch(4, 133); }, "Unsupported format.\n");
    // Id 70 counts as compressed in isCompressed and still has no pitch, so a true answer there
    // does not promise that getRowPitch will succeed.
    expectPixelFormatRaise<CNotImplementedException>([] { CPixelFormat::getRowPitch(4, 70); }, "Unsupported format.\n");
}

TEST(ImagePixelFormatTest, LevelAndChainSizes)
{
    // 256 / 4 = 64 blocks per row and 64 block rows: 64 × 64 × 8 = 32768.
    EXPECT_EQ(CPixelFormat::getLevelBytes(256, 256, 71), 32768u);
    // The same 5×5 image is one 16-byte block at id 141 but needs 2×2 blocks of 8 bytes at id 71,
    // since the block size rounds both dimensions up.
    EXPECT_EQ(CPixelFormat::getLevelBytes(5, 5, 141), 16u);
    EXPECT_EQ(CPixelFormat::getLevelBytes(5, 5, 71), 32u);
    EXPECT_EQ(CPixelFormat::getLevelBytes(4, 2, 3, 28), 96u);
    // Levels 8×2, 4×1, 2×1 and 1×1 (a halved 0 counts as 1), then both dimensions are 0.
    EXPECT_EQ(CPixelFormat::getMipChainBytes(8, 2, 28, 10), 92u);
    // The requested level count caps the chain: 8×2×4 = 64 bytes plus 4×1×4 = 16 bytes, and the
    // two smaller levels are left out.
    EXPECT_EQ(CPixelFormat::getMipChainBytes(8, 2, 28, 2), 80u);
    // A volume keeps going while its depth is not 0: 2×2×8, 1×1×4, 1×1×2, 1×1×1.
    EXPECT_EQ(CPixelFormat::getMipChainBytes3D(2, 2, 8, 28, 10), 128u + 16u + 8u + 4u);
    // BC1 levels below a block still take a whole block.
    EXPECT_EQ(CPixelFormat::getMipChainBytes(8, 8, 71, 10), 32u + 8u + 8u + 8u);
    // The largest dimension sets the count: 8, 4, 2, 1 makes four levels although the height
    // reaches 1 after two. In the three-argument case below, the depth of 8 does the same for a
    // 2×2 base.
    EXPECT_EQ(CPixelFormat::getFullMipCount(8, 2), 4u);
    EXPECT_EQ(CPixelFormat::getFullMipCount(1, 1), 1u);
    EXPECT_EQ(CPixelFormat::getFullMipCount(2, 2, 8), 4u);
}

// The 32-bit size functions must raise instead of wrapping. The wrapped results would look
// harmless: 0x20000000 × 16 is 2^33, whose low 32 bits are 0, and a buffer allocated from that
// would be empty.
TEST(ImagePixelFormatTest, SizesBeyondThirtyTwoBitsAreRefused)
{
    const char* message = "Image size exceeds 4 GB!\n";
    expectPixelFormatRaise<CInvalidArgumentException>([] { CPixelFormat::getRowPitch(0x20000000u, 2); }, message);
    expectPixelFormatRaise<CInvalidArgumentException>([] { CPixelFormat::getLevelBytes(65536, 65536, 2); }, message);
    expectPixelFormatRaise<CInvalidArgumentException>([] { CPixelFormat::getLevelBytes(4096, 4096, 4096, 28); }, message);
    expectPixelFormatRaise<CInvalidArgumentException>([] { CPixelFormat::getMipChainBytes(0xFFFFFFFFu, 0xFFFFFFFFu, 2, 40); },
                                           message);
    // The 64-bit forms report the true size.
    EXPECT_EQ(CPixelFormat::getLevelBytes64(65536, 65536, 1, 2), 65536ull * 65536ull * 16ull);
    // This product, close to 2^100, does not fit 64 bits either; the result stops at the largest
    // uint64_t instead of wrapping.
    EXPECT_EQ(CPixelFormat::getLevelBytes64(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 2),
              std::numeric_limits<uint64_t>::max());
}

TEST(ImagePixelFormatTest, FormatClassesAndViewFormats)
{
    // The ids sit on the edges of the compressed ranges, with their outside neighbours in the
    // second list: 70 and 84 are in, 69 and 85 are out. From 134 on the ranges have gaps, such as
    // 136 between 135 and 137, so one lower and upper bound cannot replace the table.
    const uint32_t compressed[] = {70, 84, 95, 99, 134, 135, 137, 139, 141, 185, 187};
    const uint32_t notCompressed[] = {69, 85, 94, 100, 133, 136, 140, 144, 188};
    for (uint32_t format : compressed)
    {
        EXPECT_TRUE(CPixelFormat::isCompressed(format)) << format;
    }
    for (uint32_t format : notCompressed)
    {
        EXPECT_FALSE(CPixelFormat::isCompressed(format)) << format;
    }
    EXPECT_TRUE(CPixelFormat::isUNorm(28) && CPixelFormat::isUNorm(29) && CPixelFormat::isUNorm(115));
    EXPECT_TRUE(CPixelFormat::isUNorm(138) && CPixelFormat::isUNorm(139) && CPixelFormat::isUNorm(187));
    EXPECT_FALSE(CPixelFormat::isUNorm(137) || CPixelFormat::isUNorm(31) || CPixelFormat::isUNorm(2));
    EXPECT_TRUE(CPixelFormat::isSNorm(13) && CPixelFormat::isSNorm(31) && CPixelFormat::isSNorm(84));
    EXPECT_FALSE(CPixelFormat::isSNorm(28));
    // The classes overlap: 29 and 187 are both sRGB and unorm, so callers cannot treat the
    // predicates as mutually exclusive.
    EXPECT_TRUE(CPixelFormat::isSRGB(29) && CPixelFormat::isSRGB(135) && CPixelFormat::isSRGB(187));
    EXPECT_FALSE(CPixelFormat::isSRGB(28) || CPixelFormat::isSRGB(138));
    EXPECT_TRUE(CPixelFormat::isFloat(26) && CPixelFormat::isFloat(54));
    EXPECT_FALSE(CPixelFormat::isFloat(42));
    EXPECT_EQ(CPixelFormat::getBytesPerChannel(45), 4u);
    EXPECT_EQ(CPixelFormat::getBytesPerChannel(34), 2u);
    EXPECT_EQ(CPixelFormat::getBytesPerChannel(49), 1u);
    // Id 26 packs channels of 11, 11 and 10 bits, so it has no byte size per channel and the
    // answer is 0, not an exception. Code that divides by this value has to handle that.
    EXPECT_EQ(CPixelFormat::getBytesPerChannel(26), 0u);
    EXPECT_EQ(CPixelFormat::getBlockSize(81), 8u);
    EXPECT_EQ(CPixelFormat::getBlockSize(78), 16u);
    EXPECT_EQ(CPixelFormat::getBlockSize(150), 16u);
    // Another quiet 0: id 70 is compressed but has no block size, unlike getRowPitch, which raises
    // for it.
    EXPECT_EQ(CPixelFormat::getBlockSize(70), 0u);

    // Ids that need no mapping, such as 133 and 29, come back unchanged, so the function can be
    // applied to a format without checking it first.
    EXPECT_EQ(CPixelFormat::getTypedFormat(39), 41u);
    EXPECT_EQ(CPixelFormat::getTypedFormat(92), 88u);
    EXPECT_EQ(CPixelFormat::getTypedFormat(185), 186u);
    EXPECT_EQ(CPixelFormat::getTypedFormat(133), 133u);
    EXPECT_EQ(CPixelFormat::getTypedFormat(29), 29u);
    // Unlike getTypedFormat, which keeps 29, the linear form also replaces an sRGB id by its
    // linear partner. Thus 92 and 93 both end at 88.
    EXPECT_EQ(CPixelFormat::getLinearTypedFormat(29), 28u);
    EXPECT_EQ(CPixelFormat::getLinearTypedFormat(93), 88u);
    EXPECT_EQ(CPixelFormat::getLinearTypedFormat(92), 88u);
    EXPECT_EQ(CPixelFormat::getLinearTypedFormat(187), 186u);
    EXPECT_EQ(CPixelFormat::getLinearTypedFormat(71), 71u);
    EXPECT_TRUE(CPixelFormat::isCompatible(28, 29) && CPixelFormat::isCompatible(29, 28));
    EXPECT_TRUE(CPixelFormat::isCompatible(71, 71));
    EXPECT_FALSE(CPixelFormat::isCompatible(71, 72) || CPixelFormat::isCompatible(28, 87));
}

// The code range is asymmetric: -1 maps to -128 and 1 to 127, using the whole integer type. Inputs
// outside -1 to 1 are clamped, so -7 gives the same byte as -1.
TEST(ImagePixelFormatTest, SnormEncoders)
{
    EXPECT_EQ(floatToSnorm8(-1.0f), -128);
    EXPECT_EQ(floatToSnorm8(1.0f), 127);
    EXPECT_EQ(floatToSnorm8(-7.0f), -128);
    EXPECT_EQ(floatToSnorm8(0.0f), 0);
    // 0.0039216 is just less than half of a 1/127 step (0.0039370), so it must fall to 0 and not
    // to 1.
    EXPECT_EQ(floatToSnorm8(0.0039216f), 0);
    EXPECT_EQ(floatToSnorm8(0.5f), 64);
    EXPECT_EQ(floatToSnorm8(-0.5f), -64);
    // Converting a NaN to an integer is undefined in C++, so the encoder has to pick a value
    // before the cast; 0 is the agreed one.
    EXPECT_EQ(floatToSnorm8(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(floatToSnorm16(1.0f), 32767);
    EXPECT_EQ(floatToSnorm16(-1.0f), -32768);
    EXPECT_EQ(floatToSnorm16(std::numeric_limits<float>::quiet_NaN()), 0);
}

// The converting constructor rounds ties away from zero, while SFloat16::nearestEven, tested
// further down, follows numpy. Halves near 1 are 1/1024 apart, so 1 + 1/2048 is a tie: it becomes
// 0x3C01 here and would be 0x3C00 under ties-to-even. Swapping one for the other changes stored
// pixels.
TEST(ImagePixelFormatTest, HalfEncodingRoundsTiesAwayFromZero)
{
    struct SCase
    {
        float value;
        uint16_t bits;
    };
    // The largest finite half is 65504 and the next step would be 65536, which makes 65520 the
    // midpoint: 65519 still goes down to 0x7BFF, while 65520 becomes infinity.
    const SCase cases[] = {
        {1.0f, 0x3C00},
        {1.0f + 1.0f / 2048.0f, 0x3C01}, // a tie goes up in magnitude
        {-(1.0f + 1.0f / 2048.0f), 0xBC01},
        {65504.0f, 0x7BFF},
        {65519.0f, 0x7BFF},
        {65520.0f, 0x7C00}, // rounds past the largest half
        {1e10f, 0x7C00},
        {-1e10f, 0xFC00},
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {6.103515625e-05f, 0x0400}, // smallest normal
        {5.9604645e-08f, 0x0001},   // smallest denormal
        {2.9802322e-08f, 0x0001},   // half of it: a tie, rounded up
        {1e-10f, 0x0000},
        {-1e-10f, 0x0000}, // below the denormals the sign is dropped
        {-0.0f, 0x0000},
    };
    for (const SCase& entry : cases)
    {
        EXPECT_EQ(SFloat16(entry.value).m_bits, entry.bits) << entry.value;
    }
    // A NaN stays a NaN even when its payload is lost in the shift.
    const uint32_t nanBits = 0x7F800001u;
    float nan;
    std::memcpy(&nan, &nanBits, sizeof(nan));
    // A half keeps the top 10 of the 23 mantissa bits, so this payload of 1 is shifted out.
    // Without a forced bit the result would be 0x7C00, which is infinity.
    EXPECT_EQ(SFloat16(nan).m_bits, 0x7C01);
    // A NaN keeps its sign, unlike the tiny negative values and -0.0 above.
    EXPECT_EQ(SFloat16(-std::numeric_limits<float>::quiet_NaN()).m_bits, 0xFE00);
}

TEST(ImagePixelFormatTest, EveryHalfDecodesAsNumpyDoes)
{
    // mkstemp overwrites the X characters with the chosen name, so the path has to be a writable
    // array and not a pointer to a literal.
    char path[] = "/tmp/orvane-half-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    // Just the unique name is needed; Python opens the file by path.
    close(file);
    // numpy writes the float32 value of every half bit pattern 0 to 65535.
    const std::string command = std::string("/usr/bin/python3 -c \"import numpy, sys; "
                                            "numpy.arange(65536, dtype=numpy.uint32).astype(numpy.uint16)"
                                            ".view(numpy.float16).astype(numpy.float32).tofile(sys.argv[1])\" ") +
                                path;
    ASSERT_EQ(Orvane::Engine::Testing::runPython(command), 0) << "needs /usr/bin/python3 with numpy (Debian python3-numpy)";
    std::vector<float> expected(65536);
    std::ifstream input(path, std::ios::binary);
    input.read(reinterpret_cast<char*>(expected.data()), expected.size() * sizeof(float));
    // A short file would leave zeros at the end of the vector, and these would show up as false
    // mismatches.
    ASSERT_EQ(input.gcount(), static_cast<std::streamsize>(expected.size() * sizeof(float)));
    std::remove(path);

    int mismatches = 0;
    for (uint32_t bits = 0; bits < 65536; ++bits)
    {
        const float decoded = SFloat16::fromBits(static_cast<uint16_t>(bits)).toFloat();
        const uint32_t want = floatBits(expected[bits]);
        const uint32_t got = floatBits(decoded);
        // numpy quiets signalling NaNs on conversion; compare NaNs by class and payload.
        const bool same =
            std::isnan(decoded) ? std::isnan(expected[bits]) && ((want ^ got) & ~0x00400000u) == 0 : want == got;
        // The counter goes up for every mismatch but only the first five are printed, so a
        // systematic error does not flood the log; the check after the loop reports the total.
        if (!same && ++mismatches <= 5)
        {
            ADD_FAILURE() << std::hex << "half 0x" << bits << ": 0x" << got << " instead of 0x" << want;
        }
        // Every value that is not a NaN encodes back to itself.
        if (!std::isnan(decoded) && bits != 0x8000)
        {
            // 0x8000 is negative zero, which the constructor encodes as 0x0000, so it cannot
            // return to itself. The other decoded values are exact halves and no rounding takes
            // part.
            EXPECT_EQ(SFloat16(decoded).m_bits, bits) << std::hex << bits;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(ImagePixelFormatTest, NearestEvenEncodesAsNumpyDoes)
{
    // Every midpoint between neighbouring halves (the ties), a value just off each side of it, and a
    // sweep through all float exponents: normals, subnormals, the overflow edge, zeros and infinities.
    std::vector<float> values;
    for (uint32_t bits = 0; bits < 0x7C00; ++bits)
    {
        const float low = SFloat16::fromBits(static_cast<uint16_t>(bits)).toFloat();
        const float high = SFloat16::fromBits(static_cast<uint16_t>(bits + 1)).toFloat();
        // The sum of two neighbouring halves is exact in a float, so this is the true midpoint. In
        // the last round the upper neighbour decodes to infinity and the average would be
        // infinite, hence the explicit 65520, halfway between 65504 and 65536.
        const float middle = bits + 1 == 0x7C00 ? 65520.0f : (low + high) * 0.5f;
        // The neighbouring floats on each side of the tie must round in opposite directions, which
        // catches an encoder that drops the low bits before deciding.
        for (float value : {middle, std::nextafter(middle, 0.0f), std::nextafter(middle, 1e30f)})
        {
            values.push_back(value);
            values.push_back(-value);
        }
    }
    // The odd step keeps changing the low mantissa bits and gives about 204 samples per exponent
    // (2^23 / 40961). The top of the range also yields NaNs, which the comparison below treats
    // separately.
    for (uint64_t bits = 0; bits < 0x80000000u; bits += 40961)
    {
        values.push_back(floatFromBits(static_cast<uint32_t>(bits)));
        values.push_back(floatFromBits(static_cast<uint32_t>(bits) | 0x80000000u));
    }
    values.push_back(std::numeric_limits<float>::infinity());
    values.push_back(-std::numeric_limits<float>::infinity());
    values.push_back(std::numeric_limits<float>::quiet_NaN());

    char path[] = "/tmp/orvane-half-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    close(file);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
    // The script reads all floats before it writes the halves over the same file.
    const std::string command = std::string("/usr/bin/python3 -c \"import numpy, sys; "
                                            "numpy.fromfile(sys.argv[1], dtype=numpy.float32).astype(numpy.float16)"
                                            ".tofile(sys.argv[1])\" ") +
                                path;
    ASSERT_EQ(Orvane::Engine::Testing::runPython(command), 0) << "needs /usr/bin/python3 with numpy (Debian python3-numpy)";
    std::vector<uint16_t> expected(values.size());
    std::ifstream input(path, std::ios::binary);
    input.read(reinterpret_cast<char*>(expected.data()), static_cast<std::streamsize>(expected.size() * 2));
    // The file holds floats until the script replaces them, so a script that did nothing would
    // still satisfy this length check; the exit status above covers that case.
    ASSERT_EQ(input.gcount(), static_cast<std::streamsize>(expected.size() * 2));
    std::remove(path);

    int mismatches = 0;
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        const uint16_t got = SFloat16::nearestEven(values[i]).m_bits;
        // NaNs stay NaNs; which payload bits survive is not compared.
        const bool nan = (got & 0x7C00) == 0x7C00 && (got & 0x3FF) != 0;
        const bool same = std::isnan(values[i]) ? nan && (expected[i] & 0x7C00) == 0x7C00 && (expected[i] & 0x3FF) != 0
                                                : got == expected[i];
        if (!same && ++mismatches <= 5)
        {
            ADD_FAILURE() << std::hex << "float 0x" << floatBits(values[i]) << ": 0x" << got << " instead of 0x"
                          << expected[i];
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The constructor turns the same input into 0x0001; this is where the two rounding rules part
    // at the bottom of the range.
    EXPECT_EQ(SFloat16::nearestEven(2.9802322e-08f).m_bits, 0x0000) << "2^-25 ties to the even zero";
    EXPECT_EQ(SFloat16::nearestEven(65519.0f).m_bits, 0x7BFF);
}

// These formats have a 5-bit exponent, a 6- or 5-bit mantissa and no sign. The loops stop at
// exponent 31, which is 31 << 6 = 0x7C0 or 31 << 5 = 0x3E0, where infinity and the NaNs begin.
TEST(ImagePixelFormatTest, SmallFloatsOfR11G11B10)
{
    // Every finite 11-bit and 10-bit value decodes and encodes back to itself.
    for (uint32_t bits = 0; bits < 0x7C0; ++bits)
    {
        EXPECT_EQ(encodeFloat11(decodeFloat11(bits)), bits) << bits;
    }
    for (uint32_t bits = 0; bits < 0x3E0; ++bits)
    {
        EXPECT_EQ(encodeFloat10(decodeFloat10(bits)), bits) << bits;
    }
    EXPECT_EQ(decodeFloat11(0x3C0), 1.0f);
    // Exponent 30 and mantissa 63 give (1 + 63/64) × 2^15 = 65024; with 5 mantissa bits, (1 +
    // 31/32) × 2^15 = 64512.
    EXPECT_EQ(decodeFloat11(0x7BF), 65024.0f);
    EXPECT_EQ(decodeFloat10(0x3DF), 64512.0f);
    // The smallest denormal is 2^-14 divided by the mantissa range: 2^-14 / 64 = 2^-20, and 2^-14
    // / 32 = 2^-19.
    EXPECT_EQ(decodeFloat11(0x001), std::ldexp(1.0f, -20));
    EXPECT_EQ(decodeFloat10(0x001), std::ldexp(1.0f, -19));
    EXPECT_TRUE(std::isinf(decodeFloat11(0x7C0)));
    EXPECT_TRUE(std::isnan(decodeFloat11(0x7C1)));
    EXPECT_TRUE(std::isnan(decodeFloat10(0x3E1)));

    EXPECT_EQ(encodeFloat11(std::numeric_limits<float>::infinity()), 0x7C0u);
    EXPECT_EQ(encodeFloat10(std::numeric_limits<float>::infinity()), 0x3E0u);
    // A finite value that is too large stops at the largest finite code, whereas the half encoder
    // goes to infinity. Only a real infinity encodes as infinity here.
    EXPECT_EQ(encodeFloat11(1e9f), 0x7BFu);
    EXPECT_EQ(encodeFloat10(1e9f), 0x3DFu);
    // With no sign bit, negative values become 0. NaN also becomes 0, although the format has NaN
    // codes that decode as such.
    EXPECT_EQ(encodeFloat11(-1.0f), 0u);
    EXPECT_EQ(encodeFloat11(std::numeric_limits<float>::quiet_NaN()), 0u);
    // Between 1 and 1 + 1/64 the midpoint goes to the even mantissa; just above it rounds up.
    EXPECT_EQ(encodeFloat11(1.0f + 1.0f / 128.0f), 0x3C0u);
    // 1 + 3/128 lies midway between codes 0x3C1 and 0x3C2 and goes to the even one, so here the
    // tie rounds up.
    EXPECT_EQ(encodeFloat11(1.0f + 3.0f / 128.0f), 0x3C2u);
    EXPECT_EQ(encodeFloat11(1.0f + 1.0f / 128.0f + 1e-6f), 0x3C1u);
}
