/*
 * Resolves "$name" aliases in paths, turns paths written with either slash into the system's form
 * and does the file work on them. A typical call expands the aliases, maps the result with
 * toSystem and only then makes the system call; the helpers in the unnamed namespace work on plain
 * strings, the class methods on CString. The alias table is the shared state: initialise creates
 * and fills it, shutdown deletes it, and aliasLock guards each use. Path work therefore belongs
 * between those two calls. Larger jobs such as moving a folder or refreshing a user data file are
 * built from the same helpers.
 */
#include "IKernel/System/CFileUtils.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/IKernel.h"
#include "IKernel/System/CFileName.h"
#include "IKernel/Types/CArray.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <shared_mutex>
#include <string>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>
#include <vector>

namespace Orvane::Engine
{
    namespace
    {
        // The name is held without its "$", which expand puts in front when it searches. The value
        // is stored already expanded by setAlias.
        struct _SPathAlias
        {
            CString name;
            CString value;
        };

        // Null means not initialised. The order of the entries matters, because expand works
        // through them from first to last.
        CArray<_SPathAlias>* g_aliases = nullptr;

        // Guards the table and the pointer to it: the log's writer expands paths on pool threads while
        // the kernel sets aliases and, at the end, deletes the table. Nothing raises while holding it (a
        // raise logs and waits for that writer).
        std::shared_mutex& aliasLock()
        {
            // Built on first use, so it is ready whatever the order in which static objects are
            // set up.
            static std::shared_mutex lock;
            return lock;
        }

        bool isSeparator(char c)
        {
            return c == '/' || c == '\\';
        }

        // Folds A to Z only and does not depend on the locale, so the bytes of a multi-byte UTF-8
        // character pass through unchanged.
        unsigned char foldAscii(unsigned char c)
        {
            return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
        }

        bool equalNoCase(const std::string& a, const char* b)
        {
            std::size_t length = std::strlen(b);
            // Equal lengths are settled first, so the loop can index both strings with one bound.
            if (a.size() != length)
            {
                return false;
            }
            for (std::size_t i = 0; i < length; ++i)
            {
                if (foldAscii(static_cast<unsigned char>(a[i])) != foldAscii(static_cast<unsigned char>(b[i])))
                {
                    return false;
                }
            }
            return true;
        }

        // Index of the first occurrence of pattern at or after start, ignoring case; npos when none.
        std::size_t findNoCase(const std::string& text, const std::string& pattern, std::size_t start)
        {
            // An empty pattern would match everywhere and keep a replacing caller busy without
            // end, so it counts as not found.
            if (pattern.empty() || text.size() < pattern.size())
            {
                return std::string::npos;
            }
            for (std::size_t i = start; i + pattern.size() <= text.size(); ++i)
            {
                std::size_t k = 0;
                while (k < pattern.size() && CString::toLowerByte(static_cast<unsigned char>(text[i + k])) ==
                                                 CString::toLowerByte(static_cast<unsigned char>(pattern[k])))
                {
                    ++k;
                }
                if (k == pattern.size())
                {
                    return i;
                }
            }
            return std::string::npos;
        }

        // Replaces text[at, at + length) by value; a separator right after it is dropped when the value
        // already ends with one. Returns the index just after the inserted value.
        std::size_t replaceOccurrence(std::string& text, std::size_t at, std::size_t length, const std::string& value)
        {
            std::size_t end = at + length;
            // With text "$Temp/a", at 0, length 5 and value "/tmp/", end moves from 5 to 6. The
            // result is "/tmp/a" and not "/tmp//a", and 5 is returned.
            if (!value.empty() && isSeparator(value.back()) && end < text.size() && isSeparator(text[end]))
            {
                ++end;
            }
            text.replace(at, end - at, value);
            return at + value.size();
        }

        // The caller must hold aliasLock and have checked that the table exists. Each alias is
        // replaced throughout the text before the next one is tried, so a reference brought in by
        // a value is resolved here only if its alias is the same or comes later in the table.
        std::string expand(const std::string& input)
        {
            std::string text = input;
            for (std::uint64_t i = 0; i < g_aliases->getSize(); ++i)
            {
                const _SPathAlias& alias = (*g_aliases)[i];
                std::string pattern = std::string("$") + alias.name.getBuffer();
                std::string value = alias.value.getBuffer();
                // A value that holds its own reference is put in once per occurrence, not without end.
                bool selfReferencing = findNoCase(value, pattern, 0) != std::string::npos;
                std::size_t from = 0;
                for (;;)
                {
                    std::size_t at = findNoCase(text, pattern, from);
                    if (at == std::string::npos)
                    {
                        break;
                    }
                    std::size_t after = replaceOccurrence(text, at, pattern.size(), value);
                    // A self-referencing value must be stepped over: "$Data" with the value
                    // "$Data/x" becomes "$Data/x" once, and the search goes on at index 7. Other
                    // values restart at 0, so a reference formed across the edge of the inserted
                    // text is found too.
                    from = selfReferencing ? after : 0;
                }
            }
            return text;
        }

        // Call this only after aliasLock has been released, since it raises. That is why the
        // methods below note the result under the lock and come here afterwards.
        [[noreturn]] void raiseNoTable()
        {
            ORVANE_RAISE(CInvalidOperationException, "Alias array does not exist\n");
        }

        // The aliases of the input resolved; false when there is no table.
        bool expandShared(const std::string& input, std::string& output)
        {
            std::shared_lock<std::shared_mutex> lock(aliasLock());
            if (g_aliases == nullptr)
            {
                // Reported as a result and not raised, because the lock is still held here; the
                // caller decides what a missing table means.
                return false;
            }
            output = expand(input);
            return true;
        }

        std::string currentStep(const std::string& input)
        {
            std::string text = input;
            std::size_t at = findNoCase(text, "$current", 0);
            if (at != std::string::npos)
            {
                // The 8 is the length of "$current". The directory ends with a separator, so in
                // "/srv" the text "$current/a" becomes "/srv/a". Only the first occurrence is
                // replaced.
                replaceOccurrence(text, at, 8, CFileUtils::getCurrentDirectory().getBuffer());
            }
            return text;
        }

        // Works on the text alone and never looks at the disk. Each pass drops the "." components
        // and then folds the first ".." together with the component before it; passes repeat until
        // no ".." was folded. In "a/b/../c" the separator at 3 starts the "..", the one before it
        // is at 1, and "a/" plus "c" gives "a/c".
        std::string normalise(const std::string& input)
        {
            std::string text = input;
            bool changed = true;
            while (changed)
            {
                changed = false;
                // A "." component goes; a dot that ends a longer name ("x./y") is part of that name.
                for (std::size_t i = 0; i + 1 < text.size();)
                {
                    if (text[i] == '.' && isSeparator(text[i + 1]) && (i == 0 || isSeparator(text[i - 1])))
                    {
                        text.erase(i, 2);
                        // The index stays, because the next component has moved to it; "././x"
                        // needs both removed.
                        continue;
                    }
                    ++i;
                }
                std::size_t lastSeparator = std::string::npos;
                for (std::size_t i = 0; i < text.size(); ++i)
                {
                    if (!isSeparator(text[i]))
                    {
                        continue;
                    }
                    // A ".." is folded only with a separator on both sides, so one that ends the
                    // text stays as it is.
                    if (i + 3 < text.size() + 0 && text[i + 1] == '.' && text[i + 2] == '.' && isSeparator(text[i + 3]))
                    {
                        // The first separator has none before it to cut back to, so "/../x"
                        // raises.
                        if (lastSeparator == std::string::npos)
                        {
                            ORVANE_RAISE(CInvalidArgumentException, "No parent directory found\n");
                        }
                        text = text.substr(0, lastSeparator + 1) + text.substr(i + 4);
                        changed = true;
                        // The text has changed under the loop, and its index and lastSeparator no
                        // longer fit; the outer loop starts over.
                        break;
                    }
                    lastSeparator = i;
                }
            }
            return text;
        }

        std::string removeOneTrailingSeparator(std::string path)
        {
            // A lone separator is the root and has to stay.
            if (path.size() > 1 && isSeparator(path.back()))
            {
                path.pop_back();
            }
            return path;
        }

        // The system's form: slashes; a missing component is looked up without regard to case.
        std::string toSystem(const std::string& enginePath)
        {
            std::string path = enginePath;
            std::replace(path.begin(), path.end(), '\\', '/');
            struct stat info;
            // The usual case: the path exists as written and needs no search. lstat also accepts a
            // link whose target is gone, since the link itself is there.
            if (path.empty() || lstat(path.c_str(), &info) == 0)
            {
                return path;
            }
            std::string resolved;
            std::size_t position = 0;
            if (path[0] == '/')
            {
                resolved = "/";
                position = 1;
            }
            // Set at the first component with no match in any case. From then on the rest is
            // appended as given, so a path still to be created keeps its spelling behind the part
            // that exists. With "/data/maps" on disk, "/data/Maps/new.bin" becomes
            // "/data/maps/new.bin".
            bool missing = false;
            while (position <= path.size())
            {
                std::size_t slash = path.find('/', position);
                std::size_t end = slash == std::string::npos ? path.size() : slash;
                std::string component = path.substr(position, end - position);
                if (!component.empty())
                {
                    std::string candidate = resolved + component;
                    if (!missing && lstat(candidate.c_str(), &info) != 0)
                    {
                        std::string match;
                        if (DIR* directory = opendir(resolved.empty() ? "." : resolved.c_str()))
                        {
                            while (dirent* entry = readdir(directory))
                            {
                                // The first match in the order the system lists the folder wins.
                                // An exact match never gets here, because lstat has already found
                                // it.
                                if (equalNoCase(component, entry->d_name))
                                {
                                    match = entry->d_name;
                                    break;
                                }
                            }
                            closedir(directory);
                        }
                        if (match.empty())
                        {
                            missing = true;
                        }
                        else
                        {
                            candidate = resolved + match;
                        }
                    }
                    resolved = candidate;
                }
                if (slash == std::string::npos)
                {
                    break;
                }
                // A separator is added only if none is there, so doubled slashes shrink to one
                // while a trailing slash is kept.
                if (resolved.empty() || resolved.back() != '/')
                {
                    resolved += '/';
                }
                position = slash + 1;
            }
            return resolved;
        }

        // The version record that cmake/OrvaneVersion.cmake links into our programs: an ELF note of
        // owner "Orvane" and type 1 holding two 32-bit words, major << 16 | minor and build << 16 |
        // revision. Everything read from the file is bounds-checked: a damaged file has no version.
        constexpr char VersionNoteOwner[] = "Orvane";
        constexpr std::uint32_t VersionNoteType = 1;
        // Section sizes come from the file and decide how much is allocated, so larger note
        // sections are skipped.
        constexpr std::uint64_t MaxNoteSectionBytes = 1u << 20;

        // Fills the whole target or fails. pread may deliver less than asked, hence the loop;
        // reaching the end of the file early is a failure. The handle's own position is neither
        // used nor moved.
        bool readAt(int handle, std::uint64_t offset, void* target, std::size_t size)
        {
            auto* bytes = static_cast<char*>(target);
            while (size > 0)
            {
                const ssize_t got = pread(handle, bytes, size, static_cast<off_t>(offset));
                if (got <= 0)
                {
                    return false;
                }
                bytes += got;
                offset += static_cast<std::uint64_t>(got);
                size -= static_cast<std::size_t>(got);
            }
            return true;
        }

        // Walks notes laid end to end. Each has three 32-bit words (name size, description size,
        // type), then the name and the description, each padded to a multiple of 4. For our record
        // at 0 the name of 7 bytes starts at 12, the description at 20 and the next note at 28.
        bool findVersionInNotes(const std::vector<char>& notes, std::uint32_t words[2])
        {
            const std::uint64_t size = notes.size();
            std::uint64_t at = 0;
            while (at + 12 <= size)
            {
                std::uint32_t header[3];
                // Copied out because the position in a byte buffer gives no promise of alignment
                // for 32-bit words.
                std::memcpy(header, notes.data() + at, sizeof(header));
                const std::uint64_t name = at + 12;
                // The sums are made in 64 bits, so a size word near 4294967295 cannot wrap round
                // and slip past the check against size.
                const std::uint64_t description = name + ((std::uint64_t(header[0]) + 3) & ~std::uint64_t(3));
                const std::uint64_t next = description + ((std::uint64_t(header[1]) + 3) & ~std::uint64_t(3));
                if (next > size)
                {
                    return false;
                }
                // sizeof counts the terminating zero of the owner, so the name size has to be 7. A
                // description size of 8 covers the two words copied below.
                if (header[0] == sizeof(VersionNoteOwner) && header[1] == 8 && header[2] == VersionNoteType &&
                    std::memcmp(notes.data() + name, VersionNoteOwner, sizeof(VersionNoteOwner)) == 0)
                {
                    std::memcpy(words, notes.data() + description, 8);
                    return true;
                }
                // Moves on by at least the 12 header bytes, so the loop ends even when both sizes
                // are 0.
                at = next;
            }
            return false;
        }

        // One body for 32- and 64-bit files, which differ in the layout of their headers. It goes
        // through the section table and returns the first version record found in a note section.
        template <typename THeader, typename TSection>
        bool findVersionNote(int handle, std::uint64_t fileSize, std::uint32_t words[2])
        {
            THeader header;
            // An offset of 0 means the file has no section table. The entry size must equal our
            // structure, because the table is indexed by sizeof(TSection) below.
            if (!readAt(handle, 0, &header, sizeof(header)) || header.e_shoff == 0 ||
                header.e_shentsize != sizeof(TSection))
            {
                return false;
            }
            std::uint64_t count = header.e_shnum;
            if (count == 0)
            {
                // More sections than the header can count: the first section holds the number.
                TSection first;
                if (!readAt(handle, header.e_shoff, &first, sizeof(first)))
                {
                    return false;
                }
                count = first.sh_size;
            }
            // Dividing the space that is left avoids a product that could overflow. With 10000
            // bytes, a table at 9360 and entries of 64 bytes, 640 / 64 allows at most 10 sections.
            // The offset is compared first, so the subtraction cannot wrap.
            if (header.e_shoff > fileSize || count > (fileSize - header.e_shoff) / sizeof(TSection))
            {
                return false;
            }
            for (std::uint64_t i = 0; i < count; ++i)
            {
                TSection section;
                if (!readAt(handle, header.e_shoff + i * sizeof(TSection), &section, sizeof(section)))
                {
                    return false;
                }
                // A section that is of another type, too large or outside the file is passed over,
                // and a later one may still hold the record. Here too the offset is checked before
                // it is subtracted.
                if (section.sh_type != SHT_NOTE || section.sh_size > MaxNoteSectionBytes ||
                    section.sh_offset > fileSize || section.sh_size > fileSize - section.sh_offset)
                {
                    continue;
                }
                std::vector<char> notes(static_cast<std::size_t>(section.sh_size));
                if (readAt(handle, section.sh_offset, notes.data(), notes.size()) && findVersionInNotes(notes, words))
                {
                    return true;
                }
            }
            return false;
        }

        // Files in this machine's byte order only, 32- or 64-bit.
        bool readVersionNote(int handle, std::uint32_t words[2])
        {
            struct stat info;
            unsigned char ident[EI_NIDENT];
            // Only a regular file has a size that can bound the checks that follow.
            if (fstat(handle, &info) != 0 || !S_ISREG(info.st_mode) || !readAt(handle, 0, ident, sizeof(ident)) ||
                std::memcmp(ident, ELFMAG, SELFMAG) != 0)
            {
                return false;
            }
            // The headers are copied straight into structures without swapping bytes, so a file in
            // the other order could not be read correctly.
            const unsigned char nativeOrder = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
            if (ident[EI_DATA] != nativeOrder)
            {
                return false;
            }
            const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
            if (ident[EI_CLASS] == ELFCLASS64)
            {
                return findVersionNote<Elf64_Ehdr, Elf64_Shdr>(handle, size, words);
            }
            if (ident[EI_CLASS] == ELFCLASS32)
            {
                return findVersionNote<Elf32_Ehdr, Elf32_Shdr>(handle, size, words);
            }
            return false;
        }

        // Expands and maps to the system's form but does not normalise; a ".." is left for the
        // system to follow.
        std::string systemPathOf(const CString& path)
        {
            return toSystem(CFileUtils::expandAliases(path).getBuffer());
        }

        bool statPath(const CString& path, struct stat& info)
        {
            if (path.isEmpty())
            {
                return false;
            }
            // The system refuses a regular file written with a trailing slash, so one separator is
            // taken off before the lookup.
            std::string expanded = removeOneTrailingSeparator(CFileUtils::expandAliases(path).getBuffer());
            // stat follows links, so a link whose target is gone counts as not there, although
            // toSystem accepts it.
            return stat(toSystem(expanded).c_str(), &info) == 0;
        }

        // The separator itself is dropped, so both "/a" and "a" have an empty parent.
        // makeDirectoryTree stops on that.
        std::string parentOf(const std::string& path)
        {
            std::size_t separator = path.find_last_of("/\\");
            return separator == std::string::npos ? std::string() : path.substr(0, separator);
        }

        // A file in the way is no directory: that is a failure too, not an existing folder.
        bool madeOrThere(const std::string& system)
        {
            struct stat info;
            // Made first and examined afterwards, so a folder that another thread or process
            // creates in the meantime still counts as success.
            if (mkdir(system.c_str(), 0777) == 0)
            {
                return true;
            }
            if (errno == EEXIST && stat(system.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
            {
                // Replaces EEXIST, so the comparison below gives false.
                errno = ENOTDIR;
            }
            return errno == EEXIST;
        }

        // Whether the folder is there at the end, made with its missing parents when it was not.
        bool makeDirectoryTree(const std::string& expanded, int depth)
        {
            const std::string path = removeOneTrailingSeparator(expanded);
            if (path.empty())
            {
                return true;
            }
            struct stat info;
            if (stat(toSystem(path).c_str(), &info) == 0)
            {
                // errno is set by hand, because stat succeeded and would leave an older value for
                // the caller to report.
                errno = S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
                return S_ISDIR(info.st_mode);
            }
            // The innermost folder is tried first, since its parent is usually there; only when
            // that fails are the parents made.
            if (madeOrThere(toSystem(path)))
            {
                return true;
            }
            const std::string parent = parentOf(path);
            // For "/a/b/c" with only "/a" present, the call for "/a/b" makes that folder and then
            // "c" is tried again. toSystem is asked anew because the parent exists by now. An
            // empty parent ends the climb with a failure, and the depth limit bounds the
            // recursion.
            return !parent.empty() && depth < 4096 && makeDirectoryTree(parent, depth + 1) && madeOrThere(toSystem(path));
        }

        // The raising form of makeDirectoryTree. The error is logged first, before building the
        // message can disturb errno.
        void createDirectoryTree(const std::string& expanded)
        {
            if (!makeDirectoryTree(expanded, 0))
            {
                CLog::logLastWin32Error();
                ORVANE_RAISE(CInvalidOperationException,
                             CString("Cannot create directory '") + removeOneTrailingSeparator(expanded).c_str() + "'\n");
            }
        }

        // The names in a folder without "." and "..", read before anything in it changes.
        std::vector<std::string> entryNames(const std::string& path)
        {
            std::vector<std::string> names;
            // A folder that cannot be opened gives an empty list, the same as an empty folder.
            if (DIR* directory = opendir(path.c_str()))
            {
                while (dirent* entry = readdir(directory))
                {
                    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    {
                        names.emplace_back(entry->d_name);
                    }
                }
                closedir(directory);
            }
            return names;
        }

        // Removes a tree without following symbolic links.
        void removeTree(const std::string& path)
        {
            struct stat info;
            if (lstat(path.c_str(), &info) != 0)
            {
                return;
            }
            if (!S_ISDIR(info.st_mode))
            {
                unlink(path.c_str());
                return;
            }
            for (const std::string& name : entryNames(path))
            {
                removeTree(path + "/" + name);
            }
            // rmdir takes only an empty folder, so if something inside could not be removed, this
            // folder stays too. Callers get no result and have to look for themselves.
            rmdir(path.c_str());
        }

        bool copyRegularFile(const std::string& source, const std::string& destination)
        {
            int input = open(source.c_str(), O_RDONLY | O_CLOEXEC);
            if (input < 0)
            {
                return false;
            }
            struct stat info;
            fstat(input, &info);
            // An existing destination is emptied and keeps its own mode. A new one gets the
            // permission bits of the source, less those the process's umask takes away.
            int output = open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 0777);
            if (output < 0)
            {
                close(input);
                return false;
            }
            bool ok = true;
            char buffer[65536];
            for (;;)
            {
                ssize_t count = read(input, buffer, sizeof(buffer));
                // A signal that interrupts the call before data arrives is no error; the read is
                // simply repeated.
                if (count < 0 && errno == EINTR)
                {
                    continue;
                }
                if (count <= 0)
                {
                    ok = count == 0;
                    break;
                }
                // write may take only part of the data. If 40000 of 65536 bytes go out, the next
                // round writes the remaining 25536 from where it stopped.
                for (ssize_t done = 0; done < count;)
                {
                    ssize_t written = write(output, buffer + done, static_cast<std::size_t>(count - done));
                    if (written < 0 && errno == EINTR)
                    {
                        continue;
                    }
                    if (written <= 0)
                    {
                        ok = false;
                        break;
                    }
                    done += written;
                }
                if (!ok)
                {
                    break;
                }
            }
            close(input);
            // close stands first so that it runs even after a failed copy. It can also report a
            // write error that the system held back, which then fails the copy.
            ok = close(output) == 0 && ok;
            return ok;
        }

        bool copyTree(const std::string& source, const std::string& destination)
        {
            struct stat info;
            if (lstat(source.c_str(), &info) != 0)
            {
                return false;
            }
            // A link is copied as a link with the same target text, so what it points to is not
            // copied and a relative target is read from its new place.
            if (S_ISLNK(info.st_mode))
            {
                char target[PATH_MAX];
                // readlink adds no terminating zero; one byte is kept free for the zero set below.
                ssize_t length = readlink(source.c_str(), target, sizeof(target) - 1);
                if (length < 0)
                {
                    return false;
                }
                target[length] = 0;
                return symlink(target, destination.c_str()) == 0;
            }
            if (!S_ISDIR(info.st_mode))
            {
                return copyRegularFile(source, destination);
            }
            // A folder already there is accepted, so the copy merges into it.
            if (mkdir(destination.c_str(), info.st_mode & 0777) != 0 && errno != EEXIST)
            {
                return false;
            }
            bool ok = true;
            if (DIR* directory = opendir(source.c_str()))
            {
                while (dirent* entry = readdir(directory))
                {
                    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    {
                        // The call stands before "&& ok", so one failed entry does not keep the
                        // others from being copied.
                        ok = copyTree(source + "/" + entry->d_name, destination + "/" + entry->d_name) && ok;
                    }
                }
                closedir(directory);
            }
            return ok;
        }

        // Moves one entry onto a path: a folder that meets a folder of the same name (in any case) is
        // merged into it entry by entry and a file replaces a file; an entry on another volume is copied
        // and then removed. A folder meeting a file, or the reverse, is not moved. What could not be
        // moved stays in the source, so nothing is lost.
        bool moveEntry(const std::string& from, const std::string& wanted)
        {
            // Mapped to the entry that exists in any case: moving "Maps" to where "maps" already
            // stands merges into "maps" and makes no second folder.
            const std::string to = toSystem(wanted);
            struct stat source;
            struct stat target;
            if (lstat(from.c_str(), &source) != 0)
            {
                return false;
            }
            // lstat, so a link to a folder counts as an entry of its own and is not merged into.
            const bool targetExists = lstat(to.c_str(), &target) == 0;
            const bool sourceIsFolder = S_ISDIR(source.st_mode);
            if (targetExists && sourceIsFolder && S_ISDIR(target.st_mode))
            {
                bool ok = true;
                for (const std::string& name : entryNames(from))
                {
                    ok = moveEntry(from + "/" + name, to + "/" + name) && ok;
                }
                // rmdir succeeds only once the source is empty, so an entry that stayed behind
                // keeps its folder and makes the result false.
                return rmdir(from.c_str()) == 0 && ok;
            }
            if (targetExists && (sourceIsFolder || S_ISDIR(target.st_mode)))
            {
                return false;
            }
            // Within one volume this is the whole move, and a file already at the target is
            // replaced in the same step.
            if (rename(from.c_str(), to.c_str()) == 0)
            {
                return true;
            }
            // EXDEV says that the two paths lie on different volumes, the one case where copying
            // can help.
            if (errno != EXDEV)
            {
                return false;
            }
            if (!copyTree(from, to))
            {
                // A partial copy is cleared away only if nothing stood at the target before.
                if (!targetExists)
                {
                    removeTree(to);
                }
                return false;
            }
            removeTree(from);
            return true;
        }

        // HOME comes first, so a user can redirect it; the password database is asked only when it
        // is unset or empty. The result is empty when neither knows a folder.
        std::string homeFolder()
        {
            const char* home = std::getenv("HOME");
            if (home != nullptr && home[0] != 0)
            {
                return home;
            }
            if (passwd* entry = getpwuid(getuid()))
            {
                return entry->pw_dir != nullptr ? entry->pw_dir : "";
            }
            return std::string();
        }

        // The documents folder of the XDG user directories, else "~/Documents"; empty when unknown.
        std::string documentsFolder()
        {
            std::string home = homeFolder();
            // The environment overrides the configuration file and is taken as it is.
            if (const char* direct = std::getenv("XDG_DOCUMENTS_DIR"); direct != nullptr && direct[0] != 0)
            {
                return direct;
            }
            std::string config;
            // A relative XDG_CONFIG_HOME is ignored and "~/.config" is used in its place.
            if (const char* configHome = std::getenv("XDG_CONFIG_HOME"); configHome != nullptr && configHome[0] == '/')
            {
                config = configHome;
            }
            else if (!home.empty())
            {
                config = home + "/.config";
            }
            if (!config.empty())
            {
                if (std::FILE* file = std::fopen((config + "/user-dirs.dirs").c_str(), "r"))
                {
                    char line[1024];
                    std::string found;
                    while (std::fgets(line, sizeof(line), file) != nullptr)
                    {
                        const char* key = "XDG_DOCUMENTS_DIR=\"";
                        if (std::strncmp(line, key, std::strlen(key)) != 0)
                        {
                            continue;
                        }
                        std::string value = line + std::strlen(key);
                        std::size_t quote = value.find('"');
                        value = quote == std::string::npos ? std::string() : value.substr(0, quote);
                        // The file's "$HOME" is written out by hand, as no shell reads it: with
                        // the home "/home/user", "$HOME/Docs" becomes "/home/user" plus "/Docs".
                        if (value.compare(0, 5, "$HOME") == 0)
                        {
                            value = home + value.substr(5);
                        }
                        // Only an absolute path is accepted. The loop reads on to the end, so the
                        // last valid line wins, as it would if a shell ran the file.
                        if (!value.empty() && value[0] == '/')
                        {
                            found = value;
                        }
                    }
                    std::fclose(file);
                    if (!found.empty())
                    {
                        return found;
                    }
                }
            }
            return home.empty() ? std::string() : home + "/Documents";
        }

        // A folder from the application's settings wins unless it is empty or "."; otherwise the
        // running program's own link under /proc is read.
        std::string executableFolder()
        {
            const CString& fromSettings = getApplicationStrings().executableFolder;
            if (!fromSettings.isEmpty() && !(fromSettings == "."))
            {
                return fromSettings.getBuffer();
            }
            char path[PATH_MAX];
            ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
            if (length > 0)
            {
                path[length] = 0;
                std::string folder = parentOf(path);
                // A program directly in the root has an empty parent, which here means "/".
                return folder.empty() ? std::string("/") : folder;
            }
            return ".";
        }

        // The program's file name without its last extension: "/opt/game.bin" gives "game". It
        // names the program's folder under "$Temp". When the link cannot be read, the name is
        // empty.
        std::string executableBaseName()
        {
            char path[PATH_MAX];
            ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
            std::string name = length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
            std::size_t separator = name.find_last_of("/\\");
            if (separator != std::string::npos)
            {
                name = name.substr(separator + 1);
            }
            std::size_t dot = name.find_last_of('.');
            return dot == std::string::npos ? name : name.substr(0, dot);
        }

        SFileVersion readVersionAttribute(const std::string& systemPath)
        {
            tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
            if (document.LoadFile(systemPath.c_str()) != tinyxml2::XML_SUCCESS || document.RootElement() == nullptr)
            {
                ORVANE_RAISE(CInvalidDataException, CString("Cannot load XML file '") + systemPath.c_str() + "'\n");
            }
            const char* version = document.RootElement()->Attribute("Version");
            return SFileVersion(version != nullptr ? version : "0.0.0.0");
        }
    }

    SFileVersion::SFileVersion(const char* text)
    {
        int numbers[4] = {0, 0, 0, 0};
        int count = text != nullptr ? std::sscanf(text, "%d.%d.%d.%d", &numbers[0], &numbers[1], &numbers[2],
                                                  &numbers[3])
                                    : 0;
        // All four numbers are required. "1.2.3" yields a count of 3, so each part becomes
        // 0xFFFFFFFF, a value that is not less than any version in the comparison below.
        if (count < 4 || numbers[0] == -1 || numbers[1] == -1 || numbers[2] == -1 || numbers[3] == -1)
        {
            major = minor = build = revision = 0xFFFFFFFFu;
            return;
        }
        major = static_cast<std::uint32_t>(numbers[0]);
        minor = static_cast<std::uint32_t>(numbers[1]);
        build = static_cast<std::uint32_t>(numbers[2]);
        revision = static_cast<std::uint32_t>(numbers[3]);
    }

    bool SFileVersion::operator<(const SFileVersion& other) const
    {
        if (major != other.major)
        {
            return major < other.major;
        }
        if (minor != other.minor)
        {
            return minor < other.minor;
        }
        if (build != other.build)
        {
            return build < other.build;
        }
        return revision < other.revision;
    }

    // Creates the table and sets the standard aliases. The order counts: "Cache" is built from
    // "$Temp", and "Documents" falls back on it, so "Temp" must be set before both.
    void CFileUtils::initialise()
    {
        bool created = false;
        {
            std::unique_lock<std::shared_mutex> lock(aliasLock());
            if (g_aliases == nullptr)
            {
                g_aliases = new CArray<_SPathAlias>();
                created = true;
            }
        }
        // Raised out here because the lock has been released by now.
        if (!created)
        {
            ORVANE_RAISE(CInvalidOperationException, "Alias array already created\n");
        }
        setAlias("Exe", executableFolder().c_str());

        std::string temp;
        if (const char* folder = std::getenv("TMPDIR"); folder != nullptr && folder[0] != 0)
        {
            temp = folder;
        }
        else
        {
            temp = "/tmp";
        }
        // Neither branch leaves temp empty, so back() is valid. The alias always ends with a
        // separator, which replaceOccurrence allows for.
        if (!isSeparator(temp.back()))
        {
            temp += '/';
        }
        setAlias("Temp", temp.c_str());

        // With "/tmp/" as "Temp" and a program called "game", this gives "/tmp/game/Cache".
        CString cache = expandAliases((std::string("$Temp/") + executableBaseName() + "/Cache").c_str());
        createDirectory(cache);
        setAlias("Cache", cache);
        // Append mode creates the mark when it is missing and leaves the content of an existing
        // one alone. Failing to open it does not stop the start.
        std::FILE* mark = std::fopen((std::string(cache.getBuffer()) + "/" + CacheMarkName).c_str(), "ab");
        if (mark != nullptr)
        {
            std::fclose(mark);
        }

        std::string documents = documentsFolder();
        bool documentsMade = false;
        if (!documents.empty())
        {
            // A documents folder that cannot be made must not stop the start; the exception only
            // leads to the fallback below.
            try
            {
                createDirectory(documents.c_str());
                documentsMade = isDirectory(documents.c_str());
            }
            catch (const CException&)
            {
                documentsMade = false;
            }
        }
        // setAlias expands the value when it stores it, so the fallback holds the temporary folder
        // itself and not the reference.
        setAlias("Documents", documentsMade ? CString(documents.c_str(), true) : CString("$Temp"));
    }

    void CFileUtils::shutdown()
    {
        CArray<_SPathAlias>* table = nullptr;
        {
            // The exclusive lock is granted only after current readers have finished, and later
            // ones find null. The table can therefore be deleted afterwards without the lock.
            std::unique_lock<std::shared_mutex> lock(aliasLock());
            table = g_aliases;
            g_aliases = nullptr;
        }
        if (table == nullptr)
        {
            raiseNoTable();
        }
        delete table;
    }

    // The answer may be out of date as soon as the lock is released. Code that goes on to use the
    // table has to check the pointer again under its own lock.
    bool CFileUtils::isInitialised()
    {
        std::shared_lock<std::shared_mutex> lock(aliasLock());
        return g_aliases != nullptr;
    }

    void CFileUtils::setAlias(const CString& name, const CString& value)
    {
        // An empty value is the way to remove an alias.
        if (value.isEmpty())
        {
            removeAlias(name);
            return;
        }
        if (!isInitialised())
        {
            raiseNoTable();
        }
        if (name.isEmpty())
        {
            ORVANE_RAISE(CInvalidOperationException, "Alias string is empty\n");
        }
        bool stored = false;
        {
            std::unique_lock<std::shared_mutex> lock(aliasLock());
            // Checked again, because shutdown may have run since isInitialised answered.
            if (g_aliases != nullptr)
            {
                // expand is called directly, because expandAliases would take the lock that this
                // thread already holds. Storing the expanded value fixes it: if "Temp" changes
                // later, "Cache" keeps the old folder.
                const CString expanded(expand(value.getBuffer()).c_str(), value.isUTF8());
                stored = true;
                bool replaced = false;
                for (std::uint64_t i = 0; i < g_aliases->getSize() && !replaced; ++i)
                {
                    if ((*g_aliases)[i].name == name)
                    {
                        (*g_aliases)[i].value = expanded;
                        replaced = true;
                    }
                }
                if (!replaced)
                {
                    g_aliases->add(_SPathAlias{name, expanded});
                }
            }
        }
        if (!stored)
        {
            raiseNoTable();
        }
    }

    void CFileUtils::removeAlias(const CString& name)
    {
        if (!isInitialised())
        {
            raiseNoTable();
        }
        if (name.isEmpty())
        {
            ORVANE_RAISE(CInvalidOperationException, "Alias string is empty\n");
        }
        std::unique_lock<std::shared_mutex> lock(aliasLock());
        // The null check sits in the loop condition, so a table deleted since the check above ends
        // the call quietly. A name that is not in the table is no error either.
        for (std::uint64_t i = 0; g_aliases != nullptr && i < g_aliases->getSize(); ++i)
        {
            if ((*g_aliases)[i].name == name)
            {
                g_aliases->removeAt(i);
                return;
            }
        }
    }

    // An unknown name and a missing table both give an empty string. The result is built before
    // the lock is released, so it does not refer into the table.
    CString CFileUtils::getAlias(const CString& name)
    {
        std::shared_lock<std::shared_mutex> lock(aliasLock());
        if (g_aliases != nullptr)
        {
            for (std::uint64_t i = 0; i < g_aliases->getSize(); ++i)
            {
                if ((*g_aliases)[i].name == name)
                {
                    return (*g_aliases)[i].value;
                }
            }
        }
        return CString();
    }

    CString CFileUtils::expandAliases(const CString& text)
    {
        std::string expanded;
        if (!expandShared(text.getBuffer(), expanded))
        {
            // Without a table the result is empty and nothing is raised, unlike in resolvePath and
            // _expandAndNormalise.
            return CString();
        }
        return CString(expanded.c_str(), text.isUTF8());
    }

    // Folds "." and ".." only; "$" references stay in the text, as nothing is expanded here.
    CString CFileUtils::normalisePath(const CString& text)
    {
        if (!isInitialised())
        {
            raiseNoTable();
        }
        return CString(normalise(text.getBuffer()).c_str(), text.isUTF8());
    }

    CString CFileUtils::resolvePath(const CString& text)
    {
        std::string expanded;
        if (!expandShared(text.getBuffer(), expanded))
        {
            raiseNoTable();
        }
        // Expansion has to come before normalising, because an alias value may itself hold
        // "$current" or "..". With "Temp" as "/tmp/", "$Temp/a/../b/" becomes "/tmp/b/" here, and
        // "\tmp\b" once the end is trimmed and the slashes are turned.
        std::string path = normalise(currentStep(expanded));
        while (!path.empty() && path.back() == '\\')
        {
            path.pop_back();
        }
        while (!path.empty() && path.back() == '/')
        {
            path.pop_back();
        }
        std::replace(path.begin(), path.end(), '/', '\\');
        return CString(path.c_str(), text.isUTF8());
    }

    CString CFileUtils::getCurrentDirectory()
    {
        std::vector<char> buffer(PATH_MAX);
        while (getcwd(buffer.data(), buffer.size()) == nullptr)
        {
            // ERANGE only means that the buffer is too small, so it is doubled and the call
            // repeated. Other errors raise, as does a buffer that has already grown past 1 MiB.
            if (errno != ERANGE || buffer.size() > (1u << 20))
            {
                ORVANE_RAISE(CInvalidOperationException, "Cannot read current directory\n");
            }
            buffer.resize(buffer.size() * 2);
        }
        std::string directory = buffer.data();
        // The result always ends with a separator. CFileName and currentStep append to it without
        // adding one.
        if (!directory.empty() && !isSeparator(directory.back()))
        {
            directory += '/';
        }
        return CString(directory.c_str(), true);
    }

    // Returns false only for an empty path; other failures raise. The current directory belongs to
    // the whole process, so a change affects relative paths and "$current" on every thread.
    bool CFileUtils::setCurrentDirectory(const CString& path)
    {
        if (path.isEmpty())
        {
            return false;
        }
        CString expanded = expandAliases(path);
        // The limit applies to the expanded path, so a short text with a long alias value can
        // exceed it.
        if (expanded.getLength() > 260)
        {
            ORVANE_RAISE(CInvalidOperationException, "Path length > MAX_PATH");
        }
        if (chdir(toSystem(expanded.getBuffer()).c_str()) != 0)
        {
            CLog::logLastWin32Error();
            CString message = CString("Cannot set current directory '") + expanded + "'\n";
            logPrint("%s", message.getBuffer());
            ORVANE_RAISE(CInvalidOperationException, message);
        }
        return true;
    }

    bool CFileUtils::exists(const CString& path)
    {
        struct stat info;
        return statPath(path, info);
    }

    bool CFileUtils::isDirectory(const CString& path)
    {
        struct stat info;
        return statPath(path, info) && S_ISDIR(info.st_mode);
    }

    // A missing path, a folder and an empty file all give 0; use exists to tell them apart.
    std::uint64_t CFileUtils::getFileSize(const CString& path)
    {
        struct stat info;
        if (!statPath(path, info) || !S_ISREG(info.st_mode))
        {
            return 0;
        }
        return static_cast<std::uint64_t>(info.st_size);
    }

    // In whole seconds as the system counts them; 0 when the path cannot be found.
    std::int64_t CFileUtils::getModificationTime(const CString& path)
    {
        struct stat info;
        return statPath(path, info) ? static_cast<std::int64_t>(info.st_mtime) : 0;
    }

    void CFileUtils::createDirectory(const CString& path)
    {
        if (path.isEmpty())
        {
            return;
        }
        // Missing parents are made too, and a folder that already exists is accepted; anything
        // else raises.
        createDirectoryTree(expandAliases(path).getBuffer());
    }

    // Adds to files without clearing it first. The folder is opened by its expanded path, but the
    // entries carry the directory as given: "$Data/maps" with "a.map" adds "$Data/maps\a.map", so
    // aliases stay unresolved in the result. A folder that cannot be opened adds nothing.
    void CFileUtils::listFiles(const CString& directory, CArray<CString>& files, const CString& extension)
    {
        if (directory.isEmpty())
        {
            return;
        }
        std::string given = removeOneTrailingSeparator(directory.getBuffer());
        std::string system = toSystem(removeOneTrailingSeparator(expandAliases(directory).getBuffer()));
        DIR* handle = opendir(system.c_str());
        if (handle == nullptr)
        {
            return;
        }
        // The dot is part of the comparison, so the extension "map" accepts "a.MAP" but not
        // "bitmap". With an empty extension every entry is listed, folders included.
        std::string suffix = std::string(".") + extension.getBuffer();
        std::vector<std::string> names;
        while (dirent* entry = readdir(handle))
        {
            std::string name = entry->d_name;
            if (name == "." || name == "..")
            {
                continue;
            }
            if (!extension.isEmpty() &&
                (name.size() < suffix.size() || !equalNoCase(name.substr(name.size() - suffix.size()), suffix.c_str())))
            {
                continue;
            }
            names.push_back(name);
        }
        closedir(handle);
        // Listed in name order without regard to case, as the engine's data folders are read everywhere.
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return foldAscii(static_cast<unsigned char>(x)) < foldAscii(static_cast<unsigned char>(y));
            });
        });
        for (const std::string& name : names)
        {
            files.add(CString((given + "\\" + name).c_str(), true));
        }
    }

    void CFileUtils::copyFile(const CString& source, const CString& destination)
    {
        if (isDirectory(source))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Source file is a directory\n");
        }
        CFileName target(destination);
        // Opening the destination can create the file but not its folder, so the folder has to be
        // there first.
        createDirectory(target.getDirectory());
        copyRegularFile(systemPathOf(source), systemPathOf(destination));
    }

    void CFileUtils::deleteDirectory(const CString& path)
    {
        // CFileName raises on an unresolved alias, so such a path stops here before anything is
        // removed. A bare name is taken from the current directory.
        CFileName name(path);
        removeTree(toSystem(name.getPath().getBuffer()));
    }

    bool CFileUtils::moveDirectory(const CString& source, const CString& destination)
    {
        if (!isDirectory(source))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Source dir is not a directory\n");
        }
        // resolvePath cuts trailing separators, so the last component is the folder's name, which
        // is needed below.
        const std::string from = toSystem(resolvePath(source).getBuffer());
        const std::string folder = toSystem(resolvePath(destination).getBuffer());
        std::error_code error;
        // The forms with an error code do not throw for system errors. Whether the folder is there
        // is settled by the check that follows, so one that existed before is as good as a new
        // one.
        std::filesystem::create_directories(folder, error);
        if (!std::filesystem::is_directory(folder, error))
        {
            return false;
        }
        // The source goes into the destination folder under its own name.
        const std::filesystem::path fromCanonical = std::filesystem::weakly_canonical(from, error);
        const std::filesystem::path folderCanonical = std::filesystem::weakly_canonical(folder, error);
        // Already where it should go, so there is nothing to move. Both paths are made canonical
        // first, since two spellings or a link could hide that they are the same.
        if (fromCanonical == folderCanonical / fromCanonical.filename())
        {
            return true;
        }
        // Never into itself or one of its own folders.
        const auto [mismatch, rest] = std::mismatch(fromCanonical.begin(), fromCanonical.end(),
                                                    folderCanonical.begin(), folderCanonical.end());
        // Reaching the end of the source means that each of its components starts the destination
        // too. The comparison goes by component: "/a/b" may not move into "/a/b/c", but it may
        // move into "/a/bc".
        if (mismatch == fromCanonical.end())
        {
            return false;
        }
        return moveEntry(from, folder + "/" + fromCanonical.filename().string());
    }

    // If either part is empty, the other is returned unchanged; otherwise a separator is put in
    // only where one is needed. "data" and "a.txt" give "data\a.txt".
    CString CFileUtils::combinePath(const CString& base, const CString& path)
    {
        if (base.isEmpty())
        {
            return path;
        }
        if (path.isEmpty())
        {
            return base;
        }
        const char* p = path.getBuffer();
        // A path that starts with a separator or has a drive letter stands on its own and replaces
        // the base.
        if (isSeparator(p[0]) || (path.getLength() > 1 && p[1] == ':'))
        {
            return path;
        }
        char last = base.getBuffer()[base.getLength() - 1];
        // After a drive's colon no separator is added either: "c:" and "a" give "c:a".
        if (isSeparator(last) || last == ':')
        {
            return base + path;
        }
        return base + "\\" + path;
    }

    // Decides from the text and does not ask the disk: a last component with a dot is taken for a
    // file and cut off, one without is taken for a folder and kept. "/a/b.txt" gives "/a", while
    // "/a/b" stays "/a/b".
    CString CFileUtils::getDirectory(const CString& path)
    {
        std::string expanded = expandAliases(path).getBuffer();
        std::size_t separator = expanded.find_last_of("/\\");
        std::string last = separator == std::string::npos ? expanded : expanded.substr(separator + 1);
        bool hasDot = last.find('.') != std::string::npos;
        if (separator == std::string::npos)
        {
            // Without a separator the path is relative, so a file name gives the current directory
            // and a folder name is appended to it.
            return hasDot ? getCurrentDirectory() : combinePath(getCurrentDirectory(), CString(last.c_str(), true));
        }
        if (!hasDot)
        {
            return CString(expanded.c_str(), true);
        }
        if (separator == 0)
        {
            return getCurrentDirectory();
        }
        return CString(expanded.substr(0, separator).c_str(), true);
    }

    // An empty string stands for every case without a version: an empty path, a file that cannot
    // be opened, or one without the record.
    CString CFileUtils::getFileVersion(const CString& path)
    {
        if (path.isEmpty())
        {
            return CString();
        }
        const int handle = open(systemPathOf(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (handle < 0)
        {
            return CString();
        }
        std::uint32_t words[2] = {0, 0};
        const bool found = readVersionNote(handle, words);
        ::close(handle);
        if (!found)
        {
            return CString();
        }
        char text[64];
        std::snprintf(text, sizeof(text), "%d.%d.%d.%d", static_cast<int>(words[0] >> 16),
                      static_cast<int>(words[0] & 0xFFFF), static_cast<int>(words[1] >> 16),
                      static_cast<int>(words[1] & 0xFFFF));
        return CString(text);
    }

    // Sees to it that a user's copy of a data file is recent enough, replacing it from the source
    // where needed. userPath goes in and out: when the copy fails, it is set to sourcePath, so the
    // caller still gets a file to read.
    void CFileUtils::checkUserDataFile(CString& userPath, const CString& sourcePath, const SFileVersion& minimum)
    {
        bool sourceExists = !sourcePath.isEmpty() && exists(sourcePath);
        if (exists(userPath))
        {
            bool remove = false;
            try
            {
                SFileVersion version = readVersionAttribute(systemPathOf(userPath));
                if (version < minimum)
                {
                    logPrint("Invalid version detected for '%s', deleting file..\n", userPath.getBuffer());
                    remove = true;
                }
            }
            catch (const CException&)
            {
                // A file that cannot be loaded has no usable version and is treated like one that
                // is too old.
                remove = true;
            }
            // Without a source there is nothing to put in its place, so even an outdated file is
            // kept.
            if (remove && sourceExists)
            {
                unlink(systemPathOf(userPath).c_str());
            }
        }
        if (!sourceExists)
        {
            return;
        }
        // The source has to meet the minimum itself. If it is too old or cannot be loaded, nothing
        // is copied and userPath stays as it was.
        try
        {
            SFileVersion sourceVersion = readVersionAttribute(systemPathOf(sourcePath));
            if (sourceVersion < minimum)
            {
                logPrint("Invalid minimum required version in source app file: %s\n", sourcePath.getBuffer());
                return;
            }
        }
        catch (const CException&)
        {
            logPrint("Invalid minimum required version in source app file: %s\n", sourcePath.getBuffer());
            return;
        }
        // Still there after the check above, so the user's own file is kept and not overwritten.
        if (exists(userPath))
        {
            logPrint("User data file '%s' located..\n", userPath.getBuffer());
            return;
        }
        logPrint("User data file '%s' does not exist in user folder: copying from '%s'..\n", userPath.getBuffer(),
                 sourcePath.getBuffer());
        copyFile(sourcePath, userPath);
        // copyFile returns no result, so success is judged by whether the file is there.
        if (exists(userPath))
        {
            logPrint("File copy succeeded\n");
        }
        else
        {
            logPrint("File copy failed\n");
            userPath = sourcePath;
        }
    }

    // Expects a path whose aliases are already resolved and only maps slashes and case; a "$"
    // would be taken literally.
    CString CFileUtils::_toSystemPath(const CString& resolvedPath)
    {
        return CString(toSystem(resolvedPath.getBuffer()).c_str(), true);
    }

    CString CFileUtils::_expandAndNormalise(const CString& path)
    {
        std::string expanded;
        if (!expandShared(path.getBuffer(), expanded))
        {
            raiseNoTable();
        }
        // Like resolvePath, but separators keep their kind and a trailing one stays. CFileName
        // needs that: from "/a/b/" it gets the directory "\a\b\" and an empty file name.
        return CString(normalise(currentStep(expanded)).c_str(), path.isUTF8());
    }
}
