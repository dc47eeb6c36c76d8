// The engine main end to end: configuration, aliases, tables of contents, the setup steps, the games and
// the frame loop, over the Direct3D 11 renderer on the stand-in and a headless window.
#include "IEngine/Tests/RunEngineTestFixture.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CProfiler.h"
#include "IKernel/Tests/PythonRunner.h"
#include "Platform/Win32/CMessageBox.h"
#include "Platform/Window/TestSupport/CXvfbServer.h"

#include <thread>

namespace Orvane::Engine::Testing
{
    // The argument wins if its file exists, then the first -config token with a value, and after
    // that the defaults apply. The title left in the application strings shows which file was
    // read.
    TEST_F(RunEngineTest, ConfigurationPathComesFromTheArgumentOrTheFirstConfigToken)
    {
        const std::string a = writeConfig("a.xml", description("A"));
        const std::string b = writeConfig("b.xml", description("B"));
        const std::string given = writeConfig("given.xml", description("Given"));
        struct SCase
        {
            std::vector<std::string> tokens;
            std::string argument;
            const char* title;
        };
        // In order: the first of two -config tokens counts; the argument beats the tokens; an
        // argument without a file falls back to the token; a -config at the end has no value;
        // nothing is given at all. The fourth row also names a game that cannot be found.
        const SCase cases[] = {
            {{"prog", "-config", a, "-config", b}, "", "A"},
            {{"prog", "-CONFIG", a, "-config", b}, given, "Given"},
            {{"prog", "-config", a}, m_folder / "missing.xml", "A"},
            {{"prog", "-game", "x", "-config"}, "", "User Application"},
            {{"prog"}, "", "User Application"},
        };
        for (const SCase& test : cases)
        {
            // No game is handed in, so each run ends with 1 after it has read its configuration.
            EXPECT_EQ(1, run(test.tokens, test.argument.c_str(), nullptr)) << test.title;
            EXPECT_STREQ(test.title, getApplicationStrings().title.getBuffer());
        }
        const std::string text = log();
        // Two of the five rows end on the defaults. The row with the missing argument file does
        // not warn, because its token still gives a configuration.
        EXPECT_EQ(2u, count(text, "Warning: invalid config path, can't load game config, using defaults..\n"));
        EXPECT_EQ(5u, count(text, "Error: cannot locate an IGame to execute, aborting..\n"));
        EXPECT_EQ(1u, count(text, "Warning: invalid game path 'x'\n"));
        // The one use left is the fixture's own install, so each run has given back what it took.
        EXPECT_EQ(1u, getIEngineUseCount());
    }

    // The order of the runs matters: the empty element comes after a run that switched profiling
    // on, so a flag that stays true shows that it was left alone.
    TEST_F(RunEngineTest, ProfilingFollowsTheApplicationSectionOnlyWhenItHasAValue)
    {
        const bool before = isProfilingEnabled();
        const std::string on = writeConfig("on.xml", "<Application><Profiling>true</Profiling></Application>");
        const std::string unset = writeConfig("unset.xml", "<Application><Profiling/></Application>");
        const std::string off = writeConfig("off.xml", "<Application><Profiling>0</Profiling></Application>");
        run({"prog"}, on.c_str(), nullptr);
        EXPECT_TRUE(isProfilingEnabled());
        run({"prog"}, unset.c_str(), nullptr);
        EXPECT_TRUE(isProfilingEnabled());
        run({"prog"}, off.c_str(), nullptr);
        EXPECT_FALSE(isProfilingEnabled());
        // The flag outlives the runs, so the value from before the test is put back.
        setProfilingEnabled(before);
    }

    TEST_F(RunEngineTest, PathAliasesResolveAgainstTheStartUpFolder)
    {
        const std::string config =
            writeConfig("aliases.xml",
                        "<Application><PathAlias Name=\"Start\" Target=\".\"/><PathAlias Name=\"Empty\" Target=\"\"/>"
                        "<PathAlias Name=\"Folder\" Target=\"" +
                            m_folder.path() + "\"/></Application>");
        // Read before the run, since the target "." has to resolve to this folder and the run must
        // leave the current directory as it was.
        const CString before = CFileUtils::getCurrentDirectory();
        EXPECT_EQ(1, run({"prog"}, config.c_str(), nullptr));
        EXPECT_STREQ(before.getBuffer(), CFileUtils::getCurrentDirectory().getBuffer());
        EXPECT_STREQ(before.getBuffer(), CFileUtils::getAlias("Start").getBuffer());
        EXPECT_STREQ("", CFileUtils::getAlias("Empty").getBuffer());
        // A folder target is stored with a slash at its end, although the configuration gives
        // none.
        EXPECT_STREQ((m_folder.path() + "/").c_str(), CFileUtils::getAlias("Folder").getBuffer());
        // Aliases stay registered after a run and would be seen by later tests.
        CFileUtils::removeAlias("Start");
        CFileUtils::removeAlias("Folder");
    }

    // The empty PathTOC comes first and must be passed over, as the message names the second
    // entry. The exception leaves through the engine main, which has to give up the module lock on
    // the way.
    TEST_F(RunEngineTest, MissingTableOfContentsThrowsWithTheLockReleased)
    {
        CRunGame game;
        const std::string missing = m_folder / "none.xml";
        const std::string config =
            writeConfig("toc.xml", "<Assets><PathTOC></PathTOC><PathTOC>" + missing + "</PathTOC></Assets>");
        try
        {
            run({"prog"}, config.c_str(), &game);
            ADD_FAILURE() << "no exception";
        }
        catch (const CInvalidOperationException& exception)
        {
            EXPECT_STREQ(("TOC file cannot be found: " + missing + "\n").c_str(), exception.getMessage().getBuffer());
        }
        bool locked = false;
        // The lock is tried from a second thread because a try on the thread that ran the engine
        // would not tell a lock still held there from a free one. The same thread unlocks it
        // again, and the join comes before the result is read.
        std::thread other(
            [&]
            {
                locked = getModuleLock().try_lock();
                if (locked)
                {
                    getModuleLock().unlock();
                }
            });
        other.join();
        EXPECT_TRUE(locked);
        EXPECT_TRUE(game.calls.empty());
    }

    // The engine's table is the generator's output, and the start-up installs it.
    TEST_F(RunEngineTest, TheEngineTableOfContentsIsItsGeneratorsAndIsInstalled)
    {
        const std::string folder = std::string(ORVANE_SOURCE_DIR) + "/Data/Engine";
        const std::string made = m_folder / "toc.xml";
        // Runs the generator into the test's folder and compares its text with the table in the
        // source tree, so a change to one without the other fails here.
        ASSERT_EQ(runPython("/usr/bin/python3 '" + folder + "/make_toc.py' '" + made + "'"), 0);
        EXPECT_EQ(readText(made), readText(folder + "/toc.xml"));
        // Kept so that the alias can be put back after the run. An empty string is taken to mean
        // that it was not set.
        const CString engine = CFileUtils::getAlias("Engine");
        CFileUtils::setAlias("Engine", CString(folder.c_str()));
        CRunGame game;
        game.quitAfter(1);
        // The path is a temporary string that lives until run returns, so its buffer stays valid
        // for the whole run.
        EXPECT_EQ(0, run({"prog"}, writeConfig("plain.xml", description("Table Test")).c_str(), &game));
        if (engine.isEmpty())
        {
            CFileUtils::removeAlias("Engine");
        }
        else
        {
            CFileUtils::setAlias("Engine", engine);
        }
        EXPECT_EQ(1u, count(log(), "Installing engine assets/TOC\n"));
        EXPECT_EQ(0u, count(log(), "Engine assets/TOC not found !\n"));
    }

    TEST_F(RunEngineTest, RunsTheGameThroughFramesAndShutsItDown)
    {
        CRunGame game;
        // The third update sets the application's quit flag, which ends the loop, so exactly three
        // updates are expected.
        game.quitAfter(3);
        int userData = 0;
        // Two Mods sections, one inside Game and one beside it. Neither path names a game, so the
        // warning for a path shows that its section was read.
        const std::string config =
            writeConfig("run.xml", description("Run Test") + "<Game><Mods><Path>inside</Path></Mods></Game>"
                                                             "<Mods><Path>root</Path></Mods>");
        EXPECT_EQ(0, run({"prog"}, config.c_str(), &game, &userData));
        EXPECT_EQ(&userData, game.m_userData);
        EXPECT_EQ(3, game.m_frames);
        // Stops the test here, as front and back need at least one entry.
        ASSERT_FALSE(game.calls.empty());
        EXPECT_EQ("init", game.calls.front());
        EXPECT_EQ("shutdown", game.calls.back());
        EXPECT_EQ(3, std::count(game.calls.begin(), game.calls.end(), "update"));
        const std::string text = log();
        // Offsets in the log stand for the order of events: initialising, shutting down, closing.
        const std::size_t initialising = text.find("Initializing IGame: 'Run Test'\n");
        const std::size_t shutting = text.find("Shutting down IGame: 'Run Test'\n");
        const std::size_t closing = text.find("Closing IGame: 'Run Test'\n");
        ASSERT_NE(std::string::npos, initialising);
        EXPECT_LT(initialising, shutting);
        EXPECT_LT(shutting, closing);
        // Only the game section's mods are read.
        EXPECT_EQ(1u, count(text, "Warning: invalid game path 'inside'\n"));
        EXPECT_EQ(0u, count(text, "'root'"));
        EXPECT_EQ(1u, getIEngineUseCount());
    }

    // A game that returns false from init still gets its shutdown call, so it can release what it
    // had set up. The exact call list also proves that no update ran, and the run returns 1.
    TEST_F(RunEngineTest, RefusedInitStillShutsDownAndRunsNoFrame)
    {
        CRunGame game;
        game.m_initResult = false;
        EXPECT_EQ(1, run({"prog"}, "", &game));
        EXPECT_EQ((std::vector<std::string>{"init", "shutdown"}), game.calls);
        // Without a document every section takes its defaults: a window and its renderer, nothing more.
        EXPECT_EQ((std::vector<bool>{true, true, false, false, false, false, false, false}), game.m_built);
        EXPECT_EQ(1u, count(log(), "Application initialization failed\n"));
    }

    TEST_F(RunEngineTest, FailedSetupStepShowsItsReportAndNeverStartsTheGame)
    {
        CRunGame game;
        std::string shown;
        // Takes the place of the message box and keeps the text it would have shown.
        Platform::CMessageBox::setAnswerHandler(
            [&](const char* text, const char*)
            {
                shown = text;
                return true;
            });
        // The icon file does not exist, which makes the cursor step fail before the game is
        // started.
        const std::string config =
            writeConfig("broken.xml",
                        "<Window><MouseCursor><Icon File=\"" + (m_folder / "none.png") + "\"/></MouseCursor></Window>");
        const int result = run({"prog"}, config.c_str(), &game);
        // The handler refers to the local string, so it has to be taken out before the test
        // returns.
        Platform::CMessageBox::setAnswerHandler(nullptr);
        EXPECT_EQ(1, result);
        EXPECT_NE(std::string::npos,
                  shown.find("Mouse cursor file " + (m_folder / "none.png") + " cannot be loaded\n"));
        // Unlike a refused init, a failed step leaves the game without any call, shutdown
        // included.
        EXPECT_TRUE(game.calls.empty());
        EXPECT_EQ(1u, getIEngineUseCount());
    }

    // The same run with real X11 windows on a private Xvfb server.
    class RunEngineX11Test : public RunEngineTest
    {
    protected:
        // The base class selects the headless layer, so X11 has to be chosen after it. Where no
        // server can run, the test is skipped and does not count as a failure.
        void SetUp() override
        {
            RunEngineTest::SetUp();
            if (!m_server.isRunning())
            {
                GTEST_SKIP() << "no X server for the X11 back end: " << m_server.getError();
            }
            ASSERT_TRUE(Platform::CWindowLayer::selectX11(m_server.getDisplayName().c_str()));
        }

        void TearDown() override
        {
            // Runs first, so that the windows are closed while the layer that made them is still
            // selected. Later tests then find the headless layer again.
            RunEngineTest::TearDown();
            Platform::CWindowLayer::selectHeadless();
        }

        // Belongs to the fixture object, so the server lives until after TearDown has closed the
        // windows on it.
        Platform::Testing::CXvfbServer m_server;
    };

    TEST_F(RunEngineX11Test, RunsTheGameInAnX11Window)
    {
        CRunGame game;
        game.quitAfter(2);
        const std::string config =
            writeConfig("x11.xml", description("X11 Run") + "<Window><Width>320</Width><Height>200</Height></Window>");
        EXPECT_EQ(0, run({"prog"}, config.c_str(), &game));
        EXPECT_EQ(2, game.m_frames);
        EXPECT_EQ("shutdown", game.calls.back());
    }
} // namespace Orvane::Engine::Testing
