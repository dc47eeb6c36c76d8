#include "Platform/Window/CInputScript.h"

#include "Platform/Window/CWindowLayer.h"
#include "Platform/Window/KeyboardScanCodes.h"
#include "Platform/Window/WindowBackend.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace Orvane::Platform::Detail
{
    namespace
    {
        // A whole word as a number: decimal, or hexadecimal after "0x".
        // Messages whose lParam the window system passes as a pointer: a scripted number there would be read as
        // an address by whichever window takes the message.
        bool carriesPointer(std::int64_t message)
        {
            constexpr std::int64_t C_POINTER_MESSAGES[] = {
                0x0001, // create
                0x000C, // set text
                0x000D, // get text
                0x0024, // get min/max info
                0x0046, // window position changing
                0x0047, // window position changed
                0x004A, // copy data
                0x004E, // notify
                0x0081, // non-client create
                0x0083, // non-client size
                0x0110, // init dialog
            };
            return std::find(std::begin(C_POINTER_MESSAGES), std::end(C_POINTER_MESSAGES), message) !=
                   std::end(C_POINTER_MESSAGES);
        }

        bool readInteger(const std::string& word, std::int64_t& value)
        {
            if (word.empty())
            {
                return false;
            }
            char* end = nullptr;
            const long long read = std::strtoll(word.c_str(), &end, 0);
            if (end == nullptr || *end != '\0')
            {
                return false;
            }
            value = read;
            return true;
        }

        bool readButton(const std::string& name, const std::string& edge, std::int64_t& message)
        {
            const bool down = edge == "down";
            if (!down && edge != "up")
            {
                return false;
            }
            if (name == "left")
            {
                message = down ? Messages::LButtonDown : Messages::LButtonUp;
            }
            else if (name == "right")
            {
                message = down ? Messages::RButtonDown : Messages::RButtonUp;
            }
            else if (name == "middle")
            {
                message = down ? Messages::MButtonDown : Messages::MButtonUp;
            }
            else
            {
                return false;
            }
            return true;
        }

        // The key or button a step presses or releases, one number for both edges; false for other steps.
        bool pressOrRelease(const CInputScript::SStep& step, std::int64_t& control, bool& down)
        {
            if (step.kind == CInputScript::TKind::Key)
            {
                control = step.values[0] | ((step.values[1] & RawFlags::E0) << 8);
                down = (step.values[1] & RawFlags::Break) == 0;
                return true;
            }
            if (step.kind != CInputScript::TKind::Button)
            {
                return false;
            }
            const std::int64_t message = step.values[0];
            down = message == Messages::LButtonDown || message == Messages::RButtonDown ||
                   message == Messages::MButtonDown;
            control = -(message == Messages::LButtonDown || message == Messages::LButtonUp   ? 1
                        : message == Messages::RButtonDown || message == Messages::RButtonUp ? 2
                                                                                            : 3);
            return true;
        }

        std::intptr_t clientPosition(WindowHandle window)
        {
            std::int32_t x = 0;
            std::int32_t y = 0;
            CWindowLayer::getCursorPos(x, y);
            SWindowInfo info;
            if (CWindowLayer::getWindowInfo(window, info))
            {
                x -= info.client.left;
                y -= info.client.top;
            }
            return makeLong(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
        }
    } // namespace

    bool CInputScript::parse(const std::string& text, std::string& error)
    {
        std::vector<SStep> steps;
        std::istringstream lines(text);
        std::string line;
        for (int number = 1; std::getline(lines, line); ++number)
        {
            line = line.substr(0, line.find('#'));
            std::istringstream words(line);
            std::vector<std::string> word;
            for (std::string w; words >> w;)
            {
                word.push_back(w);
            }
            if (word.empty())
            {
                continue;
            }
            const auto fail = [&](const char* why)
            {
                error = std::to_string(number) + ": " + why;
                return false;
            };
            SStep step;
            char* end = nullptr;
            step.at = std::strtod(word[0].c_str(), &end);
            if (end == word[0].c_str() || *end != '\0' || !(step.at >= 0.0))
            {
                return fail("the time is not a number of seconds");
            }
            const std::string event = word.size() > 1 ? word[1] : "";
            const std::size_t arguments = word.size() - 2;
            bool read = true;
            if (event == "key" && arguments == 2)
            {
                step.kind = TKind::Key;
                std::string code = word[2];
                const bool e0 = code.rfind("e0:", 0) == 0;
                if (e0)
                {
                    code = code.substr(3);
                }
                read = readInteger(code, step.values[0]) && step.values[0] > 0 && step.values[0] < 0x80 &&
                       (word[3] == "down" || word[3] == "up");
                step.values[1] = (e0 ? RawFlags::E0 : 0) | (word[3] == "up" ? RawFlags::Break : 0);
            }
            else if (event == "button" && arguments == 2)
            {
                step.kind = TKind::Button;
                read = readButton(word[2], word[3], step.values[0]);
            }
            else if ((event == "move" || event == "cursor") && arguments == 2)
            {
                step.kind = event == "move" ? TKind::Move : TKind::Cursor;
                read = readInteger(word[2], step.values[0]) && readInteger(word[3], step.values[1]);
            }
            else if (event == "wheel" && arguments == 1)
            {
                step.kind = TKind::Wheel;
                read = readInteger(word[2], step.values[0]);
            }
            else if (event == "close" && arguments == 0)
            {
                step.kind = TKind::Close;
            }
            else if (event == "post" && arguments == 3)
            {
                step.kind = TKind::Post;
                read = readInteger(word[2], step.values[0]) && readInteger(word[3], step.values[1]) &&
                       readInteger(word[4], step.values[2]) && step.values[0] >= 0 && step.values[0] <= 0xFFFF;
                if (read && carriesPointer(step.values[0]))
                {
                    return fail("the message carries a pointer");
                }
            }
            else if ((event == "wait" || event == "after") && arguments == 2)
            {
                step.kind = event == "wait" ? TKind::Wait : TKind::After;
                step.state = word[2];
                char* last = nullptr;
                const double seconds = std::strtod(word[3].c_str(), &last);
                read = last != word[3].c_str() && *last == '\0' && seconds > 0.0 && seconds <= 86400.0;
                step.values[0] = read ? static_cast<std::int64_t>(seconds * 1000.0) : 0;
            }
            else
            {
                return fail("unknown event or wrong number of arguments");
            }
            if (!read)
            {
                return fail("an argument does not read");
            }
            steps.push_back(step);
        }
        std::stable_sort(steps.begin(), steps.end(), [](const SStep& a, const SStep& b) { return a.at < b.at; });
        m_steps = std::move(steps);
        m_next = 0;
        m_started = false;
        return true;
    }

    CInputScript* CInputScript::fromEnvironment()
    {
        static std::once_flag once;
        static std::unique_ptr<CInputScript> script;
        std::call_once(once,
                       []
                       {
                           const char* path = std::getenv("ORVANE_INPUT_SCRIPT");
                           if (path == nullptr || *path == '\0')
                           {
                               return;
                           }
                           std::ifstream file(path);
                           std::stringstream text;
                           text << file.rdbuf();
                           auto read = std::make_unique<CInputScript>();
                           std::string error;
                           if (!file)
                           {
                               error = "cannot read '" + std::string(path) + "'";
                           }
                           else if (!read->parse(text.str(), error))
                           {
                               error = "'" + std::string(path) + "' line " + error;
                           }
                           else
                           {
                               script = std::move(read);
                               s_loaded = script.get();
                               return;
                           }
                           // A run without its script would wait for input that never comes, headless until
                           // killed: it ends here, before it has done anything.
                           std::fprintf(stderr, "ORVANE_INPUT_SCRIPT: %s; the program ends\n", error.c_str());
                           std::fflush(stderr);
                           std::_Exit(C_REFUSED_EXIT_CODE);
                       });
        return script.get();
    }

    void CInputScript::play()
    {
        std::unique_lock<std::mutex> guard(m_lock, std::try_to_lock);
        if (!guard.owns_lock() || isDone())
        {
            return;
        }
        const WindowHandle focus = CWindowLayer::getFocus();
        const auto now = std::chrono::steady_clock::now();
        if (!m_started)
        {
            if (focus == 0)
            {
                return;
            }
            m_started = true;
            m_lastPump = now;
        }
        // The time between pumps counts as it passes, a frame's as the game's; a long stretch without a pump
        // (the program loading behind its window) adds at most a short step, as a player waits for an answer.
        m_clock += std::min(std::chrono::duration<double>(now - m_lastPump).count(), C_MAX_PUMP_GAP);
        m_lastPump = now;
        while (!isDone() && m_steps[m_next].at <= m_clock)
        {
            const SStep& step = m_steps[m_next];
            if (step.kind == TKind::Wait || step.kind == TKind::After)
            {
                if (!_waitOver(step, focus, now))
                {
                    // The steps after it count from the moment the state comes.
                    m_clock = step.at;
                    break;
                }
                ++m_next;
                continue;
            }
            std::int64_t control = 0;
            bool down = false;
            if (pressOrRelease(step, control, down))
            {
                // A release waits for a pump a frame after its press, not the next peek of the same message loop
                // (a slow handler there lets the clock pass the next step), so that a frame sees the control held;
                // a press waits as long after the control's release, since a frame's input may be read between
                // two pumps of it (the window's and the interface's): a press, its release and the next press
                // played by the two pumps around one read would put two presses of a key in one frame.
                const auto of = [control](auto& changes)
                {
                    return std::find_if(changes.begin(), changes.end(),
                                        [control](const auto& change) { return change.first == control; });
                };
                const auto held = of(m_pressed);
                const auto freed = of(m_released);
                if (down ? (freed != m_released.end() && now - freed->second < C_MIN_HOLD)
                         : (held != m_pressed.end() && now - held->second < C_MIN_HOLD))
                {
                    // The clock stops at the held step, as at a wait: a backlog played at once later would press
                    // and release the steps after it together, however far apart the script has them.
                    m_clock = step.at;
                    break;
                }
                if (held != m_pressed.end())
                {
                    m_pressed.erase(held);
                }
                if (freed != m_released.end())
                {
                    m_released.erase(freed);
                }
                (down ? m_pressed : m_released).emplace_back(control, now);
            }
            _run(step, focus);
            ++m_next;
        }
    }

    void CInputScript::reportState(const std::string& state)
    {
        const std::lock_guard<std::mutex> guard(m_stateLock);
        m_state = state;
    }

    void CInputScript::reportEvent(const std::string& event)
    {
        const std::lock_guard<std::mutex> guard(m_stateLock);
        ++m_events[event].first;
    }

    std::string CInputScript::getFailure()
    {
        const std::lock_guard<std::mutex> guard(m_stateLock);
        return m_failure;
    }

    bool CInputScript::_waitOver(const SStep& step, WindowHandle focus, std::chrono::steady_clock::time_point now)
    {
        {
            const std::lock_guard<std::mutex> guard(m_stateLock);
            bool over = m_state == step.state;
            if (step.kind == TKind::After)
            {
                // A report counts once: the next "after" on the event waits for the next report.
                auto& [reported, taken] = m_events[step.state];
                over = reported > taken;
                taken += over ? 1 : 0;
            }
            if (over)
            {
                m_waitingSince.reset();
                return true;
            }
        }
        if (!m_waitingSince)
        {
            m_waitingSince = now;
        }
        if (now - *m_waitingSince < std::chrono::milliseconds(step.values[0]))
        {
            return false;
        }
        // The steps after it were written for the state: played elsewhere they would press keys into the wrong
        // screens, so the run ends as a player would end it, and the program can say the script failed.
        std::ostringstream failure;
        failure << (step.kind == TKind::Wait ? "the program was not in the state '" : "the program did not report '")
                << step.state << "' within " << static_cast<double>(step.values[0]) / 1000.0 << " s";
        {
            const std::lock_guard<std::mutex> guard(m_stateLock);
            m_failure = failure.str();
        }
        std::fprintf(stderr, "ORVANE_INPUT_SCRIPT: %s; the script stops and closes the window\n", failure.str().c_str());
        std::fflush(stderr);
        if (focus != 0)
        {
            nativePost(focus, Messages::Close, 0, 0);
        }
        m_next = m_steps.size();
        return false;
    }

    void CInputScript::_run(const SStep& step, WindowHandle focus)
    {
        switch (step.kind)
        {
        case TKind::Key:
        {
            SRawKeyboard keyboard;
            keyboard.makeCode = static_cast<std::uint16_t>(step.values[0]);
            keyboard.flags = static_cast<std::uint16_t>(step.values[1]);
            const bool up = (keyboard.flags & RawFlags::Break) != 0;
            keyboard.virtualKey = scanCodeToVirtualKey(keyboard.makeCode, (keyboard.flags & RawFlags::E0) != 0);
            keyboard.message = up ? Messages::KeyUp : Messages::KeyDown;
            CWindowLayer::injectRawKeyboard(keyboard);
            if (focus != 0)
            {
                nativePost(focus, keyboard.message, keyboard.virtualKey, makeLong(1, keyboard.makeCode));
            }
            break;
        }
        case TKind::Button:
            if (focus != 0)
            {
                nativePost(focus, static_cast<std::uint32_t>(step.values[0]), 0, clientPosition(focus));
            }
            break;
        case TKind::Move:
            CWindowLayer::injectRawMouse(static_cast<std::int32_t>(step.values[0]),
                                         static_cast<std::int32_t>(step.values[1]), 0);
            break;
        case TKind::Wheel:
            CWindowLayer::injectRawMouse(0, 0, static_cast<std::int32_t>(step.values[0]));
            break;
        case TKind::Cursor:
            CWindowLayer::injectCursorPos(static_cast<std::int32_t>(step.values[0]),
                                          static_cast<std::int32_t>(step.values[1]));
            if (focus != 0)
            {
                nativePost(focus, Messages::MouseMove, 0, clientPosition(focus));
            }
            break;
        case TKind::Close:
            if (focus != 0)
            {
                nativePost(focus, Messages::Close, 0, 0);
            }
            break;
        case TKind::Wait:
        case TKind::After:
            break;
        case TKind::Post:
            if (focus != 0)
            {
                nativePost(focus, static_cast<std::uint32_t>(step.values[0]), static_cast<std::uintptr_t>(step.values[1]),
                           static_cast<std::intptr_t>(step.values[2]));
            }
            break;
        }
    }
} // namespace Orvane::Platform::Detail

namespace Orvane::Platform
{
    void reportInputScriptState(const char* state)
    {
        if (Detail::CInputScript* script = Detail::CInputScript::loaded())
        {
            script->reportState(state != nullptr ? state : "");
        }
    }

    void reportInputScriptEvent(const char* event)
    {
        if (Detail::CInputScript* script = Detail::CInputScript::loaded())
        {
            script->reportEvent(event != nullptr ? event : "");
        }
    }

    std::string inputScriptFailure()
    {
        Detail::CInputScript* script = Detail::CInputScript::loaded();
        return script != nullptr ? script->getFailure() : std::string();
    }
} // namespace Orvane::Platform
