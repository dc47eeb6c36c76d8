/*
 * Maps language names and ids to rows of one static table, and the row number is the language
 * index that callers pass around. The user's language is found in steps: getUserCulture turns an
 * environment variable into a culture name, then getUserLanguage looks for the full name, for its
 * language part and at last for English. Both lookups scan from the top and stop at the row with
 * id 0. Row 0 has to remain English, because getParentIndex returns it as the last fallback. The
 * table is constant, and the only state changed here is a flag that limits one log message.
 */
#include "IKernel/Resources/CLocale.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXMLNode.h"

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <string>

namespace Orvane::Engine
{
    namespace
    {
        // An id of 0 ends the table, so a real language can't use it and new rows go before that
        // last one. A row put anywhere but at the end shifts the indexes of the rows after it.
        struct SLanguage
        {
            std::uint32_t id;
            const char* name;
        };

        // Windows locale ids and their culture names; a row's position is its language index.
        const SLanguage s_languages[] = {
        {9, "en"}, {54, "af"}, {1078, "af-ZA"}, {28, "sq"}, {1052, "sq-AL"}, {1156, "gsw-FR"}, {1118, "am-ET"},
        {1, "ar"}, {5121, "ar-DZ"}, {15361, "ar-BH"}, {3073, "ar-EG"}, {2049, "ar-IQ"}, {11265, "ar-JO"},
        {13313, "ar-KW"}, {12289, "ar-LB"}, {4097, "ar-LY"}, {6145, "ar-MA"}, {8193, "ar-OM"}, {16385, "ar-QA"},
        {1025, "ar-SA"}, {10241, "ar-SY"}, {7169, "ar-TN"}, {14337, "ar-AE"}, {9217, "ar-YE"}, {43, "hy"},
        {1067, "hy-AM"}, {1101, "as-IN"}, {44, "az"}, {2092, "az-Cyrl-AZ"}, {1068, "az-Latn-AZ"}, {1133, "ba-RU"},
        {45, "eu"}, {1069, "eu-ES"}, {35, "be"}, {1059, "be-BY"}, {2117, "bn-BD"}, {1093, "bn-IN"},
        {8218, "bs-Cyrl-BA"}, {5146, "bs-Latn-BA"}, {1150, "br-FR"}, {2, "bg"}, {1026, "bg-BG"}, {3, "ca"},
        {1027, "ca-ES"}, {3076, "zh-HK"}, {5124, "zh-MO"}, {2052, "zh-CN"}, {4, "zh-Hans"}, {4100, "zh-SG"},
        {1028, "zh-TW"}, {31748, "zh-Hant"}, {1155, "co-FR"}, {26, "hr"}, {1050, "hr-HR"}, {4122, "hr-BA"},
        {5, "cs"}, {1029, "cs-CZ"}, {6, "da"}, {1030, "da-DK"}, {1164, "prs-AF"}, {101, "div"}, {1125, "div-MV"},
        {19, "nl"}, {2067, "nl-BE"}, {1043, "nl-NL"}, {3081, "en-AU"}, {10249, "en-BZ"}, {4105, "en-CA"},
        {9225, "en-029"}, {16393, "en-IN"}, {6153, "en-IE"}, {8201, "en-JM"}, {17417, "en-MY"}, {5129, "en-NZ"},
        {13321, "en-PH"}, {18441, "en-SG"}, {7177, "en-ZA"}, {11273, "en-TT"}, {2057, "en-GB"}, {1033, "en-US"},
        {12297, "en-ZW"}, {37, "et"}, {1061, "et-EE"}, {56, "fo"}, {1080, "fo-FO"}, {1124, "fil-PH"}, {11, "fi"},
        {1035, "fi-FI"}, {12, "fr"}, {2060, "fr-BE"}, {3084, "fr-CA"}, {1036, "fr-FR"}, {5132, "fr-LU"},
        {6156, "fr-MC"}, {4108, "fr-CH"}, {1122, "fy-NL"}, {86, "gl"}, {1110, "gl-ES"}, {55, "ka"}, {1079, "ka-GE"},
        {7, "de"}, {3079, "de-AT"}, {1031, "de-DE"}, {5127, "de-LI"}, {4103, "de-LU"}, {2055, "de-CH"}, {8, "el"},
        {1032, "el-GR"}, {1135, "kl-GL"}, {71, "gu"}, {1095, "gu-IN"}, {1128, "ha-Latn-NG"}, {13, "he"},
        {1037, "he-IL"}, {57, "hi"}, {1081, "hi-IN"}, {14, "hu"}, {1038, "hu-HU"}, {15, "is"}, {1039, "is-IS"},
        {1136, "ig-NG"}, {33, "id"}, {1057, "id-ID"}, {2141, "iu-Latn-CA"}, {1117, "iu-Cans-CA"}, {2108, "ga-IE"},
        {1076, "xh-ZA"}, {1077, "zu-ZA"}, {16, "it"}, {1040, "it-IT"}, {2064, "it-CH"}, {17, "ja"}, {1041, "ja-JP"},
        {75, "kn"}, {1099, "kn-IN"}, {63, "kk"}, {1087, "kk-KZ"}, {1107, "km-KH"}, {1158, "qut-GT"}, {1159, "rw-RW"},
        {65, "sw"}, {1089, "sw-KE"}, {87, "kok"}, {1111, "kok-IN"}, {18, "ko"}, {1042, "ko-KR"}, {64, "ky"},
        {1088, "ky-KG"}, {1108, "lo-LA"}, {38, "lv"}, {1062, "lv-LV"}, {39, "lt"}, {1063, "lt-LT"}, {2094, "wee-DE"},
        {1134, "lb-LU"}, {47, "mk"}, {1071, "mk-MK"}, {62, "ms"}, {2110, "ms-BN"}, {1086, "ms-MY"}, {1100, "ml-IN"},
        {1082, "mt-MT"}, {1153, "mi-NZ"}, {1146, "arn-CL"}, {78, "mr"}, {1102, "mr-IN"}, {1148, "moh-CA"},
        {80, "mn"}, {1104, "mn-MN"}, {2128, "mn-Mong-CN"}, {1121, "ne-NP"}, {20, "no"}, {1044, "nb-NO"},
        {2068, "nn-NO"}, {1154, "oc-FR"}, {1096, "or-IN"}, {1123, "ps-AF"}, {41, "fa"}, {1065, "fa-IR"}, {21, "pl"},
        {1045, "pl-PL"}, {22, "pt"}, {1046, "pt-BR"}, {2070, "pt-PT"}, {70, "pa"}, {1094, "pa-IN"}, {1131, "quz-BO"},
        {2155, "quz-EC"}, {3179, "quz-PE"}, {24, "ro"}, {1048, "ro-RO"}, {1047, "rm-CH"}, {25, "ru"},
        {1049, "ru-RU"}, {9275, "smn-FI"}, {4155, "smj-NO"}, {5179, "smj-SE"}, {3131, "se-FI"}, {1083, "se-NO"},
        {2107, "se-SE"}, {8251, "sms-FI"}, {6203, "sma-NO"}, {7227, "sma-SE"}, {79, "sa"}, {1103, "sa-IN"},
        {31770, "sr"}, {7194, "sr-Cyrl-BA"}, {3098, "sr-Cyrl-SP"}, {6170, "sr-Latn-BA"}, {2074, "sr-Latn-SP"},
        {1132, "nso-ZA"}, {1074, "tn-ZA"}, {1115, "si-LK"}, {27, "sk"}, {1051, "sk-SK"}, {36, "sl"}, {1060, "sl-SI"},
        {10, "es"}, {11274, "es-AR"}, {16394, "es-BO"}, {13322, "es-CL"}, {9226, "es-CO"}, {5130, "es-CR"},
        {7178, "es-DO"}, {12298, "es-EC"}, {17418, "es-SV"}, {4106, "es-GT"}, {18442, "es-HN"}, {2058, "es-MX"},
        {19466, "es-NI"}, {6154, "es-PA"}, {15370, "es-PY"}, {10250, "es-PE"}, {20490, "es-PR"}, {3082, "es-ES"},
        {21514, "es-US"}, {14346, "es-UY"}, {8202, "es-VE"}, {29, "sv"}, {2077, "sv-FI"}, {1053, "sv-SE"},
        {90, "syr"}, {1114, "syr-SY"}, {1064, "tg-Cyrl-TJ"}, {2143, "tzm-Latn-DZ"}, {73, "ta"}, {1097, "ta-IN"},
        {68, "tt"}, {1092, "tt-RU"}, {74, "te"}, {1098, "te-IN"}, {30, "th"}, {1054, "th-TH"}, {1105, "bo-CN"},
        {31, "tr"}, {1055, "tr-TR"}, {1090, "tk-TM"}, {1152, "ug-CN"}, {34, "uk"}, {1058, "uk-UA"}, {1070, "wen-DE"},
        {32, "ur"}, {1056, "ur-PK"}, {67, "uz"}, {2115, "uz-Cyrl-UZ"}, {1091, "uz-Latn-UZ"}, {42, "vi"},
        {1066, "vi-VN"}, {1106, "cy-GB"}, {1160, "wo-SN"}, {1157, "sah-RU"}, {1144, "ii-CN"}, {1130, "yo-NG"},
            {0, ""},
        };

        // Shared by the whole process and atomic, so that threads asking for the language at the
        // same time still log one message between them.
        std::atomic<bool> s_missingLogged{false};

        // "de_DE.UTF-8@euro" -> "de-DE"; empty for the C and POSIX locales.
        std::string cultureOf(const char* value)
        {
            // Building a std::string from a null pointer is undefined, so null is turned into an
            // empty text first.
            std::string text = value != nullptr ? value : "";
            // The cut falls at whichever mark comes first, so a value with only a modifier works
            // too: "sr_RS@latin" becomes "sr_RS" here and "sr-RS" below.
            const std::size_t cut = text.find_first_of(".@");
            if (cut != std::string::npos)
            {
                text.erase(cut);
            }
            // Tested after the cut so that "C.UTF-8" counts as the C locale as well.
            if (text == "C" || text == "POSIX")
            {
                return std::string();
            }
            for (char& c : text)
            {
                if (c == '_')
                {
                    c = '-';
                }
            }
            return text;
        }

        // Compares whole names without regard to ASCII case, so "DE-de" finds the "de-DE" row
        // while "de-XX" finds nothing. Falling back to a shorter name is left to the callers.
        int findByName(const std::string& culture)
        {
            if (culture.empty())
            {
                return -1;
            }
            for (int i = 0; s_languages[i].id != 0; ++i)
            {
                if (equalsNoCaseAscii(s_languages[i].name, culture.c_str()))
                {
                    return i;
                }
            }
            return -1;
        }

        // Asking for id 0 gives -1, because the loop stops at the closing row before comparing it.
        int findById(std::uint32_t id)
        {
            for (int i = 0; s_languages[i].id != 0; ++i)
            {
                if (s_languages[i].id == id)
                {
                    return i;
                }
            }
            return -1;
        }
    }

    void CLocale::initialize()
    {
        // LC_ALL includes the number format, so after this call printf and strtod may use a
        // decimal comma in place of the point.
        std::setlocale(LC_ALL, "");
    }

    CString CLocale::getUserCulture()
    {
        // The same order of precedence the C library uses for messages.
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        {
            const char* value = std::getenv(variable);
            // A variable set to an empty text counts as unset and the next one is tried. The first
            // one with a value decides, even when it names no culture: LC_ALL=C with
            // LANG=de_DE.UTF-8 gives an empty culture, not "de-DE".
            if (value != nullptr && value[0] != 0)
            {
                return CString(cultureOf(value).c_str());
            }
        }
        return CString();
    }

    std::uint32_t CLocale::getLanguageCount()
    {
        // The closing row is not a language, hence the minus 1: valid indexes run from 0 to the
        // count minus 1.
        return static_cast<std::uint32_t>(sizeof(s_languages) / sizeof(s_languages[0]) - 1);
    }

    int CLocale::getUserLanguage()
    {
        // The culture is copied into a std::string because getUserCulture returns a temporary, and
        // its buffer would be gone after this statement.
        const std::string culture = getUserCulture().getBuffer();
        int index = findByName(culture);
        // For a name without a hyphen, find returns npos and substr gives the whole name again, so
        // the second search fails like the first. An empty culture also passes through here and
        // ends up as English.
        if (index < 0)
        {
            // A culture the table lacks falls back to its language alone ("de-XX" -> "de").
            index = findByName(culture.substr(0, culture.find('-')));
        }
        if (index >= 0)
        {
            return index;
        }
        // exchange returns the old value, so just one caller sees false and logs.
        if (!s_missingLogged.exchange(true))
        {
            // No locale id exists here: the message carries 0.
            logPrint("Couldn't find user's default locale in language table: %d\n", 0);
        }
        // English is looked up by its id, 9, so this step doesn't depend on the row's place. The
        // exception can only occur if that row is taken out of the table.
        index = findById(9);
        if (index < 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Couldn't locate user's default language\n");
        }
        return index;
    }

    // Exact names only: "de-XX" gives -1 here, whereas getUserLanguage would settle for "de".
    int CLocale::findLanguage(const CString& name)
    {
        return findByName(name.getBuffer());
    }

    int CLocale::getParentIndex(int index)
    {
        // The sign is tested before the cast, since a negative index would turn into a huge
        // unsigned number. Index 0 has no parent, which ends a walk up the chain: "fr-CA", "fr",
        // "en", then -1.
        if (index <= 0 || static_cast<std::uint32_t>(index) >= getLanguageCount())
        {
            return -1;
        }
        const std::string name = s_languages[index].name;
        const std::size_t dash = name.find('-');
        if (dash != std::string::npos)
        {
            // The name is cut at its first hyphen, so "az-Latn-AZ" goes straight to "az". "zh-TW"
            // would need a row named "zh", which the table lacks, so its parent is English and not
            // "zh-Hant".
            const int language = findByName(name.substr(0, dash));
            // A row must not become its own parent, or a caller following parents would never
            // finish.
            if (language >= 0 && language != index)
            {
                return language;
            }
        }
        return 0;
    }

    // The text belongs to the static table, so callers must not free it and it stays valid for the
    // life of the program. An index out of range gives an empty text, not null.
    const char* CLocale::getLanguageName(int index)
    {
        if (index < 0 || static_cast<std::uint32_t>(index) >= getLanguageCount())
        {
            return "";
        }
        return s_languages[index].name;
    }

    // An index out of range gives 0, which can't be mistaken for a language because no language
    // row has that id.
    std::uint32_t CLocale::getLanguageID(int index)
    {
        if (index < 0 || static_cast<std::uint32_t>(index) >= getLanguageCount())
        {
            return 0;
        }
        return s_languages[index].id;
    }
} // namespace Orvane::Engine
