/*
 * Turns a fatal signal or an uncaught exception into a tagged dump file. The first CMiniDump
 * claims the global slot, starts a reporter thread and registers the handlers. On a signal, the
 * failing thread fills one shared fault record, sends a byte down the request pipe and waits on
 * the answer pipe, while the reporter logs, asks and writes the file. If the answer stays out too
 * long, the failing thread writes a reduced dump from static buffers and exits. A terminate call
 * is handled on its own thread instead. The pipes must exist before the signal actions are set.
 */
#include "IKernel/Debugging/CMiniDump.h"

#include "IKernel/Debugging/CCallStack.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/IKernel.h"
#include "IKernel/System/CFileName.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Types/CStringWriter.h"
#include "Platform/Win32/CMessageBox.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace Orvane::Engine
{
    namespace
    {
        // Claimed by the constructor with a compare-exchange and given back by the destructor.
        // While it is null, settingsOf falls back to asking the user and forcing the exit.
        std::atomic<CMiniDump*> g_installed{nullptr};
        // Set once and not cleared again, so a CMiniDump made after an earlier one is gone reuses
        // the same pipes, reporter thread and signal actions.
        std::atomic<bool> g_handlersRegistered{false};
        // The thread handling a failure; a second failure meanwhile waits, one on that thread ends at once.
        std::atomic<long> g_failingThread{0};

        // registerHandlers gives each of these the same action. SIGABRT is among them, which is
        // why handleTerminate has to restore its default before it calls abort.
        const int s_fatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
        const std::size_t s_alternateStackSize = 1 << 20;

        // A fault handed from the signal handler to the reporting thread: copied by the handler, read by
        // the reporter after the byte on the request pipe.
        struct SFault
        {
            int signalNumber;
            siginfo_t info;
            ucontext_t context;
            long thread;
        };
        // One slot is enough, since enterFailure lets a single thread through and that thread
        // fills the slot before it writes the request byte.
        SFault g_fault;
        // Index 0 is the read end and 1 the write end. A value of -1 marks a pipe that does not
        // exist, and the functions that write to the pipes test for it first.
        int g_requestPipe[2] = {-1, -1};
        int g_answerPipe[2] = {-1, -1};
        // Stays 0 until runReporter starts. Linux thread ids are above 0, so until then no thread
        // is mistaken for the reporter.
        std::atomic<long> g_reporterThread{0};
        // The reporter's notes on the answer pipe: about to ask the user (no time limit while the user
        // decides), asked, done.
        constexpr char ReporterAsking = 'Q';
        // Puts the time limit back in force in waitForReporter once the question has been
        // answered.
        constexpr char ReporterAsked = 'A';
        constexpr char ReporterDone = 'D';

        // Where the handler writes its own short dump when the reporter does not answer; set at install,
        // next to the log of that time.
        char g_shortDumpPath[PATH_MAX] = {};
        // The short dump's memory map and stack copy: no allocation in a signal handler.
        char g_mapsCopy[1 << 20];
        // 8 bytes for the start address and 65536 for the stack itself, 65544 in all, the same
        // layout that stackMemory builds in a string.
        char g_stackCopy[8 + 64 * 1024];

        // The kernel's own thread id, the number used for the directories in /proc/self/task, so
        // the Thread line of the INFO record can be matched with a line of the THRD record.
        long currentThreadId()
        {
            return static_cast<long>(syscall(SYS_gettid));
        }

        // Reads the pointer once, so that the three answers come from the same object even if the
        // slot changes in between. With nothing installed the result is not silent, forced exit
        // and no owner window.
        void settingsOf(bool& silent, bool& forcedExit, void*& owner)
        {
            CMiniDump* installed = g_installed.load();
            silent = installed != nullptr && installed->m_silent;
            forcedExit = installed == nullptr || installed->m_forcedExit;
            owner = installed != nullptr ? installed->m_ownerWindow : nullptr;
        }

        // Only one failure is handled at a time; returns false for a failure inside the handling itself.
        bool enterFailure()
        {
            long self = currentThreadId();
            long expected = 0;
            // Succeeds only while the slot is 0. On failure, compare_exchange_strong stores the
            // current holder in expected, and the test below relies on that to tell this thread
            // from another one.
            if (g_failingThread.compare_exchange_strong(expected, self))
            {
                return true;
            }
            if (expected == self)
            {
                return false;
            }
            // pause returns after each signal handler that ran, hence the loop. A thread parked
            // here never tries for the slot again; it stays until the process ends.
            for (;;)
            {
                pause();
            }
        }

        // Dump file layout: "ORVDUMP1", then records of a 4-character tag, a 64-bit little-endian
        // payload size and the payload, ending with the tag "END " and size 0.
        class CDumpWriter
        {
        public:
            // The descriptor is borrowed: both callers open it before and close it after the
            // writer has done its work.
            explicit CDumpWriter(int descriptor) : m_descriptor(descriptor) {}

            bool header() { return put("ORVDUMP1", 8); }

            // Writes a 12-byte head and then the payload. The size goes out lowest byte first
            // whatever the machine's order: 300 is 0x12C, so the bytes are 2C 01 and six zeros. A
            // reader can skip a tag it does not know by using this size.
            bool record(const char tag[4], const void* data, std::uint64_t size)
            {
                unsigned char head[12];
                std::memcpy(head, tag, 4);
                for (int i = 0; i < 8; ++i)
                {
                    head[4 + i] = static_cast<unsigned char>(size >> (8 * i));
                }
                return put(head, sizeof(head)) && put(data, size);
            }

            bool record(const char tag[4], const std::string& text) { return record(tag, text.data(), text.size()); }

            // The errno of the write that failed, or 0. Callers chain the records with &&, so
            // nothing is written after a failure and the first error is the one kept.
            int error() const { return m_error; }

        private:
            // write may take only part of the data, so this goes on from where it stopped until
            // all is out. A size of 0 skips the loop and succeeds, which is how the END record
            // gets by with an empty payload.
            bool put(const void* data, std::uint64_t size)
            {
                const auto* bytes = static_cast<const unsigned char*>(data);
                while (size > 0)
                {
                    ssize_t written = ::write(m_descriptor, bytes, size);
                    if (written < 0 && errno == EINTR)
                    {
                        continue;
                    }
                    if (written <= 0)
                    {
                        // A write that returns 0 sets no errno, so EIO stands in for it and the
                        // failure still carries a non-zero code.
                        m_error = written < 0 ? errno : EIO;
                        return false;
                    }
                    bytes += written;
                    size -= static_cast<std::uint64_t>(written);
                }
                return true;
            }

            int m_descriptor;
            int m_error = 0;
        };

        // Reads until end of file instead of asking for the size first, because files under /proc
        // report a size of 0. A file that cannot be opened gives an empty string, and a read error
        // gives what was read up to then.
        std::string readWholeFile(const char* path)
        {
            std::string text;
            int descriptor = open(path, O_RDONLY | O_CLOEXEC);
            if (descriptor < 0)
            {
                return text;
            }
            char buffer[4096];
            for (;;)
            {
                ssize_t got = ::read(descriptor, buffer, sizeof(buffer));
                if (got < 0 && errno == EINTR)
                {
                    continue;
                }
                if (got <= 0)
                {
                    break;
                }
                text.append(buffer, static_cast<std::size_t>(got));
            }
            close(descriptor);
            return text;
        }

        // One line per thread, its id and its name, such as "4711 worker". If the directory cannot
        // be opened the text is empty, and the THRD record is written with size 0.
        std::string threadList()
        {
            std::string text;
            if (DIR* tasks = opendir("/proc/self/task"))
            {
                while (dirent* entry = readdir(tasks))
                {
                    // Skips "." and ".."; the other entries are thread ids.
                    if (entry->d_name[0] == '.')
                    {
                        continue;
                    }
                    std::string name = readWholeFile((std::string("/proc/self/task/") + entry->d_name + "/comm").c_str());
                    text += std::string(entry->d_name) + " " + name;
                    // The comm file normally ends in a newline. When the thread ended after
                    // readdir listed it, the name comes back empty and the line break has to be
                    // added here.
                    if (text.empty() || text.back() != '\n')
                    {
                        text += '\n';
                    }
                }
                closedir(tasks);
            }
            return text;
        }

        // The failing point's stack address, then up to 64 KiB of the stack above it, read so that an
        // unreadable page ends the copy instead of faulting again. Async-signal-safe; answers the size.
        std::size_t copyStackMemory(const ucontext_t& context, char* out, std::size_t capacity)
        {
            // The x86-64 stack pointer. The stack grows downwards, so reading upwards from here
            // covers the failing function's frame first and then those of its callers.
            auto start = static_cast<std::uint64_t>(context.uc_mcontext.gregs[REG_RSP]);
            std::memcpy(out, &start, 8);
            std::size_t copied = 0;
            const std::size_t page = 4096;
            while (8 + copied < capacity)
            {
                // Each request stops at a page boundary, so an unreadable page costs nothing of
                // the page before it. With a start address ending in 0xF38 (3896), the first read
                // is 4096 - 3896 = 200 bytes and the following ones are whole pages, until the
                // capacity cuts the last.
                std::size_t want = page - ((start + copied) % page);
                want = want < capacity - 8 - copied ? want : capacity - 8 - copied;
                iovec local = {out + 8 + copied, want};
                iovec remote = {reinterpret_cast<void*>(start + copied), want};
                // Reading its own process through the kernel makes a bad address come back as an
                // error. A plain memcpy would raise a second SIGSEGV inside the handling.
                ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
                if (got <= 0)
                {
                    break;
                }
                copied += static_cast<std::size_t>(got);
            }
            return 8 + copied;
        }

        // For the ordinary-thread path, where allocating is allowed. The block is made at full
        // size and then cut down to what could be read, at least the 8 address bytes.
        std::string stackMemory(const ucontext_t& context)
        {
            std::string block(8 + 64 * 1024, '\0');
            block.resize(copyStackMemory(context, block.data(), block.size()));
            return block;
        }

        // Writes the full dump and leaves the descriptor open for the caller. Missing pointers, or
        // pointers without a context, make it describe the calling point; error receives the
        // writer's errno, 0 on success.
        bool writeDumpFile(int descriptor, const SExceptionPointers* pointers, int& error)
        {
            ucontext_t here;
            captureProcessorContext(here);
            const ucontext_t& context = pointers != nullptr && pointers->context != nullptr ? *pointers->context : here;

            CDumpWriter dump(descriptor);
            char info[1024];
            const siginfo_t* signal = pointers != nullptr ? pointers->signalInfo : nullptr;
            // The reporter writes on behalf of another thread and passes that thread's id. An id
            // of 0 means that the caller is the failing thread.
            const long thread = pointers != nullptr && pointers->threadId != 0 ? pointers->threadId : currentThreadId();
            std::snprintf(info, sizeof(info),
                          "Process: %d\nThread: %ld\nSignal: %d\nCode: %d\nAddress: %p\nTime: %lld\nApplication: %s\n",
                          static_cast<int>(getpid()), thread,
                          pointers != nullptr ? pointers->signalNumber : 0, signal != nullptr ? signal->si_code : 0,
                          signal != nullptr ? signal->si_addr : nullptr, static_cast<long long>(std::time(nullptr)),
                          getApplicationStrings().name.getBuffer());
            std::string executable = readWholeFile("/proc/self/cmdline");
            // The arguments in cmdline are separated by null bytes; spaces turn them into one
            // readable line.
            std::replace(executable.begin(), executable.end(), '\0', ' ');
            CStringWriter walk;
            writeCallStack(walk, context);
            // The && chain also delays the work: the maps, the thread list and the stack copy are
            // gathered only when the records before them were written.
            bool ok = dump.header() && dump.record("INFO", std::string(info) + "Command: " + executable + "\n") &&
                      dump.record("REGS", context.uc_mcontext.gregs, sizeof(context.uc_mcontext.gregs)) &&
                      dump.record("STAK", std::string(walk.getString())) &&
                      dump.record("MAPS", readWholeFile("/proc/self/maps")) && dump.record("THRD", threadList()) &&
                      dump.record("MEMS", stackMemory(context)) && dump.record("END ", "", 0);
            error = dump.error();
            return ok;
        }

        // The main log's folder and base name with ".dmp", so a log called game.log gives game.dmp
        // beside it. Without a main log, or when its name raises a CException, the path is the
        // executable's folder with the application's name.
        std::string dumpPath()
        {
            const SApplicationStrings& application = getApplicationStrings();
            std::string fallback = std::string(application.executableFolder.getBuffer()) + "/" +
                                   application.name.getBuffer() + ".dmp";
            CLog* mainLog = CLog::getMainLog();
            if (mainLog == nullptr)
            {
                return CFileUtils::_toSystemPath(fallback.c_str()).getBuffer();
            }
            try
            {
                CFileName name(mainLog->getName());
                return CFileUtils::_toSystemPath(name.getDirectory() + name.getBaseName() + ".dmp").getBuffer();
            }
            catch (const CException&)
            {
                return CFileUtils::_toSystemPath(fallback.c_str()).getBuffer();
            }
        }

        // Only async-signal-safe calls from here to the end of handleFatalSignal.
        void writeRaw(const char* text, std::size_t length)
        {
            // Continues after partial writes and gives up quietly on an error, since there is no
            // other place left to report to.
            while (length > 0)
            {
                const ssize_t written = ::write(STDERR_FILENO, text, length);
                if (written < 0 && errno == EINTR)
                {
                    continue;
                }
                if (written <= 0)
                {
                    return;
                }
                text += written;
                length -= static_cast<std::size_t>(written);
            }
        }

        // Text and numbers into a fixed buffer, for the signal handler.
        struct SSafeText
        {
            // Not null-terminated; users must pass length along with it. Text beyond 511
            // characters is dropped without notice.
            char text[512];
            std::size_t length = 0;

            SSafeText& operator<<(const char* part)
            {
                while (*part != 0 && length + 1 < sizeof(text))
                {
                    text[length++] = *part++;
                }
                return *this;
            }

            SSafeText& operator<<(long long value)
            {
                char digits[24];
                int count = 0;
                // Negating in unsigned arithmetic also works for the lowest long long, whose
                // positive value would not fit in the signed type. For -5 the result is 5.
                unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                                         : static_cast<unsigned long long>(value);
                do
                {
                    // Digits come out last first: 120 is stored as '0', '2', '1', and the loop
                    // further down copies them in reverse. The do-while makes a value of 0 print
                    // one digit.
                    digits[count++] = static_cast<char>('0' + magnitude % 10);
                    magnitude /= 10;
                } while (magnitude != 0);
                if (value < 0)
                {
                    *this << "-";
                }
                while (count > 0 && length + 1 < sizeof(text))
                {
                    text[length++] = digits[--count];
                }
                return *this;
            }
        };

        // The dump the handler writes itself, with async-signal-safe calls only, when the reporter is stuck
        // (on a lock the failing thread holds): no stack walk and no thread list, which need the allocator.
        bool writeShortDump()
        {
            // Empty when no path was stored at install, which happens if the path does not fit the
            // buffer.
            if (g_shortDumpPath[0] == 0)
            {
                return false;
            }
            const int descriptor = open(g_shortDumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (descriptor < 0)
            {
                return false;
            }
            SSafeText info;
            // INFO here has no application name or command line, and the address is a decimal
            // number: a fault at 0x1000 reads 4096, where the full dump prints it as a pointer.
            info << "Process: " << static_cast<long long>(getpid()) << "\nThread: " << g_fault.thread
                 << "\nSignal: " << static_cast<long long>(g_fault.signalNumber)
                 << "\nCode: " << static_cast<long long>(g_fault.info.si_code) << "\nAddress: "
                 << static_cast<long long>(reinterpret_cast<std::intptr_t>(g_fault.info.si_addr))
                 << "\nTime: " << static_cast<long long>(time(nullptr)) << "\n";
            std::size_t maps = 0;
            const int mapsFile = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
            // Reads straight into the static buffer until the file ends or the buffer is full, so
            // a map longer than 1 MiB is cut. If the file did not open, the loop is skipped and
            // MAPS has size 0.
            while (mapsFile >= 0 && maps < sizeof(g_mapsCopy))
            {
                const ssize_t got = ::read(mapsFile, g_mapsCopy + maps, sizeof(g_mapsCopy) - maps);
                if (got < 0 && errno == EINTR)
                {
                    continue;
                }
                if (got <= 0)
                {
                    break;
                }
                maps += static_cast<std::size_t>(got);
            }
            if (mapsFile >= 0)
            {
                close(mapsFile);
            }
            const std::size_t stack = copyStackMemory(g_fault.context, g_stackCopy, sizeof(g_stackCopy));
            CDumpWriter dump(descriptor);
            const bool ok = dump.header() && dump.record("INFO", info.text, info.length) &&
                            dump.record("REGS", g_fault.context.uc_mcontext.gregs, sizeof(g_fault.context.uc_mcontext.gregs)) &&
                            dump.record("MAPS", g_mapsCopy, maps) && dump.record("MEMS", g_stackCopy, stack) &&
                            dump.record("END ", "", 0);
            close(descriptor);
            return ok;
        }

        // Waits for the reporter: bounded, except while it waits for the user's answer. False when it did not
        // answer in time.
        bool waitForReporter(int timeoutMilliseconds)
        {
            bool asking = false;
            for (;;)
            {
                pollfd answerReady = {g_answerPipe[0], POLLIN, 0};
                // The limit applies to each wait and not to the whole report: every note received,
                // and every interruption by a signal, starts it anew. After 'Q' the wait is
                // unlimited, and the next note ends that state.
                const int ready = poll(&answerReady, 1, asking ? -1 : timeoutMilliseconds);
                if (ready < 0 && errno == EINTR)
                {
                    continue;
                }
                if (ready <= 0)
                {
                    return false;
                }
                char answer = 0;
                const ssize_t got = ::read(g_answerPipe[0], &answer, 1);
                if (got < 0 && errno == EINTR)
                {
                    continue;
                }
                // End of file or a read error counts as no answer, and only 'D' gives true. Under
                // forced exit 'D' never arrives, because the reporter ends the process inside the
                // filter while this thread is still waiting.
                if (got != 1 || answer == ReporterDone)
                {
                    return got == 1;
                }
                asking = answer == ReporterAsking;
            }
        }

        // The reporter thread's notes to the waiting handler; nothing on any other thread.
        void noteToHandler(char note)
        {
            // writeCrashDump also runs on other threads, from writeDump or handleTerminate. Their
            // notes would stay in the pipe and be taken for answers to a later fault.
            if (currentThreadId() != g_reporterThread.load() || g_answerPipe[1] < 0)
            {
                return;
            }
            ssize_t sent;
            do
            {
                sent = ::write(g_answerPipe[1], &note, 1);
            } while (sent < 0 && errno == EINTR);
        }

        // Hands the fault to the reporter and waits until it is done; false when there is no reporter.
        bool reportOnReporterThread()
        {
            if (g_requestPipe[1] < 0 || g_answerPipe[0] < 0)
            {
                return false;
            }
            // The value is not looked at; the arrival of a byte is what wakes the reporter.
            const char request = 'F';
            ssize_t sent;
            do
            {
                sent = ::write(g_requestPipe[1], &request, 1);
            } while (sent < 0 && errno == EINTR);
            if (sent != 1)
            {
                return false;
            }
            CMiniDump* installed = g_installed.load();
            const int timeout = static_cast<int>(installed != nullptr ? installed->m_reportTimeout : 30000u);
            if (!waitForReporter(timeout))
            {
                // The reporter is stuck, most likely on a lock this thread holds (the allocator's, the log's).
                SSafeText note;
                // Built in a fixed buffer and written directly to stderr, since the log and the
                // allocator may be the very things that are locked.
                note << "Fatal signal " << static_cast<long long>(g_fault.signalNumber)
                     << ": the crash reporter did not answer within " << static_cast<long long>(timeout) << " ms";
                if (writeShortDump())
                {
                    note << "; short dump written to " << g_shortDumpPath;
                }
                note << "\n";
                writeRaw(note.text, note.length);
                // _exit runs no exit handlers or static destructors, which could block on the same
                // lock as the reporter.
                _exit(1);
            }
            return true;
        }

        void handleFatalSignal(int signalNumber, siginfo_t* info, void* rawContext)
        {
            // raise can be reached at the end of this handler, so the interrupted code's errno is
            // kept and put back before it.
            const int savedErrno = errno;
            // A fault of the reporter itself, or of the handling on this thread, cannot be reported.
            if (currentThreadId() == g_reporterThread.load() || !enterFailure())
            {
                static const char text[] = "Fatal failure while handling a failure\n";
                writeRaw(text, sizeof(text) - 1);
                _exit(1);
            }
            // From here the thread owns g_fault. It must be complete before reportOnReporterThread
            // sends the request byte, because the reporter reads it without a lock.
            g_fault.signalNumber = signalNumber;
            if (info != nullptr)
            {
                std::memcpy(&g_fault.info, info, sizeof(g_fault.info));
            }
            else
            {
                std::memset(&g_fault.info, 0, sizeof(g_fault.info));
            }
            std::memcpy(&g_fault.context, rawContext, sizeof(g_fault.context));
            g_fault.thread = currentThreadId();
            if (!reportOnReporterThread())
            {
                static const char text[] = "Fatal signal: no crash reporter\n";
                writeRaw(text, sizeof(text) - 1);
                _exit(1);
            }
            // Not forced to exit: the signal's own default ends the process.
            struct sigaction fallback = {};
            // Without the default action back in place, the raise below would enter this handler
            // again and report the same failure without end.
            fallback.sa_handler = SIG_DFL;
            sigemptyset(&fallback.sa_mask);
            sigaction(signalNumber, &fallback, nullptr);
            // Frees the slot for a later failure. Threads already parked in enterFailure are not
            // woken by this.
            g_failingThread = 0;
            errno = savedErrno;
            // The signal is blocked while its own handler runs, so it stays pending and takes its
            // default effect when the handler returns.
            raise(signalNumber);
        }

        // The reporting thread: logs, asks and writes the dump of each fault handed to it, in an ordinary
        // thread where allocating, locking and the log's queue are allowed.
        void runReporter()
        {
            // Set before the first read, so a fault anywhere in the reporting is recognised by
            // handleFatalSignal, which then exits at once and does not wait for itself.
            g_reporterThread = currentThreadId();
            for (;;)
            {
                char request = 0;
                const ssize_t got = ::read(g_requestPipe[0], &request, 1);
                if (got < 0 && errno == EINTR)
                {
                    continue;
                }
                if (got <= 0)
                {
                    return;
                }
                // Points into g_fault without copying. That holds because the failing thread stays
                // in its handler until the 'D' note or its timeout.
                SExceptionPointers pointers;
                pointers.signalNumber = g_fault.signalNumber;
                pointers.signalInfo = &g_fault.info;
                pointers.context = &g_fault.context;
                pointers.threadId = g_fault.thread;
                // Returns only when the exit is not forced; then the note lets the handler go on
                // to the signal's default action.
                CMiniDump::_unhandledExceptionFilter(&pointers);
                noteToHandler(ReporterDone);
            }
        }

        void startReporter()
        {
            // Either both pipes and the thread exist afterwards or all four ends are -1. In the
            // second case reportOnReporterThread returns false and the handler exits with a short
            // message.
            if (pipe2(g_requestPipe, O_CLOEXEC) != 0)
            {
                g_requestPipe[0] = g_requestPipe[1] = -1;
                return;
            }
            if (pipe2(g_answerPipe, O_CLOEXEC) != 0)
            {
                close(g_requestPipe[0]);
                close(g_requestPipe[1]);
                g_requestPipe[0] = g_requestPipe[1] = -1;
                g_answerPipe[0] = g_answerPipe[1] = -1;
                return;
            }
            try
            {
                // Detached because it lives as long as the process and nobody joins it. It is
                // started now since creating a thread inside a signal handler is not
                // async-signal-safe.
                std::thread(runReporter).detach();
            }
            catch (const std::system_error&)
            {
                for (int* end : {&g_requestPipe[0], &g_requestPipe[1], &g_answerPipe[0], &g_answerPipe[1]})
                {
                    close(*end);
                    *end = -1;
                }
            }
        }

        // Reports on the calling thread, without the reporter: this is an ordinary call and not a
        // signal handler, so allocating and locking are allowed. The filter returns only when the
        // exit is not forced.
        [[noreturn]] void handleTerminate()
        {
            if (enterFailure())
            {
                ucontext_t context;
                captureProcessorContext(context);
                SExceptionPointers pointers;
                pointers.signalNumber = SIGABRT;
                pointers.context = &context;
                CMiniDump::_unhandledExceptionFilter(&pointers);
            }
            // abort raises SIGABRT. Left registered, handleFatalSignal would find this thread
            // already in enterFailure and exit with its nested-failure message instead of ending
            // by the signal.
            struct sigaction fallback = {};
            fallback.sa_handler = SIG_DFL;
            sigemptyset(&fallback.sa_mask);
            sigaction(SIGABRT, &fallback, nullptr);
            std::abort();
        }

        void registerHandlers()
        {
            // exchange returns the earlier value, so of several callers exactly one gets past this
            // line.
            if (g_handlersRegistered.exchange(true))
            {
                return;
            }
            // Must come before the sigaction calls: a signal caught without pipes would end the
            // process with no report.
            startReporter();
            // The stack may be what failed: the handler runs on a stack of its own.
            void* stack = mmap(nullptr, s_alternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (stack != MAP_FAILED)
            {
                stack_t alternate = {};
                alternate.ss_sp = stack;
                alternate.ss_size = s_alternateStackSize;
                sigaltstack(&alternate, nullptr);
            }
            struct sigaction action = {};
            action.sa_sigaction = handleFatalSignal;
            // SA_SIGINFO selects the three-argument handler that receives the fault details and
            // the context; SA_ONSTACK makes it use the alternate stack.
            action.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigemptyset(&action.sa_mask);
            for (int signalNumber : s_fatalSignals)
            {
                sigaction(signalNumber, &action, nullptr);
            }
            std::set_terminate(handleTerminate);
        }
    }

    CMiniDump::CMiniDump() : m_silent(false), m_forcedExit(true), m_ownerWindow(nullptr)
    {
        CMiniDump* expected = nullptr;
        // Claims the slot before anything else. When it is taken, the exception leaves the
        // constructor, so the destructor does not run and the object already installed is not
        // disturbed.
        if (!g_installed.compare_exchange_strong(expected, this))
        {
            ORVANE_RAISE(CInvalidOperationException, "You can only install one minidump");
        }
        const std::string path = dumpPath();
        // Worked out now because dumpPath allocates, which the signal handler may not do. The test
        // is strict to leave room for the terminating null, which the copy includes.
        if (path.size() < sizeof(g_shortDumpPath))
        {
            std::memcpy(g_shortDumpPath, path.c_str(), path.size() + 1);
        }
        registerHandlers();
    }

    CMiniDump::~CMiniDump()
    {
        CMiniDump* self = this;
        // Clears the slot only if it still holds this object. The handlers stay active and from
        // then on use the defaults in settingsOf.
        g_installed.compare_exchange_strong(self, nullptr);
    }

    CMiniDump* CMiniDump::getInstalled()
    {
        return g_installed.load();
    }

    const char* CMiniDump::getSupportAddress()
    {
        return "support@orvane-studios.com";
    }

    bool CMiniDump::writeDump(const SExceptionPointers* exceptionPointers)
    {
        // Uses the settings of the installed object, which settingsOf looks up, and not those of
        // the object it is called on.
        return writeCrashDump(exceptionPointers);
    }

    int CMiniDump::_unhandledExceptionFilter(const SExceptionPointers* exceptionPointers)
    {
        logPrint("*** Unhandled Exception caught ***\n");
        // Captured up front so that there is a context to walk when the caller passed none.
        ucontext_t here;
        captureProcessorContext(here);
        writeCallStack(exceptionPointers != nullptr && exceptionPointers->context != nullptr
                           ? *exceptionPointers->context
                           : here);
        bool silent = false;
        bool forcedExit = true;
        void* owner = nullptr;
        settingsOf(silent, forcedExit, owner);
        logPrint("Asking user to generate minidump: %s\n", silent ? "no" : "yes");
        logPrint("Forced exit: %s\n", forcedExit ? "yes" : "no");
        // The stack was logged before this, so the log has it even if the user declines the dump
        // or writing it fails.
        bool saved = writeCrashDump(exceptionPointers);
        if (forcedExit)
        {
            logPrint("Hard-Exiting application..\n");
            if (CLog* mainLog = CLog::getMainLog())
            {
                // _exit below would lose whatever the log still holds back, so it is flushed
                // first.
                mainLog->flush();
            }
            // Static destructors are not run: the process is in an unknown state.
            _exit(1);
        }
        // Reached only without forced exit; the caller then decides how the process goes on or
        // ends.
        return saved ? 1 : 0;
    }

    bool writeCrashDump(const SExceptionPointers* exceptionPointers)
    {
        bool silent = false;
        bool forcedExit = true;
        void* owner = nullptr;
        settingsOf(silent, forcedExit, owner);
        const char* caption = getApplicationStrings().name.getBuffer();
        if (!silent)
        {
            // The user may take their time: the waiting handler does not count it.
            noteToHandler(ReporterAsking);
            const bool wanted = Platform::CMessageBox::askYesNo(
                owner, "Oooops. It looks like the application crashed. Do you want to save a crash dump file to help us "
                       "debugging it ?",
                caption);
            noteToHandler(ReporterAsked);
            if (!wanted)
            {
                // Declining counts as not saved, and no further box is shown.
                return false;
            }
        }

        // Worked out afresh, so it follows the main log of this moment and can differ from the
        // short dump's path, which was fixed at install.
        std::string path = dumpPath();
        logPrint("Generating minidump file in to: %s\n", path.c_str());
        int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (descriptor < 0)
        {
            // Second try when the first place cannot be written, such as a read-only folder. With
            // TMPDIR set to /var/tmp and an application named Game, the file is /var/tmp/Game.dmp;
            // an unset or empty TMPDIR means /tmp.
            const char* temp = std::getenv("TMPDIR");
            std::string folder = temp != nullptr && temp[0] != 0 ? temp : "/tmp";
            if (folder.back() != '/')
            {
                folder += '/';
            }
            path = folder + getApplicationStrings().name.getBuffer() + ".dmp";
            descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        }
        std::string text;
        bool saved = false;
        char message[PATH_MAX + 256];
        if (descriptor < 0)
        {
            std::snprintf(message, sizeof(message), "Failed to create dump file '%s' (error %d)", path.c_str(), errno);
            text = message;
        }
        else
        {
            int error = 0;
            saved = writeDumpFile(descriptor, exceptionPointers, error);
            // Some file systems report a failed write only at close, so its result counts too. If
            // the writing had already failed, that earlier error is the one kept for the message.
            if (close(descriptor) != 0 && saved)
            {
                saved = false;
                error = errno;
            }
            if (saved)
            {
                text = "Saved crash dump file to '" + path + "'\r\n\r\nPlease send this file to " +
                       CMiniDump::getSupportAddress() + "\r\n\r\nThank you for your help !";
            }
            else
            {
                std::snprintf(message, sizeof(message), "Failed to save dump file to '%s' (error %d)", path.c_str(),
                              error);
                text = message;
            }
        }
        if (!silent)
        {
            Platform::CMessageBox::showMessage(owner, text.c_str(), caption);
        }
        return saved;
    }
}
