/*
 * Models windows in the manner of Win32 on top of an X11 or headless backend. One shared SLayer
 * holds the classes, window records, per-thread queues, focus and clip, guarded by a single lock
 * that nested calls take again. Program calls change a record and pass the change to the backend,
 * while the backend reports events through the native functions, which queue messages or change
 * the same records. The resulting messages run the window procedure directly on the owner's thread
 * or wait in its queue for deliverSentMessages. A class must be registered before its windows, and
 * the backend can be switched only while no window exists.
 */
#include "Platform/Window/CWindowLayer.h"

#include "Platform/Window/KeyboardScanCodes.h"
#include "Platform/Window/WindowBackend.h"
#include "Platform/Window/WindowLayerState.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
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
        // Each thread has its own error code. The calls below set it on failure only, so a success
        // leaves the older value in place.
        thread_local std::uint32_t t_lastError = 0;

        // The instance is created on first use and never deleted, so it stays usable for other
        // statics' destructors and for threads still running at process exit.
        SLayer& layer()
        {
            static SLayer* instance = new SLayer;
            return *instance;
        }

        // Creates the backend on first use unless selectHeadless or selectX11 has already set one.
        // Fetch it anew instead of keeping the reference, since those two replace l.backend.
        Detail::IWindowBackend& backend()
        {
            SLayer& l = layer();
            // Many callers already hold this lock when they ask for the backend, so the lock must
            // be one that the same thread can take repeatedly; a plain mutex would deadlock here.
            Guard guard(l.lock);
            if (!l.backend)
            {
                const char* display = std::getenv("DISPLAY");
                if (display != nullptr && *display != '\0')
                {
                    l.backend = Detail::makeX11Backend(display);
                }
                // Reached with no backend both when DISPLAY is unset or empty and when the X11
                // backend could not be made. The headless one then lets the program run without a
                // display.
                if (!l.backend)
                {
                    l.backend = Detail::makeHeadlessBackend();
                }
            }
            return *l.backend;
        }

        // Forms the key under which classes are stored and looked up, which makes class names
        // case-insensitive. A null name is treated as an empty one.
        static std::string lowered(const char* text)
        {
            std::string result(text != nullptr ? text : "");
            // Only ASCII letters change, whatever the locale: 'A' is 65 and becomes 97, 'a'.
            // Taking unsigned char keeps bytes above 127 from turning negative, and they pass
            // through unchanged.
            std::transform(result.begin(), result.end(), result.begin(),
                           [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
            return result;
        }

        // The layer's frame metrics: a sizing frame of 8, a thin border of 1, a caption of 23.
        static SRect frameOf(std::uint32_t style)
        {
            SRect frame;
            // A popup without any caption bit has no frame at all, even if ThickFrame is set, so
            // its client area equals its outer rectangle.
            if ((style & Styles::Popup) != 0 && (style & Styles::Caption) == 0)
            {
                return frame;
            }
            // Caption is tested in two ways: any of its bits gives the thin border, but only the
            // full set adds the caption height. ThickFrame with a full caption gives 8 at the
            // sides and bottom and 8 + 23 = 31 on top; a full caption alone gives 1 and 24.
            std::int32_t border = (style & Styles::ThickFrame) != 0 ? 8 : ((style & Styles::Caption) != 0 ? 1 : 0);
            frame.left = border;
            frame.right = border;
            frame.bottom = border;
            frame.top = border + ((style & Styles::Caption) == Styles::Caption ? 23 : 0);
            return frame;
        }

        // Derives the client area from the outer rectangle and the current style on each call. It
        // is not stored, so a style change alters the result at once. The coordinates are those of
        // record.rect, not relative to the window.
        static SRect clientOf(const SWindowRecord& record)
        {
            SRect frame = frameOf(record.style);
            SRect client{record.rect.left + frame.left, record.rect.top + frame.top, record.rect.right - frame.right,
                         record.rect.bottom - frame.bottom};
            // An outer rectangle smaller than its frame would give a negative size. With a frame
            // of 8 and 31, a 10 by 10 window at 0,0 has left 8 and right 2; right is raised to 8,
            // which makes the width 0.
            client.right = std::max(client.right, client.left);
            client.bottom = std::max(client.bottom, client.top);
            return client;
        }

        // The pointer leads into layer().windows, so use it only while holding the lock, and look
        // the handle up again after a window procedure has run, because that may have destroyed
        // the window.
        SWindowRecord* findRecord(WindowHandle window)
        {
            auto found = layer().windows.find(window);
            return found != layer().windows.end() ? &found->second : nullptr;
        }

        // Climbs the parent links, not the owner links. A window counts as lying within itself,
        // and handle 0 lies within nothing. The caller holds the lock.
        static bool isWithin(WindowHandle window, WindowHandle ancestor)
        {
            // The limit of 64 steps ends the walk even if the parent links should form a loop. A
            // parent without a record ends it too.
            for (int depth = 0; window != 0 && depth < 64; ++depth)
            {
                if (window == ancestor)
                {
                    return true;
                }
                SWindowRecord* record = findRecord(window);
                window = record != nullptr ? record->parent : 0;
            }
            return false;
        }

        // Lets the cursor go. The caller holds the lock.
        void releaseClip()
        {
            SLayer& l = layer();
            // The backend is asked to let go only if it really holds the grab. Callers whose grab
            // has already ended clear clipHeld first to skip this call.
            if (l.clipHeld)
            {
                backend().confineCursor(0);
            }
            l.clipping = false;
            l.clipWindow = 0;
            l.clipHeld = false;
        }

        // A cursor position kept inside the clip. The caller holds the lock.
        void keepInsideClip(std::int32_t& x, std::int32_t& y)
        {
            const SLayer& l = layer();
            if (l.clipping)
            {
                // Right and bottom are exclusive, so the last allowed x is right - 1: with a clip
                // from 100 to 200, 250 becomes 199 and 50 becomes 100. The inner max handles an
                // empty clip, where right - 1 would lie left of the clip, and pins the position to
                // its left edge.
                x = std::max(l.clipRect.left, std::min(x, std::max(l.clipRect.left, l.clipRect.right - 1)));
                y = std::max(l.clipRect.top, std::min(y, std::max(l.clipRect.top, l.clipRect.bottom - 1)));
            }
        }

        // The shown top-level window whose client area holds the rectangle, the focus window first; 0 for
        // none. The caller holds the lock.
        WindowHandle windowHolding(const SRect& rect)
        {
            SLayer& l = layer();
            WindowHandle found = 0;
            for (const auto& [window, record] : l.windows)
            {
                const SRect client = clientOf(record);
                // The first match in the container's order is kept, and only the focus window may
                // replace it. Once the focus window is chosen no later match can displace it,
                // since found is no longer 0 and no other handle equals the focus.
                if (record.parent == 0 && record.visible && !record.iconic && rect.left >= client.left &&
                    rect.top >= client.top && rect.right <= client.right && rect.bottom <= client.bottom &&
                    (found == 0 || window == l.focus))
                {
                    found = window;
                }
            }
            return found;
        }

        // Expects the caller to hold the lock. Indexing creates the queue if the owner has none
        // yet.
        void queueFor(std::thread::id owner, const SQueued& entry)
        {
            SLayer& l = layer();
            l.queues[owner].messages.push_back(entry);
            // One condition serves the queues of all threads, so everyone is woken; waking a
            // single waiter could pick a thread whose queue received nothing.
            l.posted.notify_all();
        }

        // Calls the procedure now when the calling thread owns the window, else queues a sent message for
        // the owner's next peek.
        static std::intptr_t sendOrQueue(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                         std::intptr_t lParam, const SWindowPosition* position = nullptr)
        {
            SLayer& l = layer();
            WindowProc proc = nullptr;
            {
                // The lock covers only the lookup. The procedure runs after this block, so that it
                // can take its time or wait for another thread without this guard blocking the
                // layer.
                Guard guard(l.lock);
                SWindowRecord* record = findRecord(window);
                if (record == nullptr)
                {
                    return 0;
                }
                // A procedure must run on the thread that owns its window. For another thread the
                // message is queued and 0 is returned at once, without waiting for the procedure,
                // so that 0 is not its answer.
                if (record->owner != std::this_thread::get_id())
                {
                    SQueued entry;
                    entry.message = {window, message, wParam, lParam, 0};
                    entry.sent = true;
                    // The position is copied into the entry because the sender's structure may be
                    // gone by the time the owner takes the message; deliverSentMessages then
                    // passes the address of the copy.
                    if (position != nullptr)
                    {
                        entry.position = *position;
                    }
                    queueFor(record->owner, entry);
                    return 0;
                }
                proc = record->windowProc;
            }
            if (position != nullptr)
            {
                // The procedure gets the address of a local copy, so it can write there without
                // touching the caller's structure, but it must not keep the pointer after
                // returning.
                SWindowPosition copy = *position;
                return proc(window, message, wParam, reinterpret_cast<std::intptr_t>(&copy));
            }
            return proc(window, message, wParam, lParam);
        }

        // Reads the current client size under the lock and sends it after the lock is released. An
        // unknown window gets no message.
        static void sendSize(WindowHandle window, std::uintptr_t kind)
        {
            SRect client;
            {
                Guard guard(layer().lock);
                SWindowRecord* record = findRecord(window);
                if (record == nullptr)
                {
                    return;
                }
                client = clientOf(*record);
            }
            // Width and height travel as two 16-bit halves of lParam, so a size above 65535 wraps.
            // A minimised window reports 0 whatever its stored rectangle says.
            std::intptr_t size = kind == SizeKinds::Minimized
                                     ? 0
                                     : makeLong(static_cast<std::uint16_t>(client.right - client.left),
                                                static_cast<std::uint16_t>(client.bottom - client.top));
            sendOrQueue(window, Messages::Size, kind, size);
        }

        // Sends WM_WINDOWPOSCHANGING for a new outer rectangle, stores it and sends WM_SIZE when the client
        // size changed. Returns false for an unknown window.
        static bool changeRect(WindowHandle window, const SRect& rect, bool applyToNative)
        {
            SWindowPosition position;
            SRect oldClient;
            {
                Guard guard(layer().lock);
                SWindowRecord* record = findRecord(window);
                if (record == nullptr)
                {
                    return false;
                }
                position.window = window;
                position.x = rect.left;
                position.y = rect.top;
                position.width = rect.right - rect.left;
                position.height = rect.bottom - rect.top;
                // The flags tell the procedure what stays the same. Moving a window from
                // 0,0,100,50 to 10,0,110,50 sets NoSize but not NoMove, since the width stays 100
                // and the height 50.
                if (rect.left == record->rect.left && rect.top == record->rect.top)
                {
                    position.flags |= PositionFlags::NoMove;
                }
                if (position.width == record->rect.right - record->rect.left &&
                    position.height == record->rect.bottom - record->rect.top)
                {
                    position.flags |= PositionFlags::NoSize;
                }
                // The old client area has to be taken before the rectangle is replaced, as the
                // comparison at the end depends on it.
                oldClient = clientOf(*record);
            }
            // Sent before the record changes, so a procedure that asks for the window's rectangle
            // now still sees the old one. The lock is released for the call, which is why the
            // record is looked up again below.
            sendOrQueue(window, Messages::WindowPosChanging, 0, 0, &position);
            SRect client;
            {
                Guard guard(layer().lock);
                SWindowRecord* record = findRecord(window);
                if (record == nullptr)
                {
                    // The procedure may have destroyed the window. The handle was valid when the
                    // call began, so this still counts as success and there is nothing left to
                    // store.
                    return true;
                }
                record->rect = rect;
                client = clientOf(*record);
                // False when the change came from the backend itself through nativeGeometry;
                // sending the same geometry back would be needless. The backend works with the
                // client area, not the outer rectangle.
                if (applyToNative)
                {
                    backend().setGeometry(window, client.left, client.top, client.right - client.left,
                                          client.bottom - client.top);
                }
            }
            // A mere move changes both edges alike and sends no size message. Only the client
            // sizes before and after are compared.
            if (client.right - client.left != oldClient.right - oldClient.left ||
                client.bottom - client.top != oldClient.bottom - oldClient.top)
            {
                sendSize(window, SizeKinds::Restored);
            }
            return true;
        }

        // Common path for setFocus and for focus reports from the backend. Window 0 means that no
        // window has the focus. When the focus is already there it does nothing, so a backend
        // report that repeats an earlier setFocus sends no second pair of messages.
        static void changeFocus(WindowHandle window)
        {
            WindowHandle previous;
            {
                Guard guard(layer().lock);
                previous = layer().focus;
                if (previous == window)
                {
                    return;
                }
                // Stored before the messages go out, so a procedure handling them already finds
                // the new focus window.
                layer().focus = window;
                // A confined pointer must not hold on to the user once they switch elsewhere.
                const WindowHandle clipWindow = layer().clipWindow;
                // The clip ends only when the focus leaves the clip window's tree. Moving between
                // two of its children keeps it, while a change to 0 ends it, because 0 lies within
                // no window.
                if (clipWindow != 0 && isWithin(previous, clipWindow) && !isWithin(window, clipWindow))
                {
                    releaseClip();
                }
            }
            // The loser is told before the winner, and each message carries the other window in
            // wParam: going from A to B sends KillFocus with B to A, then SetFocus with A to B.
            if (previous != 0)
            {
                sendOrQueue(previous, Messages::KillFocus, window, 0);
            }
            if (window != 0)
            {
                sendOrQueue(window, Messages::SetFocus, previous, 0);
            }
        }

        // Hands the calling thread's sent messages to their procedures.
        void deliverSentMessages()
        {
            SLayer& l = layer();
            for (;;)
            {
                SQueued entry;
                WindowProc proc = nullptr;
                {
                    // Each pass takes one message under the lock and calls its procedure without
                    // it. The procedure may queue more or destroy windows, so the queue is
                    // searched from the start every time instead of keeping an iterator.
                    Guard guard(l.lock);
                    auto queue = l.queues.find(std::this_thread::get_id());
                    if (queue == l.queues.end())
                    {
                        return;
                    }
                    auto& messages = queue->second.messages;
                    // Picks the oldest sent message and leaves posted ones where they are, so sent
                    // messages overtake posted ones but keep their order among themselves.
                    auto found =
                        std::find_if(messages.begin(), messages.end(), [](const SQueued& q) { return q.sent; });
                    if (found == messages.end())
                    {
                        return;
                    }
                    entry = *found;
                    messages.erase(found);
                    SWindowRecord* record = findRecord(entry.message.window);
                    if (record == nullptr)
                    {
                        // The window is gone, so its message is dropped and the search goes on
                        // with the next one.
                        continue;
                    }
                    proc = record->windowProc;
                }
                // The queued lParam of this message carries no pointer. The address of the entry's
                // own copy is passed instead, which lives until the end of this pass.
                std::intptr_t lParam = entry.message.message == Messages::WindowPosChanging
                                           ? reinterpret_cast<std::intptr_t>(&entry.position)
                                           : entry.message.lParam;
                proc(entry.message.window, entry.message.message, entry.message.wParam, lParam);
            }
        }

        // Decides whether a message passes a window filter and an inclusive range of message
        // numbers. The caller holds the lock, as the filter test walks the window records.
        bool matches(const SMessage& message, WindowHandle filter, std::uint32_t first, std::uint32_t last)
        {
            // A filter also accepts messages for the window's descendants, but refuses those that
            // belong to no window. Filter 0 accepts them all.
            if (filter != 0 && (message.window == 0 || !isWithin(message.window, filter)))
            {
                return false;
            }
            // A range of 0 to 0 means no range check, not just message 0.
            return (first == 0 && last == 0) || (message.message >= first && message.message <= last);
        }

        // Erases the record and then every reference to the handle that the layer keeps: owner
        // links, queued messages in all threads, focus, foreground, raw keyboard target and clip.
        // A new field that stores a window handle needs clearing here as well. The caller holds
        // the lock.
        static void forgetWindow(WindowHandle window)
        {
            SLayer& l = layer();
            l.windows.erase(window);
            for (auto& entry : l.windows)
            {
                if (entry.second.ownerWindow == window)
                {
                    entry.second.ownerWindow = 0;
                }
            }
            for (auto& queue : l.queues)
            {
                auto& messages = queue.second.messages;
                // Without this a posted message for the dead window would remain in its owner's
                // queue.
                messages.erase(std::remove_if(messages.begin(), messages.end(),
                                              [window](const SQueued& q) { return q.message.window == window; }),
                               messages.end());
            }
            if (l.focus == window)
            {
                l.focus = 0;
            }
            if (l.foreground == window)
            {
                l.foreground = 0;
            }
            if (l.rawKeyboardTarget == window)
            {
                l.rawKeyboardTarget = 0;
            }
            if (l.clipWindow == window)
            {
                // The system lets go of a pointer confined to a window that is gone.
                l.clipHeld = false;
                releaseClip();
            }
        }

        // Appends one code point as one or two UTF-16 units. Values above 0x10FFFF add nothing.
        void appendUtf16(std::uint32_t character, std::vector<std::uint16_t>& units)
        {
            if (character >= 0x10000 && character <= 0x10FFFF)
            {
                // The 20 bits left after the subtraction are split into two halves of ten. 0x1F600
                // becomes 0xF600, whose upper part 0x3D gives 0xD83D and whose lower part 0x200
                // gives 0xDE00.
                character -= 0x10000;
                units.push_back(static_cast<std::uint16_t>(0xD800 + (character >> 10)));
                units.push_back(static_cast<std::uint16_t>(0xDC00 + (character & 0x3FF)));
            }
            else if (character < 0x10000)
            {
                units.push_back(static_cast<std::uint16_t>(character));
            }
        }
        // Owned windows without ExAppWindow and tool windows stay off the taskbar; ExTopmost keeps the
        // window above others. The caller holds the lock.
        static void applyWindowState(WindowHandle window, const SWindowRecord& record)
        {
            // ExToolWindow hides the window from the taskbar even if ExAppWindow is set too;
            // ExAppWindow only outweighs having an owner.
            const bool skipTaskbar = (record.exStyle & Styles::ExToolWindow) != 0 ||
                                     (record.ownerWindow != 0 && (record.exStyle & Styles::ExAppWindow) == 0);
            backend().setWindowState(window, skipTaskbar, (record.exStyle & Styles::ExTopmost) != 0);
        }

        static void recordCall(SWindowRecord& record, const SWindowCallRecord& call)
        {
            // Calls are kept only on the headless backend, where takeRecordedCalls can fetch them.
            // With a real display the list would grow for as long as the window lives.
            if (backend().isHeadless())
            {
                record.calls.push_back(call);
            }
        }
    } // namespace WindowLayerState

    using namespace WindowLayerState;

    namespace Detail
    {
        // Queues an input or system message for the window's owner thread. It can be called from
        // any thread because the procedure is not run here. A message for an unknown window is
        // dropped.
        void nativePost(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                        std::uint32_t character)
        {
            Guard guard(layer().lock);
            SWindowRecord* record = findRecord(window);
            if (record != nullptr)
            {
                SQueued entry;
                entry.message = {window, message, wParam, lParam, character};
                queueFor(record->owner, entry);
            }
        }

        // Takes the client area as the backend reports it and stores the matching outer rectangle
        // through changeRect, which also sends the messages.
        void nativeGeometry(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                            std::int32_t height)
        {
            SRect rect;
            {
                Guard guard(layer().lock);
                SWindowRecord* record = findRecord(window);
                if (record == nullptr)
                {
                    return;
                }
                SRect frame = frameOf(record->style);
                // Adds the frame that clientOf takes off. With a frame of 8 and 31 on top, a
                // client area of 800 by 600 at 100,100 gives the outer rectangle 92,69 to 908,708.
                rect = {x - frame.left, y - frame.top, x + width + frame.right, y + height + frame.bottom};
                // A report that matches the record, such as the answer to the layer's own
                // setGeometry, ends here and sends no messages.
                if (std::memcmp(&rect, &record->rect, sizeof(rect)) == 0)
                {
                    return;
                }
            }
            changeRect(window, rect, false);
        }

        // Turns the backend's focus reports into changeFocus. A gain is passed on directly; a loss
        // counts only while this window still has the focus.
        void nativeFocus(WindowHandle window, bool gained)
        {
            if (gained)
            {
                changeFocus(window);
                return;
            }
            // When the gain of another window is reported before the loss of this one, the focus
            // has already moved on, and clearing it now would take it from the new window.
            bool had;
            {
                Guard guard(layer().lock);
                had = layer().focus == window;
            }
            if (had)
            {
                changeFocus(0);
            }
        }

        // Derives minimising and restoring from the window being unmapped or mapped by the system.
        // The size message goes out after the lock is released.
        void nativeMapped(WindowHandle window, bool mapped)
        {
            bool minimised = false;
            bool restored = false;
            {
                Guard guard(layer().lock);
                SWindowRecord* record = findRecord(window);
                if (record == nullptr)
                {
                    return;
                }
                SLayer& l = layer();
                if (l.clipWindow == window)
                {
                    // An unmapped window loses the grab; one that maps takes the clip waiting for it.
                    if (!mapped)
                    {
                        // The grab ended with the unmapping, so clearing clipHeld first makes
                        // releaseClip drop the stored clip without calling the backend.
                        l.clipHeld = false;
                        releaseClip();
                    }
                    else if (!l.clipHeld)
                    {
                        // The result is kept, so when the backend refuses the grab, clipHeld stays
                        // false and the next mapping tries again.
                        l.clipHeld = backend().confineCursor(window);
                    }
                }
                // Unmapping means minimised only if the layer still thinks the window is shown.
                // showWindow clears visible before hiding and sets iconic before iconifying, so
                // its own changes are not reported here a second time.
                if (!mapped && record->visible && !record->iconic)
                {
                    record->iconic = true;
                    minimised = true;
                }
                else if (mapped && record->iconic)
                {
                    record->iconic = false;
                    restored = true;
                }
            }
            if (minimised)
            {
                sendSize(window, SizeKinds::Minimized);
            }
            if (restored)
            {
                sendSize(window, SizeKinds::Restored);
            }
        }
    } // namespace Detail

    // Refused while any window exists, because the handles in the records belong to the backend
    // that created them.
    bool CWindowLayer::selectHeadless()
    {
        SLayer& l = layer();
        Guard guard(l.lock);
        if (!l.windows.empty())
        {
            return false;
        }
        l.backend = Detail::makeHeadlessBackend();
        return true;
    }

    bool CWindowLayer::selectX11(const char* displayName)
    {
        SLayer& l = layer();
        Guard guard(l.lock);
        if (!l.windows.empty())
        {
            return false;
        }
        // Made before the old backend is replaced, so a display that cannot be opened leaves the
        // current backend in use.
        auto made = Detail::makeX11Backend(displayName);
        if (!made)
        {
            return false;
        }
        l.backend = std::move(made);
        return true;
    }

    bool CWindowLayer::isHeadless()
    {
        return backend().isHeadless();
    }

    const char* CWindowLayer::getDisplayName()
    {
        return backend().getDisplayName();
    }

    // Returns the new class's atom, or 0 with the reason in t_lastError. A name that differs from
    // a registered one only in case counts as a duplicate.
    std::uint16_t CWindowLayer::registerClass(const SWindowClass& windowClass)
    {
        if (windowClass.name == nullptr || *windowClass.name == '\0' || windowClass.windowProc == nullptr)
        {
            t_lastError = ErrorInvalidParameter;
            return 0;
        }
        SLayer& l = layer();
        Guard guard(l.lock);
        std::string key = lowered(windowClass.name);
        if (l.classes.count(key) != 0)
        {
            t_lastError = ErrorClassAlreadyExists;
            return 0;
        }
        SClassEntry& entry = l.classes[key];
        entry.name = windowClass.name;
        entry.windowClass = windowClass;
        // The stored class must point to the layer's own copy of the name, since the caller's
        // string may not outlive this call. For the same reason the entry must stay in place while
        // registered.
        entry.windowClass.name = entry.name.c_str();
        // Atoms of registered classes lie in 0xC000..0xFFFF.
        entry.atom = l.nextAtom;
        // Atoms are handed out in rising order, and 0xFFFF is followed by 0xC000, so the counter
        // never reaches 0, the failure value of registerClass.
        l.nextAtom = static_cast<std::uint16_t>(l.nextAtom == 0xFFFF ? 0xC000 : l.nextAtom + 1);
        return entry.atom;
    }

    bool CWindowLayer::getClassInfo(const char* name, SWindowClass* windowClass)
    {
        SLayer& l = layer();
        Guard guard(l.lock);
        auto found = l.classes.find(lowered(name));
        if (found == l.classes.end())
        {
            t_lastError = ErrorClassDoesNotExist;
            return false;
        }
        // Passing null for the result turns the call into a plain test of whether the class
        // exists.
        if (windowClass != nullptr)
        {
            *windowClass = found->second.windowClass;
        }
        return true;
    }

    bool CWindowLayer::unregisterClass(const char* name)
    {
        SLayer& l = layer();
        Guard guard(l.lock);
        std::string key = lowered(name);
        auto found = l.classes.find(key);
        if (found == l.classes.end())
        {
            t_lastError = ErrorClassDoesNotExist;
            return false;
        }
        // Records hold the lowered class name, so it can be compared with the key directly. The
        // class stays as long as one window uses it.
        for (const auto& window : l.windows)
        {
            if (window.second.className == key)
            {
                t_lastError = ErrorClassHasWindows;
                return false;
            }
        }
        l.classes.erase(found);
        return true;
    }

    // Creates the native window first and adds the record only if that worked, so a failure leaves
    // no trace in the layer. Returns 0 on failure.
    WindowHandle CWindowLayer::createWindow(std::uint32_t exStyle, const char* className, const char* title,
                                            std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width,
                                            std::int32_t height, WindowHandle parent, void* parameter)
    {
        SLayer& l = layer();
        Detail::IWindowBackend& native = backend();
        // Held until the record is stored. An event for the new window reported on another thread
        // waits in nativePost for the lock and then finds the record, instead of being dropped.
        Guard guard(l.lock);
        std::string key = lowered(className);
        auto found = l.classes.find(key);
        if (found == l.classes.end())
        {
            t_lastError = ErrorClassDoesNotExist;
            return 0;
        }
        SWindowRecord record;
        // One default coordinate is enough to replace both, and the same goes for the size below.
        if (x == UseDefault || y == UseDefault)
        {
            x = 0;
            y = 0;
        }
        if (width == UseDefault || height == UseDefault)
        {
            std::int32_t screenWidth = 0;
            std::int32_t screenHeight = 0;
            native.getScreenSize(screenWidth, screenHeight);
            // On a 1920 by 1080 screen the default size is 1440 by 810, meant as the outer size
            // including the frame.
            width = screenWidth * 3 / 4;
            height = screenHeight * 3 / 4;
        }
        if (parent != 0)
        {
            SWindowRecord* parentRecord = findRecord(parent);
            if (parentRecord == nullptr)
            {
                t_lastError = ErrorInvalidWindowHandle;
                return 0;
            }
            // Child positions are relative to the parent's client area.
            SRect parentClient = clientOf(*parentRecord);
            // After this shift the record holds a child's rectangle in the same coordinates as its
            // parent's, so clientOf works alike for both.
            x += parentClient.left;
            y += parentClient.top;
        }
        record.className = key;
        record.windowProc = found->second.windowClass.windowProc;
        record.title = title != nullptr ? title : "";
        record.style = style;
        record.exStyle = exStyle;
        record.parent = parent;
        record.userData = parameter;
        record.owner = std::this_thread::get_id();
        // Negative sizes are taken as 0, so right is never less than left.
        record.rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};

        SRect client = clientOf(record);
        Detail::SNativeWindowDesc desc;
        desc.parent = parent;
        desc.x = client.left;
        desc.y = client.top;
        // X11 does not accept a window of zero width or height, so the native window is at least 1
        // by 1 even if the stored client area is empty.
        desc.width = std::max(client.right - client.left, 1);
        desc.height = std::max(client.bottom - client.top, 1);
        // Points into the local record, so the text lasts only for the length of this function.
        desc.title = record.title.c_str();
        WindowHandle window = native.createWindow(desc);
        if (window == 0)
        {
            t_lastError = ErrorInvalidParameter;
            return 0;
        }
        l.windows[window] = record;
        l.queues[record.owner];
        if ((exStyle & (Styles::ExToolWindow | Styles::ExTopmost)) != 0)
        {
            applyWindowState(window, record);
        }
        // The cursor is set per native window, so a new one has to be given the current cursor
        // here.
        auto cursor = l.cursors.find(l.currentCursor);
        if (cursor != l.cursors.end())
        {
            native.defineCursor(window, cursor->second.native);
        }
        return window;
    }

    // Sends Destroy to the window, then destroys its children in the same way, and only then
    // removes the window itself. Parents thus hear of it before their children, while their
    // records still exist.
    bool CWindowLayer::destroyWindow(WindowHandle window)
    {
        // The handles are copied because destroying a child erases it from the map, which would
        // upset a loop running over that map.
        std::vector<WindowHandle> children;
        {
            Guard guard(layer().lock);
            if (findRecord(window) == nullptr)
            {
                t_lastError = ErrorInvalidWindowHandle;
                return false;
            }
            for (const auto& entry : layer().windows)
            {
                if (entry.second.parent == window)
                {
                    children.push_back(entry.first);
                }
            }
        }
        sendOrQueue(window, Messages::Destroy, 0, 0);
        for (WindowHandle child : children)
        {
            destroyWindow(child);
        }
        Guard guard(layer().lock);
        // A procedure may already have destroyed this window during the messages above. The check
        // keeps the native window from being destroyed twice.
        if (findRecord(window) != nullptr)
        {
            backend().destroyWindow(window);
            forgetWindow(window);
        }
        return true;
    }

    bool CWindowLayer::isWindow(WindowHandle window)
    {
        Guard guard(layer().lock);
        return findRecord(window) != nullptr;
    }

    // A null result can mean an unknown window as well as one without user data; t_lastError is
    // not set in either case.
    void* CWindowLayer::getUserData(WindowHandle window)
    {
        Guard guard(layer().lock);
        SWindowRecord* record = findRecord(window);
        return record != nullptr ? record->userData : nullptr;
    }

    // Updates the record and the native title together. A null text gives an empty title.
    bool CWindowLayer::setWindowText(WindowHandle window, const char* text)
    {
        Guard guard(layer().lock);
        SWindowRecord* record = findRecord(window);
        if (record == nullptr)
        {
            t_lastError = ErrorInvalidWindowHandle;
            return false;
        }
        record->title = text != nullptr ? text : "";
        backend().setTitle(window, record->title.c_str());
        return true;
    }

    // The pointer leads into the record, so it holds only until the title changes or the window is
    // destroyed. Copy the text if it is needed longer.
    const char* CWindowLayer::getWindowText(WindowHandle window)
    {
        Guard guard(layer().lock);
        SWindowRecord* record = findRecord(window);
        return record != nullptr ? record->title.c_str() : "";
    }

    // Converts UTF-16 to UTF-8 and passes it to setWindowText, which also handles unknown windows.
    // A null text ends as an empty title.
    bool CWindowLayer::setWindowTextW(WindowHandle window, const char16_t* text)
    {
        std::string utf8;
        for (std::size_t i = 0; text != nullptr && text[i] != 0; ++i)
        {
            std::uint32_t c = text[i];
            // Reading text[i + 1] stays within the string, because text[i] is not the terminator
            // and the next unit is at worst the terminator, which fails the test.
            if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            {
                // Joins a surrogate pair: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. The extra step skips the second half.
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
                ++i;
            }
            else if (c >= 0xD800 && c < 0xE000)
            {
                // Half of a pair on its own has no valid UTF-8 form, so U+FFFD, the replacement
                // character, takes its place.
                c = 0xFFFD;
            }
            if (c < 0x80)
            {
                utf8 += static_cast<char>(c);
            }
            else if (c < 0x800)
            {
                // Two bytes carry 5 and 6 bits: 0xE9 becomes C3 A9.
                utf8 += static_cast<char>(0xC0 | (c >> 6));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            }
            else if (c < 0x10000)
            {
                // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
                utf8 += static_cast<char>(0xE0 | (c >> 12));
                utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            }
            else
            {
                // Four bytes carry 3, 6, 6 and 6 bits: 0x1F600 becomes F0 9F 98 80.
                utf8 += static_cast<char>(0xF0 | (c >> 18));
                utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return setWindowText(window, utf8.c_str());
    }

    // Position and size describe the outer rectangle, and a negative size counts as 0. The
    // messages and the backend call are left to changeRect.
    bool CWindowLayer::moveWindow(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                                  std::int32_t height, bool repaint)
    {
        (void)repaint;
        if (!changeRect(window, {x, y, x + std::max(width, 0), y + std::max(height, 0)}, true))
        {
            t_lastError = ErrorInvalidWindowHandle;
            return false;
        }
        return true;
    }

    // Returns whether the window was visible before, not whether the call worked; an unknown
    // window gives false and sets t_lastError.
    bool CWindowLayer::showWindow(WindowHandle window, int command)
    {
        bool wasVisible;
        bool firstShow = false;
        const bool minimise = command == ShowCommands::Minimize || command == ShowCommands::ShowMinimized ||
                              command == ShowCommands::ShowMinNoActive;
        {
            Guard guard(layer().lock);
            SWindowRecord* record = findRecord(window);
            if (record == nullptr)
            {
                t_lastError = ErrorInvalidWindowHandle;
                return false;
            }
            SWindowCallRecord call;
            call.kind = SWindowCallRecord::TKind::ShowWindow;
            call.command = command;
            recordCall(*record, call);
            wasVisible = record->visible;
            if (command == ShowCommands::Hide)
            {
                // Cleared before the backend hides the window, so that nativeMapped does not take
                // the unmapping for a minimise. The iconic and zoomed states stay as they were.
                record->visible = false;
                backend().setVisible(window, false);
                return wasVisible;
            }
            record->visible = true;
            firstShow = !record->shownOnce;
            record->shownOnce = true;
            if (minimise)
            {
                // Only the first minimise notes whether the window was maximised. A second one
                // would find zoomed already false and lose that memory.
                if (!record->iconic)
                {
                    record->restoreToMaximized = record->zoomed;
                }
                record->iconic = true;
                record->zoomed = false;
                record->style = (record->style & ~Styles::Maximize) | Styles::Minimize;
                backend().setVisible(window, true);
                backend().iconify(window);
            }
            else
            {
                bool maximise = command == ShowCommands::Maximize;
                const bool restore = command == ShowCommands::Normal || command == ShowCommands::Restore ||
                                     command == ShowCommands::ShowNoActivate;
                // Restoring a window that was maximised before it was minimised brings it back
                // maximised, while Normal always returns it to normal size.
                if (command == ShowCommands::Restore && record->iconic && record->restoreToMaximized)
                {
                    maximise = true;
                }
                if (maximise)
                {
                    record->zoomed = true;
                    record->iconic = false;
                    record->style = (record->style & ~Styles::Minimize) | Styles::Maximize;
                }
                else if (restore)
                {
                    record->zoomed = false;
                    record->iconic = false;
                    record->style &= ~(Styles::Minimize | Styles::Maximize);
                }
                // A command that neither maximises nor restores leaves a minimised window iconic,
                // and the note for a later Restore has to survive that.
                if (!record->iconic)
                {
                    record->restoreToMaximized = false;
                }
                backend().setVisible(window, true);
            }
        }
        // Sent after the lock is released. Apart from minimising, only the first time a window is
        // shown sends a size, which tells the procedure its initial client area.
        if (minimise)
        {
            sendSize(window, SizeKinds::Minimized);
        }
        else if (firstShow)
        {
            sendSize(window, SizeKinds::Restored);
        }
        return wasVisible;
    }

    bool CWindowLayer::isZoomed(WindowHandle window)
    {
        Guard guard(layer().lock);
        SWindowRecord* record = findRecord(window);
        return record != nullptr && record->zoomed;
    }

    // The flag is reported only while the window is minimised, when it foretells what Restore will
    // do.
    bool CWindowLayer::getWindowPlacement(WindowHandle window, std::uint32_t& flags, int& showCommand)
    {
        Guard guard(layer().lock);
        SWindowRecord* record = findRecord(window);
        if (record == nullptr)
        {
            t_lastError = ErrorInvalidWindowHandle;
            return false;
        }
        flags = record->iconic && record->restoreToMaximized ? PlacementRestoreToMaximized : 0;
        showCommand = record->iconic ? ShowCommands::ShowMinimized
                                     : (record->zoomed ? ShowCommands::Maximize : ShowCommands::Normal);
        return true;
    }

    // Applies its parts in a fixed order: rectangle, stacking, visibility, activation. Each part
    // is skipped or chosen by flags, and the record is looked up again after every step that may
    // have run a procedure.
    bool CWindowLayer::setWindowPos(WindowHandle window, WindowHandle insertAfter, std::int32_t x, std::int32_t y,
                                    std::int32_t width, std::int32_t height, std::uint32_t flags)
    {
        SRect rect;
        bool visible;
        {
            Guard guard(layer().lock);
            SWindowRecord* record = findRecord(window);
            if (record == nullptr)
            {
                t_lastError = ErrorInvalidWindowHandle;
                return false;
            }
            recordCall(*record, SWindowCallRecord{SWindowCallRecord::TKind::SetWindowPos, 0, insertAfter, x, y, width,
                                                  height, flags});
            rect = record->rect;
            // The move keeps the size, and the resize then works from the new corner. Moving
            // 10,10,110,60 to 50,20 gives 50,20,150,70; a size of 200 by 100 then gives
            // 50,20,250,120.
            if ((flags & PositionFlags::NoMove) == 0)
            {
                rect = {x, y, x + (rect.right - rect.left), y + (rect.bottom - rect.top)};
            }
            if ((flags & PositionFlags::NoSize) == 0)
            {
                rect.right = rect.left + std::max(width, 0);
                rect.bottom = rect.top + std::max(height, 0);
            }
            // Only these three values of insertAfter have an effect. The topmost ones change the
            // style bit and pass the whole window state to the backend; InsertTop raises a visible
            // window once without marking it.
            if ((flags & PositionFlags::NoZOrder) == 0)
            {
                if (insertAfter == InsertTopmost)
                {
                    record->exStyle |= Styles::ExTopmost;
                    applyWindowState(window, *record);
                }
                else if (insertAfter == InsertNoTopmost)
                {
                    record->exStyle &= ~Styles::ExTopmost;
                    applyWindowState(window, *record);
                }
                else if (insertAfter == InsertTop && record->visible)
                {
                    backend().raise(window);
                }
            }
            visible = record->visible;
        }
        // With both flags set the rectangle stays as it is, so changeRect and its
        // WindowPosChanging message are left out.
        if ((flags & (PositionFlags::NoMove | PositionFlags::NoSize)) !=
            (PositionFlags::NoMove | PositionFlags::NoSize))
        {
            changeRect(window, rect, true);
        }
        if ((flags & PositionFlags::HideWindow) != 0 && visible)
        {
            Guard guard(layer().lock);
            if (SWindowRecord* record = findRecord(window))
            {
                record->visible = false;
                backend().setVisible(window, false);
            }
        }
        else if ((flags & PositionFlags::ShowWindow) != 0 && !visible)
        {
            bool firstShow = false;
            {
                Guard guard(layer().lock);
                if (SWindowRecord* record = findRecord(window))
                {
                    record->visible = true;
                    firstShow = !record->shownOnce;
                    record->shownOnce = true;
                    backend().setVisible(window, true);
                }
            }
            // As in showWindow, the first showing sends the size; shownOnce is shared, so
            // whichever call comes first sends it.
            if (firstShow)
            {
                sendSize(window, SizeKinds::Restored);
            }
        }
        // Visibility is read afresh, since the steps above may have changed it. A hidden or
        // destroyed window is not activated.
        if ((flags & PositionFlags::NoActivate) == 0 && isWindowVisible(window))
        {
            setForegroundWindow(window);
        }
        return true;
    }

    // Since 0 can also be a real value, only t_lastError tells a failure apart, and a success does
    // not reset it.
    std::intptr_t CWindowLayer::getWindowLongPtr(WindowHandle window, int index)
    {
        Guard guard(layer().lock);
        SWindowRecord* record = findRecord(window);
        if (record == nullptr)
        {
            t_lastError = ErrorInvalidWindowHandle;
            return 0;
        }
        switch (index)
        {
        case WindowLongs::Style:
            return static_cast<std::intptr_t>(record->style);
        case WindowLongs::ExStyle:
            return static_cast<std::intptr_t>(record->exStyle);
        case WindowLongs::UserData:
            return reinterpret_cast<std::intptr_t>(record->userData);
        default:
            t_lastError = ErrorInvalidParameter;
            return 0;
        }
    }

    // Returns the previous value. Style and ExStyle use the low 32 bits of the value; UserData
    // keeps its full width as a pointer.
    std::intptr_t CWindowLayer::setWindowLongPtr(WindowHandle window, int index, std::intptr_t value)
    {
        Guard guard(layer().lock);
        SWindowRecord* record = findRecord(window);
        if (record == nullptr)
        {
            t_lastError = ErrorInvalidWindowHandle;
            return 0;
        }
        const auto word = static_cast<std::uint32_t>(value);
        if (index == WindowLongs::Style || index == WindowLongs::ExStyle)
        {
            SWindowCallRecord call;
            call.kind = SWindowCallRecord::TKind::SetWindowLong;
            call.command = index;
            call.flags = word;
            recordCall(*record, call);
        }
        switch (index)
        {
        case WindowLongs::Style:
            // The outer rectangle stays the same, so clientOf yields a different client area from
            // now on if the frame bits changed.
            return static_cast<std::intptr_t>(std::exchange(record->style, word));
        case WindowLongs::ExStyle:
        {
            const std::uint32_t previous = std::exchange(record->exStyle, word);
            // The taskbar and topmost states both depend on the extended style, so the backend has
            // to hear of the change.
            applyWindowState(window, *record);
            return static_cast<std::intptr_t>(previous);
        }
        case WindowLongs::UserData:
            return reinterpret_cast<std::intptr_t>(std::exchange(record->userData, reinterpret_cast<void*>(value)));
        default:
            t_lastError = ErrorInvalidParameter;
            return 0;
        }
    }

    bool CWindowLayer::setLayeredWindowAttributes(WindowHandle window, std::uint32_t colorKey, std::uint8_t alpha,
                                                  std::uint32_t flags)
    {
        (void)colorKey;
        Guard guard(layer().lock);
        SWindowRecord* record = findRecord(window);
        // The window must have ExLayered before its opacity can be set. The error code tells an
        // unknown window from one without that style.
        if (record == nullptr || (record->exStyle & Styles::ExLayered) == 0)
        {
            t_lastError = record == nullptr ? ErrorInvalidWindowHandle : ErrorInvalidParameter;
            return false;
        }
        if ((flags & LayeredAlpha) != 0)
        {
            record->alpha = alpha;
            record->hasAlpha = true;
            backend().setOpacity(window, alpha);
        }
        return true;
    }

    // Succeeds only after setLayeredWindowAttributes has stored an alpha. On failure the caller's
    // alpha is left untouched.
    bool CWindowLayer::getLayeredWindowAttributes(WindowHandle window, std::uint8_t& alpha)
    {
        Guard guard(layer().lock);
        SWindowRecord* record = findRecord(window);
        if (record == nullptr || !record->hasAlpha)
        {
            return false;
        }
        alpha = record->alpha;
        return true;
    }

    // Changes the parent of a child window but the owner of any other window, and returns the
    // previous one. 0 stands both for failure and for having had none.
    WindowHandle CWindowLayer::setParent(WindowHandle window, WindowHandle parent)
    {
        Guard guard(layer().lock);
        SWindowRecord* record = findRecord(window);
        // Refusing a parent that lies within the window, or is the window itself, keeps the parent
        // links free of loops.
        if (record == nullptr || (parent != 0 && (findRecord(parent) == nullptr || isWithin(parent, window))))
        {
            t_lastError = ErrorInvalidWindowHandle;
            return 0;
        }
        if ((record->style & Styles::Child) != 0)
        {
            return std::exchange(record->parent, parent);
        }
        const WindowHandle previous = std::exchange(record->ownerWindow, parent);
        backend().setOwner(window, parent);
        // Having an owner affects whether the window appears on the taskbar, so the state is
        // worked out again.
        applyWindowState(window, *record);
        return previous;
    }

    // Reports the owner window set through setParent, not the thread that owns the window.
    WindowHandle CWindowLayer::getOwner(WindowHandle window)
    {
        Guard guard(layer().lock);
        SWindowRecord* record = findRecord(window);
        return record != nullptr ? record->ownerWindow : 0;
    }

    std::vector<SWindowCallRecord> CWindowLayer::takeRecordedCalls(WindowHandle window)
    {
        Guard guard(layer().lock);
        SWindowRecord* record = findRecord(window);
        // Moves the list out and leaves an empty one, so each recorded call is handed over once.
        return record != nullptr ? std::exchange(record->calls, {}) : std::vector<SWindowCallRecord>();
    }

    // A minimised window still counts as visible, because minimising leaves the flag set. The
    // parent's state plays no part.
    bool CWindowLayer::isWindowVisible(WindowHandle window)
    {
        Guard guard(layer().lock);
        SWindowRecord* record = findRecord(window);
        return record != nullptr && record->visible;
    }

    bool CWindowLayer::isIconic(WindowHandle window)
    {
        Guard guard(layer().lock);
        SWindowRecord* record = findRecord(window);
        return record != nullptr && record->iconic;
    }

    // Sets the foreground window, which is kept apart from the keyboard focus. The window is
    // raised even if it was in front already, but Activate is sent only on a real change.
    bool CWindowLayer::setForegroundWindow(WindowHandle window)
    {
        WindowHandle previous;
        {
            Guard guard(layer().lock);
            if (findRecord(window) == nullptr)
            {
                return false;
            }
            previous = layer().foreground;
            layer().foreground = window;
            backend().raise(window);
        }
        if (previous != window)
        {
            if (previous != 0)
            {
                // The old window is told with wParam 0 before the new one gets 1. Both go out
                // without the lock.
                sendOrQueue(previous, Messages::Activate, 0, 0);
            }
            sendOrQueue(window, Messages::Activate, 1, 0);
        }
        return true;
    }

    // Returns the window that had the focus before. Passing 0 clears the layer's focus without a
    // call to the backend.
    WindowHandle CWindowLayer::setFocus(WindowHandle window)
    {
        WindowHandle previous;
        {
            Guard guard(layer().lock);
            if (window != 0 && findRecord(window) == nullptr)
            {
                t_lastError = ErrorInvalidWindowHandle;
                return 0;
            }
            previous = layer().focus;
            if (window != 0)
            {
                backend().setFocus(window);
            }
        }
        changeFocus(window);
        return previous;
    }

    WindowHandle CWindowLayer::getFocus()
    {
        Guard guard(layer().lock);
        // As on Windows, a thread sees the focus only when it owns the focus window.
        SWindowRecord* record = layer().focus != 0 ? findRecord(layer().focus) : nullptr;
        return record != nullptr && record->owner == std::this_thread::get_id() ? layer().focus : 0;
    }

    bool CWindowLayer::getWindowRect(WindowHandle window, SRect& rect)
    {
        Guard guard(layer().lock);
        SWindowRecord* record = findRecord(window);
        if (record == nullptr)
        {
            t_lastError = ErrorInvalidWindowHandle;
            return false;
        }
        rect = record->rect;
        return true;
    }

    // The origin is always 0,0, so right and bottom are the client's width and height.
    // getWindowInfo gives the same area in the coordinates of the outer rectangle.
    bool CWindowLayer::getClientRect(WindowHandle window, SRect& rect)
    {
        Guard guard(layer().lock);
        SWindowRecord* record = findRecord(window);
        if (record == nullptr)
        {
            t_lastError = ErrorInvalidWindowHandle;
            return false;
        }
        SRect client = clientOf(*record);
        rect = {0, 0, client.right - client.left, client.bottom - client.top};
        return true;
    }

    bool CWindowLayer::getWindowInfo(WindowHandle window, SWindowInfo& info)
    {
        Guard guard(layer().lock);
        SWindowRecord* record = findRecord(window);
        if (record == nullptr)
        {
            t_lastError = ErrorInvalidWindowHandle;
            return false;
        }
        info.window = record->rect;
        info.client = clientOf(*record);
        info.style = record->style;
        info.exStyle = record->exStyle;
        return true;
    }

    // The reverse of clientOf: grows a wanted client area to the outer rectangle. With ThickFrame
    // and a full caption, 0,0,800,600 becomes -8,-31,808,608; a menu adds 20 more on top, which
    // makes it -51.
    bool CWindowLayer::adjustWindowRectEx(SRect& rect, std::uint32_t style, bool menu, std::uint32_t exStyle)
    {
        (void)exStyle;
        SRect frame = frameOf(style);
        rect.left -= frame.left;
        rect.top -= frame.top + (menu ? 20 : 0);
        rect.right += frame.right;
        rect.bottom += frame.bottom;
        return true;
    }

    // The screen size is asked of the backend each time, so no stored value can go stale. An index
    // other than these two gives 0 without setting an error.
    int CWindowLayer::getSystemMetrics(int index)
    {
        std::int32_t width = 0;
        std::int32_t height = 0;
        {
            Guard guard(layer().lock);
            backend().getScreenSize(width, height);
        }
        switch (index)
        {
        case Metrics::ScreenWidth:
            return width;
        case Metrics::ScreenHeight:
            return height;
        default:
            return 0;
        }
    }
} // namespace Orvane::Platform
