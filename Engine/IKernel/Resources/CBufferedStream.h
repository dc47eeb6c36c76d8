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

        void writeDouble(double value) override;
        void writeFloat(float value) override;
        void writeBool(bool value) override;
        void writeString(const CString& text) override;
        std::uint64_t writeBytes(const void* data, std::uint64_t count) override;
        void writeUInt64(std::uint64_t value) override;
        void writeInt64(std::int64_t value) override;
        void writeUInt32(std::uint32_t value) override;
        void writeInt32(std::int32_t value) override;
        void writeUInt16(std::uint16_t value) override;
        void writeInt16(std::int16_t value) override;
        void writeUInt8(std::uint8_t value) override;
        void writeInt8(std::int8_t value) override;

        std::int8_t readInt8() override;
        std::uint8_t readUInt8() override;
        std::int16_t readInt16() override;
        std::uint16_t readUInt16() override;
        std::int32_t readInt32() override;
        std::uint32_t readUInt32() override;
        std::int64_t readInt64() override;
        std::uint64_t readUInt64() override;
        // A count larger than the data that follows throws CInvalidDataException.
        void readString(CString& text) override;
        std::uint64_t readBytes(void* destination, std::uint64_t count) override;
        bool readBool() override;
        float readFloat() override;
        double readDouble() override;

    private:
        void _loadWindow();
        void _resynchronise();
        void _extendPending(std::uint64_t start, std::uint64_t end);
        template <typename T>
        T _readValue();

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
