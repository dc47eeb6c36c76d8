/*
 * Streams gzip data through zlib on top of another stream, in one direction fixed at construction.
 * When compressing, small writes gather in m_input, pass through _deflate into m_buffer, and
 * _writeOut hands that to the wrapped stream. When decompressing, m_buffer holds compressed input
 * instead, and inflate writes straight into the caller's memory. Closing, or destruction if the
 * stream is still open, runs _finish, which emits the remaining output and ends the zlib state.
 * Reads and writes that carry data are refused after that.
 */
#include "IKernel/Resources/Zip/CGZipStream.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        // zlib takes 32-bit counts: longer requests go through in slices.
        constexpr std::uint64_t C_SLICE = 1u << 30;
        // Window bits 15 plus 16: a 32 KiB window inside the gzip wrapper.
        constexpr int C_GZIP_WINDOW_BITS = 31;

        // Guards the product of items and size against wrapping where size_t is 32 bits wide. A
        // null result makes zlib report a memory error from the call that needed the block.
        voidpf zlibAllocate(voidpf, uInt items, uInt size)
        {
            if (size != 0 && items > SIZE_MAX / size)
            {
                return nullptr;
            }
            return std::calloc(items, size);
        }

        // Must stay paired with zlibAllocate: the blocks come from calloc, so free is the matching
        // release.
        void zlibFree(voidpf, voidpf address)
        {
            std::free(address);
        }

        // Runs in the base class initializer, before the constructor body could check anything, so
        // a null stream has to be caught here, ahead of the getAccess call.
        TStreamAccess gzipAccessOf(CStream* stream)
        {
            if (stream == nullptr)
            {
                ORVANE_RAISE(CInternalErrorException, "Invalid compression and stream access combination!\n");
            }
            return stream->getAccess();
        }

        // zlib sets msg only for some errors; for the rest zError supplies the generic text of the
        // result code.
        [[noreturn]] void raiseCorrupt(const z_stream* zstream, int result)
        {
            const char* reason = zstream->msg != nullptr ? zstream->msg : zError(result);
            ORVANE_RAISE(CInvalidDataException, CString("Compressed data is damaged: ") + reason + "\n");
        }
    }

    CGZipStream::CGZipStream(CStream* stream, std::int32_t mode)
        : CStream(gzipAccessOf(stream))
        , m_zstream(nullptr)
        , m_stream(stream)
        , m_level(Z_DEFAULT_COMPRESSION)
        , m_mode(mode)
        , m_buffer()
        , m_inputSize(0)
        , m_closed(0)
        , m_ended(0)
    {
        // A mode that is neither constant fails both halves, so it is refused along with a wrong
        // access.
        bool suits = (mode == C_GZIP_COMPRESS && canWrite(m_access)) ||
                     (mode == C_GZIP_DECOMPRESS && canRead(m_access));
        if (!suits)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid compression and stream access combination!\n");
        }
        // Zeroed memory matters: inflateInit2 looks at next_in and avail_in, which must start as
        // null and 0.
        auto* zstream = static_cast<z_stream*>(std::calloc(1, sizeof(z_stream)));
        if (zstream == nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "Failed to allocate memory.\n");
        }
        zstream->zalloc = zlibAllocate;
        zstream->zfree = zlibFree;
        zstream->opaque = nullptr;
        int result = mode == C_GZIP_COMPRESS
                         ? deflateInit2(zstream, m_level, Z_DEFLATED, C_GZIP_WINDOW_BITS, 8, Z_DEFAULT_STRATEGY)
                         : inflateInit2(zstream, C_GZIP_WINDOW_BITS);
        if (result != Z_OK)
        {
            // The destructor does not run when a constructor throws, so the structure has to be
            // released by hand before raising.
            std::free(zstream);
            ORVANE_RAISE(CInternalErrorException, CString("Failed to set up zlib: ") + zError(result) + "\n");
        }
        m_zstream = zstream;
    }

    CGZipStream::~CGZipStream()
    {
        // Members are destroyed only after this body, so m_stream can still take the last
        // compressed bytes. An explicit close leaves m_closed set and _finish is not repeated,
        // even if that close threw.
        if (m_closed == 0)
        {
            try
            {
                _finish();
            }
            catch (...)
            {
                // Already logged by the raise; a destructor must not throw on.
            }
        }
        // inflateEnd and deflateEnd release only zlib's internal state; the z_stream structure
        // itself is freed here for both modes.
        std::free(m_zstream);
    }

    std::uint64_t CGZipStream::getSize()
    {
        logPrint("Warning: CGZipStream::getSize() is unsupported!\n");
        return 0;
    }

    std::uint64_t CGZipStream::getPosition()
    {
        logPrint("Warning: CGZipStream::getPosition() is unsupported!\n");
        return 0;
    }

    std::uint64_t CGZipStream::setPosition(std::uint64_t)
    {
        logPrint("Warning: CGZipStream::setPosition() is unsupported!\n");
        return 0;
    }

    std::uint64_t CGZipStream::seek(TSeekOrigin, std::int64_t)
    {
        logPrint("Warning: CGZipStream::seek() is unsupported!\n");
        return 0;
    }

    void CGZipStream::close()
    {
        if (m_closed != 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Stream is already closed!\n");
        }
        _finish();
    }

    // Passes the first count bytes of m_buffer to the wrapped stream. Zero is common, since
    // deflate often keeps its output back until it has seen more input.
    void CGZipStream::_writeOut(std::uint64_t count)
    {
        if (count == 0)
        {
            return;
        }
        if (m_stream->writeBytes(m_buffer, count) != count)
        {
            // A short compressed stream would only fail later, at its reader.
            ORVANE_RAISE(CInvalidDataException, "Failed to write compressed data\n");
        }
    }

    void CGZipStream::_finish()
    {
        auto* zstream = static_cast<z_stream*>(m_zstream);
        // Closed first: whatever happens below, the zlib state is ended exactly once.
        m_closed = 1;
        if (m_mode == C_GZIP_DECOMPRESS)
        {
            inflateEnd(zstream);
            return;
        }
        // Order matters: the gathered input must go through _deflate before Z_FINISH, as zlib
        // accepts no new data after that. The catch ends the zlib state on failure too, because
        // with m_closed already set nothing else would do it.
        try
        {
            _deflate(m_input.get(), m_inputSize);
            m_inputSize = 0;
            zstream->next_in = nullptr;
            zstream->avail_in = 0;
            for (;;)
            {
                // Each round offers an empty buffer and repeats until Z_STREAM_END, since the
                // remaining output may exceed one buffer. With 20000 bytes left, the rounds write
                // 8192, 8192 and 3616 bytes.
                zstream->next_out = m_buffer;
                zstream->avail_out = C_BUFFER_SIZE;
                int result = deflate(zstream, Z_FINISH);
                if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                {
                    raiseCorrupt(zstream, result);
                }
                _writeOut(C_BUFFER_SIZE - zstream->avail_out);
                if (result == Z_STREAM_END)
                {
                    break;
                }
            }
        }
        catch (...)
        {
            deflateEnd(zstream);
            throw;
        }
        deflateEnd(zstream);
    }

    // Returns count once the data is gathered or compressed; some of it may reach the wrapped
    // stream only on a later write or at close. A null or empty write returns 0 before the closed
    // check, so it does not throw on a closed stream.
    std::uint64_t CGZipStream::writeBytes(const void* data, std::uint64_t count)
    {
        if (m_mode != C_GZIP_COMPRESS)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid compression mode, must be set to C_GZIP_COMPRESS!\n");
        }
        if (data == nullptr || count == 0)
        {
            return 0;
        }
        if (m_closed != 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Stream is closed!\n");
        }
        // The subtraction cannot wrap, as m_inputSize stays at or below C_INPUT_BUFFER_SIZE. With
        // 16000 bytes gathered, 384 more fit: a write of 300 is copied, while a write of 500 first
        // sends the 16000 to zlib and then starts the block anew.
        const auto* source = static_cast<const unsigned char*>(data);
        // Typed values arrive a few bytes at a time; zlib is far cheaper fed in blocks.
        if (count <= C_INPUT_BUFFER_SIZE - m_inputSize)
        {
            if (!m_input)
            {
                m_input.reset(new unsigned char[C_INPUT_BUFFER_SIZE]);
            }
            std::memcpy(m_input.get() + m_inputSize, source, count);
            m_inputSize += static_cast<std::uint32_t>(count);
            return count;
        }
        _deflate(m_input.get(), m_inputSize);
        m_inputSize = 0;
        // m_input exists here: with nothing gathered, a count this small would have taken the
        // branch above, so an earlier write has already allocated it.
        if (count < C_INPUT_BUFFER_SIZE)
        {
            std::memcpy(m_input.get(), source, count);
            m_inputSize = static_cast<std::uint32_t>(count);
            return count;
        }
        // Large data skips the copy. The gathered bytes were compressed just before, which keeps
        // the output in write order.
        _deflate(source, count);
        return count;
    }

    // Feeds all of source to zlib, emptying m_buffer whenever it fills and once more at the end,
    // so each call can start with the whole buffer free. What zlib still holds internally comes
    // out in a later call or in _finish.
    void CGZipStream::_deflate(const unsigned char* source, std::uint64_t count)
    {
        if (count == 0)
        {
            return;
        }
        auto* zstream = static_cast<z_stream*>(m_zstream);
        std::uint64_t consumed = 0;
        zstream->next_out = m_buffer;
        zstream->avail_out = C_BUFFER_SIZE;
        while (consumed < count)
        {
            std::uint64_t slice = std::min(count - consumed, C_SLICE);
            zstream->next_in = const_cast<Bytef*>(source + consumed);
            zstream->avail_in = static_cast<uInt>(slice);
            // Loops until the slice is used up, because deflate stops early when the output space
            // runs out. next_in points into the caller's memory, so nothing may be left unread on
            // return.
            while (zstream->avail_in > 0)
            {
                if (zstream->avail_out == 0)
                {
                    _writeOut(C_BUFFER_SIZE);
                    zstream->next_out = m_buffer;
                    zstream->avail_out = C_BUFFER_SIZE;
                }
                int result = deflate(zstream, Z_NO_FLUSH);
                if (result != Z_OK && result != Z_BUF_ERROR)
                {
                    raiseCorrupt(zstream, result);
                }
            }
            consumed += slice;
        }
        _writeOut(C_BUFFER_SIZE - zstream->avail_out);
    }

    // Unused compressed input stays in m_buffer between calls, tracked by next_in and avail_in, so
    // the next read resumes there. Once m_ended is set, further calls return 0.
    std::uint64_t CGZipStream::readBytes(void* destination, std::uint64_t count)
    {
        if (m_mode != C_GZIP_DECOMPRESS)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid compression mode, must be set to C_GZIP_DECOMPRESS!\n");
        }
        if (count == 0 || !m_stream)
        {
            return 0;
        }
        if (m_closed != 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Stream is closed!\n");
        }
        auto* zstream = static_cast<z_stream*>(m_zstream);
        auto* target = static_cast<unsigned char*>(destination);
        std::uint64_t produced = 0;
        while (produced < count && m_ended == 0)
        {
            std::uint64_t slice = std::min(count - produced, C_SLICE);
            zstream->next_out = target + produced;
            zstream->avail_out = static_cast<uInt>(slice);
            while (zstream->avail_out > 0)
            {
                bool inputEnded = false;
                // The wrapped stream is read only when the previous block is used up; refilling
                // earlier would overwrite input that inflate has not seen yet.
                if (zstream->avail_in == 0)
                {
                    std::uint64_t got = m_stream->readBytes(m_buffer, C_BUFFER_SIZE);
                    zstream->next_in = m_buffer;
                    zstream->avail_in = static_cast<uInt>(got);
                    inputEnded = got == 0;
                }
                int result = inflate(zstream, Z_NO_FLUSH);
                if (result == Z_STREAM_END)
                {
                    // The gzip trailer's checksum and length were checked by inflate.
                    m_ended = 1;
                    break;
                }
                // An empty read alone is not an error, since inflate may still have output to
                // deliver from earlier input. Only when it can make no progress either is the data
                // cut short.
                if (result == Z_BUF_ERROR && inputEnded)
                {
                    ORVANE_RAISE(CInvalidDataException, "Compressed data ends before the end of its stream\n");
                }
                if (result != Z_OK)
                {
                    raiseCorrupt(zstream, result);
                }
            }
            // Counts what this slice really produced: if the stream ends after 100 bytes of a
            // 4096-byte slice, avail_out is 3996 and 100 is added.
            produced += slice - zstream->avail_out;
        }
        return produced;
    }

    // Layout is a 4-byte length in the machine's byte order, then the bytes without a terminator.
    // readString expects the same; for an empty text only the length is stored.
    void CGZipStream::writeString(const CString& text)
    {
        std::int32_t length = text.getLength();
        writeBytes(&length, sizeof(length));
        writeBytes(text.getBuffer(), static_cast<std::uint64_t>(length));
    }

    void CGZipStream::readString(CString& text)
    {
        std::uint32_t count = readUInt32();
        if (count == 0)
        {
            if (!text.isEmpty())
            {
                text = CString();
            }
            return;
        }
        // CString takes its length as an int, so anything above the largest positive int is
        // refused before the cast below.
        if (count > 0x7FFFFFFFu)
        {
            ORVANE_RAISE(CInvalidDataException, "String length in stream is out of range\n");
        }
        // The count is not trusted to size one allocation: the text grows only as data arrives.
        constexpr std::uint32_t C_STEP = 65536;
        CArray<char> bytes;
        std::uint64_t got = 0;
        while (got < count)
        {
            // A length of 150000 is read in steps of 65536, 65536 and 18928. A wrong length
            // therefore fails at the first short step, having grown the array by at most one step
            // beyond the data that arrived.
            std::uint32_t step = std::min<std::uint32_t>(C_STEP, static_cast<std::uint32_t>(count - got));
            bytes.setSize(got + step);
            std::uint64_t arrived = readBytes(bytes.getData() + got, step);
            got += arrived;
            if (arrived < step)
            {
                ORVANE_RAISE(CInvalidDataException, "String length in stream is out of range\n");
            }
        }
        // Assigned only after every byte has arrived, so an exception above leaves the caller's
        // text as it was.
        text = CString(bytes.getData(), static_cast<int>(count), false);
    }
}
