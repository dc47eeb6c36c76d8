#pragma once
// The window layer's records and numbers. The values are the ones the engine's window procedure
// compares (message ids, styles, show commands, raw-input flags); the layer is our own.

#include <cstdint>

namespace Orvane::Platform
{
    // A window: the X11 window id under X11 (so that presents can find it), a counter when headless.
    using WindowHandle = std::uintptr_t;
    using WindowProc = std::intptr_t (*)(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                         std::intptr_t lParam);

    namespace Messages
    {
        inline constexpr std::uint32_t Null = 0x0000;
        inline constexpr std::uint32_t Create = 0x0001;
        inline constexpr std::uint32_t Destroy = 0x0002;
        inline constexpr std::uint32_t Size = 0x0005;
        inline constexpr std::uint32_t Activate = 0x0006;
        inline constexpr std::uint32_t SetFocus = 0x0007;
        inline constexpr std::uint32_t KillFocus = 0x0008;
        inline constexpr std::uint32_t Close = 0x0010;
        inline constexpr std::uint32_t Quit = 0x0012;
        inline constexpr std::uint32_t SetCursor = 0x0020;
        inline constexpr std::uint32_t WindowPosChanging = 0x0046;
        inline constexpr std::uint32_t Input = 0x00FF;
        inline constexpr std::uint32_t KeyDown = 0x0100;
        inline constexpr std::uint32_t KeyUp = 0x0101;
        inline constexpr std::uint32_t Char = 0x0102;
        inline constexpr std::uint32_t SysKeyDown = 0x0104;
        inline constexpr std::uint32_t SysKeyUp = 0x0105;
        inline constexpr std::uint32_t SysCommand = 0x0112;
        inline constexpr std::uint32_t MouseMove = 0x0200;
        inline constexpr std::uint32_t LButtonDown = 0x0201;
        inline constexpr std::uint32_t LButtonUp = 0x0202;
        inline constexpr std::uint32_t LButtonDblClk = 0x0203;
        inline constexpr std::uint32_t RButtonDown = 0x0204;
        inline constexpr std::uint32_t RButtonUp = 0x0205;
        inline constexpr std::uint32_t RButtonDblClk = 0x0206;
        inline constexpr std::uint32_t MButtonDown = 0x0207;
        inline constexpr std::uint32_t MButtonUp = 0x0208;
        inline constexpr std::uint32_t MButtonDblClk = 0x0209;
        inline constexpr std::uint32_t MouseWheel = 0x020A;
        inline constexpr std::uint32_t XButtonDown = 0x020B;
        inline constexpr std::uint32_t XButtonUp = 0x020C;
    } // namespace Messages

    // WM_SIZE kinds.
    namespace SizeKinds
    {
        inline constexpr std::uintptr_t Restored = 0;
        inline constexpr std::uintptr_t Minimized = 1;
        inline constexpr std::uintptr_t Maximized = 2;
    } // namespace SizeKinds

    // System commands that ask for the screen saver and monitor power-down.
    namespace SysCommands
    {
        inline constexpr std::uintptr_t ScreenSave = 0xF140;
        inline constexpr std::uintptr_t MonitorPower = 0xF170;
    } // namespace SysCommands

    namespace Styles
    {
        inline constexpr std::uint32_t Popup = 0x80000000;
        inline constexpr std::uint32_t Child = 0x40000000;
        inline constexpr std::uint32_t Minimize = 0x20000000;
        inline constexpr std::uint32_t Maximize = 0x01000000;
        inline constexpr std::uint32_t Caption = 0x00C00000;
        inline constexpr std::uint32_t SysMenu = 0x00080000;
        inline constexpr std::uint32_t ThickFrame = 0x00040000;
        inline constexpr std::uint32_t MinimizeBox = 0x00020000;
        inline constexpr std::uint32_t MaximizeBox = 0x00010000;
        inline constexpr std::uint32_t ExAppWindow = 0x00040000;
        inline constexpr std::uint32_t OverlappedWindow = Caption | SysMenu | ThickFrame | MinimizeBox | MaximizeBox;
        inline constexpr std::uint32_t ExDlgModalFrame = 0x00000001;
        inline constexpr std::uint32_t ExTopmost = 0x00000008;
        inline constexpr std::uint32_t ExTransparent = 0x00000020;
        inline constexpr std::uint32_t ExToolWindow = 0x00000080;
        inline constexpr std::uint32_t ExWindowEdge = 0x00000100;
        inline constexpr std::uint32_t ExClientEdge = 0x00000200;
        inline constexpr std::uint32_t ExLayered = 0x00080000;
    } // namespace Styles

    // Indices of the window's style words.
    namespace WindowLongs
    {
        inline constexpr int Style = -16;
        inline constexpr int ExStyle = -20;
        // The window's user data (set at creation to the creation parameter).
        inline constexpr int UserData = -21;
    } // namespace WindowLongs

    // A window position or size that the system chooses.
    inline constexpr std::int32_t UseDefault = static_cast<std::int32_t>(0x80000000u);

    namespace ShowCommands
    {
        inline constexpr int Hide = 0;
        inline constexpr int Normal = 1;
        inline constexpr int ShowMinimized = 2;
        inline constexpr int Maximize = 3;
        inline constexpr int ShowNoActivate = 4;
        inline constexpr int Show = 5;
        inline constexpr int Minimize = 6;
        inline constexpr int ShowMinNoActive = 7;
        inline constexpr int ShowNA = 8;
        inline constexpr int Restore = 9;
    } // namespace ShowCommands

    // Flags of a window-position record.
    namespace PositionFlags
    {
        inline constexpr std::uint32_t NoSize = 0x0001;
        inline constexpr std::uint32_t NoMove = 0x0002;
        inline constexpr std::uint32_t NoZOrder = 0x0004;
        inline constexpr std::uint32_t NoActivate = 0x0010;
        inline constexpr std::uint32_t FrameChanged = 0x0020;
        inline constexpr std::uint32_t ShowWindow = 0x0040;
        inline constexpr std::uint32_t HideWindow = 0x0080;
        inline constexpr std::uint32_t NoOwnerZOrder = 0x0200;
        inline constexpr std::uint32_t NoSendChanging = 0x0400;
    } // namespace PositionFlags

    // Z-order places of a window-position change.
    inline constexpr std::uintptr_t InsertTop = 0;
    inline constexpr std::uintptr_t InsertBottom = 1;
    inline constexpr std::uintptr_t InsertTopmost = static_cast<std::uintptr_t>(-1);
    inline constexpr std::uintptr_t InsertNoTopmost = static_cast<std::uintptr_t>(-2);

    // setLayeredWindowAttributes: the alpha argument applies.
    inline constexpr std::uint32_t LayeredAlpha = 0x2;

    // A cursor placement as the headless back end records it for tests, in screen pixels.
    struct SCursorPlacement
    {
        std::int32_t x = 0;
        std::int32_t y = 0;
    };

    // A show or position change as the headless back end records it for tests.
    struct SWindowCallRecord
    {
        enum class TKind
        {
            ShowWindow,
            SetWindowPos,
            SetWindowLong,
        };
        TKind kind = TKind::ShowWindow;
        // ShowWindow: the command; SetWindowLong: the index.
        int command = 0;
        // SetWindowPos.
        std::uintptr_t insertAfter = 0;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        // SetWindowPos: the flags; SetWindowLong: the value.
        std::uint32_t flags = 0;
    };

    // The window placement flag of a minimised window that restores to maximised.
    inline constexpr std::uint32_t PlacementRestoreToMaximized = 0x2;

    // Screen metrics indices.
    namespace Metrics
    {
        inline constexpr int ScreenWidth = 0;
        inline constexpr int ScreenHeight = 1;
    } // namespace Metrics

    // Raw keyboard flags and record types.
    namespace RawFlags
    {
        inline constexpr std::uint16_t Break = 1;
        inline constexpr std::uint16_t E0 = 2;
        inline constexpr std::uint16_t E1 = 4;
    } // namespace RawFlags

    inline constexpr std::uint32_t RawTypeMouse = 0;
    inline constexpr std::uint32_t RawTypeKeyboard = 1;
    inline constexpr std::uint32_t RawInputData = 0x10000003;
    // MapVirtualKey: scan code to virtual key with left and right apart.
    inline constexpr std::uint32_t MapScanToVirtualKeyEx = 3;

    // The error of registering a class whose name is taken.
    inline constexpr std::uint32_t ErrorClassAlreadyExists = 1410;

    struct SRect
    {
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t right = 0;
        std::int32_t bottom = 0;
    };

    // A cursor clip as the headless back end records it for tests: confined to the rectangle (screen pixels,
    // right and bottom outside), or free.
    struct SCursorClip
    {
        bool confined = false;
        SRect rect;
    };

    struct SMessage
    {
        WindowHandle window = 0;
        std::uint32_t message = 0;
        std::uintptr_t wParam = 0;
        std::intptr_t lParam = 0;
        // The UTF-32 character of a key press, for translateMessage; 0 for none.
        std::uint32_t character = 0;
    };

    struct SWindowClass
    {
        const char* name = nullptr;
        std::uint32_t style = 0;
        WindowProc windowProc = nullptr;
        std::uintptr_t background = 0;
    };

    // The record of WM_WINDOWPOSCHANGING (lParam points at it).
    struct SWindowPosition
    {
        WindowHandle window = 0;
        WindowHandle insertAfter = 0;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::uint32_t flags = 0;
    };

    struct SWindowInfo
    {
        SRect window;
        // Client area in screen coordinates.
        SRect client;
        std::uint32_t style = 0;
        std::uint32_t exStyle = 0;
    };

    struct SRawInputDevice
    {
        std::uint16_t usagePage = 0;
        std::uint16_t usage = 0;
        std::uint32_t flags = 0;
        WindowHandle target = 0;
    };

    // A raw input record: a 24-byte header and the keyboard or mouse part (48 bytes in all).
    struct SRawInputHeader
    {
        std::uint32_t type = 0;
        std::uint32_t size = 0;
        std::uint64_t device = 0;
        std::uint64_t wParam = 0;
    };

    struct SRawKeyboard
    {
        std::uint16_t makeCode = 0;
        std::uint16_t flags = 0;
        std::uint16_t reserved = 0;
        std::uint16_t virtualKey = 0;
        std::uint32_t message = 0;
        std::uint32_t extraInformation = 0;
    };

    struct SRawMouse
    {
        std::uint16_t flags = 0;
        std::uint16_t buttonFlags = 0;
        std::uint16_t buttonData = 0;
        std::uint32_t rawButtons = 0;
        std::int32_t lastX = 0;
        std::int32_t lastY = 0;
        std::uint32_t extraInformation = 0;
    };

    struct SRawInput
    {
        SRawInputHeader header;
        union
        {
            SRawKeyboard keyboard;
            SRawMouse mouse;
        };
        SRawInput() : keyboard() {}
    };
    static_assert(sizeof(SRawInputHeader) == 24);
    static_assert(sizeof(SRawInput) <= 48);

    // A cursor: an image cursor made by the layer, or a standard one.
    using CursorHandle = std::uintptr_t;

    enum class TStandardCursor : std::uint32_t
    {
        Arrow = 1,
        Wait = 2,
        Cross = 3,
        Size = 4,
    };

    // The cursor on show, as the layer last set it: kind 0 for an image cursor (its pixels as BGRA rows
    // from the top, not premultiplied), else the standard cursor's number.
    struct SCursorRecord
    {
        std::uint32_t kind = static_cast<std::uint32_t>(TStandardCursor::Arrow);
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::int32_t hotX = 0;
        std::int32_t hotY = 0;
        const std::uint8_t* pixels = nullptr;
        bool visible = true;
    };

    constexpr std::uint16_t lowWord(std::uintptr_t value) { return static_cast<std::uint16_t>(value & 0xFFFF); }
    constexpr std::uint16_t highWord(std::uintptr_t value) { return static_cast<std::uint16_t>((value >> 16) & 0xFFFF); }
    constexpr std::intptr_t makeLong(std::uint16_t low, std::uint16_t high)
    {
        return static_cast<std::intptr_t>(static_cast<std::uint32_t>(low) | (static_cast<std::uint32_t>(high) << 16));
    }
} // namespace Orvane::Platform
