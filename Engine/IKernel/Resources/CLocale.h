#pragma once

#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    // The process's C locale and the user's language as an index into the fixed language table.
    class CLocale
    {
    public:
        // Sets the C runtime's locale for all categories to the user's default.
        static void initialize();
        // The row of the user's language (from LC_ALL, LC_MESSAGES or LANG); English when the table
        // lacks it, with a message the first time.
        static int getUserLanguage();
        static const char* getLanguageName(int index);
        static std::uint32_t getLanguageID(int index);
        static std::uint32_t getLanguageCount();
        // The row whose name equals the text without regard to case; -1 for none or an empty text.
        static int findLanguage(const CString& name);
        // The row a localisation falls back to: a regional name's language ("fr-CA" -> "fr"), else
        // English; -1 for English itself and for rows out of range.
        static int getParentIndex(int index);
        // The user's culture name in the table's form ("de-DE"), empty when none is set.
        static CString getUserCulture();
    };
} // namespace Orvane::Engine
