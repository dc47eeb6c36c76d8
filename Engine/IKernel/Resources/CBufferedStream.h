#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CStream.h"

namespace Orvane::Engine
{
    // Keeps a window of another stream in memory so that many small reads and writes cost one call to
    // that stream per window. Written bytes reach the wrapped stream on flush or destruction. Over a
    // readable stream the windows hold its data, so writes end at the end of that data; over a
    // write-only stream the windows start zeroed and writes extend the wrapped stream without limit.
    class CBufferedStream : public CStream
    {
    public:
        // Loads the first window at the wrapped stream's position; a size of 0 throws.
        CBufferedStream(CStream* stream, std::uint32_t bufferSize);
        // Flushes, then releases the wrapped stream.
        ~CBufferedStream() override;

        std::uint64_t getSize() override;
        std::uint64_t getPosition() override;
        std::uint64_t setPosition(std::uint64_t position) override;
        std::uint64_t seek(TSeekOrigin origin, std::int64_t offset) override;
        bool isSizeKnown() override;
        bool isSeekable() override;
        void flush() override;
        void close() override {}

        void writeString(const CString& text) override;
        std::uint64_t writeBytes(const void* data, std::uint64_t count) override;

        // A count larger than the data that follows throws CInvalidDataException.
        void readString(CString& text) override;
        std::uint64_t readBytes(void* destination, std::uint64_t count) override;

    private:
        void _loadWindow();
        void _resynchronise();
        void _extendPending(std::uint64_t start, std::uint64_t end);

        CRefPtr<CStream> m_stream;
        unsigned char* m_buffer;
        std::uint64_t m_cursor;
        std::uint64_t m_windowBase;
        std::uint32_t m_bufferSize;
        std::uint64_t m_valid;
        std::uint64_t m_pendingEnd;
        std::uint64_t m_pendingStart;
        std::uint8_t m_modified;
    };
}
