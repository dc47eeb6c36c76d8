/*
 * Implements file access directly on POSIX descriptors. Both constructors go through _open, which
 * opens, rejects directories, takes an advisory lock and records length and position; read, write
 * and seek then keep those numbers current. m_handle carries the state: a descriptor, C_FAILED
 * after a refused open, or C_CLOSED. A closed file raises on access, while a failed one lets the
 * system call refuse it.
 */
#include "IKernel/System/CFile.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CFileUtils.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Orvane::Engine
{
    namespace
    {
        // Only Write truncates; ReadWrite and Append keep existing content. Append is opened for
        // reading as well.
        int openFlags(TFileMode mode)
        {
            switch (mode)
            {
            case TFileMode::Read:
                return O_RDONLY;
            case TFileMode::Write:
                return O_WRONLY | O_CREAT | O_TRUNC;
            case TFileMode::ReadWrite:
                return O_RDWR | O_CREAT;
            case TFileMode::Append:
                return O_RDWR | O_CREAT | O_APPEND;
            }
            return O_RDONLY;
        }

        // Sharing is kept with advisory locks among the engine's own opens: exclusive opens and writers
        // that let others only read take the lock alone; everyone else shares it.
        int lockKind(TFileMode mode, std::uint32_t shareMode)
        {
            // A Read open with share mode 1 takes the shared lock and a Write open with share mode
            // 1 the exclusive one, so the two refuse each other, while several such readers
            // coexist.
            bool writes = mode != TFileMode::Read;
            if (shareMode == 0 || (writes && shareMode == 1))
            {
                return LOCK_EX;
            }
            return LOCK_SH;
        }
    }

    CFile::CFile(const CFileName& name, TFileMode mode, std::uint32_t shareMode)
        : m_mode(mode), m_shareMode(shareMode), m_name(name)
    {
        _open(false);
    }

    CFile::CFile(const char* path, TFileMode mode)
        : m_mode(mode), m_shareMode(1), m_name(CString(path != nullptr ? path : "", true))
    {
        _open(true);
    }

    CFile::~CFile()
    {
        close();
    }

    void CFile::_open(bool sequential)
    {
        // Copied into a std::string because the converted path is a temporary that ends with this
        // statement.
        std::string systemPath = CFileUtils::_toSystemPath(m_name.getPath()).getBuffer();
        // O_CLOEXEC keeps started programs from inheriting the descriptor, and the lock with it.
        // errno is saved at once, since later calls may overwrite it.
        int handle = open(systemPath.c_str(), openFlags(m_mode) | O_CLOEXEC, 0666);
        int error = errno;
        if (handle >= 0)
        {
            struct stat info;
            // Opening a directory for reading succeeds on POSIX, so it has to be turned into a
            // failure here. LOCK_NB makes a conflicting lock fail immediately instead of waiting
            // for its holder.
            if (fstat(handle, &info) == 0 && S_ISDIR(info.st_mode))
            {
                error = EISDIR;
                ::close(handle);
                handle = -1;
            }
            else if (flock(handle, lockKind(m_mode, m_shareMode) | LOCK_NB) != 0)
            {
                error = errno;
                ::close(handle);
                handle = -1;
            }
        }
        if (handle < 0)
        {
            m_handle = C_FAILED;
            if (m_mode == TFileMode::Read && !CFileUtils::exists(m_name.getPath()))
            {
                logPrint("File '%s' doesn't exist!\n", m_name.getName().getBuffer());
            }
            // Put back just before the log call, because the existence check and logPrint may have
            // changed it.
            errno = error;
            CLog::logLastWin32Error();
            logPrint("File '%s' could not be %s\n", m_name.getName().getBuffer(),
                     m_mode == TFileMode::Read ? "read" : "written");
            return;
        }
        if (sequential)
        {
            posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL);
        }
        m_handle = handle;
        struct stat info;
        if (fstat(handle, &info) != 0)
        {
            ORVANE_RAISE(CInternalErrorException, "Can't retrieve file length\n");
        }
        m_length = static_cast<std::uint64_t>(info.st_size);
        // Append writes land at the end of the file, so its tracked position starts there.
        m_position = m_mode == TFileMode::Append ? m_length : 0;
    }

    // Lets C_FAILED through on purpose: reads and writes on such a file fail softly, as the class
    // promises, instead of throwing.
    void CFile::_checkNotClosed() const
    {
        if (m_handle == C_CLOSED)
        {
            ORVANE_RAISE(CInvalidOperationException, "The file is closed!\n");
        }
    }

    bool CFile::read(void* buffer, std::uint32_t count, std::uint32_t* readCount)
    {
        _checkNotClosed();
        if (readCount != nullptr)
        {
            *readCount = 0;
        }
        if (count == 0)
        {
            return true;
        }
        unsigned char* bytes = static_cast<unsigned char*>(buffer);
        std::uint32_t done = 0;
        // The system may return fewer bytes than asked, so reading goes on until count is reached
        // or a read gives 0, the end of the file. With 30 bytes left and count 100, done ends at
        // 30, the other 70 bytes are zeroed and the result is still true.
        while (done < count)
        {
            ssize_t got = ::read(m_handle, bytes + done, count - done);
            if (got < 0 && errno == EINTR)
            {
                continue;
            }
            if (got < 0)
            {
                // Saved first, as memset and logPrint come before its last use. The whole buffer
                // is cleared, including bytes that earlier rounds had read.
                int error = errno;
                std::memset(buffer, 0, count);
                logPrint("%s\n", std::strerror(error));
                return false;
            }
            if (got == 0)
            {
                break;
            }
            done += static_cast<std::uint32_t>(got);
        }
        // Past the end of the file the bytes read as zero.
        std::memset(bytes + done, 0, count - done);
        m_position += done;
        if (readCount != nullptr)
        {
            *readCount = done;
        }
        return true;
    }

    std::uint32_t CFile::write(const void* buffer, std::uint32_t count)
    {
        _checkNotClosed();
        const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
        std::uint32_t done = 0;
        while (done < count)
        {
            ssize_t written = ::write(m_handle, bytes + done, count - done);
            if (written < 0 && errno == EINTR)
            {
                continue;
            }
            // An error after partial progress still returns the bytes already written, so callers
            // detect failure by comparing the result with count.
            if (written <= 0)
            {
                break;
            }
            done += static_cast<std::uint32_t>(written);
        }
        m_position += done;
        // Overwriting inside the file leaves the length alone; only writing past the end extends
        // it.
        if (m_position > m_length)
        {
            m_length = m_position;
        }
        return done;
    }

    bool CFile::seek(std::int64_t offset, std::uint32_t origin)
    {
        _checkNotClosed();
        // An unknown origin maps to -1 and is refused before the system is asked. In a file of 100
        // bytes, offset -10 with origin 2 gives position 90.
        int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
        if (whence < 0)
        {
            return false;
        }
        off_t result = lseek(m_handle, static_cast<off_t>(offset), whence);
        if (result < 0)
        {
            return false;
        }
        m_position = static_cast<std::uint64_t>(result);
        return true;
    }

    void CFile::printf(const char* format, ...)
    {
        char local[1024];
        va_list arguments;
        va_start(arguments, format);
        va_list copy;
        // The first vsnprintf uses up its argument list, so the second pass for long text needs
        // its own copy. Every path out must end both lists.
        va_copy(copy, arguments);
        int length = std::vsnprintf(local, sizeof(local), format, arguments);
        va_end(arguments);
        if (length <= 0)
        {
            va_end(copy);
            return;
        }
        // The length excludes the terminator: 1023 characters still fit in local, while 1024 need
        // the heap block of 1025 bytes. The terminator is not written to the file.
        if (length < static_cast<int>(sizeof(local)))
        {
            va_end(copy);
            write(local, static_cast<std::uint32_t>(length));
            return;
        }
        char* heap = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
        if (heap != nullptr)
        {
            std::vsnprintf(heap, static_cast<std::size_t>(length) + 1, format, copy);
            write(heap, static_cast<std::uint32_t>(length));
            std::free(heap);
        }
        va_end(copy);
    }

    // Closing the descriptor also gives up the advisory lock. Repeated calls do nothing more, and
    // a file that failed to open counts as closed afterwards, so later reads and writes raise.
    void CFile::close()
    {
        if (m_handle >= 0)
        {
            ::close(m_handle);
        }
        m_handle = C_CLOSED;
    }

    void CFile::flushToDisk()
    {
        // Quietly does nothing without a handle. The object buffers no writes itself, so fsync
        // alone covers everything written.
        if (m_handle >= 0)
        {
            fsync(m_handle);
        }
    }
}
