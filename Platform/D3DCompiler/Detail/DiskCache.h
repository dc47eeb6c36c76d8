#pragma once
// Results of shader work kept in a folder shared by processes (ORVANE_SHADER_CACHE_DIR; unset = none). An entry is
// named by the SHA-256 of everything that determines it plus this library's code, written whole under a temporary
// name and renamed, so a reader sees a complete entry or none; an entry that does not check out is ignored. Only
// the current code's entries are kept: a subfolder per code version, the others removed by a process's first store.
// A process about to compute a missing entry claims it (a lock on a file beside it), so that others sharing the
// folder wait for its result instead of computing the same thing at once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Orvane::D3DCompiler::Detail
{
    class CDiskCache
    {
    public:
        // The right to compute one entry, held until the result is stored or the claim is dropped; the kernel drops
        // it too when the holder's process ends.
        class CClaim
        {
        public:
            CClaim() = default;
            CClaim(const CClaim&) = delete;
            CClaim& operator=(const CClaim&) = delete;
            ~CClaim() { release(); }

            bool held() const { return m_fd >= 0; }
            void release();

        private:
            friend class CDiskCache;
            int m_fd = -1;
            std::string m_path;
        };

        // How long a process waits for another's claim before it computes the entry itself: a holder that hangs
        // costs the others this once per entry, never a deadlock.
        static constexpr std::chrono::milliseconds DefaultClaimWait{60000};

        // The folder the environment names now; none when it names none.
        static std::optional<CDiskCache> fromEnvironment();

        explicit CDiskCache(std::string folder);

        // `key` holds every input of the result; `kind` keeps different kinds of work apart.
        bool load(const std::string& kind, const std::string& key, std::string& payload) const;
        void store(const std::string& kind, const std::string& key, const std::string& payload) const;

        // Loads the entry; when it is missing, waits while another process computes it, up to `wait`. False when the
        // caller is to compute it: `claim` then holds the entry (unless claims cannot be made there or the wait ran
        // out), for the caller to keep until it has stored the result.
        bool loadOrClaim(const std::string& kind, const std::string& key, std::string& payload, CClaim& claim,
                         std::chrono::milliseconds wait = DefaultClaimWait) const;

        // The entry's file (for tests).
        std::string path(const std::string& kind, const std::string& key) const;

    private:
        std::string m_folder;
    };

    // Length-prefixed fields: what a key or payload is built of, so that no two field lists meet.
    void appendField(std::string& out, const std::string& field);
    bool readField(const std::string& in, std::size_t& at, std::string& field);
    void appendNumber(std::string& out, std::uint64_t value);
    bool readNumber(const std::string& in, std::size_t& at, std::uint64_t& value);
} // namespace Orvane::D3DCompiler::Detail
