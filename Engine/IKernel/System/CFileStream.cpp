/*
 * Carries the stream operations over to one CFile, which the object owns as a member and which
 * keeps the position. The constructor checks the access, resolves the path through CFileName and
 * hands both to the file; later calls pass on to it. Raw transfers are cut into pieces that fit a
 * 32-bit count. Strings are stored as a 32-bit length followed by their bytes, so readString must
 * start exactly where writeString began.
 */
#include "IKernel/System/CFileStream.h"

#include "IKernel/Debugging/CException.h"

#include <cstdlib>
#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        // Runs while the base class is being initialised, before m_file is built, so an invalid
        // value raises before a file is touched.
        TStreamAccess checkedAccess(TStreamAccess access)
        {
            if (access != TStreamAccess::Read && access != TStreamAccess::Write && access != TStreamAccess::ReadWrite)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid stream access specified!");
            }
            return access;
        }

        TFileMode modeOf(TStreamAccess access)
        {
            return access == TStreamAccess::Read    ? TFileMode::Read
                   : access == TStreamAccess::Write ? TFileMode::Write
                                                    : TFileMode::ReadWrite;
        }
    }

    CFileStream::CFileStream(TStreamAccess access, const char* path)
        : CStream(checkedAccess(access))
        , m_file(CFileName(CString(path != nullptr ? path : "", true)), modeOf(access),
                 access == TStreamAccess::Read ? 1u : 0u)
    {
    }

    CFileStream::~CFileStream() = default;

    std::uint64_t CFileStream::getSize()
    {
        return m_file.getLength();
    }

    std::uint64_t CFileStream::getPosition()
    {
        return m_file.getPosition();
    }

    std::uint64_t CFileStream::setPosition(std::uint64_t position)
    {
        m_file.seek(static_cast<std::int64_t>(position), 0);
        // Reports where the file ended up, which need not be the position asked for.
        return m_file.getPosition();
    }

    std::uint64_t CFileStream::seek(TSeekOrigin origin, std::int64_t offset)
    {
        switch (origin)
        {
        case TSeekOrigin::Begin:
            m_file.seek(offset, 0);
            break;
        case TSeekOrigin::Current:
            m_file.seek(offset, 1);
            break;
        case TSeekOrigin::End:
            m_file.seek(offset, 2);
            break;
        default:
            ORVANE_RAISE(CInvalidOperationException, "Unknown steam type!");
        }
        return m_file.getPosition();
    }

    bool CFileStream::isSizeKnown()
    {
        return true;
    }

    bool CFileStream::isSeekable()
    {
        return true;
    }

    void CFileStream::flush()
    {
    }

    void CFileStream::close()
    {
        m_file.close();
    }

    void CFileStream::writeString(const CString& text)
    {
        std::int32_t length = text.getLength();
        // The length is written for an empty string too, where it is the whole record.
        writeInt32(length);
        if (length > 0)
        {
            m_file.write(text.getBuffer(), static_cast<std::uint32_t>(length));
        }
    }

    std::uint64_t CFileStream::writeBytes(const void* data, std::uint64_t count)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        std::uint64_t done = 0;
        while (done < count)
        {
            // The file takes 32-bit counts. For 5368709120 bytes the first piece is 4294967295 and
            // the second 1073741825.
            std::uint64_t piece = count - done > 0xFFFFFFFFull ? 0xFFFFFFFFull : count - done;
            std::uint32_t written = m_file.write(bytes + done, static_cast<std::uint32_t>(piece));
            done += written;
            // A short write ends the loop, and the caller sees it as a result below count.
            if (written < piece)
            {
                break;
            }
        }
        return done;
    }

    void CFileStream::readString(CString& text)
    {
        std::uint64_t start = m_file.getPosition();
        std::int32_t length = readInt32();
        std::uint64_t position = m_file.getPosition();
        // The sizes are unsigned, so a position at or past the end must give 0 here instead of a
        // huge difference.
        std::uint64_t left = position < m_file.getLength() ? m_file.getLength() - position : 0;
        // The count comes from a file: refuse it before it sizes an allocation.
        if (length < 0 || static_cast<std::uint64_t>(length) > left)
        {
            // Back to before the count, so the failed call leaves the stream where it found it.
            m_file.seek(static_cast<std::int64_t>(start), 0);
            ORVANE_RAISE(CInvalidDataException, "String length in stream is out of range\n");
        }
        if (length == 0)
        {
            text = CString(nullptr, text.isUTF8());
            return;
        }
        char* buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
        if (buffer == nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "Failed to allocate memory.\n");
        }
        std::uint32_t got = 0;
        m_file.read(buffer, static_cast<std::uint32_t>(length), &got);
        // The string keeps its own UTF-8 flag (the file does not store it) and every byte, zeros included.
        try
        {
            text = CString(buffer, static_cast<int>(got), text.isUTF8());
        }
        catch (...)
        {
            // Nothing else owns the buffer, so it has to be freed on this path as well before the
            // exception goes on.
            std::free(buffer);
            throw;
        }
        std::free(buffer);
    }

    std::uint64_t CFileStream::readBytes(void* destination, std::uint64_t count)
    {
        auto* bytes = static_cast<unsigned char*>(destination);
        std::uint64_t done = 0;
        while (done < count)
        {
            std::uint64_t piece = count - done > 0xFFFFFFFFull ? 0xFFFFFFFFull : count - done;
            std::uint32_t got = 0;
            if (!m_file.read(bytes + done, static_cast<std::uint32_t>(piece), &got))
            {
                break;
            }
            done += got;
            // Fewer bytes than asked for means there is no more to get; the bytes read so far
            // still count.
            if (got < piece)
            {
                break;
            }
        }
        return done;
    }
}
