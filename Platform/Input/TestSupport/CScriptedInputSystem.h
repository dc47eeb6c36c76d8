#pragma once
// The scripted device system for tests: joysticks, pads and the mouse whose answers a test writes, per
// call and per poll, and whose effects and motor speeds it reads back.

#include "Platform/Input/CInputSystem.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace Orvane::Platform::Input::Testing
{
    struct SScriptedJoystick
    {
        SDeviceInstance instance;
        SDeviceCaps caps;
        std::vector<SDeviceObject> objects;

        // Answers of the set-up calls.
        TResult dataFormat = Results::Ok;
        // One answer per call, then Ok.
        std::deque<TResult> cooperativeLevels;
        TResult autoCenter = Results::Ok;
        TResult capabilities = Results::Ok;
        TResult enumObjects = Results::Ok;
        TResult axisRange = Results::Ok;
        TResult createEffect = Results::Ok;
        // One answer per call, then Ok.
        std::deque<TResult> acquires;
        std::deque<TResult> polls;
        std::deque<TResult> states;
        // States handed out one per getState; the last one stays.
        std::deque<SJoystickState> stateQueue;
        SJoystickState current;

        // What the device was asked, in order: "cooperative 6", "autocenter 0", "acquire", "force 10000 0 0",
        // "start", "unacquire", ...
        std::vector<std::string> calls;
        bool opened = false;
    };

    struct SScriptedPad
    {
        bool connected = false;
        SPadState state;
        std::vector<SPadVibration> vibrations;
    };

    struct SScriptedMouse
    {
        TResult create = Results::Ok;
        TResult dataFormat = Results::Ok;
        // getState answers, one per call, then Ok (movement from the window layer's raw mouse).
        std::deque<TResult> states;
        int acquires = 0;
    };

    class CScriptedInputSystem : public IInputSystem
    {
    public:
        TResult enumJoysticks(const std::function<bool(const SDeviceInstance&)>& callback) override;
        TResult createJoystick(const SGuid& instance, std::unique_ptr<IJoystickDevice>& device) override;
        TResult createMouse(std::unique_ptr<IMouseDevice>& device) override;
        std::uint32_t getPadState(std::uint32_t user, SPadState& state) override;
        std::uint32_t setPadVibration(std::uint32_t user, const SPadVibration& vibration) override;

        std::shared_ptr<SScriptedJoystick> addJoystick(const std::string& name, std::uint32_t guidData1);
        // Installs this system as the process's until the returned guard... until uninstall().
        static std::shared_ptr<CScriptedInputSystem> install();
        static void uninstall();

        std::vector<std::shared_ptr<SScriptedJoystick>> joysticks;
        SScriptedPad pads[XInputUserCount];
        std::shared_ptr<SScriptedMouse> mouse = std::make_shared<SScriptedMouse>();
        TResult enumResult = Results::Ok;
        // The answer of the system's creation.
        TResult createResult = Results::Ok;
    };
} // namespace Orvane::Platform::Input::Testing
