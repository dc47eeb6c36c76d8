#pragma once

#include "IKernel/Resources/CStream.h"
#include "IKernel/System/CFile.h"

namespace Orvane::Engine
{
    // A file behind the stream interface. Reading shares the file with other readers; writing holds it
    // alone. A file that could not be opened gives a stream that is not open: reads return zeros and
    // writes write nothing.
    class CFileStream : public CStream
    {
    public:
        CFileStream(TStreamAccess access, const char* path);
        ~CFileStream() override;

        bool isOpen() const { return m_file.isOpen(); }
        CFile& getFile() { return m_file; }

        std::uint64_t getSize() override;
        std::uint64_t getPosition() override;
        std::uint64_t setPosition(std::uint64_t position) override;
        std::uint64_t seek(TSeekOrigin origin, std::int64_t offset) override;
        bool isSizeKnown() override;
        bool isSeekable() override;
        // The system is not asked to write anything to disk.
        void flush() override;
        void close() override;

        void writeString(const CString& text) override;
        std::uint64_t writeBytes(const void* data, std::uint64_t count) override;

        // A count outside the rest of the file is refused before anything is allocated.
        void readString(CString& text) override;
        std::uint64_t readBytes(void* destination, std::uint64_t count) override;

    private:

        CFile m_file;
    };
}
