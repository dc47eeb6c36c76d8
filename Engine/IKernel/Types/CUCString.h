#pragma once

#include <cstddef>

namespace Orvane::Engine
{
    class CString;

    // UTF-16 text with its terminator in a block from the C allocator (the caller frees it); null for a
    // null argument. Unpaired surrogates become U+FFFD.
    char* wideToUtf8(const char16_t* text);
    // UTF-16 text of UTF-8 text with its terminator in a block from the C allocator (the caller frees it);
    // null for a null argument. Each ill-formed sequence (its longest valid start) becomes one U+FFFD.
    char16_t* utf8ToWide(const char* text);
    // Converts UTF-8 text into output (when not null) and returns the number of UTF-16 units, terminator
    // included; output must hold that many units. Same replacement rule as utf8ToWide.
    std::size_t utf8ToUtf16(const char* text, char16_t* output);

    // The engine's wide string: exact-size block of UTF-16 units and a terminator, null when empty.
    class CUCString
    {
    public:
        CUCString();
        CUCString(const char16_t* text);
        // UTF-8 decoded when the string is flagged UTF-8, otherwise each byte widened to one unit.
        CUCString(const CString& text);
        CUCString(const CUCString& other);
        CUCString(CUCString&& other) noexcept;
        ~CUCString();

        CUCString& operator=(const char16_t* text);
        CUCString& operator=(const CUCString& other);
        CUCString& operator=(CUCString&& other) noexcept;
        // Decodes the text as UTF-8 whatever its flag.
        CUCString& assignUtf8(const CString& text);

        CUCString operator+(const char16_t* text) const;
        CUCString& append(const char16_t* text);
        // Units start..end, both inclusive; throws CInvalidArgumentException when out of range.
        CUCString substring(int start, int end) const;

        const char16_t* getData() const { return m_data; }
        int getLength() const { return m_length; }
        bool isEmpty() const { return m_length == 0; }

        bool operator==(const CUCString& other) const;
        bool operator==(const char16_t* text) const;

        // The process-wide empty wide string.
        static const CUCString& getEmpty();

    private:
        void _take(char16_t* data);

        char16_t* m_data;
        int m_length;
    };
}
