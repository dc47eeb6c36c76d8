// The shipped client's frame in game at 1280 x 720: the Korvessa program of this build with its data, hosting
// the game server stand-in ("Local" scenario), on a private Xvfb screen of 1280 x 720. The benchmark presses
// Space until the client's log says it is in game, powers the ship up, puts the keyboard map away and holds W:
// a fixed flight straight ahead. It measures two stretches of that flight: the first minute's frames (from ten
// seconds in game, while the image light is captured again every second) and the settled frames (from a hundred
// seconds). Over each it counts the frames the engine reports in its window title (set once a second with the
// frames of that second), reads the CPU time of the program's threads from /proc (the engine's main thread,
// llvmpipe's rasteriser threads and the others: the OpenGL thread and the thread pool), and takes from the
// client's log the pixels its passes drew a frame, in windows of 1280 x 720 ("Frame statistics").
// The floor: a minimal OpenGL program (EGL, no window, in this process) drawing one trivial full-screen pass at
// 1280 x 720 into a colour target on the same llvmpipe, its llvmpipe CPU time read from /proc the same way. The
// floor of a frame is that pass's CPU time times the windows its passes drew, spread over every core. The floor
// swings with the machine's load as much as the frames do, so each stretch is measured in three chunks with the
// floor measured between them while the client is stopped: each chunk is judged against the floors on either
// side of it, and the stretch's share of its floor is the median chunk's (with the chunks' spread beside it).
// Arguments: the measured seconds of each stretch and the graphics quality (-1: none in the user's
// configuration, so that a software rasteriser takes its own choice). Each quality plays in a user folder and a
// temporary folder of its own, kept between runs so that the engine's cache stays warm for it, and certificates
// of its own whose authority joins the data's trust store beside the one scripts/run.sh makes; its hosted server
// listens on a port of its own. So a run neither empties the cache of other runs, nor meets their servers, nor
// replaces their certificates. Takes a few minutes without a GPU.
#include "OrvaneBenchmarkPaths.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ClientFrameBenchmarkDetail
{
    namespace fs = std::filesystem;
    using Clock = std::chrono::steady_clock;

    constexpr int C_WIDTH = 1280;
    constexpr int C_HEIGHT = 720;

    double secondsSince(Clock::time_point start)
    {
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                const char* folder = nullptr)
    {
        std::vector<char*> argv;
        for (const std::string& a : arguments)
        {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
        {
            env.emplace_back(*e);
        }
        env.insert(env.end(), environment.begin(), environment.end());
        std::vector<char*> envp;
        for (const std::string& e : env)
        {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (folder != nullptr)
        {
            posix_spawn_file_actions_addchdir_np(&actions, folder);
        }
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    void stop(pid_t pid)
    {
        if (pid <= 0)
        {
            return;
        }
        kill(pid, SIGTERM);
        for (int i = 0; i < 100; ++i)
        {
            if (waitpid(pid, nullptr, WNOHANG) == pid)
            {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    std::string readAll(const fs::path& path)
    {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // CPU seconds of a process's threads: the main thread, llvmpipe's, and the rest.
    struct SThreadTimes
    {
        double m_main = 0.0;
        double m_llvmpipe = 0.0;
        double m_other = 0.0;
    };

    SThreadTimes threadTimes(pid_t pid)
    {
        SThreadTimes times;
        const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
        std::error_code error;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        {
            const std::string stat = readAll(task.path() / "stat");
            const std::size_t open = stat.find('(');
            const std::size_t close = stat.rfind(')');
            if (open == std::string::npos || close == std::string::npos)
            {
                continue;
            }
            const std::string name = stat.substr(open + 1, close - open - 1);
            std::istringstream rest(stat.substr(close + 2));
            std::string field;
            double utime = 0.0;
            double stime = 0.0;
            // Fields 3 to 13, then utime (14) and stime (15).
            for (int i = 3; i <= 13; ++i)
            {
                rest >> field;
            }
            rest >> utime >> stime;
            double seconds = (utime + stime) / tick;
            // The scheduler's nanoseconds on a CPU, where the kernel keeps them: the clock ticks are too coarse
            // for a trivial pass.
            std::istringstream schedstat(readAll(task.path() / "schedstat"));
            double running = -1.0;
            if (schedstat >> running && running >= 0.0)
            {
                seconds = running * 1e-9;
            }
            if (task.path().filename() == std::to_string(pid))
            {
                times.m_main += seconds;
            }
            else if (name.rfind("llvmpipe", 0) == 0)
            {
                times.m_llvmpipe += seconds;
            }
            else
            {
                times.m_other += seconds;
            }
        }
        return times;
    }

    // A private X server of 1280 x 720 on a display number of its own choosing, or on the one that
    // ORVANE_BENCHMARK_DISPLAY names (a machine shared by several people gives each its numbers).
    struct SXvfb
    {
        pid_t m_pid = -1;
        std::string m_display;

        bool start()
        {
            int fds[2];
            if (pipe(fds) != 0)
            {
                return false;
            }
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addclose(&actions, fds[0]);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            const std::string fd = std::to_string(fds[1]);
            const std::string screen = std::to_string(C_WIDTH) + "x" + std::to_string(C_HEIGHT) + "x24";
            std::vector<const char*> argv{"/usr/bin/Xvfb"};
            const char* given = std::getenv("ORVANE_BENCHMARK_DISPLAY");
            const std::string chosen = given != nullptr ? ":" + std::string(given[0] == ':' ? given + 1 : given) : "";
            if (!chosen.empty())
            {
                // With a number given, the descriptor still tells when the server is ready.
                argv.push_back(chosen.c_str());
            }
            argv.insert(argv.end(), {"-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                                     nullptr});
            const int result =
                posix_spawn(&m_pid, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ);
            posix_spawn_file_actions_destroy(&actions);
            close(fds[1]);
            if (result != 0)
            {
                close(fds[0]);
                m_pid = -1;
                return false;
            }
            char number[32] = {};
            const ssize_t read = ::read(fds[0], number, sizeof(number) - 1);
            close(fds[0]);
            if (read <= 0)
            {
                return false;
            }
            m_display = ":" + std::string(number, static_cast<std::size_t>(read) - (number[read - 1] == '\n' ? 1 : 0));
            return true;
        }

        ~SXvfb() { stop(m_pid); }
    };

    // The client's top-level window on the display, found by its title.
    Window findClientWindow(Display* display, Window root)
    {
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree(display, root, &root, &parent, &children, &count) == 0)
        {
            return 0;
        }
        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) != 0 && name != nullptr)
            {
                if (std::strstr(name, "D3D11") != nullptr || std::strstr(name, "Korvessa") != nullptr)
                {
                    found = children[i];
                }
                XFree(name);
            }
            if (found == 0)
            {
                found = findClientWindow(display, children[i]);
            }
        }
        if (children != nullptr)
        {
            XFree(children);
        }
        return found;
    }

    // The frames of the last second from the engine's title, -1 when it has none.
    int titleFrames(Display* display, Window window)
    {
        char* name = nullptr;
        int frames = -1;
        if (XFetchName(display, window, &name) != 0 && name != nullptr)
        {
            std::cmatch match;
            if (std::regex_search(name, match, std::regex("FPS: ([0-9]+)")))
            {
                frames = std::stoi(match[1].str());
            }
            XFree(name);
        }
        return frames;
    }

    // The client log written since the run started that holds the given text; empty for none.
    fs::path runLog(const fs::path& folder, fs::file_time_type since, const std::string& text)
    {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
        {
            const std::string name = entry.path().filename().string();
            if (name.rfind("Korvessa_log", 0) == 0 && entry.last_write_time(error) >= since &&
                readAll(entry.path()).find(text) != std::string::npos)
            {
                return entry.path();
            }
        }
        return fs::path();
    }

    // The three numbers of a vector attribute of the scenario's World element; false when it has none.
    bool worldVector(const std::string& text, const std::string& name, double (&out)[3])
    {
        std::smatch match;
        if (!std::regex_search(text, match, std::regex(name + "=\"([^\"]*)\"")))
        {
            return false;
        }
        std::istringstream numbers(match[1].str());
        return static_cast<bool>(numbers >> out[0] >> out[1] >> out[2]);
    }

    // A copy of the shipped local scenario that hosts on the given port, reads the data of this source tree and
    // the certificates of the given user folder. The player spawns in the second player's place (the first place
    // plus the spacing): the first place's line ahead runs through the parked fighter, which the ship meets within
    // two seconds of W and tumbles off to a heading that changes from run to run. The second place's line passes
    // the fighter at the spacing, so every run flies the same line.
    bool writeScenario(const fs::path& path, int port, const std::string& user)
    {
        std::string text = readAll(fs::path(ORVANE_BENCHMARK_SOURCE_DIR) / "Server/Scenarios/Local.xml");
        double first[3] = {};
        double spacing[3] = {};
        if (!worldVector(text, "PlayerPosition", first) || !worldVector(text, "PlayerSpacing", spacing))
        {
            return false;
        }
        char second[128];
        std::snprintf(second, sizeof(second), "PlayerPosition=\"%.9g %.9g %.9g\"", first[0] + spacing[0],
                      first[1] + spacing[1], first[2] + spacing[2]);
        text = std::regex_replace(text, std::regex("PlayerPosition=\"[^\"]*\""), second,
                                  std::regex_constants::format_first_only);
        const auto replace = [&text](const std::string& from, const std::string& to)
        {
            const std::size_t at = text.find(from);
            if (at == std::string::npos)
            {
                return false;
            }
            text.replace(at, from.size(), to);
            return true;
        };
        if (!replace("Port=\"7778\"", "Port=\"" + std::to_string(port) + "\"") ||
            !replace("Data=\"../../Data/Dev\"", std::string("Data=\"") + ORVANE_BENCHMARK_DEV_DIR + "\""))
        {
            return false;
        }
        while (replace("$User/Certificates/", user + "/Certificates/"))
        {
        }
        std::ofstream(path) << text;
        return fs::exists(path);
    }

    void xdotool(const std::string& display, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{"/usr/bin/xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const pid_t pid = spawn(argv, {"DISPLAY=" + display});
        if (pid > 0)
        {
            waitpid(pid, nullptr, 0);
        }
    }

    // The first minute's frames are measured from this many seconds in game, the settled ones from this many.
    constexpr double C_FIRST_MINUTE_START = 10.0;
    constexpr double C_SETTLED_START = 100.0;

    // One measured stretch of frames: the rate from the window's titles, CPU milliseconds a frame of the program's
    // threads, and the window's worth of pixels its passes drew a frame (from its log's frame statistics).
    struct SMeasured
    {
        double m_seconds = 0.0;
        double m_fps = 0.0;
        double m_mainMs = 0.0;
        double m_llvmpipeMs = 0.0;
        double m_otherMs = 0.0;
        double m_windows = 0.0;
        double m_passes = 0.0;
    };

    // The passes a frame and their pixels in windows of the log's frame statistics lines.
    std::vector<std::pair<double, double>> frameStatistics(const fs::path& log)
    {
        std::vector<std::pair<double, double>> lines;
        const std::string text = readAll(log);
        const std::regex line("Frame statistics: [^\n]* in ([0-9.]+) passes, ([0-9.]+) times the window's");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        {
            lines.emplace_back(std::stod((*it)[1].str()), std::stod((*it)[2].str()));
        }
        return lines;
    }

    double loadAverage()
    {
        double load = 0.0;
        std::istringstream(readAll("/proc/loadavg")) >> load;
        return load;
    }

    // Measures the frames of the given seconds; false when the titles told none.
    bool measure(Display* display, Window window, pid_t pid, const fs::path& log, double measureSeconds,
                 SMeasured& out)
    {
        // Each title is the frames of one second: the frames of the titles seen, over their seconds.
        XSelectInput(display, window, PropertyChangeMask);
        // The titles queued since an earlier stretch (a minute of them before the settled one) are dropped: each
        // would be counted with the title the window shows now, all at the stretch's start.
        XSync(display, True);
        const Atom wmName = XInternAtom(display, "WM_NAME", False);
        const std::size_t statisticsBefore = frameStatistics(log).size();
        const SThreadTimes before = threadTimes(pid);
        const Clock::time_point measured = Clock::now();
        Clock::time_point firstTitle{};
        Clock::time_point lastTitle{};
        long frames = 0;
        int titles = 0;
        while (secondsSince(measured) < measureSeconds || titles < 2)
        {
            if (secondsSince(measured) > measureSeconds * 4.0 || waitpid(pid, nullptr, WNOHANG) != 0)
            {
                break;
            }
            while (XPending(display) > 0)
            {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == PropertyNotify && event.xproperty.atom == wmName)
                {
                    const int second = titleFrames(display, window);
                    if (second < 0)
                    {
                        continue;
                    }
                    // The first title closes a second that began before the measurement.
                    if (titles > 0)
                    {
                        frames += second;
                    }
                    else
                    {
                        firstTitle = Clock::now();
                    }
                    lastTitle = Clock::now();
                    ++titles;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const SThreadTimes after = threadTimes(pid);
        const double elapsed = std::chrono::duration<double>(lastTitle - firstTitle).count();
        const double wall = secondsSince(measured);
        if (titles < 2 || elapsed <= 0.0)
        {
            return false;
        }
        out.m_seconds = elapsed;
        out.m_fps = static_cast<double>(frames) / elapsed;
        // CPU milliseconds per frame, over the measured wall time scaled to the titled seconds.
        const double perFrame = frames > 0 ? 1000.0 / static_cast<double>(frames) * (elapsed / wall) : 0.0;
        out.m_mainMs = (after.m_main - before.m_main) * perFrame;
        out.m_llvmpipeMs = (after.m_llvmpipe - before.m_llvmpipe) * perFrame;
        out.m_otherMs = (after.m_other - before.m_other) * perFrame;
        const std::vector<std::pair<double, double>> lines = frameStatistics(log);
        for (std::size_t i = statisticsBefore; i < lines.size(); ++i)
        {
            const double count = static_cast<double>(lines.size() - statisticsBefore);
            out.m_passes += lines[i].first / count;
            out.m_windows += lines[i].second / count;
        }
        return true;
    }

    // A trivial pass's cost, wall seconds and llvmpipe's CPU seconds: what any pass costs (one over a few pixels)
    // and what a window's worth of pixels adds (one over 1280 x 720 pixels, less that).
    struct SFloorPass
    {
        double m_passWall = 0.0;
        double m_passLlvmpipe = 0.0;
        double m_windowWall = 0.0;
        double m_windowLlvmpipe = 0.0;

        // The floor of a frame of that many passes drawing that many windows of pixels.
        double wall(double passes, double windows) const { return passes * m_passWall + windows * m_windowWall; }
        double llvmpipe(double passes, double windows) const
        {
            return passes * m_passLlvmpipe + windows * m_windowLlvmpipe;
        }
    };
    const SFloorPass& floorPass();
    SFloorPass measureFloor();

    // The shipped client in game on a private display of its own, flying straight ahead: what a benchmark of its
    // frames plays. Each quality plays in folders of its own (see the top of the file).
    class CClientInGame
    {
    public:
        // Prepares the quality's folders, certificates and scenario; empty when ready, else why not.
        std::string prepare(long quality)
        {
            const std::string name = quality < 0 ? std::string("shipped") : "quality" + std::to_string(quality);
            // A folder of this checkout's: another checkout's runs make certificates that this one's data does not
            // trust.
            const std::string checkout =
                std::to_string(std::hash<std::string>()(ORVANE_BENCHMARK_SOURCE_DIR) % 1000000007u);
            m_base = fs::temp_directory_path() / "korvessa-frame-benchmark" / checkout / name;
            m_documents = m_base / "Documents";
            m_temporary = m_base / "tmp";
            m_user = (m_documents / "Orvane Studios/Korvessa").string();
            const fs::path authority =
                fs::path(ORVANE_BENCHMARK_DEV_DIR) / "Config/Certificates" / ("frame-benchmark-" + name + "-ca.pem");
            std::error_code error;
            fs::create_directories(m_user + "/Logs", error);
            fs::create_directories(m_temporary, error);
            if (!fs::exists(m_user + "/Certificates/server.pem") || !fs::exists(authority))
            {
                // The script writes its authority into the dev folder it is given: a folder of this run's, whose
                // certificate then joins the data's trust store under a name of its own.
                const pid_t certs =
                    spawn({"/bin/sh", std::string(ORVANE_BENCHMARK_SOURCE_DIR) + "/scripts/make-local-certs.sh", m_user,
                           (m_base / "authority").string()},
                          {});
                waitpid(certs, nullptr, 0);
                fs::create_directories(authority.parent_path(), error);
                fs::copy_file(m_base / "authority/Config/Certificates/local-ca.pem", authority,
                              fs::copy_options::overwrite_existing, error);
                if (error)
                {
                    return "cannot make the certificates: " + error.message();
                }
            }
            if (quality >= 0)
            {
                std::ofstream(m_user + "/UserClientConfig.xml")
                    << "<?xml version=\"1.0\"?>\n<UserClientConfig Version=\"0.0.1.0\">\n  <Graphics>\n    <Quality>"
                    << quality << "</Quality>\n  </Graphics>\n</UserClientConfig>\n";
            }
            else
            {
                fs::remove(m_user + "/UserClientConfig.xml", error);
            }
            // A port of this run's own, away from the shipped scenario's.
            m_port = 20000 + static_cast<int>(getpid() % 20000);
            m_scenario = m_base / "Scenario.xml";
            if (!writeScenario(m_scenario, m_port, m_user))
            {
                return "cannot write the scenario";
            }
            return std::string();
        }

        // Starts the client with the extra environment and flies it from the cockpit, or shows the external view
        // behind the ship at the spawn; empty once flying, else why not.
        // Starts the client with the extra environment on a display of its own, as the player starts it; empty
        // once started, else why not.
        std::string launch(const std::vector<std::string>& environment)
        {
            // A server that another one's start beat to its display number is started again, as is one on a given
            // number that the last run's server had not yet left.
            for (int start = 0; start < 5 && m_display == nullptr; ++start)
            {
                if (start > 0)
                {
                    std::this_thread::sleep_for(std::chrono::seconds(2));
                }
                m_xvfb = std::make_unique<SXvfb>();
                const bool started = m_xvfb->start();
                for (int attempt = 0; started && m_display == nullptr && attempt < 50; ++attempt)
                {
                    m_display = XOpenDisplay(m_xvfb->m_display.c_str());
                    if (m_display == nullptr)
                    {
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                }
            }
            if (m_display == nullptr)
            {
                return "cannot open the Xvfb display '" + m_xvfb->m_display + "'";
            }
            m_started = fs::file_time_type::clock::now();
            // Other runs may share the user folder: this run's log is the one that logs in under its name.
            m_login = "benchmark" + std::to_string(getpid());
            const fs::path client(ORVANE_BENCHMARK_CLIENT);
            std::vector<std::string> env{"DISPLAY=" + m_xvfb->m_display, "XDG_DOCUMENTS_DIR=" + m_documents.string(),
                                         "TMPDIR=" + m_temporary.string()};
            env.insert(env.end(), environment.begin(), environment.end());
            m_launched = Clock::now();
            m_pid = spawn({client.string(), "-server", "-scenario", m_scenario.string(), "-transcript",
                           m_user + "/Logs/benchmark-transcript.json", "-nolauncher", "-host", "127.0.0.1", "-port",
                           std::to_string(m_port), "-username", m_login, "-auth", "320",
                           "0123456789abcdef0123456789abcdef"},
                          env, client.parent_path().c_str());
            return m_pid > 0 ? std::string() : "cannot start the client";
        }

        std::string fly(const std::vector<std::string>& environment, bool external = false)
        {
            if (const std::string why = launch(environment); !why.empty())
            {
                return why;
            }
            const std::string& display = m_xvfb->m_display;
            const Clock::time_point start = Clock::now();
            bool ingame = false;
            // Start-up, the menu and the spawn: minutes at most without a GPU.
            while (!ingame && secondsSince(start) < 600.0 && waitpid(m_pid, nullptr, WNOHANG) == 0)
            {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                if (m_window == 0)
                {
                    m_window = findClientWindow(m_display, DefaultRootWindow(m_display));
                    continue;
                }
                xdotool(display, {"windowfocus", "--sync", std::to_string(m_window), "key", "space"});
                m_log = runLog(m_user + "/Logs", m_started, "logging in as '" + m_login + "'");
                ingame = !m_log.empty() && readAll(m_log).find("Changed client state to: 5\n") != std::string::npos;
            }
            if (!ingame)
            {
                return "the client did not reach the game";
            }
            // Power (P), the keyboard map away (Escape), then W held: straight ahead. The external view stays at
            // the spawn as a player meets it there: F2 behind the ship, the planet's ground low on the right at the
            // spawn's distance (turning by a held key went as far as the frame rate let it, past the planet when
            // frames were quick).
            const std::string windowId = std::to_string(m_window);
            xdotool(display, {"windowfocus", "--sync", windowId, "key", "p"});
            xdotool(display, {"windowfocus", "--sync", windowId, "key", "Escape"});
            if (external)
            {
                xdotool(display, {"windowfocus", "--sync", windowId, "key", "F2"});
            }
            else
            {
                xdotool(display, {"windowfocus", "--sync", windowId, "keydown", "w"});
            }
            m_flying = Clock::now();
            return std::string();
        }

        // Waits until that many seconds of flight have passed.
        void waitUntilFlown(double seconds) const
        {
            const double left = seconds - secondsSince(m_flying);
            if (left > 0.0)
            {
                std::this_thread::sleep_for(std::chrono::duration<double>(left));
            }
        }

        ~CClientInGame()
        {
            if (m_display != nullptr && m_pid > 0)
            {
                xdotool(m_xvfb->m_display, {"keyup", "w"});
            }
            stop(m_pid);
            if (m_display != nullptr)
            {
                XCloseDisplay(m_display);
            }
        }

        fs::path m_base;
        fs::path m_documents;
        fs::path m_temporary;
        std::string m_user;
        fs::path m_scenario;
        int m_port = 0;
        std::unique_ptr<SXvfb> m_xvfb;
        Display* m_display = nullptr;
        Window m_window = 0;
        pid_t m_pid = -1;
        fs::path m_log;
        fs::file_time_type m_started;
        std::string m_login;
        Clock::time_point m_launched;
        Clock::time_point m_flying;
    };

    // A stretch measured in chunks with the floor measured beside each: the client is stopped (SIGSTOP) while the
    // trivial passes run just before and just after each chunk, so that the floor and the frames meet the same load
    // and neither competes with the other. Each chunk's figure uses the mean of the floors on either side of it;
    // the stretch's is their median, with their spread.
    struct SStretch
    {
        SMeasured m_measured;
        SFloorPass m_floor;
        double m_ofFloor = 0.0;
        double m_ofFloorSpread = 0.0;
        double m_llvmpipeOfFloor = 0.0;
    };

    SFloorPass floorWhileStopped(pid_t pid)
    {
        kill(pid, SIGSTOP);
        const SFloorPass floor = measureFloor();
        kill(pid, SIGCONT);
        return floor;
    }

    SFloorPass meanFloor(const SFloorPass& a, const SFloorPass& b)
    {
        return {(a.m_passWall + b.m_passWall) / 2.0, (a.m_passLlvmpipe + b.m_passLlvmpipe) / 2.0,
                (a.m_windowWall + b.m_windowWall) / 2.0, (a.m_windowLlvmpipe + b.m_windowLlvmpipe) / 2.0};
    }

    bool measureStretch(Display* display, Window window, pid_t pid, const fs::path& log, double seconds,
                        SStretch& out)
    {
        constexpr int C_CHUNKS = 3;
        std::vector<SMeasured> chunks;
        std::vector<SFloorPass> floors{floorWhileStopped(pid)};
        for (int i = 0; i < C_CHUNKS; ++i)
        {
            SMeasured chunk;
            if (!measure(display, window, pid, log, seconds / C_CHUNKS, chunk))
            {
                return false;
            }
            chunks.push_back(chunk);
            floors.push_back(floorWhileStopped(pid));
        }
        // The stretch: frames over seconds, per-frame figures weighted by each chunk's frames. The log's frame
        // statistics come every ten seconds, so a chunk may hold none: the passes and windows are those of the
        // chunks that do.
        double frames = 0.0;
        double statisticsFrames = 0.0;
        SMeasured& total = out.m_measured;
        for (const SMeasured& chunk : chunks)
        {
            const double f = chunk.m_fps * chunk.m_seconds;
            frames += f;
            total.m_seconds += chunk.m_seconds;
            total.m_mainMs += chunk.m_mainMs * f;
            total.m_llvmpipeMs += chunk.m_llvmpipeMs * f;
            total.m_otherMs += chunk.m_otherMs * f;
            if (chunk.m_passes > 0.0)
            {
                statisticsFrames += f;
                total.m_passes += chunk.m_passes * f;
                total.m_windows += chunk.m_windows * f;
            }
        }
        if (frames <= 0.0 || total.m_seconds <= 0.0)
        {
            return false;
        }
        total.m_fps = frames / total.m_seconds;
        total.m_mainMs /= frames;
        total.m_llvmpipeMs /= frames;
        total.m_otherMs /= frames;
        if (statisticsFrames > 0.0)
        {
            total.m_passes /= statisticsFrames;
            total.m_windows /= statisticsFrames;
        }
        std::vector<double> ratios;
        SFloorPass sum{};
        for (std::size_t i = 0; i < chunks.size(); ++i)
        {
            const SFloorPass floor = meanFloor(floors[i], floors[i + 1]);
            ratios.push_back(chunks[i].m_fps * floor.wall(total.m_passes, total.m_windows));
            sum.m_passWall += floor.m_passWall / C_CHUNKS;
            sum.m_passLlvmpipe += floor.m_passLlvmpipe / C_CHUNKS;
            sum.m_windowWall += floor.m_windowWall / C_CHUNKS;
            sum.m_windowLlvmpipe += floor.m_windowLlvmpipe / C_CHUNKS;
        }
        out.m_floor = sum;
        std::sort(ratios.begin(), ratios.end());
        out.m_ofFloor = ratios[ratios.size() / 2];
        out.m_ofFloorSpread = ratios.back() - ratios.front();
        const double floorLlvmpipe = sum.llvmpipe(total.m_passes, total.m_windows) * 1000.0;
        out.m_llvmpipeOfFloor = total.m_llvmpipeMs > 0.0 ? floorLlvmpipe / total.m_llvmpipeMs : 0.0;
        return true;
    }

    void clientFrameInGame(benchmark::State& state)
    {
        const double measureSeconds = static_cast<double>(state.range(0));
        for (auto _ : state)
        {
            CClientInGame client;
            std::string error = client.prepare(state.range(1));
            if (error.empty())
            {
                error = client.fly({}, state.range(2) != 0);
            }
            if (!error.empty())
            {
                state.SkipWithError(error.c_str());
                return;
            }
            // The first minute's frames, then the settled frames.
            client.waitUntilFlown(C_FIRST_MINUTE_START);
            SStretch first;
            const bool firstMeasured = measureStretch(client.m_display, client.m_window, client.m_pid, client.m_log,
                                                      measureSeconds, first);
            client.waitUntilFlown(C_SETTLED_START);
            SStretch settled;
            const bool settledMeasured =
                firstMeasured && measureStretch(client.m_display, client.m_window, client.m_pid, client.m_log,
                                                measureSeconds, settled);
            if (!settledMeasured)
            {
                state.SkipWithError("no frame statistics in the window's title");
                return;
            }
            state.SetIterationTime(settled.m_measured.m_seconds);
            for (const auto& [prefix, stretch] : {std::pair<const char*, const SStretch&>("first_", first),
                                                 std::pair<const char*, const SStretch&>("settled_", settled)})
            {
                const std::string p(prefix);
                const SMeasured& measured = stretch.m_measured;
                state.counters[p + "fps"] = measured.m_fps;
                state.counters[p + "main_ms"] = measured.m_mainMs;
                state.counters[p + "llvmpipe_ms"] = measured.m_llvmpipeMs;
                state.counters[p + "other_ms"] = measured.m_otherMs;
                state.counters[p + "passes"] = measured.m_passes;
                state.counters[p + "windows"] = measured.m_windows;
                const double floorWall = stretch.m_floor.wall(measured.m_passes, measured.m_windows);
                if (floorWall > 0.0)
                {
                    // A trivial pass for each pass the frame drew, at its pixels; llvmpipe spreads each over
                    // every core.
                    state.counters[p + "floor_llvmpipe_ms"] =
                        stretch.m_floor.llvmpipe(measured.m_passes, measured.m_windows) * 1000.0;
                    state.counters[p + "floor_fps"] = 1.0 / floorWall;
                    state.counters[p + "of_floor"] = stretch.m_ofFloor;
                    state.counters[p + "of_floor_spread"] = stretch.m_ofFloorSpread;
                    // The same in llvmpipe's CPU time, which the machine's load moves much less than wall time.
                    state.counters[p + "llvmpipe_of_floor"] = stretch.m_llvmpipeOfFloor;
                }
            }
            state.counters["load"] = loadAverage();
        }
    }

    // Each pass's cost in the same flight: the client runs with the Direct3D stand-in's pass costs on, which
    // finishes every pass before the next and rewrites its report every ten seconds. From the given seconds of
    // flight the benchmark waits for the first report whose ten seconds all lie after them and prints it (and
    // keeps it in the quality's folder, pass-costs.txt or pass-costs-external.txt): a frame's llvmpipe CPU ms,
    // OpenGL thread ms and wall ms of each pass, named by its shader, the resources it draws into and its
    // viewport's size.
    void clientPassCosts(benchmark::State& state)
    {
        const double from = static_cast<double>(state.range(0));
        for (auto _ : state)
        {
            CClientInGame client;
            if (const std::string error = client.prepare(state.range(1)); !error.empty())
            {
                state.SkipWithError(error.c_str());
                return;
            }
            const bool external = state.range(2) != 0;
            const fs::path report = client.m_base / (external ? "pass-costs-external.txt" : "pass-costs.txt");
            std::error_code error;
            fs::remove(report, error);
            if (const std::string why = client.fly({"ORVANE_PASS_COSTS=" + report.string()}, external);
                !why.empty())
            {
                state.SkipWithError(why.c_str());
                return;
            }
            client.waitUntilFlown(from);
            // The report written next began before; the one after it is all after.
            std::string text;
            int rewrites = 0;
            fs::file_time_type seen = fs::exists(report, error) ? fs::last_write_time(report, error) : fs::file_time_type{};
            const Clock::time_point waiting = Clock::now();
            while (rewrites < 2 && secondsSince(waiting) < 120.0 && waitpid(client.m_pid, nullptr, WNOHANG) == 0)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                const fs::file_time_type written = fs::last_write_time(report, error);
                if (!error && written != seen)
                {
                    seen = written;
                    ++rewrites;
                    text = readAll(report);
                }
            }
            if (rewrites < 2)
            {
                state.SkipWithError("no pass cost report from the client");
                return;
            }
            std::printf("%s quality %ld, %s view, from %.0f s in game:\n%s\n", client.m_base.filename().c_str(),
                        static_cast<long>(state.range(1)), external ? "external" : "cockpit", from, text.c_str());
            std::fflush(stdout);
            std::cmatch total;
            if (std::regex_search(text.c_str(), total,
                                  std::regex("Pass costs over ([0-9]+) frames in ([0-9.]+) s")))
            {
                state.counters["frames"] = std::stod(total[1].str());
                state.counters["fps_finishing_each_pass"] = std::stod(total[1].str()) / std::stod(total[2].str());
            }
            if (std::regex_search(text.c_str(), total, std::regex("\n *([0-9.]+) +([0-9.]+) +([0-9.]+) +([0-9.]+)  \\(all\\)")))
            {
                state.counters["llvmpipe_ms"] = std::stod(total[1].str());
                state.counters["gl_thread_ms"] = std::stod(total[2].str());
                state.counters["wall_ms"] = std::stod(total[3].str());
                state.counters["passes"] = std::stod(total[4].str());
            }
            state.counters["load"] = loadAverage();
        }
    }


    // The client's state as its log last gave it, -1 before any.
    int lastClientState(const fs::path& log)
    {
        const std::string text = readAll(log);
        const std::string line = "Changed client state to: ";
        const std::size_t at = text.rfind(line);
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + line.size());
    }

    // The files in the folder, by name.
    std::vector<std::string> fileNames(const fs::path& folder)
    {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
        {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // How long a start takes to show the main menu: from the program's start to the first window title after the
    // log says the menu state (the engine sets its title after the first frame that ends a second, and the first
    // menu frame takes more than a second on a software rasteriser, so the title follows that frame's present).
    // The first start warms the caches, as a player's earlier runs did; the figures are the later starts'.
    void clientMenuAfterStart(benchmark::State& state)
    {
        for (auto _ : state)
        {
            std::vector<double> menus;
            std::vector<double> states;
            for (long start = 0; start < state.range(0); ++start)
            {
                CClientInGame client;
                std::string error = client.prepare(-1);
                // The client logs in only from the menu: its log is the one its start adds.
                const fs::path logs = fs::path(client.m_user) / "Logs";
                const std::vector<std::string> earlierLogs = fileNames(logs);
                if (error.empty())
                {
                    error = client.launch({});
                }
                if (!error.empty())
                {
                    state.SkipWithError(error.c_str());
                    return;
                }
                const Atom wmName = XInternAtom(client.m_display, "WM_NAME", False);
                double menuState = -1.0;
                double menu = -1.0;
                while (menu < 0.0 && secondsSince(client.m_launched) < 600.0 &&
                       waitpid(client.m_pid, nullptr, WNOHANG) == 0)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    if (client.m_window == 0)
                    {
                        client.m_window = findClientWindow(client.m_display, DefaultRootWindow(client.m_display));
                        if (client.m_window != 0)
                        {
                            XSelectInput(client.m_display, client.m_window, PropertyChangeMask);
                        }
                        continue;
                    }
                    bool titled = false;
                    while (XPending(client.m_display) > 0)
                    {
                        XEvent event;
                        XNextEvent(client.m_display, &event);
                        titled = titled || (event.type == PropertyNotify && event.xproperty.atom == wmName &&
                                            titleFrames(client.m_display, client.m_window) >= 0);
                    }
                    if (menuState >= 0.0)
                    {
                        menu = titled ? secondsSince(client.m_launched) : -1.0;
                        continue;
                    }
                    for (const std::string& name : fileNames(logs))
                    {
                        if (client.m_log.empty() && name.rfind("Korvessa_log", 0) == 0 &&
                            !std::binary_search(earlierLogs.begin(), earlierLogs.end(), name))
                        {
                            client.m_log = logs / name;
                        }
                    }
                    if (!client.m_log.empty() &&
                        readAll(client.m_log).find("Changed client state to: 1\n") != std::string::npos)
                    {
                        menuState = secondsSince(client.m_launched);
                    }
                }
                if (menu < 0.0)
                {
                    state.SkipWithError("the client did not show the main menu");
                    return;
                }
                std::printf("start %ld: menu state after %.2f s, its first frame shown after %.2f s\n", start,
                            menuState, menu);
                std::fflush(stdout);
                states.push_back(menuState);
                menus.push_back(menu);
            }
            state.SetIterationTime(menus.back());
            state.counters["first_start_menu_s"] = menus.front();
            // The warm starts: the slowest of them.
            state.counters["menu_s"] = *std::max_element(menus.begin() + (menus.size() > 1 ? 1 : 0), menus.end());
            state.counters["menu_state_s"] = *std::max_element(states.begin() + (states.size() > 1 ? 1 : 0), states.end());
            state.counters["load"] = loadAverage();
        }
    }

    // Prepares the client at the software rasteriser's choice and flies it; empty once flying, else why not.
    std::string flyAtTheSoftwareChoice(CClientInGame& client)
    {
        const std::string error = client.prepare(-1);
        return error.empty() ? client.fly({}) : error;
    }

    // How long F12 takes in game at the software rasteriser's choice: from the key to a new screenshot file that
    // ends with PNG's closing chunk, a few times, half a dozen seconds apart.
    void clientScreenshotInGame(benchmark::State& state)
    {
        for (auto _ : state)
        {
            CClientInGame client;
            if (const std::string error = flyAtTheSoftwareChoice(client); !error.empty())
            {
                state.SkipWithError(error.c_str());
                return;
            }
            client.waitUntilFlown(20.0);
            const fs::path folder = fs::path(client.m_user) / "Screenshots";
            const std::string windowId = std::to_string(client.m_window);
            const std::string trailer("IEND\xAE\x42\x60\x82", 8);
            std::vector<double> takes;
            for (long shot = 0; shot < state.range(0); ++shot)
            {
                const std::vector<std::string> before = fileNames(folder);
                xdotool(client.m_xvfb->m_display, {"windowfocus", "--sync", windowId});
                const Clock::time_point pressed = Clock::now();
                xdotool(client.m_xvfb->m_display, {"key", "F12"});
                double written = -1.0;
                while (written < 0.0 && secondsSince(pressed) < 20.0)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    for (const std::string& name : fileNames(folder))
                    {
                        if (std::binary_search(before.begin(), before.end(), name))
                        {
                            continue;
                        }
                        const std::string bytes = readAll(folder / name);
                        if (bytes.size() > trailer.size() &&
                            bytes.compare(bytes.size() - trailer.size(), trailer.size(), trailer) == 0)
                        {
                            written = secondsSince(pressed);
                        }
                    }
                }
                if (written < 0.0)
                {
                    state.SkipWithError("no screenshot written within 20 s of F12");
                    return;
                }
                takes.push_back(written);
                std::this_thread::sleep_for(std::chrono::seconds(6));
            }
            std::sort(takes.begin(), takes.end());
            state.SetIterationTime(takes.back());
            state.counters["f12_median_s"] = takes[takes.size() / 2];
            state.counters["f12_max_s"] = takes.back();
            state.counters["load"] = loadAverage();
        }
    }

    // The client's resident memory in MB, from /proc; 0 when gone.
    double residentMegabytes(pid_t pid)
    {
        const std::string status = readAll("/proc/" + std::to_string(pid) + "/status");
        const std::size_t at = status.find("VmRSS:");
        return at == std::string::npos ? 0.0 : std::atof(status.c_str() + at + 6) / 1024.0;
    }

    // Resident memory over a long flight at the software rasteriser's choice, sampled every minute from the first
    // minute in game; a ship that died is respawned from the spawn menu (Space) and flies on. The growth is over
    // the flight after its first five minutes, when the game's first captures and caches are made.
    void clientMemoryInGame(benchmark::State& state)
    {
        const long minutes = state.range(0);
        for (auto _ : state)
        {
            CClientInGame client;
            if (const std::string error = flyAtTheSoftwareChoice(client); !error.empty())
            {
                state.SkipWithError(error.c_str());
                return;
            }
            std::vector<double> samples;
            const std::string windowId = std::to_string(client.m_window);
            for (long minute = 1; minute <= minutes && waitpid(client.m_pid, nullptr, WNOHANG) == 0; ++minute)
            {
                client.waitUntilFlown(60.0 * static_cast<double>(minute));
                samples.push_back(residentMegabytes(client.m_pid));
                std::printf("minute %ld: %.0f MB resident, load %.1f\n", minute, samples.back(), loadAverage());
                std::fflush(stdout);
                if (lastClientState(client.m_log) != 5)
                {
                    xdotool(client.m_xvfb->m_display, {"windowfocus", "--sync", windowId, "key", "space"});
                }
            }
            if (static_cast<long>(samples.size()) < minutes)
            {
                state.SkipWithError("the client ended before the flight did");
                return;
            }
            state.SetIterationTime(60.0 * static_cast<double>(minutes));
            const std::size_t settled = std::min<std::size_t>(5, samples.size() - 1);
            state.counters["rss_first_mb"] = samples.front();
            state.counters["rss_settled_mb"] = samples[settled - 1];
            state.counters["rss_last_mb"] = samples.back();
            state.counters["rss_max_mb"] = *std::max_element(samples.begin(), samples.end());
            state.counters["rss_growth_mb"] = samples.back() - samples[settled - 1];
            state.counters["load"] = loadAverage();
        }
    }

    GLuint compileShader(GLenum type, const char* source)
    {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        return shader;
    }

    // One trivial full-screen pass: a triangle over a 1280 x 720 target, a constant colour, on llvmpipe through
    // EGL without a window.
    class CFloorPass
    {
    public:
        // An empty text when ready, else what is missing.
        std::string start(int width = C_WIDTH, int height = C_HEIGHT)
        {
            auto getPlatformDisplay =
                reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
            m_display = getPlatformDisplay != nullptr
                            ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                            : EGL_NO_DISPLAY;
            if (m_display == EGL_NO_DISPLAY || eglInitialize(m_display, nullptr, nullptr) == EGL_FALSE ||
                eglBindAPI(EGL_OPENGL_API) == EGL_FALSE)
            {
                return "no EGL display";
            }
            const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                         EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
            m_context = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
            if (m_context == EGL_NO_CONTEXT ||
                eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) == EGL_FALSE)
            {
                return "no OpenGL 4.5 context";
            }
            glGenTextures(1, &m_texture);
            glBindTexture(GL_TEXTURE_2D, m_texture);
            glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
            glGenFramebuffers(1, &m_framebuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
            glGenVertexArrays(1, &m_vertexArray);
            glBindVertexArray(m_vertexArray);
            m_program = glCreateProgram();
            glAttachShader(m_program, compileShader(GL_VERTEX_SHADER, R"(#version 450 core
void main() { vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2); gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0); }
)"));
            glAttachShader(m_program, compileShader(GL_FRAGMENT_SHADER, R"(#version 450 core
layout(location = 0) out vec4 colour;
void main() { colour = vec4(0.25, 0.5, 0.75, 1.0); }
)"));
            glLinkProgram(m_program);
            glUseProgram(m_program);
            glViewport(0, 0, width, height);
            // The first draw compiles the shaders.
            draw();
            return std::string();
        }

        void draw()
        {
            glDrawArrays(GL_TRIANGLES, 0, 3);
            glFinish();
        }

        ~CFloorPass()
        {
            if (m_context != EGL_NO_CONTEXT)
            {
                glDeleteProgram(m_program);
                glDeleteVertexArrays(1, &m_vertexArray);
                glDeleteFramebuffers(1, &m_framebuffer);
                glDeleteTextures(1, &m_texture);
                eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
                eglDestroyContext(m_display, m_context);
            }
            if (m_display != EGL_NO_DISPLAY)
            {
                eglTerminate(m_display);
            }
        }

    private:
        EGLDisplay m_display = EGL_NO_DISPLAY;
        EGLContext m_context = EGL_NO_CONTEXT;
        GLuint m_texture = 0;
        GLuint m_framebuffer = 0;
        GLuint m_vertexArray = 0;
        GLuint m_program = 0;
    };

    // One trivial pass of the given size, measured as the client's frames are: wall seconds, and llvmpipe's CPU
    // seconds from /proc over its threads in this process. False without a context.
    bool measurePass(int width, int height, double& wall, double& llvmpipe)
    {
        CFloorPass pass;
        if (!pass.start(width, height).empty())
        {
            return false;
        }
        constexpr int C_PASSES = 300;
        const SThreadTimes before = threadTimes(getpid());
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < C_PASSES; ++i)
        {
            pass.draw();
        }
        wall = secondsSince(start) / C_PASSES;
        llvmpipe = (threadTimes(getpid()).m_llvmpipe - before.m_llvmpipe) / C_PASSES;
        return true;
    }

    SFloorPass measureFloor()
    {
        SFloorPass result;
        double fullWall = 0.0;
        double fullLlvmpipe = 0.0;
        if (measurePass(16, 16, result.m_passWall, result.m_passLlvmpipe) &&
            measurePass(C_WIDTH, C_HEIGHT, fullWall, fullLlvmpipe))
        {
            result.m_windowWall = std::max(0.0, fullWall - result.m_passWall);
            result.m_windowLlvmpipe = std::max(0.0, fullLlvmpipe - result.m_passLlvmpipe);
        }
        return result;
    }

    // Measured once a run, for the floor benchmark of its own.
    const SFloorPass& floorPass()
    {
        static const SFloorPass measured = measureFloor();
        return measured;
    }

    void floorFullScreenPass(benchmark::State& state)
    {
        CFloorPass pass;
        const std::string missing = pass.start();
        if (!missing.empty())
        {
            state.SkipWithError(missing.c_str());
            return;
        }
        for (auto _ : state)
        {
            pass.draw();
        }
        state.counters["passes_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
        const SFloorPass& floor = floorPass();
        state.counters["llvmpipe_ms"] = floor.llvmpipe(1.0, 1.0) * 1000.0;
        state.counters["any_pass_ms"] = floor.m_passWall * 1000.0;
        state.counters["any_pass_llvmpipe_ms"] = floor.m_passLlvmpipe * 1000.0;
        state.counters["load"] = loadAverage();
    }

    // A measurement of the whole program: run once, timed by the measurement itself.
    void onceTimedByItself(benchmark::internal::Benchmark* run)
    {
        run->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
} // namespace ClientFrameBenchmarkDetail

// Arguments: the measured seconds of each stretch of flight, the quality (-1: none in the user's configuration,
// so a software rasteriser's choice) and the view (0 the cockpit, 1 the external view behind the ship at the
// spawn, the planet's ground low on the right). Each run measures the first minute's frames from ten seconds in
// game and the settled frames from a hundred, beside the floor of the passes they drew.
BENCHMARK(ClientFrameBenchmarkDetail::clientFrameInGame)
    ->ArgNames({"seconds", "quality", "external"})
    ->Args({30, -1, 0})
    ->Args({30, 2, 0})
    ->Args({30, -1, 1})
    ->Apply(ClientFrameBenchmarkDetail::onceTimedByItself);
// Arguments: the seconds of flight from which the passes are measured, the quality and the view. Not in the
// frame benchmark's filter: run alone with --benchmark_filter=clientPassCosts (about five minutes for all three).
BENCHMARK(ClientFrameBenchmarkDetail::clientPassCosts)
    ->ArgNames({"from", "quality", "external"})
    ->Args({100, -1, 0})
    ->Args({100, 2, 0})
    ->Args({100, -1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// Arguments: the starts (the first warms the caches). Not in the frame benchmark's filter, nor the two below.
BENCHMARK(ClientFrameBenchmarkDetail::clientMenuAfterStart)
    ->ArgNames({"starts"})
    ->Args({3})
    ->Apply(ClientFrameBenchmarkDetail::onceTimedByItself);
// Arguments: the screenshots taken.
BENCHMARK(ClientFrameBenchmarkDetail::clientScreenshotInGame)
    ->ArgNames({"shots"})
    ->Args({5})
    ->Apply(ClientFrameBenchmarkDetail::onceTimedByItself);
// Arguments: the minutes of flight (half an hour, run alone; on two cores as a modest machine has them, for
// example under taskset -c 6,7).
BENCHMARK(ClientFrameBenchmarkDetail::clientMemoryInGame)
    ->ArgNames({"minutes"})
    ->Args({30})
    ->Apply(ClientFrameBenchmarkDetail::onceTimedByItself);
BENCHMARK(ClientFrameBenchmarkDetail::floorFullScreenPass)->Unit(benchmark::kMillisecond)->UseRealTime();
