#pragma once
// The client program as a player starts it, for the end-to-end suites: a folder laid out as the installed game
// with a user folder and certificates of its own, the program run with an input script, and the helpers that
// judge its runs (its log, the server's transcript, its frames through FrameCheck.py). Each suite of another
// file derives a fixture of its own from ClientEndToEndTest.

#include "Common/Protocol/CGameMessageStreams.h"
#include "Common/Protocol/GameMessages.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/TestSupport/CPattern.h"
#include "IKernel/TestSupport/SanitizerSlowdown.h"
#include "IKernel/Tests/PythonRunner.h"
#include "IKernel/Types/CNameTag.h"
#include "OrvaneTestPaths.h"
#include "Platform/Window/TestSupport/CXvfbServer.h"
#include "Server/TestSupport/CStandInServer.h"
#include "SharedTestFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace
{
    namespace fs = std::filesystem;

    constexpr const char* C_E2E_TOKEN = "e2e-7f3a-token";

    std::string readAll(const fs::path& path)
    {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string replaced(std::string text, const std::string& from, const std::string& to)
    {
        const std::size_t at = text.find(from);
        if (at != std::string::npos)
        {
            text.replace(at, from.size(), to);
        }
        return text;
    }

    struct SRun
    {
        int exitCode = -1;
        std::string output;
        std::string log;
    };

    class ClientEndToEndTest : public ::testing::Test
    {
    protected:
        // The documents folder of the suite's runs, and the user folder in a documents folder.
        static fs::path defaultDocuments() { return s_root / "Docs"; }
        static fs::path user(const fs::path& documents = defaultDocuments())
        {
            return documents / "Orvane Studios/Korvessa";
        }

        static void SetUpTestSuite()
        {
            char pattern[] = "/tmp/orvane-e2e-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            s_root = pattern;
            const fs::path source = ORVANE_SOURCE_DIR;
            // The data folder: the project's, with a trust store of its own.
            fs::create_directories(s_root / "Client");
            fs::create_directories(s_root / "Dev/Config");
            for (const auto& entry : fs::directory_iterator(source / "Data/Dev"))
            {
                if (entry.path().filename() != "Config")
                {
                    fs::create_directory_symlink(entry.path(), s_root / "Dev" / entry.path().filename());
                }
            }
            for (const auto& entry : fs::directory_iterator(source / "Data/Dev/Config"))
            {
                if (entry.path().filename() != "Certificates")
                {
                    fs::create_symlink(entry.path(), s_root / "Dev/Config" / entry.path().filename());
                }
            }
            fs::create_directory_symlink(source / "Data/Engine", s_root / "Engine");
            // The project's script makes the certificates once per test run; each suite copies them (or makes its
            // own where no shared folder can be had).
            const auto makeLocalCertificates = [&](const std::string& userFolder, const std::string& devFolder)
            {
                const std::string make = (source / "scripts/make-local-certs.sh").string() + " '" + userFolder +
                                         "' '" + devFolder + "' >/dev/null";
                return std::system(make.c_str()) == 0;
            };
            const fs::path made = Orvane::Testing::sharedTestFolder(
                "orvane-local-certificates",
                [&](const std::string& folder) { return makeLocalCertificates(folder + "/User", folder + "/Dev"); });
            if (made.empty())
            {
                ASSERT_TRUE(makeLocalCertificates(user().string(), (s_root / "Dev").string()));
            }
            else
            {
                fs::create_directories(user() / "Certificates");
                fs::create_directories(s_root / "Dev/Config/Certificates");
                for (const char* file : {"server.key", "server.pem"})
                {
                    fs::copy_file(made / "User/Certificates" / file, user() / "Certificates" / file);
                }
                fs::copy_file(made / "Dev/Config/Certificates/local-ca.pem",
                              s_root / "Dev/Config/Certificates/local-ca.pem");
            }
            writeSettings(false);
            s_temp = sharedTemp();
            fs::create_directories(s_temp);
            s_fullAtmosphereTables = "preview";
            s_rasteriserThreads = nullptr;
        }

        // The client's settings: a small window keeps the frames cheap, and ten frames a second keep them few. The
        // runs judged by the server's transcript and the log also go without anti-aliasing, with the coarsest ground
        // (a sixth less CPU for the demo), at the lowest lighting quality (an image light of 128 texels a side
        // instead of 512, captured again every second of the first minute: a third less CPU for the demo) and without
        // shadows, as the shipped program chooses on a software rasteriser (five cascades of 1024 texels a side were
        // a third of a frame's pixels in game), the menus' clicks too, whose checks look at the menus; the display
        // road, which judges the shipped picture, and the road, which compiles every shader of the settings the
        // program chooses on a software rasteriser, keep those at their defaults.
        // The lighting quality enters the hash with which the engine empties its cache when the quality changes, so
        // the display road takes a cache of its own (firstStartTemp).
        // The further sections given ("<Input>...</Input>") go in as they are; a run may draw fewer frames a second.
        static void writeSettings(bool shippedPicture, const std::string& sections = "", int framesPerSecond = 10,
                                  const fs::path& folder = user())
        {
            const char* cheaper = "<AAQuality>0</AAQuality><TerrainQuality>0</TerrainQuality><PlanetsQuality>0</PlanetsQuality>"
                                  "<LightingQuality>0</LightingQuality><ShadowQuality>0</ShadowQuality>";
            fs::create_directories(folder);
            std::ofstream(folder / "UserClientConfig.xml")
                << "<UserClientConfig Version=\"0.0.1.0\"><Window><Width>640</Width><Height>480</Height></Window>"
                   "<Graphics><ScreenMode>0</ScreenMode><FPSLimit>"
                << framesPerSecond << "</FPSLimit>" << (shippedPicture ? "" : cheaper) << "</Graphics>" << sections << "</UserClientConfig>";
        }

        // The data folder's client configuration without the galaxy around its scenes, whose sky cube (six faces of
        // 2048 texels a side) is drawn at every start: about 3 of the 7 CPU-s of a start into the main menu. For
        // suites whose checks never look at the sky; the others keep the shipped configuration.
        static void leaveOutTheGalaxy()
        {
            const fs::path config = s_root / "Dev/ClientConfig.xml";
            const std::string text = readAll(fs::path(ORVANE_SOURCE_DIR) / "Data/Dev/ClientConfig.xml");
            const std::string shipped = "<Space State=\"true\">";
            ASSERT_NE(text.find(shipped), std::string::npos);
            std::error_code ignored;
            fs::remove(config, ignored);
            std::ofstream(config) << replaced(text, shipped, "<Space State=\"false\">");
        }

        // For runs judged by their exit codes, their logs and the server's transcript: no galaxy, and four frames a
        // second, at which an input script's clock keeps up with the clock even when frames take twice as long as
        // the cap allows (a frame counts at most half a second of it), and the client's game its 64 ticks a second
        // (a frame steps at most 20). Runs that never enter the game, and runs whose checks do not look at the
        // client's own flight, take two: half the frames for the same script, or the same waits for the log.
        static void drawOnlyWhatTheLogNeeds(int framesPerSecond = 4)
        {
            leaveOutTheGalaxy();
            writeSettings(false, "", framesPerSecond);
        }

        // llvmpipe draws the same pixels on one thread as on many: runs at a low frame cap, which one thread keeps
        // up with, rasterise on the client's own thread, as the tests' own drawing does, instead of waking a thread
        // for each of the machine's cores at every draw (a tenth to a fifth of these runs' CPU time, most of it the
        // kernel's).
        static void rasteriseOnOneThread() { s_rasteriserThreads = "0"; }

        static void TearDownTestSuite()
        {
            std::error_code ignored;
            fs::remove_all(s_root, ignored);
        }

        // The programs' TMPDIR, the home of the engine's cache ($TMPDIR/Korvessa/Cache): one that the runs at the
        // settings above share, so that they read the atmosphere tables the first of them stored, and that a
        // player's start (scripts/run.sh), whose settings' hash would empty it, does not share.
        static fs::path sharedTemp()
        {
            const char* temp = std::getenv("TMPDIR");
            return fs::path(temp != nullptr && temp[0] != 0 ? temp : "/tmp") / "korvessa-e2e";
        }

        // A TMPDIR of the suite's own, its engine cache empty.
        static fs::path ownTemp()
        {
            const fs::path temp = s_root / "Temp";
            fs::create_directories(temp / "Korvessa/Cache");
            return temp;
        }

        // A TMPDIR of the suite's own for a run at the shipped settings, as a first start's: its engine cache holds
        // only the atmosphere tables that the shared cache holds (ClientAtmosphereCacheTest stores the world's full
        // one before a full run's starts that show it at its shipped size).
        static fs::path firstStartTemp()
        {
            const fs::path temp = ownTemp();
            std::error_code ignored;
            fs::copy(sharedTemp() / "Korvessa/Cache/AtmosphereTables", temp / "Korvessa/Cache/AtmosphereTables",
                     fs::copy_options::recursive, ignored);
            return temp;
        }

        // While ClientAtmosphereCacheTest's client draws the world's full table into the shared cache, this file names
        // that test's process; the display road waits for it to go before its own client connects.
        static fs::path tableDrawingMarker() { return sharedTemp() / "atmosphere-table-drawing"; }
        static bool tableBeingDrawn()
        {
            pid_t drawer = 0;
            std::ifstream(tableDrawingMarker()) >> drawer;
            return drawer > 0 && ::kill(drawer, 0) == 0;
        }

        // What the client of this documents folder has logged so far (its log is written line by line).
        static std::string logOf(const fs::path& documents)
        {
            std::string text;
            std::error_code none;
            for (const auto& entry : fs::directory_iterator(user(documents) / "Logs", none))
            {
                if (entry.path().filename().string().rfind("Korvessa_log", 0) == 0)
                {
                    text += readAll(entry.path());
                }
            }
            return text;
        }

        // A project scenario on a free port, its data folder named absolutely, with these further
        // replacements of its text; saved under the name given (the scenario's own by default).
        static fs::path scenario(const std::string& name, std::uint16_t port,
                                 const std::vector<std::pair<std::string, std::string>>& changes = {},
                                 const std::string& saveAs = "")
        {
            std::string text = readAll(fs::path(ORVANE_SOURCE_DIR) / "Server/Scenarios" / (name + ".xml"));
            text = replaced(text, "Port=\"7778\"", "Port=\"" + std::to_string(port) + "\"");
            text = replaced(text, "Data=\"../../Data/Dev\"",
                            "Data=\"" + (fs::path(ORVANE_SOURCE_DIR) / "Data/Dev").string() + "\"");
            // The client's roads fly a quiet world: without the match's timeline and the server's raiders, whose
            // attacks the server's own tests play.
            text = Orvane::Engine::Testing::CPattern("\\s*<Actor [^>]*Pilot=\"Server\"[^>]*/>").replacedIn(text, "");
            text = Orvane::Engine::Testing::CPattern("\\s*<Match [^>]*/>").replacedIn(text, "");
            for (const auto& [from, to] : changes)
            {
                EXPECT_NE(text.find(from), std::string::npos) << from;
                text = replaced(text, from, to);
            }
            const fs::path path = s_root / ((saveAs.empty() ? name : saveAs) + ".xml");
            std::ofstream(path) << text;
            return path;
        }

        // The environment of the programs: the test's documents folder, the input script, the launcher's script
        // when one is given, message boxes answered No and the suite's TMPDIR; no display. The planets' full
        // atmosphere tables take the sizes the suite asks for (s_fullAtmosphereTables): drawn at its shipped size a
        // table is a minute of CPU, which runs that never look at the sky would each pay or wait on.
        // The rasteriser takes the machine's threads, as a player's does (the client draws every frame it
        // presents, at the rate they are drawn), unless the suite asks for one (s_rasteriserThreads).
        static std::vector<std::string> environment(const fs::path& script, const std::string& dialogScript = "",
                                                    const fs::path& documents = defaultDocuments())
        {
            std::vector<std::string> variables;
            for (char** variable = environ; *variable != nullptr; ++variable)
            {
                const std::string text = *variable;
                if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("XDG_DOCUMENTS_DIR=", 0) != 0 &&
                    text.rfind("ORVANE_INPUT_SCRIPT=", 0) != 0 && text.rfind("ORVANE_MESSAGE_BOX_ANSWERS=", 0) != 0 &&
                    text.rfind("ORVANE_DIALOG_SCRIPT=", 0) != 0 && text.rfind("LP_NUM_THREADS=", 0) != 0 &&
                    text.rfind("TMPDIR=", 0) != 0 && text.rfind("ORVANE_ATMOSPHERE_FULL_TABLE=", 0) != 0)
                {
                    variables.push_back(text);
                }
            }
            if (s_rasteriserThreads != nullptr)
            {
                variables.push_back(std::string("LP_NUM_THREADS=") + s_rasteriserThreads);
            }
            variables.push_back("TMPDIR=" + s_temp.string());
            variables.push_back("XDG_DOCUMENTS_DIR=" + documents.string());
            variables.push_back("ORVANE_INPUT_SCRIPT=" + script.string());
            variables.push_back("ORVANE_MESSAGE_BOX_ANSWERS=no,no,no");
            if (s_fullAtmosphereTables != nullptr)
            {
                variables.push_back(std::string("ORVANE_ATMOSPHERE_FULL_TABLE=") + s_fullAtmosphereTables);
            }
            if (!dialogScript.empty())
            {
                variables.push_back("ORVANE_DIALOG_SCRIPT=" + dialogScript);
            }
            return variables;
        }

        // Starts a program in the program folder with its output to a file; 0 when it cannot start.
        static pid_t spawn(std::vector<std::string> words, std::vector<std::string> variables, const fs::path& output)
        {
            std::vector<char*> argv;
            for (std::string& word : words)
            {
                argv.push_back(word.data());
            }
            argv.push_back(nullptr);
            std::vector<char*> envp;
            for (std::string& variable : variables)
            {
                envp.push_back(variable.data());
            }
            envp.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addchdir_np(&actions, (s_root / "Client").c_str());
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
            pid_t child = 0;
            const int spawned = posix_spawn(&child, words[0].c_str(), &actions, nullptr, argv.data(), envp.data());
            posix_spawn_file_actions_destroy(&actions);
            if (spawned != 0)
            {
                ADD_FAILURE() << "cannot start " << words[0];
                return 0;
            }
            return child;
        }

        // The exit code (128 + the signal when one ended it); killed after the time given.
        static int wait(pid_t child, int seconds)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            int status = 0;
            while (::waitpid(child, &status, WNOHANG) == 0)
            {
                if (std::chrono::steady_clock::now() > deadline)
                {
                    ADD_FAILURE() << "the program did not end";
                    ::kill(child, SIGKILL);
                    ::waitpid(child, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }

        // A run of the program started and not yet waited for.
        struct SStartedRun
        {
            pid_t child = 0;
            fs::path documents;
            fs::path output;
        };

        // Starts the program with these arguments and input script, its logs cleared. A run beside another one
        // takes a documents folder of its own (its user folder's settings and logs), where its script and output
        // go too.
        static SStartedRun start(const std::vector<std::string>& arguments, const std::string& script,
                                 const std::string& program = ORVANE_CLIENT_PROGRAM,
                                 const std::string& dialogScript = "", const fs::path& documents = defaultDocuments())
        {
            const fs::path files = documents == defaultDocuments() ? s_root : documents;
            fs::create_directories(files);
            const fs::path scriptPath = files / "input.txt";
            std::ofstream(scriptPath) << script;
            std::error_code ignored;
            fs::remove_all(user(documents) / "Logs", ignored);

            std::vector<std::string> words{program};
            words.insert(words.end(), arguments.begin(), arguments.end());
            SStartedRun started{0, documents, files / "output.txt"};
            started.child = spawn(words, environment(scriptPath, dialogScript, documents), started.output);
            return started;
        }

        // Whether the run's program has ended (it is left to finish to be waited for).
        static bool ended(const SStartedRun& started)
        {
            siginfo_t info{};
            return started.child == 0 ||
                   (::waitid(P_PID, static_cast<id_t>(started.child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                    info.si_pid == started.child);
        }

        // Waits for the run to end; its exit code, its output and its log. It is killed after the seconds given: a
        // ceiling for a hung program, far above a run's time on a crowded machine (paced frames: a script's time
        // passes no faster than the frames it plays through).
        static SRun finish(const SStartedRun& started, int seconds = 900)
        {
            SRun result;
            if (started.child == 0)
            {
                return result;
            }
            result.exitCode = wait(started.child, seconds * Orvane::Testing::C_SANITIZER_SLOWDOWN);
            result.output = readAll(started.output);
            result.log = logOf(started.documents);
            return result;
        }

        // Runs the program with these arguments and input script to its end (see finish).
        static SRun run(const std::vector<std::string>& arguments, const std::string& script,
                        const std::string& program = ORVANE_CLIENT_PROGRAM, const std::string& dialogScript = "",
                        int seconds = 900)
        {
            return finish(start(arguments, script, program, dialogScript), seconds);
        }

        // The messages of a server transcript by name.
        static std::map<std::string, std::vector<nlohmann::json>> transcribed(const fs::path& path)
        {
            std::map<std::string, std::vector<nlohmann::json>> messages;
            std::ifstream file(path);
            std::string line;
            while (std::getline(file, line))
            {
                const nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
                if (!message.is_discarded() && message.contains("name"))
                {
                    messages[message["name"].get<std::string>()].push_back(message);
                }
            }
            return messages;
        }

        static inline fs::path s_root;
        static inline fs::path s_temp;
        // The full atmosphere tables of the suite's runs (the engine's ORVANE_ATMOSPHERE_FULL_TABLE): "preview", at
        // the preview's sizes; "cached", at the shipped sizes where the engine's cache holds them and at the
        // preview's elsewhere; null, at the shipped sizes, drawn when the cache lacks them.
        static inline const char* s_fullAtmosphereTables = "preview";
        // The programs' LP_NUM_THREADS; null, the machine's threads.
        static inline const char* s_rasteriserThreads = nullptr;
    };
} // namespace

namespace
{
    // A key pressed at these seconds of an input script and released a quarter of a second later; the script
    // releases it a pump after its press at the earliest, so an input step sees the key down between the two.
    std::string presses(const char* key, double from, double to, double every)
    {
        std::string script;
        for (double at = from; at <= to + 1e-9; at += every)
        {
            script +=
                std::to_string(at) + " key " + key + " down\n" + std::to_string(at + 0.25) + " key " + key + " up\n";
        }
        return script;
    }

    // Space ("Respawn" in the default profile): released in the main menu it connects, in the spawn menu it enters
    // the game, and elsewhere on the way it does nothing. The script waits for each of those states, however long
    // the start-up and the world's loading take (a minute or more of a loaded machine with empty caches), and
    // presses again while the state has not changed (a press the spawn menu is not yet ready for does nothing).
    // Each request waits half a second of frame time, and a new one starts that wait again, so the presses come a
    // second apart: half a second apart, the next release raced the request and could hold it back. The first
    // press of each state comes a tenth of a second after it (a frame or two later): the states' frames before
    // it are drawn for nothing.
    const std::string C_CONNECT_AND_SPAWN = "0 wait Menu 600\n" + presses("0x39", 0.1, 1.1, 1.0) +
                                            "1.5 wait SpawnMenu 600\n" + presses("0x39", 1.6, 3.6, 1.0) +
                                            "4 wait Ingame 600\n";
    // Connects and waits for the run to end by itself.
    const std::string C_CONNECT_SCRIPT = C_CONNECT_AND_SPAWN + "30 close\n";

    std::vector<std::uint8_t> fromHex(const std::string& text)
    {
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        {
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        }
        return bytes;
    }

    // The figures FrameCheck.py gives for its arguments; null when it gave none.
    nlohmann::json frameCheck(const std::string& arguments)
    {
        // Through the suite's Python worker, which loads the image reader once for all of the suite's checks.
        const std::string text = Orvane::Engine::Testing::runPythonOutput(
            "/usr/bin/python3 '" + std::string(ORVANE_SOURCE_DIR) + "/Client/Tests/FrameCheck.py' " + arguments + " 2>&1");
        const nlohmann::json figures = nlohmann::json::parse(text, nullptr, false);
        EXPECT_FALSE(figures.is_discarded()) << text;
        return figures.is_discarded() ? nlohmann::json() : figures;
    }

    // The figures of several checks, in their order, from one run of FrameCheck.py; nulls for those it gave none.
    std::vector<nlohmann::json> frameChecks(const std::vector<std::string>& checks)
    {
        std::string arguments;
        for (const std::string& check : checks)
        {
            arguments += (arguments.empty() ? "" : " ';' ") + check;
        }
        const nlohmann::json figures = frameCheck(arguments);
        if (checks.size() == 1)
        {
            return {figures};
        }
        EXPECT_TRUE(figures.is_array() && figures.size() == checks.size()) << figures.dump();
        std::vector<nlohmann::json> each(checks.size());
        for (std::size_t i = 0; figures.is_array() && i < figures.size() && i < each.size(); ++i)
        {
            each[i] = figures[i];
        }
        return each;
    }

    bool has(const std::string& text, const std::string& part)
    {
        return text.find(part) != std::string::npos;
    }

    // Ends the child process, when the test leaves, if it still runs: a failed assertion left the dedicated server
    // of a suite running after the test program, holding its port and a part of a core. A child already waited
    // for is left alone.
    struct SChildGuard
    {
        pid_t child = 0;
        ~SChildGuard()
        {
            if (child > 0 && ::waitpid(child, nullptr, WNOHANG) == 0)
            {
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
            }
        }
    };

    // Waits for the condition, checking every 20 ms, at most the seconds given; whether it held.
    bool waitFor(const std::function<bool()>& done, int seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // A player on a display: Space in the main menu until it connects, a second apart (a press the menu is not yet
    // ready for does nothing), then in the spawn menu until the ship is given, 5 s apart (a new request would start
    // the last one's wait again). Fails, with the log, when a state never comes.
    ::testing::AssertionResult connectAndSpawn(const std::function<void()>& pressSpace,
                                               const std::function<std::string()>& log)
    {
        const int slowdown = Orvane::Testing::C_SANITIZER_SLOWDOWN;
        const auto logged = [&](const char* line) { return [&log, line] { return has(log(), line); }; };
        const struct
        {
            const char* awaited;
            const char* state;
            int seconds;
        } steps[] = {{nullptr, "Changed client state to: 2\n", 1},
                     {"Changed client state to: 4\n", "Setting controlled player actor ID: ", 5}};
        for (const auto& step : steps)
        {
            if (step.awaited != nullptr && !waitFor(logged(step.awaited), 180 * slowdown))
            {
                return ::testing::AssertionFailure() << "never reached " << step.awaited << log();
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180 * slowdown);
            do
            {
                pressSpace();
            } while (!waitFor(logged(step.state), step.seconds * slowdown) && std::chrono::steady_clock::now() < deadline);
            if (!logged(step.state)())
            {
                return ::testing::AssertionFailure() << "never reached " << step.state << log();
            }
        }
        return ::testing::AssertionSuccess();
    }

    // The client's window on this X server once it shows; empty before. A second into its frames the title
    // carries their statistics ("Korvessa | D3D11 | FPS: ...").
    std::string clientWindow(const Orvane::Platform::Testing::CXvfbServer& server)
    {
        std::string window = server.run("xdotool search --onlyvisible --name '^Korvessa( [|].*)?$' | head -n 1");
        window.erase(window.find_last_not_of(" \n") + 1);
        return window;
    }

    // The client's window, looked for once its log shows the main menu: each look is an xdotool process, and
    // looking every 20 ms through the start-up cost more than the look at the log. Empty when the client ended
    // or the seconds given passed first.
    std::string clientWindowInMenu(const Orvane::Platform::Testing::CXvfbServer& server,
                                   const std::function<std::string()>& log, const std::function<bool()>& ended,
                                   int seconds)
    {
        std::string window;
        if (waitFor([&] { return has(log(), "Changed client state to: 1\n") || ended(); }, seconds))
        {
            waitFor(
                [&]
                {
                    window = clientWindow(server);
                    return !window.empty() || ended();
                },
                seconds);
        }
        return window;
    }
} // namespace
