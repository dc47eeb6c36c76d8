#pragma once

#include "IKernel/Resources/Images/C2DImage.h"

namespace Orvane::Engine
{
    // A 2D image whose slices are cube faces, six per cube in the order +X, -X, +Y, -Y, +Z, -Z.
    class CCubeImage : public C2DImage
    {
    public:
        // size × size faces, 6 × cubeCount slices, zeroed; the faces are written afterwards.
        CCubeImage(const CNameTag& name, CResourceLocation* location, uint32_t size, uint32_t format,
                   uint32_t mipCount, uint32_t cubeCount);
        CCubeImage(const CNameTag& name, uint32_t size, uint32_t format, uint32_t mipCount, uint32_t cubeCount);

        void fillDDSHeader(SDDSHeader& header, SDDSHeaderDX10& extension) const override;
        uint32_t getImageType() const override { return 2; }

        // Replaces the pixel block by one with the full mip chain of every face, each texel the mean of the 3 × 3
        // texels around its position on the level above, read across cube edges. No gamma conversion.
        void generateSeamlessMips();

        // faces: six n × n float4 arrays side by side. The 3 × 3 mean at the normalised position (u, v).
        static SVec4DF sampleBox3x3(uint32_t face, const SVec4DF* faces, int32_t n, float u, float v);
        // The texel at (x, y), which may lie up to one face width outside the face.
        static SVec4DF fetchTexel(uint32_t face, const SVec4DF* faces, int32_t n, int32_t x, int32_t y);
    };
} // namespace Orvane::Engine
