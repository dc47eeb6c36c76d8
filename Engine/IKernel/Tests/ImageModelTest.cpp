/*
 * Checks the image classes on their own, with no image manager: block sizes and mip counts,
 * refused arguments, copying, conversion, pixel operations, mip extraction, downsampling and the
 * DDS bytes they write. The expected sizes are worked out by hand from one layout: slices lie one
 * after another, each holding its whole mip chain, and every level halves each dimension down to
 * 1. Images with position-dependent bytes reveal copies from a wrong offset. Failures are compared
 * by exception type, message and reported source file together, which also shows which class
 * raised them.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CManager.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/C3DImage.h"
#include "IKernel/Resources/Images/CCubeImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Runs the operation and expects exactly this failure. An exception of another type is not
    // caught here and reaches the test framework, which fails the test. The default file suits
    // checks raised by the base image class; others pass their own.
    template <typename TException>
    void expectImageRaise(const std::function<void()>& operation, const char* message,
                          const char* file = "Resources/Images/CImage")
    {
        try
        {
            operation();
            ADD_FAILURE() << "no failure for " << message;
        }
        catch (const TException& exception)
        {
            EXPECT_STREQ(exception.getMessage().getBuffer(), message);
            EXPECT_STREQ(exception.getSourceFile().getBuffer(), file) << message;
        }
    }

    // Takes over a newly made image so that it is released at the end of the expression or scope.
    // When a constructor throws inside a lambda, this is never reached and there is nothing to
    // release.
    template <typename T> CRefPtr<T> own(T* image)
    {
        return CRefPtr<T>::adopt(image);
    }

    // An RGBA8 image whose every byte is its own offset (mod 251), so that misplaced copies show.
    CRefPtr<C2DImage> numbered(uint32_t width, uint32_t height, uint32_t mips, uint32_t slices)
    {
        // The name need not be unique here: the conversion test keeps two of these alive at once.
        CRefPtr<C2DImage> image = own(new C2DImage("numbered", width, height, 28, nullptr, mips, slices));
        for (uint32_t i = 0; i < image->getDataSize(); ++i)
        {
            // A period of 251 shares no factor with the power-of-two row sizes, so rows do not
            // start with the same byte: offset 256 holds 5, where a period of 256 would give 0
            // again.
            image->getPixels()[i] = static_cast<uint8_t>(i % 251);
        }
        return image;
    }

    // Records the objects that register with it. It holds plain pointers and owns none of them.
    class CCountingManager : public CManager
    {
    public:
        uint32_t add(CManaged* object) override
        {
            m_objects.push_back(object);
            // The slot's position is the returned index, so slots must not move later.
            return static_cast<uint32_t>(m_objects.size() - 1);
        }
        void remove(CManaged* object) override
        {
            for (CManaged*& slot : m_objects)
            {
                if (slot == object)
                {
                    // Cleared instead of erased: other indices stay valid, and the vector's size
                    // remains the number of objects ever added.
                    slot = nullptr;
                }
            }
        }
        std::vector<CManaged*> m_objects;
    };
} // namespace

// Fixes how a block's size follows from dimensions, levels and slices, and what a new image starts
// with.
TEST(ImageModelTest, DataSizesCountOnlyTheFullChain)
{
    EXPECT_EQ(own(new C2DImage("a", 1, 1, 28, nullptr, 1, 1))->getDataSize(), 4u);
    // A block-compressed format stores whole blocks, so even a single pixel takes 8 bytes.
    EXPECT_EQ(own(new C2DImage("a", 1, 1, 71, nullptr, 1, 1))->getDataSize(), 8u);
    // 8 × 2 with 10 requested levels: 8×2, 4×1, 2×1, 1×1; the count is clamped so that every level walk
    // stays inside the block.
    CRefPtr<C2DImage> image = own(new C2DImage("a", 8, 2, 28, nullptr, 10, 1));
    EXPECT_EQ(image->getDataSize(), 64u + 16u + 8u + 4u);
    EXPECT_EQ(image->getMipCount(), 4u);
    // The static calculation clamps the levels as well: 92 bytes for the four real levels, times 3
    // slices.
    EXPECT_EQ(C2DImage::computeDataSize(8, 2, 3, 10, 28), 3u * 92u);
    // With 0 as its third argument the result is still one 4 × 4 layer of 4-byte pixels, 64 bytes,
    // not 0.
    EXPECT_EQ(C3DImage::computeDataSize(4, 4, 0, 1, 1, 28), 64u);
    // Depth takes part in the chain: 2×2×8, 1×1×4, 1×1×2, 1×1×1. The base alone would end after
    // two levels.
    EXPECT_EQ(own(new C3DImage("v", 2, 2, 8, 28, nullptr, 10, 2))->getMipCount(), 4u);
    EXPECT_EQ(own(new C3DImage("v", 2, 2, 8, 28, nullptr, 10, 2))->getDataSize(), 2u * (128u + 16u + 8u + 4u));

    // New blocks are zeroed.
    CRefPtr<C2DImage> fresh = own(new C2DImage("z", 16, 16, 2, nullptr, 5, 2));
    for (uint32_t i = 0; i < fresh->getDataSize(); ++i)
    {
        // A fatal check stops at the first wrong byte instead of reporting thousands.
        ASSERT_EQ(fresh->getPixels()[i], 0) << i;
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fresh->getPixels()) % 16, 0u);
    EXPECT_FLOAT_EQ(fresh->getGamma(), 2.4f);

    const uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CRefPtr<C2DImage> copied = own(new C2DImage("p", 2, 1, 28, pixels, 1, 1));
    EXPECT_EQ(std::memcmp(copied->getPixels(), pixels, 8), 0);
    // The image was named with a small "p", so name tags compare without regard to case.
    EXPECT_EQ(copied->getName(), CNameTag("P"));
}

// Bad arguments are refused with a fixed exception type and message, and setData and copyData
// demand an exact match.
TEST(ImageModelTest, ConstructionAndCopyFailures)
{
    expectImageRaise<CInvalidArgumentException>([] { own(new C2DImage("a", 4, 4, 0, nullptr, 1, 1)); },
                                                "Unknown pixel format\n");
    expectImageRaise<CInternalErrorException>([] { own(new C2DImage("a", 4, 4, 28, nullptr, 0, 1)); },
                                              "An image cannot have 0 size!\n");
    expectImageRaise<CInternalErrorException>([] { own(new C2DImage("a", 4, 4, 28, nullptr, 1, 0)); },
                                              "An image cannot have 0 size!\n");
    expectImageRaise<CInternalErrorException>([] { own(new C2DImage("a", 0, 4, 28, nullptr, 1, 1)); },
                                              "An image cannot have 0 size!\n");
    expectImageRaise<CInvalidArgumentException>([] { own(new C3DImage("v", 4, 4, 0, 28, nullptr, 1, 1)); },
                                                "Invalid depth for volume texture!\n", "Resources/Images/C3DImage");
    // 65536 × 65536 pixels of 16 bytes are 2^36 bytes. A 32-bit product would wrap to 0, so the
    // limit has to be tested on a wider value.
    expectImageRaise<CInvalidArgumentException>([] { own(new C2DImage("a", 65536, 65536, 2, nullptr, 1, 1)); },
                                                "Image size exceeds 4 GB!\n", "Resources/Images/CPixelFormat");
    // Each slice is only 16 MB, but 1024 of them make 16 GB, so the slice count must be part of
    // the check.
    expectImageRaise<CInvalidArgumentException>([] { own(new C2DImage("a", 1024, 1024, 2, nullptr, 1, 1024)); },
                                                "Image size exceeds 4 GB!\n", "Resources/Images/CPixelFormat");

    CRefPtr<C2DImage> image = numbered(4, 4, 3, 2);
    CRefPtr<C2DImage> other = own(new C2DImage("b", 4, 4, 29, nullptr, 3, 2));
    std::vector<uint8_t> bytes(image->getDataSize(), 9);
    // The vector has the full size, so only the size passed in is wrong: one byte too few is
    // refused, and so is 0 below.
    expectImageRaise<CInvalidArgumentException>([&] { image->setData(image->getDataSize() - 1, bytes.data()); },
                                                "Invalid data size!\n");
    expectImageRaise<CInvalidArgumentException>([&] { image->setData(0, bytes.data()); }, "Invalid data size!\n");
    // Dimensions, levels and slices agree; the formats 28 and 29 alone make the copy fail.
    expectImageRaise<CInvalidOperationException>([&] { image->copyData(*other); },
                                                 "Cannot copy image data of unmatching format/size\n");
    image->setData(image->getDataSize(), bytes.data());
    EXPECT_EQ(image->getPixels()[image->getDataSize() - 1], 9);
    // Once the format matches, the same copy is accepted.
    other->convert(28, TAlphaFill::One);
    other->copyData(*image);
    EXPECT_EQ(std::memcmp(other->getPixels(), image->getPixels(), image->getDataSize()), 0);
}

// Conversion must walk the levels and slices of source and target in step, although their pixel
// sizes differ.
TEST(ImageModelTest, ConvertKeepsEveryLevelAtItsPlace)
{
    // 28 and 29 only relabel.
    CRefPtr<C2DImage> image = numbered(4, 2, 3, 2);
    // Kept to show that relabelling neither moves nor replaces the block.
    const uint8_t* block = image->getPixels();
    image->convert(29, TAlphaFill::One);
    EXPECT_EQ(image->getFormat(), 29u);
    EXPECT_EQ(image->getPixels(), block);

    CRefPtr<C2DImage> reference = numbered(4, 2, 3, 2);
    image->convert(2, TAlphaFill::One);
    // The levels hold 4×2, 2×1 and 1×1 pixels, 11 in all; at 16 bytes each and 2 slices that is
    // 352 bytes.
    ASSERT_EQ(image->getDataSize(), 2u * 16u * (8u + 2u + 1u));
    const float* values = reinterpret_cast<const float*>(image->getPixels());
    for (uint32_t i = 0; i < reference->getDataSize(); ++i)
    {
        // The factor is 1/255, so byte 51 becomes 0.2. The image is labelled 29 at this point, and
        // the values are still plainly scaled, with no curve applied.
        EXPECT_FLOAT_EQ(values[i], reference->getPixels()[i] * 0.003921569f) << i;
    }
    image->convert(28, TAlphaFill::One);
    // The way back must restore each byte exactly, rounding included.
    EXPECT_EQ(std::memcmp(image->getPixels(), reference->getPixels(), reference->getDataSize()), 0);

    // A volume converts every depth slice of every level; one-channel output reads R.
    CRefPtr<C3DImage> volume = own(new C3DImage("v", 2, 2, 4, 28, nullptr, 3, 1));
    for (uint32_t i = 0; i < volume->getDataSize(); i += 4)
    {
        // Writes the pixel's index into R. The volume has 16 + 2 + 1 = 19 pixels, so after
        // conversion to one byte per pixel, byte i must be i.
        volume->getPixels()[i] = static_cast<uint8_t>(i / 4);
    }
    volume->convert(61, TAlphaFill::One);
    ASSERT_EQ(volume->getDataSize(), 16u + 2u + 1u);
    for (uint32_t i = 0; i < volume->getDataSize(); ++i)
    {
        EXPECT_EQ(volume->getPixels()[i], i) << i;
    }
    // A format the pixel path cannot write leaves the image as it was.
    const uint8_t* before = volume->getPixels();
    expectImageRaise<CNotImplementedException>([&] { volume->convert(71, TAlphaFill::One); },
                                               "Unsupported pixel format!\n", "Resources/Images/CImagePixels");
    EXPECT_EQ(volume->getPixels(), before);
    EXPECT_EQ(volume->getFormat(), 61u);
}

// Pixel operations run over the complete block, and all but setAlpha and modulate leave alpha
// alone.
TEST(ImageModelTest, PerPixelOperationsCoverEveryLevelAndNothingElse)
{
    CRefPtr<C2DImage> image = numbered(8, 4, 10, 2);
    const std::vector<uint8_t> before(image->getPixels(), image->getPixels() + image->getDataSize());
    image->setAlpha(0.5f);
    for (uint32_t i = 0; i < image->getDataSize(); ++i)
    {
        // Alpha is each fourth byte; 0.5 × 255 = 127.5 is rounded up to 128. The other bytes must
        // equal the copy taken before.
        EXPECT_EQ(image->getPixels()[i], i % 4 == 3 ? 128 : before[i]) << i;
    }

    const uint8_t red[4] = {255, 0, 0, 255};
    CRefPtr<C2DImage> pixel = own(new C2DImage("r", 1, 1, 28, red, 1, 1));
    // Grey is the plain average of the three colours, 255 / 3 = 85, without weights.
    pixel->toGreyscale();
    EXPECT_EQ(pixel->getPixels()[0], 85);
    EXPECT_EQ(pixel->getPixels()[1], 85);
    EXPECT_EQ(pixel->getPixels()[3], 255);
    // Each colour becomes 255 minus itself, so 85 turns into 170.
    pixel->invert();
    EXPECT_EQ(pixel->getPixels()[0], 170);
    EXPECT_EQ(pixel->getPixels()[3], 255);
    // Multiplies channel by channel, alpha included: 170 × 0.5 = 85, 170 × 1, 170 × 0, and 255 ×
    // 0.5 rounded to 128.
    pixel->modulate(SColorF(0.5f, 1.0f, 0.0f, 0.5f));
    EXPECT_EQ(pixel->getPixels()[0], 85);
    EXPECT_EQ(pixel->getPixels()[1], 170);
    EXPECT_EQ(pixel->getPixels()[2], 0);
    EXPECT_EQ(pixel->getPixels()[3], 128);

    const uint8_t grey[4] = {128, 128, 128, 77};
    CRefPtr<C2DImage> gamma = own(new C2DImage("g", 1, 1, 28, grey, 1, 1));
    gamma->applyGamma(false);
    EXPECT_EQ(gamma->getPixels()[0], 55); // 0.2158605 × 255
    EXPECT_EQ(gamma->getPixels()[3], 77);
    // The opposite direction brings 55 back to 128, so the two directions undo each other for this
    // value.
    gamma->applyGamma(true);
    EXPECT_EQ(gamma->getPixels()[0], 128);

    // A volume's per-pixel operations reach the last depth slice of its last level.
    CRefPtr<C3DImage> volume = own(new C3DImage("v", 2, 2, 2, 28, nullptr, 2, 1));
    volume->invert();
    EXPECT_EQ(volume->getDataSize(), 36u);
    // The volume has 8 + 1 pixels, 36 bytes. Zeroed colours turn into 255 while the zero alpha
    // stays, so a pixel left out would show as 0.
    for (uint32_t i = 0; i < volume->getDataSize(); ++i)
    {
        EXPECT_EQ(volume->getPixels()[i], i % 4 == 3 ? 0 : 255) << i;
    }

    // Single pixels of a block-compressed image cannot be reached, so the operation throws.
    CRefPtr<C2DImage> compressed = own(new C2DImage("c", 8, 8, 71, nullptr, 1, 1));
    expectImageRaise<CNotImplementedException>([&] { compressed->invert(); }, "Unsupported pixel format!\n",
                                               "Resources/Images/CImagePixels");
}

// Extraction drops the leading levels of every slice and returns a new image, which registers with
// the source's manager.
TEST(ImageModelTest, ExtractMipsCopiesEachSliceChain)
{
    CRefPtr<C2DImage> image = numbered(8, 4, 4, 2);
    CCountingManager manager;
    image->setManager(&manager);

    CRefPtr<CImage> tail = own(image->extractMips(1, "tail"));
    ASSERT_EQ(tail->getImageType(), 0u);
    EXPECT_EQ(tail->getWidth(), 4u);
    EXPECT_EQ(tail->getHeight(), 2u);
    EXPECT_EQ(tail->getMipCount(), 3u);
    EXPECT_EQ(tail->getArraySize(), 2u);
    EXPECT_EQ(tail->getManager(), &manager);
    // The levels take 128, 32, 8 and 4 bytes, 172 per slice; without the first level 44 remain.
    const uint32_t sourceSlice = 128 + 32 + 8 + 4;
    const uint32_t tailSlice = 32 + 8 + 4;
    ASSERT_EQ(tail->getDataSize(), 2 * tailSlice);
    for (uint32_t slice = 0; slice < 2; ++slice)
    {
        // Skips level 0 in each slice: slice 1 of the tail, at byte 44, comes from byte 172 + 128
        // = 300 of the source.
        EXPECT_EQ(std::memcmp(tail->getPixels() + slice * tailSlice, image->getPixels() + slice * sourceSlice + 128,
                              tailSlice),
                  0)
            << slice;
    }

    CRefPtr<CImage> whole = own(image->extractMips(0, "whole"));
    EXPECT_EQ(whole->getDataSize(), image->getDataSize());
    EXPECT_EQ(std::memcmp(whole->getPixels(), image->getPixels(), image->getDataSize()), 0);
    // The source, the tail and the whole copy have each been added once.
    EXPECT_EQ(manager.m_objects.size(), 3u);
    // Four levels give the indices 0 to 3, so 4 is the first one refused.
    expectImageRaise<CInternalErrorException>([&] { own(image->extractMips(4, "none")); }, "Invalid mip index!\n",
                                              "Resources/Images/C2DImage");
    // Both are released while the manager they registered with is still alive.
    tail = nullptr;
    whole = nullptr;
    // The image was declared before the manager and so outlives it; detaching keeps it from
    // holding a pointer to a destroyed manager.
    image->setManager(nullptr);

    // Volumes keep their depth, halved with the level.
    CRefPtr<C3DImage> volume = own(new C3DImage("v", 4, 4, 8, 28, nullptr, 4, 1));
    volume->setGamma(1.0f);
    CRefPtr<CImage> copy = own(volume->extractMips(0, "copy"));
    ASSERT_EQ(copy->getImageType(), 1u);
    EXPECT_EQ(static_cast<C3DImage*>(copy.get())->getDepth(), 8u);
    // A copy from level 0 keeps the gamma set above, while the one from level 2 further down is
    // expected to have the default 2.4.
    EXPECT_FLOAT_EQ(copy->getGamma(), 1.0f);
    // Level 2 of 4×4×8 is 1×1×2, and one more level follows it, hence depth 2 and two mips.
    CRefPtr<CImage> small = own(volume->extractMips(2, "small"));
    EXPECT_EQ(static_cast<C3DImage*>(small.get())->getDepth(), 2u);
    EXPECT_EQ(small->getWidth(), 1u);
    EXPECT_EQ(small->getMipCount(), 2u);
    EXPECT_FLOAT_EQ(small->getGamma(), 2.4f);
    expectImageRaise<CInternalErrorException>([&] { own(volume->extractMips(4, "none")); }, "Invalid mip index!\n",
                                              "Resources/Images/C3DImage");
}

// Downsampling averages 2 × 2 pixels into one, in place, for a single image with even sides;
// slices are looked up with a range check.
TEST(ImageModelTest, DownsampleAndSlices)
{
    const uint8_t pixels[4 * 4 * 2] = {0, 0, 0, 0, 4, 8, 12, 16, 100, 100, 100, 100, 200, 200, 200, 200,
                                       8, 0, 0, 0, 4, 0, 0,  0,  100, 100, 100, 100, 0,   0,   0,   0};
    CRefPtr<C2DImage> image = own(new C2DImage("d", 4, 2, 28, pixels, 1, 1));
    image->downsample();
    EXPECT_EQ(image->getWidth(), 2u);
    EXPECT_EQ(image->getHeight(), 1u);
    EXPECT_EQ(image->getDataSize(), 8u);
    // The left pixel averages (0 + 4 + 8 + 4) / 4 = 4 for R, then 8 / 4, 12 / 4 and 16 / 4; the
    // right one is (100 + 200 + 100 + 0) / 4 = 100.
    const uint8_t expected[8] = {4, 2, 3, 4, 100, 100, 100, 100};
    EXPECT_EQ(std::memcmp(image->getPixels(), expected, 8), 0);

    // This image is both odd in width and an array; the message shows that the odd side is
    // reported first.
    CRefPtr<C2DImage> odd = own(new C2DImage("o", 3, 4, 28, nullptr, 1, 3));
    expectImageRaise<CInvalidOperationException>(
        [&] { odd->downsample(); }, "Odd dimensions not supported when downsampling\n", "Resources/Images/C2DImage");
    // The side of 16 is even, so only the 12 slices of the two cubes can cause the failure.
    CRefPtr<CCubeImage> cube = own(new CCubeImage("c", 16, 28, 1, 2));
    expectImageRaise<CInvalidOperationException>([&] { cube->downsample(); },
                                                 "Array of images not supported when downsampling yet\n",
                                                 "Resources/Images/C2DImage");

    EXPECT_EQ(cube->getArraySize(), 12u);
    EXPECT_EQ(cube->getImageType(), 2u);
    // Each face takes 1024 bytes, so slice 9 starts at byte 9216.
    EXPECT_EQ(cube->checkSlice(9), cube->getPixels() + 9 * 16 * 16 * 4);
    expectImageRaise<CInvalidArgumentException>([&] { cube->checkSlice(12); }, "Invalid image slice!\n",
                                                "Resources/Images/C2DImage");
    expectImageRaise<CInvalidArgumentException>([&] { cube->checkSlice(-1); }, "Invalid image slice!\n",
                                                "Resources/Images/C2DImage");
}

namespace
{
    // The DDS file of an image as 32-bit words (magic, header, extension), and the size written.
    std::vector<uint32_t> ddsWords(const CImage& image, std::vector<uint8_t>& file)
    {
        // Room for the 148 bytes of headers and the pixels, plus 64 spare bytes so that writing
        // too much shows in the size instead of hitting the end.
        file.assign(4 + 124 + 20 + image.getDataSize() + 64, 0);
        CMemoryStream stream(file.data(), 0, file.size(), false, TStreamAccess::Write);
        image.serialize(stream, static_cast<uint32_t>(TImageFileType::Dds), 0);
        // Cut to the written length only after serializing, because the stream works directly on
        // the vector's memory.
        file.resize(stream.getSize());
        // 37 words are the 148 header bytes: word 0 is the magic, 1 to 31 the header and 32 to 36
        // the extension.
        std::vector<uint32_t> words(37);
        std::memcpy(words.data(), file.data(), words.size() * 4);
        return words;
    }
} // namespace

// Compares the header word by word for a flat array, a cube array and a volume, as each sets
// different flags and counts.
TEST(ImageModelTest, SerializeWritesADdsFile)
{
    CRefPtr<C2DImage> image = numbered(8, 4, 3, 2);
    std::vector<uint8_t> file;
    std::vector<uint32_t> words = ddsWords(*image, file);
    ASSERT_EQ(file.size(), 4u + 124u + 20u + image->getDataSize());
    // The pixels follow the headers unchanged, in the same slice and level order as in memory.
    EXPECT_EQ(std::memcmp(file.data() + 148, image->getPixels(), image->getDataSize()), 0);
    EXPECT_EQ(std::memcmp(file.data(), "DDS ", 4), 0);
    EXPECT_EQ(std::memcmp(file.data() + 84, "DX10", 4), 0);
    // magic, size, flags, height, width, pitch, depth, mips
    const uint32_t head[] = {0x20534444, 124, 0x0002100F, 4, 8, 32, 1, 3};
    for (uint32_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(words[i], head[i]) << i;
    }
    EXPECT_EQ(words[19], 32u);       // pixel format size
    EXPECT_EQ(words[20], 4u);        // FourCC flag
    EXPECT_EQ(words[27], 0x401008u); // caps
    EXPECT_EQ(words[28], 0u);        // caps2
    // Starts with the format; the second word is 3 for a flat image and 4 for the volume below,
    // and the fourth holds the 2 slices.
    const uint32_t extension[] = {28, 3, 0, 2, 0};
    for (uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(words[32 + i], extension[i]) << i;
    }

    CRefPtr<CCubeImage> cube = own(new CCubeImage("c", 4, 71, 1, 2));
    words = ddsWords(*cube, file);
    // Two cubes have 12 faces, and each 4 × 4 face is a single 8-byte block.
    EXPECT_EQ(file.size(), 4u + 124u + 20u + 12u * 8u);
    EXPECT_EQ(words[2], 0x000A1007u); // block-compressed flags
    EXPECT_EQ(words[5], 8u);          // row pitch of one block
    EXPECT_EQ(words[27], 0x1008u);    // several slices, one mip, cube
    EXPECT_EQ(words[28], 0xFE00u);
    EXPECT_EQ(words[32], 71u);
    EXPECT_EQ(words[34], 4u); // cube misc flag
    // The extension counts whole cubes, so it says 2 although the image has 12 slices.
    EXPECT_EQ(words[35], 2u); // cubes

    CRefPtr<C3DImage> volume = own(new C3DImage("v", 2, 2, 4, 87, nullptr, 1, 1));
    words = ddsWords(*volume, file);
    EXPECT_EQ(words[2], 0x0082100Fu);
    // The volume's depth goes into the header's depth word, which is 1 for the flat image.
    EXPECT_EQ(words[6], 4u);
    EXPECT_EQ(words[27], 0x1000u);
    EXPECT_EQ(words[28], 0x200000u);
    EXPECT_EQ(words[32], 0u); // a format the writer does not list
    EXPECT_EQ(words[33], 4u);

    CMemoryStream stream(64);
    expectImageRaise<CInvalidOperationException>([&] { image->serialize(stream, 5, 90); },
                                                 "Attempted to serialize an unsupported image format!\n");
    // Nothing has been written, so the file type is checked before the first byte goes out.
    EXPECT_EQ(stream.getSize(), 0u);
}
