#pragma once
// Timed input for a headless run: the file ORVANE_INPUT_SCRIPT names, played by the headless back end through
// the layer's own input path, as a user at the keyboard and mouse would.

#include "Platform/Window/WindowTypes.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Orvane::Platform::Detail
{
    // One line a step: "<seconds> <event> <arguments>", '#' starts a comment. Seconds count from the moment
    // a window of the playing thread first has the focus, and only while that thread keeps pumping its
    // messages: a gap between two pumps (a frame) counts as it passed up to C_MAX_PUMP_GAP, so the time the
    // program spends loading behind its window does not count, whatever the machine's speed, and steps that
    // far apart or more are played by different pumps however slow the frames: a script never runs ahead of
    // the clock, and at two frames a second (the slowest frame cap of a scripted run) it keeps up with it. A
    // slow frame may count more than the game's physics steps in it (twenty steps of 1/64 s at most), so a key
    // that must act for some time of the game is held longer. A key or button released within C_MIN_HOLD of
    // its press is released at the first pump after that (and the steps after it wait), so that a frame always
    // sees it held; a press that comes within C_MIN_HOLD of the same control's release waits the same way.
    //   key <make code> down|up       a raw key and its key message; "e0:" before the code for extended keys
    //   button left|right|middle down|up   at the cursor
    //   move <dx> <dy>                raw mouse motion
    //   wheel <units>                 120 a notch
    //   cursor <x> <y>                the cursor in screen pixels, with a mouse-move message
    //   close                         asks the focus window to close
    //   post <message> <wParam> <lParam>   any message to the focus window
    //   wait <state> <seconds>        holds the clock here until the program says it is in the state (a word
    //                                 of its own: reportInputScriptState); after that many seconds of the
    //                                 machine's clock without it, the script stops and closes the focus window
    //                                 (inputScriptFailure says why), since every step after it was written
    //                                 for that state
    //   after <event> <seconds>       holds the clock here until the program has reported the event
    //                                 (reportInputScriptEvent) once more than the "after" steps on it before
    //                                 this one took, with the same ceiling: "after Screenshot" between two
    //                                 presses of the picture key holds the second until the first one's picture
    //                                 is written, however long the frames take
    class CInputScript
    {
    public:
        static constexpr double C_MAX_PUMP_GAP = 0.5;
        static constexpr std::chrono::milliseconds C_MIN_HOLD{200};

        enum class TKind : std::uint8_t
        {
            Key,
            Button,
            Move,
            Wheel,
            Cursor,
            Close,
            Post,
            Wait,
            After,
        };

        struct SStep
        {
            double at = 0.0;
            TKind kind = TKind::Close;
            // Key: make code, flags (e0, break); button: the message; move, cursor: x and y; wheel: units;
            // post: message, wParam, lParam; wait, after: the ceiling in milliseconds.
            std::int64_t values[3] = {};
            // Wait: the state; after: the event.
            std::string state;
        };

        // False with the reason ("<line>: <why>") when a line does not read; nothing is kept then.
        bool parse(const std::string& text, std::string& error);
        // The exit code of a process whose script was refused.
        static constexpr int C_REFUSED_EXIT_CODE = 1;

        // Reads the file ORVANE_INPUT_SCRIPT names, once per process; null without one. A file that does not
        // read ends the process at once with C_REFUSED_EXIT_CODE, after saying why (with the line) on stderr.
        static CInputScript* fromEnvironment();
        // The script fromEnvironment read; null before it was asked for and without one.
        static CInputScript* loaded() { return s_loaded.load(); }

        // The state the program is in now (any thread).
        void reportState(const std::string& state);
        // Something the program did (any thread), for the "after" steps.
        void reportEvent(const std::string& event);
        // Why the script stopped early; empty while it plays and after its end.
        std::string getFailure();

        // Plays every step that is due. Called from the back end's pump on the thread that owns the windows.
        void play();
        bool isDone() const { return m_next >= m_steps.size(); }
        const std::vector<SStep>& getSteps() const { return m_steps; }

    private:
        void _run(const SStep& step, WindowHandle focus);
        // Whether the wait or after step lets the script on; at its ceiling it stops the script.
        bool _waitOver(const SStep& step, WindowHandle focus, std::chrono::steady_clock::time_point now);

        static inline std::atomic<CInputScript*> s_loaded{nullptr};

        // Every thread's peek pumps; one plays at a time.
        std::mutex m_lock;
        std::vector<SStep> m_steps;
        std::size_t m_next = 0;
        bool m_started = false;
        // Seconds of the script played so far, and the pump that last advanced them.
        double m_clock = 0.0;
        std::chrono::steady_clock::time_point m_lastPump;
        // The keys and buttons held down by the script, and when each was pressed; those it let go, and when.
        std::vector<std::pair<std::int64_t, std::chrono::steady_clock::time_point>> m_pressed;
        std::vector<std::pair<std::int64_t, std::chrono::steady_clock::time_point>> m_released;
        // When the wait being played began to hold the clock; unset between waits.
        std::optional<std::chrono::steady_clock::time_point> m_waitingSince;
        // The program's state and the reason the script stopped, under their own lock: the program reports its
        // state from its own thread, outside the pumps.
        std::mutex m_stateLock;
        std::string m_state;
        // Each event's reports, and how many of them "after" steps took.
        std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> m_events;
        std::string m_failure;
    };
} // namespace Orvane::Platform::Detail

namespace Orvane::Platform
{
    // The state the program is in, by a name of its own, for the "wait" steps of a headless run's input script;
    // nothing without one.
    void reportInputScriptState(const char* state);
    // Something the program did, by a name of its own (a screenshot written), for the "after" steps; nothing
    // without a script.
    void reportInputScriptEvent(const char* event);
    // Why the input script stopped before its end (a state it waited for did not come); empty otherwise.
    std::string inputScriptFailure();
} // namespace Orvane::Platform
