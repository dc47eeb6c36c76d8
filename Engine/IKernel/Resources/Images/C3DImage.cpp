/*
 * Sizes, copies and describes volume images, whose depth shrinks along with width and height from
 * level to level. The sizing constructor and getDataSize share computeDataSize, which has to agree
 * with clampMipCount on how depth is counted. extractMips copies the tail of every slice's mip
 * chain into a new volume, and fillDDSHeader adds the volume's own fields to what the base class
 * writes.
 */
#include "IKernel/Resources/Images/C3DImage.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CUnknownResourceLocation.h"

#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        // Depth takes part in the full count, so a volume can have more levels than its width and
        // height alone would give. A depth of 0 counts as 1 because the constructor calls this
        // before it rejects 0.
        uint32_t clampMipCount(uint32_t mipCount, uint32_t width, uint32_t height, uint32_t depth)
        {
            const uint32_t full = CPixelFormat::getFullMipCount(width, height, depth ? depth : 1);
            return mipCount < full ? mipCount : full;
        }
    } // namespace

    C3DImage::C3DImage(const CNameTag& name, uint32_t width, uint32_t height, uint32_t depth, uint32_t format,
                       const void* pixels, uint32_t mipCount, uint32_t arraySize)
        : C3DImage(name, nullptr, width, height, depth, format, pixels, mipCount, arraySize)
    {
    }

    C3DImage::C3DImage(const CNameTag& name, CResourceLocation* location, uint32_t width, uint32_t height,
                       uint32_t depth, uint32_t format, const void* pixels, uint32_t mipCount, uint32_t arraySize)
        : CImage(name, location, format, pixels, width, height,
                 computeDataSize(width, height, depth, arraySize, mipCount, format),
                 clampMipCount(mipCount, width, height, depth), arraySize)
    {
        // The base is already built at this point, with 0 sized as 1. Raising here ends
        // construction, and C++ then destroys the finished base part.
        if (depth == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid depth for volume texture!\n");
        }
        m_depth = depth;
    }

    // Depth lives in this class, not in the base, so it is copied separately; that is why the
    // source must be a C3DImage.
    C3DImage::C3DImage(const C3DImage& source, const CNameTag& name) : CImage(source, name), m_depth(source.m_depth) {}

    uint32_t C3DImage::computeDataSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t arraySize,
                                       uint32_t mipCount, uint32_t format)
    {
        if (format == 0 || width == 0 || height == 0 || arraySize == 0)
        {
            return 0;
        }
        depth = depth ? depth : 1;
        const uint64_t slice = CPixelFormat::getMipChainBytes64(width, height, depth, format,
                                                                clampMipCount(mipCount, width, height, depth));
        // The multiplication is done only when the slice fits 32 bits, so the 64-bit product
        // cannot wrap before checkSize sees it.
        return CPixelFormat::checkSize(slice > 0xFFFFFFFFull ? slice : slice * arraySize);
    }

    uint32_t C3DImage::getDataSize() const
    {
        return computeDataSize(m_width, m_height, m_depth, m_arraySize, m_mipCount, m_format);
    }

    CImage* C3DImage::extractMips(uint32_t firstMip, const CNameTag& name) const
    {
        if (firstMip >= m_mipCount)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid mip index!\n");
        }
        C3DImage* result;
        if (firstMip == 0)
        {
            result = new C3DImage(*this, name);
        }
        else
        {
            uint32_t width = m_width;
            uint32_t height = m_height;
            uint32_t depth = m_depth;
            for (uint32_t level = 0; level < firstMip; ++level)
            {
                width = width > 1 ? width / 2 : 1;
                height = height > 1 ? height / 2 : 1;
                // All three dimensions halve together and each stops at 1: 8 × 4 × 4 with firstMip
                // 2 becomes 4 × 2 × 2, then 2 × 1 × 1.
                depth = depth > 1 ? depth / 2 : 1;
            }
            result = new C3DImage(name, CUnknownResourceLocation::getInstance(), width, height, depth, m_format,
                                  nullptr, m_mipCount - firstMip, m_arraySize);
            const uint64_t offset = _getLevelOffset(firstMip);
            const uint64_t sourceSlice = _getSliceBytes();
            const uint64_t resultSlice = result->_getSliceBytes();
            for (uint32_t slice = 0; slice < m_arraySize; ++slice)
            {
                // The result's chain begins at firstMip, so one copy per slice brings over all
                // remaining levels with their depth slices.
                std::memcpy(result->m_data + slice * resultSlice, m_data + slice * sourceSlice + offset, resultSlice);
            }
        }
        if (getManager() != nullptr)
        {
            result->setManager(getManager());
        }
        return result;
    }

    void C3DImage::fillDDSHeader(SDDSHeader& header, SDDSHeaderDX10& extension) const
    {
        // The base goes first: the flags below are added to the ones it set, and the resource
        // dimension must be the last value written.
        CImage::fillDDSHeader(header, extension);
        header.m_flags |= 0x800000;
        header.m_depth = m_depth;
        header.m_caps2 |= 0x200000;
        extension.m_resourceDimension = 4;
    }
} // namespace Orvane::Engine
