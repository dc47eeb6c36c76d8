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
        // A count outside the rest of the file is refused before anything is allocated.
        void readString(CString& text) override;
        std::uint64_t readBytes(void* destination, std::uint64_t count) override;
        bool readBool() override;
        float readFloat() override;
        double readDouble() override;

    private:
        template <typename T>
        T _readValue();
        template <typename T>
        void _writeValue(T value);

        CFile m_file;
    };
}
