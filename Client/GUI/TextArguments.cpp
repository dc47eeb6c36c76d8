/*
 * Stateless helpers that prepare localised text for display: one looks an id up, one fills its
 * numbered placeholders, one trims a text to a byte budget. All offsets count bytes, not
 * characters.
 */
#include "Client/GUI/TextArguments.h"

#include "IEngine/CApplication.h"
#include "IKernel/Resources/CStringTable.h"
#include "IKernel/Types/CNameTag.h"

#include <algorithm>

using namespace Orvane::Engine;

namespace
{
    const CString C_PLACEHOLDER_START("$(Arg");

    CString slice(const CString& text, int start, int end)
    {
        return CString(text.getBuffer() + start, end - start, text.isUTF8());
    }
} // namespace

// Copies the text piece by piece around each placeholder. For "Hold $(Arg1) now" the match is at
// 5, the digit loop stops at 11, the argument is added and copying resumes at 12. Only the source
// text is searched, so a placeholder inside the argument stays as it is.
CString substituteTextArguments(const CString& text, const CString& argument)
{
    CString result;
    const char* bytes = text.getBuffer();
    const int length = text.getLength();
    int copied = 0;
    for (int found = text.findNoCase(C_PLACEHOLDER_START, copied); found >= 0;
         found = text.findNoCase(C_PLACEHOLDER_START, copied))
    {
        result += slice(text, copied, found);
        int i = found + C_PLACEHOLDER_START.getLength();
        long long number = 0;
        for (; i < length && bytes[i] >= '0' && bytes[i] <= '9'; ++i)
        {
            // Only whether it is 1 matters: a long run of digits stays above it.
            number = std::min(number * 10 + (bytes[i] - '0'), 10LL);
        }
        while (i < length && bytes[i] != ')')
        {
            ++i;
        }
        if (number == 1)
        {
            result += argument;
        }
        copied = i < length ? i + 1 : i;
    }
    result += slice(text, copied, length);
    return result;
}

CString localizedText(const CApplication* application, const char* id)
{
    const CStringTable* table = application != nullptr && application->m_stringTable != nullptr
                                    ? application->m_stringTable.get()
                                    : CStringTable::getDefault();
    return table != nullptr ? table->lookup(CNameTag(id).getID()) : CString();
}

CString limitTextBytes(const CString& text, std::size_t maxBytes)
{
    if (static_cast<std::size_t>(text.getLength()) <= maxBytes)
    {
        return text;
    }
    const char* bytes = text.getBuffer();
    // The text is longer than maxBytes here, so bytes[end] can be read. With "aé" (3 bytes) and a
    // limit of 2, byte 2 is a continuation byte, end drops to 1 and "a" remains.
    std::size_t end = maxBytes;
    // Continuation bytes (10xxxxxx) belong to the character before them.
    while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
    {
        --end;
    }
    return CString(bytes, static_cast<int>(end), text.isUTF8());
}
