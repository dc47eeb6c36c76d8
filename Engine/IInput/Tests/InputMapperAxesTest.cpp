/*
 * Checks how the input mapper turns joystick, mouse and wheel readings into key values and events,
 * and how key capture collects codes. Tests write readings into a stand-alone joystick object,
 * hand it to the mapper, and read back a code's value and pressed flag. Numeric codes such as 516
 * follow the layout of KeyCodes, with joystick 0's axes from 516, arrows from 526 and buttons from
 * 356. Mapper and joystick are made anew for each test, so settings and held keys don't carry
 * over.
 */
#include "IInput/CInputMapper.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Tests/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Orvane::Engine;

// A joystick whose state the test writes directly.
class CAxesTestJoystick : public CJoystick
{
public:
    CAxesTestJoystick() : CJoystick(0, false, false) {}

    // Marks the axis present as well, since absent axes read 0. An idle value of 0 makes it behave
    // as a stick, -1 as a trigger.
    void setAxis(std::uint32_t axis, float value, float idle = 0.0f)
    {
        m_axisPresent[axis] = true;
        m_axes[axis] = value;
        m_axisIdle[axis] = idle;
    }
    // The angle is a fraction of a full turn, and -1 means centred.
    void setArrow(std::uint32_t arrow, float angle)
    {
        m_arrowPresent[arrow] = true;
        m_arrows[arrow] = angle;
    }
    // 0x80 is the pressed bit DirectInput uses for buttons.
    void setButton(std::uint32_t button, bool pressed) { m_buttons[button] = pressed ? 0x80 : 0; }
};

class InputMapperAxesTest : public ::testing::Test
{
protected:
    ~InputMapperAxesTest() override
    {
        // Both objects are reference counted and start with the fixture's reference, which
        // release() returns.
        m_joystick->release();
        m_mapper->release();
    }

    float value(TKeyCode code) const { return m_mapper->getKeyStatus(code).value; }
    bool pressed(TKeyCode code) const { return m_mapper->getKeyStatus(code).pressed; }

    // A failed ASSERT leaves this helper but not the calling test, which then runs on without the
    // event.
    void addEvent(const char* name, const char* keys, TInputEventType type)
    {
        ASSERT_TRUE(m_mapper->addEvent(CNameTag(name), -1, keys, "", 0, false, false, type, "", CArray<CNameTag>()));
    }

    CArray<TKeyCode> captured() const { return m_mapper->getCapturedKeys(); }

    CInputMapper* m_mapper = new CInputMapper;
    CAxesTestJoystick* m_joystick = new CAxesTestJoystick;
};

namespace
{
    CArray<TKeyCode> axesTestKeys(std::initializer_list<TKeyCode> codes)
    {
        CArray<TKeyCode> keys;
        for (TKeyCode code : codes)
        {
            keys.add(code);
        }
        return keys;
    }
} // namespace

// Axes 3 and 4 form one stick: the dead zone applies to the length of the pair, not to each axis.
TEST_F(InputMapperAxesTest, StickGetsARadialDeadZoneAndResponsePower)
{
    struct Case
    {
        float x, y, power, expectedX, expectedY;
    };
    // For 0.5375 the default dead zone of 0.075 gives (0.5375 - 0.075) / 0.925 = 0.5, and power 2
    // squares that to 0.25. The corner has length 1.414, is cut to 1 and keeps its direction.
    const Case cases[] = {
        {0.05f, 0.0f, 1.0f, 0.0f, 0.0f},           // inside the dead zone
        {1.0f, 1.0f, 1.0f, 0.70710678f, 0.70710678f}, // a corner gives a unit vector
        {0.5375f, 0.0f, 1.0f, 0.5f, 0.0f},
        {0.5375f, 0.0f, 2.0f, 0.25f, 0.0f},
        {0.0f, -0.5375f, 1.0f, 0.0f, -0.5f},
    };
    for (const Case& c : cases)
    {
        m_mapper->setJoystickPower(1, CInputMapper::AllAxes, c.power);
        m_joystick->setAxis(3, c.x);
        m_joystick->setAxis(4, c.y);
        m_mapper->updateJoystick(1, *m_joystick);
        const TKeyCode codeX = KeyCodes::joystickAxis(1, 3);
        EXPECT_NEAR(value(codeX), c.expectedX, 1e-5f) << c.x << "," << c.y << " power " << c.power;
        EXPECT_NEAR(value(codeX + 1), c.expectedY, 1e-5f) << c.x << "," << c.y << " power " << c.power;
        // An axis counts as pressed as soon as its value leaves the dead zone.
        EXPECT_EQ(pressed(codeX), c.expectedX != 0.0f);
    }
    // 356 + 160: pins the layout that the literal codes in the other tests rely on.
    EXPECT_EQ(KeyCodes::joystickAxis(0, 0), 516u);
}

TEST_F(InputMapperAxesTest, SingleAxesTriggersHatsAndButtons)
{
    // A single axis resting at 0 gets its own dead zone and curve.
    m_mapper->setJoystickDeadzone(0, 5, 0.075f);
    m_joystick->setAxis(5, -0.5375f);
    // A trigger resting at -1 passes through untouched.
    m_joystick->setAxis(2, -0.3f, -1.0f);
    m_joystick->setArrow(0, 0.25f);
    m_joystick->setButton(3, true);
    m_joystick->setButton(40, true);
    m_mapper->updateJoystick(0, *m_joystick);

    // 521 is axis 5 of joystick 0, 518 its axis 2, 526 its first arrow and 359 its button 3.
    EXPECT_NEAR(value(521), -0.5f, 1e-5f);
    EXPECT_TRUE(pressed(521));
    EXPECT_FLOAT_EQ(value(518), -0.3f);
    // Pressed is judged against the rest position: -0.3 is well away from -1, though it is a
    // negative value.
    EXPECT_TRUE(pressed(518));
    EXPECT_TRUE(pressed(526));
    EXPECT_FLOAT_EQ(value(526), 0.25f);
    EXPECT_TRUE(pressed(359));
    // Only the first 32 buttons have codes; 396 is joystick 0's button 40.
    EXPECT_FALSE(pressed(396));
    // Axes the device lacks read 0 and rest.
    EXPECT_FALSE(pressed(523));

    // Everything returns to rest: the trigger to -1, the hat to centred, the button up.
    m_joystick->setAxis(2, -1.0f, -1.0f);
    m_joystick->setArrow(0, -1.0f);
    m_joystick->setButton(3, false);
    m_mapper->updateJoystick(0, *m_joystick);
    EXPECT_FALSE(pressed(518));
    EXPECT_FALSE(pressed(526));
    // A centred hat keeps -1 as its value. Code reading the value alone must not take it for an
    // angle.
    EXPECT_FLOAT_EQ(value(526), -1.0f);
    EXPECT_FALSE(pressed(359));

    // Joystick ids run from 0 to 3.
    EXPECT_THROW(m_mapper->updateJoystick(4, *m_joystick), CInvalidArgumentException);
}

TEST_F(InputMapperAxesTest, MouseMovementAndWheelSteps)
{
    addEvent("Yaw", "MouseAxisX", TInputEventType::AxisX);
    addEvent("Zoom", "MouseWheel", TInputEventType::AxisY);
    addEvent("Next", "MouseWheelUp", TInputEventType::ToggleButton);

    // update() comes first because it supplies the frame time that the movement is divided by.
    m_mapper->update(0.01f);
    m_mapper->updateMouseAxes(10.0f, 0.0f);
    EXPECT_FLOAT_EQ(m_mapper->getEventValue(CNameTag("Yaw")), 1.0f);
    EXPECT_FALSE(pressed(KeyCodes::MouseAxisY));

    // The sensitivity scales the movement; a longer frame makes the same counts slower.
    m_mapper->setMouseSensitivity(2.5f);
    m_mapper->update(0.02f);
    m_mapper->updateMouseAxes(10.0f, 0.0f);
    EXPECT_FLOAT_EQ(m_mapper->getEventValue(CNameTag("Yaw")), 0.25f);

    m_mapper->updateMouseWheel(1.0f);
    // One step forward counts as -5, so the two steps back further down give 10. These values are
    // not limited to -1..1.
    EXPECT_FLOAT_EQ(m_mapper->getEventValue(CNameTag("Zoom")), -5.0f);
    EXPECT_TRUE(m_mapper->getEvent(m_mapper->findEvent(CNameTag("Next"))).pressed);
    // A wheel sends no release, so a call with 0 is what lets go of the step key and returns the
    // axis to 0.
    m_mapper->updateMouseWheel(0.0f);
    EXPECT_FALSE(m_mapper->getEvent(m_mapper->findEvent(CNameTag("Next"))).pressed);
    EXPECT_FLOAT_EQ(m_mapper->getEventValue(CNameTag("Zoom")), 0.0f);

    m_mapper->updateMouseWheel(-2.0f);
    EXPECT_TRUE(pressed(KeyCodes::MouseWheelDown));
    EXPECT_FALSE(pressed(KeyCodes::MouseWheelUp));
    EXPECT_FLOAT_EQ(value(KeyCodes::MouseWheel), 10.0f);
}

// The setters return the value after clamping: 0.01 to 10 for the power, 0 to 1 for the dead zone.
TEST_F(InputMapperAxesTest, JoystickSettingsClampAndCheckTheirAddress)
{
    EXPECT_FLOAT_EQ(m_mapper->setJoystickPower(0, CInputMapper::AllAxes, 20.0f), 10.0f);
    // AllAxes reaches the eight axes of the addressed joystick and leaves joystick 1 at the
    // default of 1.
    for (std::uint32_t axis = 0; axis < 8; ++axis)
    {
        EXPECT_FLOAT_EQ(m_mapper->getJoystickPower(0, axis), 10.0f);
        EXPECT_FLOAT_EQ(m_mapper->getJoystickPower(1, axis), 1.0f);
    }
    EXPECT_FLOAT_EQ(m_mapper->setJoystickPower(2, 1, 0.0f), 0.01f);
    EXPECT_FLOAT_EQ(m_mapper->setJoystickDeadzone(2, 1, -0.5f), 0.0f);
    EXPECT_FLOAT_EQ(m_mapper->setJoystickDeadzone(2, 1, 1.5f), 1.0f);
    // Defaults differ by axis: a stick axis such as 0 starts with 0.075, axis 2 with none.
    EXPECT_FLOAT_EQ(m_mapper->getJoystickDeadzone(3, 0), 0.075f);
    EXPECT_FLOAT_EQ(m_mapper->getJoystickDeadzone(3, 2), 0.0f);

    try
    {
        // 8 is the first invalid axis. Unlike a bad joystick id, it throws.
        m_mapper->setJoystickDeadzone(0, 8, 0.1f);
        FAIL() << "axis 8 accepted";
    }
    catch (const CInvalidArgumentException& error)
    {
        EXPECT_STREQ(error.getMessage().getBuffer(), "Invalid axis ID\n");
    }
    EXPECT_THROW(m_mapper->setJoystickPower(0, 9, 1.0f), CInvalidArgumentException);

    // A joystick id past 3 is logged and changes nothing.
    Testing::CLogCapture log;
    m_mapper->setJoystickDeadzone(4, CInputMapper::AllAxes, 0.5f);
    EXPECT_NE(log.read().find("joyID < 4"), std::string::npos);
}

TEST_F(InputMapperAxesTest, DeadZoneOfOneCountsOnlyFullDeflection)
{
    // The usual rescaling divides by 1 minus the dead zone, which is 0 here, so this setting needs
    // a defined result: 0 below full deflection, 1 at it.
    m_mapper->setJoystickDeadzone(0, CInputMapper::AllAxes, 1.0f);
    for (float deflection : {0.0f, 0.5f, 0.999f, 1.0f})
    {
        m_joystick->setAxis(0, deflection);
        // Axis 0 goes through the paired stick handling and axis 6 through the single-axis one;
        // the limit must hold in both, and for both signs.
        m_joystick->setAxis(6, -deflection);
        m_mapper->updateJoystick(0, *m_joystick);
        const float expected = deflection >= 1.0f ? 1.0f : 0.0f;
        EXPECT_EQ(value(516), expected) << deflection;
        EXPECT_EQ(value(522), -expected) << deflection;
    }
}

// Follows a capture from Waiting through Capturing to Done. Sticks are ignored because the capture
// was started for a button.
TEST_F(InputMapperAxesTest, CaptureForAButtonTakesKeysNotSticks)
{
    addEvent("Fire", "Space", TInputEventType::ToggleButton);
    m_mapper->startKeyCapture(CArray<TKeyCode>(), TInputEventType::ToggleButton);
    EXPECT_EQ(m_mapper->getCaptureState(), TKeyCaptureState::Waiting);

    m_mapper->update(0.01f);
    m_joystick->setAxis(0, 1.0f);
    m_mapper->updateJoystick(0, *m_joystick);
    EXPECT_EQ(m_mapper->getCaptureState(), TKeyCaptureState::Waiting);

    m_mapper->keyDown(KeyCodes::LeftCtrl);
    m_mapper->keyDown('A');
    // Presses during capture press no events.
    m_mapper->keyDown(KeyCodes::Space);
    // Event 0 is "Fire", bound to Space: the key is recorded, but the event must not go off.
    EXPECT_FALSE(m_mapper->getEvent(0).pressed);
    EXPECT_EQ(m_mapper->getCaptureState(), TKeyCaptureState::Capturing);
    m_mapper->keyUp(KeyCodes::Space);

    m_joystick->setAxis(0, 0.0f);
    m_mapper->updateJoystick(0, *m_joystick);
    m_mapper->keyUp(KeyCodes::LeftCtrl);
    m_mapper->update(0.01f);
    // One key up is not enough, as A is still held. The end is noticed in update(), not in
    // keyUp().
    EXPECT_EQ(m_mapper->getCaptureState(), TKeyCaptureState::Capturing);
    m_mapper->keyUp('A');
    m_mapper->update(0.01f);
    EXPECT_EQ(m_mapper->getCaptureState(), TKeyCaptureState::Done);
    // Codes keep the order in which they were pressed, whatever the order of release.
    EXPECT_EQ(std::string(m_mapper->getKeyCodeNames().keysToString(captured(), "+").getBuffer()),
              "leftctrl + a + space");
}

TEST_F(InputMapperAxesTest, CaptureForAnAxisWaitsForThreeQuarters)
{
    m_mapper->startKeyCapture(CArray<TKeyCode>(), TInputEventType::AxisX);
    m_joystick->setAxis(0, 0.5f);
    m_mapper->updateJoystick(0, *m_joystick);
    EXPECT_EQ(m_mapper->getCaptureState(), TKeyCaptureState::Waiting);
    // 0.85 passes the three-quarter mark both raw and after the dead zone (0.838); 0.5 misses it
    // either way.
    m_joystick->setAxis(0, 0.85f);
    m_mapper->updateJoystick(0, *m_joystick);
    EXPECT_EQ(m_mapper->getCaptureState(), TKeyCaptureState::Capturing);
    EXPECT_EQ(captured().getSize(), 1u);
    EXPECT_EQ(captured()[0], 516u);
    // The analogue wheel is an axis; the wheel steps are not.
    m_mapper->updateMouseWheel(1.0f);
    // A wheel step sets both the analogue code and MouseWheelUp, yet the list grows by one.
    ASSERT_EQ(captured().getSize(), 2u);
    EXPECT_EQ(captured()[1], KeyCodes::MouseWheel);
}

TEST_F(InputMapperAxesTest, CaptureEndsOnACancelKeyOrAfterFiveSeconds)
{
    // Escape is passed as the cancel key: it ends the capture at once and throws away the A
    // already taken.
    m_mapper->startKeyCapture(axesTestKeys({KeyCodes::Escape}), TInputEventType::Unknown);
    m_mapper->keyDown('A');
    m_mapper->keyDown(KeyCodes::Escape);
    EXPECT_EQ(m_mapper->getCaptureState(), TKeyCaptureState::Cancelled);
    EXPECT_TRUE(captured().isEmpty());
    // Both keys are let go so that they are not still held when the next capture starts.
    m_mapper->keyUp('A');
    m_mapper->keyUp(KeyCodes::Escape);

    m_mapper->startKeyCapture(CArray<TKeyCode>(), TInputEventType::Unknown);
    for (int second = 0; second < 4; ++second)
    {
        m_mapper->update(1.0f);
    }
    EXPECT_EQ(m_mapper->getCaptureState(), TKeyCaptureState::Waiting);
    EXPECT_FLOAT_EQ(m_mapper->getCaptureTime(), 4.0f);
    // The fifth second reaches the limit. A timeout ends as Done, not Cancelled, so an empty list
    // is what shows that nothing was pressed.
    m_mapper->update(1.0f);
    EXPECT_EQ(m_mapper->getCaptureState(), TKeyCaptureState::Done);
    EXPECT_TRUE(captured().isEmpty());

    // Every accepted code restarts the time; a held key ends the capture at the limit all the same.
    m_mapper->startKeyCapture(CArray<TKeyCode>(), TInputEventType::Unknown);
    m_mapper->update(4.5f);
    m_mapper->keyDown('B');
    // Nine seconds in all, but 4.5 since B was accepted, so the capture is still running; the next
    // half second completes the five.
    m_mapper->update(4.5f);
    EXPECT_EQ(m_mapper->getCaptureState(), TKeyCaptureState::Capturing);
    m_mapper->update(0.5f);
    EXPECT_EQ(m_mapper->getCaptureState(), TKeyCaptureState::Done);
    EXPECT_EQ(captured().getSize(), 1u);
}
