/*
 * Checks how kernel input events turn into joystick and pad states, and how a GUID becomes text.
 * The state tests need no device: they feed hand-made events to a state object one by one and
 * compare what it reports. The last test goes through the kernel instead, making a virtual pad
 * with uinput and reading it back through the evdev input system.
 */
#include "Platform/Input/CEvdevState.h"
#include "Platform/Input/CInputSystem.h"

#include <gtest/gtest.h>

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include <unistd.h>

using namespace Orvane::Platform::Input;

namespace
{
    input_event ev(std::uint16_t type, std::uint16_t code, std::int32_t value)
    {
        input_event event{};
        event.type = type;
        event.code = code;
        event.value = value;
        return event;
    }

    // The table is indexed by ABS_* code, and ABS_CNT entries give every code a slot. Axes not
    // listed here keep a default SAxisRange.
    std::vector<SAxisRange> ranges()
    {
        std::vector<SAxisRange> result(ABS_CNT);
        result[ABS_X] = {0, 1023};
        result[ABS_Y] = {0, 1023};
        result[ABS_THROTTLE] = {0, 255};
        result[ABS_Z] = {0, 255};
        result[ABS_RZ] = {0, 1023};
        result[ABS_HAT0X] = {-1, 1};
        result[ABS_HAT0Y] = {-1, 1};
        return result;
    }
} // namespace

TEST(EvdevState, JoystickEventsBecomeTheExtendedState)
{
    // A button's place in this list is its index in the state: BTN_TRIGGER is 0, BTN_THUMB 1 and
    // BTN_BASE 2.
    CEvdevJoystickState joystick(ranges(), {BTN_TRIGGER, BTN_THUMB, BTN_BASE});
    joystick.setOutputRange(-10000, 10000);
    // Before the first event an axis rests at the middle of the output range, and 0xFFFFFFFF
    // stands for a centred hat.
    EXPECT_EQ(joystick.getState().x, 0);
    EXPECT_EQ(joystick.getState().povs[0], 0xFFFFFFFFu);

    // BTN_BASE is pressed and released again, so its button must end at 0. KEY_A is not in the
    // button list and must not disturb the others.
    const input_event recorded[] = {
        ev(EV_ABS, ABS_X, 0),        ev(EV_ABS, ABS_Y, 1023),   ev(EV_ABS, ABS_THROTTLE, 255),
        ev(EV_KEY, BTN_THUMB, 1),    ev(EV_KEY, BTN_BASE, 1),   ev(EV_KEY, BTN_BASE, 0),
        ev(EV_ABS, ABS_HAT0X, 1),    ev(EV_ABS, ABS_HAT0Y, -1), ev(EV_SYN, SYN_REPORT, 0),
        ev(EV_KEY, KEY_A, 1),
    };
    for (const input_event& event : recorded)
    {
        joystick.apply(event);
    }
    const SJoystickState& state = joystick.getState();
    EXPECT_EQ(state.x, -10000);
    EXPECT_EQ(state.y, 10000);
    EXPECT_EQ(state.sliders[0], 10000);
    EXPECT_EQ(state.buttons[0], 0);
    EXPECT_EQ(state.buttons[1], 0x80);
    EXPECT_EQ(state.buttons[2], 0);
    // Up and right: north-east.
    EXPECT_EQ(state.povs[0], 4500u);

    // Hat angles are hundredths of a degree clockwise from up, and evdev's y is negative upwards:
    // {1, 1} is right and down, so 13500. The two axes arrive as separate events, so the angle is
    // compared only after both.
    const struct
    {
        int x, y;
        std::uint32_t pov;
    } hats[] = {{0, -1, 0}, {1, 0, 9000}, {1, 1, 13500}, {0, 1, 18000}, {-1, 1, 22500}, {-1, 0, 27000}, {-1, -1, 31500},
                {0, 0, 0xFFFFFFFFu}};
    for (const auto& hat : hats)
    {
        joystick.apply(ev(EV_ABS, ABS_HAT0X, hat.x));
        joystick.apply(ev(EV_ABS, ABS_HAT0Y, hat.y));
        EXPECT_EQ(joystick.getState().povs[0], hat.pov) << hat.x << "," << hat.y;
    }
    // Output axis 6 is the first slider, fed by the throttle; an index with no axis gives -1.
    EXPECT_EQ(CEvdevJoystickState::axisCode(6), ABS_THROTTLE);
    EXPECT_EQ(CEvdevJoystickState::axisCode(8), -1);
}

TEST(EvdevState, PadEventsBecomeThePadState)
{
    CEvdevPadState pad(ranges());
    const input_event recorded[] = {
        ev(EV_ABS, ABS_Y, 0),  ev(EV_ABS, ABS_X, 1023), ev(EV_ABS, ABS_Z, 255), ev(EV_ABS, ABS_RZ, 0),
        ev(EV_KEY, BTN_SOUTH, 1), ev(EV_KEY, BTN_START, 1), ev(EV_ABS, ABS_HAT0Y, -1), ev(EV_ABS, ABS_HAT0X, 1),
    };
    for (const input_event& event : recorded)
    {
        pad.apply(event);
    }
    const SPadState& state = pad.getState();
    // evdev's top is the pad's up.
    EXPECT_EQ(state.thumbLY, 32767);
    EXPECT_EQ(state.thumbLX, 32767);
    EXPECT_EQ(state.leftTrigger, 255);
    EXPECT_EQ(state.rightTrigger, 0);
    EXPECT_EQ(state.buttons, PadButtons::A | PadButtons::Start | PadButtons::DPadUp | PadButtons::DPadRight);
    pad.apply(ev(EV_ABS, ABS_HAT0Y, 0));
    pad.apply(ev(EV_KEY, BTN_SOUTH, 0));
    EXPECT_EQ(pad.getState().buttons, PadButtons::Start | PadButtons::DPadRight);
    // Ten events have been applied by now, and the packet number must have passed 8.
    EXPECT_GT(pad.getState().packet, 8u);
}

TEST(EvdevState, GuidTextIsTheRegistryForm)
{
    // The bytes of data4 left unset must print as zeros; its first two bytes form the fourth group
    // and the other six the last.
    SGuid guid;
    guid.data1 = 0x0003045E;
    guid.data2 = 0x028E;
    guid.data3 = 0x0110;
    guid.data4[0] = 0xAB;
    guid.data4[7] = 0x0C;
    EXPECT_EQ(guidToString(guid), "{0003045E-028E-0110-AB00-00000000000C}");
}

TEST(EvdevSystem, VirtualPadThroughUinput)
{
    if (access("/dev/uinput", W_OK) != 0)
    {
        GTEST_SKIP() << "/dev/uinput is not available here, so no virtual pad can be made";
    }
    libevdev* prototype = libevdev_new();
    libevdev_set_name(prototype, "Korvessa test pad");
    // The fields are value, minimum, maximum, fuzz, flat and resolution.
    input_absinfo stick{0, -32768, 32767, 16, 128, 0};
    libevdev_enable_event_code(prototype, EV_ABS, ABS_X, &stick);
    libevdev_enable_event_code(prototype, EV_ABS, ABS_Y, &stick);
    libevdev_enable_event_code(prototype, EV_KEY, BTN_SOUTH, nullptr);
    libevdev_enable_event_code(prototype, EV_KEY, BTN_GAMEPAD, nullptr);
    libevdev_uinput* virtualPad = nullptr;
    ASSERT_EQ(libevdev_uinput_create_from_device(prototype, LIBEVDEV_UINPUT_OPEN_MANAGED, &virtualPad), 0);
    // udev needs a moment to make the node.
    usleep(200000);
    auto system = makeEvdevInputSystem();
    libevdev_uinput_write_event(virtualPad, EV_KEY, BTN_SOUTH, 1);
    libevdev_uinput_write_event(virtualPad, EV_ABS, ABS_Y, -32768);
    // The report event closes the frame; the kernel hands the press and the stick move to readers
    // together.
    libevdev_uinput_write_event(virtualPad, EV_SYN, SYN_REPORT, 0);
    usleep(50000);
    SPadState state;
    bool found = false;
    // The virtual pad's slot is not known in advance, as real pads may be connected too, so the
    // one with A held is searched for.
    for (std::uint32_t user = 0; user < XInputUserCount && !found; ++user)
    {
        found = system->getPadState(user, state) == XInputSuccess && (state.buttons & PadButtons::A) != 0;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(state.thumbLY, 32767);
    libevdev_uinput_destroy(virtualPad);
    libevdev_free(prototype);
}
