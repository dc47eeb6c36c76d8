/*
 * Drives a CInputMapper through simulated key, mouse and joystick input and checks which press and
 * release callbacks fire, in which order, and what value an event then holds. The fixture owns one
 * mapper per test, feeds it a clock the test sets by hand, and collects callbacks as short
 * strings. A test binds events with add(), changes key states, then empties the record with take()
 * and compares it. Because take() clears the record, an expectation sees just the calls made since
 * the previous one, so the order of steps within a test matters.
 */
#include "IInput/CInputMapper.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Tests/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // A mapper with a drivable clock that records every callback as "+Name" or "-Name".
    class InputMapperTest : public ::testing::Test
    {
    protected:
        // The clock lambda reads m_now at call time, so a test moves time forward simply by
        // assigning m_now.
        InputMapperTest()
        {
            m_mapper->setClock([this] { return m_now; });
        }
        ~InputMapperTest() override { m_mapper->release(); }

        // Binds an event and attaches the recorder to it. ASSERT_TRUE returns from this helper
        // alone, so after a refused addEvent the test body carries on with an event that has no
        // callbacks.
        void add(const char* name, const char* keys, TInputEventType type = TInputEventType::ToggleButton,
                 bool doubleTap = false, bool reverse = false, const char* secondary = "", std::uint32_t user = 0)
        {
            ASSERT_TRUE(m_mapper->addEvent(CNameTag(name), -1, keys, secondary, user, reverse, doubleTap, type, "",
                                           CArray<CNameTag>()));
            // One function serves both callbacks; the state argument tells it whether it was
            // called for a press or a release.
            m_mapper->setEventCallbacks(CNameTag(name), {this, &record}, {this, &record});
        }

        // Static, because a callback is a context pointer plus a plain function; the fixture comes
        // back through context. State 0 means pressed, any other value released.
        static void record(void* context, SInputEvent& event, std::uint32_t state)
        {
            auto* self = static_cast<InputMapperTest*>(context);
            self->m_calls.push_back((state == 0 ? "+" : "-") + std::string(event.name.getBuffer()));
        }

        std::vector<std::string> take()
        {
            // Swapping with an empty vector hands over the calls and clears the member in one
            // step.
            std::vector<std::string> calls;
            calls.swap(m_calls);
            return calls;
        }

        // Looks the event up without a user ID, which misses events added for a user other than 0.
        // Tests reach those by index instead.
        const SInputEvent& event(const char* name)
        {
            return m_mapper->getEvent(m_mapper->findEvent(CNameTag(name)));
        }

        using Calls = std::vector<std::string>;
        CInputMapper* m_mapper = new CInputMapper;
        double m_now = 100.0;
        std::vector<std::string> m_calls;
    };
} // namespace

TEST_F(InputMapperTest, LongerChordSuppressesItsSubChord)
{
    add("Chord", "LeftCtrl + 1");
    add("Single", "1");

    m_mapper->keyDown(KeyCodes::LeftCtrl);
    m_mapper->keyDown('1');
    EXPECT_EQ(take(), (Calls{"+Chord"}));
    // Breaking the chord while 1 is still held brings the suppressed Single event to life, so one
    // key release causes both a release and a press.
    m_mapper->keyUp(KeyCodes::LeftCtrl);
    EXPECT_EQ(take(), (Calls{"-Chord", "+Single"}));
    m_mapper->keyUp('1');
    EXPECT_EQ(take(), (Calls{"-Single"}));

    m_mapper->keyDown('1');
    m_mapper->keyDown(KeyCodes::LeftCtrl);
    // The longer chord is pressed before the shorter one is released, so for a moment both events
    // are down.
    EXPECT_EQ(take(), (Calls{"+Single", "+Chord", "-Single"}));
    // Letting go of 1 breaks both chords: only A was pressed.
    m_mapper->keyUp('1');
    EXPECT_EQ(take(), (Calls{"-Chord"}));
    // Single was already released when Chord took over, so letting go of 1 must not report it a
    // second time.
    EXPECT_FALSE(event("Single").pressed);
}

// Presses come at 0.0, 0.4 and 0.6. The gap of 0.4 is too long for a double tap, the gap of 0.2 is
// short enough.
TEST_F(InputMapperTest, DoubleTapNeedsTheSecondPressWithinThreeTenths)
{
    add("Boost", "Space", TInputEventType::ToggleButton, true);
    add("Jump", "Space");

    // The first press after creation is never a double tap.
    m_now = 0.0;
    // Time 0 is the hard case: a last-press time that merely started at zero would make this look
    // like a second press after no delay.
    m_mapper->keyDown(KeyCodes::Space);
    m_mapper->keyUp(KeyCodes::Space);
    EXPECT_EQ(take(), (Calls{"+Jump", "-Jump"}));

    m_now = 0.4;
    m_mapper->keyDown(KeyCodes::Space);
    m_mapper->keyUp(KeyCodes::Space);
    EXPECT_EQ(take(), (Calls{"+Jump", "-Jump"}));

    m_now = 0.6;
    m_mapper->keyDown(KeyCodes::Space);
    // Same keys are no strict sub-chord: the plain binding is not suppressed.
    EXPECT_EQ(take(), (Calls{"+Boost", "+Jump"}));
    EXPECT_EQ(event("Boost").value, 1.0f);
    m_mapper->keyUp(KeyCodes::Space);
    EXPECT_EQ(take(), (Calls{"-Boost", "-Jump"}));
    EXPECT_EQ(event("Boost").value, 0.0f);
}

TEST_F(InputMapperTest, ValuesFollowTheEventType)
{
    const TKeyCode stick = KeyCodes::joystickAxis(0, 0);
    const TKeyCode trigger = KeyCodes::joystickAxis(0, 2);
    const TKeyCode hat = KeyCodes::joystickArrow(0, 0);
    add("Toggle", "Joystick0Axis0");
    // The trailing blank in the key text must not matter: Analog has to follow the same axis as
    // Toggle.
    add("Analog", "Joystick0Axis0 ", TInputEventType::AnalogButton, false, false, "", 1);
    add("Throttle", "Joystick0Axis2", TInputEventType::Throttle);
    add("HatX", "Joystick0Arrow0", TInputEventType::AxisX);
    add("HatY", "Joystick0Arrow0", TInputEventType::AxisY, false, false, "", 2);
    add("HatAngle", "Joystick0Arrow0", TInputEventType::Arrow, false, false, "", 3);
    add("Brake", "b", TInputEventType::ToggleButton, false, true);
    add("Strafe", "s", TInputEventType::AxisX, false, true);

    // Events 1, 4 and 5 belong to other users, so they are fetched by the order in which they were
    // added. The lambdas return a copy, which is why they are called afresh after a change of key
    // state.
    const auto analog = [this] { return m_mapper->getEvent(1); };
    const auto hatY = [this] { return m_mapper->getEvent(4); };
    const auto hatAngle = [this] { return m_mapper->getEvent(5); };

    m_mapper->setKeyState(stick, true, 0.3f, TInputSource::JoystickAxis);
    // Pressed and value are separate: at 0.3 the toggle event counts as pressed, yet its value
    // stays 0 until the axis is further out, as at 0.5.
    EXPECT_TRUE(event("Toggle").pressed);
    EXPECT_EQ(event("Toggle").value, 0.0f);
    EXPECT_FLOAT_EQ(analog().value, 0.3f);
    m_mapper->setKeyState(stick, true, 0.5f, TInputSource::JoystickAxis);
    EXPECT_EQ(event("Toggle").value, 1.0f);
    // A negative deflection gives 0 for both button types; its size is not taken as a positive
    // value.
    m_mapper->setKeyState(stick, true, -0.9f, TInputSource::JoystickAxis);
    EXPECT_EQ(event("Toggle").value, 0.0f);
    EXPECT_EQ(analog().value, 0.0f);

    // A trigger rests at -1: released there, half way at 0.
    m_mapper->setKeyState(trigger, true, 0.0f, TInputSource::JoystickAxis);
    EXPECT_FLOAT_EQ(event("Throttle").value, 0.5f);
    m_mapper->setKeyState(trigger, true, 1.0f, TInputSource::JoystickAxis);
    EXPECT_FLOAT_EQ(event("Throttle").value, 1.0f);
    m_mapper->setKeyState(trigger, false, -1.0f, TInputSource::JoystickAxis);
    EXPECT_EQ(event("Throttle").value, 0.0f);

    // The angle is a fraction of a full turn starting at up, with x = sin(2*pi*angle) and y =
    // -cos(2*pi*angle). For 0.125, an eighth of a turn, that gives 0.7071 and -0.7071.
    const struct
    {
        float angle;
        float x, y;
    } hats[] = {{0.0f, 0.0f, -1.0f}, {0.25f, 1.0f, 0.0f}, {0.5f, 0.0f, 1.0f}, {0.75f, -1.0f, 0.0f},
                {0.125f, 0.7071068f, -0.7071068f}};
    for (const auto& entry : hats)
    {
        m_mapper->setKeyState(hat, true, entry.angle, TInputSource::JoystickArrow);
        EXPECT_NEAR(event("HatX").value, entry.x, 1e-6f) << entry.angle;
        EXPECT_NEAR(hatY().value, entry.y, 1e-6f) << entry.angle;
        EXPECT_FLOAT_EQ(hatAngle().value, entry.angle);
    }
    m_mapper->setKeyState(hat, false, -1.0f, TInputSource::JoystickArrow);
    // Value 0 is also the angle for up, so the pressed flag is what tells a centred hat from one
    // pushed up.
    EXPECT_EQ(hatAngle().value, 0.0f);
    EXPECT_FALSE(hatAngle().pressed);

    m_mapper->keyDown('B');
    EXPECT_TRUE(event("Brake").pressed);
    // Reverse turns a button's 1 into 0, whereas on the AxisX event below it flips the sign, 1 to
    // -1.
    EXPECT_EQ(event("Brake").value, 0.0f);
    m_mapper->keyDown('S');
    EXPECT_EQ(event("Strafe").value, -1.0f);
}

TEST_F(InputMapperTest, ValueFollowsTheLargerOfTwoBindings)
{
    add("Turn", "Joystick0Axis0", TInputEventType::AxisX, false, false, "d");
    const TKeyCode stick = KeyCodes::joystickAxis(0, 0);
    m_mapper->setKeyState(stick, true, -0.4f, TInputSource::JoystickAxis);
    EXPECT_EQ(take(), (Calls{"+Turn"}));
    EXPECT_FLOAT_EQ(event("Turn").value, -0.4f);
    m_mapper->keyDown('D');
    // The event was already down through the stick, so the second binding changes the value from
    // -0.4 to 1 without a callback.
    EXPECT_TRUE(take().empty());
    EXPECT_FLOAT_EQ(event("Turn").value, 1.0f);
    m_mapper->keyUp('D');
    // The stick still holds its binding complete, but a release of a key of the other binding
    // releases the event.
    EXPECT_EQ(take(), (Calls{"-Turn"}));
    // Moving a stick that was already held is no new press, so the event stays released and its
    // value stays 0.
    m_mapper->setKeyState(stick, true, -0.6f, TInputSource::JoystickAxis);
    EXPECT_EQ(event("Turn").value, 0.0f);
}

TEST_F(InputMapperTest, LookupsCallbacksAndErrors)
{
    Testing::CLogCapture log;
    add("Fire", "MouseButtonLeft", TInputEventType::ToggleButton, false, false, "", 1);
    // Fire belongs to user 1, so a lookup that names no user does not find it.
    EXPECT_EQ(m_mapper->findEvent(CNameTag("Fire")), CInputMapper::NotFound);
    EXPECT_EQ(m_mapper->getEventValue(CNameTag("fire")), 0.0f);
    // setEventCallbacks finds events of any user, so the recorder is attached.
    m_mapper->mouseButtonDown(1);
    EXPECT_EQ(take(), (Calls{"+Fire"}));

    // Refused although case and user both differ from the existing Fire: names are unique across
    // users and compared without case.
    EXPECT_FALSE(m_mapper->addEvent(CNameTag("FIRE"), -1, "a", "", 0, false, false, TInputEventType::ToggleButton,
                                    "", CArray<CNameTag>()));

    try
    {
        m_mapper->setEventCallbacks(CNameTag("Missing"), {}, {});
        FAIL() << "no exception";
    }
    catch (const CInvalidArgumentException& e)
    {
        EXPECT_STREQ(e.getMessage().getBuffer(), "Could not find event: Missing\n");
    }
    for (std::uint32_t button : {0u, 7u})
    {
        try
        {
            m_mapper->mouseButtonDown(button);
            FAIL() << button;
        }
        catch (const CInvalidArgumentException& e)
        {
            EXPECT_STREQ(e.getMessage().getBuffer(), "Invalid mouse button code\n");
        }
    }
    EXPECT_THROW(m_mapper->mouseButtonUp(7), CInvalidArgumentException);
    // Button numbers start at 1, and button 3 shows up under key code 3.
    m_mapper->mouseButtonDown(3);
    EXPECT_TRUE(m_mapper->getKeyStatus(3).pressed);
    EXPECT_THROW(m_mapper->setKeyState(KeyCodes::Count, true, 1.0f, TInputSource::Keyboard), CException);
    // Just one event exists here, so index 5 is out of range and must throw.
    EXPECT_THROW(m_mapper->getEventKeys(5, 0), CException);
}

TEST_F(InputMapperTest, ReleaseAllKeysReleasesPressedEventsOnly)
{
    add("Chord", "LeftCtrl + 1");
    add("Walk", "w");
    m_mapper->releaseAllKeys();
    EXPECT_TRUE(take().empty());

    m_mapper->keyDown(KeyCodes::LeftCtrl);
    m_mapper->keyDown('1');
    m_mapper->keyDown('W');
    // Drops the press records so that the next check sees the releases alone.
    take();
    m_mapper->releaseAllKeys();
    EXPECT_EQ(take(), (Calls{"-Chord", "-Walk"}));
    for (TKeyCode code : {KeyCodes::LeftCtrl, TKeyCode('1'), TKeyCode('W')})
    {
        EXPECT_FALSE(m_mapper->getKeyStatus(code).pressed);
    }
}

TEST_F(InputMapperTest, KeysAreReadReplacedAndCompared)
{
    add("Forward", "w", TInputEventType::ToggleButton, false, false, "Up");
    add("Ahead", "W + LeftShift");
    add("Look", "MouseAxisX", TInputEventType::AxisX, false, false, "Joystick0Axis3");
    add("Steer", "", TInputEventType::AxisX, false, false, "Joystick1Axis0");
    const std::uint32_t forward = m_mapper->findEvent(CNameTag("Forward"));
    EXPECT_EQ(m_mapper->getKeyCodeNames().keysToString(m_mapper->getEventKeys(forward, 1), "+"), "up");

    // Sharing W is not enough; the whole chord has to match. It does further down, where LeftShift
    // + W equals W + LeftShift in spite of the order.
    EXPECT_FALSE(m_mapper->eventsShareKeys(CNameTag("Forward"), CNameTag("Ahead")));
    EXPECT_TRUE(m_mapper->isMouseAxisEvent(CNameTag("Look")));
    // Look's joystick axis is just its secondary binding beside a mouse primary, so it does not
    // count. Steer has no primary keys and is judged by its secondary.
    EXPECT_FALSE(m_mapper->isJoystickAxisEvent(CNameTag("Look")));
    EXPECT_TRUE(m_mapper->isJoystickAxisEvent(CNameTag("Steer")));
    EXPECT_FALSE(m_mapper->isJoystickAxisEvent(CNameTag("Nothing")));

    m_mapper->keyDown('W');
    EXPECT_EQ(take(), (Calls{"+Forward"}));
    CArray<TKeyCode> chord;
    chord.add(KeyCodes::LeftShift);
    chord.add('W');
    // Replacing keys releases the event silently.
    m_mapper->setEventKeys(CNameTag("Forward"), chord);
    EXPECT_FALSE(event("Forward").pressed);
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(m_mapper->eventsShareKeys(CNameTag("Forward"), CNameTag("Ahead")));

    // A secondary binding is added where there was none; it then works like any other.
    CArray<TKeyCode> mouse;
    mouse.add(KeyCodes::MouseButtonRight);
    m_mapper->setEventSecondaryKeys(CNameTag("Ahead"), mouse);
    m_mapper->keyUp('W');
    m_mapper->mouseButtonDown(2);
    // Forward was released when its keys were replaced, so lifting W adds no "-Forward" here.
    EXPECT_EQ(take(), (Calls{"+Ahead"}));
}

TEST_F(InputMapperTest, GroupIdsOutsideTheTableAreRefused)
{
    Testing::CLogCapture log;
    CArray<unsigned int> excludes;
    excludes.add(1);
    m_mapper->setGroup(3, "Flight", excludes);
    // Groups sit at the index of their ID, so ID 3 needs four entries; the unused ones in front
    // carry ID -1.
    ASSERT_EQ(m_mapper->getGroups().getSize(), 4u);
    EXPECT_EQ(m_mapper->getGroups()[0].groupID, -1);
    EXPECT_EQ(m_mapper->getGroups()[3].groupID, 3);
    EXPECT_EQ(m_mapper->getGroups()[3].excludeGroups[0], 1u);
    EXPECT_EQ(m_mapper->getGroups()[3].name, "Flight");
    EXPECT_EQ(log.read().find("groupID < 128"), std::string::npos);

    m_mapper->setGroup(100000, "Huge", excludes);
    // The largest unsigned value is the dangerous one: adding 1 to it for a table size wraps round
    // to 0.
    m_mapper->setGroup(0xFFFFFFFFu, "Minus one", excludes);
    EXPECT_EQ(m_mapper->getGroups().getSize(), 4u);
    const std::string text = log.read();
    EXPECT_NE(text.find("groupID < 128"), std::string::npos);
    EXPECT_NE(text.find("Warning: input group 100000 ignored"), std::string::npos);
}
