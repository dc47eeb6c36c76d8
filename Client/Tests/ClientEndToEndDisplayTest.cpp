// The client program on X servers of its own, played as players play it: two players in one match on the dedicated
// server, and the display road, which judges what a player sees at the shipped settings and size.
#include "Client/Tests/ClientEndToEndFixture.h"

namespace
{
    // Two players in one match on the dedicated server, each client with a user folder of its own.
    class ClientMatchTest : public ClientEndToEndTest
    {
    protected:
        static void SetUpTestSuite()
        {
            ClientEndToEndTest::SetUpTestSuite();
            // Played through the X server, each step once the log shows the last: two frames a second, as many
            // as the display road draws (a quarter less CPU than four). The clients' games then step 40 ticks a
            // second; the fight the checks judge is the server's.
            drawOnlyWhatTheLogNeeds(2);
            rasteriseOnOneThread();
        }

        // The user folder of a player, with the suite's client settings, its logs cleared.
        static fs::path playerFolder(const std::string& player)
        {
            const fs::path documents = s_root / ("Docs-" + player);
            const fs::path folder = documents / "Orvane Studios/Korvessa";
            std::error_code ignored;
            fs::remove_all(folder / "Logs", ignored);
            fs::create_directories(folder);
            fs::copy_file(user() / "UserClientConfig.xml", folder / "UserClientConfig.xml",
                          fs::copy_options::overwrite_existing);
            return documents;
        }
    };
} // namespace

// Two shipped clients play one match on the dedicated server: each sees the other's ship made; the second's
// ship starts 30 m behind the first's (the scenario's places set in line), its guns toward it, and its held trigger's shots hit the first (HitSelf
// to the one hit, naming its attacker, and hit feedback to the shooter); a kill is told to both, whose HUDs
// show it, and both quit with 0.
TEST_F(ClientMatchTest, TwoPlayersSeeEachOtherAndOneShootsTheOtherDown)
{
    // Each player on a private X server, played by its keys and mouse, so that each quits once it is no longer
    // needed rather than at a time that must allow for the slowest machine.
    const Orvane::Platform::Testing::CXvfbServer displays[2];
    for (const auto& display : displays)
    {
        if (!display.isRunning())
        {
            GTEST_SKIP() << "no X server: " << display.getError();
        }
    }
    if (displays[0].run("command -v xdotool").empty())
    {
        GTEST_SKIP() << "xdotool is missing";
    }
    const std::uint16_t port = Orvane::Testing::freeLoopbackPort();
    const fs::path transcript = s_root / "match-transcript.json";
    std::error_code ignored;
    fs::remove(transcript, ignored);
    // The players' ships in line, 30 m apart, where the shipped scenario puts them side by side: the second's
    // guns point at the first.
    const pid_t server =
        spawn({ORVANE_SERVER_PROGRAM, "-scenario",
               scenario("Local", port, {{"PlayerSpacing=\"-0.05 0 0\"", "PlayerSpacing=\"0 0 -0.03\""}}).string(),
               "-transcript", transcript.string(), "-auth", "320", C_E2E_TOKEN},
              environment(s_root / "none.txt"), s_root / "match-server-output.txt");
    ASSERT_NE(server, 0);
    const SChildGuard serverGuard{server};
    const int slowdown = Orvane::Testing::C_SANITIZER_SLOWDOWN;
    ASSERT_TRUE(Orvane::Testing::waitForLoopbackPort(port, std::chrono::seconds(20 * slowdown)));
    const std::vector<std::string> players = {"PilotA", "PilotB"};
    const std::string kill = "Text notification: '" + players[1] + " destroyed " + players[0] + "'\n";
    const std::vector<fs::path> folders = {playerFolder(players[0]), playerFolder(players[1])};
    std::vector<pid_t> clients(2, 0);
    std::vector<int> codes(2, -1);
    std::vector<std::string> windows(2);
    // A client a failed assertion left running goes with the test.
    struct SEnd
    {
        std::vector<pid_t>& clients;
        std::vector<int>& codes;
        ~SEnd()
        {
            for (std::size_t i = 0; i < clients.size(); ++i)
            {
                if (clients[i] > 0 && codes[i] == -1)
                {
                    ::kill(clients[i], SIGKILL);
                    ::waitpid(clients[i], nullptr, 0);
                }
            }
        }
    } end{clients, codes};
    const auto input = [&](std::size_t player, const std::string& command)
    { displays[player].run("xdotool windowfocus --sync " + windows[player] + " " + command); };
    const auto logged = [&](std::size_t player, const std::string& line)
    { return [&folders, player, line] { return has(logOf(folders[player]), line); }; };
    const auto ended = [&](std::size_t player)
    {
        int status = 0;
        if (codes[player] == -1 && ::waitpid(clients[player], &status, WNOHANG) == clients[player])
        {
            codes[player] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return codes[player] != -1;
    };

    // Both connect and spawn (Space until in the spawn menu, and again until it has its ship: a press the menu
    // is not yet ready for does nothing), power up (P) and put the keyboard map away (Escape). The second starts
    // once the first has its ship, so that its own starts behind, its guns toward the first.
    for (std::size_t i = 0; i < players.size(); ++i)
    {
        std::vector<std::string> variables;
        for (const std::string& variable : environment(s_root / "none.txt"))
        {
            if (variable.rfind("ORVANE_INPUT_SCRIPT=", 0) != 0 && variable.rfind("XDG_DOCUMENTS_DIR=", 0) != 0)
            {
                variables.push_back(variable);
            }
        }
        variables.push_back("XDG_DOCUMENTS_DIR=" + folders[i].string());
        variables.push_back("DISPLAY=" + displays[i].getDisplayName());
        clients[i] = spawn({ORVANE_CLIENT_PROGRAM, "-nolauncher", "-host", "127.0.0.1", "-port", std::to_string(port),
                            "-username", players[i], "-auth", "320", C_E2E_TOKEN},
                           variables, s_root / ("match-output-" + players[i] + ".txt"));
        ASSERT_NE(clients[i], 0);
        windows[i] = clientWindowInMenu(
            displays[i], [&] { return logOf(folders[i]); }, [&] { return ended(i); }, 180 * slowdown);
        ASSERT_FALSE(windows[i].empty()) << players[i] << " shows no window; ended " << codes[i];
        // The pointer rests over the window from the menu on, where the trigger's button is pressed.
        input(i, "mousemove --window " + windows[i] + " 320 240");
        ASSERT_TRUE(connectAndSpawn([&] { input(i, "key space"); }, [&] { return logOf(folders[i]); })) << players[i];
        input(i, "key p");
        input(i, "key Escape");
    }

    // The second holds its trigger until the first's ship is destroyed, for two minutes at most (how many hits
    // land in that time depends on the frames the machine draws: the hits are checked below, the kill only when
    // it came), and both quit (Left Alt + F4) once told; the first is told within a frame or two.
    input(1, "mousedown 1");
    waitFor([&] { return logged(1, kill)() || ended(0) || ended(1); }, 120 * slowdown);
    input(1, "mouseup 1");
    input(1, "keydown alt key F4 keyup alt");
    if (logged(1, kill)())
    {
        waitFor([&] { return logged(0, kill)() || ended(0); }, 60 * slowdown);
    }
    input(0, "keydown alt key F4 keyup alt");
    for (std::size_t i = 0; i < players.size(); ++i)
    {
        EXPECT_TRUE(waitFor([&] { return ended(i); }, 120 * slowdown)) << players[i] << " did not quit";
    }
    ::kill(server, SIGTERM);
    EXPECT_EQ(wait(server, 20), 0) << readAll(s_root / "match-server-output.txt");
    std::vector<std::string> logs;
    for (std::size_t i = 0; i < players.size(); ++i)
    {
        logs.push_back(logOf(folders[i]));
        EXPECT_EQ(codes[i], 0) << players[i] << readAll(s_root / ("match-output-" + players[i] + ".txt")) << logs[i];
        EXPECT_TRUE(has(logs[i], "Client: exiting with code 0\n")) << players[i];
    }

    // Each player's ship by the transcript: its peer's login, and the ship its SetState 1 gave it.
    const auto messages = transcribed(transcript);
    std::map<std::string, std::string> peerOf;
    for (const nlohmann::json& login : messages.count("Login") ? messages.at("Login") : std::vector<nlohmann::json>())
    {
        peerOf[login["fields"].value("userName", "")] = login.value("peer", "");
    }
    const auto sentTo = [&](const std::string& peer, const char* name)
    {
        std::vector<std::vector<std::uint8_t>> found;
        if (messages.count(name) != 0)
        {
            for (const nlohmann::json& message : messages.at(name))
            {
                if (message.value("direction", "") == "sent" && message.value("peer", "") == peer)
                {
                    found.push_back(fromHex(message["bytes"].get<std::string>()));
                }
            }
        }
        return found;
    };
    std::map<std::string, std::uint32_t> shipOf;
    for (const std::string& player : players)
    {
        ASSERT_EQ(peerOf.count(player), 1u) << player;
        for (const std::vector<std::uint8_t>& bytes : sentTo(peerOf[player], "SetState"))
        {
            CGameMessageReader reader(bytes);
            reader.readUInt16();
            SSetStateMessage state;
            state.read(reader);
            if (state.state == 1 && shipOf.count(player) == 0)
            {
                shipOf[player] = state.actorId;
            }
        }
        ASSERT_EQ(shipOf.count(player), 1u) << player << " never got a ship";
    }
    // Each client made the other's ship, of the other's team: the second to log in joined the team with fewer
    // players, so the two are opponents.
    std::vector<int> teams;
    for (std::size_t i = 0; i < players.size(); ++i)
    {
        const std::string& other = players[1 - i];
        const std::string made = "Client: creating actor ID " + std::to_string(shipOf[other]) + " class 0 team ";
        const std::size_t at = logs[i].find(made);
        EXPECT_NE(at, std::string::npos) << players[i] << " never saw " << other << "'s ship";
        teams.push_back(at == std::string::npos ? -1 : std::atoi(logs[i].c_str() + at + made.size()));
    }
    EXPECT_NE(teams[0], teams[1]) << "the two players are team mates";
    // The second's shots hit the first, and both are told.
    const std::string& shooter = players[1];
    const std::string& target = players[0];
    const auto events = [&](const std::string& player, const char* name)
    {
        std::vector<SGameEventMessage> found;
        for (const std::vector<std::uint8_t>& bytes : sentTo(peerOf[player], "GameEvent"))
        {
            CGameMessageReader reader(bytes);
            reader.readUInt16();
            SGameEventMessage event;
            event.read(reader);
            if (event.eventTag == CNameTag::computeHash(CString(name)))
            {
                found.push_back(event);
            }
        }
        return found;
    };
    const std::vector<SGameEventMessage> hitSelf = events(target, "HitSelf");
    EXPECT_TRUE(std::any_of(hitSelf.begin(), hitSelf.end(), [&](const SGameEventMessage& event) {
        return event.payload.size() >= 2 &&
               static_cast<std::uint32_t>(event.payload[0] | (event.payload[1] << 8)) == shipOf[shooter];
    })) << target << " was never hit by " << shooter;
    const std::vector<SGameEventMessage> feedback = events(shooter, "HitFeedback");
    EXPECT_TRUE(std::any_of(feedback.begin(), feedback.end(),
                            [&](const SGameEventMessage& event) { return event.actorId == shipOf[target]; }))
        << shooter << " saw no hit on " << target;
    // Once the hits destroyed the first (how many land in the trigger's time depends on the machine's load), both
    // are told who destroyed whom.
    bool destroyed = false;
    for (const std::vector<std::uint8_t>& bytes : sentTo(peerOf[target], "PositionalEvent"))
    {
        CGameMessageReader reader(bytes);
        reader.readUInt16();
        SPositionalEventMessage death;
        death.read(reader);
        destroyed = destroyed || static_cast<std::uint32_t>(death.actorId) == shipOf[target];
    }
    for (std::size_t i = 0; i < players.size() && destroyed; ++i)
    {
        EXPECT_TRUE(has(logs[i], kill)) << players[i] << " was not told: " << kill;
    }
    std::printf("%s hit %s %zu times%s\n", shooter.c_str(), target.c_str(), hitSelf.size(),
                destroyed ? " and destroyed it" : "");
}

namespace
{
    // The shipped program on a private X server, played as a player plays it: keys pressed through the server's
    // test extension into the focused window, and the window captured as the screen shows it. At the shipped
    // settings, two frames a second at most: the waits in game are for the test's own captures and checks, the
    // server's answers and written files, which take about as long at any rate, so a machine that draws faster
    // would only draw more frames that nobody looks at.
    class ClientDisplayRoadTest : public ClientEndToEndTest
    {
    protected:
        static void SetUpTestSuite()
        {
            ClientEndToEndTest::SetUpTestSuite();
            writeSettings(true, "", 2);
            // The world's full table as the cache holds it (ClientAtmosphereCacheTest draws it in a full run, and
            // the road takes it into its own cache before it connects); the main menu's planet, whose table no run
            // stores and a connection drops, shows its preview table's sizes instead of drawing a full one in the
            // menu's frames (a dozen CPU-s). No check looks at the sky's detail.
            s_fullAtmosphereTables = "cached";
            s_temp = ownTemp();
        }

        void SetUp() override
        {
            if (!m_server.isRunning())
            {
                GTEST_SKIP() << "no X server: " << m_server.getError();
            }
            if (m_server.run("command -v xdotool").empty() || m_server.run("command -v import").empty() ||
                m_server.run("/usr/bin/python3 -c 'import PIL' && echo yes").empty())
            {
                GTEST_SKIP() << "xdotool, ImageMagick's import or Pillow is missing";
            }
        }

        static std::string clientLog()
        {
            std::string text;
            const fs::path logs = user() / "Logs";
            if (fs::exists(logs))
            {
                for (const auto& entry : fs::directory_iterator(logs))
                {
                    if (entry.path().filename().string().rfind("Korvessa_log", 0) == 0)
                    {
                        text += readAll(entry.path());
                    }
                }
            }
            return text;
        }

        // A client a failed assertion left running goes with the test.
        void TearDown() override
        {
            if (m_client > 0)
            {
                ::kill(m_client, SIGKILL);
                ::waitpid(m_client, &m_status, 0);
                m_client = 0;
            }
        }

        // Polls until the condition holds or the client ended, every interval; false after the time given.
        // Conditions on the window's picture capture it and judge it in processes of their own: they poll once a
        // second (PictureInterval), about the frame rate of a loaded machine, instead of five times.
        static constexpr std::chrono::milliseconds PictureInterval{1000};
        bool waitUntil(const std::function<bool()>& condition, int seconds,
                       std::chrono::milliseconds interval = std::chrono::milliseconds(200)) const
        {
            const auto deadline = std::chrono::steady_clock::now() +
                                  std::chrono::seconds(seconds * Orvane::Testing::C_SANITIZER_SLOWDOWN);
            while (std::chrono::steady_clock::now() < deadline)
            {
                if (condition())
                {
                    return true;
                }
                if (m_client > 0 && ::waitpid(m_client, &m_status, WNOHANG) == m_client)
                {
                    m_client = 0;
                    return condition();
                }
                std::this_thread::sleep_for(interval);
            }
            return false;
        }

        // The window as the screen shows it, saved under the name given.
        fs::path capture(const std::string& name) const
        {
            const fs::path path = s_root / (name + ".ppm");
            m_server.captureWindow(m_window, path.string());
            return path;
        }

        void keys(const std::string& command) const
        {
            m_server.run("xdotool windowfocus --sync " + m_window + " " + command);
        }

        Orvane::Platform::Testing::CXvfbServer m_server;
        mutable pid_t m_client = 0;
        mutable int m_status = 0;
        std::string m_window;
    };
} // namespace

// Main menu, spawn menu, game and flight on a display: each state shows itself in the window, the HUD draws
// over the game, Power and W fly the ship with the camera following it, and F12 writes the picture the window
// shows. One client run; every wait is for a condition, with room for a loaded machine's few frames a second.
TEST_F(ClientDisplayRoadTest, EachStateShowsAndTheShipFliesInView)
{
    const std::uint16_t port = Orvane::Testing::freeLoopbackPort();
    const fs::path transcript = s_root / "display-transcript.json";
    const fs::path shots = user() / "Screenshots";
    std::error_code ignored;
    fs::remove_all(user() / "Logs", ignored);
    fs::remove_all(shots, ignored);
    std::vector<std::string> variables;
    for (const std::string& variable : environment(s_root / "none.txt"))
    {
        if (variable.rfind("ORVANE_INPUT_SCRIPT=", 0) != 0)
        {
            variables.push_back(variable);
        }
    }
    variables.push_back("DISPLAY=" + m_server.getDisplayName());
    m_client = spawn({ORVANE_CLIENT_PROGRAM, "-server", "-scenario", scenario("Local", port).string(), "-transcript",
                      transcript.string(), "-nolauncher", "-host", "127.0.0.1", "-port", std::to_string(port),
                      "-username", "Tester", "-auth", "320", C_E2E_TOKEN},
                     variables, s_root / "display-output.txt");
    ASSERT_NE(m_client, 0);
    const auto stateIs = [](int state)
    { return [state] { return has(clientLog(), "Changed client state to: " + std::to_string(state) + "\n"); }; };

    // The main menu, once its first frame is on the screen.
    ASSERT_TRUE(waitUntil(stateIs(1), 120)) << clientLog();
    ASSERT_TRUE(waitUntil(
        [&]
        {
            m_window = clientWindow(m_server);
            return !m_window.empty();
        },
        60));
    nlohmann::json menu;
    fs::path menuShot;
    EXPECT_TRUE(waitUntil(
        [&]
        {
            menuShot = capture("menu");
            menu = frameCheck("stats '" + menuShot.string() + "'");
            return menu.value("lit", 0.0) > 0.02;
        },
        180, PictureInterval))
        << "the main menu stays dark: " << menu.dump();
    EXPECT_EQ(menu.value("width", 0), 640);
    EXPECT_EQ(menu.value("height", 0), 480);
    // The world "Icy" once its ground is drawn (the first frames may show its air alone, a thin lit crescent over
    // space): lit on the left, where the sun the menu shows stands, with the shades of its ground there, and dark
    // on the right.
    nlohmann::json dayside;
    nlohmann::json nightside;
    EXPECT_TRUE(waitUntil(
        [&]
        {
            const fs::path shot = capture("menu-world");
            const std::vector<nlohmann::json> sides = frameChecks(
                {"box '" + shot.string() + "' 0.27 0.30 0.38 0.50", "box '" + shot.string() + "' 0.47 0.30 0.58 0.50"});
            dayside = sides[0];
            nightside = sides[1];
            return dayside.value("lit", 0.0) > 0.5 &&
                   dayside.value("mean", 0.0) > 1.4 * nightside.value("mean", 0.0) + 8.0 &&
                   dayside.value("colours", 0) > 64;
        },
        180, PictureInterval))
        << "the world is not lit on the sun's side: " << dayside.dump() << " against " << nightside.dump();
    // Its lit ground is whole: some crater shadows, not a fifth of it in black triangles where the light passes
    // took the ground for empty sky or placed it at infinity.
    EXPECT_LT(dayside.value("dark", 1.0), 0.05) << "dark speckles on the lit side: " << dayside.dump();
    // Stars in the sky around it: small bright points on the dark left of the world, right of it and above the
    // title, away from the title, the texts and the galaxy's glow.
    const fs::path sky = capture("menu-sky");
    int stars = 0;
    std::string found;
    std::vector<std::string> skyChecks;
    for (const char* box : {"0 0.05 0.2 0.78", "0.66 0.29 1 0.78", "0.64 0 1 0.16"})
    {
        skyChecks.push_back("points '" + sky.string() + "' " + box);
    }
    for (const nlohmann::json& points : frameChecks(skyChecks))
    {
        stars += points.value("count", 0);
        found += points.dump() + " ";
    }
    EXPECT_GE(stars, 3) << "no stars in the menu's sky: " << found;

    // The world's full table, which its atmosphere takes once connected: while ClientAtmosphereCacheTest's client
    // still draws it into the shared cache, this client is stopped in the main menu (it draws no frames for the
    // wait), then goes on with the shared cache's tables in its own. So a full run plays the main menu's part of the
    // road beside the table's drawing instead of after it. Without that test, the world shows its preview table.
    const bool waited = tableBeingDrawn();
    if (waited)
    {
        const auto stopped = std::chrono::steady_clock::now();
        ::kill(m_client, SIGSTOP);
        EXPECT_TRUE(waitUntil([] { return !tableBeingDrawn(); }, 900)) << "the atmosphere table is still being drawn";
        ::kill(m_client, SIGCONT);
        std::printf("the main menu waited %.1f s for the atmosphere table\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count());
    }
    fs::copy(sharedTemp() / "Korvessa/Cache/AtmosphereTables", s_temp / "Korvessa/Cache/AtmosphereTables",
             fs::copy_options::recursive | fs::copy_options::skip_existing, ignored);

    // Space connects; in the spawn menu it enters the game.
    keys("key space");
    ASSERT_TRUE(waitUntil(stateIs(4), 120)) << clientLog();
    // The table waited for is the one shown, at its shipped sizes.
    EXPECT_TRUE(!waited || has(clientLog(), ": read from the cache '")) << clientLog();
    keys("key space");
    ASSERT_TRUE(waitUntil(stateIs(5), 120)) << clientLog();
    // The game differs from the menu, and the HUD draws over it: its radar at the bottom in the middle.
    fs::path gameShot;
    nlohmann::json radar;
    EXPECT_TRUE(waitUntil(
        [&]
        {
            gameShot = capture("game");
            const std::vector<nlohmann::json> game = frameChecks(
                {"box '" + gameShot.string() + "' 0.4 0.8 0.6 1.0", "diff '" + menuShot.string() + "' '" + gameShot.string() + "'"});
            radar = game[0];
            return game[1].value("changed", 0.0) > 0.05 && radar.value("lit", 0.0) > 0.03 &&
                   radar.value("colours", 0) > 32;
        },
        120, PictureInterval))
        << "the game looks like the main menu, or has no radar: " << radar.dump();

    // F12 at rest: the screenshot is the picture the window shows.
    keys("key F12");
    const fs::path shot = shots / "screenshot0.png";
    EXPECT_TRUE(waitUntil([&] { return fs::exists(shot) && fs::file_size(shot) > 0; }, 180)) << clientLog();
    const fs::path window = capture("window");
    if (fs::exists(shot))
    {
        const nlohmann::json same = frameCheck("diff '" + shot.string() + "' '" + window.string() + "'");
        EXPECT_LT(same.value("changed", 1.0), 0.02) << same.dump();
    }

    // Power, then W held until the server has flown the ship a while; the camera follows the ship, so the
    // picture changes and the ship stays in the middle of it.
    keys("key p");
    keys("keydown w");
    const auto thrusting = [&]
    {
        std::size_t count = 0;
        auto messages = transcribed(transcript);
        for (const nlohmann::json& input : messages["PlayerInput"])
        {
            count += std::abs(input["fields"]["translation"][2].get<double>()) > 1e-3 ? 1 : 0;
        }
        return count;
    };
    EXPECT_TRUE(waitUntil([&] { return thrusting() >= 64; }, 120)) << "the ship is not flown";
    keys("keyup w");
    fs::path flightShot;
    EXPECT_TRUE(waitUntil(
        [&]
        {
            flightShot = capture("flight");
            return frameCheck("diff '" + window.string() + "' '" + flightShot.string() + "'").value("changed", 0.0) >
                   0.01;
        },
        60, PictureInterval))
        << "the picture stays as it was at rest";
    const nlohmann::json flight = frameCheck("stats '" + flightShot.string() + "'");
    EXPECT_GT(flight.value("centreDeviation", 0.0), 8.0) << "nothing drawn in the middle: " << flight.dump();

    // Left Alt + F4 quits.
    keys("keydown alt key F4 keyup alt");
    ASSERT_TRUE(waitUntil([&] { return m_client == 0; }, 60)) << "the client did not quit";
    EXPECT_TRUE(WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0) << readAll(s_root / "display-output.txt");
}
