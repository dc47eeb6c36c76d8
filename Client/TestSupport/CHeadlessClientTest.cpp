/*
 * Runs the real client through the engine main inside a test and lets the test look in through
 * optional callbacks. SetUp saves the process-wide title and path aliases, then puts the headless
 * window layer, scripted input and shader library in place; TearDown undoes this. In between, a
 * test makes a client with makeClient and passes it to run, which writes a configuration file and
 * hands it to runConfig. The wait helpers at the end poll a condition, with or without driving
 * client frames.
 */
#include "Client/TestSupport/CHeadlessClientTest.h"
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

#include "Client/SLoginParameters.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IEngine/CApplication.h"
#include "IEngine/IEngine.h"
#include "IEngine/TestSupport/SetupGame.h"
#include "IKernel/IKernel.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/TestSupport/SanitizerSlowdown.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "Platform/Input/TestSupport/CScriptedInputSystem.h"
#include "Platform/Window/CWindowLayer.h"

#include <vector>

namespace Orvane::Engine::Testing
{
    bool CTestClient::init(CApplication* application, CXMLNode* gameNode, void* userData)
    {
        if (beforeInit)
        {
            beforeInit(application);
        }
        C3DRenderer* renderer = application != nullptr ? application->m_renderer.get() : nullptr;
        // The counter is read on both sides of the base start-up, so frames presented earlier
        // don't count: 5 before and 8 after gives 3. Without an application or renderer,
        // m_startupFrames keeps its old value.
        const std::uint32_t framesBefore = renderer != nullptr ? renderer->getFrameCounter() : 0;
        m_initResult = CClient::init(application, gameNode, userData);
        if (renderer != nullptr)
        {
            m_startupFrames = renderer->getFrameCounter() - framesBefore;
        }
        if (afterInit)
        {
            afterInit(application, m_initResult);
        }
        return m_initResult;
    }

    void CTestClient::update(float frameTime)
    {
        // The client's own frame comes first, so onFrame sees the state that this frame left
        // behind.
        CClient::update(frameTime);
        CApplication* application = m_application.get();
        if (onFrame)
        {
            onFrame(application);
        }
        // The count rises before the comparison: with m_quitAfter at 3, the third update sets
        // m_quit. Both 0 and 1 quit on the first.
        if (++m_frames >= m_quitAfter)
        {
            application->m_quit = true;
        }
    }

    void CTestClient::shutdown()
    {
        if (beforeShutdown)
        {
            // Runs while the client is still up; m_shutDown turns true only after the base
            // shutdown has returned.
            beforeShutdown();
        }
        CClient::shutdown();
        m_shutDown = true;
    }

    namespace
    {
        void restoreAlias(const char* name, const CString& saved)
        {
            // An empty saved value is taken to mean that the alias did not exist, so it is removed
            // rather than set to an empty target.
            if (saved.isEmpty())
            {
                CFileUtils::removeAlias(name);
            }
            else
            {
                CFileUtils::setAlias(name, saved);
            }
        }
    } // namespace

    // m_sourceDir is declared before m_devFolder and so is initialised first; the folder must be
    // built from the member, because the parameter has already been moved from.
    CHeadlessClientTest::CHeadlessClientTest(std::string sourceDir)
        : m_sourceDir(std::move(sourceDir)), m_devFolder(m_sourceDir + "/Data/Dev")
    {
    }

    void CHeadlessClientTest::SetUp()
    {
        CDX11Test::SetUp();
        // Read before a run can change them: the configuration that run writes redefines both
        // aliases.
        m_title = getApplicationStrings().title;
        m_engineAlias = CFileUtils::getAlias("Engine");
        m_devAlias = CFileUtils::getAlias("Dev");
        // A failure here leaves SetUp at once and the test body is skipped, but TearDown still
        // runs.
        ASSERT_TRUE(Platform::CWindowLayer::selectHeadless());
        m_input = Platform::Input::Testing::CScriptedInputSystem::install();
        installIEngine(nullptr, 0, nullptr);
        useSourceShaderLibrary(m_sourceDir.c_str());
    }

    void CHeadlessClientTest::TearDown()
    {
        // Uninstalls until the count reaches zero, which covers SetUp's own install and any
        // further one still held when the test ends.
        while (getIEngineUseCount() > 0)
        {
            uninstallIEngine();
        }
        closeReleasedWindows();
        Platform::Input::Testing::CScriptedInputSystem::uninstall();
        restoreAlias("Engine", m_engineAlias);
        restoreAlias("Dev", m_devAlias);
        getApplicationStrings().title = m_title;
        CDX11Test::TearDown();
    }

    CRefPtr<CTestClient> CHeadlessClientTest::makeClient(const std::string& userSections)
    {
        // The smallest window the settings allow keeps the frames cheap; in a window (screen mode 0), since
        // the default full window would cover the whole headless monitor and size every target after it.
        const std::string settings = m_folder / "UserClientConfig.xml";
        // The window mode is added only where the caller gave none. Sections without <Graphics>
        // get a whole element appended; "<Graphics><A/></Graphics>" becomes
        // "<Graphics><ScreenMode>0</ScreenMode><A/></Graphics>"; a ScreenMode of the caller's own
        // stays. The search is for the literal tag, so it must be written without attributes.
        std::string sections = userSections;
        const std::string graphics = "<Graphics>";
        const std::size_t at = sections.find(graphics);
        if (at == std::string::npos)
        {
            sections += "<Graphics><ScreenMode>0</ScreenMode></Graphics>";
        }
        else if (sections.find("<ScreenMode>") == std::string::npos)
        {
            sections.insert(at + graphics.size(), "<ScreenMode>0</ScreenMode>");
        }
        writeText(settings, "<UserClientConfig Version=\"0.0.1.0\"><Window><Width>640</Width><Height>480</Height>"
                            "</Window>" +
                                sections + "</UserClientConfig>");
        // Only the user name is filled in. The auth id stays -1, so isComplete() answers false for
        // this login.
        SLoginParameters login;
        login.m_userName = "Tester";
        return CRefPtr<CTestClient>::adopt(new CTestClient(login, CString(settings.c_str())));
    }

    int CHeadlessClientTest::run(CTestClient& client, SSharedServerParameters* block, const std::string& gameChildren,
                                 const std::string& sections)
    {
        // The file is written anew on each call with the current m_devFolder, so a test that wants
        // other game data must change that member before calling run. The physics step of 0.015625
        // is 1/64 of a second.
        const std::string config = m_folder / "ClientConfig.xml";
        writeText(config, "<Config>"
                          "<Application><Description>Korvessa</Description>"
                          "<PathAlias Name=\"Engine\" Target=\"" +
                              m_sourceDir + "/Data/Engine\"/><PathAlias Name=\"Dev\" Target=\"" + m_devFolder +
                              "\"/></Application>"
                              "<Window><Width>64</Width><Height>64</Height></Window>"
                              "<Assets><PathTOC>$Dev/toc.xml</PathTOC></Assets>"
                              "<Scene State=\"true\"><Node Type=\"camera\"/></Scene>"
                              "<Pipeline State=\"true\"/>"
                              "<Physics Type=\"ODE\"><TimeStep>0.015625</TimeStep></Physics>"
                              "<Sound Type=\"fmod\"/>" +
                              sections + "<Game>" + gameChildren + "</Game></Config>");
        return runConfig(client, block, config);
    }

    int CHeadlessClientTest::runConfig(CTestClient& client, SSharedServerParameters* block, const std::string& config)
    {
        // The argument array needs writable characters, so the program name lives in a local
        // string that outlasts the runEngine call.
        std::string program = "Korvessa";
        std::vector<char*> arguments{program.data()};
        return runEngine(arguments.data(), static_cast<int>(arguments.size()), config.c_str(), &client, nullptr, block);
    }

    bool waitUntil(const std::function<bool()>& done, int seconds, const std::function<void()>& step,
                   std::int64_t leastSteps)
    {
        // The wall's limit only: the steps' least count is the client's own time, which a sanitizer does not
        // stretch.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(seconds * Orvane::Testing::C_SANITIZER_SLOWDOWN);
        // Counts passes of the loop, whether or not a step was given.
        std::int64_t steps = 0;
        // The condition is tested before the first step, so one that already holds answers true
        // without stepping.
        while (!done())
        {
            // Both limits must have passed before giving up. With leastSteps at 0 the clock alone
            // decides; with 320, a wait whose time is up after 200 steps carries on for at least
            // 120 more.
            if (std::chrono::steady_clock::now() > deadline && steps >= leastSteps)
            {
                return false;
            }
            if (step)
            {
                step();
            }
            ++steps;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Turns the limit into a number of frames, rounded up: 5 seconds at a dt of 0.015625 is 320
    // frames. dt must be above zero, since the quotient is converted to an integer.
    bool runClientFramesUntil(CClient& client, float dt, const std::function<bool()>& done, int seconds)
    {
        // The client's own delays (a state request's, a resend's) count frame time, and on a loaded machine
        // frames come slower than the clock: the limit is the client's time as well as the wall's.
        const auto frames = static_cast<std::int64_t>(std::ceil(static_cast<double>(seconds) / dt));
        return waitUntil(done, seconds, [&client, dt] { client.update(dt); }, frames);
    }
} // namespace Orvane::Engine::Testing
