#pragma once

#include "IKernel/Resources/CStream.h"

namespace Orvane::Engine
{
    // A stream over one block of memory. An owned block comes from the C heap so that it can grow in
    // place (by doubling); a borrowed block stays with its owner, who keeps it alive longer than the
    // stream, and can never grow.
    class CMemoryStream : public CStream
    {
    public:
        // block may be null when capacity is 0; dataSize bytes of it are already data.
        CMemoryStream(void* block, std::uint64_t dataSize, std::uint64_t capacity, bool owned, TStreamAccess access);
        // An empty owned block of the given capacity.
        explicit CMemoryStream(std::uint64_t capacity, TStreamAccess access = TStreamAccess::ReadWrite);
        ~CMemoryStream() override;

        std::uint64_t getSize() override;
        std::uint64_t getPosition() override;
        std::uint64_t setPosition(std::uint64_t position) override;
        std::uint64_t seek(TSeekOrigin origin, std::int64_t offset) override;
        bool isSizeKnown() override { return true; }
        bool isSeekable() override { return true; }
        void flush() override {}
        void close() override {}

        void writeString(const CString& text) override;
        std::uint64_t writeBytes(const void* data, std::uint64_t count) override;

        void readString(CString& text) override;
        std::uint64_t readBytes(void* destination, std::uint64_t count) override;

        virtual std::uint64_t getCapacity();
        // A copy of the data; the array's capacity is the smallest power of two not below its size.
        virtual CArray<char> copyData();

        // Makes room for count more bytes at the position, growing an owned block by doubling.
        void ensureCapacity(std::uint64_t count);

    private:
        void _write(const void* data, std::uint64_t count);

        unsigned char* m_start;
        unsigned char* m_current;
        unsigned char* m_endOfData;
        unsigned char* m_endOfBlock;
        std::uint8_t m_owned;
    };
} // namespace Orvane::Engine
