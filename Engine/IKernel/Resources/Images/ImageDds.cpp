/*
 * Turns a DDS stream into a 2D, volume or cube image. loadImageDDS checks the magic, reads the
 * header and, when the FourCC announces one, the extension, then picks the image class from the
 * flags. getDDSPixelFormat reduces the different ways of describing pixels to one format number,
 * with 0 for those it does not support. Pixel bytes go into the image as they stand in the file,
 * without decoding. Each path runs _checkDeclaredSize before it constructs an image, and the pixel
 * reads that follow rely on it.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CStream.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/C3DImage.h"
#include "IKernel/Resources/Images/CCubeImage.h"
#include "IKernel/Resources/Images/ImageFile.h"
#include "IKernel/Resources/Images/ImageFileCommon.h"
#include "IKernel/Types/CString.h"

#include <memory>

namespace Orvane::Engine
{
    namespace
    {
        // The first four bytes of the file as one little-endian number; a stream that starts
        // otherwise is left to the other readers.
        constexpr uint32_t DdsMagic = 0x20534444;
        // Equals _fourCC("DX10"), with 'D' (0x44) in the low byte and '0' (0x30) in the high one.
        // It announces an SDDSHeaderDX10 after the header.
        constexpr uint32_t FourCCDX10 = 0x30315844;
        // Counted in whole cubes for cube arrays: the check allows six times as many slices,
        // 12288, because a cube takes six.
        constexpr uint32_t MaxDdsSlices = 2048;

        // Packs four characters with the first in the lowest byte, the order in which a
        // little-endian read delivers them. The parameter takes only arrays of four characters
        // plus the terminator, and constexpr lets the result serve as a case label. Casting
        // through uint8_t keeps a negative char from filling the higher bits.
        constexpr uint32_t _fourCC(const char (&text)[5])
        {
            return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
                   static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
                   static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
                   static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
        }



        // A partly read record counts as a failure. The stream is not moved back; that is up to
        // the caller.
        bool _readRecord(CStream& stream, void* record, uint64_t size)
        {
            return stream.readBytes(record, size) == size;
        }

        // What the header declares must fit the limits and the bytes that follow before anything is
        // allocated for it.
        bool _checkDeclaredSize(const CNameTag& name, CStream& stream, uint32_t width, uint32_t height,
                                uint32_t depth, uint32_t format, uint32_t mipCount, uint64_t slices)
        {
            // Sizes are refused before the chain length is counted: from 2^31 up that count never ends.
            bool valid = width <= MaxImageFileDimension && height <= MaxImageFileDimension &&
                         depth <= MaxImageFileDimension && slices >= 1 && slices <= MaxDdsSlices * 6;
            if (valid)
            {
                // Counts the levels down to a single pixel from the largest side: for 256 x 64 x
                // 1, 256 >> 8 is 1 and 256 >> 9 is 0, so the file may declare at most 9 levels.
                uint32_t largest = width > height ? width : height;
                largest = largest > depth ? largest : depth;
                uint32_t fullChain = 1;
                while ((largest >> fullChain) != 0)
                {
                    ++fullChain;
                }
                valid = mipCount <= fullChain;
            }
            if (valid)
            {
                // Computed in 64 bits so that the total is compared with the limits before
                // anything narrows it. A size of 0 is refused, and so is one larger than what the
                // stream still holds, which is why the loaders can read their pixels in one go.
                const uint64_t bytes = CPixelFormat::getMipChainBytes64(width, height, depth, format, mipCount) * slices;
                valid = bytes != 0 && bytes <= MaxImageFileBytes && bytes <= stream.getBytesLeft();
            }
            if (!valid)
            {
                logPrint("Invalid or truncated DDS image %s: %ux%ux%u, %u mips, %llu slices\n", ImageFiles::nameText(name), width,
                         height, depth, mipCount, static_cast<unsigned long long>(slices));
            }
            return valid;
        }

        // Loads a cube or an array of cubes. With the extension, six faces for each cube are read
        // as one block; without it there is one cube, and caps2 tells which faces the file
        // contains. A refusal is logged and returns null, but a cube whose sides differ raises an
        // exception, so callers must expect both.
        CImage* _loadCube(const CNameTag& name, CResourceLocation* location, CStream& stream, const SDDSHeader& header,
                          const SDDSHeaderDX10& extension, bool hasExtension)
        {
            const uint32_t format = getDDSPixelFormat(header, extension, hasExtension);
            if (format == 0)
            {
                logPrint("Failed to load image %s due to unsupported pixel format: %d\n", ImageFiles::nameText(name), 0);
                return nullptr;
            }
            if (header.m_width != header.m_height)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid cube image dimensions\n");
            }
            const uint32_t mipCount = header.m_mipCount;
            if (hasExtension)
            {
                // Widened before the multiplication: in 32 bits an array size of 715827883 times 6
                // would wrap to 2 and pass the slice limit. An array size of 0 gives 0 slices,
                // which the check refuses.
                const uint64_t slices = static_cast<uint64_t>(extension.m_arraySize) * 6;
                if (!_checkDeclaredSize(name, stream, header.m_width, header.m_width, 1, format, mipCount, slices))
                {
                    return nullptr;
                }
                // The unique_ptr frees the image if the read raises; release hands it to the
                // caller once the read has returned.
                std::unique_ptr<CCubeImage> image(
                    new CCubeImage(name, location, header.m_width, format, mipCount, extension.m_arraySize));
                stream.readBytes(image->getPixels(), image->getDataSize());
                return image.release();
            }
            uint64_t faces = 0;
            // Bits 10 to 15 of caps2 stand for faces 0 to 5, so 0xFC00 counts six faces and 0x0C00
            // two. Only faces that are present are measured against the bytes left.
            for (uint32_t face = 0; face < 6; ++face)
            {
                faces += (header.m_caps2 >> (10 + face)) & 1;
            }
            if (!_checkDeclaredSize(name, stream, header.m_width, header.m_width, 1, format, mipCount,
                                    faces == 0 ? 1 : faces))
            {
                return nullptr;
            }
            std::unique_ptr<CCubeImage> image(new CCubeImage(name, location, header.m_width, format, mipCount, 1));
            // One face with its whole mip chain. It fits 32 bits because the check has held the
            // sum of the faces to MaxImageFileBytes.
            const uint32_t faceBytes = CPixelFormat::getMipChainBytes(header.m_width, header.m_width, format, mipCount);
            for (int32_t face = 0; face < 6; ++face)
            {
                // Present faces follow one another without gaps, so a missing face moves nothing
                // in the stream and its part of the image is not written here. The mask runs from
                // 0x400 for face 0 to 0x8000 for face 5, the same bits as counted above.
                if ((header.m_caps2 & (0x400u << face)) != 0)
                {
                    stream.readBytes(image->checkSlice(face), faceBytes);
                }
            }
            return image.release();
        }
    } // namespace

    // Tries three descriptions in order: the extension's own number, the FourCC, then the bit
    // count with the channel masks. A set FourCC flag settles the matter, since an unknown code
    // returns 0 instead of going on to the masks.
    uint32_t getDDSPixelFormat(const SDDSHeader& header, const SDDSHeaderDX10& extension, bool hasExtension)
    {
        if (hasExtension)
        {
            return extension.m_format;
        }
        if ((header.m_formatFlags & 0x4) != 0)
        {
            // The field can hold a small plain number as well as four packed characters, hence the
            // two kinds of label.
            switch (header.m_fourCC)
            {
            case 36: return 11;
            case 110: return 13;
            case 111: return 54;
            case 112: return 34;
            case 113: return 10;
            case 114: return 41;
            case 115: return 16;
            case 116: return 2;
            case _fourCC("DXT1"): return 71;
            // The result no longer tells these two apart: DXT2 and DXT3 both become 74, as DXT4
            // and DXT5 both become 77.
            case _fourCC("DXT2"):
            case _fourCC("DXT3"): return 74;
            case _fourCC("DXT4"):
            case _fourCC("DXT5"): return 77;
            case _fourCC("ATI1"):
            case _fourCC("BC4U"): return 80;
            case _fourCC("BC4S"): return 81;
            case _fourCC("ATI2"):
            case _fourCC("BC5U"): return 83;
            case _fourCC("BC5S"): return 84;
            case _fourCC("RGBG"): return 68;
            case _fourCC("GRGB"): return 69;
            default: return 0;
            }
        }
        const uint32_t r = header.m_redMask, g = header.m_greenMask, b = header.m_blueMask, a = header.m_alphaMask;
        // Masks must match exactly where they are compared. A 16-bit pixel with red 0xF800, green
        // 0x07E0, blue 0x001F and no alpha gives 85; the same masks with an alpha mask fit no case
        // and give 0.
        switch (header.m_bitCount)
        {
        case 1: return 66;
        case 8: return a != 0 ? 65 : 61;
        case 16:
            if (r == 0x7C00 && g == 0x03E0 && b == 0x001F && a == 0x8000)
            {
                return 86;
            }
            if (r == 0xF800 && g == 0x07E0 && b == 0x001F && a == 0)
            {
                return 85;
            }
            return 0;
        case 32:
            // Red in the lowest byte and alpha in the highest gives 28, the number that
            // ImageFiles::FormatRGBA8 names.
            if (r == 0x000000FF && g == 0x0000FF00 && b == 0x00FF0000 && a == 0xFF000000)
            {
                return 28;
            }
            // Two 16-bit channels already fill the pixel, so blue and alpha are not compared.
            if (r == 0x0000FFFF && g == 0xFFFF0000)
            {
                return 35;
            }
            if (r == 0x000003FF && g == 0x000FFC00 && b == 0x3FF00000)
            {
                return 24;
            }
            if (r == 0xFF000000 && g == 0x00FF0000 && b == 0x0000FF00 && a == 0x000000FF)
            {
                return 87;
            }
            if (r == 0xFF000000 && g == 0x00FF0000 && b == 0x0000FF00 && a == 0)
            {
                return 88;
            }
            return 0;
        default: return 0;
        }
    }

    // Seeks back only when the magic is absent or does not match. Later failures log and return
    // null with the stream wherever reading stopped, and a cube with unequal sides leaves through
    // the exception raised in _loadCube.
    CImage* loadImageDDS(const CNameTag& name, CResourceLocation* location, CStream& stream)
    {
        const uint64_t start = stream.getPosition();
        uint32_t magic = 0;
        if (!_readRecord(stream, &magic, 4) || magic != DdsMagic)
        {
            stream.setPosition(start);
            return nullptr;
        }
        SDDSHeader header;
        if (!_readRecord(stream, &header, sizeof(header)))
        {
            logPrint("Truncated DDS header in %s\n", ImageFiles::nameText(name));
            return nullptr;
        }
        if (header.m_width == 0 || header.m_height == 0)
        {
            logPrint("Invalid image size in %s: %dx%d\n", ImageFiles::nameText(name), static_cast<int>(header.m_width),
                     static_cast<int>(header.m_height));
            return nullptr;
        }
        // A header without a mip count still has its top level, and the sizes below are computed
        // from this field.
        if (header.m_mipCount == 0)
        {
            header.m_mipCount = 1;
        }
        SDDSHeaderDX10 extension;
        // Both the flag and the code are required. The extension stands between header and pixels,
        // so it must be read before a size is compared with the bytes left. Without it, its fields
        // must not be used.
        const bool hasExtension = (header.m_formatFlags & 0x4) != 0 && header.m_fourCC == FourCCDX10;
        if (hasExtension && !_readRecord(stream, &extension, sizeof(extension)))
        {
            logPrint("Truncated DDS header in %s\n", ImageFiles::nameText(name));
            return nullptr;
        }

        CImage* image = nullptr;
        // Either header can mark a cube. This test comes first, so a file also flagged as a volume
        // is loaded as a cube.
        if ((header.m_caps2 & 0x200) != 0 || (hasExtension && (extension.m_miscFlags & 0x4) != 0))
        {
            image = _loadCube(name, location, stream, header, extension, hasExtension);
        }
        else
        {
            const uint32_t format = getDDSPixelFormat(header, extension, hasExtension);
            if (format == 0)
            {
                logPrint("Failed to load image %s due to unsupported pixel format: %d\n", ImageFiles::nameText(name), 0);
                return nullptr;
            }
            // The depth field is looked at only for volumes, so a depth left in the header of a
            // flat image has no effect.
            if ((header.m_caps2 & 0x200000) != 0 || (header.m_flags & 0x800000) != 0)
            {
                // Zero slices would fail the check, so an array size of 0 counts as 1 here; a
                // depth of 0 is raised in the same way.
                uint32_t slices = hasExtension ? extension.m_arraySize : 1;
                slices = slices == 0 ? 1 : slices;
                const uint32_t depth = header.m_depth == 0 ? 1 : header.m_depth;
                if (!_checkDeclaredSize(name, stream, header.m_width, header.m_height, depth, format,
                                        header.m_mipCount, slices))
                {
                    return nullptr;
                }
                std::unique_ptr<C3DImage> volume(new C3DImage(name, location, header.m_width, header.m_height, depth,
                                                              format, nullptr, header.m_mipCount, slices));
                stream.readBytes(volume->getPixels(), volume->getDataSize());
                image = volume.release();
            }
            else
            {
                const uint32_t slices = hasExtension ? extension.m_arraySize : 1;
                if (!_checkDeclaredSize(name, stream, header.m_width, header.m_height, 1, format, header.m_mipCount,
                                        slices))
                {
                    return nullptr;
                }
                std::unique_ptr<C2DImage> flat(new C2DImage(name, location, header.m_width, header.m_height, format,
                                                            nullptr, header.m_mipCount, slices));
                stream.readBytes(flat->getPixels(), flat->getDataSize());
                image = flat.release();
            }
        }
        // Format 29 keeps the gamma its constructor gave it; all others are marked as linear. The
        // null test covers a cube that was refused.
        if (image != nullptr && image->getFormat() != 29)
        {
            image->setGamma(1.0f);
        }
        return image;
    }
} // namespace Orvane::Engine
