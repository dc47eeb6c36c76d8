#include "IKernel/Resources/CStream.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Types/CArray.h"

#include <cstdlib>

namespace Orvane::Engine
{
    namespace
    {
        // Known size: one read of exactly what is left. Returns the bytes delivered and the count
        // that was announced; the array keeps only the bytes that really arrived.
        std::uint64_t readKnownRemaining(CStream& stream, CArray<unsigned char>& out, std::uint64_t& announced)
        {
            std::uint64_t size = stream.getSize();
            std::uint64_t position = stream.getPosition();
            announced = position < size ? size - position : 0;
            if (announced == 0)
            {
                return 0;
            }
            std::uint64_t oldSize = out.getSize();
            out.setSize(oldSize + announced);
            std::uint64_t delivered = stream.readBytes(&out[oldSize], announced);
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
            if (chunkSize == 0)
            {
                ORVANE_RAISE(CInvalidArgumentException, "bufferSize must be > 0\n");
            }
        }
    } // namespace

    std::uint64_t CStream::readRemaining(CArray<unsigned char>& out, std::uint32_t chunkSize)
    {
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
