/*
 * Lays out and reworks pixel blocks in which each array slice holds its whole mip chain, one slice
 * after another. The sizing constructors and getDataSize share computeDataSize, so the block size
 * follows from dimensions, level count, slice count and format alone. extractMips builds a new
 * image from the tail of each chain and leaves the source untouched. downsample instead replaces
 * the image's own block, so it has to bring the size fields in line with the new pixels.
 */
#include "IKernel/Resources/Images/C2DImage.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CUnknownResourceLocation.h"

#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        // The smaller count wins: a request of 10 for an 8 × 8 image, whose chain is 8, 4, 2, 1,
        // gives 4. A count of 0 stays 0.
        uint32_t clampMipCount(uint32_t mipCount, uint32_t width, uint32_t height)
        {
            const uint32_t full = CPixelFormat::getFullMipCount(width, height, 0);
            return mipCount < full ? mipCount : full;
        }
    } // namespace

    // The size comes from a static method because it is needed before the base exists. Both
    // arguments start from the raw mip count and clamp it the same way, so the block and the
    // stored level count agree.
    C2DImage::C2DImage(const CNameTag& name, CResourceLocation* location, uint32_t width, uint32_t height,
                       uint32_t format, const void* pixels, uint32_t mipCount, uint32_t arraySize)
        : CImage(name, location, format, pixels, width, height,
                 computeDataSize(width, height, arraySize, mipCount, format), clampMipCount(mipCount, width, height),
                 arraySize)
    {
    }

    C2DImage::C2DImage(const CNameTag& name, uint32_t width, uint32_t height, uint32_t format, const void* pixels,
                       uint32_t mipCount, uint32_t arraySize)
        : C2DImage(name, nullptr, width, height, format, pixels, mipCount, arraySize)
    {
    }

    C2DImage::C2DImage(const CImage& source, const CNameTag& name) : CImage(source, name) {}

    uint32_t C2DImage::computeDataSize(uint32_t width, uint32_t height, uint32_t arraySize, uint32_t mipCount,
                                       uint32_t format)
    {
        if (format == 0 || width == 0 || height == 0 || arraySize == 0)
        {
            return 0;
        }
        // A slice beyond 32 bits goes to checkSize as it is; below that, the product of two 32-bit
        // factors cannot overflow 64 bits.
        const uint64_t slice =
            CPixelFormat::getMipChainBytes64(width, height, 0, format, clampMipCount(mipCount, width, height));
        return CPixelFormat::checkSize(slice > 0xFFFFFFFFull ? slice : slice * arraySize);
    }

    uint32_t C2DImage::getDataSize() const
    {
        return computeDataSize(m_width, m_height, m_arraySize, m_mipCount, m_format);
    }

    CImage* C2DImage::extractMips(uint32_t firstMip, const CNameTag& name) const
    {
        if (firstMip >= m_mipCount)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid mip index!\n");
        }
        C2DImage* result;
        if (firstMip == 0)
        {
            result = new C2DImage(*this, name);
        }
        else
        {
            uint32_t width = m_width;
            uint32_t height = m_height;
            for (uint32_t level = 0; level < firstMip; ++level)
            {
                // Halving rounds down and stops at 1: 8 × 2 with firstMip 2 becomes 4 × 1, then 2
                // × 1.
                width = width > 1 ? width / 2 : 1;
                height = height > 1 ? height / 2 : 1;
            }
            result = new C2DImage(name, CUnknownResourceLocation::getInstance(), width, height, m_format, nullptr,
                                  m_mipCount - firstMip, m_arraySize);
            // The wanted levels are the tail of each source slice, not one run in the block. Each
            // side therefore advances by its own slice size, and the offset applies anew in every
            // slice.
            const uint64_t offset = _getLevelOffset(firstMip);
            const uint64_t sourceSlice = _getSliceBytes();
            const uint64_t resultSlice = result->_getSliceBytes();
            for (uint32_t slice = 0; slice < m_arraySize; ++slice)
            {
                std::memcpy(result->m_data + slice * resultSlice, m_data + slice * sourceSlice + offset, resultSlice);
            }
        }
        if (getManager() != nullptr)
        {
            result->setManager(getManager());
        }
        return result;
    }

    void C2DImage::downsample()
    {
        if ((m_width & 1) != 0 || (m_height & 1) != 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Odd dimensions not supported when downsampling\n");
        }
        if (m_arraySize != 1)
        {
            ORVANE_RAISE(CInvalidOperationException, "Array of images not supported when downsampling yet\n");
        }
        const uint32_t width = m_width / 2;
        const uint32_t height = m_height / 2;
        uint8_t* block = _allocate(CPixelFormat::getLevelBytes64(width, height, 1, m_format));
        try
        {
            for (uint32_t y = 0; y < height; ++y)
            {
                for (uint32_t x = 0; x < width; ++x)
                {
                    SVec4DF sum{0.0f, 0.0f, 0.0f, 0.0f};
                    for (uint32_t dy = 0; dy < 2; ++dy)
                    {
                        for (uint32_t dx = 0; dx < 2; ++dx)
                        {
                            SVec4DF value{0.0f, 0.0f, 0.0f, 0.0f};
                            // In a source 4 pixels wide, result pixel (1, 0) averages indices 2,
                            // 3, 6 and 7. The row stride is m_width, so that field must keep its
                            // old value until the loops end.
                            readPixel(m_data, m_format, static_cast<size_t>(2 * y + dy) * m_width + 2 * x + dx,
                                      TAlphaFill::One, value);
                            sum.x += value.x;
                            sum.y += value.y;
                            sum.z += value.z;
                            sum.w += value.w;
                        }
                    }
                    const SVec4DF mean{sum.x * 0.25f, sum.y * 0.25f, sum.z * 0.25f, sum.w * 0.25f};
                    writePixel(block, m_format, static_cast<size_t>(y) * width + x, mean);
                }
            }
        }
        catch (...)
        {
            // The image does not hold the new block yet, so it is freed here; the old pixels and
            // dimensions stay in place.
            _free(block);
            throw;
        }
        _swapData(block);
        m_width = width;
        m_height = height;
        // Only the top level was computed, so any lower levels the image had are dropped.
        m_mipCount = 1;
    }

    uint8_t* C2DImage::checkSlice(int32_t slice)
    {
        // The sign is tested before the cast, which would turn -1 into 4294967295. An image
        // without levels has no first byte to hand out.
        if (m_mipCount == 0 || slice < 0 || static_cast<uint32_t>(slice) >= m_arraySize)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid image slice!\n");
        }
        return m_data + static_cast<size_t>(slice) * _getSliceBytes();
    }
} // namespace Orvane::Engine
