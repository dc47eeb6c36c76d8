/*
 * Chooses the string tables and the character set for the application. English from the "en"
 * folder goes into a default table first, which then becomes the parent of the table for the
 * chosen language. That language comes from the configuration, or from the user's system when none
 * is recognised, and is widened step by step until a folder for it exists. A table that fails to
 * load is logged and start-up goes on.
 */
#include "IEngine/CApplication.h"

#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CLocale.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CFileUtils.h"

#include <strings.h>

namespace Orvane::Engine
{
    namespace
    {
        struct SCharSet
        {
            const char* name;
            std::int32_t code;
        };

        // Searched in this order; "Hangeul" and "Hangul" are one set.
        constexpr SCharSet CharSets[] = {
            {"Ansi", 0},        {"Default", 1},   {"Symbol", 2},      {"ShiftJis", 128},    {"Hangeul", 129},
            {"Hangul", 129},    {"GB2312", 134},  {"ChineseBig5", 136}, {"OEM", 255},        {"Johab", 130},
            {"Hebrew", 177},    {"Arabic", 178},  {"Greek", 161},     {"Turkish", 162},     {"Vietnamese", 163},
            {"Thai", 222},      {"EastEurope", 238}, {"Russian", 204}, {"Mac", 77},          {"Baltic", 186},
        };

        // Ignores case, so "greek" finds code 161. An empty or unknown name gives null.
        const SCharSet* findCharSetEntry(const CString& name)
        {
            for (const SCharSet& set : CharSets)
            {
                if (!name.isEmpty() && strcasecmp(set.name, name.getBuffer()) == 0)
                {
                    return &set;
                }
            }
            return nullptr;
        }

        CString childText(CXMLNode* node, const char* name)
        {
            if (node == nullptr)
            {
                return CString();
            }
            CXMLNode* child = node->getChild(name);
            return child != nullptr ? child->getValue() : CString();
        }

        bool loadTable(CStringTable* table, const CString& folder)
        {
            const CString base = CString("$Dev/Localization/") + folder + "/";
            return table->loadCSV(base + "Strings.csv", ",") || table->loadXML(base + "Strings.xml");
        }

        // The empty name is refused because it would otherwise test the Localization folder
        // itself, which is no language.
        bool localizationFolderExists(const CString& folder)
        {
            return !folder.isEmpty() && CFileUtils::isDirectory(CString("$Dev/Localization/") + folder);
        }
    } // namespace

    // Unknown names give -1, since 0 is a real code ("Ansi").
    std::int32_t CApplication::findCharSet(const CString& name)
    {
        const SCharSet* set = findCharSetEntry(name);
        return set != nullptr ? set->code : -1;
    }

    void CApplication::loadLocalization(CXMLNode* application)
    {
        // A missing "en" folder is passed over silently; the message appears only when the folder
        // is there but neither file loads.
        if (localizationFolderExists("en") && !loadTable(m_defaultStringTable.get(), "en"))
        {
            logPrint("Default string table could not be loaded.. text might not show up correctly in application!\n");
        }

        int index = CLocale::findLanguage(childText(application, "Locale"));

        m_charSet = -1;
        if (const SCharSet* set = findCharSetEntry(childText(application, "CharSet")))
        {
            m_charSet = set->code;
            logPrint("Using character set code %d ( %s )\n", set->code, set->name);
        }

        if (index == -1)
        {
            index = CLocale::getUserLanguage();
        }
        CString folder;
        // Goes from the exact language to broader ones. For a name such as "de-AT" it tries the
        // folder "de-AT", then "de", then does the same for the parent language. If the parents
        // run out, index ends at -1 and folder stays empty.
        while (index != -1)
        {
            const CString name(CLocale::getLanguageName(index));
            if (localizationFolderExists(name))
            {
                folder = name;
                break;
            }
            std::string language = name.getBuffer();
            // Without a hyphen find gives npos, and substr then keeps the whole name.
            language = language.substr(0, language.find('-'));
            if (localizationFolderExists(language.c_str()))
            {
                folder = language.c_str();
                break;
            }
            index = CLocale::getParentIndex(index);
        }
        logPrint("Found localization directory: '%s' (%d)\n", folder.getBuffer(), index);

        // Emptied before loading, so a repeated call starts without the strings of the previous
        // language.
        m_stringTable->clear();
        if (!loadTable(m_stringTable.get(), folder))
        {
            logPrint("String table could not be loaded.. text might not show up correctly in application!\n");
        }
        m_stringTable->setParent(m_defaultStringTable.get());
        if (CLog* log = CLog::getMainLog())
        {
            log->flush();
        }
    }
} // namespace Orvane::Engine
