/*
 * Decodes PNG data into images of four channels with 8 or 16 bits each, and encodes pixels as RGBA
 * PNG. Loading checks the signature, lets libpng parse the header and set up its transforms,
 * allocates the image, then decodes the rows either straight into it or into a three-channel
 * buffer that is widened afterwards. Saving brings the pixels to format 28 or 11 in at most two
 * conversions and hands libpng a table of row pointers. The callbacks connect the library to the
 * engine's streams and log, and on the reading side also to a capped allocator.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CBufferedStream.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/ImageFile.h"
#include "IKernel/Resources/Images/ImageFileCommon.h"
#include "IKernel/Types/CString.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

// libpng reports errors by longjmp. Every function below that sets a recovery point holds only plain
// data, and every callback that runs our C++ code catches its exceptions and turns them into
// png_error, so no jump ever crosses a C++ destructor or an exception crosses the library.

namespace Orvane::Engine
{
    namespace
    {
        // What a file may make libpng hold for one chunk (text, profiles, decompressed data), how many
        // ancillary chunks it keeps, and the largest single block it may ask for. The pixels are ours;
        // libpng itself needs a row and zlib's window, far below these.
        constexpr png_alloc_size_t PngChunkLimit = 4u << 20;
        constexpr png_uint_32 PngChunkCacheLimit = 128;
        // 8u << 20 is 8,388,608 bytes. _pngMalloc refuses only what is larger, so a block of
        // exactly this size is still granted.
        constexpr png_alloc_size_t PngAllocationLimit = 8u << 20;


        // libpng requires that its error handler does not return. png_longjmp goes to the point
        // last set through png_jmpbuf, so each guarded function sets its own before its first
        // library call.
        void _pngError(png_structp png, png_const_charp message)
        {
            logPrintLevel(3, "%s\n", message != nullptr ? message : "");
            png_longjmp(png, 1);
        }

        // Returns normally, so the library carries on after a warning. The null test keeps a null
        // pointer away from the %s.
        void _pngWarning(png_structp, png_const_charp message)
        {
            logPrintLevel(2, "%s\n", message != nullptr ? message : "");
        }

        // libpng only warns about a chunk longer than its limit and then allocates it all the same; a
        // refused block makes it skip the chunk instead.
        png_voidp _pngMalloc(png_structp, png_alloc_size_t size)
        {
            return size > PngAllocationLimit ? nullptr : std::malloc(size);
        }

        // Counterpart of _pngMalloc: the blocks come from std::malloc, so the two have to be
        // changed together.
        void _pngFree(png_structp, png_voidp block)
        {
            std::free(block);
        }

        // libpng cannot use a partial read, so anything short of length is an error. An exception
        // leaves complete false, and png_error, which does not return, is called after the handler
        // has closed.
        void _pngRead(png_structp png, png_bytep data, png_size_t length)
        {
            bool complete = false;
            try
            {
                CStream* stream = static_cast<CStream*>(png_get_io_ptr(png));
                complete = stream->readBytes(data, length) == length;
            }
            catch (...)
            {
            }
            if (!complete)
            {
                png_error(png, "Read error: the PNG data ends early");
            }
        }

        // Mirrors _pngRead: a short write and an exception both leave complete false and end in
        // the same png_error.
        void _pngWrite(png_structp png, png_bytep data, png_size_t length)
        {
            bool complete = false;
            try
            {
                CStream* stream = static_cast<CStream*>(png_get_io_ptr(png));
                complete = stream->writeBytes(data, length) == length;
            }
            catch (...)
            {
            }
            if (!complete)
            {
                png_error(png, "Write error: the PNG data could not be written");
            }
        }

        void _pngFlush(png_structp png)
        {
            try
            {
                static_cast<CStream*>(png_get_io_ptr(png))->flush();
            }
            catch (...)
            {
                png_error(png, "Write error: the PNG data could not be flushed");
            }
        }

        // The guarded functions put their results here and not in locals, because a plain local
        // changed after setjmp is indeterminate once the jump has happened. The struct belongs to
        // loadImagePNG, which also destroys png and info on every path.
        struct SPngRead
        {
            png_structp png = nullptr;
            png_infop info = nullptr;
            uint32_t width = 0;
            uint32_t height = 0;
            uint32_t format = 0;
            uint32_t bytesPerChannel = 1;
            uint32_t channels = 4;
            bool hasGamma = false;
            double fileGamma = 0.0;
            uint8_t* target = nullptr;
            uint8_t* temporary = nullptr;
            png_bytep* rows = nullptr;
        };

        // Reads the header and sets the transforms; false after a library error.
        bool _readHeader(SPngRead& read, CStream* stream)
        {
            if (setjmp(png_jmpbuf(read.png)) != 0)
            {
                return false;
            }
            png_set_read_fn(read.png, stream, &_pngRead);
            // loadImagePNG has already consumed the 8 signature bytes. Without this the library
            // would look for them again at the first chunk and fail.
            png_set_sig_bytes(read.png, 8);
            // The limits must precede png_read_info, which checks the header against them and
            // raises an error for a picture that is too wide or too high.
            png_set_user_limits(read.png, MaxImageFileDimension, MaxImageFileDimension);
            png_set_chunk_malloc_max(read.png, PngChunkLimit);
            png_set_chunk_cache_max(read.png, PngChunkCacheLimit);
            png_read_info(read.png, read.info);
            png_uint_32 width = 0, height = 0;
            int bitDepth = 0, colourType = 0, interlace = 0, compression = 0, filter = 0;
            png_get_IHDR(read.png, read.info, &width, &height, &bitDepth, &colourType, &interlace, &compression,
                         &filter);
            // The transforms below reduce every kind of file to three or four channels of one or
            // two bytes. A palette file with a tRNS chunk comes out as 8-bit RGBA, and a 2-bit
            // gray file without one is first scaled to 8 bits and then spread to RGB.
            if (colourType == PNG_COLOR_TYPE_PALETTE)
            {
                png_set_expand(read.png);
            }
            if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
            {
                png_set_expand_gray_1_2_4_to_8(read.png);
            }
            if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
            {
                png_set_gray_to_rgb(read.png);
            }
            if (png_get_valid(read.png, read.info, PNG_INFO_tRNS) != 0)
            {
                png_set_tRNS_to_alpha(read.png);
            }
            if (bitDepth == 16)
            {
                // PNG stores 16-bit samples with the high byte first; swapping gives the low byte
                // first, as a little-endian machine reads them.
                png_set_swap(read.png);
                read.format = 11;
                read.bytesPerChannel = 2;
            }
            else
            {
                read.format = 29;
                read.bytesPerChannel = 1;
            }
            if (bitDepth < 8)
            {
                png_set_packing(read.png);
            }
            png_set_interlace_handling(read.png);
            // Makes info describe the rows as they will be delivered. Colour type and row size
            // must therefore be read after this call, while bitDepth and colourType above still
            // describe the file.
            png_read_update_info(read.png, read.info);
            read.channels = png_get_color_type(read.png, read.info) == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
            read.width = width;
            read.height = height;
            read.hasGamma = png_get_gAMA(read.png, read.info, &read.fileGamma) != 0;
            // A row must be exactly as large as loadImagePNG will lay it out: 100 pixels of 8-bit
            // RGB have to give 300 bytes. On a mismatch the load fails before a single row is
            // decoded.
            return png_get_rowbytes(read.png, read.info) == static_cast<png_size_t>(width) * read.channels *
                                                                read.bytesPerChannel;
        }

        // read.rows must hold one pointer for each line of the picture. png_read_image runs the
        // passes of an interlaced file itself and returns to the same rows in each of them, so the
        // lines cannot be handed over one at a time.
        bool _readPixels(SPngRead& read)
        {
            if (setjmp(png_jmpbuf(read.png)) != 0)
            {
                return false;
            }
            png_read_image(read.png, read.rows);
            return true;
        }

        // bitDepth counts bits per channel, 8 or 16, and rows must point to height lines of four
        // channels at that depth.
        struct SPngWrite
        {
            png_structp png = nullptr;
            png_infop info = nullptr;
            png_bytep* rows = nullptr;
            uint32_t width = 0;
            uint32_t height = 0;
            int bitDepth = 8;
        };

        bool _writeAll(SPngWrite& write, CStream* stream)
        {
            if (setjmp(png_jmpbuf(write.png)) != 0)
            {
                return false;
            }
            png_set_write_fn(write.png, stream, &_pngWrite, &_pngFlush);
            png_set_IHDR(write.png, write.info, write.width, write.height, write.bitDepth, PNG_COLOR_TYPE_RGB_ALPHA,
                         PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            // Screenshots are written while the game plays: a fast deflate level and one row filter take about a
            // third of the default's time for files about a quarter larger.
            png_set_compression_level(write.png, 2);
            png_set_filter(write.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
            png_write_info(write.png, write.info);
            if (write.bitDepth == 16)
            {
                // Must follow png_write_info: png_set_swap takes effect only if the write struct
                // already knows its depth is 16, and writing the header is what tells it.
                png_set_swap(write.png);
            }
            png_write_image(write.png, write.rows);
            png_write_end(write.png, nullptr);
            return true;
        }
    } // namespace

    CImage* loadImagePNG(const CNameTag& name, CResourceLocation* location, CStream& stream)
    {
        // Each failing return puts the stream back here, so the same data can be offered to
        // another reader.
        const uint64_t start = stream.getPosition();
        png_byte signature[8] = {};
        // A wrong or incomplete signature is not logged, since the data is then just not a PNG.
        // Failures after this point are.
        if (stream.readBytes(signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0)
        {
            stream.setPosition(start);
            return nullptr;
        }

        SPngRead read;
        read.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, &_pngError, &_pngWarning, nullptr,
                                            &_pngMalloc, &_pngFree);
        if (read.png == nullptr)
        {
            stream.setPosition(start);
            logPrintWide(L"Failed to create png_structp!\n");
            return nullptr;
        }
        read.info = png_create_info_struct(read.png);
        if (read.info == nullptr)
        {
            stream.setPosition(start);
            logPrint("Failed to create png_infop!\n");
            png_destroy_read_struct(&read.png, nullptr, nullptr);
            return nullptr;
        }

        std::unique_ptr<C2DImage> image;
        std::unique_ptr<uint8_t[]> temporary;
        std::unique_ptr<png_bytep[]> rows;
        bool loaded = false;
        {
            // The inner block limits the life of this wrapper: its reference is dropped before the
            // underlying stream is repositioned below.
            CRefPtr<CBufferedStream> buffered =
                CRefPtr<CBufferedStream>::adopt(new CBufferedStream(&stream, ImageFiles::StreamBufferSize));
            if (_readHeader(read, buffered.get()))
            {
                // Computed in 64 bits and for four channels even when the file has three, because
                // that is what the image will hold: 1920 x 1080 at 8 bits gives 8,294,400 bytes.
                // Zero and anything above the limit are rejected before the image is allocated.
                const uint64_t imageBytes = static_cast<uint64_t>(read.width) * read.height * 4 * read.bytesPerChannel;
                if (imageBytes != 0 && imageBytes <= MaxImageFileBytes)
                {
                    image.reset(new C2DImage(name, location, read.width, read.height, read.format, nullptr, 1, 1));
                    if (read.hasGamma && read.fileGamma > 0.0)
                    {
                        // The file stores the encoding exponent and the image keeps its inverse:
                        // 0.45455 becomes about 2.2. Zero is excluded above because it would be
                        // divided by.
                        image->setGamma(static_cast<float>(1.0f / static_cast<float>(read.fileGamma)));
                    }
                    const size_t rowBytes = static_cast<size_t>(read.width) * read.channels * read.bytesPerChannel;
                    uint8_t* base = image->getPixels();
                    // Four-channel rows are decoded directly into the image. Three-channel rows
                    // are narrower than the image's, so they go to a packed buffer first and are
                    // widened after decoding.
                    if (read.channels == 3)
                    {
                        temporary.reset(new uint8_t[rowBytes * read.height]);
                        base = temporary.get();
                    }
                    rows.reset(new png_bytep[read.height]);
                    for (uint32_t y = 0; y < read.height; ++y)
                    {
                        rows[y] = base + rowBytes * y;
                    }
                    read.rows = rows.get();
                    loaded = _readPixels(read);
                }
            }
        }
        // Reached after success and failure alike, as the library's structs have no owner that
        // would free them.
        png_destroy_read_struct(&read.png, &read.info, nullptr);
        if (!loaded)
        {
            stream.setPosition(start);
            logPrint("Failed to load PNG '%s'!\n", ImageFiles::nameText(name));
            return nullptr;
        }
        if (temporary)
        {
            const size_t pixelCount = static_cast<size_t>(read.width) * read.height;
            const uint8_t* source = temporary.get();
            uint8_t* target = image->getPixels();
            if (read.bytesPerChannel == 1)
            {
                // Pixel 1 moves from bytes 3 to 5 of the source to bytes 4 to 6 of the target, and
                // byte 7 becomes opaque alpha.
                for (size_t i = 0; i < pixelCount; ++i)
                {
                    std::memcpy(target + i * 4, source + i * 3, 3);
                    target[i * 4 + 3] = 255;
                }
            }
            else
            {
                // The same with two bytes a channel: pixel 1 moves from bytes 6 to 11 to bytes 8
                // to 13, and bytes 14 and 15 together form the alpha 0xFFFF.
                for (size_t i = 0; i < pixelCount; ++i)
                {
                    std::memcpy(target + i * 8, source + i * 6, 6);
                    target[i * 8 + 6] = 0xFF;
                    target[i * 8 + 7] = 0xFF;
                }
            }
        }
        return image.release();
    }

    // Brings pixels to one of the six formats listed in the switch and is shared with the JPEG
    // writer. Null means that the input already has such a format and is to be used unchanged,
    // with outFormat set to it; otherwise the caller owns the returned array and frees it with
    // delete[].
    uint8_t* prepareImageForPNG(uint32_t format, const void* pixels, uint32_t width, uint32_t height,
                                uint32_t& outFormat)
    {
        switch (format)
        {
        case 2: case 10: case 11: case 28: case 29: case 31:
            outFormat = format;
            return nullptr;
        default:
            break;
        }
        const uint32_t bytesPerChannel = CPixelFormat::getBytesPerChannel(format);
        // The channel size is kept where possible: two bytes give 10 for float formats and 11 for
        // others, four bytes give 2, and any other size falls to 28.
        outFormat = bytesPerChannel == 2 ? (CPixelFormat::isFloat(format) ? 10u : 11u) : bytesPerChannel == 4 ? 2u : 28u;
        const size_t bytes = static_cast<size_t>(width) * height * CPixelFormat::getBytesPerPixel(outFormat);
        uint8_t* converted = new uint8_t[bytes];
        CImage::convertPixels(converted, outFormat, pixels, format, width, height, TAlphaFill::One);
        return converted;
    }

    void saveImagePNG(CStream& stream, uint32_t format, const void* pixels, uint32_t width, uint32_t height,
                      float gamma)
    {
        (void)gamma; // the file carries no gamma chunk
        uint32_t prepared = 0;
        std::unique_ptr<uint8_t[]> first(prepareImageForPNG(format, pixels, width, height, prepared));
        const void* data = first ? first.get() : pixels;
        std::unique_ptr<uint8_t[]> second;
        uint32_t target = prepared;
        // The file is written with either 8 or 16 bits a channel, so what is left is narrowed to
        // 28 or 11. A two-byte float format, for example, becomes 10 in prepareImageForPNG and 11
        // here, which takes two conversions.
        if (prepared != 28 && CPixelFormat::getBytesPerChannel(prepared) < 2)
        {
            target = 28;
        }
        else if (prepared != 11 && CPixelFormat::getBytesPerChannel(prepared) > 1)
        {
            target = 11;
        }
        if (target != prepared)
        {
            // Reads from first if it exists, so that array must still be alive here. Afterwards
            // data points into second, which has to outlive _writeAll because the row table refers
            // to it.
            second.reset(new uint8_t[static_cast<size_t>(width) * height * CPixelFormat::getBytesPerPixel(target)]);
            CImage::convertPixels(second.get(), target, data, prepared, width, height, TAlphaFill::One);
            data = second.get();
        }
        if (target != 28 && target != 11)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid PNG format!");
        }

        SPngWrite write;
        write.width = width;
        write.height = height;
        write.bitDepth = target == 11 ? 16 : 8;
        // A buffered window over a stream that can also read takes nothing past the end of its data, so
        // such a stream (a memory stream, typically) is written directly.
        CRefPtr<CBufferedStream> buffered;
        CStream* output = &stream;
        if (!canRead(stream.getAccess()))
        {
            // The pointer is declared outside this branch so that the wrapper lives on while
            // _writeAll uses output.
            buffered = CRefPtr<CBufferedStream>::adopt(new CBufferedStream(&stream, ImageFiles::StreamBufferSize));
            output = buffered.get();
        }
        write.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &_pngError, &_pngWarning);
        if (write.png == nullptr)
        {
            logPrintWide(L"Failed to create png_structp!\n");
            return;
        }
        write.info = png_create_info_struct(write.png);
        if (write.info == nullptr)
        {
            logPrint("Failed to create png_infop!\n");
            png_destroy_write_struct(&write.png, nullptr);
            return;
        }
        // Four channels of one or two bytes: a width of 100 gives 400 bytes for format 28 and 800
        // for format 11.
        const size_t rowBytes = static_cast<size_t>(width) * 4 * (write.bitDepth / 8);
        // With a height of zero the table still gets one entry, though the loop fills none. libpng
        // then rejects the header, and the save ends in the exception below.
        std::unique_ptr<png_bytep[]> rows(new png_bytep[height == 0 ? 1 : height]);
        for (uint32_t y = 0; y < height; ++y)
        {
            // The cast only satisfies the library's signature; libpng copies each row into a
            // buffer of its own before it transforms it.
            rows[y] = const_cast<png_bytep>(static_cast<const uint8_t*>(data) + rowBytes * y);
        }
        write.rows = rows.get();
        const bool written = _writeAll(write, output);
        // Comes before the test because the exception would otherwise leave the function with the
        // library's structs still allocated.
        png_destroy_write_struct(&write.png, &write.info);
        if (!written)
        {
            // The caller must not take a cut file for a saved one.
            ORVANE_RAISE(CInvalidOperationException, "Failed to write PNG!\n");
        }
    }
} // namespace Orvane::Engine
