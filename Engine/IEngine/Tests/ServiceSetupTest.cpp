/*
 * Drives the setup steps of CApplication one at a time with small configuration sections written
 * as text, and checks the objects they leave behind, the log and the exceptions that stop a start.
 * The base fixture makes an application around a test game and shuts it down afterwards; the input
 * fixture adds a headless window layer and scripted devices. Several tests repeat a create step on
 * one application, so they also pin down what a second section replaces or clears. Game answers
 * and pad states must be set before the create call.
 */
#include "IEngine/CApplication.h"
#include "IEngine/TestSupport/SetupGame.h"

#include "IFMODSound/CFMODSoundManager.h"
#include "IInput/CInputDevice.h"
#include "IInput/CInputMapper.h"
#include "IInput/CInputManager.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/TempFolder.h"
#include "INetwork/CNetwork.h"
#include "INetwork/Http/Windows/CWinHttpManager.h"
#include "IPhysics/CPhysics.h"
#include "IPhysics/CPhysicsSpace.h"
#include "IRenderer/Windows/CWindow.h"
#include "IRenderer/Windows/CWindowManager.h"
#include "ISound/CSoundListener.h"
#include "Platform/FMOD/FmodStudio.h"
#include "Platform/Input/TestSupport/CScriptedInputSystem.h"
#include "Platform/Win32/CMessageBox.h"
#include "Platform/Window/CWindowLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using Orvane::Platform::CMessageBox;

namespace
{
    void expectVector(const SVec3DF& value, float x, float y, float z)
    {
        EXPECT_FLOAT_EQ(value.x, x);
        EXPECT_FLOAT_EQ(value.y, y);
        EXPECT_FLOAT_EQ(value.z, z);
    }

    class ServiceSetupTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_application = CRefPtr<CApplication>::adopt(new CApplication(&m_game));
            m_application->m_isMainApplication = false;
        }

        // Shutdown runs while the application is still held, then the reference is dropped.
        // closeReleasedWindows comes last, because before that the application could still be
        // holding a window.
        void TearDown() override
        {
            m_application->shutdown();
            m_application = nullptr;
            closeReleasedWindows();
        }

        // Turns an expected CException into its text so that a test can compare it in one
        // EXPECT_EQ. A step that finishes normally gives the fixed text instead; other exception
        // types pass through to gtest.
        static std::string messageOf(const std::function<void()>& step)
        {
            try
            {
                step();
            }
            catch (const CException& error)
            {
                return error.getMessage().getBuffer();
            }
            return "(no exception)";
        }

        CLogCapture m_log;
        // Declared ahead of m_application, which holds its address: members are destroyed in
        // reverse order, so the game outlives the application.
        CSetupGame m_game;
        CRefPtr<CApplication> m_application;
    };

    TEST_F(ServiceSetupTest, PhysicsWorldFromTheSection)
    {
        CConfigSection ode("<Physics Type=\"ODE\"><TimeStep>0.015625</TimeStep></Physics>", "Physics");
        m_application->createPhysics(ode.get());
        ASSERT_NE(m_application->m_physics, nullptr);
        EXPECT_FLOAT_EQ(m_application->m_physics->getTimeStep(), 1.0f / 64.0f);
        expectVector(m_application->m_physics->getGravity(), 0.0f, 0.0f, 0.0f);
        // The cast picks the CPhysicsStep part of the application, whose address is what the world
        // stores as its listener.
        EXPECT_EQ(m_application->m_physics->getStepListener(), static_cast<CPhysicsStep*>(m_application.get()));
        EXPECT_NE(m_application->m_physicsSpace, nullptr);

        CConfigSection gravity("<Physics Type=\"default\"><Gravity X=\"0\" Y=\"-9.81\" Z=\"1\"/></Physics>", "Physics");
        // A second call builds from its own section: with no TimeStep the step is 0.01, not the
        // 1/64 left by the first call.
        m_application->createPhysics(gravity.get());
        EXPECT_FLOAT_EQ(m_application->m_physics->getTimeStep(), 0.01f);
        expectVector(m_application->m_physics->getGravity(), 0.0f, -9.81f, 1.0f);

        // Without a type there is no world, whatever else the section gives.
        CConfigSection untyped("<Physics><TimeStep>0.02</TimeStep><Gravity Y=\"-1\"/></Physics>", "Physics");
        m_application->createPhysics(untyped.get());
        // The earlier calls had set both pointers, so null means the old world and space were
        // dropped.
        EXPECT_EQ(m_application->m_physics, nullptr);
        EXPECT_EQ(m_application->m_physicsSpace, nullptr);
    }

    TEST_F(ServiceSetupTest, DisabledPhysicsBackEndsStopTheStart)
    {
        // The type is matched without regard to case, and the message is a fixed text: "PhysX" and
        // "physx" both give "Physx is currently disabled."
        const std::vector<std::pair<std::string, std::string>> cases = {
            {"PhysX", "Physx is currently disabled."},
            {"physx", "Physx is currently disabled."},
            {"BULLET", "Bullet physics is currently disabled."},
        };
        for (const auto& [type, message] : cases)
        {
            CConfigSection section("<Physics Type=\"" + type + "\"/>", "Physics");
            EXPECT_EQ(messageOf([&] { m_application->createPhysics(section.get()); }), message) << type;
            EXPECT_EQ(m_application->m_physics, nullptr);
        }
    }

    TEST_F(ServiceSetupTest, NetworkAndHttpClientFollowTheirStates)
    {
        // The nested WinHttp section asks for a client, but a network that is switched off wins
        // over it.
        CConfigSection off("<Network State=\"false\"><WinHttp State=\"true\"/></Network>", "Network");
        m_application->createNetwork(off.get());
        EXPECT_EQ(m_application->m_network, nullptr);
        EXPECT_EQ(m_application->m_winHttp, nullptr);
        EXPECT_NE(m_log.read().find("Creating Network manager\nNo network manager requested\n"), std::string::npos);

        // The count is static and may already be raised by earlier tests in this process, so the
        // checks use the difference.
        const int started = CNetwork::getStartCount();
        CConfigSection plain("<Network State=\"true\"/>", "Network");
        m_application->createNetwork(plain.get());
        EXPECT_NE(m_application->m_network, nullptr);
        EXPECT_EQ(CNetwork::getStartCount(), started + 1);
        EXPECT_EQ(m_application->m_winHttp, nullptr);

        CConfigSection http("<Network State=\"true\"><WinHttp State=\"true\"><ReportErrors>true</ReportErrors>"
                            "<AutoCookies>false</AutoCookies><Timeout>5.5</Timeout></WinHttp></Network>",
                            "Network");
        m_application->createNetwork(http.get());
        ASSERT_NE(m_application->m_winHttp, nullptr);
        // The network is still up from the plain section, so this call adds the HTTP client
        // without starting the network again.
        EXPECT_EQ(CNetwork::getStartCount(), started + 1);
        EXPECT_TRUE(m_application->m_winHttp->m_reportErrors);
        EXPECT_FALSE(m_application->m_winHttp->m_autoCookies);
        EXPECT_FLOAT_EQ(m_application->m_winHttp->m_timeout, 5.5f);
        const std::string log = m_log.read();
        const auto created = log.find("Creating WinHTTP manager\n");
        // The two lines are searched as one string, so nothing may be logged between them;
        // comparing positions puts both after the creation line.
        const auto overriding = log.find("Overriding WinHTTP settings\nWinHTTP ready\n");
        ASSERT_NE(created, std::string::npos);
        ASSERT_NE(overriding, std::string::npos);
        EXPECT_LT(created, overriding);
    }

    TEST_F(ServiceSetupTest, SoundManagerWithThreadAndListener)
    {
        CConfigSection fmod("<Sound Type=\"FMOD\"><MaxChannels>32</MaxChannels><UnitsScale>0.5</UnitsScale></Sound>",
                            "Sound");
        m_application->createSound(fmod.get());
        auto* manager = dynamic_cast<CFMODSoundManager*>(m_application->m_soundManager.get());
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->getMaxChannels(), 32u);
        EXPECT_FLOAT_EQ(manager->getUnitsScale(), 0.5f);
        EXPECT_NE(manager->getThreadId(), 0u);
        EXPECT_FALSE(manager->isFinished());
        ASSERT_NE(m_application->m_soundListener, nullptr);
        EXPECT_EQ(manager->getListener(), m_application->m_soundListener);
        const std::string log = m_log.read();
        EXPECT_NE(log.find("Starting sound thread..\nSound thread started..\nCreating sound listener\n"
                           "Sound listener created\n"),
                  std::string::npos);

        CConfigSection none("<Sound/>", "Sound");
        m_application->createSound(none.get());
        EXPECT_EQ(m_application->m_soundManager, nullptr);
        EXPECT_EQ(m_application->m_soundListener, nullptr);
        EXPECT_NE(m_log.read().find("No sound manager\n"), std::string::npos);
    }

    TEST_F(ServiceSetupTest, SoundLibraryThatCannotStartShowsOneBox)
    {
        std::vector<std::string> boxes;
        // The handler captures boxes by reference, so it has to be removed before the vector goes
        // out of scope.
        CMessageBox::setMessageHandler([&](const char* text, const char* caption)
                                       { boxes.push_back(std::string(caption) + ": " + text); });
        // The failure setting is global, so it is put back right after createSound and before the
        // checks.
        Orvane::Fmod::setInitializeFailure(Orvane::Fmod::RESULT_OUTPUT_INIT);
        CConfigSection fmod("<Sound Type=\"fmod\"/>", "Sound");
        m_application->createSound(fmod.get());
        Orvane::Fmod::setInitializeFailure(Orvane::Fmod::RESULT_OK);
        CMessageBox::setMessageHandler(nullptr);

        EXPECT_EQ(boxes, std::vector<std::string>{"Could not launch FMOD: Error while initializing FMOD.."});
        EXPECT_EQ(m_application->m_soundManager, nullptr);
        const std::string log = m_log.read();
        EXPECT_NE(log.find("Initializing sound manager\n"), std::string::npos);
        // A failed start is told apart from a section that asks for no sound: this line is absent,
        // and no thread is started.
        EXPECT_EQ(log.find("No sound manager\n"), std::string::npos);
        EXPECT_EQ(log.find("Starting sound thread"), std::string::npos);
    }

    TEST_F(ServiceSetupTest, GamePathsAreReportedInOrder)
    {
        CTempFolder folder;
        const std::string existing = folder / "Game.so";
        // The temporary stream closes at the end of the statement, so the file is on disk before
        // loadGames looks at it. Its one byte is no loadable library, which gives the first
        // warning; the missing path gives the second.
        std::ofstream(existing) << "x";
        CConfigSection mods("<Mods><Path>" + existing + "</Path><Path>" + (folder / "Missing.so") + "</Path></Mods>",
                            "Mods");
        m_application->loadGames(mods.get());
        const std::string log = m_log.read();
        const auto first = log.find("Warning: couldn't load IGame from path '" + existing + "'\n");
        const auto second = log.find("Warning: invalid game path '" + (folder / "Missing.so") + "'\n");
        ASSERT_NE(first, std::string::npos);
        ASSERT_NE(second, std::string::npos);
        EXPECT_LT(first, second);
        // The one entry is the game given to the constructor; neither path added another.
        EXPECT_EQ(m_application->m_games.getSize(), 1u);
    }

    // Input over the scripted device system, with a headless window when the test asks for one.
    class InputSetupTest : public ServiceSetupTest
    {
    protected:
        void SetUp() override
        {
            ServiceSetupTest::SetUp();
            ASSERT_TRUE(Orvane::Platform::CWindowLayer::selectHeadless());
            m_system = Orvane::Platform::Input::Testing::CScriptedInputSystem::install();
        }

        // The application lets go of its window and devices first, then the window manager goes,
        // and the scripted system is removed last because the devices were created over it.
        void TearDown() override
        {
            ServiceSetupTest::TearDown();
            m_windows = nullptr;
            Orvane::Platform::Input::Testing::CScriptedInputSystem::uninstall();
        }

        // createInput needs a window before it makes a mouse or joysticks, so tests that expect
        // devices call this first.
        void openWindow()
        {
            m_windows = std::make_unique<CWindowManager>();
            m_application->m_window = m_windows->createWindow("Input", 64, 48, 0);
            m_application->m_window->addListener(m_application.get());
        }

        void createInput(const std::string& text)
        {
            CConfigSection input(text, "Input");
            m_application->createInput(input.get());
        }

        std::shared_ptr<Orvane::Platform::Input::Testing::CScriptedInputSystem> m_system;
        std::unique_ptr<CWindowManager> m_windows;
    };

    TEST_F(InputSetupTest, WithoutWindowOnlyManagerAndMapper)
    {
        createInput("<Input><Joystick/></Input>");
        EXPECT_NE(m_application->m_inputManager, nullptr);
        EXPECT_NE(m_application->m_inputMapper, nullptr);
        EXPECT_EQ(m_application->m_mouse, nullptr);
        EXPECT_EQ(m_application->m_joysticks[0], nullptr);
        EXPECT_NE(m_log.read().find("Could not initialize input: no window specified\n"), std::string::npos);
    }

    TEST_F(InputSetupTest, FirstControllerWithDeadZonePowerAndSettings)
    {
        openWindow();
        m_system->pads[0].connected = true;
        m_game.floats["Input.Joystick0.Power"] = 2.5f;
        m_game.floats["Input.Mouse.Sensitivity"] = 7.0f;
        // The game's answer overrides the file: the section gives this rate as 2, the game gives
        // 4, and the application keeps 4.
        m_game.floats["Input.LogJoysticksRate"] = 4.0f;
        createInput("<Input><Joystick><Identifier>First</Identifier></Joystick><LogJoysticksRate>2</LogJoysticksRate>"
                    "</Input>");
        EXPECT_NE(m_application->m_mouse, nullptr);
        ASSERT_NE(m_application->m_joysticks[0], nullptr);
        // Neither the section nor the floats set above name a dead zone, so 0.075 is what applies
        // without a setting; the power of 2.5 comes from the game. Axis 2 is left out and keeps a
        // power of 1.
        for (std::uint32_t axis : {0u, 1u, 3u, 4u})
        {
            EXPECT_FLOAT_EQ(m_application->m_inputMapper->getJoystickDeadzone(0, axis), 0.075f) << axis;
            EXPECT_FLOAT_EQ(m_application->m_inputMapper->getJoystickPower(0, axis), 2.5f) << axis;
        }
        EXPECT_FLOAT_EQ(m_application->m_inputMapper->getJoystickPower(0, 2), 1.0f);
        EXPECT_FLOAT_EQ(m_application->m_inputMapper->getMouseSensitivity(), 7.0f);
        EXPECT_FLOAT_EQ(m_application->m_logJoysticksRate, 4.0f);
        const std::vector<std::string> asked(m_game.asked.begin(), m_game.asked.end());
        for (const char* name : {"Input.Joystick0.Identifier", "Input.Joystick0.DeadZone",
                                 "Input.Joystick0.ForceFeedback", "Input.Profile"})
        {
            EXPECT_NE(std::find(asked.begin(), asked.end(), name), asked.end()) << name;
        }
        // A Joystick element without an ID goes to slot 0.
        EXPECT_NE(m_log.read().find("Initializing joystick 0: XInput Controller #"), std::string::npos);
    }

    TEST_F(InputSetupTest, IdentifiersThatSelectNothingLeaveTheSlotEmpty)
    {
        openWindow();
        m_system->pads[0].connected = true;
        // With pad 0 alone marked as connected, "Second" finds no controller. "first" fails by its
        // case, since "First" selects the same pad in the test above.
        for (const char* identifier : {"Second", "first"})
        {
            createInput(std::string("<Input><Joystick ID=\"1\"><Identifier>") + identifier +
                        "</Identifier></Joystick></Input>");
            EXPECT_EQ(m_application->m_joysticks[1], nullptr) << identifier;
            EXPECT_NE(m_log.read().find(std::string("Initializing joystick 1: ") + identifier + "\n"),
                      std::string::npos);
        }
    }

    TEST_F(InputSetupTest, SlotOutsideZeroToThreeStopsTheStart)
    {
        openWindow();
        // These values lie directly outside the slots 0 to 3 at either end. The expected message
        // includes its closing line break.
        for (const char* id : {"4", "-1"})
        {
            EXPECT_EQ(messageOf([&] { createInput(std::string("<Input><Joystick ID=\"") + id + "\"/></Input>"); }),
                      "Invalid joystick ID\n")
                << id;
        }
    }

    TEST_F(InputSetupTest, DisabledCalibrationTakesIdleValuesOfAxesZeroToFive)
    {
        openWindow();
        m_system->pads[0].connected = true;
        // Axis 1 takes its idle value, while axis 7 is outside 0 to 5. The last entry has no ID,
        // and the check of axis 0 shows that it is not taken as axis 0, unlike a Joystick without
        // an ID, which means slot 0.
        createInput("<Input><Joystick ID=\"2\"><AxisCalibration><Mode>disabled</Mode>"
                    "<Axis ID=\"1\" Idle=\"0.25\"/><Axis ID=\"7\" Idle=\"0.5\"/><Axis Idle=\"0.75\"/>"
                    "</AxisCalibration></Joystick></Input>");
        CJoystick* joystick = m_application->m_joysticks[2].get();
        ASSERT_NE(joystick, nullptr);
        EXPECT_EQ(joystick->getCalibrationMode(), TCalibrationMode::Disabled);
        EXPECT_FLOAT_EQ(joystick->getAxisIdle(1), 0.25f);
        EXPECT_FLOAT_EQ(joystick->getAxisIdle(0), 0.0f);

        createInput("<Input><Joystick ID=\"2\"><AxisCalibration><Mode>Automatic</Mode>"
                    "<Axis ID=\"1\" Idle=\"0.25\"/></AxisCalibration></Joystick></Input>");
        // Fetched again because the second createInput may have replaced the object behind
        // joystick. In automatic mode the idle value in the section is ignored, and the earlier
        // 0.25 is not carried over.
        ASSERT_NE(m_application->m_joysticks[2], nullptr);
        EXPECT_EQ(m_application->m_joysticks[2]->getCalibrationMode(), TCalibrationMode::Automatic);
        EXPECT_FLOAT_EQ(m_application->m_joysticks[2]->getAxisIdle(1), 0.0f);
    }

    TEST_F(InputSetupTest, ProfileEventsReachTheApplication)
    {
        openWindow();
        createInput("<Input><Profile>/nonexistent/Profile.xml</Profile></Input>");
        EXPECT_NE(m_log.read().find("Warning: Input mapper profile '/nonexistent/Profile.xml' was not found\n"),
                  std::string::npos);
        EXPECT_EQ(m_application->m_inputMapper->getEventCount(), 0u);

        CTempFolder folder;
        const std::string profile = folder / "Profile.xml";
        std::ofstream(profile) << "<InputMapper Version=\"0.0.1.5\">"
                                  "<Input Event=\"Screenshot\" Keys=\"F12\" Type=\"ToggleButton\"/></InputMapper>";
        createInput("<Input><Profile>" + profile + "</Profile></Input>");
        ASSERT_EQ(m_application->m_inputMapper->getEventCount(), 1u);
        const SInputEvent& event = m_application->m_inputMapper->getEvent(0);
        ASSERT_NE(event.pressCallback.function, nullptr);
        ASSERT_NE(event.releaseCallback.function, nullptr);
        // getEvent hands out a const reference, so the callback gets a copy. Calling the function
        // with its stored context replaces a key press, and the flag shows that the context leads
        // back to this application.
        SInputEvent copy = event;
        event.pressCallback.function(event.pressCallback.context, copy, 0);
        EXPECT_TRUE(m_application->m_screenshotRequested);
    }
} // namespace
