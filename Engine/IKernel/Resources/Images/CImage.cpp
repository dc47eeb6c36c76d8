/*
 * Holds the pixel storage behind the engine's images and the whole-image operations on it:
 * per-pixel edits, format conversion, resizing, mip building and writing to files. The layout of
 * the single block in m_data is never stored; listLevels and sliceBytes compute it from the
 * dimensions, format, level count and slice count. Where convert, resize or generateMips needs a
 * new block, it writes the kept pixels there, swaps it in with _swapData and then updates the
 * fields, so block and fields have to change together. Per-pixel edits run through forEachLevel
 * and cover every level of every slice.
 */
#include "IKernel/Resources/Images/CImage.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CStream.h"
#include "IKernel/Resources/Images/HalfPixelTables.h"
#include "IKernel/Resources/Images/ImageBMP.h"
#include "IKernel/Resources/Images/ImageFile.h"
#include "IKernel/Resources/Images/ImageTGA.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace Orvane::Engine
{
    namespace
    {
        using HalfPixels::HalfFormat;
        using HalfPixels::UnormByteFormat;

        // Offset, size and pixel count of every level of every slice.
        struct SLevel
        {
            // Counted from the start of the whole block, not of the slice.
            size_t m_offset;
            uint32_t m_width;
            uint32_t m_height;
            // At least 1, because listLevels raises a zero to 1; convert divides by it to get the
            // size of one depth plane.
            uint32_t m_depth;
            uint64_t m_bytes;
        };

        // Walks the slices in storage order and adds up level sizes, so each entry starts where
        // the one before it ends. At four bytes a pixel, a 4 × 4 image with three levels and two
        // slices has level sizes 64, 16 and 4, giving offsets 0, 64, 80 for slice 0 and 84, 148,
        // 164 for slice 1.
        std::vector<SLevel> listLevels(uint32_t width, uint32_t height, uint32_t depth, uint32_t format,
                                       uint32_t mipCount, uint32_t arraySize)
        {
            std::vector<SLevel> levels;
            levels.reserve(static_cast<size_t>(mipCount) * arraySize);
            uint64_t offset = 0;
            for (uint32_t slice = 0; slice < arraySize; ++slice)
            {
                // Every slice starts again from the full size. A zero counts as 1 so that a level
                // has at least one pixel.
                uint32_t w = width ? width : 1;
                uint32_t h = height ? height : 1;
                uint32_t d = depth ? depth : 1;
                for (uint32_t level = 0; level < mipCount; ++level)
                {
                    const uint64_t bytes = CPixelFormat::getLevelBytes64(w, h, d, format);
                    levels.push_back({static_cast<size_t>(offset), w, h, d, bytes});
                    offset += bytes;
                    // Each side halves, rounding down, and stops at 1 on its own: 8 × 2 goes to 4
                    // × 1, 2 × 1 and 1 × 1.
                    w = w > 1 ? w / 2 : 1;
                    h = h > 1 ? h / 2 : 1;
                    d = d > 1 ? d / 2 : 1;
                }
            }
            return levels;
        }

        // Adds up the level sizes of one slice without building a list. It must halve and clamp
        // exactly as listLevels does, or the slice strides from here would not meet the offsets
        // from there. With a mipCount below the full count the sum is also the offset of that
        // level, which is how _getLevelOffset uses it.
        uint64_t sliceBytes(uint32_t width, uint32_t height, uint32_t depth, uint32_t format, uint32_t mipCount)
        {
            uint64_t total = 0;
            width = width ? width : 1;
            height = height ? height : 1;
            depth = depth ? depth : 1;
            for (uint32_t level = 0; level < mipCount; ++level)
            {
                total += CPixelFormat::getLevelBytes64(width, height, depth, format);
                width = width > 1 ? width / 2 : 1;
                height = height > 1 ? height / 2 : 1;
                depth = depth > 1 ? depth / 2 : 1;
            }
            return total;
        }

        // Multiplies a slice count by a slice size. The test divides instead of multiplying, so it
        // cannot overflow itself: with a = 6 the largest b that passes is 715827882, giving
        // 4294967292, and one more would no longer fit in 32 bits. The test for zero guards the
        // division.
        uint64_t multiplyChecked(uint64_t a, uint64_t b)
        {
            if (a != 0 && b > std::numeric_limits<uint32_t>::max() / a)
            {
                // The largest 64-bit value stands in for the product, so an oversized request
                // meets the same limit check that _allocate makes.
                CPixelFormat::checkSize(std::numeric_limits<uint64_t>::max());
            }
            return a * b;
        }

    } // namespace

    // ---------------------------------------------------------------------------------------------------------
    // Image

    uint8_t* CImage::_allocate(uint64_t bytes)
    {
        // Checked as a 64-bit value, before the cast to size_t could cut it short on a 32-bit
        // platform.
        CPixelFormat::checkSize(bytes);
        // The nothrow form returns null on failure, which the test below turns into the engine's
        // own exception instead of std::bad_alloc.
        void* block = ::operator new(static_cast<size_t>(bytes), std::align_val_t(16), std::nothrow);
        if (block == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot allocate memory for image\n");
        }
        // An image built without pixels keeps these zeroes, and so do new mip levels until they
        // are filtered.
        std::memset(block, 0, static_cast<size_t>(bytes));
        return static_cast<uint8_t*>(block);
    }

    // The alignment must repeat the 16 given to operator new in _allocate; the two forms have to
    // match. Null is accepted, so an image without a block can be freed too.
    void CImage::_free(uint8_t* block)
    {
        if (block != nullptr)
        {
            ::operator delete(block, std::align_val_t(16));
        }
    }

    // Frees the old block first, so whatever the new block needs from it has to be copied before
    // this call, and the new block must not be the current one.
    void CImage::_swapData(uint8_t* block)
    {
        _free(m_data);
        m_data = block;
    }

    // Built on the first call, so it is ready even for an image constructed during static
    // initialisation.
    const CNameTag& CImage::getTypeTag()
    {
        static const CNameTag type("Image");
        return type;
    }

    // The caller passes dataSize because getDataSize is pure virtual here and the derived part
    // does not exist yet. It has to agree with the format, dimensions, levels and slices, since
    // later walks compute the layout from those. The checks and the allocation come before m_data
    // owns anything, so a throw here leaks no block. Null pixels leave the image zeroed.
    CImage::CImage(const CNameTag& name, CResourceLocation* location, uint32_t format, const void* pixels,
                   uint32_t width, uint32_t height, uint32_t dataSize, uint32_t mipCount, uint32_t arraySize)
        : CNamed(name, getTypeTag()), m_location(location), m_format(format), m_gamma(2.4f), m_mipCount(mipCount),
          m_arraySize(arraySize), m_width(width), m_height(height)
    {
        if (format == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Unknown pixel format\n");
        }
        if (dataSize == 0)
        {
            ORVANE_RAISE(CInternalErrorException, "An image cannot have 0 size!\n");
        }
        m_data = _allocate(dataSize);
        if (pixels != nullptr)
        {
            std::memcpy(m_data, pixels, dataSize);
        }
    }

    // Takes the size from the source, which is fully constructed and can answer getDataSize,
    // unlike the object being built. The pixels are duplicated, so later edits to one image leave
    // the other alone.
    CImage::CImage(const CImage& source, const CNameTag& name)
        : CNamed(name, getTypeTag()), m_location(source.m_location), m_format(source.m_format), m_gamma(source.m_gamma),
          m_mipCount(source.m_mipCount), m_arraySize(source.m_arraySize), m_width(source.m_width),
          m_height(source.m_height)
    {
        const uint32_t dataSize = source.getDataSize();
        if (dataSize == 0 || source.m_data == nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "An image cannot have 0 size!\n");
        }
        m_data = _allocate(dataSize);
        std::memcpy(m_data, source.m_data, dataSize);
    }

    CImage::~CImage()
    {
        _free(m_data);
        m_data = nullptr;
        m_location = nullptr;
    }

    void CImage::setLocation(CResourceLocation* location)
    {
        m_location = location;
    }

    // The block keeps its size here: the bytes have to follow the layout the image already has,
    // all levels and slices included. The size is tested before the copy, so a refused call leaves
    // the pixels as they were.
    void CImage::setData(uint32_t size, const void* bytes)
    {
        if (size == 0 || size != getDataSize())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid data size!\n");
        }
        std::memcpy(m_data, bytes, size);
    }

    // Both conditions are tested before anything is written, so after a raise this image still has
    // its pixels. Gamma, name and location are not copied.
    void CImage::copyData(const CImage& image)
    {
        if (image.getDataSize() != getDataSize() || image.m_format != m_format)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot copy image data of unmatching format/size\n");
        }
        std::memcpy(m_data, image.m_data, getDataSize());
    }

    namespace
    {
        // Calls the visitor once per level of each slice with the level's first byte and its pixel
        // count, so visitors index pixels from 0 within a level. Depth planes are included: a 4 ×
        // 4 × 2 level is passed as 32 pixels. Visitors edit in place and must not change the
        // image's size or format.
        template <typename Visitor>
        void forEachLevel(uint8_t* data, uint32_t width, uint32_t height, uint32_t depth, uint32_t format,
                          uint32_t mipCount, uint32_t arraySize, Visitor&& visitor)
        {
            for (const SLevel& level : listLevels(width, height, depth, format, mipCount, arraySize))
            {
                visitor(data + level.m_offset, static_cast<size_t>(level.m_width) * level.m_height * level.m_depth);
            }
        }
    } // namespace

    // Writes one alpha to the pixels of all levels, so the mips need no rebuild afterwards.
    void CImage::setAlpha(float alpha)
    {
        // Half pixels have a routine that takes a whole level at once; the loop below handles the
        // other formats pixel by pixel.
        if (m_format == HalfFormat)
        {
            forEachLevel(m_data, m_width, m_height, _getDepth(), m_format, m_mipCount, m_arraySize,
                         [&](uint8_t* level, size_t count) { HalfPixels::setAlpha(level, count, alpha); });
            return;
        }
        forEachLevel(m_data, m_width, m_height, _getDepth(), m_format, m_mipCount, m_arraySize,
                     [&](uint8_t* level, size_t count)
                     {
                         for (size_t i = 0; i < count; ++i)
                         {
                             SVec4DF value{0.0f, 0.0f, 0.0f, 0.0f};
                             // The alpha read here is overwritten on the next line, so the fill
                             // choice has no effect.
                             readPixel(level, m_format, i, TAlphaFill::One, value);
                             value.w = alpha;
                             writePixel(level, m_format, i, value);
                         }
                     });
    }

    // Moves R, G and B between linear and encoded values and writes alpha back as read. m_gamma
    // itself does not change, so going to another exponent takes a decode, a setGamma and an
    // encode in that order, as CImageManager::create2DArray does. The curves used in the loop
    // clamp their input, so a value above 1 is cut to 1.
    void CImage::applyGamma(bool encode)
    {
        const float gamma = m_gamma;
        if (m_format == HalfFormat)
        {
            forEachLevel(m_data, m_width, m_height, _getDepth(), m_format, m_mipCount, m_arraySize,
                         [&](uint8_t* level, size_t count) { HalfPixels::applyGamma(level, count, gamma, encode); });
            return;
        }
        forEachLevel(m_data, m_width, m_height, _getDepth(), m_format, m_mipCount, m_arraySize,
                     [&](uint8_t* level, size_t count)
                     {
                         for (size_t i = 0; i < count; ++i)
                         {
                             SVec4DF value{0.0f, 0.0f, 0.0f, 0.0f};
                             readPixel(level, m_format, i, TAlphaFill::One, value);
                             if (encode)
                             {
                                 value.x = encodeGammaCurve(value.x, gamma);
                                 value.y = encodeGammaCurve(value.y, gamma);
                                 value.z = encodeGammaCurve(value.z, gamma);
                             }
                             else
                             {
                                 value.x = decodeGammaCurve(value.x, gamma);
                                 value.y = decodeGammaCurve(value.y, gamma);
                                 value.z = decodeGammaCurve(value.z, gamma);
                             }
                             writePixel(level, m_format, i, value);
                         }
                     });
    }

    // Multiplies the values from readPixel channel by channel without calling the gamma curves: a
    // red of 0.5 under a colour of 0.5 becomes 0.25. Nothing is clamped here, so a product above 1
    // reaches writePixel as it is.
    void CImage::modulate(const SColorF& colour)
    {
        forEachLevel(m_data, m_width, m_height, _getDepth(), m_format, m_mipCount, m_arraySize,
                     [&](uint8_t* level, size_t count)
                     {
                         for (size_t i = 0; i < count; ++i)
                         {
                             SVec4DF value{0.0f, 0.0f, 0.0f, 0.0f};
                             readPixel(level, m_format, i, TAlphaFill::One, value);
                             value.x *= colour.r;
                             value.y *= colour.g;
                             value.z *= colour.b;
                             value.w *= colour.a;
                             writePixel(level, m_format, i, value);
                         }
                     });
    }

    // Takes the plain mean of the three channels, not a weighting by perceived brightness: (0.9,
    // 0.3, 0) becomes 0.4 in each, and pure green and pure blue both become about 0.33. Alpha is
    // written back as read.
    void CImage::toGreyscale()
    {
        forEachLevel(m_data, m_width, m_height, _getDepth(), m_format, m_mipCount, m_arraySize,
                     [&](uint8_t* level, size_t count)
                     {
                         for (size_t i = 0; i < count; ++i)
                         {
                             SVec4DF value{0.0f, 0.0f, 0.0f, 0.0f};
                             readPixel(level, m_format, i, TAlphaFill::One, value);
                             const float grey = (value.x + value.y + value.z) * 0.33333334f;
                             value.x = grey;
                             value.y = grey;
                             value.z = grey;
                             writePixel(level, m_format, i, value);
                         }
                     });
    }

    // Mirrors R, G and B around 0.5, so 0.25 becomes 0.75, and keeps alpha. A value above 1 turns
    // negative before it is written: 1.5 gives -0.5.
    void CImage::invert()
    {
        forEachLevel(m_data, m_width, m_height, _getDepth(), m_format, m_mipCount, m_arraySize,
                     [&](uint8_t* level, size_t count)
                     {
                         for (size_t i = 0; i < count; ++i)
                         {
                             SVec4DF value{0.0f, 0.0f, 0.0f, 0.0f};
                             readPixel(level, m_format, i, TAlphaFill::One, value);
                             value.x = 1.0f - value.x;
                             value.y = 1.0f - value.y;
                             value.z = 1.0f - value.z;
                             writePixel(level, m_format, i, value);
                         }
                     });
    }

    // Takes one of three routes: a new label for compatible formats, an in-place pass from half to
    // byte pixels, or a second block filled plane by plane. Dimensions, level count and slice
    // count stay the same on all of them. Only the last route uses alphaFill.
    void CImage::convert(uint32_t format, TAlphaFill alphaFill)
    {
        if (CPixelFormat::isCompatible(m_format, format))
        {
            m_format = format;
            return;
        }
        const uint32_t depth = _getDepth();
        const std::vector<SLevel> from = listLevels(m_width, m_height, depth, m_format, m_mipCount, m_arraySize);
        if (m_format == HalfFormat && format == UnormByteFormat)
        {
            // The levels lie one after the other in both formats and each byte pixel lands at or before the half
            // pixel it is made from: converted in place, with no new block to fault in.
            size_t pixels = 0;
            for (const SLevel& level : from)
            {
                // Counts the pixels of all slices and levels, so that a single call can convert
                // the whole block.
                pixels += static_cast<size_t>(level.m_width) * level.m_height * level.m_depth;
            }
            HalfPixels::toUnormBytes(m_data, m_data, pixels);
            m_format = format;
            return;
        }
        // Both lists come from the same dimensions, level count and slice count, so entry i is the
        // same level in each.
        const std::vector<SLevel> to = listLevels(m_width, m_height, depth, format, m_mipCount, m_arraySize);
        // Levels lie end to end, so the end of the last one is the size of the block.
        const uint64_t total = to.empty() ? 0 : to.back().m_offset + to.back().m_bytes;
        uint8_t* block = _allocate(total);
        try
        {
            for (size_t i = 0; i < from.size(); ++i)
            {
                // A volume level is its depth slices one after the other.
                const uint64_t fromSlice = from[i].m_bytes / from[i].m_depth;
                // A plane has its own size in each format, so source and destination step through
                // z with separate strides.
                const uint64_t toSlice = to[i].m_bytes / to[i].m_depth;
                for (uint32_t z = 0; z < from[i].m_depth; ++z)
                {
                    convertPixels(block + to[i].m_offset + z * toSlice, format,
                                  m_data + from[i].m_offset + z * fromSlice, m_format, from[i].m_width,
                                  from[i].m_height, alphaFill);
                }
            }
        }
        catch (...)
        {
            // m_data has not been touched at this point: after a throw the image still has its old
            // pixels and format.
            _free(block);
            throw;
        }
        _swapData(block);
        m_format = format;
    }

    // Resamples level 0 of each slice plane by plane; a volume keeps its depth. Smaller levels are
    // not resampled: with withMips they are rebuilt from the new level 0, without it the image
    // ends with one level. At an unchanged size the pixels stay, and without withMips the existing
    // mips survive as well.
    void CImage::resize(uint32_t width, uint32_t height, bool withMips, const SImageFilterSettings* settings)
    {
        if (width == m_width && height == m_height)
        {
            if (withMips)
            {
                generateMips(settings);
            }
            return;
        }
        if (width == 0 || height == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid image dimensions!\n");
        }
        const uint32_t depth = _getDepth();
        const bool volume = getImageType() == 1;
        // Depth counts towards the number of levels only for a volume; other images pass 0.
        const uint32_t mipCount = withMips ? CPixelFormat::getFullMipCount(width, height, volume ? depth : 0) : 1;
        // The strides span the full chain of a slice, so level 0 of slice s starts at s times the
        // stride in each block.
        const uint64_t newSlice = sliceBytes(width, height, depth, m_format, mipCount);
        const uint64_t oldSlice = sliceBytes(m_width, m_height, depth, m_format, m_mipCount);
        // Level 0 of a volume holds its z planes one after the other, each as large as a level of
        // depth 1.
        const uint64_t oldPlane = CPixelFormat::getLevelBytes64(m_width, m_height, 1, m_format);
        const uint64_t newPlane = CPixelFormat::getLevelBytes64(width, height, 1, m_format);
        uint8_t* block = _allocate(multiplyChecked(m_arraySize, newSlice));
        try
        {
            for (uint32_t slice = 0; slice < m_arraySize; ++slice)
            {
                for (uint32_t z = 0; z < depth; ++z)
                {
                    resizeSlice(block + slice * newSlice + z * newPlane, m_format,
                                m_data + slice * oldSlice + z * oldPlane, width, height, m_width, m_height, settings,
                                m_gamma);
                }
            }
        }
        catch (...)
        {
            _free(block);
            throw;
        }
        _swapData(block);
        // The fields have to describe the new block before generateMips runs, because it computes
        // its strides from them. It then finds mipCount already full and filters in place without
        // allocating again.
        m_mipCount = mipCount;
        m_width = width;
        m_height = height;
        if (withMips)
        {
            generateMips(settings);
        }
    }

    // Rebuilds levels 1 and up of every slice from that slice's level 0, whatever they held
    // before. A 256 × 64 image gets 9 levels, down to 1 × 1.
    void CImage::generateMips(const SImageFilterSettings* settings)
    {
        const uint32_t depth = _getDepth();
        const bool volume = getImageType() == 1;
        const uint32_t fullCount = CPixelFormat::getFullMipCount(m_width, m_height, volume ? depth : 0);
        const uint64_t fullSlice = sliceBytes(m_width, m_height, depth, m_format, fullCount);
        // A different level count moves the start of every slice after the first, so each level 0
        // is copied to its new place in a new block. With an equal count the old levels are simply
        // overwritten.
        if (fullCount != m_mipCount)
        {
            const uint64_t oldSlice = sliceBytes(m_width, m_height, depth, m_format, m_mipCount);
            const uint64_t levelZero = CPixelFormat::getLevelBytes64(m_width, m_height, depth, m_format);
            uint8_t* block = _allocate(multiplyChecked(m_arraySize, fullSlice));
            for (uint32_t slice = 0; slice < m_arraySize; ++slice)
            {
                std::memcpy(block + slice * fullSlice, m_data + slice * oldSlice, levelZero);
            }
            _swapData(block);
            m_mipCount = fullCount;
        }
        for (uint32_t slice = 0; slice < m_arraySize; ++slice)
        {
            uint8_t* start = m_data + slice * fullSlice;
            if (volume)
            {
                generateMipChain3D(start, m_format, m_width, m_height, depth, settings, m_gamma);
            }
            else
            {
                generateMipChain2D(start, m_format, m_width, m_height, settings, m_gamma);
            }
        }
    }

    // Relative to the start of a slice. At four bytes a pixel, level 2 of a 4 × 4 image begins at
    // 64 + 16 = 80.
    uint64_t CImage::_getLevelOffset(uint32_t firstMip) const
    {
        const uint32_t depth = _getDepth();
        return sliceBytes(m_width, m_height, depth, m_format, firstMip);
    }

    uint64_t CImage::_getSliceBytes() const
    {
        return sliceBytes(m_width, m_height, _getDepth(), m_format, m_mipCount);
    }

    // Resets both structures before filling them, so nothing the caller left there remains. The
    // fourCC announces the extension, which carries the pixel format and the slice count.
    void CImage::fillDDSHeader(SDDSHeader& header, SDDSHeaderDX10& extension) const
    {
        static const uint32_t writtenFormats[] = {2,  6,  10, 11, 13, 16, 17, 18, 28, 29, 31, 34,
                                                  40, 41, 42, 43, 45, 49, 54, 55, 56, 61, 71, 72,
                                                  74, 75, 77, 78, 80, 81, 83, 84, 95, 96, 98, 99};
        header = SDDSHeader();
        header.m_size = 124;
        header.m_flags = CPixelFormat::isCompressed(m_format) ? 0x000A1007u : 0x0002100Fu;
        header.m_height = m_height;
        header.m_width = m_width;
        header.m_pitchOrLinearSize = CPixelFormat::getRowPitch(m_width, m_format);
        header.m_depth = 1;
        header.m_mipCount = m_mipCount;
        header.m_formatSize = 32;
        header.m_formatFlags = 4;
        header.m_fourCC = 0x30315844; // "DX10"
        header.m_caps = 0x1000;
        // The second test overrides the first: several slices with one level give 0x1008, while
        // more than one level gives 0x401008 whatever the slice count.
        if (m_mipCount > 1 || m_arraySize > 1)
        {
            header.m_caps = 0x1008;
        }
        if (m_mipCount > 1)
        {
            header.m_caps = 0x401008;
        }
        extension = SDDSHeaderDX10();
        // A format outside the list leaves the extension's m_format at its default value.
        for (uint32_t format : writtenFormats)
        {
            if (format == m_format)
            {
                extension.m_format = format;
            }
        }
        extension.m_resourceDimension = 3;
        extension.m_arraySize = m_arraySize;
    }

    // The DDS branch writes the whole block, all levels and slices, behind a header from the
    // virtual fillDDSHeader, so a derived class controls how it is described. Only the JPEG writer
    // uses quality.
    void CImage::serialize(CStream& stream, uint32_t fileType, int32_t quality) const
    {
        // The BMP, TGA, PNG and JPEG writers take the top level of the first slice only.
        switch (static_cast<TImageFileType>(fileType))
        {
        case TImageFileType::Bmp:
            saveImageBMP(stream, m_format, m_data, m_width, m_height);
            break;
        case TImageFileType::Tga:
            saveImageTGA(getName(), stream, m_format, m_data, m_width, m_height);
            break;
        case TImageFileType::Png:
            saveImagePNG(stream, m_format, m_data, m_width, m_height, m_gamma);
            break;
        case TImageFileType::Jpeg:
            saveImageJPEG(getName(), stream, quality, m_format, m_data, m_width, m_height, m_gamma);
            break;
        case TImageFileType::Dds:
        {
            SDDSHeader header;
            SDDSHeaderDX10 extension;
            fillDDSHeader(header, extension);
            // One word of magic, 31 for the 124-byte header and 5 for the 20-byte extension make
            // 148 bytes before the pixels. The copies below use sizeof, so both structures must
            // keep exactly these sizes.
            uint32_t words[1 + 31 + 5];
            words[0] = 0x20534444; // "DDS "
            std::memcpy(&words[1], &header, sizeof(header));
            std::memcpy(&words[32], &extension, sizeof(extension));
            for (uint32_t word : words)
            {
                stream.writeUInt32(word);
            }
            stream.writeBytes(m_data, getDataSize());
            break;
        }
        default:
            ORVANE_RAISE(CInvalidOperationException, "Attempted to serialize an unsupported image format!\n");
        }
    }

    void CImage::saveToLocation(uint32_t fileType, int32_t quality)
    {
        if (!m_location)
        {
            return;
        }
        CRefPtr<CStream> stream = m_location->openStream();
        if (!stream)
        {
            return;
        }
        // Locations open their bytes for reading; writing into such a stream would be refused or dropped
        // part-way by the writers, so nothing is written and the reason is logged.
        if (!canWrite(stream->getAccess()))
        {
            const CString& name = getName().getString();
            logPrint("Image '%s' cannot be saved to its location: it opens for reading only\n", name.getBuffer());
            return;
        }
        serialize(*stream, fileType, quality);
    }

    void CImage::save(const CString& path, int32_t quality) const
    {
        saveImage(*this, path, quality);
    }
} // namespace Orvane::Engine
