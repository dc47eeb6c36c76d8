/*
 * Translates keys between X11 key codes, set-1 make codes with e0/e1 flags, and Windows virtual
 * keys. The output of x11KeycodeToMakeCode has the form scanCodeToVirtualKey takes, which tries
 * the short e0 table before the plain one. scanCodeToVirtualKeyEx settles the sided modifiers
 * itself and leaves other keys to that lookup. The tables are constant, so no state is kept
 * between calls.
 */
#include "Platform/Window/KeyboardScanCodes.h"

#include "Platform/Window/WindowTypes.h"

namespace Orvane::Platform
{
    namespace
    {
        // Indexed by make code 0x00..0x58.
        const std::uint8_t s_plainKeys[0x59] = {
            0x00, 0x1B, '1',  '2',  '3',  '4',  '5',  '6',  '7',  '8',  '9',  '0',  0xBD, 0xBB, 0x08, 0x09, // 00
            'Q',  'W',  'E',  'R',  'T',  'Y',  'U',  'I',  'O',  'P',  0xDB, 0xDD, 0x0D, 0x11, 'A',  'S',  // 10
            'D',  'F',  'G',  'H',  'J',  'K',  'L',  0xBA, 0xDE, 0xC0, 0x10, 0xDC, 'Z',  'X',  'C',  'V',  // 20
            'B',  'N',  'M',  0xBC, 0xBE, 0xBF, 0x10, 0x6A, 0x12, 0x20, 0x14, 0x70, 0x71, 0x72, 0x73, 0x74, // 30
            0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91, 0x24, 0x26, 0x21, 0x6D, 0x25, 0x0C, 0x27, 0x6B, 0x23, // 40
            0x28, 0x22, 0x2D, 0x2E, 0x00, 0x00, 0xE2, 0x7A, 0x7B,                                           // 50
        };

        struct SExtendedKey
        {
            std::uint16_t makeCode;
            std::uint16_t virtualKey;
        };
        // Keys that exist only with the e0 prefix, and e0 keys whose virtual key differs from the plain one.
        const SExtendedKey s_e0Keys[] = {
            {0x35, 0x6F}, {0x37, 0x2C}, {0x5B, 0x5B}, {0x5C, 0x5C}, {0x5D, 0x5D},
        };

        // evdev key codes (X11 key code − 8) whose set-1 form carries the e0 prefix.
        struct SX11Extended
        {
            std::uint16_t evdev;
            std::uint16_t makeCode;
            std::uint16_t flags;
        };
        // Every evdev number here is above 0x58, so none collides with the codes that
        // x11KeycodeToMakeCode passes through unchanged.
        const SX11Extended s_x11Extended[] = {
            {96, 0x1C, RawFlags::E0},  {97, 0x1D, RawFlags::E0},  {98, 0x35, RawFlags::E0},  {99, 0x37, RawFlags::E0},
            {100, 0x38, RawFlags::E0}, {102, 0x47, RawFlags::E0}, {103, 0x48, RawFlags::E0}, {104, 0x49, RawFlags::E0},
            {105, 0x4B, RawFlags::E0}, {106, 0x4D, RawFlags::E0}, {107, 0x4F, RawFlags::E0}, {108, 0x50, RawFlags::E0},
            {109, 0x51, RawFlags::E0}, {110, 0x52, RawFlags::E0}, {111, 0x53, RawFlags::E0}, {119, 0x45, RawFlags::E1},
            {125, 0x5B, RawFlags::E0}, {126, 0x5C, RawFlags::E0}, {127, 0x5D, RawFlags::E0},
        };
    } // namespace

    std::uint16_t scanCodeToVirtualKey(std::uint16_t makeCode, bool e0)
    {
        if (e0)
        {
            for (const SExtendedKey& key : s_e0Keys)
            {
                if (key.makeCode == makeCode)
                {
                    return key.virtualKey;
                }
            }
        }
        if (makeCode == 0x45 && !e0)
        {
            // Pause arrives as e1 0x45; num lock is the plain 0x45.
            return 0x90;
        }
        // An e0 key without an entry of its own shares the plain key's value: e0 0x48 gives 0x26,
        // as plain 0x48 does. The table holds bytes, so sizeof is also its entry count; 0x5B
        // without e0 is past the end and gives 0.
        return makeCode < sizeof(s_plainKeys) ? s_plainKeys[makeCode] : 0;
    }

    std::uint16_t scanCodeToVirtualKeyEx(std::uint32_t scanCode)
    {
        // The whole upper part must equal 0xE0: 0xE01D is make code 0x1D with e0 and gives 0xA3,
        // while 0x1D gives 0xA2.
        const bool e0 = (scanCode >> 8) == 0xE0;
        const auto makeCode = static_cast<std::uint16_t>(scanCode & 0xFF);
        switch (makeCode)
        {
        case 0x2A:
            return 0xA0;
        case 0x36:
            return 0xA1;
        case 0x1D:
            return e0 ? 0xA3 : 0xA2;
        case 0x38:
            return e0 ? 0xA5 : 0xA4;
        default:
            return scanCodeToVirtualKey(makeCode, e0);
        }
    }

    bool x11KeycodeToMakeCode(std::uint32_t keycode, std::uint16_t& makeCode, std::uint16_t& flags)
    {
        // The subtraction below is unsigned, so a key code under 8 would wrap to a huge number.
        if (keycode < 8)
        {
            return false;
        }
        const std::uint32_t evdev = keycode - 8;
        for (const SX11Extended& key : s_x11Extended)
        {
            if (key.evdev == evdev)
            {
                makeCode = key.makeCode;
                flags = key.flags;
                return true;
            }
        }
        // On false, makeCode and flags are left as the caller had them.
        if (evdev == 0 || evdev >= sizeof(s_plainKeys))
        {
            return false;
        }
        // Up to 0x58 the evdev number is the make code itself: key code 38 becomes 30, which is
        // 0x1E, the 'A' entry of s_plainKeys.
        makeCode = static_cast<std::uint16_t>(evdev);
        flags = 0;
        return true;
    }
} // namespace Orvane::Platform
