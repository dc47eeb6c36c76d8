#pragma once

#include "IKernel/Resources/Images/CImage.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CResourceLocation;
    class CStream;
    class CString;

    // Every reader takes the new image's name, the location the bytes come from and a stream at the
    // first byte of the file. It returns a new image (count 1, owned by the caller) or null; a reader
    // that does not recognise its signature seeks back and returns null without logging.
    using TImageReader = CImage* (*)(const CNameTag& name, CResourceLocation* location, CStream& stream);

    CImage* loadImageDDS(const CNameTag& name, CResourceLocation* location, CStream& stream);
    CImage* loadImagePNG(const CNameTag& name, CResourceLocation* location, CStream& stream);
    CImage* loadImageJPEG(const CNameTag& name, CResourceLocation* location, CStream& stream);

    // The readers in the order they are offered a stream; null entries are formats not built yet.
    const TImageReader* getImageReaders(uint32_t& count);

    // Offers the stream to every reader in turn; null when the stream is null or no reader knows it.
    CImage* deserializeImage(const CNameTag& name, CResourceLocation* location, CStream* stream);
    // Reads the image from a stream opened on the location (may be null); as deserializeImage.
    CImage* loadImageFile(const CNameTag& name, CResourceLocation* location);

    // Writes the image as file kind `kind` (TImageFileType): CImage::serialize.
    void serializeImage(const CImage& image, CStream& stream, uint32_t kind, int32_t quality);
    // Picks the kind from the path's lower-case extension; an unknown one logs and leaves the file alone.
    // Returns whether the image was written.
    bool saveImage(const CImage& image, const CString& path, int32_t quality);
    // The file kind of a lower-case extension without its dot, or -1.
    int32_t getImageFileTypeForExtension(const CString& extension);

    // The DDS pieces.
    uint32_t getDDSPixelFormat(const SDDSHeader& header, const SDDSHeaderDX10& extension, bool hasExtension);

    // PNG and JPEG writers: the first level of the first slice of `pixels`, `width` x `height` pixels.
    void saveImagePNG(CStream& stream, uint32_t format, const void* pixels, uint32_t width, uint32_t height,
                      float gamma);
    void saveImageJPEG(const CNameTag& name, CStream& stream, int32_t quality, uint32_t format, const void* pixels,
                       uint32_t width, uint32_t height, float gamma);
    // A converted copy (free with delete[]) of the pixels for the PNG writer, or null when `format` is
    // written as it is; `outFormat` is the format of what is to be written.
    uint8_t* prepareImageForPNG(uint32_t format, const void* pixels, uint32_t width, uint32_t height,
                                uint32_t& outFormat);

    // Limits on what a file may declare before anything is allocated for it.
    constexpr uint32_t MaxImageFileDimension = 32768;
    constexpr uint64_t MaxImageFileBytes = 0xFFFFFFFFull;
} // namespace Orvane::Engine
