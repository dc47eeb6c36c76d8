#pragma once

#include "IKernel/Patterns/CManaged.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CString;
    template <typename T> class CArray;

    // Bit 0 allows reading, bit 1 writing; wrapping streams copy the mode of the stream they wrap.
    enum class TStreamAccess : std::int32_t
    {
        Read = 1,
        Write = 2,
        ReadWrite = 3,
    };

    enum class TSeekOrigin : std::int32_t
    {
        Begin = 0,
        End = 1,
        Current = 2,
    };

    inline bool canRead(TStreamAccess access)
    {
        return (static_cast<std::int32_t>(access) & 1) != 0;
    }

    inline bool canWrite(TStreamAccess access)
    {
        return (static_cast<std::int32_t>(access) & 2) != 0;
    }

    // The engine's one byte-stream interface. Every stream shares the same encoding: integers and
    // floats little-endian without padding, bools as one byte, strings as a 32-bit byte count and
    // the bytes without terminator.
    class CStream : public CManaged
    {
    public:
        explicit CStream(TStreamAccess access) : m_access(access) {}
        ~CStream() override = default;

        CStream(const CStream&) = delete;
        CStream& operator=(const CStream&) = delete;

        TStreamAccess getAccess() const { return m_access; }

        virtual std::uint64_t getSize() = 0;
        virtual std::uint64_t getPosition() = 0;
        virtual std::uint64_t setPosition(std::uint64_t position) = 0;
        virtual std::uint64_t seek(TSeekOrigin origin, std::int64_t offset) = 0;
        virtual bool isSizeKnown() = 0;
        virtual bool isSeekable() = 0;
        // Bytes between the position and the end; the largest value when the size is not known. Counts
        // read from a file are weighed against it before they size anything.
        std::uint64_t getBytesLeft();
        virtual void flush() = 0;
        virtual void close() = 0;

        // The typed values go through writeBytes / readBytes in the machine's byte order; bytes missing past
        // the end of the data read as zero.
        virtual void writeDouble(double value);
        virtual void writeFloat(float value);
        virtual void writeBool(bool value);
        virtual void writeString(const CString& text) = 0;
        virtual std::uint64_t writeBytes(const void* data, std::uint64_t count) = 0;
        virtual void writeUInt64(std::uint64_t value);
        virtual void writeInt64(std::int64_t value);
        virtual void writeUInt32(std::uint32_t value);
        virtual void writeInt32(std::int32_t value);
        virtual void writeUInt16(std::uint16_t value);
        virtual void writeInt16(std::int16_t value);
        virtual void writeUInt8(std::uint8_t value);
        virtual void writeInt8(std::int8_t value);

        virtual std::int8_t readInt8();
        virtual std::uint8_t readUInt8();
        virtual std::int16_t readInt16();
        virtual std::uint16_t readUInt16();
        virtual std::int32_t readInt32();
        virtual std::uint32_t readUInt32();
        virtual std::int64_t readInt64();
        virtual std::uint64_t readUInt64();
        virtual void readString(CString& text) = 0;
        virtual std::uint64_t readBytes(void* destination, std::uint64_t count) = 0;
        virtual bool readBool();
        virtual float readFloat();
        virtual double readDouble();

        // Appends everything left in the stream to out; returns the number of bytes appended.
        // Streams that cannot tell their size are read in chunks of chunkSize until a short read.
        virtual std::uint64_t readRemaining(CArray<unsigned char>& out, std::uint32_t chunkSize);
        virtual CArray<unsigned char> readRemainingArray(std::uint32_t chunkSize);

    protected:
        TStreamAccess m_access;
    };
} // namespace Orvane::Engine
