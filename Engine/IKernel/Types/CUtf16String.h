#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // UTF-16 text with a capacity, for text layout: the block is reused when a new text fits.
    class CUtf16String
    {
    public:
        CUtf16String();
        CUtf16String(const char16_t* text);
        CUtf16String(const CUtf16String& other);
        CUtf16String& operator=(const CUtf16String& other);
        ~CUtf16String();

        // Replaces the text by the UTF-16 form of UTF-8 text (ill-formed sequences become U+FFFD).
        void assignUtf8(const char* text);
        // The unit at index; throws CInvalidArgumentException "Invalid index." at or beyond the length.
        char16_t get(std::uint64_t index) const;

        const char16_t* getData() const { return m_data; }
        std::uint64_t getLength() const { return m_length; }
        std::uint64_t getCapacity() const { return m_capacity; }

    private:
        void _copyFrom(const char16_t* text, std::uint64_t length);

        char16_t* m_data;
        std::uint64_t m_length;
        std::uint64_t m_capacity;
    };
}
