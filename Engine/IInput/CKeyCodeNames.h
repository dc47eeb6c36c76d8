#pragma once

#include "IInput/TKeyCode.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

#include <cstdint>
#include <unordered_map>

namespace Orvane::Engine
{
    // One row of the key-name table: the name profiles use, the short name people see (may be empty,
    // never null) and the code.
    struct SKeyCodeName
    {
        const char* name;
        const char* displayName;
        std::uint32_t code;
    };

    // The process-wide key-name table: 804 rows, then a row whose code is KeyCodes::Invalid.
    const SKeyCodeName* getKeyCodeNameTable();

    // Name and code lookups over the key-name table, built once and never changed.
    class CKeyCodeNames
    {
    public:
        CKeyCodeNames();

        // The code of a key name (any letter case), or KeyCodes::Invalid.
        TKeyCode getKeyCode(const CNameTag& name) const;
        // The key's name tag, or the empty tag for a code without a row.
        CNameTag getKeyName(TKeyCode code) const;
        // The key names joined by " <separator> "; a code without a row gives an empty piece.
        CString keysToString(const CArray<TKeyCode>& keys, const char* separator) const;
        // The same with display names, or the table's name where a row has none.
        CString keysToDisplayString(const CArray<TKeyCode>& keys, const char* separator) const;
        // Splits at any of the delimiters and looks each trimmed piece up; unknown pieces are logged and
        // left out.
        CArray<TKeyCode> parseKeys(const CString& text, const CString& delimiters) const;

    private:
        template <typename PieceFunction>
        CString _join(const CArray<TKeyCode>& keys, const char* separator, PieceFunction piece) const;
        void _addPiece(const CString& piece, CArray<TKeyCode>& keys) const;

        std::unordered_map<std::uint32_t, TKeyCode> m_nameToCode;
        std::unordered_map<std::uint32_t, CNameTag> m_codeToName;
        std::unordered_map<std::uint32_t, std::uint32_t> m_codeToRow;
    };

    // True when any code is a joystick axis.
    bool hasJoystickAxisKey(const CArray<TKeyCode>& keys);
    // True when any code is a mouse movement axis (not the wheel).
    bool hasMouseAxisKey(const CArray<TKeyCode>& keys);
} // namespace Orvane::Engine
