/*
 * Holds UTF-16 text in a malloc block that assignUtf8 reuses as long as the new text fits. The
 * length leaves the terminator out while the capacity counts it, so a block made for "abc" has
 * length 3 and capacity 4. Copies are sized by the source's length, not by its capacity.
 */
#include "IKernel/Types/CUtf16String.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CUCString.h"

#include <cstdlib>
#include <cstring>

namespace Orvane::Engine
{
    CUtf16String::CUtf16String()
        : m_data(nullptr)
        , m_length(0)
        , m_capacity(0)
    {
    }

    CUtf16String::CUtf16String(const char16_t* text)
        : m_data(nullptr)
        , m_length(0)
        , m_capacity(0)
    {
        if (text != nullptr)
        {
            std::uint64_t length = 0;
            while (text[length] != 0)
            {
                ++length;
            }
            _copyFrom(text, length);
        }
    }

    CUtf16String::CUtf16String(const CUtf16String& other)
        : m_data(nullptr)
        , m_length(0)
        , m_capacity(0)
    {
        _copyFrom(other.m_data, other.m_length);
    }

    CUtf16String& CUtf16String::operator=(const CUtf16String& other)
    {
        if (this != &other)
        {
            std::free(m_data);
            // All three members are reset first because _copyFrom returns without touching them
            // when the source is empty.
            m_data = nullptr;
            m_length = 0;
            m_capacity = 0;
            _copyFrom(other.m_data, other.m_length);
        }
        return *this;
    }

    CUtf16String::~CUtf16String()
    {
        std::free(m_data);
    }

    // Overwrites m_data without freeing it, so callers must arrive with no block owned.
    void CUtf16String::_copyFrom(const char16_t* text, std::uint64_t length)
    {
        if (text == nullptr || length == 0)
        {
            return;
        }
        m_data = static_cast<char16_t*>(std::malloc((length + 1) * sizeof(char16_t)));
        std::memcpy(m_data, text, length * sizeof(char16_t));
        m_data[length] = 0;
        m_length = length;
        m_capacity = length + 1;
    }

    void CUtf16String::assignUtf8(const char* text)
    {
        if (text == nullptr || *text == 0)
        {
            m_length = 0;
            return;
        }
        std::uint64_t needed = utf8ToUtf16(text, nullptr);
        if (needed == 0)
        {
            m_length = 0;
            return;
        }
        // The old text is not needed, so a block that is too small is freed and replaced rather
        // than resized; needed includes the terminator, as the capacity does.
        if (m_capacity < needed)
        {
            std::free(m_data);
            m_data = static_cast<char16_t*>(std::malloc(needed * sizeof(char16_t)));
            m_capacity = needed;
        }
        utf8ToUtf16(text, m_data);
        m_length = needed - 1;
    }

    char16_t CUtf16String::get(std::uint64_t index) const
    {
        // The index is unsigned, so a negative argument turns into a huge value and is refused
        // too.
        if (index >= m_length)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid index.");
        }
        return m_data[index];
    }
}
