#pragma once
// Results of shader work kept in a folder shared by processes (ORVANE_SHADER_CACHE_DIR; unset = none). An entry is
// named by the SHA-256 of everything that determines it plus this library's code, written whole under a temporary
// name and renamed, so a reader sees a complete entry or none; an entry that does not check out is ignored. Only
// the current code's entries are kept: a subfolder per code version, the others removed by a process's first store.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Orvane::D3DCompiler::Detail
{
    class CDiskCache
    {
    public:
        // The folder the environment names now; none when it names none.
        static std::optional<CDiskCache> fromEnvironment();

        explicit CDiskCache(std::string folder);

        // `key` holds every input of the result; `kind` keeps different kinds of work apart.
        bool load(const std::string& kind, const std::string& key, std::string& payload) const;
        void store(const std::string& kind, const std::string& key, const std::string& payload) const;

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
