/*
 * Translates between key names and key codes for profiles and for display. A single table, built
 * on first use from the fixed rows plus generated joystick rows, feeds the lookup maps that each
 * CKeyCodeNames fills in its constructor. Text goes through parseKeys and _addPiece to codes, and
 * codes go back to text through _join, with either profile names or display names. The rows hold
 * plain pointers, so the table must stay in place and unchanged once it is built.
 */
#include "IInput/CKeyCodeNames.h"

#include "IKernel/Debugging/CLog.h"

#include <string>
#include <vector>

namespace Orvane::Engine
{
    namespace
    {
        // Each row holds the profile name, the display name and the code. An empty display name
        // makes keysToDisplayString fall back to the profile name. Names and codes should each be
        // unique, because the constructor's maps keep only the last row for a repeated one. These
        // are 116 of the table's 804 rows; the other 688 are generated for the joysticks.
        const SKeyCodeName s_namedRows[] = {
            {"a", "A", 65},
            {"b", "B", 66},
            {"c", "C", 67},
            {"d", "D", 68},
            {"e", "E", 69},
            {"f", "F", 70},
            {"g", "G", 71},
            {"h", "H", 72},
            {"i", "I", 73},
            {"j", "J", 74},
            {"k", "K", 75},
            {"l", "L", 76},
            {"m", "M", 77},
            {"n", "N", 78},
            {"o", "O", 79},
            {"p", "P", 80},
            {"q", "Q", 81},
            {"r", "R", 82},
            {"s", "S", 83},
            {"t", "T", 84},
            {"u", "U", 85},
            {"v", "V", 86},
            {"w", "W", 87},
            {"x", "X", 88},
            {"y", "Y", 89},
            {"z", "Z", 90},
            {"0", "0", 48},
            {"1", "1", 49},
            {"2", "2", 50},
            {"3", "3", 51},
            {"4", "4", 52},
            {"5", "5", 53},
            {"6", "6", 54},
            {"7", "7", 55},
            {"8", "8", 56},
            {"9", "9", 57},
            {"F1", "", 112},
            {"F2", "", 113},
            {"F3", "", 114},
            {"F4", "", 115},
            {"F5", "", 116},
            {"F6", "", 117},
            {"F7", "", 118},
            {"F8", "", 119},
            {"F9", "", 120},
            {"F10", "", 121},
            {"F11", "", 122},
            {"F12", "", 123},
            {"KeyPad0", "", 96},
            {"KeyPad1", "", 97},
            {"KeyPad2", "", 98},
            {"KeyPad3", "", 99},
            {"KeyPad4", "", 100},
            {"KeyPad5", "", 101},
            {"KeyPad6", "", 102},
            {"KeyPad7", "", 103},
            {"KeyPad8", "", 104},
            {"KeyPad9", "", 105},
            {"KeyPadMultiply", "", 106},
            {"Equal", "", 187},
            {"Backslash", "", 220},
            {"Subtract", "", 189},
            {"Decimal", "", 190},
            {"Divide", "", 191},
            {"Space", "", 32},
            {"Return", "", 13},
            {"LeftCtrl", "LCtrl", 162},
            {"RightCtrl", "RCtrl", 163},
            {"LeftShift", "LShift", 160},
            {"RightShift", "RShift", 161},
            {"LeftAlt", "LAlt", 164},
            {"RightAlt", "RAlt", 165},
            {"Up", "", 38},
            {"Down", "", 40},
            {"Left", "", 37},
            {"Right", "", 39},
            {"Numlock", "", 144},
            {"Capslock", "", 20},
            {"Escape", "Esc", 27},
            {"PageUp", "PgUp", 33},
            {"PageDown", "PgDown", 34},
            {"End", "", 35},
            {"Home", "", 36},
            {"Insert", "", 45},
            {"Delete", "Del", 46},
            {"Help", "", 47},
            {"Tab", "", 9},
            {"Backspace", "", 8},
            {"Print", "", 42},
            {"Scroll", "", 145},
            {"Pause", "", 19},
            {"LeftBracket", "", 219},
            {"RightBracket", "", 221},
            {"Quote", "", 222},
            {"SemiColon", ";", 186},
            {"Comma", ",", 188},
            {"Tilde", "~", 192},
            {"KeyPadDecimal", "", 110},
            {"KeyPadPlus", "", 107},
            {"KeyPadClear", "", 12},
            {"KeyPadDivide", "", 111},
            {"KeyPadMinus", "", 109},
            {"KeyPadEnter", "", 261},
            {"Command", "", 91},
            {"Oem8", "", 223},
            {"Oem102", "", 226},
            {"MouseAxisX", "Mouse (X)", 256},
            {"MouseAxisY", "Mouse (Y)", 257},
            {"MouseWheel", "Mouse Wheel", 258},
            {"MouseWheelUp", "Mouse Wheel (Up)", 259},
            {"MouseWheelDown", "Mouse Wheel (Down)", 260},
            {"MouseButtonLeft", "LMB", 1},
            {"MouseButtonRight", "RMB", 2},
            {"MouseButtonMiddle", "MMB", 4},
            {"MouseButtonX1", "XMB (1)", 5},
            {"MouseButtonX2", "XMB (2)", 6},
        };

        // Joystick 0 is usually a game pad: its parts carry the pad's names.
        const char* padDisplayName(const std::string& part)
        {
            // Parts are listed without the joystick prefix. One that isn't listed, such as
            // "Button8", gets an empty text and never null, since keysToDisplayString reads the
            // first character without a null check.
            static const struct
            {
                const char* part;
                const char* displayName;
            } names[] = {
                {"Button0", "Button (A)"},       {"Button1", "Button (B)"},        {"Button2", "Button (X)"},
                {"Button3", "Button (Y)"},       {"Button4", "Shoulder (Left)"},   {"Button5", "Shoulder (Right)"},
                {"Button6", "Button (Back)"},    {"Button7", "Button (Start)"},    {"Button11", "D-Pad (Up)"},
                {"Button12", "D-Pad (Right)"},   {"Button13", "D-Pad (Down)"},     {"Button14", "D-Pad (Left)"},
                {"Axis0", "Left Stick (X)"},     {"Axis1", "Left Stick (Y)"},      {"Axis2", "Left Trigger"},
                {"Axis3", "Right Stick (X)"},    {"Axis4", "Right Stick (Y)"},     {"Axis5", "Right Trigger"},
                {"Arrow0", "D-Pad"},
            };
            for (const auto& entry : names)
            {
                if (part == entry.part)
                {
                    return entry.displayName;
                }
            }
            return "";
        }

        // Owns the generated names together with the rows that point at them. A copy would have
        // rows pointing into the names of the original, so the one instance is used in place.
        struct SKeyCodeNameTable
        {
            SKeyCodeNameTable()
            {
                // Joystick names are kept here so that the rows can point at them.
                const std::uint32_t joystickRows = KeyCodes::JoystickCount *
                    (KeyCodes::JoystickButtonCount + KeyCodes::JoystickAxisCount + KeyCodes::JoystickArrowCount);
                // Essential, not just faster: the rows keep c_str() pointers into these strings,
                // and a reallocation would leave them dangling. The count has to cover each addRow
                // call below, so a further kind of joystick part must also be added to the sum.
                names.reserve(joystickRows);
                // The fixed rows come first. This vector may grow freely, as its address is only
                // handed out after construction.
                rows.assign(std::begin(s_namedRows), std::end(s_namedRows));
                for (std::uint32_t joystick = 0; joystick < KeyCodes::JoystickCount; ++joystick)
                {
                    // The part name is built without the joystick number so that it can be looked
                    // up among the pad names. Button 3 of joystick 0 becomes "Joystick0Button3"
                    // with the display name "Button (Y)"; on joystick 1 it is "Joystick1Button3"
                    // with no display name.
                    auto addRow = [&](const char* kind, std::uint32_t number, TKeyCode code)
                    {
                        std::string part = kind + std::to_string(number);
                        names.push_back("Joystick" + std::to_string(joystick) + part);
                        rows.push_back({names.back().c_str(), joystick == 0 ? padDisplayName(part) : "", code});
                    };
                    for (std::uint32_t button = 0; button < KeyCodes::JoystickButtonCount; ++button)
                    {
                        addRow("Button", button, KeyCodes::joystickButton(joystick, button));
                    }
                    for (std::uint32_t axis = 0; axis < KeyCodes::JoystickAxisCount; ++axis)
                    {
                        addRow("Axis", axis, KeyCodes::joystickAxis(joystick, axis));
                    }
                    for (std::uint32_t arrow = 0; arrow < KeyCodes::JoystickArrowCount; ++arrow)
                    {
                        addRow("Arrow", arrow, KeyCodes::joystickArrow(joystick, arrow));
                    }
                }
                // End mark: callers get a bare pointer without a count and stop at this code, so
                // no real row may use KeyCodes::Invalid.
                rows.push_back({"", "", KeyCodes::Invalid});
            }

            std::vector<std::string> names;
            std::vector<SKeyCodeName> rows;
        };
    } // namespace

    // The local static is built on the first call, and the language makes that safe when several
    // threads arrive together. Later calls return the same pointer.
    const SKeyCodeName* getKeyCodeNameTable()
    {
        static const SKeyCodeNameTable table;
        return table.rows.data();
    }

    // Fills all three maps in one pass up to the end mark. Display names aren't registered, so a
    // profile has to say "LeftCtrl"; "LCtrl" is unknown to getKeyCode.
    CKeyCodeNames::CKeyCodeNames()
    {
        const SKeyCodeName* table = getKeyCodeNameTable();
        for (std::uint32_t row = 0; table[row].code != KeyCodes::Invalid; ++row)
        {
            // Registered lower-case, so that profiles are written in lower case.
            CNameTag tag(CString(table[row].name).toLower());
            m_nameToCode[tag.getID()] = table[row].code;
            m_codeToName[table[row].code] = tag;
            // Keeps the row number so that keysToDisplayString can get back to the display name,
            // which the other two maps don't hold.
            m_codeToRow[table[row].code] = row;
        }
    }

    TKeyCode CKeyCodeNames::getKeyCode(const CNameTag& name) const
    {
        auto found = m_nameToCode.find(name.getID());
        return found != m_nameToCode.end() ? found->second : KeyCodes::Invalid;
    }

    CNameTag CKeyCodeNames::getKeyName(TKeyCode code) const
    {
        auto found = m_codeToName.find(code);
        return found != m_codeToName.end() ? found->second : CNameTag();
    }

    // Shared loop of both text forms; the piece function decides which name is used. The separator
    // depends on the position alone, so a key without a name still leaves its separator in the
    // text.
    template <typename PieceFunction>
    CString CKeyCodeNames::_join(const CArray<TKeyCode>& keys, const char* separator, PieceFunction piece) const
    {
        CString text;
        for (std::uint64_t i = 0; i < keys.getSize(); ++i)
        {
            if (i > 0)
            {
                text += " ";
                text += separator;
                text += " ";
            }
            text += piece(keys[i]);
        }
        return text;
    }

    // Uses the lower-case tags registered by the constructor, which parseKeys can read back when
    // given the same separator as delimiter.
    CString CKeyCodeNames::keysToString(const CArray<TKeyCode>& keys, const char* separator) const
    {
        return _join(keys, separator, [this](TKeyCode code) { return getKeyName(code).getString(); });
    }

    // For people, not for profiles: codes 162 and 65 with "+" give "LCtrl + A", and parseKeys
    // wouldn't recognise "LCtrl".
    CString CKeyCodeNames::keysToDisplayString(const CArray<TKeyCode>& keys, const char* separator) const
    {
        return _join(keys, separator,
                     [this](TKeyCode code)
                     {
                         auto found = m_codeToRow.find(code);
                         if (found == m_codeToRow.end())
                         {
                             return CString();
                         }
                         const SKeyCodeName& row = getKeyCodeNameTable()[found->second];
                         // Falls back to the table's own spelling, so code 112 shows as "F1",
                         // where keysToString gives "f1".
                         return CString(row.displayName[0] != '\0' ? row.displayName : row.name);
                     });
    }

    // Expects a piece that is already trimmed. An unknown name is dropped and not added as
    // Invalid, so one bad name doesn't cost the rest of the binding.
    void CKeyCodeNames::_addPiece(const CString& piece, CArray<TKeyCode>& keys) const
    {
        TKeyCode code = getKeyCode(CNameTag(piece));
        if (code == KeyCodes::Invalid)
        {
            logPrint("Warning: Failed to get key code from name: '%s'\n", piece.getBuffer());
            return;
        }
        keys.add(code);
    }

    // The loop handles the pieces that end at a delimiter, and the code after it handles the
    // remainder. "LeftCtrl + A" with delimiter "+" gives 162 in the loop and 65 afterwards. Order
    // and repeated keys are kept as written.
    CArray<TKeyCode> CKeyCodeNames::parseKeys(const CString& text, const CString& delimiters) const
    {
        static const CString blanks(" \t");
        CArray<TKeyCode> keys;
        CString rest(text);
        CString piece;
        while (rest.popToken(delimiters, piece))
        {
            _addPiece(piece.trim(blanks), keys);
        }
        // The remainder is checked for being empty so that an empty text gives an empty list
        // without a warning. The trim changes the piece itself, so the call below gets the name
        // without blanks.
        if (!piece.trim(blanks).isEmpty())
        {
            _addPiece(piece, keys);
        }
        return keys;
    }

    // Stricter than holdsAxisKey in the profile check, which also accepts joystick arrows. An
    // empty list gives false.
    bool hasJoystickAxisKey(const CArray<TKeyCode>& keys)
    {
        for (std::uint64_t i = 0; i < keys.getSize(); ++i)
        {
            if (KeyCodes::isJoystickAxis(keys[i]))
            {
                return true;
            }
        }
        return false;
    }

    // One matching key is enough, whatever else is in the set. The wheel, which holdsAxisKey
    // accepts, doesn't count here.
    bool hasMouseAxisKey(const CArray<TKeyCode>& keys)
    {
        for (std::uint64_t i = 0; i < keys.getSize(); ++i)
        {
            if (KeyCodes::isMouseAxis(keys[i]))
            {
                return true;
            }
        }
        return false;
    }
} // namespace Orvane::Engine
