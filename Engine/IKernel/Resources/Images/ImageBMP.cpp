/*
 * Loads uncompressed bitmaps into RGBA8 images and writes images out as 32-bit bitmaps. The loader
 * tests the signature on the stream itself, then reads the header, palette and rows through a
 * buffered wrapper, expanding each row to top-down RGBA. If anything fails it returns null with
 * the stream back where it started. The saver builds the whole file in memory and writes it in one
 * go. Both swap red and blue, because bitmaps store blue first.
 */
#include "IKernel/Resources/Images/ImageBMP.h"
#include "IKernel/Resources/Images/ImageFileCommon.h"

#include "IKernel/Debugging/CLog.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CBufferedStream.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/System/CTimer.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

#include <cstring>
#include <vector>

namespace Orvane::Engine
{
    namespace
    {
        // Putting the value together byte by byte reads little-endian data on any host and needs
        // no alignment.
        uint32_t u16(const uint8_t* p)
        {
            return p[0] | (p[1] << 8);
        }

        uint32_t u32(const uint8_t* p)
        {
            // The top byte is cast first because shifting a value of 128 or more by 24 would not
            // fit a signed int.
            return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
        }

        void put16(uint8_t* p, uint32_t v)
        {
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(v >> 8);
        }

        void put32(uint8_t* p, uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
            {
                p[i] = static_cast<uint8_t>(v >> (8 * i));
            }
        }

    } // namespace

    // On success the caller gets a newly created image and the reference that comes with it.
    // Offsets in the file count from the position of the stream on entry, so a bitmap may lie
    // inside a larger stream.
    C2DImage* loadImageBMP(const CNameTag& name, CResourceLocation* location, CStream& stream)
    {
        const uint64_t start = stream.getPosition();
        uint8_t fileHeader[14] = {};
        // 0x4D42 is the letters BM read as a little-endian number. Data without them is turned
        // down without a log message, unlike a bitmap that proves broken later.
        if (stream.readBytes(fileHeader, sizeof(fileHeader)) != sizeof(fileHeader) || u16(fileHeader) != 0x4D42)
        {
            stream.setPosition(start);
            return nullptr;
        }
        // Declared outside the block so that it outlives the buffered stream and the lambda that
        // fills it.
        C2DImage* image = nullptr;
        {
            // The wrapper lives in this inner block so that it is gone before the stream is set
            // back below.
            CRefPtr<CBufferedStream> input =
                CRefPtr<CBufferedStream>::adopt(new CBufferedStream(&stream, ImageFiles::StreamBufferSize));
            // Returns false so that a failing check can log and leave in one statement.
            auto refuse = [&](const char* message)
            {
                if (message != nullptr)
                {
                    logPrint(message, ImageFiles::nameText(name));
                }
                return false;
            };
            auto read = [&]() -> bool
            {
                // The longer headers of 108 and 124 bytes begin with these same 40 bytes, so one
                // read serves all three sizes.
                uint8_t info[40] = {};
                if (input->readBytes(info, sizeof(info)) != sizeof(info))
                {
                    return refuse("Image '%s' is a truncated bitmap!\n");
                }
                const uint32_t headerSize = u32(info);
                const int32_t width = static_cast<int32_t>(u32(info + 4));
                const int32_t height = static_cast<int32_t>(u32(info + 8));
                const uint32_t bits = u16(info + 14);
                const uint32_t compression = u32(info + 16);
                const uint32_t coloursUsed = u32(info + 32);
                if (headerSize != 40 && headerSize != 108 && headerSize != 124)
                {
                    logPrint("Warning: Image '%s' is an unknown bitmap type!\n", ImageFiles::nameText(name));
                }
                // The row reader needs rows of a fixed size, which run-length coded bitmaps (1 and
                // 2) do not have.
                if (compression != 0 && compression != 3)
                {
                    return refuse("Image '%s' is using an unsupported bitmap compression!\n");
                }
                // A negative width has no meaning; the most negative height has no absolute value.
                if (width <= 0 || height == 0 || height == INT32_MIN)
                {
                    return refuse("Image '%s' is using an invalid bitmap!\n");
                }
                // The sign of the height gives the row order: positive means that the bottom row
                // comes first in the file.
                const bool bottomUp = height > 0;
                const uint32_t rows = static_cast<uint32_t>(bottomUp ? height : -height);
                const uint32_t columns = static_cast<uint32_t>(width);
                if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
                {
                    return refuse("Image '%s' is using an unsupported bit depth!\n");
                }
                // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, and
                // (72 + 31) / 32 * 4 gives 12 bytes.
                const uint64_t rowBytes = (static_cast<uint64_t>(columns) * bits + 31) / 32 * 4;
                // Limits the RGBA output to a 32-bit size. Both sides are below 2^31, so the
                // product stays below 2^64 and the test itself cannot wrap.
                if (static_cast<uint64_t>(columns) * rows * 4 > UINT32_MAX)
                {
                    return refuse("Image '%s' is too large to load!\n");
                }
                const uint64_t pixelStart = start + u32(fileHeader + 10);
                // Catches a short file before the image is allocated. When the size of the stream
                // is not known, the read of each row finds the end instead.
                if (stream.isSizeKnown() && pixelStart + rowBytes * rows > stream.getSize())
                {
                    return refuse("Image '%s' is a truncated bitmap!\n");
                }
                // The palette follows the header, whose real length may differ from the 40 bytes
                // read so far.
                input->setPosition(start + 14 + headerSize);
                logPrint("Image '%s' is a %d-bit bitmap!\n", ImageFiles::nameText(name), bits);
                CTimer timer;
                timer.start();

                // Entries past those in the file stay opaque black.
                uint8_t palette[256][4];
                for (auto& entry : palette)
                {
                    entry[0] = entry[1] = entry[2] = 0;
                    entry[3] = 255;
                }
                if (bits <= 8)
                {
                    const uint32_t most = 1u << bits;
                    // A count of 0 means a full palette, so 16 entries for 4 bits. One-bit images
                    // take 2 whatever the header says.
                    uint32_t entries = bits == 1 ? 2 : (coloursUsed == 0 ? most : coloursUsed);
                    // Keeps a count from the file within the buffers: an 8-bit image claiming 1000
                    // entries gets 256, which is what stored and palette can hold.
                    entries = entries > most ? most : entries;
                    uint8_t stored[256 * 4];
                    if (input->readBytes(stored, entries * 4) != entries * 4)
                    {
                        return refuse("Image '%s' is a truncated bitmap!\n");
                    }
                    for (uint32_t i = 0; i < entries; ++i)
                    {
                        // Entries are stored as blue, green, red and a spare byte. The spare byte
                        // is skipped, so alpha keeps the 255 set above.
                        palette[i][0] = stored[i * 4 + 2];
                        palette[i][1] = stored[i * 4 + 1];
                        palette[i][2] = stored[i * 4];
                    }
                }
                // The file header says where the pixels start; they need not follow the palette
                // directly.
                input->setPosition(pixelStart);
                image = new C2DImage(name, location, columns, rows, ImageFiles::FormatRGBA8, nullptr, 1, 1);
                std::vector<uint8_t> row(rowBytes);
                for (uint32_t fileRow = 0; fileRow < rows; ++fileRow)
                {
                    if (input->readBytes(row.data(), rowBytes) != rowBytes)
                    {
                        // The half-filled image is released here, and the pointer cleared so that
                        // the code after the lambda returns null instead of a released image.
                        image->release();
                        image = nullptr;
                        return refuse("Image '%s' is a truncated bitmap!\n");
                    }
                    // In a bottom-up file of 3 rows, file row 0 becomes image row 2.
                    const uint32_t imageRow = bottomUp ? rows - 1 - fileRow : fileRow;
                    uint8_t* out = image->getPixels() + static_cast<uint64_t>(imageRow) * columns * 4;
                    for (uint32_t x = 0; x < columns; ++x, out += 4)
                    {
                        const uint8_t* p;
                        switch (bits)
                        {
                        case 1:
                            // The leftmost pixel is the highest bit: x = 9 reads byte 1 with a
                            // shift of 6.
                            std::memcpy(out, palette[(row[x / 8] >> (7 - x % 8)) & 1], 4);
                            break;
                        case 4:
                            // The first of the two pixels in a byte is the upper half.
                            std::memcpy(out, palette[(row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15], 4);
                            break;
                        case 8:
                            std::memcpy(out, palette[row[x]], 4);
                            break;
                        case 16:
                        {
                            const uint32_t word = u16(&row[x * 2]);
                            // Five bits each for red, green and blue from the top down; bit 15 is
                            // ignored and the pixel is made opaque.
                            out[0] = ImageFiles::widen5((word >> 10) & 31);
                            out[1] = ImageFiles::widen5((word >> 5) & 31);
                            out[2] = ImageFiles::widen5(word & 31);
                            out[3] = 255;
                            break;
                        }
                        case 24:
                            p = &row[x * 3];
                            out[0] = p[2];
                            out[1] = p[1];
                            out[2] = p[0];
                            out[3] = 255;
                            break;
                        // This can only be 32 bits, since other depths were refused above. It is
                        // the one depth whose alpha comes from the file.
                        default:
                            p = &row[x * 4];
                            out[0] = p[2];
                            out[1] = p[1];
                            out[2] = p[0];
                            out[3] = p[3];
                            break;
                        }
                    }
                }
                logPrint("Image '%s' was converted from BGR to RGB in %.2f seconds.\n", ImageFiles::nameText(name),
                         timer.getElapsed());
                return true;
            };
            if (!read())
            {
                image = nullptr;
            }
        }
        if (image == nullptr)
        {
            stream.setPosition(start);
        }
        return image;
    }

    // Expects tightly packed rows, top row first. A stream that cannot be written to is left alone
    // without an error.
    void saveImageBMP(CStream& stream, uint32_t format, const void* pixels, uint32_t width, uint32_t height)
    {
        if (!canWrite(stream.getAccess()))
        {
            return;
        }
        std::vector<uint8_t> converted;
        const uint8_t* rgba = static_cast<const uint8_t*>(pixels);
        if (format != ImageFiles::FormatRGBA8)
        {
            converted.resize(static_cast<size_t>(width) * height * 4);
            // Formats that store no alpha come out opaque.
            CImage::convertPixels(converted.data(), ImageFiles::FormatRGBA8, pixels, format, width, height, TAlphaFill::One);
            rgba = converted.data();
        }
        const uint64_t pixelBytes = static_cast<uint64_t>(width) * height * 4;
        // 54 is the 14-byte file header plus the 40-byte info header. The vector starts as zeros,
        // so fields not written below, among them the compression at offset 30, are 0. Rows of
        // 32-bit pixels need no padding.
        std::vector<uint8_t> file(54 + pixelBytes);
        uint8_t* h = file.data();
        put16(h, 0x4D42);
        // The real size of the file, so that other programs trust it.
        put32(h + 2, static_cast<uint32_t>(file.size()));
        put32(h + 10, 54);
        put32(h + 14, 40);
        put32(h + 18, width);
        put32(h + 22, height);
        put16(h + 26, 1);
        put16(h + 28, 32);
        put32(h + 38, width * 24383u);
        put32(h + 42, height * 24383u);
        // A positive height declares bottom-up rows: the bottom row goes first.
        uint8_t* out = h + 54;
        // The test and decrement in one visit height - 1 down to 0 without the unsigned counter
        // wrapping inside the loop; a height of 0 writes no rows.
        for (uint32_t row = height; row-- > 0;)
        {
            const uint8_t* in = rgba + static_cast<uint64_t>(row) * width * 4;
            for (uint32_t x = 0; x < width; ++x, in += 4, out += 4)
            {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = in[3];
            }
        }
        stream.writeBytes(file.data(), file.size());
    }
} // namespace Orvane::Engine
