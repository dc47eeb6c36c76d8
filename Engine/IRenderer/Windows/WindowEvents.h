#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // Window attribute bits; the first six are the words of the application's window configuration.
    namespace WindowAttribs
    {
        inline constexpr std::uint32_t NoBorder = 1;
        inline constexpr std::uint32_t NoSysMenu = 2;
        inline constexpr std::uint32_t Centered = 4;
        inline constexpr std::uint32_t NoVSync = 8;
        inline constexpr std::uint32_t Stereo = 16;
        inline constexpr std::uint32_t Fullscreen = 32;
        inline constexpr std::uint32_t NoMinMaxBox = 64;
    } // namespace WindowAttribs
    using TWindowAttribs = std::uint32_t;

    enum class TWindowEventType : std::uint32_t
    {
        KeyDown = 1,
        KeyUp = 2,
        MouseButtonDown = 3,
        MouseButtonUp = 4,
        Resized = 5,
        FocusGained = 6,
        FocusLost = 7,
        Char = 8,
        Moved = 9,
        MouseMove = 10,
        MouseWheel = 11,
        SetCursor = 13,
    };

    // One queued window event: five 32-bit fields.
    struct SWindowEvent
    {
        TWindowEventType type = TWindowEventType::KeyDown;
        // Key code for key events, button for button events, UTF-16 unit for characters.
        std::uint32_t code = 0;
        // First coordinate or width; signed for moves.
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        // Wheel notches.
        float delta = 0.0f;
    };
    static_assert(sizeof(SWindowEvent) == 20);

    // What key and character handlers receive.
    struct SKeyEvent
    {
        static constexpr std::uint32_t WindowSource = 101;

        std::uint32_t source = WindowSource;
        // Null for events from the window.
        void* payload = nullptr;
        // The key code, or the UTF-16 unit of a character in the low 16 bits.
        std::uint32_t code = 0;
    };
} // namespace Orvane::Engine
