#pragma once

#include "IKernel/Resources/Images/CImage.h"

namespace Orvane::Engine
{
    // A volume image: every level is its depth slices one after the other.
    class C3DImage : public CImage
    {
    public:
        // A mip count above the full chain is clamped to it. Without pixels the block is zeroed. The location
        // (may be null) gets a reference of the image's own.
        C3DImage(const CNameTag& name, CResourceLocation* location, uint32_t width, uint32_t height, uint32_t depth,
                 uint32_t format, const void* pixels, uint32_t mipCount, uint32_t arraySize);
        // A volume that comes from no location.
        C3DImage(const CNameTag& name, uint32_t width, uint32_t height, uint32_t depth, uint32_t format,
                 const void* pixels, uint32_t mipCount, uint32_t arraySize);
        C3DImage(const C3DImage& source, const CNameTag& name);

        // A depth of 0 counts as 1; 0 for format 0.
        static uint32_t computeDataSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t arraySize,
                                        uint32_t mipCount, uint32_t format);

        void fillDDSHeader(SDDSHeader& header, SDDSHeaderDX10& extension) const override;
        uint32_t getDataSize() const override;
        uint32_t getImageType() const override { return 1; }
        CImage* extractMips(uint32_t firstMip, const CNameTag& name) const override;

        uint32_t getDepth() const { return m_depth; }

    protected:
        uint32_t _getDepth() const override { return m_depth; }

        uint32_t m_depth = 1;
    };
} // namespace Orvane::Engine
