/*
 * Turns a stream into the include text of a shader header. The first four bytes choose the path:
 * the magic leads to a version check and a gzip-compressed body, and anything else is rewound and
 * read as plain text. Both paths gather their bytes through the same chunked reader.
 */
#include "IRenderer/3DRenderer/CShaderHeader.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CStream.h"
#include "IKernel/Resources/Zip/CGZipStream.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/ShaderTypes.h"

#include <algorithm>
#include <string>

namespace Orvane::Engine
{
    namespace
    {
        constexpr std::uint32_t HeaderReadChunk = 4096;

        // Reads up to count bytes in chunks, so that a length read from a file allocates no more than
        // the stream really holds; false when it ends early.
        bool readExactly(CStream& stream, std::uint64_t count, std::string& out)
        {
            out.clear();
            char chunk[HeaderReadChunk];
            while (out.size() < count)
            {
                // For a count of 5000 the first pass asks for 4096 bytes and the second for 904.
                const std::uint64_t wanted = std::min<std::uint64_t>(HeaderReadChunk, count - out.size());
                const std::uint64_t read = stream.readBytes(chunk, wanted);
                out.append(chunk, static_cast<std::size_t>(read));
                // Without this exit the loop would never end on a stream that has run dry.
                if (read < wanted)
                {
                    return false;
                }
            }
            return true;
        }
    } // namespace

    bool CShaderHeader::readText(CStream* stream, CString& text)
    {
        const std::uint64_t start = stream->getPosition();
        std::uint8_t magicBytes[4] = {};
        const std::uint64_t got = stream->readBytes(magicBytes, 4);
        // The bytes are joined lowest first, so the value does not depend on the host's byte
        // order.
        const std::uint32_t magic = static_cast<std::uint32_t>(magicBytes[0]) | (magicBytes[1] << 8) |
                                    (magicBytes[2] << 16) | (static_cast<std::uint32_t>(magicBytes[3]) << 24);
        std::string body;
        if (got != 4 || magic != ShaderHeaderMagic)
        {
            // Going back to the start keeps the tested bytes in the text, which may itself be
            // shorter than four bytes.
            stream->setPosition(start);
            const std::uint64_t size = stream->getSize();
            readExactly(*stream, size > start ? size - start : 0, body);
            text = CString(body.c_str());
            return true;
        }
        if (stream->readInt16() != 1)
        {
            return false;
        }
        try
        {
            CRefPtr<CGZipStream> unzip =
                CRefPtr<CGZipStream>::adopt(new CGZipStream(stream, CGZipStream::C_GZIP_DECOMPRESS));
            // The length is part of the compressed data, so it is read from unzip and not from
            // stream.
            const std::uint32_t length = unzip->readUInt32();
            if (!readExactly(*unzip, length, body))
            {
                return false;
            }
        }
        catch (const CException&)
        {
            // Damaged compressed data: no header rather than a failed load of the whole kind.
            return false;
        }
        text = CString(body.c_str());
        return true;
    }
} // namespace Orvane::Engine
