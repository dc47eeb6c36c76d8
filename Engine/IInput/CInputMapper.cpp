/*
 * Turns raw key, button, axis and hat states into named events with values and callbacks. The
 * device methods all end in setKeyState(), which stores the state and then either feeds a running
 * key capture or switches the events bound to that key and refreshes their values. Events and
 * bindings refer to each other by index, and _sortBindings() reorders the bindings and rebuilds
 * those indices. Adding or changing keys just marks the order as stale; a later setKeyState()
 * sorts before it searches. update() stores the frame time that mouse scaling uses and ends
 * captures.
 */
#include "IInput/CInputMapper.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CTimer.h"

#include <algorithm>
#include <cmath>

namespace Orvane::Engine
{
    namespace
    {
        bool containsKey(const CArray<TKeyCode>& keys, TKeyCode code)
        {
            for (std::uint64_t i = 0; i < keys.getSize(); ++i)
            {
                if (keys[i] == code)
                {
                    return true;
                }
            }
            return false;
        }

        // True when b holds all keys of a and at least one more: "E" against "LeftShift + E".
        // Equal chords and empty ones give false, so neither can suppress the other.
        bool isStrictSubChord(const CArray<TKeyCode>& a, const CArray<TKeyCode>& b)
        {
            return isKeySubset(a, b) && !isKeySubset(b, a);
        }

        bool isSet(const SInputEventCallback& callback)
        {
            // Both parts are required: a function registered with a null context is never called.
            return callback.context != nullptr && callback.function != nullptr;
        }

        double monotonicSeconds()
        {
            // Only differences between two readings are used, so the starting point of the counter
            // does not matter.
            return static_cast<double>(CTimer::getCounter()) / CTimer::getFrequency();
        }

        // 2^-23: the smallest change that counts as movement.
        constexpr float AnalogEpsilon = 1.1920929e-7f;

        void checkAxisID(std::uint32_t axis)
        {
            if (axis >= KeyCodes::JoystickAxisCount)
            {
                ORVANE_RAISE(CInvalidArgumentException, "Invalid axis ID\n");
            }
        }

        float clampJoystickSetting(float value, float low, float high)
        {
            // NaN from a hand-edited profile takes the low end rather than poisoning every axis value.
            if (!(value > low))
            {
                return low;
            }
            return value < high ? value : high;
        }
    } // namespace

    TInputSource getKeySource(TKeyCode code)
    {
        // Relies on the mouse axis codes lying next to each other, with MouseAxisX first and
        // MouseWheel last.
        if (code >= KeyCodes::MouseAxisX && code <= KeyCodes::MouseWheel)
        {
            return TInputSource::MouseAxis;
        }
        switch (code)
        {
        case KeyCodes::MouseWheelUp:
        case KeyCodes::MouseWheelDown:
        case KeyCodes::MouseButtonLeft:
        case KeyCodes::MouseButtonRight:
        case KeyCodes::MouseButtonMiddle:
        case KeyCodes::MouseButtonX1:
        case KeyCodes::MouseButtonX2:
            return TInputSource::MouseButton;
        // Joystick codes land here too. Joystick input must therefore pass its own source to
        // setKeyState() instead of going through keyDown(), or the capture filter would take it
        // for a keyboard key.
        default:
            return TInputSource::Keyboard;
        }
    }

    bool keySetsEqual(const CArray<TKeyCode>& a, const CArray<TKeyCode>& b)
    {
        // Order does not matter, but both directions are tested because of duplicates: {A, A} lies
        // within {A, B} and has the same size, yet the reverse test fails. Two empty sets are not
        // equal.
        return a.getSize() == b.getSize() && isKeySubset(a, b) && isKeySubset(b, a);
    }

    bool isKeySubset(const CArray<TKeyCode>& a, const CArray<TKeyCode>& b)
    {
        // An empty set counts as no subset of anything, which keeps events without keys out of
        // conflicts and suppression.
        if (a.isEmpty() || b.isEmpty())
        {
            return false;
        }
        for (std::uint64_t i = 0; i < a.getSize(); ++i)
        {
            if (!containsKey(b, a[i]))
            {
                return false;
            }
        }
        return true;
    }

    CInputMapper::CInputMapper() : m_clock(monotonicSeconds)
    {
        // The array leaves trivially copyable elements unset: every state starts as never pressed.
        m_keyStates.resize(KeyCodes::Count, SKeyStatus());
        for (std::uint32_t j = 0; j < KeyCodes::JoystickCount; ++j)
        {
            for (std::uint32_t a = 0; a < KeyCodes::JoystickAxisCount; ++a)
            {
                // The sticks (axes 0, 1 and 3, 4) rest at the centre and get a dead zone.
                const bool stick = a == 0 || a == 1 || a == 3 || a == 4;
                m_deadzones[j][a] = stick ? 0.075f : 0.0f;
                // An exponent of 1 leaves the response linear.
                m_powers[j][a] = 1.0f;
            }
        }
    }

    bool CInputMapper::addEvent(const CNameTag& name, std::int32_t groupID, const CString& keys,
                                const CString& secondaryKeys, std::uint32_t userID, bool reverse, bool doubleTap,
                                TInputEventType type, const CString& data, const CArray<CNameTag>& ignoreConflicts)
    {
        // Names are unique across all users, because this search ignores the user id.
        if (_findAnyEvent(name) >= 0)
        {
            return false;
        }
        // The index the event will have once it is appended below. The bindings are created first
        // and already store it, so nothing may add another event in between.
        const auto eventIndex = static_cast<std::uint32_t>(m_events.getSize());
        auto addBinding = [&](const CString& text, std::uint32_t secondary) -> std::int32_t
        {
            SInputEventKeys binding;
            binding.keys = m_keyNames.parseKeys(text, "+");
            if (binding.keys.isEmpty())
            {
                // Text that yields no keys creates no binding at all; -1 in the event stands for
                // that.
                return -1;
            }
            binding.eventIndex = eventIndex;
            binding.secondary = secondary;
            return static_cast<std::int32_t>(m_bindings.add(std::move(binding)));
        };

        SInputEvent event;
        event.primaryBinding = addBinding(keys, 0);
        event.secondaryBinding = addBinding(secondaryKeys, 1);
        event.nameTag = name;
        event.name = name.getString();
        event.type = type;
        event.userID = userID;
        event.reverse = reverse;
        event.doubleTap = doubleTap;
        event.data = data;
        event.groupID = groupID;
        event.ignoreConflicts = ignoreConflicts;
        m_events.add(std::move(event));
        // The new bindings sit at the end regardless of chord size and need sorting before the
        // next search.
        m_bindingsDirty = true;
        return true;
    }

    void CInputMapper::setGroup(std::uint32_t groupID, const CString& name, const CArray<unsigned int>& excludeGroups)
    {
        // Ids index the group array: a stray large id (or -1 read as unsigned) from a hand-edited profile
        // would grow it without bound.
        ORVANE_ASSERT(groupID < 128);
        if (groupID >= MaxGroups)
        {
            logPrint("Warning: input group %d ignored: group ids must be 0 to 127\n", static_cast<int>(groupID));
            return;
        }
        if (m_groups.getSize() <= groupID)
        {
            // Grows the array up to this id, so group 5 in an empty list creates entries 0 to 5,
            // the first five with nothing assigned yet.
            m_groups.setSize(groupID + 1);
        }
        SInputEventGroup& group = m_groups[groupID];
        group.groupID = static_cast<std::int32_t>(groupID);
        group.excludeGroups = excludeGroups;
        group.name = name;
    }

    // Unlike findEvent(), this accepts events of any user. The methods that change an event use
    // it, so they reach events that findEvent() passes over.
    std::int64_t CInputMapper::_findAnyEvent(const CNameTag& name) const
    {
        for (std::uint64_t i = 0; i < m_events.getSize(); ++i)
        {
            if (m_events[i].nameTag == name)
            {
                return static_cast<std::int64_t>(i);
            }
        }
        return -1;
    }

    std::uint32_t CInputMapper::findEvent(const CNameTag& name) const
    {
        for (std::uint64_t i = 0; i < m_events.getSize(); ++i)
        {
            // Only events of user 0 are found, so getEventValue() and the axis tests see nothing
            // of other users' events.
            if (m_events[i].nameTag == name && m_events[i].userID == 0)
            {
                return static_cast<std::uint32_t>(i);
            }
        }
        return NotFound;
    }

    float CInputMapper::getEventValue(const CNameTag& name) const
    {
        std::uint32_t index = findEvent(name);
        // An unknown name reads the same as a released event.
        return index != NotFound ? m_events[index].value : 0.0f;
    }

    CArray<TKeyCode> CInputMapper::getEventKeys(std::uint32_t eventIndex, std::uint32_t secondary) const
    {
        // The index must be a real one; callers have to test the result of findEvent() for
        // NotFound before passing it on.
        const SInputEvent& event = m_events[eventIndex];
        std::int32_t binding = secondary != 0 ? event.secondaryBinding : event.primaryBinding;
        return binding >= 0 ? m_bindings[binding].keys : CArray<TKeyCode>();
    }

    // Replaces the keys of one binding or creates the binding if there was none. An unknown name
    // is silently ignored, whereas setEventCallbacks() and setEventReverse() raise an exception.
    void CInputMapper::_setKeys(const CNameTag& name, const CArray<TKeyCode>& keys, std::uint32_t secondary)
    {
        std::int64_t index = _findAnyEvent(name);
        if (index < 0)
        {
            return;
        }
        SInputEvent& event = m_events[index];
        // The old chord no longer counts, so the event starts over as released. No release
        // callback runs, even if the event was held at this moment.
        event.pressed = false;
        event.value = 0.0f;
        // A reference into the event, so that the index of a newly added binding is stored there
        // directly.
        std::int32_t& binding = secondary != 0 ? event.secondaryBinding : event.primaryBinding;
        if (binding >= 0)
        {
            m_bindings[binding].keys = keys;
        }
        else
        {
            SInputEventKeys added;
            added.eventIndex = static_cast<std::uint32_t>(index);
            added.secondary = secondary;
            added.keys = keys;
            binding = static_cast<std::int32_t>(m_bindings.add(std::move(added)));
        }
        // A changed chord may now outrank others that share its keys.
        m_bindingsDirty = true;
    }

    void CInputMapper::setEventKeys(const CNameTag& name, const CArray<TKeyCode>& keys)
    {
        _setKeys(name, keys, 0);
    }

    void CInputMapper::setEventSecondaryKeys(const CNameTag& name, const CArray<TKeyCode>& keys)
    {
        _setKeys(name, keys, 1);
    }

    void CInputMapper::setEventCallbacks(const CNameTag& name, const SInputEventCallback& press,
                                         const SInputEventCallback& release)
    {
        std::int64_t index = _findAnyEvent(name);
        if (index < 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Could not find event: " + name.getString() + "\n");
        }
        // Both callbacks are replaced together; passing an empty one removes what was set before.
        m_events[index].pressCallback = press;
        m_events[index].releaseCallback = release;
    }

    void CInputMapper::setEventReverse(const CNameTag& name, bool reverse)
    {
        const std::int64_t index = _findAnyEvent(name);
        if (index < 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Could not find event: " + name.getString() + "\n");
        }
        // The stored value keeps its sign until the event is next pressed or one of its keys is
        // refreshed.
        m_events[index].reverse = reverse;
    }

    // Compares each binding of one event with each binding of the other, so a primary chord can
    // clash with a secondary one. Only whole chords count: "E" and "LeftShift + E" do not clash.
    // An event compared with itself gives true as soon as it has a chord with keys.
    bool CInputMapper::eventsShareKeys(const CNameTag& a, const CNameTag& b) const
    {
        auto bindingsOf = [this](const SInputEvent& event, const CArray<TKeyCode>* out[2])
        {
            out[0] = event.primaryBinding >= 0 ? &m_bindings[event.primaryBinding].keys : nullptr;
            out[1] = event.secondaryBinding >= 0 ? &m_bindings[event.secondaryBinding].keys : nullptr;
        };
        for (std::uint64_t i = 0; i < m_events.getSize(); ++i)
        {
            if (m_events[i].nameTag != a)
            {
                continue;
            }
            const CArray<TKeyCode>* keysA[2];
            bindingsOf(m_events[i], keysA);
            for (std::uint64_t j = 0; j < m_events.getSize(); ++j)
            {
                if (m_events[j].nameTag != b)
                {
                    continue;
                }
                const CArray<TKeyCode>* keysB[2];
                bindingsOf(m_events[j], keysB);
                for (const CArray<TKeyCode>* x : keysA)
                {
                    for (const CArray<TKeyCode>* y : keysB)
                    {
                        if (x != nullptr && y != nullptr && keySetsEqual(*x, *y))
                        {
                            return true;
                        }
                    }
                }
            }
        }
        return false;
    }

    // The primary binding decides alone whenever it exists: an event with a keyboard primary and
    // an axis as secondary is no axis event. The pointer leads into m_bindings and must not be
    // kept across a change of the bindings.
    const CArray<TKeyCode>* CInputMapper::_getAxisTestKeys(const CNameTag& name) const
    {
        std::uint32_t index = findEvent(name);
        if (index == NotFound)
        {
            return nullptr;
        }
        const SInputEvent& event = m_events[index];
        std::int32_t binding = event.primaryBinding >= 0 ? event.primaryBinding : event.secondaryBinding;
        return binding >= 0 ? &m_bindings[binding].keys : nullptr;
    }

    bool CInputMapper::isMouseAxisEvent(const CNameTag& name) const
    {
        const CArray<TKeyCode>* keys = _getAxisTestKeys(name);
        return keys != nullptr && hasMouseAxisKey(*keys);
    }

    bool CInputMapper::isJoystickAxisEvent(const CNameTag& name) const
    {
        const CArray<TKeyCode>* keys = _getAxisTestKeys(name);
        return keys != nullptr && hasJoystickAxisKey(*keys);
    }

    // Puts the bindings in the order in which _applyChange() must visit them, larger chords first,
    // and then repairs the indices stored in the events. Any binding index kept from before the
    // sort is stale afterwards.
    void CInputMapper::_sortBindings()
    {
        for (std::uint64_t i = 0; i < m_bindings.getSize(); ++i)
        {
            SInputEventKeys& binding = m_bindings[i];
            binding.sortKey = static_cast<std::uint32_t>(binding.keys.getSize());
            if (binding.sortKey != 0 && m_events[binding.eventIndex].doubleTap)
            {
                // Lifts double-tap chords above plain ones of fewer than 256 keys: a double-tapped
                // "E" ranks 257 and goes before "LeftShift + E" with 2. Chords without keys stay
                // at 0 and go last.
                binding.sortKey += 256;
            }
        }
        m_bindingsDirty = false;
        if (m_bindings.isEmpty())
        {
            return;
        }
        // The stable sort keeps bindings of equal rank in the order in which they were added, so
        // their callbacks run in a predictable order.
        std::stable_sort(m_bindings.getData(), m_bindings.getData() + m_bindings.getSize(),
                         [](const SInputEventKeys& a, const SInputEventKeys& b) { return a.sortKey > b.sortKey; });
        for (std::uint64_t i = 0; i < m_events.getSize(); ++i)
        {
            m_events[i].primaryBinding = -1;
            m_events[i].secondaryBinding = -1;
        }
        // The event index and the secondary flag travel with each binding, which is all that is
        // needed to find its way back to the event.
        for (std::uint64_t j = 0; j < m_bindings.getSize(); ++j)
        {
            SInputEvent& event = m_events[m_bindings[j].eventIndex];
            (m_bindings[j].secondary != 0 ? event.secondaryBinding : event.primaryBinding) = static_cast<std::int32_t>(j);
        }
    }

    // Tells whether all keys of the chord are down, and for a double-tap event whether each of
    // them was double tapped. A binding without keys passes the loop and counts as active;
    // _applyChange() still ignores it, since its key and sub-chord tests fail for an empty chord.
    bool CInputMapper::_isBindingActive(std::int32_t binding) const
    {
        if (binding < 0)
        {
            return false;
        }
        const SInputEventKeys& keys = m_bindings[binding];
        const bool doubleTap = m_events[keys.eventIndex].doubleTap;
        for (std::uint64_t i = 0; i < keys.keys.getSize(); ++i)
        {
            const SKeyStatus& status = m_keyStates[keys.keys[i]];
            if (!status.pressed || (doubleTap && !status.doubleTapped))
            {
                return false;
            }
        }
        return true;
    }

    // Switches the event behind a binding and returns true only if that changed it. Both bindings
    // share one pressed flag, so pressing the secondary chord while the primary is held runs no
    // second press callback.
    bool CInputMapper::_setBindingState(std::int32_t binding, bool pressed)
    {
        SInputEvent& event = m_events[m_bindings[binding].eventIndex];
        const bool wasPressed = event.pressed;
        // Must be set before the value is computed, because _getBindingValue() reads this flag and
        // treats a released event as idle.
        event.pressed = pressed;
        if (!wasPressed && pressed)
        {
            event.value = _getBindingValue(binding);
            if (isSet(event.pressCallback))
            {
                event.pressCallback.function(event.pressCallback.context, event, 0);
            }
            return true;
        }
        if (wasPressed && !pressed)
        {
            if (isSet(event.releaseCallback))
            {
                // Runs before the value is cleared, so the callback can still read the last value
                // of the event.
                event.releaseCallback.function(event.releaseCallback.context, event, 1);
            }
            event.value = 0.0f;
            return true;
        }
        return false;
    }

    // Multiplies the values of all keys in the chord and maps the product to the range of the
    // event type. A key held at 1 together with an axis at 0.5 gives 0.5, and a key that is up
    // contributes 0.
    float CInputMapper::_getBindingValue(std::int32_t binding) const
    {
        if (binding < 0)
        {
            return 0.0f;
        }
        const SInputEventKeys& keys = m_bindings[binding];
        const SInputEvent& event = m_events[keys.eventIndex];
        float v;
        if (event.pressed && !keys.keys.isEmpty())
        {
            v = 1.0f;
            for (std::uint64_t i = 0; i < keys.keys.getSize(); ++i)
            {
                const TKeyCode code = keys.keys[i];
                float x = m_keyStates[code].value;
                if (KeyCodes::isJoystickArrow(code))
                {
                    // x is the hat angle, a fraction of a turn clockwise from up, or -1 when centred.
                    switch (event.type)
                    {
                    case TInputEventType::AxisX:
                        // This is the sine of the angle: a quarter turn, right, gives 1 and three
                        // quarters, left, gives -1. A centred hat gives 0.
                        x = x >= 0.0f ? std::cos(6.2831855f * x - 1.5707963f) : 0.0f;
                        break;
                    case TInputEventType::AxisY:
                        // Up, angle 0, gives -1 and down, angle 0.5, gives 1.
                        x = x >= 0.0f ? -std::cos(6.2831855f * x) : 0.0f;
                        break;
                    case TInputEventType::Throttle:
                        // Spreads the angle over -1 to 1, the range that the throttle mapping
                        // below expects; 0.75 becomes 0.5 here and 0.75 again there.
                        x = x >= 0.0f ? 2.0f * x - 1.0f : -1.0f;
                        break;
                    default:
                        break;
                    }
                }
                v *= x;
            }
            if (event.reverse)
            {
                // Negated before the mapping by type, so a reversed throttle at full deflection
                // ends at 0 instead of 1.
                v = -v;
            }
        }
        else
        {
            // An idle hat event reports -1, the centred angle, because 0 would mean up.
            v = event.type == TInputEventType::Arrow ? -1.0f : 0.0f;
        }

        switch (event.type)
        {
        case TInputEventType::ToggleButton:
            // Analogue input switches at half travel: 0.5 gives 1 and 0.49 gives 0. Negative
            // values never switch it on.
            return std::clamp(v, 0.0f, 1.0f) >= 0.5f ? 1.0f : 0.0f;
        case TInputEventType::AnalogButton:
            return std::clamp(v, 0.0f, 1.0f);
        case TInputEventType::Throttle:
            // Maps -1 to 1 onto 0 to 1, so an axis at its centre gives 0.5.
            return (v + 1.0f) * 0.5f;
        default:
            return v;
        }
    }

    // Switches the events whose chords were completed or broken by this key. With shift held,
    // pressing E starts "LeftShift + E" and keeps a plain "E" event from starting as well. When E
    // goes up again, the large chord ends and a plain "LeftShift" event resumes, since its key is
    // still down. The key state must already be updated, and the bindings must be sorted so that a
    // large chord is reached before the smaller ones it suppresses.
    void CInputMapper::_applyChange(TKeyCode code, bool pressed)
    {
        m_suppressed.clear();
        auto isSuppressed = [this](std::int32_t binding)
        {
            for (std::uint64_t i = 0; i < m_suppressed.getSize(); ++i)
            {
                if (m_suppressed[i] == binding)
                {
                    return true;
                }
            }
            return false;
        };

        const auto count = static_cast<std::int32_t>(m_bindings.getSize());
        for (std::int32_t i = 0; i < count; ++i)
        {
            // The order of the tests matters: _setBindingState() runs callbacks, so it comes last
            // and is reached only by a chord that holds this key, matches the new state and is not
            // suppressed.
            if (!containsKey(m_bindings[i].keys, code) || _isBindingActive(i) != pressed || isSuppressed(i) ||
                !_setBindingState(i, pressed))
            {
                continue;
            }
            for (std::int32_t l = 0; l < count; ++l)
            {
                // The smaller chord need not contain the changed key itself; it has to be fully
                // held and lie inside the chord that just switched.
                if (l == i || !_isBindingActive(l) || !isStrictSubChord(m_bindings[l].keys, m_bindings[i].keys))
                {
                    continue;
                }
                // Noted before the switch, so the outer loop passes over this binding even if its
                // event was already in the wanted state.
                m_suppressed.add(l);
                // The smaller chord gets the opposite state: off when the large one starts, on
                // again when it ends. The search stops at the first one whose event really
                // changes.
                if (_setBindingState(l, !pressed))
                {
                    break;
                }
            }
        }
    }

    // Brings the values of held events up to date after one of their keys reported. An axis moving
    // from 0.2 to 0.6 stays pressed and triggers no _applyChange(), so its new value arrives
    // through here.
    void CInputMapper::_refreshValues(TKeyCode code)
    {
        for (std::uint64_t i = 0; i < m_events.getSize(); ++i)
        {
            SInputEvent& event = m_events[i];
            if (!event.pressed)
            {
                continue;
            }
            const bool inPrimary = event.primaryBinding >= 0 && containsKey(m_bindings[event.primaryBinding].keys, code);
            const bool inSecondary =
                event.secondaryBinding >= 0 && containsKey(m_bindings[event.secondaryBinding].keys, code);
            if (!inPrimary && !inSecondary)
            {
                continue;
            }
            float value = _getBindingValue(event.primaryBinding);
            float secondary = _getBindingValue(event.secondaryBinding);
            // The stronger binding wins whatever its sign: 0.3 against -0.8 gives -0.8. On a tie
            // the primary one is kept.
            event.value = std::fabs(secondary) > std::fabs(value) ? secondary : value;
        }
    }

    // The entry point for all input. It may be called every frame with an unchanged state:
    // callbacks run on changes of the pressed flag, while values are refreshed each time. The code
    // indexes m_keyStates and must be below KeyCodes::Count.
    void CInputMapper::setKeyState(TKeyCode code, bool pressed, float value, TInputSource source)
    {
        SKeyStatus& status = m_keyStates[code];
        // Read before the overwrite, since the comparison below needs the previous state.
        const bool wasPressed = status.pressed;
        status.pressed = pressed;
        status.value = value;

        if (pressed && (m_captureState == TKeyCaptureState::Waiting || m_captureState == TKeyCaptureState::Capturing))
        {
            _captureKey(code, value, source);
            // During a capture presses do not reach the events, while releases still do. The key
            // is already stored as pressed, so holding it past the end of the capture does not
            // start an event either.
            return;
        }

        // Sorting waits until input arrives, so adding many events in a row costs a single sort.
        if (!m_bindings.isEmpty() && m_bindingsDirty)
        {
            _sortBindings();
        }

        if (!wasPressed && pressed)
        {
            const double now = m_clock();
            // A negative time means that the key was never pressed. The interval runs from press
            // to press, and each press restarts it, so a quick third press counts as a double tap
            // too.
            if (status.pressTime >= 0.0 && now - status.pressTime <= DoubleTapTime)
            {
                status.doubleTapped = true;
            }
            status.pressTime = now;
            // Comes after the double-tap flag is set, because _isBindingActive() reads it.
            _applyChange(code, true);
        }
        else if (wasPressed && !pressed)
        {
            status.doubleTapped = false;
            _applyChange(code, false);
        }
        _refreshValues(code);
    }

    void CInputMapper::keyDown(TKeyCode code)
    {
        setKeyState(code, true, 1.0f, getKeySource(code));
    }

    void CInputMapper::keyUp(TKeyCode code)
    {
        setKeyState(code, false, 0.0f, getKeySource(code));
    }

    void CInputMapper::mouseButtonDown(std::uint32_t button)
    {
        if (button < 1 || button > 6)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid mouse button code\n");
        }
        // The button number serves directly as the key code, which is why the range is checked
        // here.
        setKeyState(button, true, 1.0f, TInputSource::MouseButton);
    }

    void CInputMapper::mouseButtonUp(std::uint32_t button)
    {
        if (button < 1 || button > 6)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid mouse button code\n");
        }
        setKeyState(button, false, 0.0f, TInputSource::MouseButton);
    }

    // Goes through setKeyState(), so release callbacks run and double-tap flags are cleared. Keys
    // go up one at a time in code order; a smaller chord still held can resume for a moment until
    // its own key is reached.
    void CInputMapper::releaseAllKeys()
    {
        for (TKeyCode code = 0; code < KeyCodes::Count; ++code)
        {
            if (m_keyStates[code].pressed)
            {
                setKeyState(code, false, 0.0f, TInputSource::None);
            }
        }
    }

    // Drops all events, bindings and key states and abandons a capture, without running release
    // callbacks. Groups, dead zones, powers and mouse settings stay as they are.
    void CInputMapper::reset()
    {
        m_events.clear();
        m_bindings.clear();
        m_suppressed.clear();
        m_bindingsDirty = false;
        for (TKeyCode code = 0; code < KeyCodes::Count; ++code)
        {
            m_keyStates[code] = SKeyStatus();
        }
        m_captureState = TKeyCaptureState::Idle;
        m_capturedKeys.clear();
        m_captureTime = 0.0f;
    }

    // Stores the dead zone of one axis, or of all with AllAxes, and returns the value after
    // clamping: 1.5 comes back as 1.
    float CInputMapper::setJoystickDeadzone(std::uint32_t joystickID, std::uint32_t axis, float value)
    {
        const std::uint32_t joyID = joystickID;
        ORVANE_ASSERT(joyID < 4);
        if (axis != AllAxes)
        {
            checkAxisID(axis);
        }
        value = clampJoystickSetting(value, 0.0f, 1.0f);
        // Where the assertion lets such an id through, nothing is stored and the caller still gets
        // the clamped value.
        if (joystickID >= KeyCodes::JoystickCount)
        {
            return value;
        }
        for (std::uint32_t a = 0; a < KeyCodes::JoystickAxisCount; ++a)
        {
            if (axis == AllAxes || axis == a)
            {
                m_deadzones[joystickID][a] = value;
            }
        }
        return value;
    }

    float CInputMapper::setJoystickPower(std::uint32_t joystickID, std::uint32_t axis, float value)
    {
        const std::uint32_t joyID = joystickID;
        ORVANE_ASSERT(joyID < 4);
        if (axis != AllAxes)
        {
            checkAxisID(axis);
        }
        // The lower limit keeps the exponent above 0. With an exponent of 0, std::pow(0, 0) is 1,
        // and a stick inside its dead zone would read as fully deflected.
        value = clampJoystickSetting(value, 0.01f, 10.0f);
        if (joystickID >= KeyCodes::JoystickCount)
        {
            return value;
        }
        for (std::uint32_t a = 0; a < KeyCodes::JoystickAxisCount; ++a)
        {
            if (axis == AllAxes || axis == a)
            {
                m_powers[joystickID][a] = value;
            }
        }
        return value;
    }

    float CInputMapper::getJoystickDeadzone(std::uint32_t joystickID, std::uint32_t axis) const
    {
        if (joystickID >= KeyCodes::JoystickCount)
        {
            // Reading with an invalid id raises an exception, since there is no value to return.
            ORVANE_RAISE(CInvalidArgumentException, "Invalid joystick ID\n");
        }
        checkAxisID(axis);
        return m_deadzones[joystickID][axis];
    }

    float CInputMapper::getJoystickPower(std::uint32_t joystickID, std::uint32_t axis) const
    {
        if (joystickID >= KeyCodes::JoystickCount)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid joystick ID\n");
        }
        checkAxisID(axis);
        return m_powers[joystickID][axis];
    }

    void CInputMapper::update(float frameTime)
    {
        // updateMouseAxes() may divide by this, so update() belongs before it in the frame.
        m_frameTime = frameTime;
        if (m_captureState == TKeyCaptureState::Capturing)
        {
            bool held = false;
            for (TKeyCode code = 0; code < KeyCodes::Count && !held; ++code)
            {
                const SKeyStatus& status = m_keyStates[code];
                // Compares with the value at the start of the capture, so a key already held then,
                // 1 against 1, does not keep the capture open. Once nothing new is held, the
                // captured chord is complete.
                held = status.pressed && std::fabs(status.value - status.captureSnapshot) > m_captureThreshold;
            }
            if (!held)
            {
                m_captureState = TKeyCaptureState::Done;
            }
        }
        if (m_captureState == TKeyCaptureState::Waiting || m_captureState == TKeyCaptureState::Capturing)
        {
            // Counts from the start of the capture or from the last accepted input, because
            // _captureKey() sets it back to 0.
            m_captureTime += frameTime;
            if (m_captureTime >= CaptureTimeLimit)
            {
                m_captureState = TKeyCaptureState::Done;
            }
        }
    }

    void CInputMapper::updateMouseAxes(float dx, float dy)
    {
        // Dividing by the frame time turns the distance into a speed: 10 counts in 0.02 seconds
        // give 500 before sensitivity and scale. The stored frame time must not be 0 in this mode.
        const float d = m_mousePerFrameTime ? m_frameTime : 1.0f;
        const float x = m_mouseSensitivity * dx * m_mouseScale / d;
        // A frame without movement has to be reported as well, since that is what releases the
        // axis.
        setKeyState(KeyCodes::MouseAxisX, std::fabs(x) > AnalogEpsilon, x, TInputSource::MouseAxis);
        const float y = m_mouseSensitivity * dy * m_mouseScale / d;
        setKeyState(KeyCodes::MouseAxisY, std::fabs(y) > AnalogEpsilon, y, TInputSource::MouseAxis);
    }

    // Feeds one movement to three codes, an axis and two buttons. One notch up presses
    // MouseWheelUp with 1 and sets the axis to minus the sensitivity. A later call with 0 is
    // needed to release them.
    void CInputMapper::updateMouseWheel(float wheel)
    {
        // The analogue wheel runs against the wheel's own direction.
        setKeyState(KeyCodes::MouseWheel, std::fabs(wheel) > AnalogEpsilon, -(wheel * m_wheelSensitivity),
                    TInputSource::MouseAxis);
        setKeyState(KeyCodes::MouseWheelUp, wheel > AnalogEpsilon, wheel > 0.0f ? 1.0f : 0.0f, TInputSource::MouseButton);
        setKeyState(KeyCodes::MouseWheelDown, wheel < -AnalogEpsilon, wheel < 0.0f ? 1.0f : 0.0f,
                    TInputSource::MouseButton);
    }

    void CInputMapper::updateJoystick(std::uint32_t joystickID, const CJoystick& joystick)
    {
        if (joystickID >= KeyCodes::JoystickCount)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid joystick ID\n");
        }
        // Only the first 32 buttons have codes.
        for (std::uint32_t b = 0; b < 32; ++b)
        {
            const bool pressed = joystick.getButton(b);
            // Marks buttons that a hat stands behind, so that _captureKey() can skip them when it
            // looks for an axis.
            const TInputSource source =
                joystick.getButtonHatSource(b) == -1 ? TInputSource::JoystickButton : TInputSource::JoystickArrowButton;
            setKeyState(KeyCodes::joystickButton(joystickID, b), pressed, pressed ? 1.0f : 0.0f, source);
        }

        float v[KeyCodes::JoystickAxisCount];
        for (std::uint32_t a = 0; a < KeyCodes::JoystickAxisCount; ++a)
        {
            // The values are worked on in a local copy; the joystick keeps its raw readings.
            v[a] = joystick.isAxisPresent(a) ? joystick.getAxis(a) : 0.0f;
        }
        // Axes 0 and 1 form one stick and 3 and 4 the other, so each pair shares a round dead
        // zone. The remaining axes are handled singly.
        _applyStickDeadzone(joystickID, joystick, 0, 1, v[0], v[1]);
        _applyStickDeadzone(joystickID, joystick, 3, 4, v[3], v[4]);
        for (std::uint32_t a : {2u, 5u, 6u, 7u})
        {
            _applyAxisDeadzone(joystickID, joystick, a, v[a]);
        }
        for (std::uint32_t a = 0; a < KeyCodes::JoystickAxisCount; ++a)
        {
            // An axis counts as held while it is away from where it rests.
            setKeyState(KeyCodes::joystickAxis(joystickID, a), std::fabs(v[a] - joystick.getAxisIdle(a)) > AnalogEpsilon,
                        v[a], TInputSource::JoystickAxis);
        }

        for (std::uint32_t h = 0; h < KeyCodes::JoystickArrowCount; ++h)
        {
            if (joystick.isArrowPresent(h))
            {
                const float angle = joystick.getArrow(h);
                // A centred hat reports -1, so the sum is 0 and it counts as released; up, angle
                // 0, counts as pressed.
                setKeyState(KeyCodes::joystickArrow(joystickID, h), std::fabs(angle + 1.0f) > AnalogEpsilon, angle,
                            TInputSource::JoystickArrow);
            }
        }
    }

    namespace
    {
        // The share of the travel past the dead zone, 0 to 1. A dead zone of 1 leaves only full deflection.
        float deadzoneTravel(float magnitude, float deadzone)
        {
            // Handled apart because the formula below would divide by 0.
            if (deadzone >= 1.0f)
            {
                return magnitude >= 1.0f ? 1.0f : 0.0f;
            }
            // Rescales the rest of the travel so that the value starts at 0 at the edge instead of
            // jumping. A dead zone of 0.2 and a magnitude of 0.6 give 0.4 / 0.8 = 0.5.
            return std::clamp((magnitude - deadzone) / (1.0f - deadzone), 0.0f, 1.0f);
        }
    } // namespace

    void CInputMapper::_applyStickDeadzone(std::uint32_t joystickID, const CJoystick& joystick, std::uint32_t axisA,
                                           std::uint32_t axisB, float& x, float& y) const
    {
        const std::uint32_t joyID = joystickID;
        ORVANE_ASSERT(joyID < 4);
        checkAxisID(axisA);
        checkAxisID(axisB);
        if (joystickID >= KeyCodes::JoystickCount)
        {
            return;
        }
        // Dead zones only suit axes that rest at the centre.
        if (std::fabs(joystick.getAxisIdle(axisA)) >= AnalogEpsilon ||
            std::fabs(joystick.getAxisIdle(axisB)) >= AnalogEpsilon)
        {
            return;
        }
        // Works on the length of the deflection, which keeps its direction. For (0.3, 0.4) the
        // length is 0.5; a dead zone of 0.075 and power 1 give a scale of about 0.459 and a result
        // of about (0.276, 0.368). A corner at (1, 1) is limited to length 1.
        const float r = std::sqrt(x * x + y * y);
        // At the exact centre there is no direction, and dividing would give NaN.
        if (r > 0.0f)
        {
            x /= r;
            y /= r;
        }
        // The pair acts as one stick, so the larger of the two settings applies to both axes.
        const float deadzone = std::max(m_deadzones[joystickID][axisA], m_deadzones[joystickID][axisB]);
        const float t = deadzoneTravel(r, deadzone);
        const float power = std::max(m_powers[joystickID][axisA], m_powers[joystickID][axisB]);
        const float scale = std::pow(t, power);
        x *= scale;
        y *= scale;
    }

    void CInputMapper::_applyAxisDeadzone(std::uint32_t joystickID, const CJoystick& joystick, std::uint32_t axis,
                                          float& x) const
    {
        const std::uint32_t joyID = joystickID;
        ORVANE_ASSERT(joyID < 4);
        checkAxisID(axis);
        if (joystickID >= KeyCodes::JoystickCount)
        {
            return;
        }
        // Triggers rest at -1: neither dead zone nor response curve.
        if (std::fabs(joystick.getAxisIdle(axis)) >= AnalogEpsilon)
        {
            return;
        }
        // The sign is taken off first because std::pow() of a negative base with a fractional
        // exponent gives NaN. With no dead zone and a power of 2, -0.5 becomes -0.25.
        const float sign = x >= 0.0f ? 1.0f : -1.0f;
        const float t = deadzoneTravel(std::fabs(x), m_deadzones[joystickID][axis]);
        x = sign * std::clamp(std::pow(t, m_powers[joystickID][axis]), 0.0f, 1.0f);
    }

    // Starts recording a chord, discarding any earlier result. From here on setKeyState() sends
    // presses to _captureKey() until the capture is done or cancelled.
    void CInputMapper::startKeyCapture(const CArray<TKeyCode>& cancelKeys, TInputEventType filter)
    {
        m_capturedKeys.clear();
        m_captureState = TKeyCaptureState::Waiting;
        m_captureCancelKeys = cancelKeys;
        m_captureFilter = filter;
        m_captureTime = 0.0f;
        // A control already away from rest when capture begins is not a new press.
        for (TKeyCode code = 0; code < KeyCodes::Count; ++code)
        {
            m_keyStates[code].captureSnapshot = m_keyStates[code].value;
        }
    }

    void CInputMapper::_captureKey(TKeyCode code, float value, TInputSource source)
    {
        // Tested before the filter and the thresholds, so a cancel key works whatever kind of
        // input is wanted.
        if (containsKey(m_captureCancelKeys, code))
        {
            m_capturedKeys.clear();
            m_captureState = TKeyCaptureState::Cancelled;
            return;
        }
        // Skips inputs that have barely moved since the capture began, such as a drifting stick or
        // a key that was already down.
        if (std::fabs(m_keyStates[code].captureSnapshot - value) <= 0.1f)
        {
            return;
        }
        // A hat reports both an angle and buttons, and the wheel both an axis and notches. The
        // filter picks the form that suits the event: buttons for a toggle, angle or axis for the
        // axis types. Other types accept either form.
        switch (m_captureFilter)
        {
        case TInputEventType::ToggleButton:
            if (source == TInputSource::MouseAxis || source == TInputSource::JoystickAxis ||
                source == TInputSource::JoystickArrow)
            {
                return;
            }
            break;
        case TInputEventType::AxisX:
        case TInputEventType::AxisY:
        case TInputEventType::Throttle:
            if (source == TInputSource::JoystickArrowButton || code == KeyCodes::MouseWheelUp ||
                code == KeyCodes::MouseWheelDown)
            {
                return;
            }
            break;
        default:
            break;
        }
        if (KeyCodes::isJoystickArrow(code))
        {
            // A hat is judged by its range, because up is angle 0 and would fail the magnitude
            // test used for other inputs.
            if (!(value >= 0.0f && value <= 1.0f))
            {
                return;
            }
        }
        else if (!(std::fabs(value) > m_captureThreshold))
        {
            return;
        }
        m_captureTime = 0.0f;
        m_captureState = TKeyCaptureState::Capturing;
        // Polled inputs arrive again every frame while held, so a code is added just once.
        if (!containsKey(m_capturedKeys, code))
        {
            m_capturedKeys.add(code);
        }
    }
} // namespace Orvane::Engine
