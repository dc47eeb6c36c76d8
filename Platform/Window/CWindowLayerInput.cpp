/*
 * Moves messages between threads and window procedures, and keeps raw input and the cursor, all in
 * one shared layer state under one recursive lock. Posted messages and raw keys are queued for the
 * thread that owns the window; that thread takes them out with peekMessage, directly or through
 * getMessage, and hands them to the window's procedure with dispatchMessage. Procedures are
 * called, and native events pumped, after a method has let go of its own hold on the lock. Raw
 * keys travel as an id in a message and are fetched by that id, while raw mouse movement is only
 * summed until someone takes it. Cursor handles name entries in the layer that pair the pixels or
 * standard kind with the back end's native cursor.
 */
#include "Platform/Window/CWindowLayer.h"

#include "Platform/Window/KeyboardScanCodes.h"
#include "Platform/Window/WindowLayerState.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

// The window layer's message queues, raw input and cursors.
namespace Orvane::Platform
{
    using namespace WindowLayerState;

    // Works in a fixed order: check the filter window, pump the back end, run sent messages,
    // search this thread's queue, and only then look at the quit flag. Quit therefore shows up
    // only when no queued message matches the filter, and the filter does not hold it back.
    bool CWindowLayer::peekMessage(SMessage& message, WindowHandle window, std::uint32_t first, std::uint32_t last,
                                   bool remove)
    {
        SLayer& l = layer();
        Detail::IWindowBackend* native;
        {
            // The record is used only inside this block. Pumping can run procedures that destroy
            // the window, so the pointer must not be kept past the lock.
            Guard guard(l.lock);
            SWindowRecord* record = window != 0 ? findRecord(window) : nullptr;
            if (window != 0 && record == nullptr)
            {
                t_lastError = ErrorInvalidWindowHandle;
                return false;
            }
            // Another thread's window has no messages in this thread's queue, and nothing is pumped for it.
            if (record != nullptr && record->owner != std::this_thread::get_id())
            {
                return false;
            }
            native = &backend();
        }
        // Native events may call procedures: the layer lock stays free meanwhile.
        native->pump();
        deliverSentMessages();
        Guard guard(l.lock);
        // The index operator makes an empty queue the first time a thread peeks, so threads need
        // no set-up call.
        SThreadQueue& queue = l.queues[std::this_thread::get_id()];
        for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it)
        {
            // Sent entries are never handed to the caller. Another thread may queue one between
            // the delivery above and this lock; it then stays in the queue for the next peek.
            if (!it->sent && matches(it->message, window, first, last))
            {
                message = it->message;
                if (remove)
                {
                    // Erasing invalidates the iterator, which is fine only because the message is
                    // already copied and the method returns at once.
                    queue.messages.erase(it);
                }
                return true;
            }
        }
        if (queue.quit)
        {
            // Quit is built from the thread's flag and is no queue entry: after
            // postQuitMessage(3), wParam is 3. Without remove the flag stays set and the next peek
            // can report quit again.
            message = {0, Messages::Quit, static_cast<std::uintptr_t>(queue.exitCode), 0, 0};
            if (remove)
            {
                queue.quit = false;
            }
            return true;
        }
        return false;
    }

    int CWindowLayer::getMessage(SMessage& message, WindowHandle window, std::uint32_t first, std::uint32_t last)
    {
        for (;;)
        {
            // Checked again on each round, because the window may be destroyed while this thread
            // waits or while a peek runs procedures.
            if (window != 0 && !isWindow(window))
            {
                t_lastError = ErrorInvalidWindowHandle;
                return -1;
            }
            if (peekMessage(message, window, first, last, true))
            {
                return message.message == Messages::Quit ? 0 : 1;
            }
            if (backend().isHeadless())
            {
                // The wait gives up the lock so that other threads can post. It gives up one level
                // only, so the caller must not hold the layer lock already. A notification that
                // falls between the peek and this wait is lost; the 10 ms limit makes the loop
                // look again anyway.
                std::unique_lock<std::recursive_mutex> lock(layer().lock);
                layer().posted.wait_for(lock, std::chrono::milliseconds(10));
            }
            else
            {
                backend().waitForEvents(10);
            }
        }
    }

    bool CWindowLayer::translateMessage(const SMessage& message)
    {
        if ((message.message != Messages::KeyDown && message.message != Messages::SysKeyDown) || message.character == 0)
        {
            return false;
        }
        std::vector<std::uint16_t> units;
        appendUtf16(message.character, units);
        // A character beyond the 16-bit range posts two messages, high surrogate first: U+1F600
        // gives 0xD83D, then 0xDE00, both with the key's lParam. The key message itself is left as
        // it is and still has to be dispatched.
        for (std::uint16_t unit : units)
        {
            postMessage(message.window, Messages::Char, unit, message.lParam);
        }
        return !units.empty();
    }

    // Copies the procedure pointer under the lock and calls it afterwards, so a slow procedure
    // does not hold up other threads. A window destroyed since the message was queued answers 0
    // and leaves the last error alone.
    std::intptr_t CWindowLayer::dispatchMessage(const SMessage& message)
    {
        WindowProc proc = nullptr;
        {
            Guard guard(layer().lock);
            SWindowRecord* record = findRecord(message.window);
            if (record == nullptr)
            {
                return 0;
            }
            proc = record->windowProc;
        }
        return proc(message.window, message.message, message.wParam, message.lParam);
    }

    bool CWindowLayer::postMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                   std::intptr_t lParam)
    {
        SLayer& l = layer();
        Guard guard(l.lock);
        // The calling thread is the receiver for window 0; a real window replaces it with its
        // owner below.
        std::thread::id owner = std::this_thread::get_id();
        if (window != 0)
        {
            SWindowRecord* record = findRecord(window);
            if (record == nullptr)
            {
                t_lastError = ErrorInvalidWindowHandle;
                return false;
            }
            owner = record->owner;
        }
        SQueued entry;
        entry.message = {window, message, wParam, lParam, 0};
        queueFor(owner, entry);
        return true;
    }

    // Sets a flag on the calling thread's queue instead of adding a message. A second call before
    // the flag is read replaces the exit code.
    void CWindowLayer::postQuitMessage(int exitCode)
    {
        SLayer& l = layer();
        Guard guard(l.lock);
        SThreadQueue& queue = l.queues[std::this_thread::get_id()];
        queue.quit = true;
        queue.exitCode = exitCode;
        l.posted.notify_all();
    }

    // Takes the same path as dispatchMessage, but an unknown window also sets the last error. As 0
    // is a valid result of a procedure too, the return value alone does not show a failure.
    std::intptr_t CWindowLayer::sendMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                            std::intptr_t lParam)
    {
        WindowProc proc = nullptr;
        {
            Guard guard(layer().lock);
            SWindowRecord* record = findRecord(window);
            if (record == nullptr)
            {
                t_lastError = ErrorInvalidWindowHandle;
                return 0;
            }
            proc = record->windowProc;
        }
        return proc(window, message, wParam, lParam);
    }

    std::intptr_t CWindowLayer::defWindowProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                              std::intptr_t lParam)
    {
        (void)wParam;
        (void)lParam;
        if (message == Messages::Close)
        {
            destroyWindow(window);
        }
        return 0;
    }

    bool CWindowLayer::registerRawInputDevices(const SRawInputDevice* devices, std::uint32_t count)
    {
        if (devices == nullptr || count == 0)
        {
            t_lastError = ErrorInvalidParameter;
            return false;
        }
        Guard guard(layer().lock);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            // Other devices are accepted and ignored, and the call still succeeds. If several
            // entries match, the last one sets the target; a target of 0 stops key delivery, since
            // injectRawKeyboard drops keys without a target.
            if (devices[i].usagePage == 1 && devices[i].usage == 6)
            {
                layer().rawKeyboardTarget = devices[i].target;
            }
        }
        return true;
    }

    // Meant to be called twice: first with null data to learn the size, then with a buffer of at
    // least that size. Reading does not remove the record, so the same id can be read again while
    // the record is kept.
    std::uint32_t CWindowLayer::getRawInputData(std::intptr_t rawInput, std::uint32_t command, void* data,
                                                std::uint32_t* size, std::uint32_t headerSize)
    {
        if (command != RawInputData || size == nullptr || headerSize != sizeof(SRawInputHeader))
        {
            t_lastError = ErrorInvalidParameter;
            return 0xFFFFFFFFu;
        }
        Guard guard(layer().lock);
        const auto& records = layer().rawRecords;
        auto found =
            std::find_if(records.begin(), records.end(), [rawInput](const auto& r) { return r.first == rawInput; });
        // An id goes missing once enough newer keys have pushed its record out, so a WM_INPUT
        // message handled late can end here.
        if (found == records.end())
        {
            t_lastError = ErrorInvalidWindowHandle;
            return 0xFFFFFFFFu;
        }
        if (data == nullptr)
        {
            *size = sizeof(SRawInput);
            return 0;
        }
        if (*size < sizeof(SRawInput))
        {
            t_lastError = ErrorInvalidParameter;
            return 0xFFFFFFFFu;
        }
        std::memcpy(data, &found->second, sizeof(SRawInput));
        return sizeof(SRawInput);
    }

    void CWindowLayer::injectRawKeyboard(const SRawKeyboard& keyboard)
    {
        SLayer& l = layer();
        Guard guard(l.lock);
        const WindowHandle target = l.rawKeyboardTarget;
        // Like foreground-only raw input: the target hears keys while it has the focus.
        if (target == 0 || l.focus != target || findRecord(target) == nullptr)
        {
            return;
        }
        SRawInput record;
        record.header.type = RawTypeKeyboard;
        record.header.size = sizeof(SRawInput);
        record.keyboard = keyboard;
        const std::intptr_t id = l.nextRawID++;
        l.rawRecords.emplace_back(id, record);
        // Nothing else here removes raw records, so the oldest is dropped to keep the list
        // bounded, whether or not it has been read.
        if (l.rawRecords.size() > RawRecordsKept)
        {
            l.rawRecords.pop_front();
        }
        SQueued entry;
        entry.message = {target, Messages::Input, 0, id, 0};
        // The lookup cannot fail here: the lock has been held since the window was checked above.
        queueFor(findRecord(target)->owner, entry);
    }

    void CWindowLayer::injectRawMouse(std::int32_t dx, std::int32_t dy, std::int32_t wheel)
    {
        SLayer& l = layer();
        Guard guard(l.lock);
        l.rawMouseX += dx;
        l.rawMouseY += dy;
        l.rawWheel += wheel;
    }

    // Reads and clears the sums under one lock, so movement injected meanwhile by another thread
    // counts in this read or the next, never in both. Injected dx values of 5, -2 and 4 read as 7;
    // a second read with no new motion gives 0.
    void CWindowLayer::takeRawMouse(std::int32_t& dx, std::int32_t& dy, std::int32_t& wheel)
    {
        SLayer& l = layer();
        Detail::IWindowBackend* native;
        {
            Guard guard(l.lock);
            native = &backend();
        }
        // Motion that reached the connection since the last pump counts for this read.
        native->pump();
        Guard guard(l.lock);
        // Sums outside the 32-bit range are cut to its ends: 3,000,000,000 reads as 2,147,483,647.
        // The remainder is not carried over, because the sums are set to zero below.
        auto clampToInt = [](std::int64_t value)
        { return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX)); };
        dx = clampToInt(l.rawMouseX);
        dy = clampToInt(l.rawMouseY);
        wheel = clampToInt(l.rawWheel);
        l.rawMouseX = 0;
        l.rawMouseY = 0;
        l.rawWheel = 0;
    }

    CursorHandle CWindowLayer::createCursor(std::uint32_t width, std::uint32_t height, std::int32_t hotX,
                                            std::int32_t hotY, const std::uint8_t* bgraBottomUp)
    {
        if (width == 0 || height == 0 || bgraBottomUp == nullptr)
        {
            t_lastError = ErrorInvalidParameter;
            return 0;
        }
        SCursorEntry entry;
        // Kind 0 marks a cursor made from pixels, the only kind destroyCursor removes; standard
        // cursors use 1 to 4.
        entry.kind = 0;
        entry.width = width;
        entry.height = height;
        // The hot spot is forced inside the image: with a width of 32, 40 becomes 31 and -3
        // becomes 0.
        entry.hotX = std::clamp<std::int32_t>(hotX, 0, static_cast<std::int32_t>(width) - 1);
        entry.hotY = std::clamp<std::int32_t>(hotY, 0, static_cast<std::int32_t>(height) - 1);
        // Widened before multiplying, so the row size is not worked out in 32 bits.
        const std::size_t row = static_cast<std::size_t>(width) * 4;
        entry.pixels.resize(row * height);
        for (std::uint32_t y = 0; y < height; ++y)
        {
            // Turns the rows over so that the stored image runs from the top down. With a height
            // of 3, row 0 is copied from source row 2 and row 2 from source row 0.
            std::memcpy(&entry.pixels[row * y], bgraBottomUp + row * (height - 1 - y), row);
        }
        SLayer& l = layer();
        Guard guard(l.lock);
        // Must come before the entry is moved into the map, since the back end reads the entry's
        // pixels.
        entry.native = backend().createCursor(width, height, entry.hotX, entry.hotY, entry.pixels.data());
        const CursorHandle handle = l.nextCursor++;
        l.cursors[handle] = std::move(entry);
        return handle;
    }

    CursorHandle CWindowLayer::loadStandardCursor(TStandardCursor cursor)
    {
        const auto index = static_cast<std::uint32_t>(cursor);
        if (index < 1 || index > 4)
        {
            t_lastError = ErrorInvalidParameter;
            return 0;
        }
        SLayer& l = layer();
        Guard guard(l.lock);
        // Each standard cursor is made on first request and shared afterwards, so repeated calls
        // answer the same handle.
        if (l.standardCursors[index] == 0)
        {
            SCursorEntry entry;
            entry.kind = index;
            entry.native = backend().createStandardCursor(cursor);
            l.standardCursors[index] = l.nextCursor++;
            l.cursors[l.standardCursors[index]] = std::move(entry);
        }
        return l.standardCursors[index];
    }

    CursorHandle CWindowLayer::setCursor(CursorHandle cursor)
    {
        SLayer& l = layer();
        Guard guard(l.lock);
        const CursorHandle previous = l.currentCursor;
        auto found = l.cursors.find(cursor);
        // An unknown handle leaves the cursor on show unchanged. Passing this test also means that
        // a cursor other than 0 has an entry, which the lookup of its native cursor below relies
        // on.
        if (cursor != 0 && found == l.cursors.end())
        {
            t_lastError = ErrorInvalidParameter;
            return previous;
        }
        l.currentCursor = cursor;
        const std::uintptr_t native = cursor != 0 ? found->second.native : 0;
        for (const auto& window : l.windows)
        {
            backend().defineCursor(window.first, native);
        }
        auto old = l.cursors.find(previous);
        // Completes a destroyCursor call that came while the cursor was on show. It runs after the
        // windows have been given the new native cursor, so none is left with the freed one. The
        // handle returned is then no longer valid. Setting the same cursor again does not free it.
        if (previous != cursor && old != l.cursors.end() && old->second.destroyed)
        {
            backend().destroyCursor(old->second.native);
            l.cursors.erase(old);
        }
        return previous;
    }

    bool CWindowLayer::destroyCursor(CursorHandle cursor)
    {
        SLayer& l = layer();
        Guard guard(l.lock);
        auto found = l.cursors.find(cursor);
        if (found == l.cursors.end() || found->second.kind != 0)
        {
            // Standard cursors are shared and stay.
            return found != l.cursors.end();
        }
        if (cursor == l.currentCursor)
        {
            // Still on show: it goes when another cursor replaces it.
            found->second.destroyed = true;
            return true;
        }
        backend().destroyCursor(found->second.native);
        l.cursors.erase(found);
        return true;
    }

    void CWindowLayer::showCursor(bool visible)
    {
        SLayer& l = layer();
        Guard guard(l.lock);
        // Visibility is a plain flag and not a count as on Windows: two hides are undone by one
        // show.
        if (l.cursorVisible != visible)
        {
            l.cursorVisible = visible;
            backend().showCursor(visible);
        }
    }

    bool CWindowLayer::getCursorPos(std::int32_t& x, std::int32_t& y)
    {
        Guard guard(layer().lock);
        return backend().getCursorPos(x, y);
    }

    bool CWindowLayer::setCursorPos(std::int32_t x, std::int32_t y)
    {
        SLayer& l = layer();
        Guard guard(l.lock);
        Detail::IWindowBackend& b = backend();
        if (b.isHeadless())
        {
            // Records the position asked for, before the clip changes it. With a clip from (0, 0)
            // to (100, 100), a call with (150, 50) is recorded as such while the cursor goes to
            // (99, 50).
            l.cursorPlacements.push_back(SCursorPlacement{x, y});
        }
        // As on Windows a placement keeps inside the clip; the X server lets a warp leave a confining grab.
        keepInsideClip(x, y);
        b.setCursorPos(x, y);
        return true;
    }

    void CWindowLayer::injectCursorPos(std::int32_t x, std::int32_t y)
    {
        Guard guard(layer().lock);
        Detail::IWindowBackend& b = backend();
        if (b.isHeadless())
        {
            keepInsideClip(x, y);
            b.setCursorPos(x, y);
        }
    }

    std::vector<SCursorPlacement> CWindowLayer::takeCursorPlacements()
    {
        SLayer& l = layer();
        Guard guard(l.lock);
        return std::exchange(l.cursorPlacements, {});
    }

    bool CWindowLayer::clipCursor(const SRect* rect)
    {
        SLayer& l = layer();
        Guard guard(l.lock);
        Detail::IWindowBackend& b = backend();
        if (b.isHeadless())
        {
            // Recorded before the rectangle is checked, so refused calls appear in the list too.
            l.cursorClips.push_back(rect != nullptr ? SCursorClip{true, *rect} : SCursorClip{});
        }
        const WindowHandle window = rect != nullptr ? windowHolding(*rect) : 0;
        // A clip held by another window is released first, while a new rectangle in the same
        // window just replaces the old one. A rectangle that no window holds gives window 0, so a
        // refused call also ends the clip that was in force.
        if (rect == nullptr || window != l.clipWindow)
        {
            releaseClip();
        }
        if (rect == nullptr)
        {
            return true;
        }
        if (window == 0)
        {
            // The pointer is confined to windows only, and the clip goes with its window.
            t_lastError = ErrorInvalidParameter;
            return false;
        }
        l.clipping = true;
        l.clipRect = *rect;
        l.clipWindow = window;
        // Keeps the back end's answer; the clip is recorded and the call succeeds whatever it is.
        l.clipHeld = b.confineCursor(window);
        if (b.isHeadless())
        {
            // A headless cursor moves only when told to, so it is brought inside the new rectangle
            // at once.
            std::int32_t x = 0;
            std::int32_t y = 0;
            b.getCursorPos(x, y);
            keepInsideClip(x, y);
            b.setCursorPos(x, y);
        }
        return true;
    }

    std::vector<SCursorClip> CWindowLayer::takeCursorClips()
    {
        SLayer& l = layer();
        Guard guard(l.lock);
        return std::exchange(l.cursorClips, {});
    }

    SCursorRecord CWindowLayer::getCurrentCursor()
    {
        SLayer& l = layer();
        Guard guard(l.lock);
        SCursorRecord record;
        record.visible = l.cursorVisible;
        auto found = l.cursors.find(l.currentCursor);
        // With no cursor set, the record carries only the visibility.
        if (found == l.cursors.end())
        {
            return record;
        }
        record.kind = found->second.kind;
        record.width = found->second.width;
        record.height = found->second.height;
        record.hotX = found->second.hotX;
        record.hotY = found->second.hotY;
        // Points into the layer's own entry and is no copy. Destroying the shown cursor only marks
        // it, so the pixels last until setCursor replaces it. Standard cursors have no pixels and
        // are told apart by kind.
        record.pixels = found->second.pixels.empty() ? nullptr : found->second.pixels.data();
        return record;
    }

    std::uint32_t CWindowLayer::mapVirtualKey(std::uint32_t code, std::uint32_t mapType)
    {
        // Other map types answer 0, the same as a scan code without a key.
        if (mapType != MapScanToVirtualKeyEx)
        {
            return 0;
        }
        return scanCodeToVirtualKeyEx(code);
    }

    // The methods here set the error on failure and do not clear it on success, so it means
    // something only right after a call that failed.
    std::uint32_t CWindowLayer::getLastError()
    {
        return t_lastError;
    }
} // namespace Orvane::Platform
