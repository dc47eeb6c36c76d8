/*
 * Reads TGA images into four-byte RGBA pixels and writes pixels back as run-length TGA.
 * loadImageTGA parses the header, skips the id field and picks a reader by image type; the reader
 * checks the header, has readPixelData fetch the plain or run-length data, and only then creates
 * the image and converts it row by row. These steps share one stream position, so they must run in
 * file order, and a failed load puts it back where it began. saveImageTGA goes the other way: it
 * builds the rows, an extension area and a footer in memory before writing to the stream.
 */
#include "IKernel/Resources/Images/ImageTGA.h"
#include "IKernel/Resources/Images/ImageFileCommon.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CBufferedStream.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/System/CTimer.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

namespace Orvane::Engine
{
    namespace
    {
        constexpr uint32_t kFormatRGBA8Srgb = 29;
        constexpr uint32_t kExtensionAreaSize = 495;

        // Gives the bytes that one stored pixel or index takes; 15-bit values still fill two
        // bytes. Zero marks an unsupported depth, and callers must refuse it before reading data,
        // since decodeTGARLE raises an exception for a size of zero.
        uint32_t bytesPerPixelOf(uint32_t depth)
        {
            switch (depth)
            {
            case 8:
                return 1;
            case 15:
            case 16:
                return 2;
            case 24:
                return 3;
            case 32:
                return 4;
            default:
                return 0;
            }
        }

        // The comparison is enough because loadImageTGA lets through only types 1 to 3 and 9 to
        // 11, where the upper three are the run-length forms of the lower three.
        bool isRunLength(const STGAHeader& header)
        {
            return header.imageType >= 9;
        }


        // A little-endian 16-bit word of 5-bit channels, red in bits 10 to 14, as opaque RGBA.
        void unpack16(const uint8_t* source, uint8_t* destination)
        {
            // The low byte comes first: bytes 00 7C give the word 0x7C00, whose red field is 31
            // and whose green and blue are 0. Bit 15 is ignored.
            const uint32_t word = source[0] | (source[1] << 8);
            destination[0] = ImageFiles::widen5((word >> 10) & 31);
            destination[1] = ImageFiles::widen5((word >> 5) & 31);
            destination[2] = ImageFiles::widen5(word & 31);
            destination[3] = 255;
        }

        // One stored colour (2, 3 or 4 bytes, blue first) as RGBA.
        void unpackColor(const uint8_t* source, uint32_t bytes, uint8_t* destination)
        {
            if (bytes == 2)
            {
                unpack16(source, destination);
                return;
            }
            destination[0] = source[2];
            destination[1] = source[1];
            destination[2] = source[0];
            // Only four-byte colours carry an alpha; three-byte ones become opaque.
            destination[3] = bytes == 4 ? source[3] : 255;
        }

        // Builds the value byte by byte, so the result is the same on any host byte order: bytes
        // 34 12 read as 0x1234. At most four bytes fit the result.
        uint32_t readLittleEndian(const uint8_t* source, uint32_t bytes)
        {
            uint32_t value = 0;
            for (uint32_t i = 0; i < bytes; ++i)
            {
                value |= static_cast<uint32_t>(source[i]) << (8 * i);
            }
            return value;
        }

        // The image row that file row `fileRow` fills.
        uint32_t imageRowOf(const STGAHeader& header, uint32_t fileRow)
        {
            // With bit 0x20 set the file starts at the top row and rows map straight across.
            // Otherwise it starts at the bottom: in an image 4 rows high, file row 0 fills image
            // row 3. The height must not be zero, which loadImageTGA has already ruled out.
            return (header.descriptor & 0x20) != 0 ? fileRow : header.height - 1u - fileRow;
        }

        // The stored pixels or indices of the image, plain or run-length; null after logging when the file is
        // too short or the image too large.
        std::unique_ptr<uint8_t[]> readPixelData(const CNameTag& name, CStream& stream, const STGAHeader& header,
                                                 uint32_t bytesPerPixel)
        {
            // Widened before multiplying, because two 16-bit sides of 65535 give a product that,
            // times four, no longer fits 32 bits.
            const uint64_t pixelCount = static_cast<uint64_t>(header.width) * header.height;
            // The image holds four bytes a pixel in one block whose size must fit 32 bits.
            if (pixelCount * 4 > UINT32_MAX)
            {
                logPrint("Image '%s' is too large to load!\n", ImageFiles::nameText(name));
                return nullptr;
            }
            const uint64_t byteCount = pixelCount * bytesPerPixel;
            if (isRunLength(header))
            {
                logPrint("Image '%s' is a compressed TGA.\n", ImageFiles::nameText(name));
                // Every packet stands for at most 128 pixels: a file shorter than that cannot hold the image.
                const uint64_t packets = (pixelCount + 127) / 128;
                // Checked before the output is allocated, so that a tiny file claiming huge sides
                // costs no memory. The smallest packet is one count byte and one pixel: 300 pixels
                // of 4 bytes need at least 3 packets, or 15 bytes.
                if (packets * (1 + bytesPerPixel) > stream.getBytesLeft())
                {
                    logPrint("Image '%s' is a truncated TGA!\n", ImageFiles::nameText(name));
                    return nullptr;
                }
                std::unique_ptr<uint8_t[]> data = decodeTGARLE(stream, header, bytesPerPixel);
                if (!data)
                {
                    logPrint("Image '%s' is a truncated TGA!\n", ImageFiles::nameText(name));
                }
                return data;
            }
            // Plain data has a known length, so a short file is turned down before the buffer is
            // allocated.
            if (byteCount > stream.getBytesLeft())
            {
                logPrint("Image '%s' is a truncated TGA!\n", ImageFiles::nameText(name));
                return nullptr;
            }
            CTimer timer;
            timer.start();
            // The nothrow form turns a failed allocation into a logged null result, which the
            // readers pass on as an ordinary load failure.
            std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[byteCount]);
            if (!data)
            {
                logPrint("Image '%s' is too large to load!\n", ImageFiles::nameText(name));
                return nullptr;
            }
            if (stream.readBytes(data.get(), byteCount) != byteCount)
            {
                logPrint("Image '%s' is a truncated TGA!\n", ImageFiles::nameText(name));
                return nullptr;
            }
            logPrint("Image '%s' was loaded from the its source stream in %.2f seconds.\n", ImageFiles::nameText(name),
                     timer.getElapsed());
            return data;
        }

        // Makes the image with no source pixels; the caller fills it through getPixels. The
        // readers call this only after the pixel data has arrived, so their earlier failure
        // returns have no image to free.
        C2DImage* createImage(const CNameTag& name, CResourceLocation* location, const STGAHeader& header)
        {
            return new C2DImage(name, location, header.width, header.height, kFormatRGBA8Srgb, nullptr, 1, 1);
        }
    } // namespace

    // Expands run-length packets until width * height pixels are filled. It returns null when
    // memory or input runs out, but raises an exception for a bad pixel size or a packet that
    // reaches past the end of the image. Packets may cross row ends, since only the total is
    // counted.
    std::unique_ptr<uint8_t[]> decodeTGARLE(CStream& stream, const STGAHeader& header, uint32_t bytesPerPixel)
    {
        if (bytesPerPixel < 1 || bytesPerPixel > 4)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid pixel depth for decompressing a TGA!");
        }
        CTimer timer;
        timer.start();
        const uint64_t size = static_cast<uint64_t>(header.width) * header.height * bytesPerPixel;
        std::unique_ptr<uint8_t[]> output(new (std::nothrow) uint8_t[size]);
        if (!output)
        {
            return nullptr;
        }
        CRefPtr<CBufferedStream> input = CRefPtr<CBufferedStream>::adopt(new CBufferedStream(&stream, ImageFiles::StreamBufferSize));
        // Stays a whole number of pixels and never exceeds size, so the subtraction in the packet
        // check below cannot wrap around.
        uint64_t written = 0;
        uint8_t pixel[4];
        while (written < size)
        {
            uint8_t packet = 0;
            if (input->readBytes(&packet, 1) != 1)
            {
                return nullptr;
            }
            // The low seven bits hold the pixel count less one, so a packet covers 1 to 128
            // pixels. The byte 0x84 is a run of 5 pixels, which is 20 bytes at four bytes a pixel.
            const uint64_t bytes = static_cast<uint64_t>((packet & 0x7F) + 1) * bytesPerPixel;
            // This has to come before either kind of packet writes, as both trust the length from
            // here on.
            if (bytes > size - written)
            {
                ORVANE_RAISE(CInternalErrorException, "Buffer overflow!");
            }
            if ((packet & 0x80) != 0)
            {
                if (input->readBytes(pixel, bytesPerPixel) != bytesPerPixel)
                {
                    return nullptr;
                }
                // The run doubles what it has written so far: a copy per pixel of a 2048-wide atlas took longer
                // than reading the file.
                uint8_t* run = output.get() + written;
                std::memcpy(run, pixel, bytesPerPixel);
                // Each pass copies the filled part behind itself, and the min trims the last copy.
                // A run of 5 four-byte pixels grows from 4 to 8 to 16 to 20 bytes. The source and
                // target never overlap, because no more than the filled length is copied.
                for (uint64_t filled = bytesPerPixel; filled < bytes;)
                {
                    const uint64_t copied = std::min(filled, bytes - filled);
                    std::memcpy(run + filled, run, copied);
                    filled += copied;
                }
            }
            else if (input->readBytes(output.get() + written, bytes) != bytes)
            {
                return nullptr;
            }
            written += bytes;
        }
        logPrintWide(L"Decompressed a TGA from its source stream in %.2f seconds.\n", timer.getElapsed());
        return output;
    }

    // Converts stored blue-first colours to RGBA. It refuses files that declare a palette, and
    // returns null with a log line when the header or the data will not do; the caller then
    // rewinds the stream.
    C2DImage* readTGATrueColor(const CNameTag& name, CResourceLocation* location, CStream& stream,
                               const STGAHeader& header)
    {
        if (header.colorMapType != 0)
        {
            logPrint("Image '%s' is an invalid true color TGA!\n", ImageFiles::nameText(name));
            return nullptr;
        }
        const uint32_t bytesPerPixel = bytesPerPixelOf(header.pixelDepth);
        // Refuses both unsupported depths, which give 0, and 8-bit pixels, which give 1 and hold
        // no separate channels for unpackColor to split.
        if (bytesPerPixel < 2)
        {
            logPrint("Image '%s' is using an unsupported bit depth!\n", ImageFiles::nameText(name));
            return nullptr;
        }
        std::unique_ptr<uint8_t[]> data = readPixelData(name, stream, header, bytesPerPixel);
        if (!data)
        {
            return nullptr;
        }
        logPrint("Image '%s' is a %d-bit true color TGA.\n", ImageFiles::nameText(name), header.pixelDepth);
        CTimer timer;
        timer.start();
        C2DImage* image = createImage(name, location, header);
        uint8_t* pixels = image->getPixels();
        const uint8_t* source = data.get();
        for (uint32_t row = 0; row < header.height; ++row)
        {
            // Only the destination row depends on the origin bit; the source pointer runs straight
            // through the data in file order. The cast keeps the row offset in 64 bits.
            uint8_t* destination = pixels + static_cast<uint64_t>(imageRowOf(header, row)) * header.width * 4;
            if (bytesPerPixel == 4 && std::endian::native == std::endian::little)
            {
                // BGRA to RGBA a word at a time, blue and red swapped: the HUD's atlas is four million pixels.
                for (uint32_t x = 0; x < header.width; ++x, source += 4)
                {
                    uint32_t color;
                    std::memcpy(&color, source, 4);
                    // Green and alpha stay in place while the other two trade ends. Stored bytes
                    // 11 22 33 44 load as 0x44332211, become 0x44112233 and are written back as 33
                    // 22 11 44. The masks rely on little-endian loading, hence the check above;
                    // other hosts take the bytewise loop.
                    color = (color & 0xFF00FF00u) | ((color >> 16) & 0xFFu) | ((color & 0xFFu) << 16);
                    std::memcpy(destination + x * 4, &color, 4);
                }
                continue;
            }
            for (uint32_t x = 0; x < header.width; ++x, source += bytesPerPixel)
            {
                unpackColor(source, bytesPerPixel, destination + x * 4);
            }
        }
        logPrint("Image '%s' was converted from BGR to RGB in %.2f seconds.\n", ImageFiles::nameText(name), timer.getElapsed());
        return image;
    }

    // Looks each stored index up in a palette converted to RGBA beforehand. The palette depth and
    // the index depth are separate header fields and are checked separately.
    C2DImage* readTGAColorMapped(const CNameTag& name, CResourceLocation* location, CStream& stream,
                                 const STGAHeader& header)
    {
        if (header.colorMapType == 0)
        {
            logPrint("Image '%s' is an invalid color mapped TGA!\n", ImageFiles::nameText(name));
            return nullptr;
        }
        logPrint("Image '%s' is a color mapped TGA.\n", ImageFiles::nameText(name));
        uint32_t entryBytes = 0;
        switch (header.colorMapEntrySize)
        {
        case 15:
        case 16:
            entryBytes = 2;
            break;
        case 24:
            entryBytes = 3;
            break;
        case 32:
            entryBytes = 4;
            break;
        default:
            logPrint("Image '%s' is an invalid color mapped TGA, %d is an unsupported palette bit deth!\n",
                     ImageFiles::nameText(name), header.colorMapEntrySize);
            return nullptr;
        }
        // Indices may take one to four bytes; this is the size of an index, not of the colour it
        // selects.
        const uint32_t indexBytes = bytesPerPixelOf(header.pixelDepth);
        if (indexBytes == 0)
        {
            logPrint("Image '%s' is using an unsupported bit depth!\n", ImageFiles::nameText(name));
            return nullptr;
        }
        std::vector<uint8_t> stored(static_cast<size_t>(header.colorMapLength) * entryBytes);
        // The palette lies between the id field and the indices, so it must be read in full before
        // readPixelData continues from the same stream position.
        if (stream.readBytes(stored.data(), stored.size()) != stored.size())
        {
            logPrint("Image '%s' is a truncated TGA!\n", ImageFiles::nameText(name));
            return nullptr;
        }
        // Indices past the palette read as opaque black.
        std::vector<uint8_t> palette(static_cast<size_t>(header.colorMapLength) * 4);
        // Converting each entry once leaves the pixel loop with a plain four-byte copy, whatever
        // the stored palette depth.
        for (uint32_t i = 0; i < header.colorMapLength; ++i)
        {
            unpackColor(stored.data() + i * entryBytes, entryBytes, palette.data() + i * 4);
        }
        std::unique_ptr<uint8_t[]> data = readPixelData(name, stream, header, indexBytes);
        if (!data)
        {
            return nullptr;
        }
        CTimer timer;
        timer.start();
        C2DImage* image = createImage(name, location, header);
        uint8_t* pixels = image->getPixels();
        const uint8_t* source = data.get();
        static const uint8_t black[4] = {0, 0, 0, 255};
        for (uint32_t row = 0; row < header.height; ++row)
        {
            // The origin bit orders the rows here as for the other kinds, so that bottom-up files (the
            // usual kind) do not load upside down.
            uint8_t* destination = pixels + static_cast<uint64_t>(imageRowOf(header, row)) * header.width * 4;
            for (uint32_t x = 0; x < header.width; ++x, source += indexBytes)
            {
                const uint32_t index = readLittleEndian(source, indexBytes);
                // The bound is the number of entries read: with 16 entries, index 15 is the last
                // one looked up and 16 gives black. Without this test a bad index would read
                // beyond the palette.
                const uint8_t* colour = index < header.colorMapLength ? palette.data() + index * 4 : black;
                std::memcpy(destination + x * 4, colour, 4);
            }
        }
        logPrint("Image '%s' was converted from a palette to RGB in %.2f seconds.\n", ImageFiles::nameText(name),
                 timer.getElapsed());
        return image;
    }

    // Spreads one stored value over red, green and blue and makes every pixel opaque. Like the
    // true color reader it refuses files with a palette, but it accepts one-byte pixels.
    C2DImage* readTGAGreyscale(const CNameTag& name, CResourceLocation* location, CStream& stream,
                               const STGAHeader& header)
    {
        if (header.colorMapType != 0)
        {
            logPrint("Image '%s' is an invalid black and white TGA!\n", ImageFiles::nameText(name));
            return nullptr;
        }
        logPrint("Image '%s' is a black and white TGA.\n", ImageFiles::nameText(name));
        const uint32_t bytesPerPixel = bytesPerPixelOf(header.pixelDepth);
        if (bytesPerPixel == 0)
        {
            logPrint("Image '%s' is using an unsupported bit depth!\n", ImageFiles::nameText(name));
            return nullptr;
        }
        std::unique_ptr<uint8_t[]> data = readPixelData(name, stream, header, bytesPerPixel);
        if (!data)
        {
            return nullptr;
        }
        CTimer timer;
        timer.start();
        C2DImage* image = createImage(name, location, header);
        uint8_t* pixels = image->getPixels();
        const uint8_t* source = data.get();
        for (uint32_t row = 0; row < header.height; ++row)
        {
            uint8_t* destination = pixels + static_cast<uint64_t>(imageRowOf(header, row)) * header.width * 4;
            for (uint32_t x = 0; x < header.width; ++x, source += bytesPerPixel)
            {
                const uint32_t value = readLittleEndian(source, bytesPerPixel);
                // Values wider than a byte are clamped, not scaled: 200 stays 200, while 300
                // becomes 255.
                const uint8_t grey = static_cast<uint8_t>(value > 255 ? 255 : value);
                uint8_t* pixel = destination + x * 4;
                pixel[0] = grey;
                pixel[1] = grey;
                pixel[2] = grey;
                pixel[3] = 255;
            }
        }
        logPrint("Image '%s' was converted from monochrome to RGBA in %.2f seconds.\n", ImageFiles::nameText(name),
                 timer.getElapsed());
        return image;
    }

    // Returns a new image, or null when the data is not a TGA this code can read. On null or an
    // exception the stream is back at the position it had on entry, so the caller can try another
    // format on the same bytes.
    C2DImage* loadImageTGA(const CNameTag& name, CResourceLocation* location, CStream& stream)
    {
        const uint64_t start = stream.getPosition();
        uint8_t bytes[18] = {};
        // Fewer than 18 bytes cannot hold a header, so the file is declined without a log line.
        if (stream.readBytes(bytes, sizeof(bytes)) != sizeof(bytes))
        {
            stream.setPosition(start);
            return nullptr;
        }
        STGAHeader header;
        // The fields are picked out one at a time instead of copying the bytes over the struct,
        // which keeps the result independent of struct padding and host byte order.
        header.idLength = bytes[0];
        header.colorMapType = bytes[1];
        header.imageType = bytes[2];
        header.colorMapFirst = static_cast<uint16_t>(readLittleEndian(bytes + 3, 2));
        header.colorMapLength = static_cast<uint16_t>(readLittleEndian(bytes + 5, 2));
        header.colorMapEntrySize = bytes[7];
        header.originX = static_cast<uint16_t>(readLittleEndian(bytes + 8, 2));
        header.originY = static_cast<uint16_t>(readLittleEndian(bytes + 10, 2));
        header.width = static_cast<uint16_t>(readLittleEndian(bytes + 12, 2));
        header.height = static_cast<uint16_t>(readLittleEndian(bytes + 14, 2));
        header.pixelDepth = bytes[16];
        header.descriptor = bytes[17];

        // TGA has no signature: the image type is what declines other files, before anything is logged.
        const uint8_t type = header.imageType;
        const bool known = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
        if (!known)
        {
            stream.setPosition(start);
            return nullptr;
        }
        // By now the type has matched, so an empty image is reported. Letting it through would
        // also break imageRowOf, which subtracts from the height.
        if (header.width == 0 || header.height == 0)
        {
            logPrint("Image '%s' is an invalid TGA!\n", ImageFiles::nameText(name));
            stream.setPosition(start);
            return nullptr;
        }
        // Moves past the header and the optional id field. With an id of 10 bytes the palette or
        // pixel data starts 28 bytes after the start.
        stream.setPosition(start + 18 + header.idLength);

        C2DImage* image = nullptr;
        try
        {
            if (type == 1 || type == 9)
            {
                image = readTGAColorMapped(name, location, stream, header);
            }
            else if (type == 2 || type == 10)
            {
                image = readTGATrueColor(name, location, stream, header);
            }
            else
            {
                image = readTGAGreyscale(name, location, stream, header);
            }
        }
        catch (...)
        {
            // decodeTGARLE can raise on a bad packet; the position is restored here before the
            // exception travels on to the caller.
            stream.setPosition(start);
            throw;
        }
        if (image == nullptr)
        {
            stream.setPosition(start);
        }
        return image;
    }

    // Writes one row as run-length packets, swapping red and blue for pixels of three or four
    // bytes. Packets end with the row, because each call sees only its own pixels. A pixel must
    // not exceed four bytes, the size of the local buffer in writePixel, and a width of zero
    // writes nothing.
    void encodeTGARLERow(CStream& output, const uint8_t* pixels, uint32_t bytesPerPixel, uint32_t width)
    {
        // Compares the pixels before the channel swap, which is enough: equal pixels stay equal
        // after it.
        auto same = [&](uint32_t a, uint32_t b)
        { return std::memcmp(pixels + a * bytesPerPixel, pixels + b * bytesPerPixel, bytesPerPixel) == 0; };
        auto writePixel = [&](uint32_t index)
        {
            uint8_t pixel[4];
            std::memcpy(pixel, pixels + index * bytesPerPixel, bytesPerPixel);
            if (bytesPerPixel >= 3)
            {
                std::swap(pixel[0], pixel[2]);
            }
            output.writeBytes(pixel, bytesPerPixel);
        };

        uint32_t start = 0;
        while (start < width)
        {
            uint32_t count = 1;
            bool run = false;
            // A packet stops at 128 pixels, the most its seven count bits can state, or at the end
            // of the row.
            while (start + count < width && count < 128)
            {
                // Each pixel is compared with the one before it. The first pair settles the kind
                // of packet: equal starts a run, different starts a raw packet. For A A A B C this
                // gives a run of three A, then a raw packet of B and C.
                const bool equal = same(start + count, start + count - 1);
                if (run)
                {
                    if (!equal)
                    {
                        break;
                    }
                    ++count;
                }
                else if (!equal)
                {
                    ++count;
                }
                else if (count == 1)
                {
                    run = true;
                    ++count;
                }
                else
                {
                    // The raw packet ends before its last pixel, which starts a run with its equal.
                    --count;
                    // Here count is at least 2 before the step back, so the raw packet keeps at
                    // least one pixel and the outer loop always advances. For A B B it writes A
                    // alone, and the next pass makes a run of the two B.
                    break;
                }
            }
            if (run)
            {
                // The top bit marks a run and the rest is the count less one, mirroring
                // decodeTGARLE: three equal pixels give 0x82 followed by one pixel.
                output.writeUInt8(static_cast<uint8_t>(0x80 | (count - 1)));
                writePixel(start);
            }
            else
            {
                output.writeUInt8(static_cast<uint8_t>(count - 1));
                for (uint32_t i = 0; i < count; ++i)
                {
                    writePixel(start + i);
                }
            }
            start += count;
        }
    }

    // Writes the pixels as a 32-bit run-length TGA at the stream's current position. Sides outside
    // 1 to 65535 raise an exception before anything is written, since the header has only 16 bits
    // for each.
    void saveImageTGA(const CNameTag& name, CStream& stream, uint32_t format, const void* pixels, uint32_t width,
                      uint32_t height)
    {
        if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF)
        {
            ORVANE_RAISE(CInvalidArgumentException, "A TGA image must be 1 to 65535 pixels wide and high!\n");
        }
        std::vector<uint8_t> converted;
        const uint8_t* rgba = static_cast<const uint8_t*>(pixels);
        if (format != ImageFiles::FormatRGBA8)
        {
            // Other formats are converted first, because the row encoder below expects four bytes
            // a pixel with red first. The vector is declared outside this block so that rgba stays
            // valid until the rows are encoded.
            converted.resize(static_cast<size_t>(width) * height * 4);
            CImage::convertPixels(converted.data(), ImageFiles::FormatRGBA8, pixels, format, width, height, TAlphaFill::One);
            rgba = converted.data();
        }

        // The whole file is built in memory and handed to the stream in one write.
        CRefPtr<CMemoryStream> file = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(ImageFiles::StreamBufferSize));
        // Image type 10 is run-length true color and the depth is 32 bits. The sides are stored
        // low byte first: a width of 1920 (0x0780) becomes 80 07. Bit 0x20 of the last byte is
        // clear, so imageRowOf reads the rows back bottom-up.
        const uint8_t header[18] = {0,
                                    0,
                                    10,
                                    0,
                                    0,
                                    0,
                                    0,
                                    0,
                                    0,
                                    0,
                                    0,
                                    0,
                                    static_cast<uint8_t>(width),
                                    static_cast<uint8_t>(width >> 8),
                                    static_cast<uint8_t>(height),
                                    static_cast<uint8_t>(height >> 8),
                                    32,
                                    0x08};
        file->writeBytes(header, sizeof(header));
        CTimer timer;
        timer.start();
        // The header declares a bottom-left origin, so the bottom row goes first.
        for (uint32_t row = height; row-- > 0;)
        {
            encodeTGARLERow(*file, rgba + static_cast<uint64_t>(row) * width * 4, 4, width);
        }
        logPrint("TGA '%s' was compressed in %.2f seconds.\n", ImageFiles::nameText(name), timer.getElapsed());

        // Has to be taken before the extension area is appended, as it is where that area will
        // begin. The stream's own position is added because the image may not start at the
        // beginning of the stream.
        const uint64_t extensionOffset = stream.getPosition() + file->getPosition();
        uint8_t extension[kExtensionAreaSize] = {};
        // The area opens with its own size, low byte first: 495 is 0x01EF, stored as EF 01.
        extension[0] = static_cast<uint8_t>(kExtensionAreaSize);
        extension[1] = static_cast<uint8_t>(kExtensionAreaSize >> 8);
        // The copy leaves out the string's terminator; the zero-filled array already supplies it.
        // The same holds for the two texts below.
        std::memcpy(extension + 2, "Orvane Engine", 13);
        std::memcpy(extension + 43, "Who knows? Only time.", 21);
        std::memcpy(extension + 426, "Orvane Engine", 13);
        extension[467] = 100;
        extension[469] = 0x20;
        extension[494] = 3;
        file->writeBytes(extension, sizeof(extension));
        uint8_t footer[26] = {};
        // Only the low 32 bits of the offset are stored, in little-endian order. The next four
        // footer bytes stay zero.
        for (int i = 0; i < 4; ++i)
        {
            footer[i] = static_cast<uint8_t>(extensionOffset >> (8 * i));
        }
        std::memcpy(footer + 8, "TRUEVISION-XFILE", 16);
        // The signature text is followed by a full stop and a zero byte, the latter left over from
        // the zeroed array. These must be the last bytes of the file for readers to find the
        // footer.
        footer[24] = 0x2E;
        file->writeBytes(footer, sizeof(footer));

        CArray<char> bytes = file->copyData();
        stream.writeBytes(bytes.getData(), bytes.getSize());
        stream.flush();
    }
} // namespace Orvane::Engine
