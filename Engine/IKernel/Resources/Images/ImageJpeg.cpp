/*
 * Decodes JPEG data from an engine stream into an image of four bytes a pixel, and encodes pixels
 * as JPEG back to a stream. Loading runs in three guarded stages, create, start and read rows, and
 * the image is allocated between the last two, once the header has given its size. Saving first
 * reduces the pixels to packed RGB, then creates the compressor and writes the whole picture in
 * one guarded call. In both directions libjpeg gets a manager struct whose callbacks move data
 * through a fixed buffer, and an error struct that holds the jump target.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CStream.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/ImageFile.h"
#include "IKernel/Resources/Images/ImageFileCommon.h"
#include "IKernel/Types/CString.h"

#include <cstdio>
#include <csetjmp>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>

// libjpeg reports errors by longjmp. The functions that set a recovery point hold only plain data and
// the stream callbacks catch C++ exceptions, so no jump crosses a C++ destructor.

namespace Orvane::Engine
{
    namespace
    {
        // libjpeg sees only a jpeg_error_mgr pointer, which _errorExit casts back to this struct,
        // so manager has to stay the first member. A recovery point is valid only while the
        // function that set it is running, so each stage that calls the library sets it anew.
        struct SJpegError
        {
            jpeg_error_mgr manager;
            jmp_buf recovery;
        };

        // The library's default handler ends the process; this one prints the message and jumps to
        // the current recovery point. It must not return, because libjpeg does not expect to go on
        // after error_exit.
        void _errorExit(j_common_ptr info)
        {
            (*info->err->output_message)(info);
            longjmp(reinterpret_cast<SJpegError*>(info->err)->recovery, 1);
        }

        // The callbacks cast info->src back to this struct, so manager must come first here too.
        struct SJpegSource
        {
            jpeg_source_mgr manager;
            CStream* stream;
            JOCTET buffer[ImageFiles::StreamBufferSize];
        };

        // Serves as both init_source and term_source: loadImageJPEG sets the buffer fields itself
        // and nothing needs releasing at the end.
        void _sourceNothing(j_decompress_ptr) {}

        // Refills the buffer from its start. A short read is accepted; only zero bytes count as
        // the end, and an exception from the stream is treated the same way because it must not
        // travel through the C library.
        boolean _sourceFill(j_decompress_ptr info)
        {
            SJpegSource* source = reinterpret_cast<SJpegSource*>(info->src);
            uint64_t count = 0;
            try
            {
                count = source->stream->readBytes(source->buffer, ImageFiles::StreamBufferSize);
            }
            catch (...)
            {
                count = 0;
            }
            // At the end of the data an end-of-image marker, FF D9, is supplied with a warning, so
            // a truncated picture finishes with what was decoded so far. As the function returns
            // TRUE in this case too, the library never suspends to wait for input.
            if (count == 0)
            {
                WARNMS(info, JWRN_JPEG_EOF);
                source->buffer[0] = 0xFF;
                source->buffer[1] = JPEG_EOI;
                count = 2;
            }
            source->manager.next_input_byte = source->buffer;
            source->manager.bytes_in_buffer = static_cast<size_t>(count);
            return TRUE;
        }

        // A skip can exceed what is buffered, so dropping and refilling alternate: with 10 bytes
        // left and a count of 25, it drops 10, refills and drops the other 15. Past the end each
        // refill yields the two marker bytes, so the loop still finishes. A count of zero or less
        // does nothing.
        void _sourceSkip(j_decompress_ptr info, long count)
        {
            SJpegSource* source = reinterpret_cast<SJpegSource*>(info->src);
            while (count > 0)
            {
                if (source->manager.bytes_in_buffer == 0)
                {
                    _sourceFill(info);
                }
                const size_t step = static_cast<size_t>(count) < source->manager.bytes_in_buffer
                                        ? static_cast<size_t>(count)
                                        : source->manager.bytes_in_buffer;
                source->manager.next_input_byte += step;
                source->manager.bytes_in_buffer -= step;
                count -= static_cast<long>(step);
            }
        }

        // Results live in this object of the caller rather than in locals of the guarded
        // functions, since a plain local changed after setjmp has an indeterminate value after the
        // jump. loadImageJPEG relies on this when it reads headerRead after a failure.
        struct SJpegRead
        {
            jpeg_decompress_struct info;
            SJpegError error;
            SJpegSource source;
            bool headerRead = false;
            uint32_t width = 0;
            uint32_t height = 0;
            uint32_t components = 0;
            double gamma = 1.0;
            uint8_t* pixels = nullptr;
            uint8_t* row = nullptr;
        };

        // Reads the header and starts decompression; false after a library error.
        bool _startRead(SJpegRead& read)
        {
            if (setjmp(read.error.recovery) != 0)
            {
                return false;
            }
            jpeg_read_header(&read.info, TRUE);
            read.headerRead = true;
            // Tested before jpeg_start_decompress allocates its working memory. A side equal to
            // the limit passes.
            if (read.info.image_width > MaxImageFileDimension || read.info.image_height > MaxImageFileDimension)
            {
                logPrint("JPEG image too large: %ux%u\n", read.info.image_width, read.info.image_height);
                return false;
            }
            // Belongs between the two library calls: jpeg_read_header fills in default output
            // settings, and jpeg_start_decompress fixes them. Grayscale files thus also arrive as
            // three bytes a pixel.
            read.info.out_color_space = JCS_RGB;
            jpeg_start_decompress(&read.info);
            read.width = read.info.output_width;
            read.height = read.info.output_height;
            read.components = static_cast<uint32_t>(read.info.output_components);
            read.gamma = read.info.output_gamma;
            return true;
        }

        // Needs a successful _startRead, read.row with room for width * 3 bytes and read.pixels
        // with room for width * height * 4.
        bool _readRows(SJpegRead& read)
        {
            if (setjmp(read.error.recovery) != 0)
            {
                return false;
            }
            while (read.info.output_scanline < read.info.output_height)
            {
                // Taken before the read, because jpeg_read_scanlines advances output_scanline.
                const uint32_t y = read.info.output_scanline;
                JSAMPROW row = read.row;
                if (jpeg_read_scanlines(&read.info, &row, 1) != 1)
                {
                    continue;
                }
                uint8_t* target = read.pixels + static_cast<size_t>(y) * read.width * 4;
                for (uint32_t x = 0; x < read.width; ++x)
                {
                    // Widens RGB to four bytes with opaque alpha: for x = 2, bytes 6 to 8 of the
                    // row go to bytes 8 to 10 of the target line and 255 to byte 11.
                    std::memcpy(target + x * 4, read.row + x * 3, 3);
                    target[x * 4 + 3] = 255;
                }
            }
            jpeg_finish_decompress(&read.info);
            return true;
        }

        struct SJpegDestination
        {
            jpeg_destination_mgr manager;
            CStream* stream;
            bool failed;
            JOCTET buffer[ImageFiles::StreamBufferSize];
        };

        void _destinationInit(j_compress_ptr info)
        {
            SJpegDestination* destination = reinterpret_cast<SJpegDestination*>(info->dest);
            destination->manager.next_output_byte = destination->buffer;
            destination->manager.free_in_buffer = ImageFiles::StreamBufferSize;
        }

        // A short write and an exception both end in ERREXIT, which is raised after the catch
        // block has closed so that the jump does not start inside a handler. Only _destinationTerm
        // passes a count below the buffer size, so such a block is the last one and is followed by
        // a flush.
        void _destinationWrite(j_compress_ptr info, size_t count)
        {
            SJpegDestination* destination = reinterpret_cast<SJpegDestination*>(info->dest);
            bool complete = false;
            try
            {
                complete = destination->stream->writeBytes(destination->buffer, count) == count;
                if (complete && count < ImageFiles::StreamBufferSize)
                {
                    destination->stream->flush();
                }
            }
            catch (...)
            {
                complete = false;
            }
            if (!complete)
            {
                ERREXIT(info, JERR_FILE_WRITE);
            }
        }

        // libjpeg calls this when the buffer is used up and expects the whole of it to be written,
        // whatever free_in_buffer says at that moment; hence the fixed size. The pointers must
        // then be reset before it goes on.
        boolean _destinationEmpty(j_compress_ptr info)
        {
            _destinationWrite(info, ImageFiles::StreamBufferSize);
            _destinationInit(info);
            return TRUE;
        }

        // Called by jpeg_finish_compress to write the remainder. If the buffer held 4096 bytes and
        // 100 were still free, 3996 would be written; an empty buffer writes nothing.
        void _destinationTerm(j_compress_ptr info)
        {
            SJpegDestination* destination = reinterpret_cast<SJpegDestination*>(info->dest);
            const size_t used = ImageFiles::StreamBufferSize - destination->manager.free_in_buffer;
            if (used != 0)
            {
                _destinationWrite(info, used);
            }
        }

        struct SJpegWrite
        {
            jpeg_compress_struct info;
            SJpegError error;
            SJpegDestination destination;
            uint32_t width = 0;
            uint32_t height = 0;
            int quality = 75;
            const uint8_t* rgb = nullptr;
        };

        bool _writeAll(SJpegWrite& write)
        {
            if (setjmp(write.error.recovery) != 0)
            {
                return false;
            }
            write.info.image_width = write.width;
            write.info.image_height = write.height;
            write.info.input_components = 3;
            write.info.in_color_space = JCS_RGB;
            // The defaults are derived from in_color_space, so the input description has to come
            // first, and the quality has to follow because the defaults set one of their own.
            jpeg_set_defaults(&write.info);
            jpeg_set_quality(&write.info, write.quality, TRUE);
            jpeg_start_compress(&write.info, TRUE);
            while (write.info.next_scanline < write.info.image_height)
            {
                JSAMPROW row = const_cast<JSAMPROW>(write.rgb + static_cast<size_t>(write.info.next_scanline) *
                                                                    write.width * 3);
                jpeg_write_scanlines(&write.info, &row, 1);
            }
            // This still writes the last block through _destinationTerm and can fail there, so it
            // has to stay under the recovery point.
            jpeg_finish_compress(&write.info);
            return true;
        }

        // Creating the library objects can itself fail through the error handler.
        bool _createDecompress(SJpegRead& read)
        {
            if (setjmp(read.error.recovery) != 0)
            {
                return false;
            }
            jpeg_create_decompress(&read.info);
            return true;
        }

        bool _createCompress(SJpegWrite& write)
        {
            if (setjmp(write.error.recovery) != 0)
            {
                return false;
            }
            jpeg_create_compress(&write.info);
            return true;
        }
    } // namespace

    CImage* loadImageJPEG(const CNameTag& name, CResourceLocation* location, CStream& stream)
    {
        const uint64_t start = stream.getPosition();
        std::unique_ptr<SJpegRead> read(new SJpegRead());
        // The error manager must be in place before the object is created, since creation already
        // reports through it.
        read->info.err = jpeg_std_error(&read->error.manager);
        read->error.manager.error_exit = &_errorExit;
        if (!_createDecompress(*read))
        {
            stream.setPosition(start);
            return nullptr;
        }
        read->source.stream = &stream;
        read->source.manager.init_source = &_sourceNothing;
        read->source.manager.term_source = &_sourceNothing;
        read->source.manager.fill_input_buffer = &_sourceFill;
        read->source.manager.skip_input_data = &_sourceSkip;
        read->source.manager.resync_to_restart = &jpeg_resync_to_restart;
        // An empty buffer makes the library call _sourceFill for its very first byte.
        read->source.manager.bytes_in_buffer = 0;
        read->source.manager.next_input_byte = nullptr;
        // Set only now because jpeg_create_decompress clears the struct apart from a few fields
        // such as err.
        read->info.src = &read->source.manager;

        std::unique_ptr<C2DImage> image;
        std::unique_ptr<uint8_t[]> row;
        bool loaded = _startRead(*read);
        if (loaded && read->components != 3)
        {
            // The unique_ptr frees only the struct, not the memory libjpeg holds behind it, so
            // that is released by hand before the exception leaves the function.
            jpeg_destroy_decompress(&read->info);
            stream.setPosition(start);
            ORVANE_RAISE(CInvalidOperationException, "Invalid JPEG color depth!");
        }
        if (loaded)
        {
            // The image and the row buffer are owned here, outside the functions that can be
            // jumped out of, so a failed _readRows still frees them normally.
            image.reset(new C2DImage(name, location, read->width, read->height, 29, nullptr, 1, 1));
            image->setGamma(static_cast<float>(read->gamma));
            row.reset(new uint8_t[static_cast<size_t>(read->width) * 3]);
            read->row = row.get();
            read->pixels = image->getPixels();
            loaded = _readRows(*read);
        }
        jpeg_destroy_decompress(&read->info);
        if (!loaded)
        {
            // A failure before the header was read is silent, as the data may simply not be a
            // JPEG; after it, the file is reported as broken.
            if (read->headerRead)
            {
                logPrint("Failed to load JPEG '%s'!\n", ImageFiles::nameText(name));
            }
            stream.setPosition(start);
            return nullptr;
        }
        return image.release();
    }

    void saveImageJPEG(const CNameTag& name, CStream& stream, int32_t quality, uint32_t format, const void* pixels,
                       uint32_t width, uint32_t height, float gamma)
    {
        (void)gamma;
        std::unique_ptr<uint8_t[]> converted;
        const uint8_t* rgba = static_cast<const uint8_t*>(pixels);
        // Format 28 is used as it is. For others prepareImageForPNG first reduces the choice to a
        // few formats; it returns null when the format was already one of them, and the original
        // pixels are then converted directly.
        if (format != 28)
        {
            uint32_t prepared = 0;
            std::unique_ptr<uint8_t[]> first(prepareImageForPNG(format, pixels, width, height, prepared));
            converted.reset(new uint8_t[static_cast<size_t>(width) * height * 4]);
            CImage::convertPixels(converted.get(), 28, first ? first.get() : pixels, prepared, width, height,
                                  TAlphaFill::One);
            rgba = converted.get();
        }
        const size_t pixelCount = static_cast<size_t>(width) * height;
        // Alpha is dropped, as JPEG has none. The extra byte keeps the allocation non-empty for a
        // picture without pixels.
        std::unique_ptr<uint8_t[]> rgb(new uint8_t[pixelCount * 3 + 1]);
        for (size_t i = 0; i < pixelCount; ++i)
        {
            std::memcpy(rgb.get() + i * 3, rgba + i * 4, 3);
        }

        std::unique_ptr<SJpegWrite> write(new SJpegWrite());
        write->info.err = jpeg_std_error(&write->error.manager);
        write->error.manager.error_exit = &_errorExit;
        if (!_createCompress(*write))
        {
            logPrint("Failed to write JPEG '%s'!\n", ImageFiles::nameText(name));
            return;
        }
        write->destination.stream = &stream;
        write->destination.failed = false;
        write->destination.manager.init_destination = &_destinationInit;
        write->destination.manager.empty_output_buffer = &_destinationEmpty;
        write->destination.manager.term_destination = &_destinationTerm;
        write->info.dest = &write->destination.manager;
        write->width = width;
        write->height = height;
        write->quality = quality;
        write->rgb = rgb.get();
        if (!_writeAll(*write))
        {
            logPrint("Failed to write JPEG '%s'!\n", ImageFiles::nameText(name));
        }
        jpeg_destroy_compress(&write->info);
    }
} // namespace Orvane::Engine
