/*
 * Stores and loads results as checksummed files named by a hash of the code version, the kind and
 * the key, and lets callers agree on who computes a missing one. A caller runs loadOrClaim first;
 * when that returns false it computes the result, calls store and then releases its claim, upon
 * which a waiting caller takes the claim and finds the entry by a second load. Lookup and store
 * both build the file name through versionFolder and entryId, so they meet at the same path. A
 * failed file operation is not reported: a load counts as a miss and a store returns without a new
 * entry.
 */
#include "Platform/D3DCompiler/Detail/DiskCache.h"

#include "CompilerCodeHash.h"

#include <glslang/build_info.h>
#include <openssl/sha.h>
#include <spirv_cross/spirv_cross_c.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Orvane::D3DCompiler::Detail
{
    namespace DiskEntries
    {
        constexpr char Magic[8] = {'O', 'R', 'V', 'S', 'H', 'C', '1', '\n'};
        constexpr std::size_t HashBytes = SHA256_DIGEST_LENGTH;

        // Returns the 32 raw digest bytes, not text. They may include zero bytes, so the string's
        // length counts, not a terminator.
        std::string sha256(const std::string& data)
        {
            unsigned char digest[HashBytes];
            SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
            return std::string(reinterpret_cast<const char*>(digest), HashBytes);
        }

        // What else the result depends on: this library's code and the libraries it calls.
        const std::string& codeVersion()
        {
            // Built once per process; C++ makes other threads wait while the first one initialises
            // a local static.
            static const std::string version = []
            {
                unsigned major = 0;
                unsigned minor = 0;
                unsigned patch = 0;
                // The SPIRV-Cross version is asked of the library at run time, while glslang's
                // comes from macros fixed when this code is compiled.
                spvc_get_version(&major, &minor, &patch);
                return std::string(OrvaneCompilerCodeHash) + " glslang " + std::to_string(GLSLANG_VERSION_MAJOR) + "." +
                       std::to_string(GLSLANG_VERSION_MINOR) + "." + std::to_string(GLSLANG_VERSION_PATCH) +
                       GLSLANG_VERSION_FLAVOR + " spvc " + std::to_string(major) + "." + std::to_string(minor) + "." +
                       std::to_string(patch);
            }();
            return version;
        }

        // Two digits per byte, high half first: 0x3A becomes "3a", so a 32-byte digest gives a
        // 64-character file name.
        std::string hex(const std::string& bytes)
        {
            static const char digits[] = "0123456789abcdef";
            std::string out;
            for (unsigned char c : bytes)
            {
                out += digits[c >> 4];
                out += digits[c & 15];
            }
            return out;
        }

        // Entries of one code version share a folder; the folders of other versions are dropped on the first store
        // of a process, so that the cache holds one version's results however often the code changes.
        const std::string& versionFolder()
        {
            // Sixteen digits are the first 8 bytes of the digest. isVersionFolder tests for this
            // length and alphabet, so the two must change together.
            static const std::string name = hex(sha256(codeVersion())).substr(0, 16);
            return name;
        }

        // Guards the recursive delete in dropOtherVersions: the cache folder is chosen by the user
        // and may hold unrelated things, which stay unless their name is exactly 16 lowercase hex
        // digits.
        bool isVersionFolder(const std::string& name)
        {
            return name.size() == 16 && name.find_first_not_of("0123456789abcdef") == std::string::npos;
        }

        void dropOtherVersions(const std::string& folder)
        {
            static std::mutex mutex;
            static std::set<std::string> done;
            std::lock_guard<std::mutex> lock(mutex);
            // The set remembers each cache folder already swept, so only the first store into it
            // pays for the directory walk.
            if (!done.insert(folder).second)
            {
                return;
            }
            std::error_code error;
            for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            {
                const std::string name = it->path().filename().string();
                std::error_code ignored;
                if (name != versionFolder() && isVersionFolder(name) && it->is_directory(ignored))
                {
                    std::filesystem::remove_all(it->path(), ignored);
                }
            }
        }

        // The digest covers length-prefixed fields, so kind "ab" with key "c" and kind "a" with
        // key "bc" give different ids although their joined text is the same.
        std::string entryId(const std::string& kind, const std::string& key)
        {
            std::string material;
            appendField(material, codeVersion());
            appendField(material, kind);
            appendField(material, key);
            return sha256(material);
        }

        // Returns true only when the whole file, at the size fstat gave, was read; on false, data
        // may hold a partly filled buffer.
        bool readAll(const std::string& path, std::string& data)
        {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
            {
                return false;
            }
            struct stat st = {};
            bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
            if (ok)
            {
                data.resize(std::size_t(st.st_size));
                std::size_t done = 0;
                while (ok && done < data.size())
                {
                    const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
                    // A read of 0 bytes here means the file ended before its stated size, which
                    // fails; an interrupted read adds nothing and is tried again.
                    ok = n > 0 || (n < 0 && errno == EINTR);
                    done += n > 0 ? std::size_t(n) : 0;
                }
            }
            ::close(fd);
            return ok;
        }

        // A single write may take only part of the data, so the loop carries on from the first
        // byte not yet written.
        bool writeAll(int fd, const std::string& data)
        {
            std::size_t done = 0;
            while (done < data.size())
            {
                const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
                if (n < 0 && errno == EINTR)
                {
                    continue;
                }
                if (n <= 0)
                {
                    return false;
                }
                done += std::size_t(n);
            }
            return true;
        }

        // Busy makes loadOrClaim wait and try again; Unavailable makes it give up at once, since
        // waiting would not help where no claim file can be opened or locked.
        enum class TClaimTry
        {
            Taken,
            Busy,
            Unavailable
        };

        // Locks the claim file at `path` for this caller. The holder removes the file before it lets go, so a lock
        // won on a file that no longer has the name is no claim: the name's new file is tried instead.
        TClaimTry tryClaim(const std::string& path, int& fd)
        {
            for (int attempt = 0; attempt < 8; ++attempt)
            {
                fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
                if (fd < 0)
                {
                    return TClaimTry::Unavailable;
                }
                // The lock belongs to this open of the file, not to the process, so two threads of
                // one process exclude each other as well. LOCK_NB leaves the waiting, and its time
                // limit, to loadOrClaim.
                if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
                {
                    const bool busy = errno == EWOULDBLOCK || errno == EINTR;
                    ::close(fd);
                    fd = -1;
                    return busy ? TClaimTry::Busy : TClaimTry::Unavailable;
                }
                struct stat held = {};
                struct stat named = {};
                // Compares the locked file with the one the path names now. If the former holder
                // unlinked it between the open and the lock, the name is gone or has another
                // inode, and the next attempt opens the new file.
                if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
                    held.st_dev == named.st_dev)
                {
                    return TClaimTry::Taken;
                }
                ::close(fd);
                fd = -1;
            }
            return TClaimTry::Busy;
        }
    } // namespace DiskEntries
    using namespace DiskEntries;

    void appendField(std::string& out, const std::string& field)
    {
        appendNumber(out, field.size());
        out += field;
    }

    bool readField(const std::string& in, std::size_t& at, std::string& field)
    {
        std::uint64_t size = 0;
        // readNumber has succeeded, so at is not beyond the end and the subtraction cannot wrap.
        // Comparing with what is left, instead of adding size to at, also keeps a huge size from
        // overflowing.
        if (!readNumber(in, at, size) || size > in.size() - at)
        {
            return false;
        }
        field.assign(in, at, std::size_t(size));
        at += std::size_t(size);
        return true;
    }

    // Eight bytes, lowest first, whatever the machine's byte order: 258 is written as 02 01 and
    // six zero bytes.
    void appendNumber(std::string& out, std::uint64_t value)
    {
        for (int i = 0; i < 8; ++i)
        {
            out += char((value >> (8 * i)) & 0xFF);
        }
    }

    bool readNumber(const std::string& in, std::size_t& at, std::uint64_t& value)
    {
        // The first test must come first: with at beyond the end, the unsigned subtraction would
        // wrap to a large number and pass.
        if (at > in.size() || in.size() - at < 8)
        {
            return false;
        }
        value = 0;
        for (int i = 0; i < 8; ++i)
        {
            // Without the cast to unsigned char, a byte of 0x80 or more could be sign-extended and
            // set all the higher bits.
            value |= std::uint64_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
        }
        at += 8;
        return true;
    }

    std::optional<CDiskCache> CDiskCache::fromEnvironment()
    {
        const char* folder = std::getenv("ORVANE_SHADER_CACHE_DIR");
        // A variable that is set but empty counts as unset; otherwise the paths built from it
        // would start at the root directory.
        if (folder == nullptr || *folder == 0)
        {
            return std::nullopt;
        }
        return CDiskCache(folder);
    }

    CDiskCache::CDiskCache(std::string folder) : m_folder(std::move(folder)) {}

    void CDiskCache::CClaim::release()
    {
        if (m_fd < 0)
        {
            return;
        }
        // Removed while still locked: whoever locks this file afterwards sees that it lost its name.
        ::unlink(m_path.c_str());
        ::close(m_fd);
        // Makes a second release, such as the destructor's after an explicit one, do nothing
        // instead of closing a descriptor number that may be in use again.
        m_fd = -1;
    }

    std::string CDiskCache::path(const std::string& kind, const std::string& key) const
    {
        return m_folder + "/" + versionFolder() + "/" + hex(entryId(kind, key));
    }

    // An entry: magic, its id, the payload as one field, and the payload's SHA-256.
    bool CDiskCache::load(const std::string& kind, const std::string& key, std::string& payload) const
    {
        const std::string id = entryId(kind, key);
        std::string data;
        // The size test covers the magic and two digests, 72 bytes, so the compares at fixed
        // offsets stay inside the data. The stored id must match as well as the file name.
        if (!readAll(m_folder + "/" + versionFolder() + "/" + hex(id), data) || data.size() < sizeof(Magic) + 2 * HashBytes ||
            data.compare(0, sizeof(Magic), Magic, sizeof(Magic)) != 0 ||
            data.compare(sizeof(Magic), HashBytes, id) != 0)
        {
            return false;
        }
        std::size_t at = sizeof(Magic) + HashBytes;
        std::string body;
        // After the payload exactly one digest must remain, so both a truncated entry and one with
        // extra bytes count as missing.
        if (!readField(data, at, body) || data.size() - at != HashBytes || data.compare(at, HashBytes, sha256(body)) != 0)
        {
            return false;
        }
        // The caller's string is touched only here, after every check has passed.
        payload = std::move(body);
        return true;
    }

    bool CDiskCache::loadOrClaim(const std::string& kind, const std::string& key, std::string& payload, CClaim& claim,
                                 std::chrono::milliseconds wait) const
    {
        // A claim left over from an earlier call is dropped first; if it were for this same entry,
        // the caller would wait for its own lock until the deadline.
        claim.release();
        if (load(kind, key, payload))
        {
            return true;
        }
        std::error_code ignored;
        // The claim file lies in the version folder and open does not create directories, so the
        // folder must exist before the first try.
        std::filesystem::create_directories(m_folder + "/" + versionFolder(), ignored);
        const std::string claimPath = path(kind, key) + ".claim";
        const auto deadline = std::chrono::steady_clock::now() + wait;
        std::chrono::milliseconds pause(1);
        for (;;)
        {
            int fd = -1;
            switch (tryClaim(claimPath, fd))
            {
            case TClaimTry::Taken:
                // The descriptor, and the lock with it, now belongs to the claim, whose release
                // closes it.
                claim.m_fd = fd;
                claim.m_path = claimPath;
                // The holder this process waited for has stored it (unless it died or gave up).
                if (load(kind, key, payload))
                {
                    claim.release();
                    return true;
                }
                return false;
            case TClaimTry::Unavailable:
                return false;
            case TClaimTry::Busy:
                break;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
            {
                return false;
            }
            // The pause grows 1, 2, 4, 8, 16 and then stays at 20 ms, and is cut short so that the
            // last try falls at the deadline. With a wait of zero there is one try and no sleep.
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::milliseconds(20));
        }
    }

    void CDiskCache::store(const std::string& kind, const std::string& key, const std::string& payload) const
    {
        const std::string id = entryId(kind, key);
        std::string data(Magic, sizeof(Magic));
        data += id;
        appendField(data, payload);
        data += sha256(payload);

        dropOtherVersions(m_folder);
        const std::string folder = m_folder + "/" + versionFolder();
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        // The process id separates processes and the counter separates stores within one, so no
        // two running writers share a temporary file.
        static std::atomic<std::uint64_t> counter{0};
        const std::string final = folder + "/" + hex(id);
        const std::string temporary =
            final + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
        {
            return;
        }
        const bool written = writeAll(fd, data);
        // close comes first in the condition so that the descriptor is closed even after a failed
        // write. The rename replaces an existing entry in one step, and only once the data was
        // written in full.
        if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), final.c_str()) != 0)
        {
            ::unlink(temporary.c_str());
        }
    }
} // namespace Orvane::D3DCompiler::Detail
