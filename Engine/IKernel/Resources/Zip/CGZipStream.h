#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CStream.h"

#include <memory>

namespace Orvane::Engine
{
    // Compresses everything written to it, or decompresses everything read from it, in the gzip format
    // over another stream. A compressed stream is complete only once it was closed or destroyed.
    // Damaged input (a zlib error, a stream that ends early, a wrong checksum or length) throws
    // CInvalidDataException rather than passing for shorter data.
    class CGZipStream : public CStream
    {
    public:
        static constexpr std::int32_t C_GZIP_COMPRESS = 0;
        static constexpr std::int32_t C_GZIP_DECOMPRESS = 1;
        static constexpr std::uint32_t C_BUFFER_SIZE = 8192;
        // Writes smaller than this are gathered before they reach zlib.
        static constexpr std::uint32_t C_INPUT_BUFFER_SIZE = 16384;

        // Compression needs a writable stream, decompression a readable one.
        CGZipStream(CStream* stream, std::int32_t mode);
        // Finishes the stream when it is still open.
        ~CGZipStream() override;

        // Not supported: each logs a warning and answers 0.
        std::uint64_t getSize() override;
        std::uint64_t getPosition() override;
        std::uint64_t setPosition(std::uint64_t position) override;
        std::uint64_t seek(TSeekOrigin origin, std::int64_t offset) override;
        bool isSizeKnown() override { return false; }
        bool isSeekable() override { return false; }
        void flush() override {}
        // Writes the rest of a compressed stream; a second close throws.
        void close() override;

        void writeString(const CString& text) override;
        std::uint64_t writeBytes(const void* data, std::uint64_t count) override;

        // The text is taken as plain bytes (UTF-8 flag cleared).
        void readString(CString& text) override;
        // Returns fewer bytes than asked only at the end of the compressed data.
        std::uint64_t readBytes(void* destination, std::uint64_t count) override;

    private:
        void _writeOut(std::uint64_t count);
        void _deflate(const unsigned char* source, std::uint64_t count);
        void _finish();

        void* m_zstream;
        CRefPtr<CStream> m_stream;
        std::int32_t m_level;
        std::int32_t m_mode;
        unsigned char m_buffer[C_BUFFER_SIZE];
        // Compression: input gathered from small writes, not yet given to zlib.
        std::unique_ptr<unsigned char[]> m_input;
        std::uint32_t m_inputSize;
        std::uint8_t m_closed;
        // Decompression: the end of the compressed data was reached and its checksum held.
        std::uint8_t m_ended;
    };
}
