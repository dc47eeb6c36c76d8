// Sixteen shipped clients, headless, in one match on the dedicated server: every player stays to the end and meets
// every other, and the server's own use of the machine stays bounded.
#include "Client/Tests/ClientEndToEndFixture.h"

#include <set>

namespace
{
    class ClientCrowdMatchTest : public ClientEndToEndTest
    {
    };

    constexpr std::size_t C_PLAYERS = 16;

    // A process's processor time so far (user and system, in seconds) and its peak resident memory (in MiB).
    struct SProcessUse
    {
        double cpuSeconds = -1.0;
        double peakMiB = -1.0;
    };

    SProcessUse useOf(pid_t process)
    {
        SProcessUse use;
        const std::string stat = readAll("/proc/" + std::to_string(process) + "/stat");
        // The fields after the command's closing parenthesis: state is the 3rd field, utime the 14th, stime the 15th.
        const std::size_t close = stat.rfind(')');
        if (close != std::string::npos)
        {
            std::istringstream fields(stat.substr(close + 2));
            std::vector<std::string> words{std::istream_iterator<std::string>(fields),
                                           std::istream_iterator<std::string>()};
            if (words.size() > 12)
            {
                use.cpuSeconds = static_cast<double>(std::stoull(words[11]) + std::stoull(words[12])) /
                                 static_cast<double>(::sysconf(_SC_CLK_TCK));
            }
        }
        std::istringstream status(readAll("/proc/" + std::to_string(process) + "/status"));
        std::string line;
        while (std::getline(status, line))
        {
            if (line.rfind("VmHWM:", 0) == 0)
            {
                use.peakMiB = std::stod(line.substr(6)) / 1024.0;
            }
        }
        return use;
    }
} // namespace

// Sixteen players start at once, each in the smallest window at the suite's cheaper settings and four frames a
// second: each connects, spawns, powers up, flies forward a few seconds and quits by itself. The quit comes late
// enough in each player's own script (which counts its frames: half a second each at most, however slow the
// machine, so its 32 s are 64 frames or more) that every other player has joined by then. Each must stay to its
// own quit (exit 0, no lost connection), its client must have made every other player's ship, and the
// leaderboards sent to it must have named all sixteen; the server's processor time and peak memory stay within
// bounds.
// Outside CI (--gtest_also_run_disabled_tests): sixteen clients on a software rasteriser take about 650 MB each
// and several CPU-minutes together, more than the whole suite's budget.
TEST_F(ClientCrowdMatchTest, DISABLED_SixteenPlayersStayAndEachMeetsEveryOther)
{
    const std::uint16_t port = Orvane::Testing::freeLoopbackPort();
    const fs::path transcript = s_root / "crowd-transcript.json";
    std::error_code ignored;
    fs::remove(transcript, ignored);
    // The project's scenario without its raiders but with a match (an hour: longer than any run), whose
    // leaderboard goes to each newcomer.
    const fs::path world =
        scenario("Local", port,
                 {{"<StateScript ViewedActor=\"1\" GlobalState=\"2\"/>",
                   "<StateScript ViewedActor=\"1\" GlobalState=\"2\"/>"
                   "<Match WarmUp=\"10\" Length=\"3600\" Ending=\"8\" Respawn=\"8\"/>"}},
                 "Crowd");
    const pid_t server = spawn({ORVANE_SERVER_PROGRAM, "-scenario", world.string(), "-transcript",
                                transcript.string(), "-auth", "320", C_E2E_TOKEN},
                               environment(s_root / "none.txt"), s_root / "crowd-server-output.txt");
    ASSERT_NE(server, 0);
    const int slowdown = Orvane::Testing::C_SANITIZER_SLOWDOWN;
    ASSERT_TRUE(Orvane::Testing::waitForLoopbackPort(port, std::chrono::seconds(20 * slowdown)));

    // Space connects and spawns (as C_CONNECT_AND_SPAWN), P (0x19) powers the ship up, W (0x11) flies it forward for
    // a few seconds (five of the script: three or more of the game's, however slow the frames), and the player
    // quits at 32 s of its script.
    const fs::path script = s_root / "crowd-input.txt";
    std::ofstream(script) << presses("0x39", 0.5, 16.5, 1.0) << presses("0x19", 17.5, 17.5, 1.0)
                           << "18 key 0x11 down\n23 key 0x11 up\n32 close\n";
    std::vector<std::string> players;
    std::vector<fs::path> folders;
    std::vector<pid_t> clients(C_PLAYERS, 0);
    std::vector<int> codes(C_PLAYERS, -1);
    // A client a failed assertion left running goes with the test, and so does the server.
    struct SEnd
    {
        std::vector<pid_t>& clients;
        std::vector<int>& codes;
        pid_t server;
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
            if (::waitpid(server, nullptr, WNOHANG) == 0)
            {
                ::kill(server, SIGKILL);
                ::waitpid(server, nullptr, 0);
            }
        }
    } end{clients, codes, server};
    for (std::size_t i = 0; i < C_PLAYERS; ++i)
    {
        players.push_back("Crowd" + std::to_string(i + 1));
        const fs::path documents = s_root / ("Docs-" + players[i]);
        const fs::path folder = documents / "Orvane Studios/Korvessa";
        fs::remove_all(folder / "Logs", ignored);
        fs::create_directories(folder);
        // The suite's cheaper settings and its smallest window (the client takes none smaller), four frames a second.
        const std::string settings =
            replaced(readAll(user() / "UserClientConfig.xml"), "<FPSLimit>10</FPSLimit>", "<FPSLimit>4</FPSLimit>");
        std::ofstream(folder / "UserClientConfig.xml") << settings;
        folders.push_back(documents);
        std::vector<std::string> variables;
        for (const std::string& variable : environment(script))
        {
            if (variable.rfind("XDG_DOCUMENTS_DIR=", 0) != 0)
            {
                variables.push_back(variable);
            }
        }
        variables.push_back("XDG_DOCUMENTS_DIR=" + documents.string());
        // Sixteen rasterisers share the machine: each draws on its own thread.
        variables.push_back("LP_NUM_THREADS=0");
        clients[i] = spawn({ORVANE_CLIENT_PROGRAM, "-nolauncher", "-host", "127.0.0.1", "-port", std::to_string(port),
                            "-username", players[i], "-auth", "320", C_E2E_TOKEN},
                           variables, s_root / ("crowd-output-" + players[i] + ".txt"));
        ASSERT_NE(clients[i], 0);
    }
    const auto ended = [&](std::size_t player)
    {
        int status = 0;
        if (codes[player] == -1 && ::waitpid(clients[player], &status, WNOHANG) == clients[player])
        {
            codes[player] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return codes[player] != -1;
    };
    // The server's use is read while it runs: it ends by itself once its last player has left.
    SProcessUse use;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitFor(
        [&]
        {
            const SProcessUse now = useOf(server);
            if (now.cpuSeconds >= 0.0 && now.peakMiB >= 0.0)
            {
                use = now;
            }
            bool all = true;
            for (std::size_t i = 0; i < C_PLAYERS; ++i)
            {
                all = ended(i) && all;
            }
            return all;
        },
        1200 * slowdown))
        << "not every player quit";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::kill(server, SIGTERM);
    EXPECT_EQ(wait(server, 20), 0) << readAll(s_root / "crowd-server-output.txt");
    std::printf("%zu players: the clients ran %.1f s; the server used %.1f CPU-s, at most %.1f MiB\n", C_PLAYERS,
                seconds, use.cpuSeconds, use.peakMiB);

    std::vector<std::string> logs;
    for (std::size_t i = 0; i < C_PLAYERS; ++i)
    {
        logs.push_back(logOf(folders[i]));
        EXPECT_EQ(codes[i], 0) << players[i] << readAll(s_root / ("crowd-output-" + players[i] + ".txt")) << logs[i];
        EXPECT_TRUE(has(logs[i], "Client: exiting with code 0\n")) << players[i];
        EXPECT_FALSE(has(logs[i], "Client: socket is closed")) << players[i];
    }

    // Each player's peer and ship by the transcript, and the names the leaderboards sent to it held.
    const auto messages = transcribed(transcript);
    std::map<std::string, std::string> peerOf;
    for (const nlohmann::json& login : messages.count("Login") ? messages.at("Login") : std::vector<nlohmann::json>())
    {
        peerOf[login["fields"].value("userName", "")] = login.value("peer", "");
    }
    std::map<std::string, std::uint32_t> shipOf;
    std::map<std::string, std::set<std::string>> namesSentTo;
    for (const char* name : {"SetState", "Leaderboard"})
    {
        for (const nlohmann::json& message : messages.count(name) ? messages.at(name) : std::vector<nlohmann::json>())
        {
            if (message.value("direction", "") != "sent")
            {
                continue;
            }
            const std::string peer = message.value("peer", "");
            // The reader reads the bytes where they lie.
            const std::vector<std::uint8_t> bytes = fromHex(message.value("bytes", ""));
            CGameMessageReader reader(bytes);
            reader.readUInt16();
            if (std::string(name) == "SetState")
            {
                SSetStateMessage state;
                state.read(reader);
                if (state.state == 1 && shipOf.count(peer) == 0)
                {
                    shipOf[peer] = state.actorId;
                }
                continue;
            }
            SLeaderboardMessage board;
            board.read(reader);
            for (const SLeaderboardEntry& entry : board.entries)
            {
                namesSentTo[peer].insert(entry.name);
            }
        }
    }
    for (std::size_t i = 0; i < C_PLAYERS; ++i)
    {
        ASSERT_EQ(peerOf.count(players[i]), 1u) << players[i] << " never logged in";
        ASSERT_EQ(shipOf.count(peerOf[players[i]]), 1u) << players[i] << " never got a ship";
    }
    for (std::size_t i = 0; i < C_PLAYERS; ++i)
    {
        const std::string& peer = peerOf[players[i]];
        for (std::size_t other = 0; other < C_PLAYERS; ++other)
        {
            EXPECT_EQ(namesSentTo[peer].count(players[other]), 1u) << players[i] << "'s leaderboards never named "
                                                                   << players[other];
            if (other != i)
            {
                const std::string made =
                    "Client: creating actor ID " + std::to_string(shipOf[peerOf[players[other]]]) + " class ";
                EXPECT_TRUE(has(logs[i], made)) << players[i] << " never made " << players[other] << "'s ship";
            }
        }
    }

    // The server's share: less than half a core while sixteen players play (its ticks and their updates), and its
    // memory the world's and the players' queues (66 MiB measured with sixteen).
    EXPECT_LT(use.cpuSeconds, 0.5 * seconds);
    EXPECT_LT(use.peakMiB, 128.0);
}
