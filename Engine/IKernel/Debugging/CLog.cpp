#include "IKernel/Debugging/CLog.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace Orvane::Engine
{
    namespace
    {
        std::atomic<CLog*> g_mainLog = nullptr;

        // Shared formatting state of the global functions; size 0 means there is no main log.
        std::recursive_mutex& sharedFormatLock()
        {
            static std::recursive_mutex lock;
            return lock;
        }
        char* g_sharedBuffer = nullptr;
        std::atomic<unsigned int> g_sharedBufferSize = 0;
        unsigned int g_sharedBufferCapacity = 0;

        // Formats into buffer, doubling it until the whole line fits; buffers never shrink.
        void formatGrowing(char*& buffer, unsigned int& size, const char* format, va_list arguments)
        {
            for (;;)
            {
                va_list copy;
                va_copy(copy, arguments);
                int written = std::vsnprintf(buffer, size, format, copy);
                va_end(copy);
                if (written < 0)
                {
                    buffer[0] = 0;
                    return;
                }
                if (static_cast<unsigned int>(written) < size)
                {
                    return;
                }
                size *= 2;
                buffer = static_cast<char*>(std::realloc(buffer, size));
            }
        }

        void vlogPrint(unsigned int level, const char* format, va_list arguments)
        {
            if (g_sharedBufferSize == 0 || format == nullptr)
            {
                return;
            }
            std::lock_guard<std::recursive_mutex> lock(sharedFormatLock());
            // Tested again under the lock: the uninstall may have freed the buffers meanwhile.
            if (g_sharedBufferSize == 0 || g_mainLog == nullptr)
            {
                return;
            }
            formatGrowing(g_sharedBuffer, g_sharedBufferCapacity, format, arguments);
            g_sharedBufferSize = g_sharedBufferCapacity;
            g_mainLog.load()->enqueue(g_sharedBuffer, level);
        }
    }

    CLog::CLog(const char* name, unsigned int minimumLevel)
        : m_minimumLevel(minimumLevel), m_file(nullptr), m_bufferSize(8192)
    {
        std::snprintf(m_name, sizeof(m_name), "%s", name != nullptr ? name : "");
        m_buffer = static_cast<char*>(std::malloc(m_bufferSize));
    }

    CLog::~CLog()
    {
        flush();
        if (g_mainLog == this)
        {
            g_mainLog = nullptr;
        }
        if (m_file != nullptr)
        {
            std::fclose(m_file);
        }
        std::free(m_buffer);
    }

    void CLog::print(const char* format, ...)
    {
        if (format == nullptr)
        {
            return;
        }
        std::lock_guard<std::recursive_mutex> lock(m_formatLock);
        va_list arguments;
        va_start(arguments, format);
        formatGrowing(m_buffer, m_bufferSize, format, arguments);
        va_end(arguments);
        enqueue(m_buffer, 1);
    }

    void CLog::enqueue(const char* text, unsigned int level)
    {
        if (text == nullptr || level < m_minimumLevel)
        {
            return;
        }
        std::lock_guard<std::mutex> lock(m_fileLock);
        if (m_file == nullptr)
        {
            m_file = std::fopen(m_name, "ab");
        }
        if (m_file != nullptr)
        {
            std::fputs(text, m_file);
        }
    }

    void CLog::flush()
    {
        std::lock_guard<std::mutex> lock(m_fileLock);
        if (m_file != nullptr)
        {
            std::fflush(m_file);
            fsync(fileno(m_file));
        }
    }

    CLog* CLog::getMainLog()
    {
        return g_mainLog;
    }

    void CLog::installMainLog(CLog* log)
    {
        std::lock_guard<std::recursive_mutex> lock(sharedFormatLock());
        if (g_sharedBufferSize == 0)
        {
            g_sharedBufferCapacity = 4096;
            g_sharedBuffer = static_cast<char*>(std::malloc(g_sharedBufferCapacity));
            g_sharedBufferSize = g_sharedBufferCapacity;
        }
        g_mainLog = log;
    }

    void CLog::uninstallMainLog()
    {
        std::lock_guard<std::recursive_mutex> lock(sharedFormatLock());
        delete g_mainLog;
        g_mainLog = nullptr;
        std::free(g_sharedBuffer);
        g_sharedBuffer = nullptr;
        g_sharedBufferCapacity = 0;
        g_sharedBufferSize = 0;
    }

    void CLog::logLastWin32Error()
    {
        int error = errno;
        if (CLog* mainLog = g_mainLog)
        {
            mainLog->print("### Win32 error code: %d ###\n", error);
            mainLog->print("%s\n", std::strerror(error));
        }
        errno = error;
    }

    void logPrint(const char* format, ...)
    {
        va_list arguments;
        va_start(arguments, format);
        vlogPrint(1, format, arguments);
        va_end(arguments);
    }

    void logPrintLevel(unsigned int level, const char* format, ...)
    {
        va_list arguments;
        va_start(arguments, format);
        vlogPrint(level, format, arguments);
        va_end(arguments);
    }
}
