/*
 * Reads a shader from a stream, telling compiled code from source text by the first four bytes,
 * and turns file locations into absolute paths. Compiled code follows a magic, a 16-bit version
 * and an eight-byte header; anything else is collected whole as text. Both kinds come back as a
 * heap-allocated blob that the caller releases with freeShaderBlob().
 */
#include "IRenderer/3DRenderer/ShaderTypes.h"

#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CResourceLocation.h"
#include "IKernel/Resources/CStream.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Types/CArray.h"

#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        constexpr std::uint32_t SourceReadChunk = 4096;
    } // namespace

    SShaderBlob* readShaderBlob(CStream* stream)
    {
        // Fewer than four bytes cannot be a magic, so such a short stream is taken as text.
        std::uint8_t first[4] = {};
        const std::uint64_t firstCount = stream->readBytes(first, 4);
        std::uint32_t magic = 0;
        std::memcpy(&magic, first, 4);
        if (firstCount == 4 && magic == ShaderBlobMagic)
        {
            if (stream->readInt16() != 1)
            {
                return nullptr;
            }
            SShaderBlob header;
            // Fills only m_size and the four single-byte fields; m_data lies behind these eight
            // bytes and stays null.
            if (stream->readBytes(&header, 8) != 8)
            {
                logPrint("Warning: Shader blob ends inside its header!\n");
                return nullptr;
            }
            // The size comes from the file: check it against what the stream holds before allocating.
            if (stream->isSizeKnown())
            {
                const std::uint64_t size = stream->getSize();
                const std::uint64_t position = stream->getPosition();
                // Testing the position first keeps the unsigned subtraction from wrapping. In a
                // 100-byte stream read from its start, the code begins at 4 + 2 + 8 = 14, so a
                // size of 86 passes and 87 is refused.
                if (position > size || header.m_size > size - position)
                {
                    logPrint("Warning: Shader blob claims %u bytes of code but only %llu are left!\n", header.m_size,
                             static_cast<unsigned long long>(position > size ? 0 : size - position));
                    return nullptr;
                }
            }
            SShaderBlob* blob = new SShaderBlob(header);
            blob->m_data = nullptr;
            if (header.m_size != 0)
            {
                blob->m_data = new std::uint8_t[header.m_size];
                if (stream->readBytes(blob->m_data, header.m_size) != header.m_size)
                {
                    logPrint("Warning: Shader blob claims %u bytes of code but the stream ended early!\n",
                             header.m_size);
                    // The blob already owns its buffer here, so both are freed together.
                    freeShaderBlob(blob);
                    return nullptr;
                }
            }
            return blob;
        }

        // The bytes read while looking for the magic are gone from the stream, so they are put
        // back at the front of the text.
        CArray<unsigned char> text;
        for (std::uint64_t i = 0; i < firstCount; ++i)
        {
            text.add(first[i]);
        }
        if (firstCount == 4)
        {
            stream->readRemaining(text, SourceReadChunk);
        }
        // The NUL counts in m_size: a text of 10 characters gives 11, an empty stream gives 1.
        // m_shaderType keeps its 0, which marks source text.
        text.add(0);
        SShaderBlob* blob = new SShaderBlob();
        blob->m_size = static_cast<std::uint32_t>(text.getSize());
        blob->m_data = new std::uint8_t[blob->m_size];
        std::memcpy(blob->m_data, text.getData(), blob->m_size);
        return blob;
    }

    void freeShaderBlob(SShaderBlob* blob)
    {
        if (blob != nullptr)
        {
            delete[] blob->m_data;
            delete blob;
        }
    }

    CUtf16String getLocationFilePath(CResourceLocation* location)
    {
        CUtf16String path;
        if (location != nullptr && location->getType() == TResourceLocationType::File)
        {
            // The type check above is what makes this static_cast valid.
            const auto* file = static_cast<CFileResourceLocation*>(location);
            CString resolved = CFileUtils::resolvePath(file->getPath());
            // A path that is empty or has no leading backslash is joined to the current directory
            // and resolved again. The length test comes first so that no character of an empty
            // string is read.
            if (resolved.getLength() == 0 || resolved.getBuffer()[0] != '\\')
            {
                resolved = CFileUtils::resolvePath(CFileUtils::getCurrentDirectory() + resolved);
            }
            path.assignUtf8(resolved.getBuffer());
        }
        return path;
    }
} // namespace Orvane::Engine
