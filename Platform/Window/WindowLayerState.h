#pragma once

// The window layer's state and the helpers its files share. Internal to the layer.

#include "Platform/Window/CWindowLayer.h"
#include "Platform/Window/WindowBackend.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Orvane::Platform
{
    namespace WindowLayerState
    {
        constexpr std::uint32_t ErrorInvalidWindowHandle = 1400;
        constexpr std::uint32_t ErrorClassDoesNotExist = 1411;
        constexpr std::uint32_t ErrorClassHasWindows = 1412;
        constexpr std::uint32_t ErrorInvalidParameter = 87;
        constexpr std::size_t RawRecordsKept = 1024;

        extern thread_local std::uint32_t t_lastError;

        struct SClassEntry
        {
            std::string name;
            SWindowClass windowClass;
            std::uint16_t atom = 0;
        };

        struct SWindowRecord
        {
            std::string className;
            WindowProc windowProc = nullptr;
            std::string title;
            std::uint32_t style = 0;
            std::uint32_t exStyle = 0;
            WindowHandle parent = 0;
            void* userData = nullptr;
            std::thread::id owner;
            // Outer rectangle in screen coordinates.
            SRect rect;
            bool visible = false;
            bool shownOnce = false;
            bool iconic = false;
            bool zoomed = false;
            // Minimised from maximised: a restore maximises again.
            bool restoreToMaximized = false;
            // A top-level window's owner (setParent on a window that is not a child).
            WindowHandle ownerWindow = 0;
            std::uint8_t alpha = 255;
            bool hasAlpha = false;
            std::vector<SWindowCallRecord> calls;
        };

        struct SQueued
        {
            SMessage message;
            // Sent messages are handed to the procedure inside the owner's next peek, before posted ones.
            bool sent = false;
            SWindowPosition position;
        };

        struct SThreadQueue
        {
            std::deque<SQueued> messages;
            bool quit = false;
            int exitCode = 0;
        };

        struct SCursorEntry
        {
            std::uint32_t kind = 0;
            std::uint32_t width = 0;
            std::uint32_t height = 0;
            std::int32_t hotX = 0;
            std::int32_t hotY = 0;
            std::vector<std::uint8_t> pixels;
            std::uintptr_t native = 0;
            // Destroyed while on show: freed when replaced.
            bool destroyed = false;
        };

        struct SLayer
        {
            std::recursive_mutex lock;
            std::condition_variable_any posted;
            std::unique_ptr<Detail::IWindowBackend> backend;
            std::map<std::string, SClassEntry> classes;
            std::unordered_map<WindowHandle, SWindowRecord> windows;
            std::map<std::thread::id, SThreadQueue> queues;
            WindowHandle focus = 0;
            WindowHandle foreground = 0;
            WindowHandle rawKeyboardTarget = 0;
            std::deque<std::pair<std::intptr_t, SRawInput>> rawRecords;
            std::intptr_t nextRawID = 1;
            std::int64_t rawMouseX = 0;
            std::int64_t rawMouseY = 0;
            std::int64_t rawWheel = 0;
            std::map<CursorHandle, SCursorEntry> cursors;
            CursorHandle standardCursors[5] = {};
            CursorHandle nextCursor = 0x100;
            CursorHandle currentCursor = 0;
            bool cursorVisible = true;
            // Headless: every cursor placement since the last take.
            std::vector<SCursorPlacement> cursorPlacements;
            // The cursor clip in force, the window confining it and whether the back end holds it there.
            bool clipping = false;
            SRect clipRect;
            WindowHandle clipWindow = 0;
            bool clipHeld = false;
            // Headless: every clipCursor call since the last take.
            std::vector<SCursorClip> cursorClips;
            std::uint16_t nextAtom = 0xC000;
        };

        SLayer& layer();

        using Guard = std::lock_guard<std::recursive_mutex>;

        Detail::IWindowBackend& backend();
        SWindowRecord* findRecord(WindowHandle window);
        void releaseClip();
        void keepInsideClip(std::int32_t& x, std::int32_t& y);
        WindowHandle windowHolding(const SRect& rect);
        void queueFor(std::thread::id owner, const SQueued& entry);
        void deliverSentMessages();
        bool matches(const SMessage& message, WindowHandle filter, std::uint32_t first, std::uint32_t last);
        void appendUtf16(std::uint32_t character, std::vector<std::uint16_t>& units);
    } // namespace WindowLayerState
} // namespace Orvane::Platform
