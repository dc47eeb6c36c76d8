/*
 * Finds a list entry by its exact name and overwrites its value, or appends a new heap entry, so
 * repeated calls with one name keep a single entry.
 */
#include "IKernel/Types/SNamedValue.h"

#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        // A string made from a null text holds no block, and hands out the shared empty C string.
        bool holdsNoBlock(const CString& text)
        {
            // The buffer is compared by address, so this only tells a null-made name from an empty
            // one.
            static const CString s_unset;
            return text.getLength() == 0 && text.getBuffer() == s_unset.getBuffer();
        }

        bool matches(const CString& entryName, const char* name)
        {
            if (name == nullptr)
            {
                return holdsNoBlock(entryName);
            }
            // strcmp stops at the first zero byte, so the lengths must agree too: a three-byte
            // name "A\0B" would otherwise match "A".
            return !holdsNoBlock(entryName) && std::strcmp(entryName.getBuffer(), name) == 0 &&
                   static_cast<std::size_t>(entryName.getLength()) == std::strlen(name);
        }
    }

    void setNamedValue(CArray<SNamedValue*>& list, const char* name, const CString& value)
    {
        for (std::uint64_t i = 0; i < list.getSize(); ++i)
        {
            if (matches(list[i]->name, name))
            {
                list[i]->value = value;
                return;
            }
        }
        SNamedValue* entry = new SNamedValue;
        entry->name = name;
        entry->value = value;
        list.add(entry);
    }
}
