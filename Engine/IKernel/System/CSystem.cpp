/*
 * Gathers facts about the process and the machine from /proc, POSIX calls and the dynamic loader.
 * What initialize finds out, the arguments and the executable's names, goes into one shared state
 * that the getters hand out later, so those return empty values until it has run. Memory, disk,
 * user and processor queries ask the system anew on each call. Display adapters come from a
 * function that another layer installs. shutdown releases the argument copies but leaves the names
 * in place.
 */
#include "IKernel/System/CSystem.h"

#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/SCPUInfo.h"
#include "IKernel/System/CThreadPool.h"

#include <dlfcn.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace Orvane::Engine
{
    namespace
    {
        struct SSystemState
        {
            // Taken for the argument fields and the adapter source; it isn't recursive, so code
            // holding it must not call a CSystem function that locks it.
            std::mutex mutex;
            int argumentCount = 0;
            // Points either at the array given to initialize or into ownedArguments; shutdown
            // tells the two apart by comparing pointers.
            char** arguments = nullptr;
            // Copies made with strdup, so they are released with free, and closed by a null entry
            // that argumentCount leaves out.
            std::vector<char*> ownedArguments;
            CString executablePath;
            CString executableDirectory;
            CString executableName;
            CString applicationName;
            CString logName;
            CSystem::TDisplayAdapterSource adapterSource;
        };

        SSystemState& state()
        {
            // Lives for the process: the kernel's report may ask for it while globals go away.
            static SSystemState* s = new SSystemState();
            return *s;
        }


        // Splits the kernel's record of the command line, where a zero byte ends each argument,
        // and appends one copy per argument. Leaves out unchanged when the file can't be opened.
        void readCommandLine(std::vector<char*>& out)
        {
            FILE* file = std::fopen("/proc/self/cmdline", "rb");
            if (file == nullptr)
            {
                return;
            }
            std::string all;
            char chunk[4096];
            std::size_t got = 0;
            // Files in /proc report no useful size, so the text is read in chunks until nothing
            // more comes.
            while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
            {
                all.append(chunk, got);
            }
            std::fclose(file);
            std::size_t start = 0;
            while (start < all.size())
            {
                std::size_t end = all.find('\0', start);
                if (end == std::string::npos)
                {
                    end = all.size();
                }
                out.push_back(strdup(all.substr(start, end - start).c_str()));
                // Steps over the zero byte: for "ab", zero, "c", zero, the starts are 0 and 3, and
                // 5 ends the loop. Two zero bytes in a row give an empty argument, which is kept.
                start = end + 1;
            }
        }

        // Reads "Key:   value kB" lines of /proc/meminfo; -1 when the key is missing.
        double readMemInfoBytes(const char* key)
        {
            FILE* file = std::fopen("/proc/meminfo", "r");
            if (file == nullptr)
            {
                return -1.0;
            }
            char line[256];
            double result = -1.0;
            std::size_t keyLength = std::strlen(key);
            while (std::fgets(line, sizeof(line), file) != nullptr)
            {
                // The colon test keeps a key from matching a longer one that begins with it. A
                // full match of keyLength characters also means that line[keyLength] is still
                // inside the string.
                if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':')
                {
                    unsigned long long kilobytes = 0;
                    if (std::sscanf(line + keyLength + 1, "%llu", &kilobytes) == 1)
                    {
                        result = static_cast<double>(kilobytes) * 1024.0;
                    }
                    break;
                }
            }
            std::fclose(file);
            return result;
        }

        // Two megabytes exactly become 2.99999905 and convert to 2, while one and a half become
        // 2.49999905 and also convert to 2.
        float toMegabytesRoundedUp(double bytes)
        {
            return static_cast<float>(bytes / 1048576.0 + 0.99999905);
        }

        // Cuts blanks and line ends off both sides but keeps inner ones, so " a b \n" becomes "a
        // b". Text of nothing but blanks gives an empty string.
        CString trimmed(const std::string& text)
        {
            std::size_t begin = text.find_first_not_of(" \t\r\n");
            if (begin == std::string::npos)
            {
                return CString("", true);
            }
            std::size_t end = text.find_last_not_of(" \t\r\n");
            return CString(text.substr(begin, end - begin + 1).c_str(), true);
        }
    } // namespace

    void CSystem::initialize(char** arguments, int count)
    {
        SSystemState& s = state();
        std::lock_guard<std::mutex> guard(s.mutex);
        if (arguments != nullptr && count > 0)
        {
            // Keeps the pointer and copies nothing, so the caller's array must outlive its use
            // through getArguments.
            s.arguments = arguments;
            s.argumentCount = count;
        }
        else
        {
            for (char* owned : s.ownedArguments)
            {
                std::free(owned);
            }
            s.ownedArguments.clear();
            readCommandLine(s.ownedArguments);
            s.argumentCount = static_cast<int>(s.ownedArguments.size());
            // Added after the count is taken, so two arguments give a count of 2 and three
            // entries, as in main's argv. It must also come before data(), since growing the
            // vector can move its storage.
            s.ownedArguments.push_back(nullptr);
            s.arguments = s.ownedArguments.data();
        }

        char path[1025] = {};
        // readlink writes no terminator and returns the length, from which the string is built; a
        // failure leaves the path empty.
        ssize_t length = readlink("/proc/self/exe", path, 1024);
        std::string full = length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
        std::size_t split = full.rfind('/');
        if (split == std::string::npos)
        {
            split = full.rfind('\\');
        }
        std::string directory;
        std::string name;
        // Without any separator, which includes the empty path of a failed readlink, the current
        // directory stands in for the executable's.
        if (split == std::string::npos)
        {
            char cwd[4096] = {};
            if (getcwd(cwd, sizeof(cwd)) != nullptr)
            {
                directory = cwd;
            }
            name = full;
            full = directory + "/" + name;
        }
        else
        {
            // "/opt/app/tool.bin" gives the directory "/opt/app" and the name "tool.bin", from
            // which the application and log names become "tool".
            directory = full.substr(0, split);
            name = full.substr(split + 1);
        }
        s.executablePath = CString(full.c_str(), true);
        s.executableDirectory = CString(directory.c_str(), true);
        s.executableName = CString(name.c_str(), true);
        s.applicationName = _nameWithoutExtension(s.executableName);
        s.logName = s.applicationName;

        // The final 1 replaces a value already in the environment. The path is relative, so it
        // follows the current directory.
        setenv("MONO_PATH", "./Mono", 1);
    }

    void CSystem::shutdown()
    {
        SSystemState& s = state();
        std::lock_guard<std::mutex> guard(s.mutex);
        // Must be worked out before the copies are freed and the vector cleared, because it
        // compares against the vector's storage.
        const bool owned = !s.ownedArguments.empty() && s.arguments == s.ownedArguments.data();
        for (char* copy : s.ownedArguments)
        {
            std::free(copy);
        }
        s.ownedArguments.clear();
        if (owned)
        {
            s.arguments = nullptr;
            s.argumentCount = 0;
        }
    }

    // "a.tar.gz" gives "a.tar", and a name whose only dot comes first gives an empty string. The
    // result keeps the UTF-8 flag of the input.
    CString CSystem::_nameWithoutExtension(const CString& fileName)
    {
        const char* text = fileName.getBuffer();
        const char* dot = text != nullptr ? std::strrchr(text, '.') : nullptr;
        if (dot == nullptr)
        {
            return fileName;
        }
        std::string base(text, static_cast<std::size_t>(dot - text));
        return CString(base.c_str(), fileName.isUTF8());
    }

    int CSystem::getArgumentCount()
    {
        std::lock_guard<std::mutex> guard(state().mutex);
        return state().argumentCount;
    }

    // The lock covers reading the pointer, not later use of the array: copies owned by the state
    // last until shutdown or until initialize reads the command line again.
    char** CSystem::getArguments()
    {
        std::lock_guard<std::mutex> guard(state().mutex);
        return state().arguments;
    }

    std::uint32_t CSystem::getProcessorCount()
    {
        // Read each time, by the thread pool's rule: a narrowed affinity (taskset) narrows every
        // split of work alike.
        return static_cast<std::uint32_t>(getThreadPoolProcessorCount());
    }

    const CString& CSystem::getExecutablePath()
    {
        return state().executablePath;
    }

    const CString& CSystem::getExecutableDirectory()
    {
        return state().executableDirectory;
    }

    const CString& CSystem::getExecutableName()
    {
        return state().executableName;
    }

    const CString& CSystem::getApplicationName()
    {
        return state().applicationName;
    }

    // Call after initialize, which overwrites the name. The log name doesn't follow: both start
    // out equal and are then set separately.
    void CSystem::setApplicationName(const CString& name)
    {
        state().applicationName = name;
    }

    const CString& CSystem::getLogName()
    {
        return state().logName;
    }

    void CSystem::setLogName(const CString& name)
    {
        state().logName = name;
    }

    float CSystem::getFreeDiskSpace()
    {
        const CString& directory = state().executableDirectory;
        struct statvfs info = {};
        const char* path = directory.isEmpty() ? "." : directory.getBuffer();
        if (statvfs(path, &info) != 0)
        {
            return 0.0f;
        }
        // f_bavail leaves out blocks reserved for privileged users. With 262144 blocks of 4096
        // bytes the result is 1024 megabytes.
        double bytes = static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
        return static_cast<float>(bytes / 1048576.0);
    }

    float CSystem::getAvailablePhysicalMemory()
    {
        double bytes = readMemInfoBytes("MemAvailable");
        if (bytes < 0.0)
        {
            // Used when /proc/meminfo has no such key. It counts free pages only, without the
            // reclaimable cache that MemAvailable includes, so it tends to read lower.
            bytes = static_cast<double>(sysconf(_SC_AVPHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
        }
        return toMegabytesRoundedUp(bytes);
    }

    std::uint64_t CSystem::getResidentBytes()
    {
        std::FILE* file = std::fopen("/proc/self/statm", "r");
        if (file == nullptr)
        {
            return 0;
        }
        unsigned long long total = 0;
        unsigned long long resident = 0;
        const int read = std::fscanf(file, "%llu %llu", &total, &resident);
        std::fclose(file);
        // Both numbers count pages, the second being the resident ones: 2560 pages of 4096 bytes
        // are 10485760 bytes.
        return read == 2 ? resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
    }

    float CSystem::getTotalPhysicalMemory()
    {
        double bytes = readMemInfoBytes("MemTotal");
        if (bytes < 0.0)
        {
            bytes = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
        }
        return toMegabytesRoundedUp(bytes);
    }

    void* CSystem::loadLibrary(const CString& path, CString* error)
    {
        if (path.isEmpty())
        {
            if (error != nullptr)
            {
                *error = "empty library path";
            }
            return nullptr;
        }
        // Aliases are expanded only once the file utilities are initialised; before that the path
        // is used as given.
        CString expanded = CFileUtils::isInitialised() ? CFileUtils::expandAliases(path) : path;
        const char* text = expanded.getBuffer();
        // A bare library name goes to the loader's own search; a path is put in the system's form.
        if (std::strchr(text, '/') != nullptr || std::strchr(text, '\\') != nullptr)
        {
            expanded = CFileUtils::_toSystemPath(expanded);
        }
        // RTLD_NOW resolves symbols here, so a missing one fails the load instead of a later call.
        // RTLD_LOCAL keeps the library's symbols from serving libraries loaded afterwards.
        void* library = dlopen(expanded.getBuffer(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr && error != nullptr)
        {
            // dlerror clears its message when read, so it is called once and the result kept.
            const char* reason = dlerror();
            *error = CString(reason != nullptr ? reason : "the library did not load", true);
        }
        return library;
    }

    CString CSystem::getUserName()
    {
        struct passwd entry = {};
        struct passwd* found = nullptr;
        char buffer[4096];
        // Looks up the effective user. A return of 0 with found still null means there is no such
        // entry, and then the login name is tried before "unknown".
        if (getpwuid_r(geteuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr &&
            found->pw_name != nullptr && found->pw_name[0] != 0)
        {
            return CString(found->pw_name, true);
        }
        char login[256] = {};
        if (getlogin_r(login, sizeof(login)) == 0 && login[0] != 0)
        {
            return CString(login, true);
        }
        return CString("unknown", true);
    }

    CString CSystem::getOSName()
    {
        struct utsname name = {};
        if (uname(&name) != 0)
        {
            return CString("Linux", true);
        }
        std::string text = std::string(name.sysname) + " " + name.release;
        return CString(text.c_str(), true);
    }

    // Falls through to the brand string when the path is null, the file can't be opened, or it has
    // no "model name" line with text after the colon, as on many ARM systems.
    CString CSystem::_cpuNameFrom(const char* cpuInfoPath)
    {
        FILE* file = cpuInfoPath != nullptr ? std::fopen(cpuInfoPath, "r") : nullptr;
        if (file != nullptr)
        {
            char line[512];
            std::string found;
            while (std::fgets(line, sizeof(line), file) != nullptr)
            {
                if (std::strncmp(line, "model name", 10) == 0)
                {
                    const char* colon = std::strchr(line, ':');
                    if (colon != nullptr)
                    {
                        // The registry value this stands for holds at most 260 bytes.
                        found = std::string(colon + 1).substr(0, 259);
                    }
                    // The file repeats the line for each processor; the first one is enough.
                    break;
                }
            }
            std::fclose(file);
            CString name = trimmed(found);
            if (!name.isEmpty())
            {
                return name;
            }
        }
        char brand[49];
        SCPUInfo::readBrandString(brand);
        return trimmed(brand);
    }

    CString CSystem::getCPUName()
    {
        return _cpuNameFrom("/proc/cpuinfo");
    }

    TDisplayAdapterList CSystem::getDisplayAdapters()
    {
        TDisplayAdapterSource source;
        {
            std::lock_guard<std::mutex> guard(state().mutex);
            // Copied under the lock but called after its release, so a source may itself use
            // CSystem functions that lock, and a slow one holds nobody up.
            source = state().adapterSource;
        }
        if (source)
        {
            return source();
        }
        return TDisplayAdapterList();
    }

    // An empty function removes the source, after which getDisplayAdapters returns an empty list;
    // a call already under way finishes with its own copy.
    void CSystem::setDisplayAdapterSource(TDisplayAdapterSource source)
    {
        std::lock_guard<std::mutex> guard(state().mutex);
        state().adapterSource = std::move(source);
    }
} // namespace Orvane::Engine
