/*
 * Converts text between UTF-8 and UTF-16 and implements the wide string that owns such a UTF-16
 * block. Both directions decode one code point at a time and run twice over the input, first to
 * measure and then to write, so a block is allocated once at its exact size. The string's block
 * always comes from malloc or realloc, since the destructor and _take release it with free. An
 * empty string may hold no block or one with just a terminator, so the length decides emptiness,
 * not the pointer.
 */
#include "IKernel/Types/CUCString.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CString.h"

#include <cstdlib>
#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        constexpr char32_t s_replacement = 0xFFFD;

        bool isContinuation(unsigned char c)
        {
            return (c & 0xC0) == 0x80;
        }

        // Decodes one code point at text[i] and advances i past it. An ill-formed sequence gives U+FFFD
        // and advances past its longest valid start only, so the byte that broke it (a NUL included) is
        // looked at again and nothing past the terminator is ever read.
        char32_t decodeUtf8(const unsigned char* text, std::size_t& i)
        {
            // The caller must have checked that this byte is not the terminator, because it is
            // consumed before it is examined; both loops that decode stop on zero first.
            unsigned char lead = text[i++];
            if (lead < 0x80)
            {
                return lead;
            }
            int more = 0;
            char32_t value = 0;
            // These bounds apply to the first continuation byte only; later ones may be anything
            // from 0x80 to 0xBF.
            unsigned char low = 0x80;
            unsigned char high = 0xBF;
            if (lead >= 0xC2 && lead <= 0xDF)
            {
                more = 1;
                value = lead & 0x1F;
            }
            else if (lead >= 0xE0 && lead <= 0xEF)
            {
                more = 2;
                value = lead & 0x0F;
                // For example, E0 80 is refused because E0 needs at least A0 next: smaller values
                // would fit in two bytes.
                low = lead == 0xE0 ? 0xA0 : 0x80;  // overlong forms
                high = lead == 0xED ? 0x9F : 0xBF; // surrogates
            }
            else if (lead >= 0xF0 && lead <= 0xF4)
            {
                more = 3;
                value = lead & 0x07;
                low = lead == 0xF0 ? 0x90 : 0x80;  // overlong forms
                high = lead == 0xF4 ? 0x8F : 0xBF; // beyond U+10FFFF
            }
            else
            {
                return s_replacement; // stray continuation byte, 0xC0, 0xC1 or 0xF5-0xFF
            }
            for (int k = 0; k < more; ++k)
            {
                // A terminator fails either test, so a sequence cut off by the end of the text
                // returns here with i still on the zero.
                unsigned char c = text[i];
                if (k == 0 ? (c < low || c > high) : !isContinuation(c))
                {
                    return s_replacement;
                }
                // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC,
                // the euro sign.
                value = (value << 6) | (c & 0x3F);
                ++i;
            }
            return value;
        }

        // Decodes one code point of UTF-16 text at text[i] and advances i; unpaired surrogates give U+FFFD.
        char32_t decodeUtf16(const char16_t* text, std::size_t& i)
        {
            char32_t unit = text[i++];
            if (unit >= 0xD800 && unit <= 0xDBFF)
            {
                // Reading one unit ahead stays inside the text, as the unit after a high surrogate
                // is at worst the terminator, which is no low surrogate and is left for the
                // caller's loop.
                char32_t next = text[i];
                if (next >= 0xDC00 && next <= 0xDFFF)
                {
                    ++i;
                    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    return 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                }
                return s_replacement;
            }
            if (unit >= 0xDC00 && unit <= 0xDFFF)
            {
                return s_replacement;
            }
            return unit;
        }

        std::size_t wideLength(const char16_t* text)
        {
            std::size_t length = 0;
            while (text[length] != 0)
            {
                ++length;
            }
            return length;
        }

        // Copies exactly length units and adds its own zero, so the source needs no terminator at
        // that point; substring relies on this to cut from the middle of a block. The caller owns
        // the result.
        char16_t* copyUnits(const char16_t* text, std::size_t length)
        {
            char16_t* block = static_cast<char16_t*>(std::malloc((length + 1) * sizeof(char16_t)));
            if (length > 0)
            {
                std::memcpy(block, text, length * sizeof(char16_t));
            }
            block[length] = 0;
            return block;
        }
    }

    char* wideToUtf8(const char16_t* text)
    {
        if (text == nullptr)
        {
            return nullptr;
        }
        // Starts at 1 for the terminator. The size classes here must match the branches of the
        // writing loop below, or the block would be too small; a replaced surrogate counts as
        // three bytes.
        std::size_t bytes = 1;
        for (std::size_t i = 0; text[i] != 0;)
        {
            char32_t c = decodeUtf16(text, i);
            bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        }
        char* result = static_cast<char*>(std::malloc(bytes));
        std::size_t out = 0;
        for (std::size_t i = 0; text[i] != 0;)
        {
            char32_t c = decodeUtf16(text, i);
            if (c < 0x80)
            {
                result[out++] = static_cast<char>(c);
            }
            else if (c < 0x800)
            {
                result[out++] = static_cast<char>(0xC0 | (c >> 6));
                result[out++] = static_cast<char>(0x80 | (c & 0x3F));
            }
            else if (c < 0x10000)
            {
                // U+20AC is split into 4, 6 and 6 bits: 0x2, 0x02 and 0x2C, written as E2 82 AC.
                result[out++] = static_cast<char>(0xE0 | (c >> 12));
                result[out++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                result[out++] = static_cast<char>(0x80 | (c & 0x3F));
            }
            else
            {
                result[out++] = static_cast<char>(0xF0 | (c >> 18));
                result[out++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                result[out++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                result[out++] = static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        result[out] = 0;
        return result;
    }

    std::size_t utf8ToUtf16(const char* text, char16_t* output)
    {
        // Zero is returned for null only; an empty text gives 1, for its terminator.
        if (text == nullptr)
        {
            return 0;
        }
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
        std::size_t units = 0;
        for (std::size_t i = 0; bytes[i] != 0;)
        {
            char32_t c = decodeUtf8(bytes, i);
            if (c >= 0x10000)
            {
                if (output != nullptr)
                {
                    // The 20 bits left after subtracting 0x10000 are halved: 0x1F600 leaves
                    // 0xF600, whose upper ten bits 0x3D give D83D and lower ten bits 0x200 give
                    // DE00.
                    output[units] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                    output[units + 1] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
                }
                units += 2;
            }
            else
            {
                if (output != nullptr)
                {
                    output[units] = static_cast<char16_t>(c);
                }
                ++units;
            }
        }
        if (output != nullptr)
        {
            output[units] = 0;
        }
        return units + 1;
    }

    char16_t* utf8ToWide(const char* text)
    {
        if (text == nullptr)
        {
            return nullptr;
        }
        // The measuring call already counts the terminator, so the block needs no extra unit.
        std::size_t units = utf8ToUtf16(text, nullptr);
        char16_t* result = static_cast<char16_t*>(std::malloc(units * sizeof(char16_t)));
        if (result == nullptr)
        {
            return nullptr;
        }
        utf8ToUtf16(text, result);
        return result;
    }

    CUCString::CUCString()
        : m_data(nullptr)
        , m_length(0)
    {
    }

    CUCString::CUCString(const char16_t* text)
        : m_data(nullptr)
        , m_length(0)
    {
        if (text != nullptr)
        {
            std::size_t length = wideLength(text);
            m_data = copyUnits(text, length);
            m_length = static_cast<int>(length);
        }
    }

    CUCString::CUCString(const CString& text)
        : m_data(nullptr)
        , m_length(0)
    {
        if (text.getLength() == 0)
        {
            return;
        }
        if (text.isUTF8())
        {
            // The length is measured anew from the decoded units, because it differs from the byte
            // count: two bytes C3 A9 become one unit, E9.
            _take(utf8ToWide(text.getBuffer()));
            return;
        }
        // Single-byte text: each byte is the code unit of the same value (Latin-1).
        std::size_t length = static_cast<std::size_t>(text.getLength());
        m_data = static_cast<char16_t*>(std::malloc((length + 1) * sizeof(char16_t)));
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.getBuffer());
        for (std::size_t i = 0; i < length; ++i)
        {
            m_data[i] = bytes[i];
        }
        m_data[length] = 0;
        m_length = text.getLength();
    }

    CUCString::CUCString(const CUCString& other)
        : m_data(nullptr)
        , m_length(0)
    {
        // An empty source leaves this string without a block, even if the source holds one with a
        // lone terminator.
        if (other.m_length > 0)
        {
            m_data = copyUnits(other.m_data, static_cast<std::size_t>(other.m_length));
            m_length = other.m_length;
        }
    }

    CUCString::CUCString(CUCString&& other) noexcept
        : m_data(other.m_data)
        , m_length(other.m_length)
    {
        other.m_data = nullptr;
        other.m_length = 0;
    }

    CUCString::~CUCString()
    {
        std::free(m_data);
    }

    // Releases the current block and takes ownership of data, which must be null or a malloc block
    // other than the current one. The length is counted up to the first zero unit, so data must be
    // terminated.
    void CUCString::_take(char16_t* data)
    {
        std::free(m_data);
        m_data = data;
        m_length = data != nullptr ? static_cast<int>(wideLength(data)) : 0;
    }

    CUCString& CUCString::operator=(const char16_t* text)
    {
        // The string's own start already is the wanted text, so the copy can be skipped.
        if (text != nullptr && text == m_data)
        {
            return *this;
        }
        // Copy before freeing: the text may lie inside this string's block.
        _take(text != nullptr ? copyUnits(text, wideLength(text)) : nullptr);
        return *this;
    }

    CUCString& CUCString::operator=(const CUCString& other)
    {
        if (this != &other)
        {
            _take(other.m_length > 0 ? copyUnits(other.m_data, static_cast<std::size_t>(other.m_length)) : nullptr);
        }
        return *this;
    }

    CUCString& CUCString::operator=(CUCString&& other) noexcept
    {
        // Without this check a self-move would free the block and then leave the string empty.
        if (this != &other)
        {
            std::free(m_data);
            m_data = other.m_data;
            m_length = other.m_length;
            other.m_data = nullptr;
            other.m_length = 0;
        }
        return *this;
    }

    CUCString& CUCString::assignUtf8(const CString& text)
    {
        _take(text.getLength() > 0 ? utf8ToWide(text.getBuffer()) : nullptr);
        return *this;
    }

    CUCString CUCString::operator+(const char16_t* text) const
    {
        // The copy keeps this string unchanged; append then enlarges the copy's block.
        CUCString result(*this);
        result.append(text);
        return result;
    }

    CUCString& CUCString::append(const char16_t* text)
    {
        if (text == nullptr)
        {
            return *this;
        }
        // An empty string takes a plain copy, which also keeps the null block away from the
        // pointer comparison and arithmetic below.
        if (m_length == 0)
        {
            _take(copyUnits(text, wideLength(text)));
            return *this;
        }
        // Measured before realloc, after which a text inside the old block could no longer be read
        // through its old pointer.
        std::size_t added = wideLength(text);
        // The text may lie inside this block, which realloc can move: keep its offset instead.
        bool inside = text >= m_data && text <= m_data + m_length;
        std::ptrdiff_t offset = inside ? text - m_data : 0;
        std::size_t total = static_cast<std::size_t>(m_length) + added;
        m_data = static_cast<char16_t*>(std::realloc(m_data, (total + 1) * sizeof(char16_t)));
        // Appending "b" from inside "ab" has offset 1 and total 3: the unit is read again from the
        // new block and lands at index 2, giving "abb". The terminator is written last, since the
        // copy overwrites the old one.
        const char16_t* source = inside ? m_data + offset : text;
        std::memmove(m_data + m_length, source, added * sizeof(char16_t));
        m_data[total] = 0;
        m_length = static_cast<int>(total);
        return *this;
    }

    CUCString CUCString::substring(int start, int end) const
    {
        // Only a negative start or an end at or beyond the length is refused. An end before the
        // start is accepted and gives an empty string, so 0..-1 works even on an empty one.
        if (start < 0 || end >= m_length)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Argument is not in string range\n");
        }
        CUCString result;
        if (m_length == 0 || end < start)
        {
            return result;
        }
        // The end is inclusive, hence the + 1: 1..2 of "abcd" has length 2 and gives "bc".
        result.m_length = end - start + 1;
        result.m_data = copyUnits(m_data + start, static_cast<std::size_t>(result.m_length));
        return result;
    }

    bool CUCString::operator==(const CUCString& other) const
    {
        // Lengths are compared first, so memcmp stays within both blocks and is not called with
        // the null pointer of an empty string. Equality is by code unit: no case folding or
        // normalization.
        return m_length == other.m_length &&
               (m_length == 0 ||
                std::memcmp(m_data, other.m_data, static_cast<std::size_t>(m_length) * sizeof(char16_t)) == 0);
    }

    bool CUCString::operator==(const char16_t* text) const
    {
        // A null pointer counts as empty text, as it does in the constructor.
        if (text == nullptr)
        {
            return m_length == 0;
        }
        std::size_t length = wideLength(text);
        return length == static_cast<std::size_t>(m_length) &&
               (length == 0 || std::memcmp(m_data, text, length * sizeof(char16_t)) == 0);
    }

    const CUCString& CUCString::getEmpty()
    {
        // Built on the first call and shared from then on, so callers can keep the reference.
        static const CUCString empty;
        return empty;
    }
}
