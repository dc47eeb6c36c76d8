/*
 * Implements the typed reads and writes of a stream and the bulk read of its remainder, on top of
 * the readBytes and writeBytes that a concrete stream supplies. A bulk read takes one of two
 * paths: a seekable stream of known size is read in a single call, any other in chunks until a
 * read comes up short. Both paths start at the stream's current position and append to an array.
 */
#include "IKernel/Resources/CStream.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Types/CArray.h"

#include <cstdlib>

namespace Orvane::Engine
{
    namespace
    {
        template <typename T>
        void writeValue(CStream& stream, T value)
        {
            stream.writeBytes(&value, sizeof(T));
        }

        template <typename T>
        T readValue(CStream& stream)
        {
            // Zeroed first because the count from readBytes is not looked at: with only the bytes
            // 34 12 left, a 32-bit read on a little-endian machine gives 0x1234. On a stream of
            // known size, getBytesLeft tells missing data from real zeros beforehand.
            T value{};
            stream.readBytes(&value, sizeof(T));
            return value;
        }
    }

    // clang-format off
    void CStream::writeDouble(double value) { writeValue(*this, value); }
    void CStream::writeFloat(float value) { writeValue(*this, value); }
    // Goes out as 0 or 1 in one byte, so the format does not depend on the size of bool; readBool
    // takes any non-zero byte as true.
    void CStream::writeBool(bool value) { writeValue(*this, static_cast<std::uint8_t>(value ? 1 : 0)); }
    void CStream::writeUInt64(std::uint64_t value) { writeValue(*this, value); }
    void CStream::writeInt64(std::int64_t value) { writeValue(*this, value); }
    void CStream::writeUInt32(std::uint32_t value) { writeValue(*this, value); }
    void CStream::writeInt32(std::int32_t value) { writeValue(*this, value); }
    void CStream::writeUInt16(std::uint16_t value) { writeValue(*this, value); }
    void CStream::writeInt16(std::int16_t value) { writeValue(*this, value); }
    void CStream::writeUInt8(std::uint8_t value) { writeValue(*this, value); }
    void CStream::writeInt8(std::int8_t value) { writeValue(*this, value); }

    std::uint64_t CStream::getBytesLeft()
    {
        if (!isSizeKnown())
        {
            return ~std::uint64_t(0);
        }
        const std::uint64_t size = getSize();
        const std::uint64_t position = getPosition();
        // A position past the end gives 0; the unsigned subtraction 10 - 12 would wrap to a huge
        // count.
        return position < size ? size - position : 0;
    }

    std::int8_t CStream::readInt8() { return readValue<std::int8_t>(*this); }
    std::uint8_t CStream::readUInt8() { return readValue<std::uint8_t>(*this); }
    std::int16_t CStream::readInt16() { return readValue<std::int16_t>(*this); }
    std::uint16_t CStream::readUInt16() { return readValue<std::uint16_t>(*this); }
    std::int32_t CStream::readInt32() { return readValue<std::int32_t>(*this); }
    std::uint32_t CStream::readUInt32() { return readValue<std::uint32_t>(*this); }
    std::int64_t CStream::readInt64() { return readValue<std::int64_t>(*this); }
    std::uint64_t CStream::readUInt64() { return readValue<std::uint64_t>(*this); }
    bool CStream::readBool() { return readValue<std::uint8_t>(*this) != 0; }
    float CStream::readFloat() { return readValue<float>(*this); }
    double CStream::readDouble() { return readValue<double>(*this); }
    // clang-format on

    namespace
    {
        // Known size: one read of exactly what is left. Returns the bytes delivered and the count
        // that was announced; the array keeps only the bytes that really arrived.
        std::uint64_t readKnownRemaining(CStream& stream, CArray<unsigned char>& out, std::uint64_t& announced)
        {
            std::uint64_t size = stream.getSize();
            std::uint64_t position = stream.getPosition();
            announced = position < size ? size - position : 0;
            // Leaves before &out[oldSize] is formed, which would index past the last element when
            // nothing is added.
            if (announced == 0)
            {
                return 0;
            }
            std::uint64_t oldSize = out.getSize();
            out.setSize(oldSize + announced);
            std::uint64_t delivered = stream.readBytes(&out[oldSize], announced);
            // With size 100 and position 40, 60 bytes are announced; an array of 5 has grown to
            // 65, and a read of only 50 trims it to 55.
            if (delivered < announced)
            {
                out.setSize(oldSize + delivered);
            }
            return delivered;
        }

        std::uint64_t readChunks(CStream& stream, CArray<unsigned char>& out, std::uint32_t chunkSize)
        {
            unsigned char* buffer = static_cast<unsigned char*>(std::malloc(chunkSize));
            if (buffer == nullptr)
            {
                ORVANE_RAISE(CInternalErrorException, "Failed to allocate memory.\n");
            }
            std::uint64_t total = 0;
            // Growing the array or reading the stream may throw, and the malloc buffer has no
            // owner that would free it.
            try
            {
                for (;;)
                {
                    std::uint64_t got = stream.readBytes(buffer, chunkSize);
                    if (got > 0)
                    {
                        std::uint64_t oldSize = out.getSize();
                        out.setSize(oldSize + got);
                        for (std::uint64_t i = 0; i < got; ++i)
                        {
                            out[oldSize + i] = buffer[i];
                        }
                        total += got;
                    }
                    // A short read, 0 included, is taken as the end. With chunks of 4, 10 bytes
                    // arrive as 4, 4 and 2, while 8 bytes need a third read that returns 0. A
                    // stream must therefore not deliver less than asked while more data is still
                    // to come.
                    if (static_cast<std::uint32_t>(got) < chunkSize)
                    {
                        break;
                    }
                }
            }
            catch (...)
            {
                std::free(buffer);
                throw;
            }
            std::free(buffer);
            return total;
        }

        void checkChunkSize(std::uint32_t chunkSize)
        {
            // With a size of 0 the loop in readChunks would never end, as no count is below 0.
            if (chunkSize == 0)
            {
                ORVANE_RAISE(CInvalidArgumentException, "bufferSize must be > 0\n");
            }
        }
    } // namespace

    std::uint64_t CStream::readRemaining(CArray<unsigned char>& out, std::uint32_t chunkSize)
    {
        // Tested before the path is chosen, so a bad argument fails on every stream, even where
        // the chunk size goes unused.
        checkChunkSize(chunkSize);
        if (isSeekable() && isSizeKnown())
        {
            std::uint64_t announced = 0;
            return readKnownRemaining(*this, out, announced);
        }
        return readChunks(*this, out, chunkSize);
    }

    CArray<unsigned char> CStream::readRemainingArray(std::uint32_t chunkSize)
    {
        checkChunkSize(chunkSize);
        CArray<unsigned char> result;
        if (isSeekable() && isSizeKnown())
        {
            std::uint64_t announced = 0;
            std::uint64_t delivered = readKnownRemaining(*this, result, announced);
            // A shortfall is logged here, while readRemaining shows it only through the count it
            // returns.
            if (delivered != announced)
            {
                logPrintLevel(1, "Warning: Asked stream for %llu bytes and read %llu.\n",
                              static_cast<unsigned long long>(announced), static_cast<unsigned long long>(delivered));
            }
            return result;
        }
        readChunks(*this, result, chunkSize);
        return result;
    }
} // namespace Orvane::Engine
