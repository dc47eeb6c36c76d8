/*
 * Exercises the joystick, pad and mouse devices against a scripted device system and a headless
 * window. A test queues states or failure codes on the scripted device, polls, and then checks
 * what the device object reports. Joysticks are polled directly or fed on into an input mapper,
 * while the mouse is driven through the manager's update. Window focus is part of the script too,
 * since foreground devices go idle when another window has it. The scripted system has to be in
 * place before the manager is built and must outlast it.
 */
#include "IInput/Windows/CDirectInputJoystick.h"
#include "IInput/Windows/CWin32InputManager.h"
#include "IInput/CInputMapper.h"
#include "IInput/IInput.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Tests/LogCapture.h"
#include "Platform/Input/TestSupport/CScriptedInputSystem.h"
#include "Platform/Window/CWindowLayer.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane::Engine;
namespace Platform = Orvane::Platform;
namespace Input = Orvane::Platform::Input;
using Input::Testing::CScriptedInputSystem;
using Input::Testing::SScriptedJoystick;

namespace
{
    // Leaves all messages to the default handling; the tests need the window for its handle, focus
    // and raw mouse motion.
    std::intptr_t quietProc(Platform::WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
    {
        return Platform::CWindowLayer::defWindowProc(window, message, wParam, lParam);
    }

    // A headless window with the focus, a scripted device system and a manager over it.
    class InputDevicesTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(Platform::CWindowLayer::selectHeadless());
            Platform::SWindowClass windowClass;
            windowClass.name = "InputDevicesTest";
            windowClass.windowProc = quietProc;
            Platform::CWindowLayer::registerClass(windowClass);
            m_window = Platform::CWindowLayer::createWindow(0, "InputDevicesTest", "", 0, 0, 0, 100, 100, 0, nullptr);
            m_other = Platform::CWindowLayer::createWindow(0, "InputDevicesTest", "", 0, 0, 0, 100, 100, 0, nullptr);
            // Focus goes to m_window so that foreground devices can be acquired; tests move it to
            // m_other to take it away.
            Platform::CWindowLayer::setFocus(m_window);
            // Installed before the manager is constructed, because the manager creates its device
            // system while it is being built.
            m_system = CScriptedInputSystem::install();
            m_manager = new CWin32InputManager;
        }

        void TearDown() override
        {
            // Undoes SetUp in reverse: the manager goes while the scripted system it uses still
            // exists, and both windows go before their class is unregistered.
            m_manager->release();
            CScriptedInputSystem::uninstall();
            Platform::CWindowLayer::destroyWindow(m_window);
            Platform::CWindowLayer::destroyWindow(m_other);
            Platform::CWindowLayer::unregisterClass("InputDevicesTest");
        }

        // A stick with X, Y, Z, Rz, a slider, 12 buttons and one hat.
        std::shared_ptr<SScriptedJoystick> addStick(const char* name = "Stick", std::uint32_t id = 0x1234)
        {
            auto stick = m_system->addJoystick(name, id);
            // Five axes, 12 buttons, one hat, with force feedback. The button count matters below:
            // it decides that the hat's own buttons start at 12.
            stick->caps = {5, 12, 1, true};
            using Input::ObjectFlags::AbsAxis;
            // The instance number in the third column is the axis index the tests ask for, so the
            // slider is read as axis 6 and indices 3 and 4 stay absent. One button object is
            // enough, as the count comes from the caps.
            stick->objects = {{Input::TObjectKind::XAxis, AbsAxis, 0, "X"},
                              {Input::TObjectKind::YAxis, AbsAxis, 1, "Y"},
                              {Input::TObjectKind::ZAxis, AbsAxis, 2, "Z"},
                              {Input::TObjectKind::RzAxis, AbsAxis, 5, "Rz"},
                              {Input::TObjectKind::Slider, AbsAxis, 6, "Throttle"},
                              {Input::TObjectKind::Button, Input::ObjectFlags::PushButton, 0, "Trigger"},
                              {Input::TObjectKind::POV, Input::ObjectFlags::POV, 0, "Hat"}};
            return stick;
        }

        // Selects the stick through the manager by its instance GUID, the same way an identifier
        // from the enumeration would. The reference returned ends with the test body, so the
        // device is gone before TearDown releases the manager.
        CRefPtr<CDirectInputJoystick> openStick(const std::shared_ptr<SScriptedJoystick>& stick, bool foreground = true,
                                                bool forceFeedback = true)
        {
            SJoystickDescriptor descriptor;
            descriptor.identifier = CString("DirectInput:") + Input::guidToString(stick->instance.instance).c_str();
            CRefPtr<CJoystick> joystick = m_manager->selectJoystick(m_window, descriptor, foreground, forceFeedback);
            // The "DirectInput:" prefix decides the concrete type, which makes the downcast valid.
            // A failed selection stays null through the cast, so callers can still assert on it.
            return CRefPtr<CDirectInputJoystick>(static_cast<CDirectInputJoystick*>(joystick.get()));
        }

        Platform::WindowHandle m_window = 0;
        Platform::WindowHandle m_other = 0;
        std::shared_ptr<CScriptedInputSystem> m_system;
        // Reference counted; TearDown gives the reference back with release() and never deletes it
        // directly.
        CWin32InputManager* m_manager = nullptr;
    };
} // namespace

// Follows one stick from set-up through calibration, hat decoding, loss of focus, force feedback
// and the index limits.
TEST_F(InputDevicesTest, DirectInputJoystickSetUpAndPoll)
{
    auto stick = addStick();
    Input::SJoystickState state;
    state.x = -10000;
    state.y = 5000;
    state.z = -8500;
    state.rz = 7900;
    state.sliders[0] = 10000;
    state.buttons[3] = 0x80;
    // DirectInput gives hat directions in hundredths of a degree clockwise from north: 4500 /
    // 36000 is 0.125 of a turn.
    state.povs[0] = 4500;
    stick->stateQueue.push_back(state);

    auto joystick = openStick(stick);
    ASSERT_TRUE(joystick);
    EXPECT_TRUE(joystick->isAcquired());
    EXPECT_TRUE(joystick->hasEffect());
    // 5 combines DirectInput's exclusive (1) and foreground (4) flags. The order of the calls
    // matters as well: cooperative level first, auto-centring off next, and the effect started
    // last.
    EXPECT_EQ(stick->calls.front(), "cooperative 5");
    EXPECT_EQ(stick->calls[1], "autocenter 0");
    EXPECT_EQ(stick->calls.back(), "start");
    for (std::uint32_t axis : {0u, 1u, 2u, 5u, 6u})
    {
        EXPECT_TRUE(joystick->isAxisPresent(axis)) << axis;
    }
    EXPECT_FALSE(joystick->isAxisPresent(3));
    EXPECT_TRUE(joystick->isArrowPresent(0));
    // The stick's own buttons fill 0 to 11, so the hat's eight directions take 12 to 19. Button 20
    // has no hat behind it and answers -1.
    EXPECT_EQ(joystick->getButtonHatSource(12), 0);
    EXPECT_EQ(joystick->getButtonHatSource(19), 0);
    EXPECT_EQ(joystick->getButtonHatSource(20), -1);

    joystick->poll(0.01f);
    // Raw values run from -10000 to 10000 and are scaled to -1 to 1, so 5000 becomes 0.5.
    EXPECT_FLOAT_EQ(joystick->getAxis(0), -1.0f);
    EXPECT_FLOAT_EQ(joystick->getAxis(1), 0.5f);
    EXPECT_TRUE(joystick->getButton(3));
    // Calibration from the first poll: -0.85 rests at -1, 0.79 at 0, a full throttle at 1.
    EXPECT_EQ(joystick->getAxisIdle(2), -1.0f);
    EXPECT_EQ(joystick->getAxisIdle(5), 0.0f);
    EXPECT_EQ(joystick->getAxisIdle(6), 1.0f);
    // North-east: angle 0.125 and hat button 4 (up-right) only.
    EXPECT_FLOAT_EQ(joystick->getArrow(0), 0.125f);
    // Checks all eight hat buttons: a diagonal has a button of its own and must not also press the
    // plain up button, 12.
    for (std::uint32_t button = 0; button < 8; ++button)
    {
        EXPECT_EQ(joystick->getButton(12 + button), button == 4) << button;
    }

    state.povs[0] = 0;
    stick->stateQueue.push_back(state);
    joystick->poll(0.01f);
    // North is angle 0, a real direction. It has to stay distinct from a centred hat, which reads
    // -1.
    EXPECT_EQ(joystick->getArrow(0), 0.0f);
    EXPECT_TRUE(joystick->getButton(12));
    // DirectInput's centred hat: a low word of 0xFFFF. The angle must become -1 and the pressed
    // hat button must be released.
    state.povs[0] = 0xFFFF;
    stick->stateQueue.push_back(state);
    joystick->poll(0.01f);
    EXPECT_EQ(joystick->getArrow(0), -1.0f);
    for (std::uint32_t button = 12; button < 20; ++button)
    {
        EXPECT_FALSE(joystick->getButton(button));
    }

    // Without the focus a foreground joystick reads idle and not acquired.
    Platform::CWindowLayer::setFocus(m_other);
    joystick->poll(0.01f);
    EXPECT_FALSE(joystick->isAcquired());
    // Idle means the calibrated rest, not zero: the Z axis falls back to the -1 it learned on the
    // first poll.
    EXPECT_EQ(joystick->getAxis(2), -1.0f);
    EXPECT_FALSE(joystick->getButton(3));
    EXPECT_NE(std::string(joystick->dumpState().getBuffer()).find("! Axis: "), std::string::npos);

    // Drops the set-up calls so that the comparison below covers just the force update. The window
    // is still without focus, yet the new force is sent and the effect started again.
    stick->calls.clear();
    joystick->setForceFeedback(0.2f, 0.3f);
    EXPECT_EQ(stick->calls, (std::vector<std::string>{"force 10000 0 0", "start"}));
    // The first index past each array: 256 buttons, 8 axes, 4 hats.
    EXPECT_THROW(joystick->getButton(256), CInvalidArgumentException);
    EXPECT_THROW(joystick->getAxis(8), CInvalidArgumentException);
    EXPECT_THROW(joystick->getArrow(4), CInvalidArgumentException);
}

// Takes device readings all the way to event values, with one binding for each kind of joystick
// control.
TEST_F(InputDevicesTest, PolledJoystickDrivesTheMapper)
{
    auto stick = addStick();
    // The first poll calibrates: the stick rests at the centre, the Z trigger at -1.
    Input::SJoystickState state;
    // Sets the rest position of axis 2. With a first reading of 0 it would be calibrated as a
    // stick axis and the throttle value below would not come out.
    state.z = -10000;
    stick->stateQueue.push_back(state);
    // Becomes 0.5375; past the dead zone of 0.075 that is (0.5375 - 0.075) / 0.925 = 0.5. The same
    // state object is reused, so the second entry differs just in the fields set here.
    state.x = 5375;
    // Halfway between the rest at -1 and full travel at 1, which the throttle event reports as
    // 0.5.
    state.z = 0;
    state.buttons[0] = 0x80;
    // East, a quarter turn: full deflection to the right for an X axis event.
    state.povs[0] = 9000;
    stick->stateQueue.push_back(state);
    auto joystick = openStick(stick);
    ASSERT_TRUE(joystick);

    CInputMapper* mapper = new CInputMapper;
    struct Binding
    {
        const char* name;
        const char* keys;
        TInputEventType type;
        float expected;
    };
    const Binding bindings[] = {
        {"Yaw", "Joystick0Axis0", TInputEventType::AxisX, 0.5f},
        {"Thrust", "Joystick0Axis2", TInputEventType::Throttle, 0.5f},
        {"Fire", "Joystick0Button0", TInputEventType::ToggleButton, 1.0f},
        {"Strafe", "Joystick0Arrow0", TInputEventType::AxisX, 1.0f},
    };
    for (const Binding& binding : bindings)
    {
        ASSERT_TRUE(mapper->addEvent(CNameTag(binding.name), -1, binding.keys, "", 0, false, false, binding.type, "",
                                     CArray<CNameTag>()));
    }
    // This poll takes the resting state, so each event must read 0, the throttle included although
    // its axis stands at -1.
    joystick->poll(0.01f);
    mapper->updateJoystick(0, *joystick);
    for (const Binding& binding : bindings)
    {
        EXPECT_EQ(mapper->getEventValue(CNameTag(binding.name)), 0.0f) << binding.name;
    }
    joystick->poll(0.01f);
    mapper->updateJoystick(0, *joystick);
    for (const Binding& binding : bindings)
    {
        EXPECT_NEAR(mapper->getEventValue(CNameTag(binding.name)), binding.expected, 1e-5f) << binding.name;
    }
    mapper->release();
}

// Tells the two kinds of failure apart: a failed poll is repaired within the same call, a failed
// state read waits for the next one.
TEST_F(InputDevicesTest, LostJoystickReacquiresAndReadsIdle)
{
    auto stick = addStick();
    // Opened for background use without force feedback, so focus plays no part in the results.
    auto joystick = openStick(stick, false, false);
    ASSERT_TRUE(joystick);
    Input::SJoystickState state;
    state.buttons[0] = 0x80;
    stick->stateQueue.push_back(state);
    joystick->poll(0.01f);
    EXPECT_TRUE(joystick->getButton(0));

    // A failed poll: acquired again after two lost answers, and this frame reads idle.
    stick->polls.push_back(Input::Results::Generic);
    stick->acquires = {Input::Results::InputLost, Input::Results::InputLost, Input::Results::Ok};
    joystick->poll(0.01f);
    EXPECT_TRUE(joystick->isAcquired());
    // The button was down in the previous frame; recovery must not leave that old state standing.
    EXPECT_FALSE(joystick->getButton(0));

    // A failed state read: idle and not acquired.
    stick->states.push_back(Input::Results::Generic);
    joystick->poll(0.01f);
    EXPECT_FALSE(joystick->isAcquired());
    // Nothing is scripted to fail now, so this poll acquires the stick again.
    joystick->poll(0.01f);
    EXPECT_TRUE(joystick->isAcquired());
}

// Makes one set-up step fail per stick. Each selection must still hand back a joystick, with less
// working the earlier the failure came.
TEST_F(InputDevicesTest, FailingSetUpDegradesTheJoystick)
{
    Testing::CLogCapture log;
    auto noCaps = addStick("NoCaps", 1);
    noCaps->capabilities = Input::Results::Generic;
    auto joystick = openStick(noCaps);
    ASSERT_TRUE(joystick);
    // The joystick object exists, but without its capabilities it is never acquired.
    EXPECT_FALSE(joystick->isAcquired());

    auto shared = addStick("Shared", 2);
    // One scripted failure: the exclusive request is refused and the retry goes through.
    shared->cooperativeLevels = {Input::Results::Generic};
    auto second = openStick(shared);
    EXPECT_FALSE(second->hasForceFeedback());
    // 10 is non-exclusive (2) plus background (8). DirectInput needs exclusive access for force
    // feedback, so the fallback gives that up.
    EXPECT_EQ(shared->calls[1], "cooperative 10");
    auto noEffect = addStick("NoEffect", 4);
    noEffect->createEffect = Input::Results::Generic;
    auto fourth = openStick(noEffect);
    EXPECT_FALSE(fourth->hasForceFeedback());
    EXPECT_FALSE(fourth->hasEffect());
    // Losing the effect costs force feedback alone; the stick itself can still be read.
    EXPECT_TRUE(fourth->isAcquired());

    // More buttons than the array holds: the hats that do not fit stay unmapped and polls work.
    auto wide = addStick("Wide", 3);
    // 250 buttons plus a hat's eight would need 258 places, and the array has 256.
    wide->caps = {2, 250, 2, false};
    auto third = openStick(wide, false, false);
    ASSERT_TRUE(third);
    third->poll(0.01f);
    EXPECT_TRUE(third->isAcquired());
    EXPECT_EQ(third->getButtonHatSource(255), -1);

    // Read once at the end, as the capture holds the messages of all the sticks opened above.
    const std::string text = log.read();
    EXPECT_NE(text.find("Cannot get joystick device caps (Err: "), std::string::npos);
    EXPECT_NE(text.find("Cannot set cooperative level on joystick.. trying non exclusive background"), std::string::npos);
    EXPECT_NE(text.find("Failed to create a force-feedback effect"), std::string::npos);
    EXPECT_NE(text.find("Joystick enumeration: Object ID 0: (2) X (AbsAxis) (Axis) GUID_XAxis"), std::string::npos);
    EXPECT_NE(text.find("are not mapped"), std::string::npos);
    // A device pointer is required: null is refused by the constructor, not left for the first
    // poll.
    EXPECT_THROW(CDirectInputJoystick(m_window, true, false, nullptr), CInvalidArgumentException);
}

// Covers the pad's mapping onto joystick axes, buttons and hat, its rumble, and what remains after
// it is unplugged.
TEST_F(InputDevicesTest, XInputPad)
{
    m_system->pads[1].connected = true;
    // A reference into the scripted system, so later changes to it show up in the next poll
    // without queueing.
    Input::SPadState& pad = m_system->pads[1].state;
    pad.thumbLY = 32767;
    pad.leftTrigger = 0;
    pad.rightTrigger = 255;
    pad.buttons = Input::PadButtons::A | Input::PadButtons::DPadUp | Input::PadButtons::DPadRight;

    SJoystickDescriptor descriptor;
    descriptor.identifier = "XInput:1";
    CRefPtr<CJoystick> joystick = m_manager->selectJoystick(m_window, descriptor, true, true);
    ASSERT_TRUE(joystick);
    // Read whether or not the window has the focus.
    Platform::CWindowLayer::setFocus(m_other);
    joystick->poll(0.01f);
    EXPECT_TRUE(joystick->isAcquired());
    // Thumb-stick up is positive on the pad and negative on the joystick axis, so the sign is
    // flipped.
    EXPECT_EQ(joystick->getAxis(1), -1.0f);
    // Triggers are stretched from 0..255 to -1..1: released reads -1, which is also their idle
    // value, and 255 reads 1.
    EXPECT_EQ(joystick->getAxis(2), -1.0f);
    EXPECT_EQ(joystick->getAxisIdle(2), -1.0f);
    EXPECT_EQ(joystick->getAxis(5), 1.0f);
    EXPECT_TRUE(joystick->getButton(0));
    EXPECT_TRUE(joystick->getButton(11));
    // Up and right together give the north-east angle, as a DirectInput hat at 4500 does. The
    // direction pad feeds buttons as well: button 13 names hat 0 as its source.
    EXPECT_FLOAT_EQ(joystick->getArrow(0), 0.125f);
    EXPECT_EQ(joystick->getButtonHatSource(13), 0);

    // Opposite directions cancel out, so the hat counts as centred.
    pad.buttons = Input::PadButtons::DPadUp | Input::PadButtons::DPadDown;
    joystick->poll(0.01f);
    EXPECT_EQ(joystick->getArrow(0), -1.0f);

    // Both strengths are clamped to 0..1 before they reach the motors: 1.5 drives the left one at
    // the full 65535, and -0.2 leaves the right one at 0. One call sends both.
    joystick->setForceFeedback(1.5f, -0.2f);
    EXPECT_EQ(joystick->getForceFeedbackStrength(0), 1.0f);
    EXPECT_EQ(joystick->getForceFeedbackStrength(1), 0.0f);
    ASSERT_EQ(m_system->pads[1].vibrations.size(), 1u);
    EXPECT_EQ(m_system->pads[1].vibrations[0].leftMotor, 65535);
    EXPECT_EQ(m_system->pads[1].vibrations[0].rightMotor, 0);

    m_system->pads[1].connected = false;
    joystick->poll(0.01f);
    EXPECT_FALSE(joystick->isAcquired());
    // An unplugged pad returns its triggers to -1; a 0 here would look like a half-pulled trigger.
    EXPECT_EQ(joystick->getAxis(2), -1.0f);
}

// Raw motion is injected into the window layer, and the manager's update polls the mouse.
TEST_F(InputDevicesTest, MouseReadsTheWindowLayersRawMotion)
{
    CRefPtr<CMouse> mouse = m_manager->createMouse(m_window, true);
    ASSERT_TRUE(mouse);
    Platform::CWindowLayer::injectRawMouse(5, -3, 120);
    // Motion adds up between updates: 5 + 2 = 7 counts across, and 240 wheel units at 120 a notch
    // make 2 steps.
    Platform::CWindowLayer::injectRawMouse(2, 0, 120);
    m_manager->update(0.01f);
    EXPECT_EQ(mouse->getDX(), 7);
    EXPECT_EQ(mouse->getDY(), -3);
    EXPECT_EQ(mouse->getWheelDelta(), 2.0f);
    // The update before consumed the motion, so without new input the mouse reads 0 and doesn't
    // repeat the last movement.
    m_manager->update(0.01f);
    EXPECT_EQ(mouse->getDX(), 0);

    // Lost: acquired again, and this poll reads no movement.
    auto* directMouse = static_cast<CDirectInputMouse*>(mouse.get());
    m_system->mouse->states.push_back(Input::Results::InputLost);
    Platform::CWindowLayer::injectRawMouse(9, 9, 0);
    m_manager->update(0.01f);
    EXPECT_EQ(mouse->getDX(), 0);
    EXPECT_TRUE(directMouse->isAcquired());
    // An error other than lost input is not retried in the same update, so the mouse stays
    // unacquired.
    m_system->mouse->states.push_back(Input::Results::Generic);
    m_manager->update(0.01f);
    EXPECT_FALSE(directMouse->isAcquired());

    // Foreground mouse without the focus: nothing moves.
    Platform::CWindowLayer::setFocus(m_other);
    Platform::CWindowLayer::injectRawMouse(4, 4, 0);
    m_manager->update(0.01f);
    EXPECT_EQ(mouse->getDX(), 0);
}
