#pragma once
// The environment for a child run of this test program. It never carries the sharding variables of
// the parent's run: with them the child would leave its one test to another shard and run nothing.

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

extern char** environ;

namespace Orvane::Engine::Testing
{
    class CChildEnvironment
    {
    public:
        // This process's environment without the variables whose names begin with one of the prefixes.
        explicit CChildEnvironment(std::initializer_list<const char*> droppedPrefixes = {})
        {
            for (char** entry = environ; *entry != nullptr; ++entry)
            {
                bool dropped = std::strncmp(*entry, "GTEST_", 6) == 0;
                for (const char* prefix : droppedPrefixes)
                {
                    dropped = dropped || std::strncmp(*entry, prefix, std::strlen(prefix)) == 0;
                }
                if (!dropped)
                {
                    m_entries.emplace_back(*entry);
                }
            }
        }

        void add(const std::string& entry) { m_entries.push_back(entry); }

        // Null-terminated, valid until the next add.
        char** get()
        {
            m_pointers.clear();
            for (std::string& entry : m_entries)
            {
                m_pointers.push_back(entry.data());
            }
            m_pointers.push_back(nullptr);
            return m_pointers.data();
        }

    private:
        std::vector<std::string> m_entries;
        std::vector<char*> m_pointers;
    };
} // namespace Orvane::Engine::Testing
