// The client program as a player starts it: its own process, headless or on a private X server, in a folder laid
// out as the installed game (the program's folder beside "Dev" and "Engine"), a user folder of its own with
// certificates made by the project's script, and an input script or the X server's keys played as a player's.
#include "Client/Tests/ClientEndToEndFixture.h"

// The local play of run.sh: the client hosts the server in its process, starts into its main menu once the
// server is ready, and leaves with 0 when the player closes the window; the token is blanked everywhere.
// The script waits for the main menu, however long the start-up takes, then the player only moves the mouse and
// closes the window: a released key or button on the main menu connects, and whether that login's answer or the
// close came first would decide the run by the machine's load.
TEST_F(ClientEndToEndTest, TheHostedServerStartsAndClosingTheWindowEndsTheRunWithZero)
{
    drawOnlyWhatTheLogNeeds(2);
    rasteriseOnOneThread();
    const std::uint16_t port = Orvane::Testing::freeLoopbackPort();
    const fs::path transcript = s_root / "transcript.json";
    const SRun run = ClientEndToEndTest::run(
        {"-server", "-scenario", scenario("EndToEnd", port).string(), "-transcript", transcript.string(), "-nolauncher",
         "-host", "127.0.0.1", "-port", std::to_string(port), "-username", "Tester", "-auth", "320", C_E2E_TOKEN},
        "0 wait Menu 600\n0.5 move 10 -5\n0.75 move -4 2\n1 close\n");
    EXPECT_TRUE(has(run.log, "Client: server ready, joining main menu..\n")) << run.log;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.log.find("Client $User path: '" + user().string() + "'"), std::string::npos);
    EXPECT_EQ(run.log.find("Client: this version has no launcher"), std::string::npos);
    EXPECT_NE(run.log.find("Server thread: Exiting..\n"), std::string::npos);
    EXPECT_NE(run.log.find("Client: exiting with code 0\n"), std::string::npos);
    EXPECT_EQ(run.log.find("Connecting to server.."), std::string::npos) << run.log;
    for (const std::string& text : {run.log, run.output, fs::exists(transcript) ? readAll(transcript) : std::string()})
    {
        EXPECT_EQ(text.find(C_E2E_TOKEN), std::string::npos);
    }
}

// Scripted failures end the run with a code that says so and the log says why; "-dedicated" alone runs nothing and
// returns 0.
TEST_F(ClientEndToEndTest, AFailedLocalServerEndsNonZeroAndDedicatedAloneRunsNothing)
{
    drawOnlyWhatTheLogNeeds(2);
    rasteriseOnOneThread();
    const std::uint16_t port = Orvane::Testing::freeLoopbackPort();
    const SRun failed = run({"-server", "-scenario", scenario("ReadyFail", port).string(), "-nolauncher", "-host",
                             "127.0.0.1", "-username", "Tester", "-auth", "320", C_E2E_TOKEN},
                            "20 close\n");
    EXPECT_EQ(failed.exitCode, 1) << failed.output << failed.log;
    EXPECT_NE(failed.log.find("Client: server error, failed to connect\n"), std::string::npos) << failed.log;
    // The hosted server says why in the client's log.
    EXPECT_NE(failed.log.find("Server: cannot start: the scenario asks for the ready byte 2\n"), std::string::npos)
        << failed.log;
    EXPECT_EQ(failed.log.find(C_E2E_TOKEN), std::string::npos);

    const SRun dedicated = run({"-dedicated"}, "");
    EXPECT_EQ(dedicated.exitCode, 0) << dedicated.output << dedicated.log;
    EXPECT_EQ(dedicated.log.find("Initializing IGame"), std::string::npos);
    EXPECT_EQ(dedicated.log.find("Server thread"), std::string::npos);
    EXPECT_NE(dedicated.log.find("Client: exiting with code 0\n"), std::string::npos);
}

// An input script that cannot be played (here a message whose lParam would be a pointer) ends the program at once
// with its line named on stderr, instead of a headless run that plays nothing and waits for input for ever; one
// whose wait for a state runs out (here the game, in the main menu) ends the run with 1 and says why.
TEST_F(ClientEndToEndTest, ARefusedInputScriptEndsTheProgramAtOnceAndAWaitThatRunsOutEndsTheRunWithOne)
{
    drawOnlyWhatTheLogNeeds(2);
    rasteriseOnOneThread();
    const SRun stuck = run({"-nolauncher", "-host", "127.0.0.1", "-username", "Tester", "-auth", "320", C_E2E_TOKEN},
                           "0 wait Menu 600\n0 wait Ingame 0.5\n", ORVANE_CLIENT_PROGRAM, "", 120);
    EXPECT_EQ(stuck.exitCode, 1) << stuck.output << stuck.log;
    const std::string why = "the program was not in the state 'Ingame' within 0.5 s";
    EXPECT_TRUE(has(stuck.output, "ORVANE_INPUT_SCRIPT: " + why + "; the script stops and closes the window\n"))
        << stuck.output;
    // Stopped in the main menu, where the run would otherwise have ended with 0.
    const std::size_t menu = stuck.log.find("Changed client state to: 1\n");
    const std::size_t stopped = stuck.log.find("Client: the input script stopped: " + why + "\n");
    ASSERT_NE(menu, std::string::npos) << stuck.log;
    EXPECT_NE(stopped, std::string::npos) << stuck.log;
    EXPECT_LT(menu, stopped);
    EXPECT_TRUE(has(stuck.log, "Client: exiting with code 1\n"));

    const SRun refused = run({"-nolauncher", "-host", "127.0.0.1", "-username", "Tester", "-auth", "320", C_E2E_TOKEN},
                             "0.5 key 0x39 down\n1 post 0x46 0 4096\n", ORVANE_CLIENT_PROGRAM, "", 120);
    EXPECT_EQ(refused.exitCode, 1) << refused.output << refused.log;
    EXPECT_TRUE(has(refused.output, "ORVANE_INPUT_SCRIPT: '" + (s_root / "input.txt").string() +
                                        "' line 2: the message carries a pointer; the program ends\n"))
        << refused.output;
    EXPECT_FALSE(has(refused.log, "Client: server ready")) << refused.log;
}

// A partial login opens the login dialog, and leaving it ends the run with 0 before the engine main and
// without the server "-server" asked for; a program file without its product version stops with 1 after
// saying so, before the command line is read.
TEST_F(ClientEndToEndTest, LeavingTheLoginDialogAndAMissingProductVersionEndBeforeTheEngineMain)
{
    const SRun left = run({"-server", "-host", "127.0.0.1", "-username", "Tester"}, "0.1 close\n");
    EXPECT_EQ(left.exitCode, 0) << left.output << left.log;
    EXPECT_EQ(left.log.find("Initializing IGame"), std::string::npos);
    EXPECT_EQ(left.log.find("Server thread"), std::string::npos);
    EXPECT_NE(left.log.find("Client: exiting with code 0\n"), std::string::npos) << left.log;

    const fs::path unversioned = s_root / "Client/Korvessa-unversioned";
    const std::string strip = std::string("objcopy --remove-section=.note.orvane.version '") + ORVANE_CLIENT_PROGRAM +
                              "' '" + unversioned.string() + "'";
    ASSERT_EQ(std::system(strip.c_str()), 0);
    const SRun stopped = run({"-nolauncher", "-host", "127.0.0.1", "-username", "Tester", "-auth", "320", C_E2E_TOKEN},
                             "", unversioned.string());
    EXPECT_EQ(stopped.exitCode, 1) << stopped.output << stopped.log;
    EXPECT_NE(stopped.log.find("Failed to get product version from application file\n"), std::string::npos)
        << stopped.log;
    // The report box's text, logged as it is shown.
    EXPECT_NE(stopped.log.find("Failed to retrieve product version from application file"), std::string::npos);
    EXPECT_EQ(stopped.log.find("Initializing IGame"), std::string::npos);
}


// The whole road against the dedicated server program: the client logs in over TLS with the certificate checked
// against the trust store the project's script made, gets the world's actors, enters the game on its own ship,
// powers it up and flies and turns it by its input of every tick, takes the server's corrections, records, and
// quits with 0, all by the shipped headless demo; a second run plays
// the recording back from the main menu, the file named by its path with a blank in it.
// The demo runs as the shipped program does on its first start: at the settings it chooses on a software
// rasteriser, llvmpipe with LLVM's optimisation passes (ctest skips them for speed) and without its shader cache,
// and the engine's cache empty, so every shader of the menu, the spawn, the atmosphere's tables and sky, the
// fight with its shots and explosion, and the flight compiles optimised in this run. The planet's full table is
// drawn at the preview's sizes: the same passes and programs, where its shipped size would cost some 150 CPU-s
// more.
namespace
{
    // A suite of its own: the longest of the roads, so that it runs beside the program's other runs instead of
    // after them.
    class ClientRoadTest : public ClientEndToEndTest
    {
    protected:
        // At most two frames a second. The client fires a shot when it reads the server's message, so a frame
        // draws every shot fired since the frame before at the guns, one over the other, and the fight's picture
        // is as bright as the frame is long: four shots a gun (half a second at eight a second) light the lower
        // middle as its check asks, one or two (ten frames a second, on a fast machine) hardly show. Capped
        // there, every machine draws the fight as a slow one does, and the demo, whose clock a frame moves on by
        // half a second at most, plays in real time: a machine that draws faster would draw up to five times the
        // frames for the same demo.
        static void SetUpTestSuite()
        {
            ClientEndToEndTest::SetUpTestSuite();
            writeSettings(true, "", 2);
            s_temp = ownTemp();
        }
    };

    // LLVM's optimisation on and Mesa's shader cache off while it lives; this process's variables back after it.
    struct SOptimisedShaders
    {
        SOptimisedShaders()
        {
            for (auto& [name, value] : m_kept)
            {
                const char* current = std::getenv(name);
                value = current != nullptr ? std::optional<std::string>(current) : std::nullopt;
            }
            ::unsetenv("GALLIVM_PERF");
            ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        }
        ~SOptimisedShaders()
        {
            for (const auto& [name, value] : m_kept)
            {
                value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
            }
        }
        SOptimisedShaders(const SOptimisedShaders&) = delete;
        SOptimisedShaders& operator=(const SOptimisedShaders&) = delete;
        std::pair<const char*, std::optional<std::string>> m_kept[2] = {{"GALLIVM_PERF", {}},
                                                                        {"MESA_SHADER_CACHE_DISABLE", {}}};
    };
} // namespace

TEST_F(ClientRoadTest, TheRoadAgainstTheDedicatedServerAndItsRecordingPlayedBack)
{
    const std::uint16_t port = Orvane::Testing::freeLoopbackPort();
    const fs::path transcript = s_root / "road-transcript.json";
    const fs::path replay = user() / "replay.bin";
    const fs::path shots = user() / "Screenshots";
    std::error_code ignored;
    fs::remove(replay, ignored);
    fs::remove_all(shots, ignored);
    const pid_t server = spawn({ORVANE_SERVER_PROGRAM, "-scenario", scenario("Local", port).string(), "-transcript",
                                transcript.string(), "-auth", "320", C_E2E_TOKEN},
                               environment(s_root / "none.txt"), s_root / "server-output.txt");
    ASSERT_NE(server, 0);
    EXPECT_TRUE(
        Orvane::Testing::waitForLoopbackPort(port, std::chrono::seconds(20 * Orvane::Testing::C_SANITIZER_SLOWDOWN)))
        << readAll(s_root / "server-output.txt");
    // The headless demo run.sh plays: it connects, spawns, powers up, flies and turns, records, and quits.
    const SStartedRun demo = [&]
    {
        const SOptimisedShaders optimised;
        return start({"-nolauncher", "-host", "127.0.0.1", "-port", std::to_string(port), "-username", "Tester",
                      "-auth", "320", C_E2E_TOKEN},
                     readAll(fs::path(ORVANE_SOURCE_DIR) / "scripts/demo-input.txt"));
    }();
    const SChildGuard demoGuard{demo.child};
    // The recording is played back while the demo ends and its checks run: once the recording has stopped and
    // the demo's process no longer holds the replay file open.
    const auto recorded = [&]
    {
        if (!has(logOf(defaultDocuments()), "Stopping recording\n"))
        {
            return false;
        }
        std::error_code none;
        const fs::path file = fs::weakly_canonical(replay, none);
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(demo.child) + "/fd", none))
        {
            std::error_code ignored;
            if (fs::read_symlink(entry.path(), ignored) == file)
            {
                return false;
            }
        }
        return true;
    };
    const auto ceiling =
        std::chrono::steady_clock::now() + std::chrono::seconds(900 * Orvane::Testing::C_SANITIZER_SLOWDOWN);
    while (!recorded() && !ended(demo) && std::chrono::steady_clock::now() < ceiling)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // The playback ends the run by itself once the recording's last message has played, however long the
    // machine takes to draw the frames. Only its log is judged: it goes without the galaxy, and its messages play
    // by the recording's clock, which a frame moves on by the time it took, so it draws a frame a second, half the
    // frames of the road's cap for the same messages, on one rasteriser thread, with the shaders compiled as
    // ctest compiles them, at the cheaper settings: their lighting quality is the road's, so it reads the
    // atmosphere tables the road stored. It has a documents folder of its own, the demo's logs and settings in
    // the other; the galaxy goes from the data folder's configuration, which the demo read when it started.
    const fs::path playbackDocuments = s_root / "Playback";
    SStartedRun playing;
    if (fs::exists(replay))
    {
        leaveOutTheGalaxy();
        rasteriseOnOneThread();
        writeSettings(false, "", 1, user(playbackDocuments));
        playing = start({"-nolauncher", "-host", "127.0.0.1", "-username", "Tester", "-auth", "320", C_E2E_TOKEN,
                         "-replay", replay.string()},
                        "", ORVANE_CLIENT_PROGRAM, "", playbackDocuments);
    }
    const SChildGuard playbackGuard{playing.child};
    const SRun road = finish(demo);
    ::kill(server, SIGTERM);
    EXPECT_EQ(wait(server, 20), 0) << readAll(s_root / "server-output.txt");
    EXPECT_EQ(road.exitCode, 0) << road.output << road.log;
    for (const char* line : {"Client: logging in as 'Tester' to 127.0.0.1\n", "Changed client state to: 4\n",
                             "Client: creating actor ID 3 class 0 team 2\n", "Changed client state to: 5\n",
                             "Setting controlled player actor ID: 4\n", "Starting recording\n", "Stopping recording\n",
                             "Client: exiting with code 0\n"})
    {
        EXPECT_TRUE(has(road.log, line)) << line;
    }
    auto messages = transcribed(transcript);
    ASSERT_EQ(messages.count("Login"), 1u);
    const nlohmann::json& login = messages.at("Login")[0]["fields"];
    EXPECT_EQ(login["authId"], 320);
    EXPECT_EQ(login["accountMatched"], true);
    // The fight: the held trigger reaches the server, whose guns fire for the ship (message 32, the hardpoints
    // and seeds the client fires with), its hits come back as hit feedback, and the fighter ahead, its hull
    // gone, dies (the positional Death, whose effects the client plays) and leaves the world.
    const auto sent = [&](const char* name)
    {
        std::vector<nlohmann::json> found;
        for (const nlohmann::json& message : messages[name])
        {
            if (message.value("direction", "") == "sent")
            {
                found.push_back(message);
            }
        }
        return found;
    };
    std::size_t ownShots = 0;
    for (const nlohmann::json& message : sent("ComponentEvent"))
    {
        const std::vector<std::uint8_t> bytes = fromHex(message["bytes"].get<std::string>());
        CGameMessageReader reader(bytes);
        reader.readUInt16();
        SComponentEventMessage shots;
        shots.read(reader);
        for (const SComponentEventRecord& record : shots.records)
        {
            ownShots += record.actorId == 4 ? record.hardpoints.size() : 0;
        }
    }
    EXPECT_GE(ownShots, 20u);
    // The hits on the fighter that the server reports to the shooter take its shield and then its hull of 400.
    float damage = 0.0f;
    for (const nlohmann::json& message : sent("GameEvent"))
    {
        const std::vector<std::uint8_t> bytes = fromHex(message["bytes"].get<std::string>());
        CGameMessageReader reader(bytes);
        reader.readUInt16();
        SGameEventMessage event;
        event.read(reader);
        if (event.actorId == 3 && event.eventTag == CNameTag("HitFeedback").getID() && event.payload.size() >= 5)
        {
            CGameMessageReader payload(event.payload);
            payload.readUInt8();
            damage += payload.readFloat();
        }
    }
    EXPECT_GE(damage, 400.0f) << "the hits reported do not add up to the fighter's hull";
    // Then the player ejects ("Suicide" sends the command "Death"): its ship dies as the fighter did and goes,
    // the spawn menu comes back, and the spawn request makes a new ship.
    std::size_t ejections = 0;
    for (const nlohmann::json& message : messages["GameEvent"])
    {
        ejections += message.value("direction", "") != "sent" &&
                     message["fields"].value("eventTag", 0u) == CNameTag("Death").getID();
    }
    EXPECT_EQ(ejections, 1u);
    const std::vector<nlohmann::json> deaths = sent("PositionalEvent");
    ASSERT_EQ(deaths.size(), 2u) << "the fighter ahead or the ejecting player's ship was not destroyed";
    for (std::size_t i = 0; i < deaths.size(); ++i)
    {
        const std::vector<std::uint8_t> bytes = fromHex(deaths[i]["bytes"].get<std::string>());
        CGameMessageReader reader(bytes);
        reader.readUInt16();
        SPositionalEventMessage death;
        death.read(reader);
        EXPECT_EQ(death.actorId, i == 0 ? 3 : 4);
    }
    ASSERT_EQ(sent("DeleteActor").size(), 2u);
    const std::size_t ejected = road.log.find("Stopping recording\n");
    ASSERT_NE(ejected, std::string::npos);
    const std::size_t menu = road.log.find("Changed client state to: 4\n", ejected);
    ASSERT_NE(menu, std::string::npos) << "not back in the spawn menu after the ejection";
    EXPECT_NE(road.log.find("Setting controlled player actor ID: 4\n", menu), std::string::npos)
        << "no new ship after the ejection";
    // The world's four actors and the player's two ships; a second of flight is 64 ticks of input.
    EXPECT_EQ(messages.count("CreateActor") ? messages.at("CreateActor").size() : 0u, 6u);
    EXPECT_GE(messages.count("PlayerInput") ? messages.at("PlayerInput").size() : 0u, 64u);
    EXPECT_GE(messages.count("PlayerStateCorrection") ? messages.at("PlayerStateCorrection").size() : 0u, 1u);
    // Powered up, the ship is steered and moves: thrust and turn reach the server, and its corrections show
    // the ship away from its spawn point and turned.
    std::size_t thrusting = 0;
    std::size_t turning = 0;
    for (const nlohmann::json& input : messages["PlayerInput"])
    {
        const auto any = [](const nlohmann::json& v, double least)
        { return std::abs(v[0].get<double>()) + std::abs(v[1].get<double>()) + std::abs(v[2].get<double>()) > least; };
        // A fighter's torque is about a thousandth of its thrust (its inertia is that small).
        thrusting += any(input["fields"]["translation"], 1e-3) ? 1 : 0;
        turning += any(input["fields"]["rotation"], 1e-7) ? 1 : 0;
    }
    EXPECT_GE(thrusting, 32u);
    EXPECT_GE(turning, 8u);
    ASSERT_FALSE(messages["PlayerStateCorrection"].empty());
    const auto correction = [](const nlohmann::json& message)
    {
        const std::vector<std::uint8_t> bytes = fromHex(message["bytes"].get<std::string>());
        CGameMessageReader reader(bytes);
        reader.readUInt16();
        SPlayerStateCorrectionMessage state;
        state.read(reader);
        return state;
    };
    // The first ship's flight: its corrections before its death (the second ship rests at the spawn point).
    const std::int64_t ejectedAt = deaths[1]["tick"].get<std::int64_t>();
    const nlohmann::json* lastFlown = &messages["PlayerStateCorrection"].front();
    for (const nlohmann::json& message : messages["PlayerStateCorrection"])
    {
        lastFlown = message["tick"].get<std::int64_t>() < ejectedAt ? &message : lastFlown;
    }
    const SPlayerStateCorrectionMessage first = correction(messages["PlayerStateCorrection"].front());
    const SPlayerStateCorrectionMessage last = correction(*lastFlown);
    // At rest it stays exactly where it spawned; how far it gets depends on the frames W is held, fifteen or more
    // in the demo (about 4.5 m on two loaded cores, where thirteen flew 3.3-3.8 m).
    EXPECT_GT(first.position.distance(last.position), 1.0) << "thrust in " << thrusting << " ticks of input";
    // The nose is the rotation's third row.
    const double noseTurn = first.rotation[6] * last.rotation[6] + first.rotation[7] * last.rotation[7] +
                            first.rotation[8] * last.rotation[8];
    EXPECT_LT(noseTurn, std::cos(0.2)) << "the nose turned less than 0.2 rad";
    for (const std::string& text : {road.log, road.output, readAll(transcript)})
    {
        EXPECT_FALSE(has(text, C_E2E_TOKEN));
    }
    // The fight as the player sees it from behind the ship (F2). The guns sit one on each side of the ship's axis,
    // which projects onto the frame's vertical centre line, and their shots fly from the ship at the bottom of the
    // frame toward the fighter ahead, above it: while the trigger is held the lower middle of the frame turns warm
    // on both sides of that line, where before the trigger nothing did. The best of the pictures taken while the
    // trigger is held counts: the first shots come a frame or two after the press, later on a busy machine. Each
    // draws the shots of half a second or more (the suite's frame cap).
    // The pictures: 0 the cockpit's view before the fight, 1 the view from behind before the trigger, 2 to 13 while
    // it is held, 14 after it, 15 and 16 the cockpit's view while it is held again, 17 in flight (the demo presses F12
    // again only once the last picture is written, so no stalled frame folds two presses into one picture).
    const auto picture = [&](std::size_t number) { return shots / ("screenshot" + std::to_string(number) + ".png"); };
    const fs::path calm = picture(1);
    ASSERT_TRUE(fs::exists(calm)) << road.log;
    std::size_t leftShots = 0;
    std::size_t rightShots = 0;
    std::vector<std::string> firingChecks;
    for (std::size_t number = 2; number <= 13; ++number)
    {
        const fs::path firing = picture(number);
        ASSERT_TRUE(fs::exists(firing)) << road.log;
        firingChecks.push_back("warmer '" + calm.string() + "' '" + firing.string() + "' 0.3 0.5 0.7 1");
    }
    for (const nlohmann::json& warmer : frameChecks(firingChecks))
    {
        const std::size_t left = warmer.value("left", 0u);
        const std::size_t right = warmer.value("right", 0u);
        if (std::min(left, right) > std::min(leftShots, rightShots))
        {
            leftShots = left;
            rightShots = right;
        }
    }
    EXPECT_GE(std::min(leftShots, rightShots), 300u)
        << "no shots between the guns and the crosshair: " << leftShots << " and " << rightShots << " pixels";
    // The fighter's end as the player sees it, at its place under the crosshair (a box of 45 x 41 pixels), against
    // the picture before the trigger: a picture soon after the client was told of the fighter's destruction shows
    // its fireball's flare there, yellow-white pixels that the orange shots never reach (through the box, where
    // nothing is left to hit, they pass as lines as wide as a fireball when the frames are slow); six pictures
    // later (three seconds or more, when the fight's pictures reach that far) it has burnt out. The log's lines say
    // which pictures came after the kill's text. The fireball spawns a frame or two after the text and flares for
    // about half a second, so the first three pictures after the text are looked at, the brightest flare counts.
    const std::size_t fighterGone = road.log.find("Text notification: 'Tester destroyed Fighter'\n");
    ASSERT_NE(fighterGone, std::string::npos) << road.log;
    // The fight's pictures from behind are 2 to 14: one after another while the trigger is held (a press of F12
    // and its release take a frame each), and one after it.
    std::vector<std::size_t> after;
    for (std::size_t at = road.log.find("Recording screenshot ", fighterGone); at != std::string::npos && after.size() < 3;
         at = road.log.find("Recording screenshot ", at + 1))
    {
        const std::size_t number = std::stoul(road.log.substr(at + std::strlen("Recording screenshot ")));
        if (number >= 2u && number <= 14u)
        {
            after.push_back(number);
        }
    }
    ASSERT_FALSE(after.empty()) << "no picture of the fight after the fighter's death\n" << road.log;
    const auto glowAt = [&](std::size_t number)
    { return "glow '" + calm.string() + "' '" + picture(number).string() + "' 0.465 0.39 0.535 0.475"; };
    std::size_t flare = 0;
    std::size_t fireball = 0;
    std::size_t brightest = after.front();
    std::vector<std::string> glowChecks;
    for (std::size_t number : after)
    {
        glowChecks.push_back(glowAt(number));
    }
    const std::vector<nlohmann::json> glows = frameChecks(glowChecks);
    for (std::size_t i = 0; i < after.size(); ++i)
    {
        const nlohmann::json& glow = glows[i];
        if (glow.value("hot", 0u) > flare)
        {
            flare = glow.value("hot", 0u);
            fireball = glow.value("count", 0u);
            brightest = after[i];
        }
    }
    EXPECT_GE(flare, 10u) << "no explosion in screenshot" << after.front() << " or the two after it";
    // It swells after its flare: the larger of the two pictures is its size; six pictures on it has burnt out.
    glowChecks.clear();
    for (std::size_t number : {brightest + 1, brightest + 6})
    {
        if (number <= 14u)
        {
            glowChecks.push_back(glowAt(number));
        }
    }
    const std::vector<nlohmann::json> later = glowChecks.empty() ? std::vector<nlohmann::json>() : frameChecks(glowChecks);
    if (brightest + 1 <= 14u)
    {
        fireball = std::max<std::size_t>(fireball, later[0].value("count", 0u));
    }
    if (brightest + 6 <= 14u)
    {
        const nlohmann::json& later6 = later[1];
        EXPECT_LT(later6.value("count", 0u), fireball / 2) << "the explosion did not burn out: " << later6.dump();
        EXPECT_EQ(later6.value("hot", 0u), 0u) << later6.dump();
    }
    // The shots as the pilot sees them from the cockpit (F1), against the cockpit's picture before the fight: none
    // that passes a few metres from the eye, fired from the guns beside the cockpit, lays a band of light across
    // the view (the lower third, the instrument panel and the sky over it, stays as it was), where the pictures
    // while the trigger was held showed one in about every other frame. (At the road's few frames a second a shot
    // is drawn near the guns in the frame it is fired and some hundreds of metres out, a few pixels from the
    // crosshair, in the next; the weapons' draw tests show the streaks the cockpit sees between.)
    const fs::path cockpit = picture(0);
    ASSERT_TRUE(fs::exists(cockpit)) << road.log;
    // The cockpit as the powered-up pilot sees it: on the instrument panel below the view, either side of the
    // radar, the left screen glows green and the right one amber (boxes under the HUD's lines of text), and ahead,
    // between the canopy's posts and above the panel, space is seen (the box left of the crosshair is dark sky).
    for (std::size_t number : {15u, 16u, 17u})
    {
        ASSERT_TRUE(fs::exists(picture(number))) << road.log;
    }
    // One run of the checker for all of them: the three boxes of the cockpit, the shots' bands in screenshots 15
    // and 16, and the demo's F12 in flight.
    const std::string screen = "box '" + cockpit.string() + "' ";
    std::vector<std::string> checks = {screen + "0.172 0.833 0.328 0.927", screen + "0.672 0.833 0.828 0.927",
                                       screen + "0.35 0.35 0.45 0.6"};
    for (std::size_t number : {15u, 16u})
    {
        checks.push_back("warmer '" + cockpit.string() + "' '" + picture(number).string() + "' 0 0.67 1 1");
    }
    checks.push_back("stats '" + picture(17).string() + "'");
    const std::vector<nlohmann::json> figures = frameChecks(checks);
    ASSERT_EQ(figures.size(), checks.size());
    const nlohmann::json& left = figures[0];
    const nlohmann::json& right = figures[1];
    for (const nlohmann::json* glow : {&left, &right})
    {
        EXPECT_GT(glow->value("mean", 0.0), 60.0) << "a screen of the cockpit does not glow: " << glow->dump();
    }
    const auto rgb = [](const nlohmann::json& box, int channel)
    { return box.contains("rgb") ? box["rgb"][channel].get<double>() : 0.0; };
    EXPECT_GT(rgb(left, 1), rgb(left, 0) + 30.0) << left.dump();
    EXPECT_GT(rgb(right, 0), rgb(right, 2) + 40.0) << right.dump();
    const nlohmann::json& ahead = figures[2];
    EXPECT_GT(ahead.value("dark", 0.0), 0.8) << "the cockpit blocks the view ahead: " << ahead.dump();
    for (std::size_t i = 0; i < 2; ++i)
    {
        const nlohmann::json& band = figures[3 + i];
        EXPECT_LT(band.value("share", 1.0), 0.02) << "the shots light the cockpit's view in screenshot" << 15 + i
                                                  << ": " << band.dump();
    }
    // The demo's F12 in flight: the window's picture, at its size, drawn (not the black of an empty frame).
    const nlohmann::json& shot = figures[5];
    EXPECT_EQ(shot.value("width", 0), 640);
    EXPECT_EQ(shot.value("height", 0), 480);
    EXPECT_GT(shot.value("lit", 0.0), 0.01) << shot.dump();
    EXPECT_GT(shot.value("colours", 0), 16) << shot.dump();
    ASSERT_TRUE(fs::exists(replay));
    ASSERT_NE(playing.child, 0) << "the playback did not start";

    const SRun playback = finish(playing);
    EXPECT_EQ(playback.exitCode, 0) << playback.output << playback.log;
    // The recording's first picture shows the player's ship, watched; its states follow to the file's end.
    const std::vector<std::string> shown = {"Setting viewed player actor ID: 4\n", "Changed client state to: 6\n",
                                            "Playing replay '" + replay.string() + "'\n", "Replay: event 25\n",
                                            "Reached end of replay file\n",
                                            "Client: the replay has ended, exiting application..\n"};
    for (const std::string& line : shown)
    {
        EXPECT_TRUE(has(playback.log, line)) << line << playback.log;
    }
}

// The runs that end on the server's side end with 3 and say why: a refused login (the server's own text), a server
// whose certificate another authority signed, and a connection the server resets in the spawn menu.
TEST_F(ClientEndToEndTest, ARefusedLoginAForeignCertificateAndALostConnectionEndWithThree)
{
    drawOnlyWhatTheLogNeeds(2);
    rasteriseOnOneThread();
    const fs::path foreignUser = s_root / "Foreign/User";
    const std::string make = std::string(ORVANE_SOURCE_DIR) + "/scripts/make-local-certs.sh '" + foreignUser.string() +
                             "' '" + (s_root / "Foreign/Dev").string() + "' >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::uint16_t port = Orvane::Testing::freeLoopbackPort();
    const struct
    {
        fs::path scenario;
        std::vector<std::string> said;
    } cases[] = {
        // The server says why before it closes: the client shows its text.
        {scenario("LoginRefused", port),
         {"Korvessa Error", "Korvessa server disconnected the client with the following error:\n\nLogin refused"}},
        {scenario("Local", port,
                  {{"$User/Certificates/server.pem", (foreignUser / "Certificates/server.pem").string()},
                   {"$User/Certificates/server.key", (foreignUser / "Certificates/server.key").string()}},
                  "Foreign"),
         {"Korvessa Error", "Cannot complete handshake: Cannot initialize security context: 80090325 (The certificate "
                            "chain was issued by an authority that is not trusted)"}},
        // Lost in the spawn menu; on a machine slow enough to be still logging in, it is a failed connection.
        {scenario("Local", port,
                  {{"</Scenario>", "<Faults><Disconnect After=\"1\" Mode=\"Reset\"/></Faults></Scenario>"}}, "Reset"),
         {}},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.scenario.string());
        const SRun ended = run({"-server", "-scenario", item.scenario.string(), "-nolauncher", "-host", "127.0.0.1",
                                "-port", std::to_string(port), "-username", "Tester", "-auth", "320", C_E2E_TOKEN},
                               C_CONNECT_SCRIPT);
        EXPECT_EQ(ended.exitCode, 3) << ended.output << ended.log;
        std::vector<std::string> said = item.said;
        if (said.empty())
        {
            said.push_back(has(ended.log, "Changed client state to: 4\n") ? "Connection lost.."
                                                                          : "Failed to connect to server..");
        }
        for (const std::string& text : said)
        {
            EXPECT_TRUE(has(ended.output, text)) << text << "\n" << ended.output;
        }
        EXPECT_TRUE(has(ended.log, "Client: exiting with code 3\n"));
        EXPECT_FALSE(has(ended.log, C_E2E_TOKEN));
    }
}

// Without "-nolauncher" the launcher opens before the engine: leaving it ends the run with 0 and still saves its
// settings, here with the values a refused "LAUNCH GAME" copied; an accepted one saves them and starts the run.
TEST_F(ClientEndToEndTest, TheLauncherSavesItsSettingsAndOnlyLaunchGameStartsTheRun)
{
    drawOnlyWhatTheLogNeeds(2);
    rasteriseOnOneThread();
    const fs::path config = user() / "UserClientConfig.xml";
    const std::string before = readAll(config);
    const std::vector<std::string> login = {"-host", "127.0.0.1", "-username", "Tester", "-auth", "320", C_E2E_TOKEN};
    const SRun left = run(login, "", ORVANE_CLIENT_PROGRAM, "set 1014 Xy\nset 1028 2\npress 1005\nclose\n");
    EXPECT_EQ(left.exitCode, 0) << left.output << left.log;
    EXPECT_TRUE(has(left.output, "User name must be at least 3 characters long")) << left.output;
    EXPECT_FALSE(has(left.log, "Initializing IGame"));
    EXPECT_TRUE(has(left.log, "Client: exiting with code 0\n")) << left.log;
    EXPECT_TRUE(has(readAll(config), "<Radar>2</Radar>")) << readAll(config);

    // The window closes half a second after the main menu shows, however long the start-up takes: a close before
    // the local server is ready would end the run as a failed start (1).
    // The launcher saves the quality its list shows, whose settings' hash would empty the engine cache the other
    // runs share, and with it the atmosphere table they read: the launched run has a cache of its own. The list's
    // lowest quality keeps its frames cheap.
    struct SOwnCache
    {
        fs::path shared = s_temp;
        SOwnCache() { s_temp = firstStartTemp(); }
        ~SOwnCache() { s_temp = shared; }
    } ownCache;
    const SRun launched =
        run(login, "0 wait Menu 600\n0.5 close\n", ORVANE_CLIENT_PROGRAM,
            "set 1014 Tester\nset 1028 0\nset 1013 0\npress 1005\n");
    EXPECT_TRUE(has(launched.log, "Client: server ready, joining main menu..\n")) << launched.log;
    EXPECT_EQ(launched.exitCode, 0) << launched.output << launched.log;
    EXPECT_TRUE(has(launched.log, "Client: exiting with code 0\n"));
    EXPECT_TRUE(has(launched.log, "Initializing IGame")) << launched.log;
    const std::string saved = readAll(config);
    EXPECT_TRUE(has(saved, "<Radar>0</Radar>")) << saved;
    EXPECT_TRUE(has(saved, "<Quality>0</Quality>")) << saved;
    // The stored window size matched no mode of the display and stays.
    EXPECT_TRUE(has(saved, "<Width>640</Width>")) << saved;
    std::ofstream(config) << before;
}

namespace
{
    // How many lines of the transcript carry that message name (the server flushes each line).
    std::size_t transcribedCount(const fs::path& path, const std::string& name)
    {
        const std::string text = readAll(path);
        const std::string needle = "\"name\":\"" + name + "\"";
        std::size_t count = 0;
        for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        {
            ++count;
        }
        return count;
    }
} // namespace

namespace
{
    // A start into the game draws the full atmosphere table of the world's planet at its shipped size, a minute or
    // more of llvmpipe on a small machine, and stores it in the engine's cache ($Temp/Korvessa/Cache, sharedTemp)
    // for the starts after it.
    // The display road, which judges the shipped picture, reads the table instead of drawing it again on a machine
    // whose cache starts empty: a full run starts this suite first, and the road, once through the main menu, waits
    // while the table is drawn (tableDrawingMarker). The other runs draw theirs at the preview's sizes. The run is
    // judged by the table it stores, never by a frame: it draws only what the log needs.
    class ClientAtmosphereCacheTest : public ClientEndToEndTest
    {
    protected:
        static void SetUpTestSuite()
        {
            ClientEndToEndTest::SetUpTestSuite();
            // Two frames a second: at four, the main menu's frames before the connection drew slices of the menu
            // world's full table, which the connection drops (about 1.4 CPU-s).
            drawOnlyWhatTheLogNeeds(2);
            s_fullAtmosphereTables = nullptr;
            std::ofstream(tableDrawingMarker()) << ::getpid();
        }

        static void TearDownTestSuite()
        {
            std::error_code ignored;
            fs::remove(tableDrawingMarker(), ignored);
            ClientEndToEndTest::TearDownTestSuite();
        }
    };
} // namespace

namespace
{
    // The planet's full table as the client drew and stored it (the cache file: its key with the sizes and the
    // atmosphere's parameters, then the transmittance, irradiance and in-scattering texels, RGBA32F), against
    // the scene graph's reference integrals in double precision (AtmosphereCheck.py): the transmittance at
    // every texel within 1 %; at texels of every altitude looking up and down with the sun high and low, the
    // single Mie light kept in the in-scattering's alpha within 2 % of the tables' rule, and its Rayleigh light
    // the single scattering's and what the three higher orders add: at least 4 % more than the single
    // scattering, so that a table without the higher orders (the single light within the rule's 2 %) fails, and at
    // most three times it (1.09 to 2.02 times at the texels below).
    void checkStoredTable(const fs::path& stored, const fs::path& folder)
    {
        // Read whole: byte by byte through a stream iterator its 33 MB took half a CPU-s.
        std::error_code sizeless;
        std::string bytes(fs::file_size(stored, sizeless), '\0');
        std::ifstream(stored, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_EQ(bytes.compare(0, 8, "OrvAtmoT"), 0) << stored;
        std::size_t at = 12;
        const auto take = [&](auto& value)
        {
            ASSERT_LE(at + sizeof(value), bytes.size());
            std::memcpy(&value, bytes.data() + at, sizeof(value));
            at += sizeof(value);
        };
        // Transmittance and irradiance sizes, R, MU, MU_S, NU, orders, format.
        std::uint32_t sizes[10] = {};
        double ground = 0.0;
        double thickness = 0.0;
        // Rayleigh scattering, Mie scattering and Mie extinction (RGB each), the scale heights, Mie's g.
        float parameters[12] = {};
        std::uint64_t sources = 0;
        take(sizes);
        take(ground);
        take(thickness);
        take(parameters);
        take(sources);
        const auto [width, height, irradianceWidth, irradianceHeight, layers, rows, suns, blocks, orders, format] = sizes;
        EXPECT_EQ(orders, 4u);
        const std::size_t columns = std::size_t(suns) * blocks;
        const std::size_t volume = columns * rows * layers * 4;
        ASSERT_EQ(bytes.size(), at + (std::size_t(width) * height + std::size_t(irradianceWidth) * irradianceHeight) * 16 +
                                    volume * 4 + 8);
        std::vector<float> transmittance(std::size_t(width) * height * 4);
        std::memcpy(transmittance.data(), bytes.data() + at, transmittance.size() * 4);
        at += transmittance.size() * 4 + std::size_t(irradianceWidth) * irradianceHeight * 16;
        std::vector<float> inscatter(volume);
        std::memcpy(inscatter.data(), bytes.data() + at, volume * 4);

        const auto decimal = [](double value)
        {
            std::ostringstream text;
            text.precision(17);
            text << value;
            return text.str();
        };
        const auto list = [&](std::initializer_list<std::size_t> which)
        {
            std::string text;
            for (std::size_t i : which)
            {
                text += " " + decimal(parameters[i]);
            }
            return text;
        };
        const std::string radii = decimal(ground) + " " + decimal(ground + thickness);
        fs::create_directories(folder);
        const auto reference = [&](const std::string& arguments, const fs::path& out)
        {
            const std::string command = "/usr/bin/python3 '" + std::string(ORVANE_SOURCE_DIR) +
                                        "/Engine/ISceneGraph/Tests/AtmosphereCheck.py' " + arguments + " '" +
                                        out.string() + "'";
            EXPECT_EQ(std::system(command.c_str()), 0) << "needs /usr/bin/python3 with numpy (Debian python3-numpy)";
            std::ifstream in(out, std::ios::binary);
            const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::vector<float> values(raw.size() / 4);
            std::memcpy(values.data(), raw.data(), values.size() * 4);
            return values;
        };

        const std::vector<float> exact =
            reference("transmittance " + std::to_string(width) + " " + std::to_string(height) + " " + radii +
                          list({0, 1, 2, 9, 6, 7, 8, 10}),
                      folder / "transmittance.bin");
        ASSERT_EQ(exact.size(), std::size_t(width) * height * 3);
        for (std::size_t texel = 0; texel < std::size_t(width) * height; ++texel)
        {
            for (std::size_t c = 0; c < 3; ++c)
            {
                ASSERT_NEAR(transmittance[texel * 4 + c], exact[texel * 3 + c], 0.01 * exact[texel * 3 + c] + 1e-6)
                    << "transmittance texel " << texel % width << ", " << texel / width;
            }
        }

        // (layer, x, y): the sun column is x % MU_S, its nu block x / MU_S; the rows below MU / 2 look down.
        const std::uint32_t points[][3] = {{0, 255, 100}, {10, 150, 96}, {20, 77, 120}, {31, 221, 70},
                                           {10, 119, 20}, {0, 180, 40},  {16, 59, 64},  {25, 18, 127}};
        ASSERT_EQ(columns, 256u);
        ASSERT_EQ(rows, 128u);
        ASSERT_EQ(layers, 32u);
        {
            std::ofstream text(folder / "points.txt");
            for (const auto& point : points)
            {
                text << point[0] << " " << point[1] << " " << point[2] << "\n";
            }
        }
        const std::vector<float> single = reference(
            "single " + radii + list({0, 1, 2, 9, 3, 4, 5, 10, 6, 7, 8}) + " " + std::to_string(layers) + " " +
                std::to_string(rows) + " " + std::to_string(suns) + " " + std::to_string(blocks) + " '" +
                (folder / "points.txt").string() + "'",
            folder / "single.bin");
        ASSERT_EQ(single.size(), std::size(points) * 12);
        for (std::size_t i = 0; i < std::size(points); ++i)
        {
            const float* texel = &inscatter[((points[i][0] * rows + points[i][2]) * columns + points[i][1]) * 4];
            // The tables' rule: Rayleigh RGB, then Mie RGB.
            const float* stepped = &single[i * 12 + 6];
            for (std::size_t c = 0; c < 3; ++c)
            {
                EXPECT_GT(texel[c], 1.04 * stepped[c]) << "point " << i << " channel " << c;
                EXPECT_LT(texel[c], 3.0 * stepped[c]) << "point " << i << " channel " << c;
            }
            EXPECT_NEAR(texel[3], stepped[3], 0.02 * stepped[3] + 1e-9) << "point " << i;
        }
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
} // namespace

// The run ends once the table is stored, or found stored by an earlier start; the table is then checked.
TEST_F(ClientAtmosphereCacheTest, AStartIntoTheGameLeavesTheFullAtmosphereTableInTheCache)
{
    const std::uint16_t port = Orvane::Testing::freeLoopbackPort();
    std::error_code ignored;
    fs::remove_all(user() / "Logs", ignored);
    const fs::path script = s_root / "cache-input.txt";
    // The table is drawn once the connected world is about to be shown, before the spawn menu. Space goes from the
    // main menu's first frame on (a second press in case the menu was not ready): each menu frame draws a slice of
    // the menu world's full table, a CPU-s that the table here does not need. The window closes long after the table
    // is drawn on a crowded machine: the test ends the run before.
    std::ofstream(script) << "0 wait Menu 600\n" + presses("0x39", 0.0, 1.0, 1.0) + "900 close\n";
    const fs::path output = s_root / "cache-output.txt";
    const pid_t client = spawn({ORVANE_CLIENT_PROGRAM, "-server", "-scenario", scenario("Local", port).string(),
                                "-nolauncher", "-host", "127.0.0.1", "-port", std::to_string(port), "-username",
                                "Tester", "-auth", "320", C_E2E_TOKEN},
                               environment(script), output);
    ASSERT_NE(client, 0);
    // "Atmosphere table <n>: written to the cache '<file>'", or "read from the cache"; anything else the pipe
    // says of its cache ends the wait too.
    const Orvane::Engine::Testing::CPattern cached("Atmosphere table [0-9]+: (written to|read from) the cache '([^']+)'\n");
    const Orvane::Engine::Testing::CPattern refused("Atmosphere table [0-9]+: (not cached|cannot write)|Atmosphere table cache ");
    std::vector<std::string> found;
    std::string log;
    int status = 0;
    bool ended = false;
    // The patterns run only once the log says something of the cache: run on the whole log every 20 ms, they
    // took this process some 8 CPU-s while the table was drawn. The log is read again only when it grew: it says
    // nothing while the table is drawn.
    const auto speaksOfTheCache = [](const std::string& text)
    { return has(text, "the cache") || has(text, "not cached") || has(text, "Atmosphere table cache "); };
    const auto logSize = []
    {
        std::uintmax_t size = 0;
        std::error_code none;
        for (const auto& entry : fs::directory_iterator(user() / "Logs", none))
        {
            size += entry.file_size(none);
        }
        return size;
    };
    std::uintmax_t readSize = ~std::uintmax_t(0);
    const bool settled = waitFor(
        [&]
        {
            ended = ::waitpid(client, &status, WNOHANG) == client;
            const std::uintmax_t size = logSize();
            if (size != readSize || ended)
            {
                readSize = size;
                log = logOf(s_root / "Docs");
            }
            return (speaksOfTheCache(log) && (cached.foundIn(log, &found) || refused.foundIn(log))) || ended;
        },
        900 * Orvane::Testing::C_SANITIZER_SLOWDOWN);
    if (!ended)
    {
        ::kill(client, SIGKILL);
        ::waitpid(client, &status, 0);
    }
    // The table is stored (or never will be): the display road goes on while it is checked.
    fs::remove(tableDrawingMarker(), ignored);
    ASSERT_TRUE(settled) << "the table was neither drawn nor read in the time" << log;
    ASSERT_FALSE(found.empty()) << readAll(output) << log;
    std::printf("the atmosphere table was %s the cache\n", found[1].c_str());
    const fs::path stored = found[2];
    ASSERT_TRUE(fs::exists(stored, ignored) && fs::file_size(stored, ignored) > 16u * 1024 * 1024) << stored;
    checkStoredTable(stored, s_root / "table-check");
}

namespace
{
    // The dedicated server goes away in the middle of a game: stopped for a while and continued, then killed.
    class ClientLostServerTest : public ClientEndToEndTest
    {
    protected:
        static void SetUpTestSuite()
        {
            ClientEndToEndTest::SetUpTestSuite();
            // Two frames a second: the checks count the input that reaches the server, never the flight, and a
            // second's input takes a little longer at the 40 ticks a second the client's game then steps.
            drawOnlyWhatTheLogNeeds(2);
            rasteriseOnOneThread();
        }
        void pauseThenKill(int pauseSeconds);
    };
} // namespace

// Stopped and continued, the server finds its player still there, whose input flows on (the stall is not counted
// as the player's silence, and the client waits out 40 s of silence). Killed, the operating system reports its
// closed port, and the client ends within seconds with "Connection lost.." and 3 (it sat frozen until its send
// queue filled, minutes later). The player's secrets never show in the client's argument list.
void ClientLostServerTest::pauseThenKill(int pauseSeconds)
{
    const std::uint16_t port = Orvane::Testing::freeLoopbackPort();
    const fs::path transcript = s_root / "lost-transcript.json";
    std::error_code ignored;
    fs::remove(transcript, ignored);
    fs::remove_all(user() / "Logs", ignored);
    const pid_t server = spawn({ORVANE_SERVER_PROGRAM, "-scenario", scenario("Local", port).string(), "-transcript",
                                transcript.string(), "-auth", "320", C_E2E_TOKEN, "-serverpassword", "Hangar-9"},
                               environment(s_root / "none.txt"), s_root / "server-output.txt");
    ASSERT_NE(server, 0);
    const SChildGuard serverGuard{server};
    const int slowdown = Orvane::Testing::C_SANITIZER_SLOWDOWN;
    ASSERT_TRUE(Orvane::Testing::waitForLoopbackPort(port, std::chrono::seconds(20 * slowdown)));
    const fs::path scriptPath = s_root / "lost-input.txt";
    std::ofstream(scriptPath) << C_CONNECT_AND_SPAWN + "90 close\n";
    const fs::path output = s_root / "lost-output.txt";
    const std::vector<std::string> words = {ORVANE_CLIENT_PROGRAM,
                                            "-nolauncher",
                                            "-host",
                                            "127.0.0.1",
                                            "-port",
                                            std::to_string(port),
                                            "-username",
                                            "Tester",
                                            "-serverpassword",
                                            "Hangar-9",
                                            "-auth",
                                            "320",
                                            C_E2E_TOKEN};
    const pid_t client = spawn(words, environment(scriptPath), output);
    ASSERT_NE(client, 0);
    const SChildGuard clientGuard{client};

    // The token and the password leave the argument list at the program's first lines: by the time the engine
    // has made its log, /proc/<pid>/cmdline shows asterisks in their place.
    const auto logged = [&]
    {
        std::error_code none;
        return fs::exists(user() / "Logs", none) && !fs::is_empty(user() / "Logs", none);
    };
    EXPECT_TRUE(waitFor(logged, 20 * slowdown));
    std::ifstream arguments("/proc/" + std::to_string(client) + "/cmdline");
    const std::string shown((std::istreambuf_iterator<char>(arguments)), std::istreambuf_iterator<char>());
    std::string masked;
    for (const std::string& word : words)
    {
        const bool secret = word == C_E2E_TOKEN || word == "Hangar-9";
        masked += (secret ? std::string(word.size(), '*') : word) + '\0';
    }
    EXPECT_EQ(shown, masked);

    const auto inputs = [&] { return transcribedCount(transcript, "PlayerInput"); };
    // The game's start on a crowded machine: a ceiling, not a wait.
    EXPECT_TRUE(waitFor([&] { return inputs() >= 64; }, 400 * slowdown)) << readAll(output);

    ::kill(server, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(pauseSeconds));
    ::kill(server, SIGCONT);
    // What the client sent during the pause arrives at once; then a second of new input shows that the server
    // still serves the player.
    const std::size_t before = inputs();
    EXPECT_TRUE(waitFor([&] { return inputs() >= before + 64; }, 150 * slowdown)) << "no input after the pause";
    const std::size_t caughtUp = inputs();
    EXPECT_TRUE(waitFor([&] { return inputs() >= caughtUp + 64; }, 150 * slowdown)) << "the player was dropped";
    int status = 0;
    EXPECT_EQ(::waitpid(client, &status, WNOHANG), 0) << "the client ended after the pause";

    // What the client logs so far (its log is written line by line).
    const auto clientLog = [&]
    {
        std::string text;
        std::error_code none;
        for (const auto& entry : fs::directory_iterator(user() / "Logs", none))
        {
            if (entry.path().filename().string().rfind("Korvessa_log", 0) == 0)
            {
                text += readAll(entry.path());
            }
        }
        return text;
    };
    EXPECT_FALSE(has(clientLog(), "internal close")) << "the connection closed after the pause";

    ::kill(server, SIGKILL);
    ::waitpid(server, &status, 0);
    const auto killed = std::chrono::steady_clock::now();
    // The loss is noticed within seconds; the shutdown after it takes what it takes on a loaded machine.
    EXPECT_TRUE(
        waitFor([&] { return has(clientLog(), "Client: socket is closed, exiting application..\n"); }, 10 * slowdown));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    EXPECT_EQ(wait(client, 180 * slowdown), 3);
    const std::string log = clientLog();
    EXPECT_TRUE(has(readAll(output), "Connection lost..")) << readAll(output);
    EXPECT_TRUE(has(log, "!!! Destination host not reachable..\n")) << log;
    EXPECT_TRUE(has(log, "Client: exiting with code 3\n"));
    std::printf("after a pause of %d s the server still had its player; the client noticed its loss %.2f s after "
                "it was killed\n",
                pauseSeconds, seconds);
}

TEST_F(ClientLostServerTest, APausedServerKeepsItsPlayerAndAKilledOneEndsTheRunWithinSeconds)
{
    pauseThenKill(3);
}

// The same with the server stopped for 30 s: too long for the test suite's time, run by hand
// (--gtest_also_run_disabled_tests).
TEST_F(ClientLostServerTest, DISABLED_AServerStoppedForThirtySecondsKeepsItsPlayer)
{
    pauseThenKill(30);
}
