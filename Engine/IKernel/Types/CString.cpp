/*
 * Implements a byte string made of a NUL-terminated block, its length and a flag marking the bytes
 * as UTF-8. The block is normally allocated with malloc and owned, but a string can also borrow a
 * caller's block, which it must not free or realloc; _own swaps it for a private copy first.
 * Methods that return new text fill a fresh block and leave this string alone, while the
 * appending, trimming and token methods change it in place. Case folding goes through two byte
 * tables, and numbers are converted under a scope that switches the thread to the "C" locale.
 */
#include "IKernel/Types/CString.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CMurmurHash3.h"
#include "IKernel/Types/CUCString.h"

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace Orvane::Engine
{
    namespace
    {
        // Upper-case table: ASCII letters and the Latin-1 lower-case letters (0xF7 excluded) move up.
        constexpr std::array<unsigned char, 256> makeUpperTable()
        {
            std::array<unsigned char, 256> table{};
            for (int i = 0; i < 256; ++i)
            {
                int mapped = i;
                // Each lower-case letter lies 0x20 above its capital, so 0x61 becomes 0x41 and
                // 0xE9 becomes 0xC9.
                if ((i >= 0x61 && i <= 0x7A) || (i >= 0xE0 && i <= 0xF6) || (i >= 0xF8 && i <= 0xFE))
                {
                    mapped = i - 0x20;
                }
                table[i] = static_cast<unsigned char>(mapped);
            }
            return table;
        }

        // Lower-case table: only ASCII letters go down; the high half reuses the upper-case table, so
        // lowered text hashes the same on every machine (name-tag ids depend on it).
        constexpr std::array<unsigned char, 256> makeLowerTable()
        {
            constexpr std::array<unsigned char, 256> upper = makeUpperTable();
            std::array<unsigned char, 256> table{};
            for (int i = 0; i < 256; ++i)
            {
                int mapped = i;
                if (i >= 0x41 && i <= 0x5A)
                {
                    mapped = i + 0x20;
                }
                else if (i >= 0x80)
                {
                    // 0xE9 maps to 0xC9 and 0xC9 stays as it is, so both cases of such a letter
                    // still end up equal.
                    mapped = upper[i];
                }
                table[i] = static_cast<unsigned char>(mapped);
            }
            return table;
        }

        // Constant-initialised, so code run by other static initialisers can already look bytes
        // up.
        constexpr std::array<unsigned char, 256> s_upperTable = makeUpperTable();
        constexpr std::array<unsigned char, 256> s_lowerTable = makeLowerTable();

        // Blocks come from malloc because _free hands them to std::free and the appending methods
        // to std::realloc. A length of 0 skips the copy, so text may then be null, and still gives
        // a one-byte block holding the NUL.
        char* copyBlock(const char* text, int length)
        {
            char* block = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
            if (length > 0)
            {
                std::memcpy(block, text, static_cast<std::size_t>(length));
            }
            block[length] = 0;
            return block;
        }

        // Works on single bytes: tab to carriage return, space, and the Latin-1 next-line (0x85)
        // and no-break space (0xA0).
        bool isWhiteSpace(unsigned char c)
        {
            return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0;
        }

        // The search is bounded by the length, so the terminating NUL never counts as a listed
        // character, and an empty set lists nothing.
        bool isListed(const CString& characters, char c)
        {
            return characters.getLength() > 0 &&
                   std::memchr(characters.getBuffer(), c, static_cast<std::size_t>(characters.getLength())) != nullptr;
        }

        std::uint32_t murmurHash3(const unsigned char* data, std::size_t length, std::uint32_t seed)
        {
            return CMurmurHash3::hashOnce(data, length, seed);
        }

        // Shared by getHash and hashString so that the same bytes hash alike through both; a new
        // value would change every non-empty string's stored hash.
        constexpr std::uint32_t s_hashSeed = 0xbadf00d;
    }

    CString::CString()
        : m_buffer(nullptr)
        , m_length(0)
        , m_utf8(0)
    {
    }

    // Null text leaves the buffer null, while "" gets a one-byte block. Both have length 0, which
    // is what the other methods test for emptiness.
    CString::CString(const char* text, bool utf8)
        : m_buffer(nullptr)
        , m_length(0)
        , m_utf8(utf8 ? 1 : 0)
    {
        if (text != nullptr)
        {
            m_length = static_cast<int>(std::strlen(text));
            m_buffer = copyBlock(text, m_length);
        }
    }

    CString::CString(const char* buffer, int length, bool utf8)
        : m_buffer(nullptr)
        , m_length(0)
        , m_utf8(utf8 ? 1 : 0)
    {
        // A null buffer is accepted with length 0 only. The bytes are copied by count, so the
        // buffer needs no NUL of its own.
        if (length < 0 || (buffer == nullptr && length > 0))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid string buffer or length\n");
        }
        if (buffer != nullptr)
        {
            m_length = length;
            m_buffer = copyBlock(buffer, length);
        }
    }

    // A copy gets its own block even when the other string only borrows its bytes; an empty one
    // gets no block at all.
    CString::CString(const CString& other)
        : m_buffer(nullptr)
        , m_length(other.m_length)
        , m_utf8(other.m_utf8)
    {
        if (m_length > 0)
        {
            m_buffer = copyBlock(other.m_buffer, m_length);
        }
    }

    // The borrowed mark travels with the block, so a moved borrowed string still must not outlive
    // the caller's buffer. The source is left empty with a null buffer, which its destructor can
    // release without effect.
    CString::CString(CString&& other) noexcept
        : m_buffer(other.m_buffer)
        , m_length(other.m_length)
        , m_utf8(other.m_utf8)
        , m_borrowed(other.m_borrowed)
    {
        other.m_buffer = nullptr;
        other.m_length = 0;
        other.m_borrowed = false;
    }

    // Wraps the caller's buffer without copying it. The caller keeps ownership and must keep the
    // buffer alive while this string, or one moved from it, still points there.
    CString CString::_borrow(char* buffer, int length, bool utf8)
    {
        if (buffer == nullptr || length < 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid string buffer or length\n");
        }
        CString result;
        result.m_buffer = buffer;
        result.m_length = length;
        result.m_utf8 = utf8 ? 1 : 0;
        result.m_borrowed = true;
        return result;
    }

    // Must run before any realloc of the buffer, since a borrowed block is not this string's to
    // resize. It does nothing for a string that already owns its block.
    void CString::_own()
    {
        if (m_borrowed)
        {
            m_buffer = copyBlock(m_buffer, m_length);
            m_borrowed = false;
        }
    }

    CString::CString(const CUCString& wide)
        : m_buffer(nullptr)
        , m_length(0)
        , m_utf8(1)
    {
        if (wide.getData() != nullptr)
        {
            // The converted block is adopted rather than copied, so _free will later pass it to
            // std::free. The flag is UTF-8 even when there was no wide text.
            m_buffer = wideToUtf8(wide.getData());
            m_length = m_buffer != nullptr ? static_cast<int>(std::strlen(m_buffer)) : 0;
        }
    }

    namespace
    {
        // Numbers are text in files and on the wire: always the "C" conventions (decimal dot),
        // whatever locale the process or a library has switched to.
        locale_t numberLocale()
        {
            // Created once, on the first call, and shared by every scope afterwards.
            static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
            return locale;
        }

        // Uses uselocale, which switches the calling thread only, so other threads keep their
        // locale. The previous locale is put back on every way out of the block. If the "C" locale
        // could not be created, m_previous stays null and neither switch happens.
        class CNumberLocaleScope
        {
        public:
            CNumberLocaleScope() : m_previous(numberLocale() != nullptr ? uselocale(numberLocale()) : nullptr) {}
            ~CNumberLocaleScope()
            {
                if (m_previous != nullptr)
                {
                    uselocale(m_previous);
                }
            }
            CNumberLocaleScope(const CNumberLocaleScope&) = delete;
            CNumberLocaleScope& operator=(const CNumberLocaleScope&) = delete;

        private:
            locale_t m_previous;
        };

        // Number text: fixed notation, then trailing zeros dropped down to one digit after the point.
        template <typename T>
        void writeNumber(CString& target, const char* format, T value)
        {
            CNumberLocaleScope numberLocaleScope;
            char text[64];
            // Returns the length the whole text needs without its NUL, so a result of 64 or more
            // means this buffer holds only the start of it.
            int length = std::snprintf(text, sizeof(text), format, value);
            if (length < 0)
            {
                target = "";
                return;
            }
            char* buffer = text;
            char* wide = nullptr;
            if (length >= static_cast<int>(sizeof(text)))
            {
                // Huge magnitudes do not fit the usual buffer: write them whole rather than cut.
                wide = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
                std::snprintf(wide, static_cast<std::size_t>(length) + 1, format, value);
                buffer = wide;
            }
            // With "%.8f", 1.5 is first "1.50000000" and ends as "1.5"; 2 stops at "2.0" because
            // the zero after the point is kept.
            while (length > 1 && buffer[length - 1] == '0' && buffer[length - 2] != '.')
            {
                --length;
            }
            buffer[length] = 0;
            // Assigning plain text copies it and clears the UTF-8 flag, so the temporary block can
            // be freed right after.
            target = buffer;
            std::free(wide);
        }
    }

    // The members are set before writeNumber runs because it assigns to this string, which
    // releases the old block. Eight decimals hide the float's rounding tail: 0.1f gives "0.1", but
    // 1e-9 gives "0.0".
    CString::CString(float value)
        : m_buffer(nullptr)
        , m_length(0)
        , m_utf8(0)
    {
        writeNumber(*this, "%.8f", static_cast<double>(value));
    }

    // Fourteen decimals keep more of a small value than the float form does: 1e-9 gives
    // "0.000000001".
    CString::CString(double value)
        : m_buffer(nullptr)
        , m_length(0)
        , m_utf8(0)
    {
        writeNumber(*this, "%.14lf", value);
    }

    CString::~CString()
    {
        _free();
    }

    CString CString::fromUInt(unsigned int value, bool hex)
    {
        // Large enough for any 32-bit value: ten decimal digits or eight hex digits, plus the NUL.
        // Hex is lower case without a prefix, so 255 gives "ff".
        char text[16];
        std::snprintf(text, sizeof(text), hex ? "%x" : "%u", value);
        return CString(text);
    }

    // Empties the string but leaves the UTF-8 flag as it was, so callers that need another flag
    // set it themselves.
    void CString::_free()
    {
        if (!m_borrowed)
        {
            std::free(m_buffer);
        }
        m_borrowed = false;
        m_buffer = nullptr;
        m_length = 0;
    }

    void CString::_assign(const char* text, int length, int utf8)
    {
        // The new block is made before the old one goes, so text may point into this string.
        char* block = copyBlock(text, length);
        if (!m_borrowed)
        {
            std::free(m_buffer);
        }
        m_borrowed = false;
        m_buffer = block;
        m_length = length;
        m_utf8 = utf8;
    }

    CString& CString::operator=(const char* text)
    {
        // Assigning a string's own buffer to it changes nothing, the flag included, whereas other
        // plain text clears the flag. A pointer further into the block goes on to _assign, which
        // copies before it frees.
        if (text != nullptr && text == m_buffer)
        {
            return *this;
        }
        if (text == nullptr)
        {
            _free();
            m_utf8 = 0;
            return *this;
        }
        _assign(text, static_cast<int>(std::strlen(text)), 0);
        return *this;
    }

    CString& CString::operator=(const CString& other)
    {
        if (this == &other)
        {
            return *this;
        }
        // An empty source releases the block instead of allocating one byte, yet its flag is still
        // taken over.
        if (other.m_length == 0)
        {
            _free();
            m_utf8 = other.m_utf8;
            return *this;
        }
        _assign(other.m_buffer, other.m_length, other.m_utf8);
        return *this;
    }

    CString& CString::operator=(CString&& other) noexcept
    {
        if (this == &other)
        {
            return *this;
        }
        // The old block is freed only if owned. The other string's borrowed mark comes along with
        // its block, so ownership stays correct on both sides.
        if (!m_borrowed)
        {
            std::free(m_buffer);
        }
        m_buffer = other.m_buffer;
        m_length = other.m_length;
        m_utf8 = other.m_utf8;
        m_borrowed = other.m_borrowed;
        other.m_buffer = nullptr;
        other.m_length = 0;
        other.m_borrowed = false;
        return *this;
    }

    CString& CString::operator=(const CUCString& wide)
    {
        CString converted(wide);
        *this = static_cast<CString&&>(converted);
        m_utf8 = 1;
        return *this;
    }

    // Null text gives a plain copy. An empty left side takes the text's flag alone; otherwise the
    // result is UTF-8 if either side is.
    CString CString::concat(const char* text, int textFlag) const
    {
        if (text == nullptr)
        {
            return *this;
        }
        if (m_length == 0)
        {
            CString result(text);
            result.m_utf8 = textFlag;
            return result;
        }
        int textLength = static_cast<int>(std::strlen(text));
        CString result;
        result.m_length = m_length + textLength;
        result.m_buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(result.m_length) + 1));
        std::memcpy(result.m_buffer, m_buffer, static_cast<std::size_t>(m_length));
        std::memcpy(result.m_buffer + m_length, text, static_cast<std::size_t>(textLength));
        result.m_buffer[result.m_length] = 0;
        result.m_utf8 = (m_utf8 == 1 || textFlag == 1) ? 1 : 0;
        return result;
    }

    // An empty other string may pass a null buffer here, in which case the result is a copy of
    // this string with its flag.
    CString CString::operator+(const CString& other) const
    {
        return concat(other.m_buffer, other.m_utf8);
    }

    CString CString::operator+(const char* text) const
    {
        if (text == nullptr)
        {
            return *this;
        }
        // Plain text added to an empty string is taken as UTF-8; added to a non-empty one, it
        // leaves that string's flag as it was.
        if (m_length == 0)
        {
            return CString(text, true);
        }
        CString result = concat(text, 0);
        result.m_utf8 = m_utf8;
        return result;
    }

    CString operator+(const char* text, const CString& s)
    {
        CString result = CString(text, true).concat(s.getBuffer(), s.isUTF8() ? 1 : 0);
        // Reached only when text is null or empty, because concat then takes the flag of s alone.
        if (!result.isUTF8())
        {
            // The text part is always taken as UTF-8, even when it was empty.
            CString flagged(result.getBuffer(), true);
            return flagged;
        }
        return result;
    }

    // The sum is built in a separate block before it is assigned, so a string can be added to
    // itself.
    CString& CString::operator+=(const CString& other)
    {
        *this = concat(other.m_buffer, other.m_utf8);
        return *this;
    }

    CString& CString::operator+=(const char* text)
    {
        if (text == nullptr)
        {
            return *this;
        }
        if (m_length == 0)
        {
            _assign(text, static_cast<int>(std::strlen(text)), m_utf8);
            return *this;
        }
        // Measured before the copy, because for text inside this block the copy may overwrite the
        // NUL that ends it.
        int textLength = static_cast<int>(std::strlen(text));
        // Borrowed bytes stay where they are, so text inside them stays valid once the string has its own block.
        _own();
        // The text may lie inside this block, which realloc can move: keep its offset instead.
        bool inside = text >= m_buffer && text <= m_buffer + m_length;
        // For "abc" with text pointing at its "b", the offset is 1 and the text length 2, so the
        // result is "abcbc" even if realloc moves the block.
        std::ptrdiff_t offset = inside ? text - m_buffer : 0;
        m_buffer = static_cast<char*>(std::realloc(m_buffer, static_cast<std::size_t>(m_length + textLength) + 1));
        const char* source = inside ? m_buffer + offset : text;
        std::memmove(m_buffer + m_length, source, static_cast<std::size_t>(textLength));
        m_length += textLength;
        m_buffer[m_length] = 0;
        return *this;
    }

    CString& CString::operator+=(char c)
    {
        // A NUL is ignored, as it would end the text early while still being counted in the
        // length.
        if (c == 0)
        {
            return *this;
        }
        _own();
        // Two extra bytes: the new character and the NUL. For an empty string without a block,
        // realloc acts as malloc.
        m_buffer = static_cast<char*>(std::realloc(m_buffer, static_cast<std::size_t>(m_length) + 2));
        m_buffer[m_length] = c;
        ++m_length;
        m_buffer[m_length] = 0;
        return *this;
    }

    CString CString::repeat(const CString& text, int count)
    {
        if (count <= 0 || text.m_length == 0)
        {
            return CString();
        }
        CString result;
        result.m_length = text.m_length * count;
        result.m_buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(result.m_length) + 1));
        for (int i = 0; i < count; ++i)
        {
            std::memcpy(result.m_buffer + i * text.m_length, text.m_buffer, static_cast<std::size_t>(text.m_length));
        }
        result.m_buffer[result.m_length] = 0;
        result.m_utf8 = text.m_utf8;
        return result;
    }

    // A positive n takes the first n bytes, and n of 0 or less takes the last -n bytes, both
    // limited to the length. For "hello", 2 gives "he", -2 starts at 5 - 2 = 3 and gives "lo", and
    // 0 gives an empty string.
    CString CString::left(int n) const
    {
        CString result;
        result.m_utf8 = m_utf8;
        if (m_length == 0)
        {
            return result;
        }
        int start = 0;
        int count = 0;
        if (n >= 1)
        {
            count = n < m_length ? n : m_length;
        }
        else
        {
            start = m_length + n > 0 ? m_length + n : 0;
            count = m_length - start;
        }
        result.m_buffer = copyBlock(m_buffer + start, count);
        result.m_length = count;
        return result;
    }

    // Both ends are inclusive: 1 to 3 of "hello" is "ell". Bounds are checked first, so an end at
    // or past the length raises, while an end before the start gives an empty string.
    CString CString::substring(int start, int end) const
    {
        if (start < 0 || end >= m_length)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Argument is not in string range\n");
        }
        CString result;
        result.m_utf8 = m_utf8;
        if (m_length == 0 || end < start)
        {
            return result;
        }
        result.m_length = end - start + 1;
        result.m_buffer = copyBlock(m_buffer + start, result.m_length);
        return result;
    }

    CString CString::toLower() const
    {
        CString result;
        result.m_utf8 = m_utf8;
        if (m_length == 0)
        {
            return result;
        }
        result.m_buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(m_length) + 1));
        lowerBytes(result.m_buffer, m_buffer, m_length);
        result.m_buffer[m_length] = 0;
        result.m_length = m_length;
        return result;
    }

    // Compares bytes through the upper-case table and returns the first matching offset at or
    // after start, or -1. An empty pattern is never found, which also keeps the loops in replace
    // from standing still.
    int CString::findNoCase(const CString& pattern, int start) const
    {
        if (m_length == 0 || pattern.m_length == 0 || start >= m_length || pattern.m_length > m_length)
        {
            return -1;
        }
        // A negative start would read before the block.
        if (start < 0)
        {
            start = 0;
        }
        // Candidates beyond length - pattern length would run into the terminating NUL and fail there.
        int last = m_length - pattern.m_length;
        for (int i = start; i <= last; ++i)
        {
            int k = 0;
            while (k < pattern.m_length && s_upperTable[static_cast<unsigned char>(m_buffer[i + k])] ==
                                               s_upperTable[static_cast<unsigned char>(pattern.m_buffer[k])])
            {
                ++k;
            }
            if (k == pattern.m_length)
            {
                return i;
            }
        }
        return -1;
    }

    CString CString::replace(const CString& what, const CString& with) const
    {
        if (m_length == 0 || what.m_length == 0)
        {
            return *this;
        }
        // The first pass only counts the matches, so the result can be allocated at its exact
        // size. Matches ignore case and do not overlap, as each search resumes after the previous
        // match.
        int count = 0;
        for (int at = findNoCase(what, 0); at >= 0; at = findNoCase(what, at + what.m_length))
        {
            ++count;
        }
        if (count == 0)
        {
            return *this;
        }
        CString result;
        // Replacing "x" by "--" in "aXbx" finds 2 matches, so the length is 4 + 2 * (2 - 1) = 6,
        // for "a--b--".
        result.m_length = m_length + count * (with.m_length - what.m_length);
        result.m_buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(result.m_length) + 1));
        bool ownPieces = false;
        int written = 0;
        int previous = 0;
        for (int at = findNoCase(what, 0); at >= 0; at = findNoCase(what, at + what.m_length))
        {
            std::memcpy(result.m_buffer + written, m_buffer + previous, static_cast<std::size_t>(at - previous));
            ownPieces = ownPieces || at > previous;
            written += at - previous;
            if (with.m_length > 0)
            {
                std::memcpy(result.m_buffer + written, with.m_buffer, static_cast<std::size_t>(with.m_length));
                written += with.m_length;
            }
            previous = at + what.m_length;
        }
        // Copies what follows the last match, which may be nothing.
        std::memcpy(result.m_buffer + written, m_buffer + previous, static_cast<std::size_t>(m_length - previous));
        ownPieces = ownPieces || m_length > previous;
        result.m_buffer[result.m_length] = 0;
        // Flagged when any non-empty piece is: pieces of this string carry its flag, the replacement its own.
        if (result.m_length == 0)
        {
            result.m_utf8 = m_utf8;
        }
        else
        {
            bool flagged = (ownPieces && m_utf8 == 1) || (with.m_length > 0 && with.m_utf8 == 1);
            result.m_utf8 = flagged ? 1 : 0;
        }
        return result;
    }

    CString& CString::trim()
    {
        if (m_length == 0)
        {
            return *this;
        }
        while (m_length > 0 && isWhiteSpace(static_cast<unsigned char>(m_buffer[m_length - 1])))
        {
            --m_length;
        }
        m_buffer[m_length] = 0;
        // Text made only of white space ends here, so the scan below needs no length check: at
        // least one other byte remains to stop it.
        if (m_length == 0)
        {
            _free();
            return *this;
        }
        int first = 0;
        while (isWhiteSpace(static_cast<unsigned char>(m_buffer[first])))
        {
            ++first;
        }
        if (first > 0)
        {
            // The extra byte moves the NUL along with the text.
            std::memmove(m_buffer, m_buffer + first, static_cast<std::size_t>(m_length - first) + 1);
            m_length -= first;
        }
        return *this;
    }

    CString& CString::trim(const CString& characters)
    {
        if (m_length == 0 || characters.m_length == 0)
        {
            return *this;
        }
        while (m_length > 0 && isListed(characters, m_buffer[m_length - 1]))
        {
            --m_length;
        }
        m_buffer[m_length] = 0;
        int first = 0;
        // Unlike the other trim, this scan needs the length check, because the text may have been
        // emptied by the loop above.
        while (first < m_length && isListed(characters, m_buffer[first]))
        {
            ++first;
        }
        if (first > 0)
        {
            std::memmove(m_buffer, m_buffer + first, static_cast<std::size_t>(m_length - first) + 1);
            m_length -= first;
        }
        return *this;
    }

    // Cuts the next token off the front and returns whether a delimiter followed it. With "a,b"
    // and ",", the first call gives "a", returns true and leaves "b"; the second gives "b",
    // returns false and leaves nothing. A false result can therefore still carry the last token.
    bool CString::popToken(const CString& delimiters, CString& token)
    {
        if (m_length == 0)
        {
            CString empty;
            empty.m_utf8 = m_utf8;
            token = static_cast<CString&&>(empty);
            return false;
        }
        int searchFrom = 0;
        // Delimiters at the very front do not end a token but stay in it: ",,a,b" gives ",,a" and
        // leaves "b".
        while (searchFrom < m_length && isListed(delimiters, m_buffer[searchFrom]))
        {
            ++searchFrom;
        }
        int delimiter = -1;
        for (int i = searchFrom; i < m_length; ++i)
        {
            if (isListed(delimiters, m_buffer[i]))
            {
                delimiter = i;
                break;
            }
        }
        if (delimiter < 0)
        {
            // Copied rather than moved, so the token owns its bytes even when this string borrowed
            // them.
            CString last(*this);
            _free();
            token = static_cast<CString&&>(last);
            return false;
        }
        CString piece;
        piece.m_utf8 = m_utf8;
        piece.m_length = delimiter;
        piece.m_buffer = copyBlock(m_buffer, delimiter);
        // Moves the m_length - delimiter - 1 bytes after the delimiter, plus the NUL.
        std::memmove(m_buffer, m_buffer + delimiter + 1, static_cast<std::size_t>(m_length - delimiter));
        m_length -= delimiter + 1;
        token = static_cast<CString&&>(piece);
        return true;
    }

    // Splits at line feeds and drops one carriage return before each, so "a\r\n\nb" gives "a", ""
    // and "b". The lines are copies flagged as UTF-8, and null text gives no lines.
    CArray<CString> CString::splitLines(const char* text)
    {
        CArray<CString> lines;
        if (text == nullptr)
        {
            return lines;
        }
        const char* lineStart = text;
        const char* p = text;
        for (; *p != 0; ++p)
        {
            if (*p != '\n')
            {
                continue;
            }
            int length = static_cast<int>(p - lineStart);
            if (length > 0 && p[-1] == '\r')
            {
                --length;
            }
            CString line;
            line.m_utf8 = 1;
            line.m_length = length;
            line.m_buffer = copyBlock(lineStart, length);
            lines.add(static_cast<CString&&>(line));
            lineStart = p + 1;
        }
        // Text after the last line feed is a line too, but a closing line feed adds no empty one.
        if (p > lineStart)
        {
            lines.add(CString(lineStart, true));
        }
        return lines;
    }

    // Replaces the text and leaves the UTF-8 flag alone. A null format, a formatting error or an
    // empty result leaves the string without a block.
    CString& CString::format(const char* format, ...)
    {
        // The old block is released only after the new text is made, so arguments may point into it.
        char* block = nullptr;
        int length = 0;
        if (format != nullptr)
        {
            va_list arguments;
            va_start(arguments, format);
            // The measuring call uses up its argument list, so it works on a copy and the original
            // is left for the real write.
            va_list measure;
            va_copy(measure, arguments);
            int needed = std::vsnprintf(nullptr, 0, format, measure);
            va_end(measure);
            if (needed > 0)
            {
                block = static_cast<char*>(std::malloc(static_cast<std::size_t>(needed) + 2));
                std::vsnprintf(block, static_cast<std::size_t>(needed) + 1, format, arguments);
                length = needed;
            }
            va_end(arguments);
        }
        if (!m_borrowed)
        {
            std::free(m_buffer);
        }
        m_borrowed = false;
        m_buffer = block;
        m_length = length;
        return *this;
    }

    // Formats straight into the current block, reusing its room. Unlike format, it writes over the
    // old text at once, so arguments must not point into this string. The returned pointer holds
    // until the string next changes its block.
    char* CString::formatInPlace(const char* format, ...)
    {
        _own();
        // Inside this method m_length stands for the room without the NUL, so an empty string
        // starts with 16 bytes and a length of 15.
        if (m_length == 0)
        {
            m_buffer = static_cast<char*>(std::realloc(m_buffer, 16));
            m_length = 15;
        }
        if (format == nullptr)
        {
            m_buffer[0] = 0;
            m_length = 0;
            return m_buffer;
        }
        // Each pass restarts the argument list, since the previous write used it up.
        for (;;)
        {
            va_list arguments;
            va_start(arguments, format);
            int written = std::vsnprintf(m_buffer, static_cast<std::size_t>(m_length) + 1, format, arguments);
            va_end(arguments);
            if (written < 0)
            {
                m_buffer[0] = 0;
                m_length = 0;
                break;
            }
            if (written <= m_length)
            {
                m_length = written;
                break;
            }
            // Doubles the block and keeps it one byte larger than m_length: 16 bytes with length
            // 15 become 32 bytes with length 31.
            m_buffer = static_cast<char*>(std::realloc(m_buffer, 2 * static_cast<std::size_t>(m_length) + 2));
            m_length = 2 * m_length + 1;
        }
        return m_buffer;
    }

    // Accepts "true" and "false" in any case; other text counts as true when it starts with a
    // non-zero integer. So "12" is true, while "0" and "yes" are false.
    bool CString::toBool() const
    {
        if (m_length == 0)
        {
            return false;
        }
        CString lowered = toLower();
        if (lowered == "true")
        {
            return true;
        }
        if (lowered == "false")
        {
            return false;
        }
        return std::atoi(m_buffer) != 0;
    }

    double CString::toDouble() const
    {
        if (m_length == 0)
        {
            return 0.0;
        }
        // Makes the point the decimal mark whatever the thread's locale, so "1.5" reads as 1.5 and
        // "1,5" stops at the comma and gives 1.
        CNumberLocaleScope numberLocaleScope;
        return std::atof(m_buffer);
    }

    // Never returns null. For a string without a block it returns a literal, which must be neither
    // written to nor freed.
    const char* CString::getBuffer() const
    {
        return m_buffer != nullptr ? m_buffer : "";
    }

    // Null text equals an empty string. The UTF-8 flag takes no part in either comparison.
    bool CString::operator==(const char* text) const
    {
        const char* mine = getBuffer();
        return std::strcmp(mine, text != nullptr ? text : "") == 0;
    }

    bool CString::operator==(const CString& other) const
    {
        return m_length == other.m_length &&
               (m_length == 0 || std::memcmp(m_buffer, other.m_buffer, static_cast<std::size_t>(m_length)) == 0);
    }

    // Hashes the bytes alone, so strings that compare equal hash alike whatever their flags; an
    // empty string gives 0.
    unsigned int CString::getHash() const
    {
        if (m_length == 0)
        {
            return 0;
        }
        return murmurHash3(reinterpret_cast<const unsigned char*>(m_buffer), static_cast<std::size_t>(m_length),
                           s_hashSeed);
    }

    // Gives the same value as getHash for the same text, so a literal can be matched against a
    // string's hash without building a string.
    unsigned int hashString(const char* text)
    {
        if (text == nullptr || *text == 0)
        {
            return 0;
        }
        return murmurHash3(reinterpret_cast<const unsigned char*>(text), std::strlen(text), s_hashSeed);
    }

    // Built on the first call and kept until the program ends, so the reference can be held.
    const CString& CString::getEmpty()
    {
        static const CString empty("");
        return empty;
    }

    const CString& CString::getEmptyUTF8()
    {
        static const CString empty("", true);
        return empty;
    }

    unsigned char CString::toUpperByte(unsigned char c)
    {
        return s_upperTable[c];
    }

    unsigned char CString::toLowerByte(unsigned char c)
    {
        return s_lowerTable[c];
    }

    // Reads each byte before writing the same position, so source and destination may be one
    // buffer. It adds no NUL; toLower does that itself.
    void CString::lowerBytes(char* destination, const char* source, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            destination[i] = static_cast<char>(s_lowerTable[static_cast<unsigned char>(source[i])]);
        }
    }
}
