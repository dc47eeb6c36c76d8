#pragma once

#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Maths/SColorF.h"
#include "IKernel/Patterns/CNamed.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CResourceLocation.h"
#include "IKernel/Resources/Images/CPixelFormat.h"
#include "IKernel/Resources/Images/NvFilter.h"
#include "IKernel/Resources/Images/SDDSHeader.h"
#include "IKernel/Types/CNameTag.h"

#include <cstddef>
#include <cstdint>

namespace Orvane::Engine
{
    class CStream;
    class CString;

    enum class TImageFileType : uint32_t
    {
        Bmp = 0,
        Tga = 1,
        Png = 2,
        Jpeg = 3,
        Dds = 4,
    };

    // A named block of pixels in memory: slice after slice, each slice its mip chain from level 0, in one
    // pixel format (a DXGI_FORMAT number). The block is one 16-byte aligned allocation owned by the image.
    // Images are named resources of the type "Image"; the location (may be null) is where the image came from.
    class CImage : public CNamed
    {
    public:
        CImage(const CNameTag& name, CResourceLocation* location, uint32_t format, const void* pixels, uint32_t width,
               uint32_t height, uint32_t dataSize, uint32_t mipCount, uint32_t arraySize);
        // A copy of the source's pixels, dimensions, gamma and location under another name.
        CImage(const CImage& source, const CNameTag& name);
        CImage(const CImage&) = delete;
        CImage& operator=(const CImage&) = delete;
        ~CImage() override;

        // The DDS header and extension of this image.
        virtual void fillDDSHeader(SDDSHeader& header, SDDSHeaderDX10& extension) const;
        virtual uint32_t getDataSize() const = 0;
        // Writes the image into the stream as a file of the type (TImageFileType values 0 to 4).
        virtual void serialize(CStream& stream, uint32_t fileType, int32_t quality) const;
        // Writes the image into a stream opened on its location; nothing when no stream can be had there, and
        // nothing but a log line when the stream only reads.
        virtual void saveToLocation(uint32_t fileType, int32_t quality);
        // Writes the image to a file whose kind follows from the lower-case extension of the path (aliases
        // already resolved). An unknown extension is logged and leaves the file alone.
        virtual void save(const CString& path, int32_t quality) const;
        // Copies size bytes into the pixel block; size must be the data size.
        virtual void setData(uint32_t size, const void* bytes);
        // Copies the other image's pixels; both must have the same data size and format.
        virtual void copyData(const CImage& image);
        virtual void convert(uint32_t format, TAlphaFill alphaFill);
        // encode true applies the encoding curve of m_gamma to R, G, B; false the decoding curve.
        virtual void applyGamma(bool encode);
        virtual void modulate(const SColorF& colour);
        virtual void toGreyscale();
        virtual void invert();
        virtual void resize(uint32_t width, uint32_t height, bool withMips, const SImageFilterSettings* settings);
        virtual void generateMips(const SImageFilterSettings* settings);
        // 0 for 2D, 1 for volume, 2 for cube.
        virtual uint32_t getImageType() const = 0;
        // A new image (one reference for the caller) holding levels firstMip and on, registered with this
        // image's manager.
        virtual CImage* extractMips(uint32_t firstMip, const CNameTag& name) const = 0;
        virtual void setAlpha(float alpha);

        // The name tag of the "Image" resource type.
        static const CNameTag& getTypeTag();

        CResourceLocation* getLocation() const { return m_location.get(); }
        void setLocation(CResourceLocation* location);
        uint8_t* getPixels() { return m_data; }
        const uint8_t* getPixels() const { return m_data; }
        uint32_t getFormat() const { return m_format; }
        float getGamma() const { return m_gamma; }
        void setGamma(float gamma) { m_gamma = gamma; }
        uint32_t getMipCount() const { return m_mipCount; }
        uint32_t getArraySize() const { return m_arraySize; }
        uint32_t getWidth() const { return m_width; }
        uint32_t getHeight() const { return m_height; }

        // The pixel path: pixel `index` of a buffer of `format` as R, G, B, A floats.
        static void readPixel(const void* buffer, uint32_t format, size_t index, TAlphaFill alphaFill, SVec4DF& out);
        static void writePixel(void* buffer, uint32_t format, size_t index, const SVec4DF& value);
        // Converts one level of width × height pixels.
        static void convertPixels(void* destination, uint32_t destinationFormat, const void* source,
                                  uint32_t sourceFormat, uint32_t width, uint32_t height, TAlphaFill alphaFill);
        // The filter of the settings (Kaiser without settings); the caller deletes it.
        static Filter* createFilter(const SImageFilterSettings* settings);

    protected:
        // A zeroed, 16-byte aligned block; throws CInvalidOperationException when it cannot be had.
        static uint8_t* _allocate(uint64_t bytes);
        static void _free(uint8_t* block);
        // Replaces the pixel block (the old one is freed).
        void _swapData(uint8_t* block);

        // Depth of level 0: 1 for 2D and cube images.
        virtual uint32_t _getDepth() const { return 1; }
        // Bytes of the levels before firstMip in one slice, and of one whole slice.
        uint64_t _getLevelOffset(uint32_t firstMip) const;
        uint64_t _getSliceBytes() const;

        uint8_t* m_data = nullptr;
        CRefPtr<CResourceLocation> m_location;
        uint32_t m_format = 0;
        float m_gamma = 2.4f;
        uint32_t m_mipCount = 0;
        uint32_t m_arraySize = 0;
        uint32_t m_width = 0;
        uint32_t m_height = 0;
    };

    // sRGB-shaped transfer curves with exponent gamma (2.4 gives the sRGB functions); x is clamped to [0, 1].
    float decodeGammaCurve(float x, float gamma);
    float encodeGammaCurve(float x, float gamma);

    // Finishes one filtered value: renormalises normal maps, else gamma-encodes R, G, B unless gamma is 1.
    // linearOut (may be null) receives the value to filter the next mip level from.
    SVec4DF finishResampledPixel(const SVec4DF& value, bool normalMap, float gamma, uint32_t format,
                                 SVec4DF* linearOut);
    // Resamples linear float4 values into pixels of `format` (2D work on the thread pool).
    void resampleImage(void* destination, uint32_t format, const SVec4DF* source, uint32_t destinationWidth,
                       uint32_t destinationHeight, uint32_t sourceWidth, uint32_t sourceHeight,
                       const SImageFilterSettings* settings, float gamma, SVec4DF* destinationLinear);
    // Volumes, on the calling thread.
    void resampleImage3D(void* destination, uint32_t format, const SVec4DF* source, uint32_t destinationWidth,
                         uint32_t destinationHeight, uint32_t sourceWidth, uint32_t sourceHeight,
                         uint32_t destinationDepth, uint32_t sourceDepth, const SImageFilterSettings* settings,
                         float gamma, SVec4DF* destinationLinear);
    // Level 0 of a slice into a new size.
    void resizeSlice(void* destination, uint32_t format, const void* sourcePixels, uint32_t destinationWidth,
                     uint32_t destinationHeight, uint32_t sourceWidth, uint32_t sourceHeight,
                     const SImageFilterSettings* settings, float gamma);
    // Levels 1 and on of one slice (its full chain) from its level 0.
    void generateMipChain2D(void* slice, uint32_t format, uint32_t width, uint32_t height,
                            const SImageFilterSettings* settings, float gamma);
    void generateMipChain3D(void* slice, uint32_t format, uint32_t width, uint32_t height, uint32_t depth,
                            const SImageFilterSettings* settings, float gamma);
} // namespace Orvane::Engine
