#pragma once

#include "IKernel/Types/CString.h"

#include <cstdio>
#include <mutex>

namespace Orvane::Engine
{
    // The engine's text log. Lines are written as given (the caller adds its own line breaks) when
    // their level is at or above the log's minimum: 0 detail, 1 ordinary, 2 warning, 3 error.
    class CLog
    {
    public:
        CLog(const char* name, unsigned int minimumLevel);
        ~CLog();
        CLog(const CLog&) = delete;
        CLog& operator=(const CLog&) = delete;

        // printf-style line at level 1.
        void print(const char* format, ...) ORVANE_PRINTF_FORMAT(2, 3);
        // Hands over one ready line.
        void enqueue(const char* text, unsigned int level);
        // Returns once every line handed over so far is in the file, and the file is on disk.
        void flush();

        // The process-wide main log, null before the kernel install and after the last uninstall.
        static CLog* getMainLog();
        // Kernel install and uninstall: under the shared formatting lock, make the shared formatting
        // buffers and publish the log as the main log; or delete the main log and the buffers, after
        // which logPrint does nothing.
        static void installMainLog(CLog* log);
        static void uninstallMainLog();
        // Writes the calling thread's last system error (errno) and its text to the main log.
        static void logLastWin32Error();

    private:
        char m_name[256];
        unsigned int m_minimumLevel;
        std::recursive_mutex m_formatLock;
        std::mutex m_fileLock;
        std::FILE* m_file;
        // Formatting buffer of print.
        char* m_buffer;
        unsigned int m_bufferSize;
    };

    // printf-style line at level 1 on the main log; does nothing while there is no main log.
    void logPrint(const char* format, ...) ORVANE_PRINTF_FORMAT(1, 2);
    // The same at a given level.
    void logPrintLevel(unsigned int level, const char* format, ...) ORVANE_PRINTF_FORMAT(2, 3);
}
