#pragma once

#include "IInput/CKeyCodeNames.h"
#include "IInput/CInputDevice.h"
#include "IInput/TKeyCode.h"
#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

#include <cstdint>
#include <functional>

namespace Orvane::Engine
{
    // How an event reads its keys' values.
    enum class TInputEventType : std::uint32_t
    {
        Unknown = 0,
        ToggleButton = 1,
        AnalogButton = 2,
        AxisX = 3,
        AxisY = 4,
        Arrow = 5,
        Throttle = 6,
    };

    // The kind of device behind a key-state change.
    enum class TInputSource : std::uint32_t
    {
        None = 0,
        Keyboard = 1,
        MouseAxis = 2,
        MouseButton = 3,
        JoystickButton = 4,
        JoystickAxis = 5,
        JoystickArrow = 6,
        JoystickArrowButton = 7,
    };

    // The source of a key or button the window reports: mouse axes and wheel, mouse buttons and wheel
    // steps, or the keyboard.
    TInputSource getKeySource(TKeyCode code);

    // Key capture for the binding editor; the owner sets Idle again once it took the result.
    enum class TKeyCaptureState : std::uint32_t
    {
        Idle = 0,
        Cancelled = 1,
        Done = 2,
        // Started, nothing captured yet.
        Waiting = 3,
        // At least one code captured.
        Capturing = 4,
    };

    class CXMLNode;
    struct SInputEvent;

    // Called with state 0 for a press and 1 for a release; only when both members are set.
    struct SInputEventCallback
    {
        void* context = nullptr;
        void (*function)(void* context, SInputEvent& event, std::uint32_t state) = nullptr;
    };

    // One declared event of a profile.
    struct SInputEvent
    {
        CNameTag nameTag;
        CString name;
        TInputEventType type = TInputEventType::Unknown;
        // 0 for the local player; other players' events are kept but not found by findEvent.
        std::uint32_t userID = 0;
        bool pressed = false;
        float value = 0.0f;
        SInputEventCallback pressCallback;
        SInputEventCallback releaseCallback;
        bool reverse = false;
        std::int32_t primaryBinding = -1;
        std::int32_t secondaryBinding = -1;
        bool doubleTap = false;
        // Free text from the profile, kept and saved as it is.
        CString data;
        std::int32_t groupID = -1;
        CArray<CNameTag> ignoreConflicts;
    };

    // One key combination of an event.
    struct SInputEventKeys
    {
        std::uint32_t sortKey = 0;
        std::uint32_t eventIndex = 0;
        // 0 for the event's primary binding, 1 for its secondary.
        std::uint32_t secondary = 0;
        CArray<TKeyCode> keys;
    };

    // The state of one code.
    struct SKeyStatus
    {
        bool pressed = false;
        // Clock reading of the last press; negative before the first.
        double pressTime = -1.0;
        float value = 0.0f;
        float captureSnapshot = 0.0f;
        bool doubleTapped = false;
    };

    struct SInputEventGroup
    {
        // -1 marks an empty slot.
        std::int32_t groupID = -1;
        CArray<unsigned int> excludeGroups;
        CString name;
    };

    // Both lists non-empty, of one length, each code of one found in the other.
    bool keySetsEqual(const CArray<TKeyCode>& a, const CArray<TKeyCode>& b);
    // Both lists non-empty and every code of a found in b.
    bool isKeySubset(const CArray<TKeyCode>& a, const CArray<TKeyCode>& b);

    // Turns code changes into named events: chords, sub-chord suppression, double taps and analogue
    // values. Used from its owner's thread only; callbacks run inside setKeyState.
    class CInputMapper : public CManaged
    {
    public:
        static constexpr std::uint32_t NotFound = 0xFFFFFFFFu;
        static constexpr std::uint32_t MaxGroups = 128;
        // A second press within this time of the first is a double tap.
        static constexpr double DoubleTapTime = 0.3;
        static constexpr std::uint32_t AllAxes = 0xFFFFFFFFu;
        // Capture ends Done after this long without a new code.
        static constexpr float CaptureTimeLimit = 5.0f;

        // Per joystick and axis, clamped to [0, 1]; AllAxes sets all eight. Returns the stored value.
        virtual float setJoystickDeadzone(std::uint32_t joystickID, std::uint32_t axis, float value);
        // The same addressing, clamped to [0.01, 10].
        virtual float setJoystickPower(std::uint32_t joystickID, std::uint32_t axis, float value);

        CInputMapper();

        // Events and bindings.
        bool addEvent(const CNameTag& name, std::int32_t groupID, const CString& keys, const CString& secondaryKeys,
                      std::uint32_t userID, bool reverse, bool doubleTap, TInputEventType type, const CString& data,
                      const CArray<CNameTag>& ignoreConflicts);
        void setGroup(std::uint32_t groupID, const CString& name, const CArray<unsigned int>& excludeGroups);
        std::uint32_t findEvent(const CNameTag& name) const;
        float getEventValue(const CNameTag& name) const;
        CArray<TKeyCode> getEventKeys(std::uint32_t eventIndex, std::uint32_t secondary) const;
        void setEventKeys(const CNameTag& name, const CArray<TKeyCode>& keys);
        void setEventSecondaryKeys(const CNameTag& name, const CArray<TKeyCode>& keys);
        void setEventCallbacks(const CNameTag& name, const SInputEventCallback& press,
                               const SInputEventCallback& release);
        // Throws like setEventCallbacks for an event it does not hold.
        void setEventReverse(const CNameTag& name, bool reverse);
        bool eventsShareKeys(const CNameTag& a, const CNameTag& b) const;
        bool isMouseAxisEvent(const CNameTag& name) const;
        bool isJoystickAxisEvent(const CNameTag& name) const;

        // Key states.
        void setKeyState(TKeyCode code, bool pressed, float value, TInputSource source);
        void keyDown(TKeyCode code);
        void keyUp(TKeyCode code);
        void mouseButtonDown(std::uint32_t button);
        void mouseButtonUp(std::uint32_t button);
        void releaseAllKeys();
        // Removes every event and binding, clears every key state and sets capture back to idle; groups and
        // settings stay until the next load replaces them.
        void reset();

        // The per-frame path: update first (frame time, capture timing), then mouse, wheel and joysticks.
        void update(float frameTime);
        // Device counts of this frame.
        void updateMouseAxes(float dx, float dy);
        // Notches of this frame.
        void updateMouseWheel(float wheel);
        void updateJoystick(std::uint32_t joystickID, const CJoystick& joystick);
        void setMouseSensitivity(float sensitivity) { m_mouseSensitivity = sensitivity; }
        float getMouseSensitivity() const { return m_mouseSensitivity; }
        float getWheelSensitivity() const { return m_wheelSensitivity; }
        float getJoystickDeadzone(std::uint32_t joystickID, std::uint32_t axis) const;
        float getJoystickPower(std::uint32_t joystickID, std::uint32_t axis) const;

        // Key capture: presses go to the captured keys instead of the bindings until every captured code is
        // let go, a cancel key comes or 5 s pass without a new code.
        void startKeyCapture(const CArray<TKeyCode>& cancelKeys, TInputEventType filter);
        TKeyCaptureState getCaptureState() const { return m_captureState; }
        void setCaptureState(TKeyCaptureState state) { m_captureState = state; }
        const CArray<TKeyCode>& getCapturedKeys() const { return m_capturedKeys; }
        float getCaptureTime() const { return m_captureTime; }

        // Input profiles: loading adds the groups and events to those already here and returns false with
        // the first error in errorText; saving appends the settings, groups and events to the root.
        bool loadXML(CXMLNode* root, CString& errorText);
        void saveXML(CXMLNode* root) const;
        // True when some bindings contradict each other; eventName gets the event of the last message.
        bool checkConflicts(CNameTag& eventName, CArray<CString>& messages);
        // Logs the conflicts and shows them in a message box owned by the window.
        bool reportConflicts(void* ownerWindow);

        // Read access.
        std::uint64_t getEventCount() const { return m_events.getSize(); }
        const SInputEvent& getEvent(std::uint64_t index) const { return m_events[index]; }
        const CArray<SInputEventKeys>& getBindings() const { return m_bindings; }
        const CArray<SInputEventGroup>& getGroups() const { return m_groups; }
        const SKeyStatus& getKeyStatus(TKeyCode code) const { return m_keyStates[code]; }
        const CKeyCodeNames& getKeyCodeNames() const { return m_keyNames; }

        // The clock of double taps in seconds; tests drive it, the default is the monotonic counter.
        void setClock(std::function<double()> clock) { m_clock = std::move(clock); }

    private:
        std::int64_t _findAnyEvent(const CNameTag& name) const;
        void _setKeys(const CNameTag& name, const CArray<TKeyCode>& keys, std::uint32_t secondary);
        const CArray<TKeyCode>* _getAxisTestKeys(const CNameTag& name) const;
        void _sortBindings();
        bool _isBindingActive(std::int32_t binding) const;
        bool _setBindingState(std::int32_t binding, bool pressed);
        float _getBindingValue(std::int32_t binding) const;
        // Runs one press or release through the bindings: each binding holding the code that the change
        // completes (press) or breaks (release) changes its event, and the sub-chords of a changed binding
        // take the opposite change.
        void _applyChange(TKeyCode code, bool pressed);
        void _refreshValues(TKeyCode code);
        void _captureKey(TKeyCode code, float value, TInputSource source);
        void _applyStickDeadzone(std::uint32_t joystickID, const CJoystick& joystick, std::uint32_t axisA,
                                 std::uint32_t axisB, float& x, float& y) const;
        void _applyAxisDeadzone(std::uint32_t joystickID, const CJoystick& joystick, std::uint32_t axis,
                                float& x) const;
        const SInputEventGroup* _findGroup(std::int32_t groupID) const;

        CKeyCodeNames m_keyNames;
        CArray<SInputEvent> m_events;
        CArray<SInputEventKeys> m_bindings;
        CArray<SKeyStatus> m_keyStates;
        bool m_bindingsDirty = false;
        CArray<SInputEventGroup> m_groups;
        CArray<std::int32_t> m_suppressed;
        std::function<double()> m_clock;

        TKeyCaptureState m_captureState = TKeyCaptureState::Idle;
        CArray<TKeyCode> m_captureCancelKeys;
        CArray<TKeyCode> m_capturedKeys;
        float m_captureThreshold = 0.75f;
        float m_captureTime = 0.0f;
        TInputEventType m_captureFilter = TInputEventType::Unknown;
        float m_mouseSensitivity = 5.0f;
        float m_mouseScale = 0.0002f;
        float m_wheelSensitivity = 5.0f;
        bool m_mousePerFrameTime = true;
        float m_frameTime = 0.01f;
        float m_deadzones[KeyCodes::JoystickCount][KeyCodes::JoystickAxisCount];
        float m_powers[KeyCodes::JoystickCount][KeyCodes::JoystickAxisCount];
    };
} // namespace Orvane::Engine
