#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Orvane::Engine
{
    class CString;
    class CUCString;

    // An interned name: a 32-bit id computed from the lower-cased text, so that names compare, travel and
    // key tables as integers, the same in every process. A process-wide table maps ids back to the text
    // first registered for them. Id 0 is the empty name and 0xFFFFFFFF the unnamed tag.
    class CNameTag
    {
    public:
        static constexpr std::uint32_t EmptyID = 0;
        static constexpr std::uint32_t UnnamedID = 0xFFFFFFFFu;

        CNameTag() = default;
        // Empty text gives id 0; any other text is hashed and registered (first text wins).
        CNameTag(const CString& text);
        // UTF-8 text; null or empty gives id 0.
        CNameTag(const char* text);
        // UTF-16 text, converted to UTF-8; null or empty gives id 0.
        CNameTag(const char16_t* text);
        CNameTag(const CUCString& text);

        // A tag for a known id (from a record or a constant); registers nothing.
        static CNameTag fromID(std::uint32_t id)
        {
            CNameTag tag;
            tag.m_id = id;
            return tag;
        }

        // The id of the text; registers nothing. Unlike the constructors it hashes empty text too.
        static std::uint32_t computeHash(const CString& text);

        // The registered text of the id, or the shared empty string.
        const CString& getString() const;
        std::uint32_t getID() const { return m_id; }
        bool isEmptyOrUnnamed() const { return m_id == EmptyID || m_id == UnnamedID; }

        bool operator==(const CNameTag& other) const { return m_id == other.m_id; }
        bool operator!=(const CNameTag& other) const { return m_id != other.m_id; }
        bool operator<(const CNameTag& other) const { return m_id < other.m_id; }

    private:
        void _register(const CString& text);

        std::uint32_t m_id = EmptyID;
    };
} // namespace Orvane::Engine

template <> struct std::hash<Orvane::Engine::CNameTag>
{
    std::size_t operator()(const Orvane::Engine::CNameTag& tag) const noexcept { return tag.getID(); }
};
