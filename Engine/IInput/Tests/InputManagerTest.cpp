/*
 * Checks how the input manager lists devices, selects them by identifier, numbers them and
 * disposes of them, and that uninstalling the module unasked throws. Managers are built over a
 * scripted device system whose pads, sticks and failure codes each test sets beforehand. No window
 * is needed, so the handle passed is 0. Devices held in references are let go before their
 * manager, except where the manager's own clean-up is being tested.
 */
#include "IInput/CInputMapper.h"
#include "IInput/IInput.h"
#include "IInput/Windows/CWin32InputManager.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Tests/LogCapture.h"
#include "Platform/Input/TestSupport/CScriptedInputSystem.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane::Engine;
namespace Input = Orvane::Platform::Input;
using Input::Testing::CScriptedInputSystem;

namespace
{
    class InputManagerTest : public ::testing::Test
    {
    protected:
        void SetUp() override { m_system = CScriptedInputSystem::install(); }
        void TearDown() override { CScriptedInputSystem::uninstall(); }
        std::shared_ptr<CScriptedInputSystem> m_system;
    };

    std::string text(const CString& value)
    {
        return value.getBuffer();
    }
} // namespace

// Pads come first whatever the order in which the devices were added.
TEST_F(InputManagerTest, PadsAreListedBeforeJoysticks)
{
    Testing::CLogCapture log;
    m_system->pads[1].connected = true;
    auto stick = m_system->addJoystick("Flight Stick", 0x44);
    auto* manager = new CWin32InputManager;
    CArray<SJoystickDescriptor> list;
    manager->enumerateJoysticks(list);
    ASSERT_EQ(list.getSize(), 2u);
    // The number in both strings is the pad's slot, counted from 0.
    EXPECT_EQ(text(list[0].displayName), "XInput Controller #1");
    EXPECT_EQ(text(list[0].identifier), "XInput:1");
    EXPECT_EQ(text(list[1].displayName), "DirectInput Flight Stick");
    EXPECT_EQ(text(list[1].identifier), "DirectInput:" + Input::guidToString(stick->instance.instance));
    EXPECT_NE(log.read().find("DInput Joystick found: 'Flight Stick' from Flight Stick product"), std::string::npos);

    m_system->enumResult = Input::Results::Generic;
    manager->enumerateJoysticks(list);
    // The list is appended to, not cleared: two old entries plus the pad, which is still found
    // although the joystick enumeration fails.
    EXPECT_EQ(list.getSize(), 3u);
    EXPECT_NE(log.read().find("Failed to enum DInput joystick devices: "), std::string::npos);
    manager->release();
}

// Identifiers have the form "system:device". Walks through the ways one can fail, then checks how
// selected devices get their slots.
TEST_F(InputManagerTest, SelectionByIdentifier)
{
    Testing::CLogCapture log;
    auto stick = m_system->addJoystick("Stick", 0xAB);
    stick->caps = {2, 4, 0, false};
    auto* manager = new CWin32InputManager;
    const std::string guid = Input::guidToString(stick->instance.instance);
    auto select = [&](const std::string& identifier)
    {
        SJoystickDescriptor descriptor;
        descriptor.identifier = identifier.c_str();
        return manager->selectJoystick(0, descriptor, false, false);
    };

    std::string lower = guid;
    for (char& c : lower)
    {
        // std::tolower is undefined for negative values, hence the step through unsigned char.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // An identifier without a colon is turned down silently, so the log must not change.
    const std::string before = log.read();
    EXPECT_FALSE(select("NoColonHere"));
    EXPECT_EQ(log.read(), before);
    EXPECT_FALSE(select("Other:1"));
    EXPECT_FALSE(select("XInput:2"));
    EXPECT_NE(log.read().find("XInput controller 2 not active"), std::string::npos);
    // The GUID is compared with regard to case: the same one in lower case finds nothing.
    EXPECT_FALSE(select("DirectInput:" + lower));
    EXPECT_NE(log.read().find("Could not locate a DInput joystick of name DirectInput:" + lower), std::string::npos);

    CRefPtr<CJoystick> first = select("DirectInput:" + guid);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getManagedID(), 0u);
    m_system->pads[0].connected = true;
    CRefPtr<CJoystick> second = select("XInput:0");
    EXPECT_EQ(second->getManagedID(), 1u);
    // Selecting the same stick twice makes a second device with a slot of its own.
    CRefPtr<CJoystick> third = select("DirectInput:" + guid);
    EXPECT_EQ(third->getManagedID(), 2u);

    // A freed slot is taken by the next device.
    second = nullptr;
    EXPECT_EQ(manager->getDevices()[1], nullptr);
    // Mice and joysticks share one slot table, so the mouse gets the pad's old slot 1.
    CRefPtr<CMouse> mouse = manager->createMouse(0, false);
    EXPECT_EQ(mouse->getManagedID(), 1u);

    CRefPtr<CInputMapper> mapper = manager->createInputMapper();
    EXPECT_EQ(mapper->getEventCount(), 0u);
    // The mapper is created without a link to the manager, so its reference may outlive the
    // manager's release below.
    EXPECT_EQ(mapper->getManager(), nullptr);

    // Dropped by hand before the manager goes; devices still registered would be deleted with it,
    // leaving these references dangling.
    first = nullptr;
    third = nullptr;
    mouse = nullptr;
    manager->release();
}

TEST_F(InputManagerTest, WithoutTheDeviceSystemTheManagerIsEmpty)
{
    Testing::CLogCapture log;
    // Must be set before the manager is constructed, since the device system is created there.
    m_system->createResult = Input::Results::Generic;
    m_system->pads[0].connected = true;
    auto* manager = new CWin32InputManager;
    EXPECT_FALSE(manager->hasDeviceSystem());
    CArray<SJoystickDescriptor> list;
    manager->enumerateJoysticks(list);
    // Pads are missing as well, even with one connected: a manager without the device system
    // offers no devices of any kind.
    EXPECT_TRUE(list.isEmpty());
    SJoystickDescriptor pad;
    pad.identifier = "XInput:0";
    EXPECT_FALSE(manager->selectJoystick(0, pad, false, false));
    EXPECT_FALSE(manager->createMouse(0, false));
    manager->update(0.01f);
    manager->release();
    const std::string logged = log.read();
    EXPECT_NE(logged.find("Creating DInput8 device"), std::string::npos);
    EXPECT_NE(logged.find("Failed to create DInput8 device: "), std::string::npos);
}

TEST_F(InputManagerTest, DevicesStillRegisteredGoWithTheManager)
{
    m_system->pads[0].connected = true;
    auto* manager = new CWin32InputManager;
    SJoystickDescriptor pad;
    pad.identifier = "XInput:0";
    // The owner never gives its reference back: the manager deletes the device when it goes.
    CJoystick* kept = manager->selectJoystick(0, pad, false, false).detach();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(manager->getDevices()[0], kept);
    manager->release();
}

// Needs a use count of 0 on entry, so any install elsewhere in the test program must have been
// undone. The exception is caught by hand because its message is checked too, and the count must
// not have moved.
TEST(IInputModule, UninstallWithoutInstallThrows)
{
    ASSERT_EQ(IInput::_getUseCount(), 0);
    try
    {
        uninstallIInput();
        FAIL() << "no exception";
    }
    catch (const CInvalidOperationException& e)
    {
        EXPECT_STREQ(e.getMessage().getBuffer(), "Module has not been installed properly\n");
    }
    EXPECT_EQ(IInput::_getUseCount(), 0);
}
