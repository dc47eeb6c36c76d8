/*
 * Stands in for the real input system in tests, answering from scripts that the test fills in and
 * recording what the code under test asked for. Devices and effects share their script with the
 * test, which can therefore change answers or read the record while they are in use. Some answers
 * are fixed and repeat on each call; others are queues that lose one entry per call. Installing
 * the system routes CInputSystem::create to it until the factory is replaced.
 */
#include "Platform/Input/TestSupport/CScriptedInputSystem.h"

namespace Orvane::Platform::Input::Testing
{
    namespace
    {
        // Takes the oldest answer off the queue, and an empty queue means success. A test thus
        // lists answers only as far as the last failure it wants: with InputLost queued alone, the
        // first call fails and later ones succeed.
        TResult next(std::deque<TResult>& answers)
        {
            if (answers.empty())
            {
                return Results::Ok;
            }
            TResult answer = answers.front();
            answers.pop_front();
            return answer;
        }

        // Writes to the call list of the joystick that made it, so force calls and device calls
        // stand there in the order they happened. A force of 5000 along the first axis reads
        // "force 5000 1 0".
        class CScriptedEffect : public IEffect
        {
        public:
            explicit CScriptedEffect(std::shared_ptr<SScriptedJoystick> script) : m_script(std::move(script)) {}
            TResult setConstantForce(std::int32_t magnitude, std::int32_t x, std::int32_t y) override
            {
                m_script->calls.push_back("force " + std::to_string(magnitude) + " " + std::to_string(x) + " " +
                                          std::to_string(y));
                return Results::Ok;
            }
            TResult start() override
            {
                m_script->calls.push_back("start");
                return Results::Ok;
            }
            TResult stop() override
            {
                m_script->calls.push_back("stop");
                return Results::Ok;
            }

        private:
            std::shared_ptr<SScriptedJoystick> m_script;
        };

        class CScriptedJoystickDevice : public IJoystickDevice
        {
        public:
            explicit CScriptedJoystickDevice(std::shared_ptr<SScriptedJoystick> script) : m_script(std::move(script)) {}

            // A fixed answer that is neither queued nor logged, so a failure set here lasts until
            // the test changes it.
            TResult setDataFormat(TDataFormat) override { return m_script->dataFormat; }
            TResult setCooperativeLevel(WindowHandle, std::uint32_t flags) override
            {
                m_script->calls.push_back("cooperative " + std::to_string(flags));
                // The call is logged before the answer is taken, so refused attempts also appear
                // in the list.
                return next(m_script->cooperativeLevels);
            }
            TResult setAutoCenter(bool enabled) override
            {
                m_script->calls.push_back(std::string("autocenter ") + (enabled ? "1" : "0"));
                return m_script->autoCenter;
            }
            TResult getCapabilities(SDeviceCaps& caps) override
            {
                // The record is copied even when the scripted answer is a failure.
                caps = m_script->caps;
                return m_script->capabilities;
            }
            TResult enumObjects(const std::function<bool(const SDeviceObject&, std::uint32_t)>& callback) override
            {
                // A scripted failure comes back before the callback has seen an object.
                if (m_script->enumObjects != Results::Ok)
                {
                    return m_script->enumObjects;
                }
                for (std::uint32_t i = 0; i < m_script->objects.size(); ++i)
                {
                    // The index is the position in the script's list, and the same number appears
                    // in the "range" entry when the caller passes it to setAxisRange.
                    if (!callback(m_script->objects[i], i))
                    {
                        break;
                    }
                }
                return Results::Ok;
            }
            TResult setAxisRange(std::uint32_t index, std::int32_t minimum, std::int32_t maximum) override
            {
                m_script->calls.push_back("range " + std::to_string(index) + " " + std::to_string(minimum) + " " +
                                          std::to_string(maximum));
                return m_script->axisRange;
            }
            TResult acquire() override
            {
                m_script->calls.push_back("acquire");
                return next(m_script->acquires);
            }
            TResult unacquire() override
            {
                m_script->calls.push_back("unacquire");
                return Results::Ok;
            }
            // Takes a queued answer but leaves no entry in the call list, unlike acquire.
            TResult poll() override { return next(m_script->polls); }
            TResult getState(SJoystickState& state) override
            {
                // The answer comes first, so a failed read uses up no state. With InputLost queued
                // as an answer and states A and B waiting, four reads give InputLost, A, B and B.
                TResult answer = next(m_script->states);
                if (answer != Results::Ok)
                {
                    return answer;
                }
                // When the queue runs out, the last state repeats, as from a stick held still.
                if (!m_script->stateQueue.empty())
                {
                    m_script->current = m_script->stateQueue.front();
                    m_script->stateQueue.pop_front();
                }
                state = m_script->current;
                return Results::Ok;
            }
            TResult createConstantForceEffect(std::uint32_t axes, std::unique_ptr<IEffect>& effect) override
            {
                m_script->calls.push_back("effect " + std::to_string(axes));
                // The request is already logged at this point, and on failure the caller's pointer
                // is left as it was.
                if (m_script->createEffect != Results::Ok)
                {
                    return m_script->createEffect;
                }
                effect = std::make_unique<CScriptedEffect>(m_script);
                return Results::Ok;
            }

        private:
            std::shared_ptr<SScriptedJoystick> m_script;
        };

        // Runs the real CWindowMouse logic and lets the script get in ahead of it, so the rules
        // about format and acquisition still apply in tests.
        class CScriptedMouseDevice : public CWindowMouse
        {
        public:
            explicit CScriptedMouseDevice(std::shared_ptr<SScriptedMouse> script) : m_script(std::move(script)) {}
            TResult setDataFormat(TDataFormat format) override
            {
                // A scripted failure does not reach the base class, so the format stays as it was,
                // and a mouse that never had one still refuses to be acquired.
                return m_script->dataFormat != Results::Ok ? m_script->dataFormat : CWindowMouse::setDataFormat(format);
            }
            TResult acquire() override
            {
                // Counts attempts, including those the base class refuses for want of a data
                // format.
                ++m_script->acquires;
                return CWindowMouse::acquire();
            }
            TResult getState(SMouseState& state) override
            {
                TResult answer = next(m_script->states);
                // A scripted failure leaves the window layer's movement untaken, so the next
                // successful read includes it.
                return answer != Results::Ok ? answer : CWindowMouse::getState(state);
            }

        private:
            std::shared_ptr<SScriptedMouse> m_script;
        };
    } // namespace

    TResult CScriptedInputSystem::enumJoysticks(const std::function<bool(const SDeviceInstance&)>& callback)
    {
        if (enumResult != Results::Ok)
        {
            return enumResult;
        }
        for (const auto& joystick : joysticks)
        {
            // A callback that stops early is not a failure; the result is still Ok.
            if (!callback(joystick->instance))
            {
                break;
            }
        }
        return Results::Ok;
    }

    TResult CScriptedInputSystem::createJoystick(const SGuid& instance, std::unique_ptr<IJoystickDevice>& device)
    {
        for (const auto& joystick : joysticks)
        {
            // Matches on the instance GUID alone, and the first match wins if two joysticks share
            // one.
            if (joystick->instance.instance == instance)
            {
                // Lets the test see that the device was created; it isn't cleared when the device
                // goes away.
                joystick->opened = true;
                device = std::make_unique<CScriptedJoystickDevice>(joystick);
                return Results::Ok;
            }
        }
        return Results::DeviceNotRegistered;
    }

    TResult CScriptedInputSystem::createMouse(std::unique_ptr<IMouseDevice>& device)
    {
        if (mouse->create != Results::Ok)
        {
            return mouse->create;
        }
        device = std::make_unique<CScriptedMouseDevice>(mouse);
        return Results::Ok;
    }

    std::uint32_t CScriptedInputSystem::getPadState(std::uint32_t user, SPadState& state)
    {
        // The user number is tested first because it indexes pads. A missing pad leaves the
        // caller's state untouched.
        if (user >= XInputUserCount || !pads[user].connected)
        {
            return XInputNotConnected;
        }
        state = pads[user].state;
        return XInputSuccess;
    }

    std::uint32_t CScriptedInputSystem::setPadVibration(std::uint32_t user, const SPadVibration& vibration)
    {
        if (user >= XInputUserCount || !pads[user].connected)
        {
            return XInputNotConnected;
        }
        // Each request is appended, so a test can check the whole sequence, and requests to an
        // unconnected pad leave no trace.
        pads[user].vibrations.push_back(vibration);
        return XInputSuccess;
    }

    std::shared_ptr<SScriptedJoystick> CScriptedInputSystem::addJoystick(const std::string& name, std::uint32_t guidData1)
    {
        auto joystick = std::make_shared<SScriptedJoystick>();
        // This is the only part of the GUID that varies, so each joystick needs its own number.
        // With 1 the text form is {00000001-ABCD-0000-0000-0000000000EF}.
        joystick->instance.instance.data1 = guidData1;
        joystick->instance.instance.data2 = 0xABCD;
        joystick->instance.instance.data4[7] = 0xEF;
        joystick->instance.product = joystick->instance.instance;
        joystick->instance.instanceName = name;
        joystick->instance.productName = name + " product";
        // The list and the caller share one script, so the test can go on changing it after this
        // returns.
        joysticks.push_back(joystick);
        return joystick;
    }

    std::shared_ptr<CScriptedInputSystem> CScriptedInputSystem::install()
    {
        auto system = std::make_shared<CScriptedInputSystem>();
        // The factory is held in a static, so a strong pointer there would keep the system alive
        // after the test has let go of it. The caller must therefore hold on to the returned
        // pointer.
        std::weak_ptr<CScriptedInputSystem> weak = system;
        CInputSystem::setFactory(
            [weak](std::shared_ptr<IInputSystem>& out) -> TResult
            {
                auto installed = weak.lock();
                // createResult is read at each creation, so a test may change it after installing.
                // Once the system is gone, creation fails with Generic.
                if (!installed || installed->createResult != Results::Ok)
                {
                    return installed ? installed->createResult : Results::Generic;
                }
                out = installed;
                return Results::Ok;
            });
        return system;
    }

    void CScriptedInputSystem::uninstall()
    {
        // An empty factory sends create back to the evdev system; systems already handed out keep
        // working.
        CInputSystem::setFactory(nullptr);
    }
} // namespace Orvane::Platform::Input::Testing
