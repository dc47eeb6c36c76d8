#pragma once

#include "IKernel/System/CSpinLock.h"
#include "IKernel/System/CTimer.h"
#include "IKernel/System/CWaitHandle.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    class CFile;

    // One queued line: a heap copy owned by the queue until written.
    struct SLogMessage
    {
        char* text = nullptr;
        std::uint64_t length = 0;
        // Blanks of indentation in force when the line was handed over.
        std::uint32_t indentLength = 0;
    };

    // The engine's asynchronous text log. Callers format a line and hand it over; one thread-pool work
    // item at a time writes the queued lines, each with its prefix and the indentation, to the file and
    // to the debugger output. Lines are written as given (the caller adds its own line breaks) when
    // their level is at or above the log's minimum: 0 detail, 1 ordinary, 2 warning, 3 error.
    class CLog
    {
    public:
        // Prefix modes.
        static constexpr std::uint32_t C_PREFIX_NONE = 0;
        // "[%u ms] ": the system's millisecond tick modulo 1,000,000.
        static constexpr std::uint32_t C_PREFIX_MILLISECONDS = 1;
        // "[%7.3f s, %4d / %4d] ": seconds since the log started, the process's resident memory and
        // the system's available memory in units of 1,024,000 bytes.
        static constexpr std::uint32_t C_PREFIX_SECONDS_AND_MEMORY = 2;

        CLog(const char* name, unsigned int minimumLevel);
        // Flushes; lines handed over later are not written.
        ~CLog();
        CLog(const CLog&) = delete;
        CLog& operator=(const CLog&) = delete;

        // printf-style line at level 1.
        void print(const char* format, ...) ORVANE_PRINTF_FORMAT(2, 3);
        // Hands over one ready line.
        void enqueue(const char* text, unsigned int level);
        // Returns once every line handed over so far is written and the file is on disk; returns at once
        // when nothing was written since the file was last forced, and when called from inside this log's
        // own writer.
        void flush();
        // Kernel uninstall, before the path aliases go: writes every queued line and opens the file if it
        // is not open yet, so that lines handed over later only append to it and need no alias.
        void prepareForShutdown();
        // Four more blanks before every line handed over later (only while the minimum level is below 2).
        void indent();
        void unindent();

        // Settings, each changed under the settings lock; an owner that changes several at once may hold
        // the lock around them.
        void setPrefixMode(std::uint32_t mode);
        void setDebuggerOutput(bool enabled);
        void setFileOutput(bool enabled);
        void setMinimumLevel(unsigned int level);
        std::uint32_t getPrefixMode();
        bool getDebuggerOutput();
        bool getFileOutput();
        unsigned int getMinimumLevel();
        std::recursive_mutex& getSettingsLock() { return m_settingsLock; }
        // The path of the file, aliases allowed.
        CString getName();
        // Lines handed over and not yet taken by the writer.
        std::uint64_t getQueuedCount();

        // The process-wide main log, null before the kernel install and after the last uninstall.
        static CLog* getMainLog();
        // Kernel install and uninstall: under the shared formatting lock, make the shared formatting
        // buffers and publish the log as the main log (a main log it replaces is deleted); or withdraw
        // the main log and the buffers (after which logPrint does nothing) and delete the log.
        static void installMainLog(CLog* log);
        static void uninstallMainLog();
        // Points the main log at a new file (deleted first) and writes its header. A null path names
        // "<executable folder>\<application>_log.txt", a bare file name goes in the executable folder.
        static void setMainLogFile(const char* path);
        // Writes the calling thread's last system error (errno) and its text to the main log.
        static void logLastWin32Error();

    private:
        void _drainQueue();
        // Opens the file when file output is on and it is not open; a failure stops file output.
        void _openFile();
        void _writeLine(const SLogMessage& message, bool flush);
        void _writePiece(const char* text, std::uint64_t length, std::uint32_t indentLength, bool flush,
                         std::uint32_t prefixMode, bool toFile, bool toDebugger);
        void _stopFileOutput(const char* reason);

        CString m_name;
        char* m_buffer;
        std::uint32_t m_bufferSize;
        unsigned int m_minimumLevel;
        CTimer m_timer;
        std::uint32_t m_prefixMode;
        std::recursive_mutex m_formatLock;
        std::recursive_mutex m_settingsLock;
        bool m_debuggerOutput;
        bool m_fileOutput;
        // File output was switched off by a failure of the file, not by the owner: a new main log file
        // switches it back on.
        bool m_fileOutputStopped = false;
        CFile* m_file;
        // Lines written to the file since it was last forced to disk (under the settings lock).
        bool m_unforced = false;
        std::atomic<std::uint32_t> m_indentLength;
        char m_indent[256];
        CSpinLock m_queueLock;
        CArray<SLogMessage> m_queue;
        CArray<SLogMessage> m_batch;
        bool m_drainScheduled;
        bool m_closing;
        // Whether the debugger output has a reader, decided once per writer run.
        bool m_debuggerSink;
        // Memory figures of the prefix and when they were read (writer only).
        std::int64_t m_memoryStamp;
        int m_residentUnits;
        int m_availableUnits;
        CWaitHandle m_idle;
    };

    // printf-style line at level 1 on the main log; does nothing while there is no main log.
    void logPrint(const char* format, ...) ORVANE_PRINTF_FORMAT(1, 2);
    // The same at a given level.
    void logPrintLevel(unsigned int level, const char* format, ...) ORVANE_PRINTF_FORMAT(2, 3);
    // A wide format and arguments (the platform's wide printf rules); the line goes to the main log as
    // UTF-8 at level 1.
    void logPrintWide(const wchar_t* format, ...);
}
