#pragma once

#include "IKernel/Resources/Images/CImage.h"

namespace Orvane::Engine
{
    // A 2D image with array slices and mip levels.
    class C2DImage : public CImage
    {
    public:
        // A mip count above the full chain is clamped to it. Without pixels the block is zeroed. The location
        // (may be null) gets a reference of the image's own.
        C2DImage(const CNameTag& name, CResourceLocation* location, uint32_t width, uint32_t height, uint32_t format,
                 const void* pixels, uint32_t mipCount, uint32_t arraySize);
        // An image that comes from no location.
        C2DImage(const CNameTag& name, uint32_t width, uint32_t height, uint32_t format, const void* pixels,
                 uint32_t mipCount, uint32_t arraySize);
        // A copy of any 2D or cube image under another name.
        C2DImage(const CImage& source, const CNameTag& name);

        // Bytes of arraySize slices of mipCount levels (counting only the full chain); 0 for format 0.
        static uint32_t computeDataSize(uint32_t width, uint32_t height, uint32_t arraySize, uint32_t mipCount,
                                        uint32_t format);

        uint32_t getDataSize() const override;
        uint32_t getImageType() const override { return 0; }
        CImage* extractMips(uint32_t firstMip, const CNameTag& name) const override;
        // Halves a single-slice image with a 2 × 2 box; both dimensions must be even.
        virtual void downsample();

        // First byte of array slice `slice`.
        uint8_t* checkSlice(int32_t slice);
    };
} // namespace Orvane::Engine
