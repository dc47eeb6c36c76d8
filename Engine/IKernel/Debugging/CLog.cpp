/*
 * Carries log lines from the calling threads to a file and, if wanted, to stderr, normally without
 * making the caller wait for the disk. A call formats its line into a growing buffer, enqueue()
 * copies it into the log's queue, and a single writer, usually a thread pool job, empties the
 * queue in batches and adds prefix and indentation. The global print functions share their buffers
 * and one lock and feed the installed main log. In each log the queue lock guards the queue and
 * the writer's flag, the settings lock the file and the output settings. flush() joins the two
 * sides by waiting for the writer.
 */
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Debugging/LogForward.h"

#include "IKernel/Debugging/CCallStack.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/IKernel.h"
#include "IKernel/System/CFile.h"
#include "IKernel/System/CFileName.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/System/CThreadPool.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <string>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Orvane::Engine
{
    namespace
    {
        // Owned through installMainLog() and uninstallMainLog(), which delete the log they take
        // out.
        std::atomic<CLog*> g_mainLog{nullptr};

        // Shared formatting state of the global functions; size 0 means there is no main log.
        std::recursive_mutex& sharedFormatLock()
        {
            // A local static is built on first use, so code that logs during static initialisation
            // finds it ready. It is recursive because a thread that holds it may have to write the
            // queue itself, and a failure there logs again.
            static std::recursive_mutex lock;
            return lock;
        }
        char* g_sharedBuffer = nullptr;
        wchar_t* g_sharedWideBuffer = nullptr;
        // Atomic because the print functions test it before they take the lock. The two buffers
        // and the wide size are touched only under the lock.
        std::atomic<std::uint32_t> g_sharedBufferSize{0};
        std::uint32_t g_sharedWideSize = 0;

        // The log whose writer runs on this thread, if any.
        thread_local CLog* t_drainingLog = nullptr;

        // Stops the doubling at 1 GiB, which also keeps the size within 32 bits.
        const std::uint32_t C_LARGEST_BUFFER = 1u << 30;

        // Formats into buffer, doubling it until the whole line fits; buffers never shrink.
        void formatGrowing(char*& buffer, std::uint32_t& size, const char* format, va_list arguments)
        {
            for (;;)
            {
                // Each attempt consumes its argument list, so every pass of the loop works on a
                // fresh copy.
                va_list copy;
                va_copy(copy, arguments);
                int written = std::vsnprintf(buffer, size, format, copy);
                va_end(copy);
                if (written < 0)
                {
                    buffer[0] = 0;
                    return;
                }
                // vsnprintf returns the length the whole line needs. With 4096 bytes and a line of
                // 10000 characters the buffer grows to 8192 and then 16384, where 10000 < 16384
                // ends the loop. At the limit the line stays cut to the buffer.
                if (static_cast<std::uint32_t>(written) < size || size >= C_LARGEST_BUFFER)
                {
                    return;
                }
                char* grown = static_cast<char*>(std::realloc(buffer, static_cast<std::size_t>(size) * 2));
                // The old buffer is still valid when realloc fails, and it holds the start of the
                // line, which is then logged cut short.
                if (grown == nullptr)
                {
                    return;
                }
                buffer = grown;
                size *= 2;
            }
        }

        // The wide printf reports truncation only as a failure, so the buffer doubles until it fits.
        bool formatWideGrowing(wchar_t*& buffer, std::uint32_t& size, const wchar_t* format, va_list arguments)
        {
            for (;;)
            {
                va_list copy;
                va_copy(copy, arguments);
                int written = std::vswprintf(buffer, size, format, copy);
                va_end(copy);
                if (written >= 0)
                {
                    return true;
                }
                // The size counts characters here, so the limit is divided by their width: with
                // 4-byte characters it is 268435456, again 1 GiB. On false the caller logs
                // nothing.
                if (size >= C_LARGEST_BUFFER / sizeof(wchar_t))
                {
                    return false;
                }
                auto* grown = static_cast<wchar_t*>(std::realloc(buffer, static_cast<std::size_t>(size) * 2 *
                                                                              sizeof(wchar_t)));
                if (grown == nullptr)
                {
                    return false;
                }
                buffer = grown;
                size *= 2;
            }
        }

        // Takes each wide character as one whole code point and writes it in one to four bytes.
        // For example 0x20AC gives E2 82 AC: the top 4 bits go into the first byte, then twice 6
        // bits.
        std::string toUtf8(const wchar_t* text)
        {
            std::string out;
            for (; *text != 0; ++text)
            {
                auto c = static_cast<std::uint32_t>(*text);
                // Surrogate halves and values above 0x10FFFF have no UTF-8 form, so they become
                // the replacement character.
                if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
                {
                    c = 0xFFFD;
                }
                if (c < 0x80)
                {
                    out += static_cast<char>(c);
                }
                else if (c < 0x800)
                {
                    out += static_cast<char>(0xC0 | (c >> 6));
                    out += static_cast<char>(0x80 | (c & 0x3F));
                }
                else if (c < 0x10000)
                {
                    out += static_cast<char>(0xE0 | (c >> 12));
                    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (c & 0x3F));
                }
                else
                {
                    out += static_cast<char>(0xF0 | (c >> 18));
                    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (c & 0x3F));
                }
            }
            return out;
        }

        std::atomic<TLogForward> g_forward{nullptr};

        // Common end of logPrint() and logPrintLevel(). While a forward function is set it gets
        // the lines of level 1 and up, lines of level 0 are dropped, and the main log sees
        // neither. The forward is called with no lock held, so several threads can be in it at
        // once.
        void vlogPrint(unsigned int level, const char* format, va_list arguments)
        {
            if (TLogForward forward = g_forward.load(); forward != nullptr && format != nullptr)
            {
                if (level >= 1)
                {
                    va_list copy;
                    va_copy(copy, arguments);
                    // A first pass without a buffer measures the line. The second may write size()
                    // + 1 bytes, since its terminator falls on the string's own.
                    const int length = std::vsnprintf(nullptr, 0, format, copy);
                    va_end(copy);
                    if (length >= 0)
                    {
                        std::string text(static_cast<std::size_t>(length), '\0');
                        std::vsnprintf(text.data(), text.size() + 1, format, arguments);
                        forward(text.c_str());
                    }
                }
                return;
            }
            // A quick way out that takes no lock when there is no main log.
            if (g_sharedBufferSize.load() == 0 || format == nullptr)
            {
                return;
            }
            std::lock_guard<std::recursive_mutex> lock(sharedFormatLock());
            // Tested again under the lock: the uninstall may have freed the buffers meanwhile.
            std::uint32_t size = g_sharedBufferSize.load();
            CLog* mainLog = g_mainLog.load();
            if (size == 0 || mainLog == nullptr)
            {
                return;
            }
            formatGrowing(g_sharedBuffer, size, format, arguments);
            // Stored before enqueue(), because that call may write the queue on this thread; a
            // line logged from there comes back into this function and must find the size that
            // belongs to the buffer.
            g_sharedBufferSize = size;
            // Still under the shared lock: the text lies in the shared buffer until enqueue() has
            // copied it, and the lock keeps the uninstall from taking the log away.
            mainLog->enqueue(g_sharedBuffer, level);
        }

        // Lines go to stderr, the debugger's output here, when a debugger is attached or the
        // environment asks for it.
        bool debuggerSinkWanted()
        {
            // A value such as "1" turns the output on. An empty value or one starting with 0 does
            // not turn it off but leaves the choice to the debugger test.
            const char* setting = std::getenv("ORVANE_DEBUGGER_OUTPUT");
            if (setting != nullptr && setting[0] != 0 && setting[0] != '0')
            {
                return true;
            }
            return isDebuggerAttached();
        }

        void writeToDebugger(const char* text, std::size_t length)
        {
            if (length > 0)
            {
                std::fwrite(text, 1, length, stderr);
            }
        }

        // The kernel gives the figure in units of 1024 bytes: "MemAvailable: 2048 kB" returns
        // 2097152. The result is 0 when the file or the line is missing.
        std::uint64_t availableBytes()
        {
            std::FILE* file = std::fopen("/proc/meminfo", "r");
            if (file == nullptr)
            {
                return 0;
            }
            char line[256];
            std::uint64_t available = 0;
            while (std::fgets(line, sizeof(line), file) != nullptr)
            {
                unsigned long long kilobytes = 0;
                if (std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1)
                {
                    available = kilobytes * 1024;
                    break;
                }
            }
            std::fclose(file);
            return available;
        }

        // Uses the monotonic clock, so setting the system time does not move it. The 32-bit result
        // starts again at 0 after about 49.7 days.
        std::uint32_t millisecondTick()
        {
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::uint64_t milliseconds =
                static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
            return static_cast<std::uint32_t>(milliseconds);
        }

        std::string executablePath()
        {
            const CString& known = getApplicationStrings().executablePath;
            if (!known.isEmpty())
            {
                return known.getBuffer();
            }
            char path[PATH_MAX];
            // readlink() writes no terminator, so the string is built from the returned length.
            ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
            return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string("Unknown");
        }
    }

    // Opens no file: the writer does that at the first line, so the name can still be changed by
    // setMainLogFile() before anything is created.
    CLog::CLog(const char* name, unsigned int minimumLevel)
        : m_name(name != nullptr ? name : "", true)
        , m_buffer(nullptr)
        , m_bufferSize(8192)
        , m_minimumLevel(minimumLevel)
        , m_prefixMode(C_PREFIX_NONE)
        , m_debuggerOutput(false)
        , m_fileOutput(true)
        , m_file(nullptr)
        , m_indentLength(0)
        , m_indent{}
        , m_queueLock(10000)
        , m_drainScheduled(false)
        , m_closing(false)
        , m_debuggerSink(false)
        , m_memoryStamp(0)
        , m_residentUnits(0)
        , m_availableUnits(0)
        , m_idle(false)
    {
        m_timer.start();
        m_buffer = static_cast<char*>(std::malloc(m_bufferSize));
        // The event is set whenever no writer is scheduled, which is the state of a new log.
        m_idle.set();
    }

    CLog::~CLog()
    {
        flush();
        // Lines handed over from now on are dropped; a writer started meanwhile is waited for, so
        // that it never runs on a freed log.
        m_queueLock.lock();
        m_closing = true;
        m_queueLock.unlock();
        for (;;)
        {
            // The flag is read again under the queue lock after each wait. The writer sets the
            // event and clears the flag in one hold of that lock, so a cleared flag seen here
            // means that it is done with the queue.
            m_queueLock.lock();
            bool scheduled = m_drainScheduled;
            m_queueLock.unlock();
            if (!scheduled || t_drainingLog == this)
            {
                break;
            }
            m_idle.wait();
        }
        CLog* self = this;
        // Clears the global pointer only if it still names this log; a log that has replaced it
        // stays installed.
        g_mainLog.compare_exchange_strong(self, nullptr);
        delete m_file;
        m_file = nullptr;
        // The queue holds plain malloc'ed texts, so those never written are freed by hand.
        for (std::uint64_t i = 0; i < m_queue.getSize(); ++i)
        {
            std::free(m_queue[i].text);
        }
        std::free(m_buffer);
    }

    // Formats into the log's own buffer, under its own lock, and hands the line over at level 1.
    // The lock is held until enqueue() has copied the text, or another thread could overwrite it.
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

    // Copies the text, so the caller may reuse its buffer at once, and starts a writer only when
    // none is scheduled. Lines that arrive while one is at work are picked up by its loop, in the
    // order in which they entered the queue.
    void CLog::enqueue(const char* text, unsigned int level)
    {
        if (text == nullptr)
        {
            return;
        }
        m_queueLock.lock();
        // With a minimum level of 2, for example, the level 1 lines of print() end here, before
        // any memory is taken.
        bool dropped = level < m_minimumLevel || m_closing;
        m_queueLock.unlock();
        if (dropped)
        {
            return;
        }
        std::size_t length = std::strlen(text);
        char* copy = static_cast<char*>(std::malloc(length + 1));
        if (copy == nullptr)
        {
            return;
        }
        std::memcpy(copy, text, length + 1);

        bool schedule = false;
        m_queueLock.lock();
        // Tested again because the lock was released for the copy, and the destructor may have
        // closed the log in between.
        if (m_closing)
        {
            m_queueLock.unlock();
            std::free(copy);
            return;
        }
        // The indentation is recorded now, not when the line is written, so a later indent() or
        // unindent() does not move lines already queued.
        m_queue.add(SLogMessage{copy, length, m_indentLength.load()});
        if (!m_drainScheduled)
        {
            // Event and flag change in one hold of the lock, so a flush() that sees the flag finds
            // the event reset and really waits.
            m_idle.reset();
            m_drainScheduled = true;
            schedule = true;
        }
        m_queueLock.unlock();
        // Done after the unlock, because _drainQueue() takes the queue lock itself.
        if (schedule && !queueThreadPoolWork([this]() { _drainQueue(); }))
        {
            // No pool work can be made: the caller writes the lines itself rather than lose them.
            _drainQueue();
        }
    }

    // Needs m_drainScheduled to be set by the caller, which makes this thread the only writer. The
    // queue is moved to m_batch under the lock and written without it, so other threads can go on
    // adding lines while the disk works. The loop ends only when the queue is found empty under
    // the lock.
    void CLog::_drainQueue()
    {
        // Restored at the end, since one log's writer may log to another log and have to write
        // that queue as well.
        CLog* outer = t_drainingLog;
        t_drainingLog = this;
        m_debuggerSink = debuggerSinkWanted();
        m_queueLock.lock();
        while (!m_queue.isEmpty())
        {
            if (m_batch.getCapacity() < m_queue.getSize())
            {
                m_batch.reserve(m_queue.getSize());
            }
            for (std::uint64_t i = 0; i < m_queue.getSize(); ++i)
            {
                m_batch.add(m_queue[i]);
            }
            m_queue.clear();
            m_queueLock.unlock();

            for (std::uint64_t i = 0; i < m_batch.getSize(); ++i)
            {
                SLogMessage& message = m_batch[i];
                // The 129th, 257th, ... line of a batch goes to disk at once.
                bool flush = i != 0 && i % 128 == 0;
                // Asked for every line, because setMainLogFile() may have closed the file since
                // the last one. It does nothing while a file is open.
                _openFile();
                // No failure may leave this function: the flag would stay set with the event
                // reset, and later flushes would wait forever.
                try
                {
                    _writeLine(message, flush);
                }
                catch (const CException& failure)
                {
                    _stopFileOutput(failure.getMessage().getBuffer());
                }
                catch (const std::exception& failure)
                {
                    _stopFileOutput(failure.what());
                }
                catch (...)
                {
                    _stopFileOutput("unknown failure");
                }
                // The batch took over the pointers from the queue, so each text is freed once,
                // here.
                std::free(message.text);
                message.text = nullptr;
            }
            m_batch.clear();
            m_queueLock.lock();
        }
        // All under the same hold of the lock that found the queue empty. A line added afterwards
        // sees the cleared flag and starts a new writer, so none is left behind unwritten.
        m_idle.set();
        m_drainScheduled = false;
        t_drainingLog = outer;
        m_queueLock.unlock();
    }

    // Both callers mark this thread as the log's writer first. If opening the file raises, the
    // raise's flush() then returns at once instead of waiting for a writer while this thread holds
    // the settings lock.
    void CLog::_openFile()
    {
        try
        {
            std::lock_guard<std::recursive_mutex> lock(m_settingsLock);
            if (m_fileOutput && m_file == nullptr)
            {
                // Kept whether or not it opened: a failed file is not retried.
                m_file = new CFile(m_name.getBuffer(), TFileMode::Append);
            }
        }
        catch (const CException& failure)
        {
            _stopFileOutput(failure.getMessage().getBuffer());
        }
        catch (...)
        {
            _stopFileOutput("the file could not be opened\n");
        }
    }

    // Makes sure the file has been opened, even if no line was ever written. For that it takes the
    // writer's role for a moment, just as enqueue() would assign it.
    void CLog::prepareForShutdown()
    {
        flush();
        // Opened as this log's writer: a failure raised here logs, and the raise's flush must not wait
        // for a writer that needs the settings lock held meanwhile.
        CLog* outer = t_drainingLog;
        m_queueLock.lock();
        const bool idle = !m_drainScheduled;
        if (idle)
        {
            // With the flag set, lines added from here on start no second writer; the
            // _drainQueue() at the end writes them.
            m_drainScheduled = true;
            m_idle.reset();
        }
        m_queueLock.unlock();
        if (!idle)
        {
            // A writer started meanwhile opens the file itself.
            flush();
            return;
        }
        t_drainingLog = this;
        _openFile();
        t_drainingLog = outer;
        // Lines that came meanwhile (a failure's report) are written here, and the writer's role given
        // back as a writer gives it back.
        _drainQueue();
    }

    void CLog::_stopFileOutput(const char* reason)
    {
        // A failure here must not go through the raise sequence again: it would wait for this writer.
        {
            std::lock_guard<std::recursive_mutex> lock(m_settingsLock);
            // Remembers that a failure, and not setFileOutput(false), ended the output, so that
            // setMainLogFile() can turn it on again. A second failure finds m_fileOutput already
            // false and keeps the mark.
            m_fileOutputStopped = m_fileOutputStopped || m_fileOutput;
            m_fileOutput = false;
        }
        // A line break is added only when the reason lacks one. The test for an empty reason comes
        // first, because strlen() - 1 would otherwise reach in front of the text.
        std::fprintf(stderr, "Log '%s' stopped writing its file: %s%s", m_name.getBuffer(), reason,
                     (reason[0] != 0 && reason[std::strlen(reason) - 1] == '\n') ? "" : "\n");
    }

    void CLog::_writeLine(const SLogMessage& message, bool flush)
    {
        const char* text = message.text;
        std::uint64_t length = message.length;
        // Copied once, so all lines of one text share the same prefix mode and targets even if a
        // setter runs meanwhile.
        std::uint32_t prefixMode;
        bool toFile;
        bool toDebugger;
        {
            std::lock_guard<std::recursive_mutex> lock(m_settingsLock);
            prefixMode = m_prefixMode;
            toFile = m_fileOutput;
            toDebugger = m_debuggerOutput;
        }
        toDebugger = toDebugger && m_debuggerSink;
        // Every line of a text gets its own prefix and indentation.
        std::uint64_t start = 0;
        // The line break stays with its piece: "a\nb" is written as "a\n" and "b". No break is
        // added to the last piece, and an empty text writes nothing, not even a prefix.
        while (start < length)
        {
            const void* found = std::memchr(text + start, '\n', static_cast<std::size_t>(length - start));
            std::uint64_t end = found != nullptr ? static_cast<std::uint64_t>(static_cast<const char*>(found) - text) + 1
                                                 : length;
            _writePiece(text + start, end - start, message.indentLength, flush, prefixMode, toFile, toDebugger);
            start = end;
        }
    }

    void CLog::_writePiece(const char* text, std::uint64_t length, std::uint32_t indentLength, bool flush,
                           std::uint32_t prefixMode, bool toFile, bool toDebugger)
    {
        // The indentation is blanks only; the line takes as many as were in force when it was handed over.
        static const char blanks[] = "                                                                                "
                                     "                                                                                "
                                     "                                                                                "
                                     "        ";
        static_assert(sizeof(blanks) > 204);
        // indent() stops at 200 blanks, which the array covers; the limit here keeps any other
        // length from reading past it.
        indentLength = indentLength < sizeof(blanks) - 1 ? indentLength : static_cast<std::uint32_t>(sizeof(blanks) - 1);
        char prefix[96];
        prefix[0] = 0;
        if (prefixMode == C_PREFIX_MILLISECONDS)
        {
            // The remainder keeps the figure to six digits: 1234567 is shown as 234567.
            std::snprintf(prefix, sizeof(prefix), "[%u ms] ", millisecondTick() % 1000000u);
        }
        else if (prefixMode == C_PREFIX_SECONDS_AND_MEMORY)
        {
            // The memory figures are read again at most every 50 ms: reading them costs more than a line.
            std::int64_t now = CTimer::getCounter();
            // A stamp of 0 means the figures were never read. Only the writer uses these three
            // members, so they need no lock.
            if (m_memoryStamp == 0 || static_cast<double>(now - m_memoryStamp) > 0.05 * CTimer::getFrequency())
            {
                m_memoryStamp = now;
                // One unit is 1024000 bytes: 512000000 bytes give 500000 and then 500.
                m_residentUnits = static_cast<int>(CSystem::getResidentBytes() / 1024 / 1000);
                m_availableUnits = static_cast<int>(availableBytes() / 1024 / 1000);
            }
            // Gives for example "[ 12.345 s,  500 / 4000] ", with the resident figure before the
            // available one.
            std::snprintf(prefix, sizeof(prefix), "[%7.3f s, %4d / %4d] ", static_cast<double>(m_timer.getElapsed()),
                          m_residentUnits, m_availableUnits);
        }
        std::size_t prefixLength = std::strlen(prefix);
        std::lock_guard<std::recursive_mutex> lock(m_settingsLock);
        // The setting is tested again because it may have changed since _writeLine() copied it.
        // Holding the lock during the write keeps setMainLogFile() from deleting the file under
        // it.
        if (toFile && m_fileOutput && m_file != nullptr)
        {
            if (prefixLength > 0)
            {
                m_file->write(prefix, static_cast<std::uint32_t>(prefixLength));
            }
            if (indentLength > 0)
            {
                m_file->write(blanks, indentLength);
            }
            for (std::uint64_t done = 0; done < length;)
            {
                // write() takes a 32-bit length, so a longer text goes out in several parts. A
                // write that accepts nothing ends the loop, which would otherwise never finish.
                std::uint64_t piece = length - done > 0xFFFFFFFFull ? 0xFFFFFFFFull : length - done;
                std::uint32_t written = m_file->write(text + done, static_cast<std::uint32_t>(piece));
                if (written == 0)
                {
                    break;
                }
                done += written;
            }
            if (flush)
            {
                m_file->flushToDisk();
            }
            // Tells flush() whether the last piece still has to be forced to disk.
            m_unforced = !flush;
        }
        if (toDebugger)
        {
            writeToDebugger(prefix, prefixLength);
            writeToDebugger(blanks, indentLength);
            writeToDebugger(text, static_cast<std::size_t>(length));
        }
    }

    // Waits until the writer has emptied the queue, then forces the file to disk. A thread other
    // than the writer must not hold the settings lock here: the writer needs it for each line, and
    // both would wait forever.
    void CLog::flush()
    {
        // Inside this log's own writer there is nothing to wait for but the writer itself.
        if (t_drainingLog == this)
        {
            return;
        }
        // A line queued before this call is either written or has the flag set, because enqueue()
        // sets both in one hold of the lock.
        m_queueLock.lock();
        bool scheduled = m_drainScheduled;
        m_queueLock.unlock();
        if (scheduled)
        {
            m_idle.wait();
        }
        // A writer that finished before this call may have left its last lines unforced.
        std::lock_guard<std::recursive_mutex> lock(m_settingsLock);
        if (m_file != nullptr && m_unforced)
        {
            m_file->flushToDisk();
            m_unforced = false;
        }
    }

    void CLog::indent()
    {
        {
            std::lock_guard<std::recursive_mutex> lock(m_settingsLock);
            // Neither indent() nor unindent() acts at a minimum level of 2 or more. A matching
            // pair must therefore not have the level cross 2 in between, or the indentation ends
            // four blanks off.
            if (m_minimumLevel >= 2)
            {
                return;
            }
            // The length moves in steps of 4, so the last accepted call goes from 196 to 200, the
            // 50th step.
            if (m_indentLength <= 199)
            {
                std::memcpy(m_indent + m_indentLength, "    ", 4);
                m_indentLength += 4;
                m_indent[m_indentLength] = 0;
                return;
            }
        }
        // Raised after the settings lock is released, because the raise flushes the log and the
        // writer needs that lock. unindent() is built the same way.
        ORVANE_RAISE(CInternalErrorException, "Number of tabs has grown too much\n");
    }

    void CLog::unindent()
    {
        {
            std::lock_guard<std::recursive_mutex> lock(m_settingsLock);
            if (m_minimumLevel >= 2)
            {
                return;
            }
            // One call more than indent() was called finds the length at 0 and raises.
            if (m_indentLength >= 4)
            {
                m_indentLength -= 4;
                m_indent[m_indentLength] = 0;
                return;
            }
        }
        ORVANE_RAISE(CInvalidOperationException, "Invalid number of tabs\n");
    }

    void CLog::setPrefixMode(std::uint32_t mode)
    {
        std::lock_guard<std::recursive_mutex> lock(m_settingsLock);
        m_prefixMode = mode;
    }

    void CLog::setDebuggerOutput(bool enabled)
    {
        std::lock_guard<std::recursive_mutex> lock(m_settingsLock);
        m_debuggerOutput = enabled;
    }

    // Turning the output off leaves the file open; the writer just passes it by.
    void CLog::setFileOutput(bool enabled)
    {
        std::lock_guard<std::recursive_mutex> lock(m_settingsLock);
        m_fileOutput = enabled;
    }

    // The queue lock is taken inside the settings lock. Keep this order: with the reverse order
    // elsewhere, two threads could block each other.
    void CLog::setMinimumLevel(unsigned int level)
    {
        std::lock_guard<std::recursive_mutex> lock(m_settingsLock);
        // Read by enqueue under the queue lock.
        m_queueLock.lock();
        m_minimumLevel = level;
        m_queueLock.unlock();
    }

    std::uint32_t CLog::getPrefixMode()
    {
        std::lock_guard<std::recursive_mutex> lock(m_settingsLock);
        return m_prefixMode;
    }

    bool CLog::getDebuggerOutput()
    {
        std::lock_guard<std::recursive_mutex> lock(m_settingsLock);
        return m_debuggerOutput;
    }

    bool CLog::getFileOutput()
    {
        std::lock_guard<std::recursive_mutex> lock(m_settingsLock);
        return m_fileOutput;
    }

    // The settings lock alone is enough to read the level, since the setter holds both locks.
    unsigned int CLog::getMinimumLevel()
    {
        std::lock_guard<std::recursive_mutex> lock(m_settingsLock);
        return m_minimumLevel;
    }

    // Returned by value, because setMainLogFile() may replace the name as soon as the lock is
    // free.
    CString CLog::getName()
    {
        std::lock_guard<std::recursive_mutex> lock(m_settingsLock);
        return m_name;
    }

    // Does not count the batch the writer has already taken, so 0 does not mean that everything is
    // written; flush() waits for that.
    std::uint64_t CLog::getQueuedCount()
    {
        m_queueLock.lock();
        std::uint64_t count = m_queue.getSize();
        m_queueLock.unlock();
        return count;
    }

    CLog* CLog::getMainLog()
    {
        return g_mainLog.load();
    }

    // Takes ownership of the log and deletes the one it replaces, whose destructor first writes
    // its waiting lines. Installing the same log twice deletes nothing.
    void CLog::installMainLog(CLog* log)
    {
        CLog* replaced = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(sharedFormatLock());
            if (g_sharedBufferSize.load() == 0)
            {
                g_sharedBuffer = static_cast<char*>(std::malloc(4096));
                g_sharedWideBuffer = static_cast<wchar_t*>(std::malloc(4096 * sizeof(wchar_t)));
                g_sharedWideSize = 4096;
                // Set after the buffers exist, as a size other than 0 opens the global functions.
                g_sharedBufferSize = 4096;
            }
            replaced = g_mainLog.exchange(log);
        }
        // As in the uninstall, deleted outside the lock: its writer may still log.
        if (replaced != log)
        {
            delete replaced;
        }
    }

    // The size of 0 turns new callers away at their first test, and those already waiting for the
    // lock read it again. A second call finds only null pointers and does nothing.
    void CLog::uninstallMainLog()
    {
        CLog* log = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(sharedFormatLock());
            log = g_mainLog.exchange(nullptr);
            g_sharedBufferSize = 0;
            std::free(g_sharedBuffer);
            g_sharedBuffer = nullptr;
            std::free(g_sharedWideBuffer);
            g_sharedWideBuffer = nullptr;
            g_sharedWideSize = 0;
        }
        // Deleted outside the lock: its last writer may still log (a file that failed to open) and
        // must find the global functions closed rather than wait for this thread.
        delete log;
    }

    void CLog::setMainLogFile(const char* path)
    {
        CLog* log = g_mainLog.load();
        if (log == nullptr)
        {
            return;
        }
        // Everything that can raise runs before the settings lock is taken: a raise flushes the log,
        // and its writer needs that lock. A name that cannot be resolved leaves the current file in use.
        const SApplicationStrings& application = getApplicationStrings();
        CString name;
        // With the folder "bin" and the application "demo", null gives "bin\demo_log.txt" and
        // "trace.txt" gives "bin\trace.txt", while "logs/trace.txt" has a separator and is taken
        // as it is.
        if (path == nullptr)
        {
            name = application.executableFolder + "\\" + application.name + "_log.txt";
        }
        else if (std::strchr(path, '\\') != nullptr || std::strchr(path, '/') != nullptr)
        {
            name = CString(path, true);
        }
        else
        {
            name = application.executableFolder + "\\" + path;
        }
        const CString expanded = CFileUtils::isInitialised() ? CFileUtils::expandAliases(name) : name;
        // Refuses a name with an alias left unresolved, as the file opened below would.
        const CFileName checked(expanded);
        // unlink() and statvfs() need a path of the system; CFile is given the engine's form of
        // the name.
        const std::string systemPath = CFileUtils::_toSystemPath(expanded).getBuffer();
        const CString folderName = CFileUtils::isInitialised()
                                       ? CFileUtils::expandAliases(application.executableFolder)
                                       : application.executableFolder;
        const std::string folder = CFileUtils::_toSystemPath(folderName).getBuffer();

        // Held to the end, so the writer can open the new file only after the header is complete
        // and the first line follows it.
        std::lock_guard<std::recursive_mutex> lock(log->m_settingsLock);
        // With no file and a new name, the writer's next _openFile() opens the new one. Lines
        // still queued go there too.
        delete log->m_file;
        log->m_file = nullptr;
        log->m_name = name;
        // Only an output ended by a failure is turned on again; one switched off by
        // setFileOutput() stays off.
        if (log->m_fileOutputStopped)
        {
            log->m_fileOutputStopped = false;
            log->m_fileOutput = true;
        }
        // The header is opened for appending, so an earlier file of this name must go first. If
        // there is none, the call fails without effect.
        unlink(systemPath.c_str());
        {
            // The inner block closes this file before the lock is released and the writer opens it
            // again.
            CFile header(expanded.getBuffer(), TFileMode::Append);
            header.printf("============================================================================\n");
            header.printf("Log file of '%s'\n", executablePath().c_str());
            header.printf("============================================================================\n");
            header.printf("\n");
            struct statvfs volume = {};
            double freeMegabytes = 0.0;
            double totalMegabytes = 0.0;
            // The figures are for the volume of the executable's folder, even when the log lies
            // elsewhere: 262144 free blocks of 4096 bytes give 1024.0. Both stay 0.0 if the call
            // fails.
            if (statvfs(folder.empty() ? "." : folder.c_str(), &volume) == 0)
            {
                freeMegabytes = static_cast<double>(volume.f_bavail) * static_cast<double>(volume.f_frsize) / 1048576.0;
                totalMegabytes =
                    static_cast<double>(volume.f_blocks) * static_cast<double>(volume.f_frsize) / 1048576.0;
            }
            header.printf("Free disk space: %.1f Mb\n", freeMegabytes);
            header.printf("Total disk space: %.1f Mb\n", totalMegabytes);
            writeSystemReport(header);
            header.printf("\n");
        }
        if (log->m_debuggerOutput && debuggerSinkWanted())
        {
            std::string line = std::string("Log file is ") + systemPath + "\n\r";
            writeToDebugger(line.c_str(), line.size());
        }
    }

    void CLog::logLastWin32Error()
    {
        // Read before anything else can change it, and put back at the end so the caller can still
        // test it.
        int error = errno;
        if (g_sharedBufferSize.load() != 0)
        {
            // Under the shared lock, so that the uninstall cannot delete the log meanwhile.
            std::lock_guard<std::recursive_mutex> lock(sharedFormatLock());
            if (CLog* mainLog = g_mainLog.load())
            {
                mainLog->print("### Win32 error code: %d ###\n", error);
                mainLog->print("%s\n", std::strerror(error));
            }
        }
        errno = error;
    }

    // Null gives the lines back to the main log.
    void setLogForward(TLogForward forward)
    {
        g_forward = forward;
    }

    // Level 1 reaches the main log while its minimum level is 0 or 1.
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

    // Works like the narrow path but with the wide buffer, and hands the line over as UTF-8. A
    // line that could not be formatted is dropped.
    void logPrintWide(const wchar_t* format, ...)
    {
        if (g_sharedBufferSize.load() == 0 || format == nullptr)
        {
            return;
        }
        std::lock_guard<std::recursive_mutex> lock(sharedFormatLock());
        CLog* mainLog = g_mainLog.load();
        if (g_sharedBufferSize.load() == 0 || mainLog == nullptr)
        {
            return;
        }
        va_list arguments;
        va_start(arguments, format);
        bool formatted = formatWideGrowing(g_sharedWideBuffer, g_sharedWideSize, format, arguments);
        va_end(arguments);
        if (formatted)
        {
            // The temporary string lives until enqueue() returns, and by then the text is copied.
            mainLog->enqueue(toUtf8(g_sharedWideBuffer).c_str(), 1);
        }
    }
}
