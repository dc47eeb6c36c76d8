#pragma once

#include "IKernel/System/CFileName.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    enum class TFileMode : std::int32_t
    {
        Read = 0,
        // Creates the file, or truncates it.
        Write = 1,
        // Creates the file when missing.
        ReadWrite = 2,
        // Creates the file when missing; writes go to its end.
        Append = 3,
    };

    // A thin file handle with its length and position tracked in the object. Opening never throws for
    // a missing or locked file: it logs why and leaves the file without a handle, on which reads fail
    // (zero-filled) and writes write nothing. Share modes: 0 exclusive, 1 others may read, 2 others may
    // write.
    class CFile
    {
    public:
        CFile(const CFileName& name, TFileMode mode, std::uint32_t shareMode);
        // Aliases of the path are resolved; shared for reading, read sequentially.
        CFile(const char* path, TFileMode mode);
        ~CFile();
        CFile(const CFile&) = delete;
        CFile& operator=(const CFile&) = delete;

        // Reads count bytes; false (buffer zeroed, error logged) when the system refuses. Bytes past
        // the end of the file read as zero; readCount tells how many came from the file.
        bool read(void* buffer, std::uint32_t count, std::uint32_t* readCount = nullptr);
        // Returns the bytes written (0 when the system refuses).
        std::uint32_t write(const void* buffer, std::uint32_t count);
        // origin 0 from the start, 1 from the current pointer, 2 from the end; false leaves the position.
        bool seek(std::int64_t offset, std::uint32_t origin);
        void printf(const char* format, ...) ORVANE_PRINTF_FORMAT(2, 3);
        void close();
        // Forces what was written to disk.
        void flushToDisk();

        // True while the file has a handle (neither closed nor failed to open).
        bool isOpen() const { return m_handle >= 0; }
        bool isClosed() const { return m_handle == C_CLOSED; }
        std::uint64_t getLength() const { return m_length; }
        std::uint64_t getPosition() const { return m_position; }
        TFileMode getMode() const { return m_mode; }
        const CFileName& getName() const { return m_name; }

    private:
        static constexpr int C_CLOSED = -1;
        static constexpr int C_FAILED = -2;

        void _open(bool sequential);
        void _checkNotClosed() const;

        int m_handle = C_CLOSED;
        TFileMode m_mode;
        std::uint64_t m_length = 0;
        std::uint64_t m_position = 0;
        std::uint32_t m_shareMode;
        CFileName m_name;
    };
}
