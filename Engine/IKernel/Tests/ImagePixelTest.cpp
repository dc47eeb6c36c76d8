/*
 * Exercises the pixel access of CImage: single pixels written from and read into an SVec4DF, level
 * conversion between formats, alpha filling, and the gamma curves. The last test then runs the
 * whole-image passes of C2DImage and demands the same bytes as the pixel-by-pixel path. That path
 * serves as the reference there, so when several tests fail, the single-pixel ones are the place
 * to start.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // The expected source name is fixed, so this helper fits only failures raised by the pixel
    // code; an exception of another type passes through and fails the calling test.
    template <typename TException> void expectPixelRaise(const std::function<void()>& operation, const char* message)
    {
        try
        {
            operation();
            ADD_FAILURE() << "no failure for " << message;
        }
        catch (const TException& exception)
        {
            EXPECT_STREQ(exception.getMessage().getBuffer(), message);
            EXPECT_STREQ(exception.getSourceFile().getBuffer(), "Resources/Images/CImagePixels") << message;
        }
    }

    // The default start of -7 marks untouched channels: a component that readPixel fails to set
    // shows up as -7 and not as a plausible 0 or 1.
    SVec4DF read(const void* buffer, uint32_t format, size_t index, TAlphaFill fill = TAlphaFill::One,
                 SVec4DF start = SVec4DF(-7.0f))
    {
        SVec4DF value = start;
        CImage::readPixel(buffer, format, index, fill, value);
        return value;
    }

    // With the default tolerance of 0 the components must be equal, which suits values the format
    // stores exactly.
    void expectVec(const SVec4DF& value, const SVec4DF& expected, float tolerance = 0.0f)
    {
        EXPECT_NEAR(value.x, expected.x, tolerance);
        EXPECT_NEAR(value.y, expected.y, tolerance);
        EXPECT_NEAR(value.z, expected.z, tolerance);
        EXPECT_NEAR(value.w, expected.w, tolerance);
    }
} // namespace

TEST(ImagePixelTest, EveryFormatRoundTripsWhatItStores)
{
    const SVec4DF written(0.25f, 0.5f, 0.75f, 0.125f);
    struct SCase
    {
        uint32_t format;
        SVec4DF expected; // read back with alpha fill 1
        // Slightly above half a quantisation step of the format: 0.5 / 255 = 0.00196 for unorm
        // bytes, 0.5 / 127 = 0.0039 for snorm bytes. Formats that hold the value exactly use 0.
        float tolerance;
    };
    // The rows show what each layout loses. Two-channel formats read blue as 0, while most
    // one-channel formats spread red over green and blue. The integer formats 17, 18, 42 and 43
    // truncate the fractions to 0. Id 49 stores red and alpha, so its second channel returns 0.125
    // and the written green is lost.
    const SCase cases[] = {
        {2, {0.25f, 0.5f, 0.75f, 0.125f}, 0.0f},   {6, {0.25f, 0.5f, 0.75f, 1.0f}, 0.0f},
        {10, {0.25f, 0.5f, 0.75f, 0.125f}, 0.0f},  {11, {0.25f, 0.5f, 0.75f, 0.125f}, 2e-5f},
        {13, {0.25f, 0.5f, 0.75f, 0.125f}, 4e-5f}, {16, {0.25f, 0.5f, 0.0f, 1.0f}, 0.0f},
        {17, {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f},      {18, {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f},
        {26, {0.25f, 0.5f, 0.75f, 1.0f}, 0.0f},    {28, {0.25f, 0.5f, 0.75f, 0.125f}, 2e-3f},
        {29, {0.25f, 0.5f, 0.75f, 0.125f}, 2e-3f}, {31, {0.25f, 0.5f, 0.75f, 0.125f}, 4e-3f},
        {34, {0.25f, 0.5f, 0.0f, 1.0f}, 0.0f},     {40, {0.25f, 0.25f, 0.25f, 1.0f}, 0.0f},
        {41, {0.25f, 0.25f, 0.25f, 1.0f}, 0.0f},   {42, {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f},
        {43, {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f},      {49, {0.25f, 0.25f, 0.25f, 0.125f}, 2e-3f},
        {54, {0.25f, 0.25f, 0.25f, 1.0f}, 0.0f},   {56, {0.25f, 0.25f, 0.25f, 1.0f}, 2e-5f},
        {61, {0.25f, 0.25f, 0.25f, 1.0f}, 2e-3f},
    };
    for (const SCase& entry : cases)
    {
        // Pixel 1 of three, surrounded by guard bytes that must stay untouched.
        std::vector<uint8_t> buffer(3 * 16, 0xA5);
        CImage::writePixel(buffer.data(), entry.format, 1, written);
        SCOPED_TRACE(entry.format);
        expectVec(read(buffer.data(), entry.format, 1), entry.expected, entry.tolerance);
        const uint32_t size = CPixelFormat::getBytesPerPixel(entry.format);
        for (uint32_t i = 0; i < 3 * 16; ++i)
        {
            // For id 28 the pixel takes bytes 4 to 7, so bytes 0 to 3 and 8 to 47 must keep the
            // guard value. A write with a wrong size or a wrong stride is caught either way.
            if (i < size || i >= 2 * size)
            {
                EXPECT_EQ(buffer[i], 0xA5) << "byte " << i;
            }
        }
    }
}

TEST(ImagePixelTest, ChannelQuantisation)
{
    uint8_t bytes[4] = {0x80, 0x81, 0x7F, 0x00};
    // Bytes 0x80 and 0x81 both read as -1, because -128 / 127 would fall below the range. Reading
    // and writing back therefore turns 0x81 into 0x80.
    expectVec(read(bytes, 31, 0), SVec4DF(-1.0f, -1.0f, 1.0f, 0.0f), 1e-6f);
    CImage::writePixel(bytes, 31, 0, SVec4DF(-1.0f, 1.0f, -2.0f, 0.0f));
    EXPECT_EQ(bytes[0], 0x80);
    EXPECT_EQ(bytes[1], 0x7F);
    EXPECT_EQ(bytes[2], 0x80);
    EXPECT_EQ(bytes[3], 0x00);

    // 0.5 × 255 = 127.5 is a tie and goes to the even 128. Values outside 0 to 1 are clamped and a
    // NaN is stored as 0.
    CImage::writePixel(bytes, 28, 0, SVec4DF(0.5f, 1.5f, -3.0f, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(bytes[0], 128);
    EXPECT_EQ(bytes[1], 255);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 0);
    // Ties go to the even byte: 0.5 / 255 × 255 = 0.5 → 0, 1.5 / 255 → 2.
    CImage::writePixel(bytes, 28, 0, SVec4DF(0.5f / 255.0f, 1.5f / 255.0f, 2.5f / 255.0f, 1.0f));
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 2);
    EXPECT_EQ(bytes[2], 2);

    // Starts with all bits set so that a write of 0 can be told from no write at all.
    uint16_t half = 0xFFFF;
    CImage::writePixel(&half, 54, 0, SVec4DF(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(half, 0);
    CImage::writePixel(&half, 54, 0, SVec4DF(65520.0f));
    EXPECT_EQ(half, 0x7C00);
    // This tie goes up to 0x3C01, so half pixels are written with the rounding of the SFloat16
    // constructor and not with that of nearestEven.
    CImage::writePixel(&half, 54, 0, SVec4DF(1.0f + 1.0f / 2048.0f));
    EXPECT_EQ(half, 0x3C01);
    CImage::writePixel(&half, 54, 0, SVec4DF(-0.0f));
    EXPECT_EQ(half, 0);

    uint32_t words[2];
    // Unsigned 32-bit channels wrap and do not clamp. Floats near 2^32 are 512 apart, so 2^32 +
    // 8192 is exact and its low half is 0x2000.
    CImage::writePixel(words, 17, 0, SVec4DF(-1.0f, 4294967296.0f + 8192.0f, 0.0f, 0.0f));
    EXPECT_EQ(words[0], 0xFFFFFFFFu); // -1 as a 64-bit integer, low half
    EXPECT_EQ(words[1], 0x2000u);
    // Signed integer channels cut the fraction toward zero, so -3.9 gives -3 and not -4.
    CImage::writePixel(words, 18, 0, SVec4DF(3.9f, -3.9f, 0.0f, 0.0f));
    EXPECT_EQ(static_cast<int32_t>(words[0]), 3);
    EXPECT_EQ(static_cast<int32_t>(words[1]), -3);

    uint32_t packed = 0;
    // Red is in the low 11 bits, green in the next 11, blue in the top 10. 1.0 has exponent field
    // 15, 15 << 6 = 0x3C0; 2.0 gives 16 << 6 = 0x400; 0.5 in the 10-bit form gives 14 << 5 =
    // 0x1C0.
    CImage::writePixel(&packed, 26, 0, SVec4DF(1.0f, 2.0f, 0.5f, 0.0f));
    EXPECT_EQ(packed, 0x3C0u | (0x400u << 11) | (0x1C0u << 22));
    CImage::writePixel(&packed, 26, 0, SVec4DF(std::numeric_limits<float>::infinity(), -5.0f, 1e9f, 0.0f));
    // The negative green is stored as 0 and adds no bits, and the oversized blue stops at the
    // largest finite code, 0x3DF.
    EXPECT_EQ(packed, 0x7C0u | (0x3DFu << 22));
}

TEST(ImagePixelTest, AlphaFill)
{
    const float value = 2.5f;
    expectVec(read(&value, 41, 0, TAlphaFill::Average), SVec4DF(2.5f));
    expectVec(read(&value, 41, 0, TAlphaFill::Zero), SVec4DF(2.5f, 2.5f, 2.5f, 0.0f));
    // Fill 3 also writes alpha for a one-channel format; had it been left alone, the start value
    // of -7 would remain.
    expectVec(read(&value, 41, 0, static_cast<TAlphaFill>(3)), SVec4DF(2.5f));

    const float rgb[3] = {0.25f, 0.5f, 0.75f};
    // The average is (0.25 + 0.5 + 0.75) / 3 = 0.5.
    expectVec(read(rgb, 6, 0, TAlphaFill::Average), SVec4DF(0.25f, 0.5f, 0.75f, 0.5f), 1e-7f);
    // Any other fill leaves alpha as the caller held it.
    expectVec(read(rgb, 6, 0, static_cast<TAlphaFill>(9), SVec4DF(0.0f, 0.0f, 0.0f, 42.0f)),
              SVec4DF(0.25f, 0.5f, 0.75f, 42.0f));
    const uint32_t unsignedValue = 7;
    // The 32-bit integer format 42 does not spread red: green and blue are 0, unlike the float
    // format 41 above.
    expectVec(read(&unsignedValue, 42, 0, static_cast<TAlphaFill>(9), SVec4DF(3.0f)), SVec4DF(7.0f, 0.0f, 0.0f, 3.0f));

    const uint32_t pairs[4] = {1, 2, 3, 4};
    expectVec(read(pairs, 17, 1, TAlphaFill::Zero), SVec4DF(3.0f, 4.0f, 0.0f, 0.0f));
    // Formats that store alpha ignore the fill.
    const uint8_t rg[2] = {255, 51};
    // The second byte is the alpha: 51 / 255 = 0.2, kept although the fill asks for 0.
    expectVec(read(rg, 49, 0, TAlphaFill::Zero), SVec4DF(1.0f, 1.0f, 1.0f, 0.2f), 1e-6f);
}

TEST(ImagePixelTest, ConvertingLevels)
{
    const uint8_t unorm[4] = {0, 128, 255, 255};
    uint8_t snorm[4] = {};
    // Going from unorm to snorm stretches 0..1 over -1..1, alpha included: 0 becomes -1, and 128
    // becomes 2 × 128 / 255 - 1 = 0.0039, which rounds to 0.
    CImage::convertPixels(snorm, 31, unorm, 28, 1, 1, TAlphaFill::One);
    EXPECT_EQ(snorm[0], 0x80);
    EXPECT_EQ(snorm[1], 0x00);
    EXPECT_EQ(snorm[2], 0x7F);
    EXPECT_EQ(snorm[3], 0x7F);
    uint8_t back[4] = {};
    // The way back squeezes the range again: 0 becomes 0.5, and 127.5 goes to the even 128, so the
    // middle value survives the round trip.
    CImage::convertPixels(back, 28, snorm, 31, 1, 1, TAlphaFill::One);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[1], 128);
    EXPECT_EQ(back[2], 255);

    // 28 and 29 are the same bytes: copied, not rounded through floats.
    const uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t copy[8] = {};
    // Since the bytes are copied, the Zero fill has no effect on the alpha bytes 4 and 8.
    CImage::convertPixels(copy, 29, source, 28, 2, 1, TAlphaFill::Zero);
    EXPECT_EQ(std::memcmp(copy, source, 8), 0);

    // Three-channel sources get the fill.
    const float rgb[3] = {0.0f, 0.5f, 1.0f};
    uint8_t rgba[4] = {};
    CImage::convertPixels(rgba, 28, rgb, 6, 1, 1, TAlphaFill::Average);
    EXPECT_EQ(rgba[3], 128);

    // These calls carry several errors at once to fix the order of the checks: format first, then
    // pointers, then dimensions. The first also has a null source and zero sizes, yet must
    // complain about the format.
    expectPixelRaise<CInvalidArgumentException>(
        [&] { CImage::convertPixels(copy, 0, nullptr, 28, 0, 0, TAlphaFill::One); }, "Unknown format type\n");
    expectPixelRaise<CInvalidArgumentException>(
        [&] { CImage::convertPixels(copy, 28, nullptr, 2, 0, 0, TAlphaFill::One); }, "Invalid buffer pointer!\n");
    expectPixelRaise<CInvalidArgumentException>(
        [&] { CImage::convertPixels(copy, 28, source, 2, 0, 1, TAlphaFill::One); }, "Invalid image dimensions!\n");
    expectPixelRaise<CNotImplementedException>(
        [&] { CImage::convertPixels(copy, 71, source, 28, 1, 1, TAlphaFill::One); }, "Unsupported pixel format!\n");
    expectPixelRaise<CNotImplementedException>([&] { read(source, 30, 0); }, "Unsupported pixel format!\n");
}

TEST(ImagePixelTest, GammaCurvesAreTheSrgbFunctionsAtTwoPointFour)
{
    EXPECT_NEAR(decodeGammaCurve(128.0f * 0.003921569f, 2.4f), 0.2158605f, 1e-6f);
    // 0.04 lies just below the sRGB threshold of 0.04045, so the linear segment applies and the
    // exponent plays no part. The encoding case below does the same under 0.0031308.
    EXPECT_FLOAT_EQ(decodeGammaCurve(0.04f, 2.4f), 0.04f / 12.92f);
    EXPECT_FLOAT_EQ(encodeGammaCurve(0.003f, 2.4f), 0.003f * 12.92f);
    // Both curves clamp to 0..1, so values brighter than 1 do not survive a gamma pass.
    EXPECT_EQ(decodeGammaCurve(2.0f, 2.4f), 1.0f);
    EXPECT_EQ(encodeGammaCurve(-1.0f, 2.4f), 0.0f);
    for (int i = 0; i <= 255; ++i)
    {
        const float x = static_cast<float>(i) / 255.0f;
        EXPECT_NEAR(encodeGammaCurve(decodeGammaCurve(x, 2.4f), 2.4f), x, 2e-6f) << i;
    }
}

// The passes a screenshot makes over a 16-bit float image (gamma, alpha, then bytes) give, for every half value
// on every channel, the bits of the pixel-by-pixel path: read as float, changed, written back.
TEST(ImagePixelTest, HalfFloatImagePassesMatchThePixelPathForEveryValue)
{
    // 256 × 256 = 65536 pixels, one for each 16-bit pattern.
    constexpr uint32_t Side = 256;
    std::vector<uint16_t> halves(Side * Side * 4);
    for (uint32_t i = 0; i < Side * Side; ++i)
    {
        const uint16_t h = static_cast<uint16_t>(i);
        // Each expression is a one-to-one mapping of h, so every channel meets every pattern once,
        // while the channels of one pixel mostly differ and a mixed-up channel order would show.
        const uint16_t channels[4] = {h, static_cast<uint16_t>(h ^ 0x5555), static_cast<uint16_t>(0xFFFF - h),
                                      static_cast<uint16_t>((h << 8) | (h >> 8))};
        std::memcpy(&halves[i * 4], channels, sizeof(channels));
    }
    // Builds the reference from the untouched halves and not from the image, whose pixels the
    // passes overwrite. A pixel takes 8 bytes in format 10 and 4 in the other format used here.
    const auto expected = [&](const std::function<void(SVec4DF&)>& change, uint32_t format)
    {
        std::vector<uint8_t> out(Side * Side * (format == 10 ? 8 : 4));
        for (uint32_t i = 0; i < Side * Side; ++i)
        {
            SVec4DF value = read(halves.data(), 10, i);
            change(value);
            CImage::writePixel(out.data(), format, i, value);
        }
        return out;
    };
    for (const bool encode : {true, false})
    {
        CRefPtr<C2DImage> image =
            CRefPtr<C2DImage>::adopt(new C2DImage(CNameTag("halves"), Side, Side, 10, halves.data(), 1, 1));
        // Set before applyGamma, which takes no exponent of its own; the reference below passes
        // the same 2.2 explicitly.
        image->setGamma(2.2f);
        image->applyGamma(encode);
        const std::vector<uint8_t> gamma = expected(
            [&](SVec4DF& v)
            {
                // Alpha is left out: it stays linear in the image pass too, or the comparison
                // fails.
                for (float* c : {&v.x, &v.y, &v.z})
                {
                    *c = encode ? encodeGammaCurve(*c, 2.2f) : decodeGammaCurve(*c, 2.2f);
                }
            },
            10);
        // Comparing bytes also covers the NaN and infinity patterns, which a float comparison
        // could not confirm.
        ASSERT_EQ(std::memcmp(image->getPixels(), gamma.data(), gamma.size()), 0) << (encode ? "encode" : "decode");
    }
    CRefPtr<C2DImage> image =
        CRefPtr<C2DImage>::adopt(new C2DImage(CNameTag("halves"), Side, Side, 10, halves.data(), 1, 1));
    image->setAlpha(1.0f);
    // The reference decodes and re-encodes the colour channels as well, so setAlpha has to match
    // that result and not just the new alpha.
    const std::vector<uint8_t> opaque = expected([](SVec4DF& v) { v.w = 1.0f; }, 10);
    ASSERT_EQ(std::memcmp(image->getPixels(), opaque.data(), opaque.size()), 0);
    image = CRefPtr<C2DImage>::adopt(new C2DImage(CNameTag("halves"), Side, Side, 10, halves.data(), 1, 1));
    image->convert(28, TAlphaFill::One);
    const std::vector<uint8_t> bytes = expected([](SVec4DF&) {}, 28);
    EXPECT_EQ(std::memcmp(image->getPixels(), bytes.data(), bytes.size()), 0);

    // Converted in place: every level and slice of a chain, each pixel as the pixel path makes it.
    CRefPtr<C2DImage> chain = CRefPtr<C2DImage>::adopt(new C2DImage(CNameTag("chain"), 64, 32, 10, nullptr, 7, 2));
    // Format 10 takes 8 bytes per pixel, and getDataSize covers all levels of both slices, so the
    // loops below treat the chain as one flat run of pixels.
    const size_t chainPixels = chain->getDataSize() / 8;
    // A fixed seed repeats the same pixels in each run. The upper half of the state is used
    // because the low bits of such a generator repeat after short periods.
    uint32_t seed = 12345;
    for (size_t i = 0; i < chainPixels * 4; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const uint16_t h = static_cast<uint16_t>(seed >> 16);
        std::memcpy(chain->getPixels() + i * 2, &h, 2);
    }
    std::vector<uint8_t> chainBytes(chainPixels * 4);
    for (size_t i = 0; i < chainPixels; ++i)
    {
        // Must run before convert, which replaces the pixels this reads.
        CImage::writePixel(chainBytes.data(), 28, i, read(chain->getPixels(), 10, i));
    }
    chain->convert(28, TAlphaFill::One);
    // Checked first because memcmp below reads as many bytes as the reference holds.
    ASSERT_EQ(chain->getDataSize(), chainBytes.size());
    EXPECT_EQ(std::memcmp(chain->getPixels(), chainBytes.data(), chainBytes.size()), 0);
}
