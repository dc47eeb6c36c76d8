/*
 * Places one memory window over another stream so that small reads and writes become memory
 * copies. The window starts at m_windowBase in the wrapped stream, holds m_valid usable bytes, and
 * m_cursor is the offset of the next byte in it. Writes widen a single pending range, which flush
 * copies back. When a transfer runs off the window's end, pending bytes are flushed, the wrapped
 * stream is placed just after the window and the next one is loaded. Position changes go to the
 * wrapped stream first, and the window is then matched to it.
 */
#include "IKernel/Resources/CBufferedStream.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CString.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        // Called from the initialiser list, so a null stream is refused before the base class
        // needs its access mode.
        TStreamAccess bufferedAccessOf(CStream* stream)
        {
            if (stream == nullptr)
            {
                ORVANE_RAISE(CInvalidArgumentException, "Stream is null\n");
            }
            return stream->getAccess();
        }
    }

    CBufferedStream::CBufferedStream(CStream* stream, std::uint32_t bufferSize)
        : CStream(bufferedAccessOf(stream))
        , m_stream(stream)
        , m_buffer(nullptr)
        , m_cursor(0)
        , m_windowBase(0)
        , m_bufferSize(bufferSize)
        , m_valid(0)
        , m_pendingEnd(0)
        , m_pendingStart(0)
        , m_modified(0)
    {
        if (bufferSize == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Buffer size must be > 0");
        }
        m_buffer = static_cast<unsigned char*>(std::malloc(bufferSize));
        if (m_buffer == nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "Failed to allocate memory.\n");
        }
        // The destructor does not run for a constructor that throws, so a failed first load has to
        // free the buffer here.
        try
        {
            _loadWindow();
        }
        catch (...)
        {
            std::free(m_buffer);
            throw;
        }
    }

    CBufferedStream::~CBufferedStream()
    {
        try
        {
            flush();
        }
        catch (...)
        {
            // The wrapped stream has already reported why; a destructor must not throw on.
        }
        std::free(m_buffer);
    }

    void CBufferedStream::_loadWindow()
    {
        // The base is taken before the read, because reading moves the wrapped stream on.
        m_windowBase = m_stream->getPosition();
        if (canRead(m_access))
        {
            m_valid = m_stream->readBytes(m_buffer, m_bufferSize);
        }
        else
        {
            // A stream that cannot be read gets a zeroed window whose full size counts as valid,
            // which gives writes room to land.
            std::memset(m_buffer, 0, m_bufferSize);
            m_valid = m_bufferSize;
        }
        m_cursor = 0;
    }

    void CBufferedStream::_resynchronise()
    {
        std::uint64_t position = m_stream->getPosition();
        // The first test keeps the subtraction from wrapping below zero. With base 100 and 50
        // valid bytes, position 149 sets the cursor to 49, while 150 lies outside and loads a new
        // window.
        if (m_windowBase <= position && position - m_windowBase < m_valid)
        {
            m_cursor = position - m_windowBase;
            return;
        }
        // The flush comes before the load because it needs the old base and buffer; it puts the
        // wrapped stream back at the new position, where the load then starts.
        flush();
        _loadWindow();
    }

    void CBufferedStream::_extendPending(std::uint64_t start, std::uint64_t end)
    {
        if (m_pendingStart == m_pendingEnd)
        {
            m_pendingStart = start;
            m_pendingEnd = end;
            return;
        }
        // The range grows to span both writes and whatever lies between them: 10 to 14 followed by
        // 30 to 32 becomes 10 to 32, and a flush then writes 22 bytes from the window.
        m_pendingStart = std::min(m_pendingStart, start);
        m_pendingEnd = std::max(m_pendingEnd, end);
    }

    std::uint64_t CBufferedStream::getSize()
    {
        return m_stream->getSize();
    }

    std::uint64_t CBufferedStream::getPosition()
    {
        // Worked out from the window, since the wrapped stream usually stands elsewhere, for
        // instance at the end of the bytes it has read ahead.
        return m_windowBase + m_cursor;
    }

    std::uint64_t CBufferedStream::setPosition(std::uint64_t position)
    {
        std::uint64_t answer = m_stream->setPosition(position);
        _resynchronise();
        return answer;
    }

    std::uint64_t CBufferedStream::seek(TSeekOrigin origin, std::int64_t offset)
    {
        if (origin == TSeekOrigin::Current)
        {
            // A relative seek is made absolute from the buffered position, as the wrapped stream's
            // own position may be ahead. With the window at 0 and the cursor at 10, an offset of 5
            // leads to 15 however much was read ahead.
            offset = static_cast<std::int64_t>(getPosition()) + offset;
            origin = TSeekOrigin::Begin;
        }
        std::uint64_t answer = m_stream->seek(origin, offset);
        _resynchronise();
        return answer;
    }

    bool CBufferedStream::isSizeKnown()
    {
        return m_stream->isSizeKnown();
    }

    bool CBufferedStream::isSeekable()
    {
        return m_stream->isSeekable();
    }

    void CBufferedStream::flush()
    {
        if (canWrite(m_access) && m_modified != 0 && m_pendingEnd > m_pendingStart)
        {
            std::uint64_t start = m_pendingStart;
            std::uint64_t end = m_pendingEnd;
            // The range is cleared before the wrapped stream is called, so if one of these calls
            // throws, the destructor's flush does not repeat it.
            m_pendingStart = 0;
            m_pendingEnd = 0;
            std::uint64_t position = m_stream->getPosition();
            // Pending offsets count from the window's start: base 4096 with a range of 10 to 14
            // writes 4 bytes at 4106. The position is restored afterwards because _resynchronise
            // relies on it.
            m_stream->setPosition(m_windowBase + start);
            m_stream->writeBytes(m_buffer + start, end - start);
            m_stream->flush();
            m_stream->setPosition(position);
        }
        m_pendingStart = 0;
        m_pendingEnd = 0;
    }

    std::uint64_t CBufferedStream::writeBytes(const void* data, std::uint64_t count)
    {
        if (!canWrite(m_access))
        {
            return 0;
        }
        m_modified = 1;
        const auto* source = static_cast<const unsigned char*>(data);
        // A write that ends exactly at the window's end also fits here. It leaves the cursor on
        // m_valid, and the next window is loaded only when a later call needs it.
        if (m_cursor + count <= m_valid)
        {
            std::memcpy(m_buffer + m_cursor, source, count);
            _extendPending(m_cursor, m_cursor + count);
            m_cursor += count;
            return count;
        }
        std::uint64_t copied = 0;
        while (copied < count && m_valid != 0)
        {
            // A cursor already at the end gives no room, so that round copies nothing and only
            // moves to the next window. With 8 valid bytes, the cursor at 6 and 5 bytes to write,
            // 2 go in here and 3 are left for the following window.
            std::uint64_t room = m_valid > m_cursor ? m_valid - m_cursor : 0;
            std::uint64_t chunk = std::min(count - copied, room);
            std::memcpy(m_buffer + m_cursor, source + copied, chunk);
            _extendPending(m_cursor, m_cursor + chunk);
            copied += chunk;
            if (m_cursor + chunk >= m_valid)
            {
                flush();
                // After a seek inside the window the wrapped stream stands at the sought position,
                // so it must be moved to the window's end before loading.
                m_stream->setPosition(m_windowBase + m_valid);
                _loadWindow();
            }
            else
            {
                m_cursor += chunk;
            }
        }
        return copied;
    }

    std::uint64_t CBufferedStream::readBytes(void* destination, std::uint64_t count)
    {
        auto* target = static_cast<unsigned char*>(destination);
        if (!canRead(m_access))
        {
            // Without read access the destination is still filled with zeros, though the count
            // returned is 0.
            std::memset(target, 0, count);
            return 0;
        }
        if (m_cursor + count <= m_valid)
        {
            std::memcpy(target, m_buffer + m_cursor, count);
            m_cursor += count;
            return count;
        }
        std::uint64_t copied = 0;
        // An empty window means the wrapped stream had nothing more to give. The loop then stops,
        // and the shorter count tells the caller how much of the destination was filled.
        while (copied < count && m_valid != 0)
        {
            std::uint64_t room = m_valid > m_cursor ? m_valid - m_cursor : 0;
            std::uint64_t chunk = std::min(count - copied, room);
            std::memcpy(target + copied, m_buffer + m_cursor, chunk);
            copied += chunk;
            if (m_cursor + chunk >= m_valid)
            {
                // Pending writes must go out before the load overwrites the buffer that holds
                // them.
                flush();
                m_stream->setPosition(m_windowBase + m_valid);
                _loadWindow();
            }
            else
            {
                m_cursor += chunk;
            }
        }
        return copied;
    }

    void CBufferedStream::writeString(const CString& text)
    {
        // The length goes first as 4 bytes, then the characters with no terminator. The encoding
        // is not stored; readString takes it from the string it is given.
        std::int32_t length = text.getLength();
        writeBytes(&length, sizeof(length));
        writeBytes(text.getBuffer(), static_cast<std::uint64_t>(length));
    }

    void CBufferedStream::readString(CString& text)
    {
        std::int32_t length = readInt32();
        if (length <= 0)
        {
            text = CString("", text.isUTF8());
            return;
        }
        std::uint64_t count = static_cast<std::uint64_t>(length);
        if (m_stream->isSizeKnown())
        {
            // The count comes from a file: refuse it before it sizes an allocation.
            std::uint64_t size = m_stream->getSize();
            std::uint64_t position = getPosition();
            // Testing the position first keeps size - position from wrapping. With size 100 and
            // position 90, a count of 10 passes and 11 is refused.
            if (position > size || count > size - position)
            {
                ORVANE_RAISE(CInvalidDataException, "String length in stream is out of range\n");
            }
        }
        // One extra byte leaves room for the terminator, which the stream does not contain.
        char* buffer = static_cast<char*>(std::malloc(count + 1));
        if (buffer == nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "Failed to allocate memory.\n");
        }
        std::uint64_t got = readBytes(buffer, count);
        // This also catches a length that is too large in a stream of unknown size, where the
        // earlier check is skipped.
        if (got < count)
        {
            std::free(buffer);
            ORVANE_RAISE(CInvalidDataException, "String length in stream is out of range\n");
        }
        buffer[count] = 0;
        try
        {
            text = CString(buffer, static_cast<int>(count), text.isUTF8());
        }
        catch (...)
        {
            std::free(buffer);
            throw;
        }
        std::free(buffer);
    }
}
