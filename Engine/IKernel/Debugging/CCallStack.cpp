/*
 * Writes the call stack that a processor context describes, with the loaded modules, to the main
 * log or to a text writer, and reports on the machine. A walk first collects raw frames with
 * libunwind, then opens libdwfl once per process, refreshes its module list under one lock, and
 * turns addresses into names and source lines. Symbol indexes and finished answers are cached
 * under that same lock. The system report is written through ITextWriter, so a file and a string
 * writer share one implementation.
 */
#include "IKernel/Debugging/CCallStack.h"

#include "IKernel/Debugging/CLog.h"
#include "IKernel/Debugging/CSymbolIndex.h"
#include "IKernel/System/CFile.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/System/SCPUInfo.h"
#include "IKernel/Types/CStringWriter.h"
#include "IKernel/Types/ITextWriter.h"

#define UNW_LOCAL_ONLY
#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <libunwind.h>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <tuple>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace Orvane::Engine
{
    namespace
    {
        // Walks are serialised: the symbol reader is not safe for concurrent use.
        std::recursive_mutex& walkerLock()
        {
            // Created on first call, so it is usable even during static initialisation of other
            // files. Being recursive, it lets a thread that already holds it call loadDbgHelp.
            static std::recursive_mutex lock;
            return lock;
        }

        // Says that opening was tried, not that it worked: true with a null g_dwfl means it
        // failed. It is set after the pointer, so a thread that reads true also sees the final
        // pointer.
        std::atomic<bool> g_loaded{false};
        Dwfl* g_dwfl = nullptr;
        // Null selects libdwfl's default search path for separate debug files. The callbacks keep
        // the address of this variable, so it must live as long as the session.
        char* g_debugInfoPath = nullptr;
        const Dwfl_Callbacks g_callbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr,
                                            &g_debugInfoPath};

        // Re-reads the modules of the process (libraries may have been loaded since the last walk).
        bool reportModules()
        {
            // Marks the known modules for removal; those reported again before the end call are
            // kept, and libraries unloaded since are dropped.
            dwfl_report_begin(g_dwfl);
            int failed = dwfl_linux_proc_report(g_dwfl, getpid());
            // The end call comes first in the condition so that it runs even when reporting
            // failed; a begun report must be closed.
            return dwfl_report_end(g_dwfl, nullptr, nullptr) == 0 && failed == 0;
        }

        // Where the walk's lines go: the main log, or a text writer.
        class CWalkOutput
        {
        public:
            // A null writer selects the log. The writer is not owned and must outlive this object.
            explicit CWalkOutput(CStringWriter* writer) : m_writer(writer) {}

            // Notices and headers: wide lines on the log.
            void notice(const wchar_t* format, ...)
            {
                wchar_t wide[512];
                va_list arguments;
                va_start(arguments, format);
                std::vswprintf(wide, sizeof(wide) / sizeof(wide[0]), format, arguments);
                va_end(arguments);
                if (m_writer == nullptr)
                {
                    // Passed as an argument, not as the format, so a percent sign in the finished
                    // text is not interpreted.
                    logPrintWide(L"%ls", wide);
                    return;
                }
                // The notices are plain ASCII.
                std::string narrow;
                for (const wchar_t* c = wide; *c != 0; ++c)
                {
                    // Characters outside ASCII become question marks: 0xE9 is written as '?'.
                    narrow += static_cast<char>(*c < 0x80 ? *c : '?');
                }
                m_writer->write(narrow.c_str());
            }

            void text(const char* line)
            {
                if (m_writer == nullptr)
                {
                    // Module paths and symbol names may contain percent signs, hence the separate
                    // format.
                    logPrint("%s", line);
                }
                else
                {
                    m_writer->write(line);
                }
            }

            bool toLog() const { return m_writer == nullptr; }

        private:
            CStringWriter* m_writer;
        };

        // The name without its parameter list, as the platform's undecorated names read.
        std::string undecorate(const char* symbol)
        {
            int status = 0;
            char* demangled = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
            // Names that are not mangled, such as main or other C functions, fail to demangle and
            // are used as they are.
            std::string name = (status == 0 && demangled != nullptr) ? demangled : symbol;
            std::free(demangled);
            // Depth of template brackets. A parenthesis inside them belongs to an argument: f<int
            // (*)(char)>(int) is cut at the last group and gives f<int (*)(char)>.
            int depth = 0;
            static const char anonymous[] = "(anonymous namespace)";
            for (std::size_t i = 0; i < name.size(); ++i)
            {
                char c = name[i];
                if (c == '<')
                {
                    ++depth;
                }
                else if (c == '>' && depth > 0)
                {
                    --depth;
                }
                else if (c == '(' && depth == 0)
                {
                    if (name.compare(i, sizeof(anonymous) - 1, anonymous) == 0)
                    {
                        // Skips the 21 characters of the marker: 20 are added here and one by the
                        // loop. Its parenthesis is part of the name, not the start of the
                        // parameters.
                        i += sizeof(anonymous) - 2;
                        continue;
                    }
                    // A parenthesis at the very start is passed over, since cutting there would
                    // leave an empty name.
                    if (i > 0)
                    {
                        return name.substr(0, i);
                    }
                }
            }
            return name;
        }

        // One raw stack entry, before any symbol lookup: the instruction address and the stack
        // pointer, which collectFrames compares with those of the context.
        struct SFrame
        {
            unw_word_t ip;
            unw_word_t sp;
            // The address is the faulting instruction itself, not a return address.
            bool exact;
        };

        // Whether the address lies on the calling thread's own stack.
        bool onThisThreadsStack(std::uintptr_t address)
        {
            pthread_attr_t attributes;
            if (pthread_getattr_np(pthread_self(), &attributes) != 0)
            {
                // When the bounds can't be read, the address counts as our own, so collectFrames
                // takes its ordinary path for the current thread.
                return true;
            }
            void* base = nullptr;
            std::size_t size = 0;
            const bool known = pthread_attr_getstack(&attributes, &base, &size) == 0;
            // The attributes were filled by pthread_getattr_np and may hold memory, so they are
            // released whether or not the bounds were found.
            pthread_attr_destroy(&attributes);
            const auto low = reinterpret_cast<std::uintptr_t>(base);
            // The range is half open: a stack of 0x1000 bytes at 0x7000 holds 0x7000 to 0x7FFF,
            // but not 0x8000.
            return !known || (address >= low && address < low + size);
        }

        // Every frame from the cursor's to the outermost; the first one's address is exact when the
        // cursor starts at a faulting instruction.
        std::vector<SFrame> walkFrames(unw_cursor_t& cursor, bool firstExact)
        {
            std::vector<SFrame> frames;
            bool exact = firstExact;
            // The body runs before the first step, so the cursor's starting frame is recorded as
            // well.
            do
            {
                SFrame frame = {};
                unw_get_reg(&cursor, UNW_REG_IP, &frame.ip);
                unw_get_reg(&cursor, UNW_REG_SP, &frame.sp);
                frame.exact = exact;
                // Applies to the next, older frame. Behind a signal frame lies the interrupted
                // code, whose address is the instruction itself; behind an ordinary frame lies a
                // return address.
                exact = unw_is_signal_frame(&cursor) > 0;
                frames.push_back(frame);
            } while (unw_step(&cursor) > 0 && frames.size() < 4096);
            return frames;
        }

        // The frames from the one the context describes to the outermost.
        std::vector<SFrame> collectFrames(const ucontext_t& context)
        {
            unw_cursor_t cursor;
            // Tests the stack pointer of the context, not the current one, so a handler running on
            // an alternate signal stack still recognises its own thread.
            if (!onThisThreadsStack(static_cast<std::uintptr_t>(context.uc_mcontext.gregs[REG_RSP])))
            {
                // Another thread, stopped at the fault the context describes (its handler hands the fault
                // over and waits): the walk starts from the context itself.
                ucontext_t copy = context;
                // The flag tells libunwind that the address is the faulting instruction and not a
                // return address. The cursor refers to the copy, which must therefore live until
                // the walk is done.
                if (unw_init_local2(&cursor, &copy, UNW_INIT_SIGNAL_FRAME) != 0)
                {
                    return {};
                }
                return walkFrames(cursor, true);
            }
            // The local walk starts in this very function. Its frame has to stay live while the
            // cursor is used, which is why walkFrames is called from here and no cursor is
            // returned.
            unw_context_t here;
            if (unw_getcontext(&here) != 0 || unw_init_local(&cursor, &here) != 0)
            {
                return {};
            }
            std::vector<SFrame> frames = walkFrames(cursor, false);

            // Address and stack pointer must both match: in a recursion the same address occurs in
            // several frames, but with different stack pointers.
            auto contextIp = static_cast<unw_word_t>(context.uc_mcontext.gregs[REG_RIP]);
            auto contextSp = static_cast<unw_word_t>(context.uc_mcontext.gregs[REG_RSP]);
            // The size stands for "not found". If the search below fails too, the erase at the end
            // removes everything and the result is empty.
            std::size_t first = frames.size();
            for (std::size_t i = 0; i < frames.size(); ++i)
            {
                if (frames[i].ip == contextIp && frames[i].sp == contextSp)
                {
                    first = i;
                    break;
                }
            }
            if (first == frames.size())
            {
                // A context captured by a function that has returned: its caller is the first frame.
                for (std::size_t i = 0; i < frames.size(); ++i)
                {
                    // The stack grows downwards, so callers have higher stack pointers. With
                    // frames at 0x100, 0x140 and 0x180 and a context at 0x150, the walk starts at
                    // 0x180.
                    if (frames[i].sp >= contextSp)
                    {
                        first = i;
                        // The capturing function's own frame: it has moved on to other calls since,
                        // but the context names the point of capture.
                        if (frames[i].sp == contextSp)
                        {
                            frames[i].ip = contextIp;
                        }
                        break;
                    }
                }
            }
            // Drops the newer frames, such as this function's own and those of the handler or
            // reporting code that led here.
            frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(first));
            return frames;
        }

        // Callback of dwfl_getmodules, which hands back the pointer that walk gave it; that
        // pointer must be a CWalkOutput.
        int reportModule(Dwfl_Module* module, void** /*userData*/, const char* name, Dwarf_Addr start, void* argument)
        {
            Dwarf_Addr end = 0;
            dwfl_module_info(module, nullptr, nullptr, &end, nullptr, nullptr, nullptr, nullptr);
            // The longest path plus the fixed text and the two numbers fits: they need fewer than
            // 64 characters beyond the name.
            char line[PATH_MAX + 64];
            // The last number is the size of the module: 0x7f0000000000 to 0x7f0000021000 prints
            // 00021000.
            std::snprintf(line, sizeof(line), "Module %s, %p:%08x\n", name != nullptr ? name : "????",
                          reinterpret_cast<void*>(start), static_cast<unsigned int>(end - start));
            static_cast<CWalkOutput*>(argument)->text(line);
            // Any other value would stop the enumeration before the remaining modules.
            return DWARF_CB_OK;
        }

        // What a walk writes of one address of a module.
        struct SFrameSymbol
        {
            // False makes writeFrame print the address in place of a name. The defaults below are
            // what is printed when no source line is found.
            bool named = false;
            std::string symbol;
            std::string sourceFile = "????";
            int lineNumber = 0;
        };

        // Walks repeat the same frames (every failed check or thrown exception of one place), and
        // a frame's source line costs a search of the debug information, so answers are kept per
        // module file, load address and address. Used under the walker's lock.
        struct SFrameKey
        {
            std::string module;
            // Part of the key because a library that is unloaded and loaded again elsewhere can
            // put other code at the same address.
            Dwarf_Addr base = 0;
            Dwarf_Addr address = 0;
            bool operator<(const SFrameKey& other) const
            {
                // The numbers are compared first, so the module strings are only looked at when
                // address and base are both equal.
                return std::tie(address, base, module) < std::tie(other.address, other.base, other.module);
            }
        };

        // The address ranges table that the quick lookup reads is optional (clang leaves it out, and
        // it can miss code): the units' own ranges say which one holds the address.
        void lookUpLineByUnit(Dwfl_Module* module, Dwarf_Addr lookup, SFrameSymbol& answer)
        {
            Dwarf_Addr bias = 0;
            Dwarf_Die* unit = nullptr;
            // Each call continues from the unit before it, starting from null, and sets the bias
            // between process addresses and those in the debug information.
            while ((unit = dwfl_module_nextcu(module, unit, &bias)) != nullptr)
            {
                // With a bias of 0x555555554000, the address 0x555555555123 is looked up as
                // 0x1123. Negative results are errors and are treated like a unit that doesn't
                // hold the address.
                if (dwarf_haspc(unit, lookup - bias) <= 0)
                {
                    continue;
                }
                Dwarf_Line* line = dwarf_getsrc_die(unit, lookup - bias);
                int number = 0;
                const char* file = line != nullptr ? dwarf_linesrc(line, nullptr, nullptr) : nullptr;
                if (file != nullptr && dwarf_lineno(line, &number) == 0 && number > 0)
                {
                    answer.sourceFile = file;
                    answer.lineNumber = number;
                }
                // The search ends at the unit that holds the address, even when that unit gave no
                // usable line.
                return;
            }
        }

        // The symbol index of a module file at a load address, built at its first frame: the
        // symbol reader alone scans the module's whole symbol table for every new address.
        const CSymbolIndex& symbolIndexOf(Dwfl_Module* module, const std::string& moduleName, Dwarf_Addr base)
        {
            static std::map<std::pair<std::string, Dwarf_Addr>, std::unique_ptr<CSymbolIndex>> indexes;
            // The lookup inserts an empty pointer for a new module. If building the index throws,
            // it stays empty and the next frame tries again.
            std::unique_ptr<CSymbolIndex>& index = indexes[{moduleName, base}];
            if (index == nullptr)
            {
                index = std::make_unique<CSymbolIndex>(module);
            }
            return *index;
        }

        // Returns a reference into the cache. It is valid until the cache is cleared by a later
        // call, so the caller must finish with it before looking up another frame.
        const SFrameSymbol& lookUpFrame(Dwfl_Module* module, const char* moduleName, Dwarf_Addr base, Dwarf_Addr lookup)
        {
            static std::map<SFrameKey, SFrameSymbol> known;
            SFrameKey key{moduleName != nullptr ? moduleName : "", base, lookup};
            auto found = known.find(key);
            if (found != known.end())
            {
                return found->second;
            }
            // Bounds the memory: a full cache is emptied and filled afresh, which costs repeated
            // searches but no answers.
            if (known.size() >= 65536)
            {
                known.clear();
            }
            SFrameSymbol answer;
            // A null name leaves named false, and that answer is cached as well, so addresses
            // without a symbol are not searched again.
            if (const char* name = symbolIndexOf(module, key.module, base).name(module, lookup))
            {
                answer.named = true;
                answer.symbol = undecorate(name);
            }
            if (Dwfl_Line* line = dwfl_module_getsrc(module, lookup))
            {
                int number = 0;
                const char* file = dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr);
                if (number > 0 && file != nullptr)
                {
                    answer.sourceFile = file;
                    answer.lineNumber = number;
                }
            }
            else
            {
                // Reached when the quick lookup finds no line record at all; a record without a
                // file or a positive number keeps the defaults.
                lookUpLineByUnit(module, lookup, answer);
            }
            return known.emplace(std::move(key), std::move(answer)).first->second;
        }

        void writeFrame(CWalkOutput& output, const SFrame& frame)
        {
            // A return address points behind the call, which may already be the next line or
            // function. One byte less lies inside the call: 0x1205 is looked up as 0x1204. Exact
            // addresses are used unchanged, and 0 is kept from wrapping round.
            Dwarf_Addr lookup = frame.exact || frame.ip == 0 ? frame.ip : frame.ip - 1;
            Dwfl_Module* module = dwfl_addrmodule(g_dwfl, lookup);
            std::string moduleText = "????";
            std::string symbol = "????";
            Dwarf_Addr base = 0;
            const char* sourceFile = "????";
            int lineNumber = 0;
            if (module != nullptr)
            {
                const char* moduleName =
                    dwfl_module_info(module, nullptr, &base, nullptr, nullptr, nullptr, nullptr, nullptr);
                moduleText = moduleName != nullptr ? moduleName : "????";
                // Keeps the file name only: /usr/lib/libfoo.so becomes libfoo.so. A text without a
                // separator stays whole.
                std::size_t separator = moduleText.find_last_of("\\/");
                if (separator != std::string::npos)
                {
                    moduleText = moduleText.substr(separator + 1);
                }
                // The full module name goes into the key, since two modules in different
                // directories may share a file name.
                const SFrameSymbol& known = lookUpFrame(module, moduleName, base, lookup);
                if (known.named)
                {
                    symbol = known.symbol;
                }
                else
                {
                    char address[32];
                    std::snprintf(address, sizeof(address), "%p", reinterpret_cast<void*>(frame.ip));
                    symbol = address;
                }
                // Points into the cached answer, which stays in place until the line has been
                // written because no other lookup happens in between.
                sourceFile = known.sourceFile.c_str();
                lineNumber = known.lineNumber;
            }
            char text[1024];
            // The first address is relative to the module: 0x7f0000001205 in a module loaded at
            // 0x7f0000000000 prints 0x1205. Without a module the base is 0 and both addresses are
            // equal.
            std::snprintf(text, sizeof(text), "%s!%s() %p %p %s(%d)\n", moduleText.c_str(), symbol.c_str(),
                          reinterpret_cast<void*>(frame.ip - base), reinterpret_cast<void*>(frame.ip), sourceFile,
                          lineNumber);
            output.text(text);
        }

        // Common to both kinds of output. A failure to open or refresh the symbol reader ends the
        // walk with a notice, though the frames were already collected.
        void walk(CWalkOutput& output, const ucontext_t& context)
        {
            // Taken before the walk so that the reader's own frames are left out.
            std::vector<SFrame> frames = collectFrames(context);
            if (!loadDbgHelp())
            {
                output.notice(L"Cannot open Dbghelp.dll\n");
                return;
            }
            // Held until the last frame is written, which covers the libdwfl session and the
            // caches and keeps the lines of two walks from mixing.
            std::lock_guard<std::recursive_mutex> lock(walkerLock());
            // Must come before the addresses are looked up, because dwfl_addrmodule only finds
            // modules that have been reported.
            if (!reportModules())
            {
                output.notice(L"Cannot initialize the symbol library\n");
                return;
            }
            output.notice(L"-- EXCEPTION DETECTED -----------------------\n");
            output.notice(L"\nThread/Process:\n");
            // The platform's pseudo-handles of the current process and thread.
            output.notice(L"Handle to process = %p\nIdProc = %d\nThread handle = %p\n", reinterpret_cast<void*>(-1),
                          static_cast<int>(getpid()), reinterpret_cast<void*>(-2));
            if (output.toLog())
            {
                output.notice(L" \n");
                output.notice(L"Symbols table:\n");
            }
            else
            {
                output.text("\nSymbols table:\n");
            }
            // Calls reportModule for the modules, from offset 0, passing the output along as its
            // argument.
            dwfl_getmodules(g_dwfl, reportModule, &output, 0);
            if (output.toLog())
            {
                output.text("\n");
                output.text("Call Stack:\n");
            }
            else
            {
                output.text("\nCall Stack:\n");
            }
            for (const SFrame& frame : frames)
            {
                writeFrame(output, frame);
            }
        }

        // A file as a text writer, for the system report.
        class CFileTextWriter : public ITextWriter
        {
        public:
            // Keeps a reference, so the file must outlive the writer.
            explicit CFileTextWriter(CFile& file) : m_file(file) {}

            void writeLine(const char* text) override
            {
                write(text);
                write("\n");
            }

            void printLine(const char* format, ...) override
            {
                va_list arguments;
                va_start(arguments, format);
                _vprintf(format, arguments);
                va_end(arguments);
                write("\n");
            }

            void write(const char* text) override
            {
                // Null and empty texts write nothing, so callers need no check of their own.
                if (text != nullptr && text[0] != 0)
                {
                    m_file.write(text, static_cast<std::uint32_t>(std::strlen(text)));
                }
            }

            void printf(const char* format, ...) override
            {
                va_list arguments;
                va_start(arguments, format);
                _vprintf(format, arguments);
                va_end(arguments);
            }

        private:
            // Formats in two passes: the first only measures, the second fills a string of that
            // size, so lines of any length come out whole.
            void _vprintf(const char* format, va_list arguments)
            {
                va_list copy;
                // The measuring pass uses up its argument list, so it gets a copy and the original
                // is left for the second pass.
                va_copy(copy, arguments);
                int length = std::vsnprintf(nullptr, 0, format, copy);
                va_end(copy);
                // Negative is a formatting error and zero an empty text; neither reaches the file.
                if (length <= 0)
                {
                    return;
                }
                // One character more than the text, for the terminator that vsnprintf writes; the
                // file receives the text without it.
                std::string text(static_cast<std::size_t>(length) + 1, '\0');
                std::vsnprintf(text.data(), text.size(), format, arguments);
                m_file.write(text.data(), static_cast<std::uint32_t>(length));
            }

            CFile& m_file;
        };

        // Reads one entry of /proc/meminfo. The result is 0 when the file can't be opened or the
        // key is absent, and systemReport has to cope with that.
        std::uint64_t meminfoBytes(const char* key)
        {
            std::FILE* file = std::fopen("/proc/meminfo", "r");
            if (file == nullptr)
            {
                return 0;
            }
            char line[256];
            std::uint64_t value = 0;
            std::size_t keyLength = std::strlen(key);
            while (std::fgets(line, sizeof(line), file) != nullptr)
            {
                // The colon makes the match exact: "Active" does not accept the line of
                // "Active(anon)".
                if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':')
                {
                    // The entries are in units of 1024 bytes. The conversion skips the blanks
                    // before the number and stops at "kB": "2 kB" gives 2048.
                    value = std::strtoull(line + keyLength + 1, nullptr, 10) * 1024;
                    break;
                }
            }
            std::fclose(file);
            return value;
        }

        std::uint64_t virtualSizeBytes()
        {
            std::FILE* file = std::fopen("/proc/self/statm", "r");
            if (file == nullptr)
            {
                return 0;
            }
            unsigned long long pages = 0;
            int read = std::fscanf(file, "%llu", &pages);
            std::fclose(file);
            // The first field of statm is the total size in pages: 1000 pages of 4096 bytes give
            // 4,096,000. A failed read gives 0.
            return read == 1 ? pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
        }

        unsigned long long toMegabytesUp(std::uint64_t bytes)
        {
            // Rounds up: 0 stays 0, 1 byte gives 1, 1048576 gives 1 and 1048577 gives 2.
            return (bytes + 1048575) / 1048576;
        }

        SCPUInfo& processorInfo()
        {
            // Built at the first report and kept. The first call is made inside a try block, so an
            // exception from its construction is caught there too.
            static SCPUInfo info;
            return info;
        }

        void systemReport(ITextWriter& target)
        {
            char time[64] = {};
            std::time_t now = std::time(nullptr);
            std::tm local = {};
            if (localtime_r(&now, &local) != nullptr)
            {
                // Kept in the file system's packed form: seconds in steps of two.
                std::snprintf(time, sizeof(time), "%d/%d/%d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
                              local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec & ~1);
            }
            target.printf("System time is %s.\n", time);

            char program[PATH_MAX] = {};
            // readlink adds no terminator. The zeroed buffer and the byte held back provide it.
            ssize_t length = readlink("/proc/self/exe", program, sizeof(program) - 1);
            CString user = CSystem::getUserName();
            target.printf("%s, run by %s\n", length > 0 ? program : "Unknown",
                          user.isEmpty() ? "Unknown" : user.getBuffer());
            target.printf("Operating system:  %s.\n", CSystem::getOSName().getBuffer());
            // 8664: the platform's number for x86-64 processors.
            target.printf("%u processor(s), type %u.\n", CSystem::getProcessorCount(), 8664u);

            std::uint64_t total = meminfoBytes("MemTotal");
            std::uint64_t available = meminfoBytes("MemAvailable");
            // The paging figures are physical memory plus swap, not swap alone: 16 GiB of memory
            // and 4 GiB of swap report 20 GiB.
            std::uint64_t pagingTotal = total + meminfoBytes("SwapTotal");
            std::uint64_t pagingFree = available + meminfoBytes("SwapFree");
            // The 47-bit user address space of x86-64.
            std::uint64_t addressSpace = 1ull << 47;
            std::uint64_t used = virtualSizeBytes();
            // With 16000 in total and 4000 available the load is 75. A total of 0, from an
            // unreadable file, would otherwise divide by zero.
            unsigned int load = total > 0 ? static_cast<unsigned int>((total - available) * 100 / total) : 0;
            target.printf("Compiled in 64-bits: %s\n", "yes");
            target.printf("%u%% memory in use.\n", load);
            target.printf("%llu MBytes physical memory.\n", toMegabytesUp(total));
            target.printf("%llu MBytes physical memory free.\n", toMegabytesUp(available));
            target.printf("%llu MBytes paging file.\n", toMegabytesUp(pagingTotal));
            target.printf("%llu MBytes paging file free.\n", toMegabytesUp(pagingFree));
            target.printf("%llu MBytes user address space.\n", toMegabytesUp(addressSpace));
            target.printf("%llu MBytes user address space free.\n",
                          toMegabytesUp(used < addressSpace ? addressSpace - used : 0));
            target.printf("CPU(s) name from Windows registry: %s\n", CSystem::getCPUName().getBuffer());
            // A failure in the processor report costs one line, and the display adapters are still
            // listed.
            try
            {
                processorInfo().writeReport(target);
            }
            catch (...)
            {
                target.printf("Failed to get CPU informations...\n");
            }

            const char* dashes = "------------------------------------------\n";
            target.printf("Enumerating display adapters:\n");
            target.printf("%s", dashes);
            TDisplayAdapterList adapters = CSystem::getDisplayAdapters();
            for (std::uint64_t i = 0; i < adapters.getSize(); ++i)
            {
                const CDisplayAdapterInfo* adapter = adapters[i].get();
                // Empty entries are skipped before the fields are read.
                if (adapter == nullptr)
                {
                    continue;
                }
                target.printf("Description: %s\n", adapter->m_description.getBuffer());
                target.printf("Vendor ID: 0x%x\n", adapter->m_vendorId);
                target.printf("Device ID: 0x%x\n", adapter->m_deviceId);
                target.printf("SubSys ID: 0x%x\n", adapter->m_subSystemId);
                target.printf("Dedicated Video Memory: %zu bytes\n",
                              static_cast<std::size_t>(adapter->m_dedicatedVideoMemory));
                target.printf("Dedicated System Memory: %zu bytes\n",
                              static_cast<std::size_t>(adapter->m_dedicatedSystemMemory));
                target.printf("Shared System Memory: %zu bytes\n",
                              static_cast<std::size_t>(adapter->m_sharedSystemMemory));
                // Only 2 and 1 have texts of their own; any other kind is reported as a GPU.
                target.printf("%s", adapter->m_kind == 2   ? "Adapter Type: Software\n"
                                    : adapter->m_kind == 1 ? "Adapter Type: Remote\n"
                                                           : "Adapter Type: GPU\n");
                target.printf("%s", dashes);
            }
        }
    }

    // Needs a frame of its own: the caller's stack pointer is read from it.
    __attribute__((noinline)) void captureProcessorContext(ucontext_t& context)
    {
        std::memset(&context, 0, sizeof(context));
        // Fills in the remaining registers. It must run before the three assignments below, which
        // replace its values of this function with those of the caller.
        getcontext(&context);
        // Like the platform's capture, the context describes the caller at the point of the call.
        void* frame = __builtin_frame_address(0);
        // The address to which this function returns, that is, the point just after the call in
        // the caller.
        context.uc_mcontext.gregs[REG_RIP] = reinterpret_cast<greg_t>(__builtin_return_address(0));
        // The frame holds the saved base pointer and above it the return address, eight bytes
        // each. Above those 16 bytes lies the caller's stack pointer after the return: a frame at
        // 0x1000 gives 0x1010.
        context.uc_mcontext.gregs[REG_RSP] = reinterpret_cast<greg_t>(static_cast<char*>(frame) + 16);
        // The first slot of the frame is the base pointer that the caller had, saved on entry.
        context.uc_mcontext.gregs[REG_RBP] = reinterpret_cast<greg_t>(*static_cast<void**>(frame));
    }

    // Opens the libdwfl session on first use and tells whether there is one. A failure is
    // remembered and not retried, so its message appears once.
    bool loadDbgHelp()
    {
        if (g_loaded.load())
        {
            return g_dwfl != nullptr;
        }
        std::lock_guard<std::recursive_mutex> lock(walkerLock());
        // Checked again under the lock, since another thread may have opened the session while
        // this one waited.
        if (!g_loaded.load())
        {
            g_dwfl = dwfl_begin(&g_callbacks);
            if (g_dwfl == nullptr)
            {
                std::fputs("Cannot import Dbghelp.dll functions.\n", stderr);
            }
            // Set last, because the check at the top reads g_dwfl without taking the lock.
            g_loaded = true;
        }
        return g_dwfl != nullptr;
    }

    void writeCallStack(const ucontext_t& context)
    {
        CLog* mainLog = CLog::getMainLog();
        if (mainLog == nullptr)
        {
            // Every line would be dropped.
            return;
        }
        CWalkOutput output(nullptr);
        walk(output, context);
        // Asked for again after the walk instead of reusing the earlier pointer, as the main log
        // may have gone in the meantime.
        if ((mainLog = CLog::getMainLog()) != nullptr)
        {
            mainLog->flush();
        }
    }

    // Unlike the log variant, this appends the system report, and does so even when the walk ended
    // early with a notice.
    void writeCallStack(CStringWriter& writer, const ucontext_t& context)
    {
        CWalkOutput output(&writer);
        walk(output, context);
        writer.write("\nRegisters:\n");
        writer.write("Could not print x64 registers!\r\n");
        writer.write("\nSystem:\n");
        writeSystemReport(writer);
    }

    void writeSystemReport(CFile& file)
    {
        // Wraps the file for the duration of the report. The other overload needs no wrapper
        // because a CStringWriter can be passed as an ITextWriter directly.
        CFileTextWriter writer(file);
        systemReport(writer);
    }

    void writeSystemReport(CStringWriter& writer)
    {
        systemReport(writer);
    }
}
