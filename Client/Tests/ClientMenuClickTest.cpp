// The menus played through the shipped program: the mouse moves the cursor the game draws, and a click lands where
// that cursor is, though the window's own pointer goes back to the window's centre every frame.
#include "Client/Tests/ClientEndToEndFixture.h"

namespace
{
    // A suite of its own: it enters the game, so it runs beside the program's other roads.
    class ClientMenuClickTest : public ClientEndToEndTest
    {
    protected:
        // The pictures judge the cursor, the tabs, the page's list and the ship's preview, never the sky.
        static void SetUpTestSuite()
        {
            ClientEndToEndTest::SetUpTestSuite();
            leaveOutTheGalaxy();
        }
        void TearDown() override { writeSettings(false); }
    };

    // The "Ship" tab's centre at 640 x 480: the menus' 1920 x 1080 frame at a third, 60 pixels down; the tab bar's
    // buttons at 565 + 5 + 196 k across and 45 + 5 down in that frame, 192 x 40 each.
    constexpr int C_SHIP_TAB_X = 287;
    constexpr int C_SHIP_TAB_Y = 83;

    // A box of the 640 x 480 frame in pixels, as FrameCheck.py takes it: in fractions of the frame.
    std::string boxArguments(const fs::path& shot, double x0, double y0, double x1, double y1)
    {
        return "box '" + shot.string() + "' " + std::to_string(x0 / 640.0) + " " + std::to_string(y0 / 480.0) + " " +
               std::to_string(x1 / 640.0) + " " + std::to_string(y1 / 480.0);
    }
} // namespace

// In game, Tab opens the star map page; the mouse moves the drawn cursor from the window's centre onto the "Ship" tab,
// and a click there opens the ship page. The pictures show it as the player sees it: the cursor's cross on the
// tab before the click, and the star map's tab lit as the open page before it, the ship page with its lit preview
// after it. The player's keys and mouse come through a private X server, each once the log shows that the one
// before it was taken, so that the run lasts as long as the machine needs and no longer.
TEST_F(ClientMenuClickTest, AClickOnATabAtTheDrawnCursorOpensItsPage)
{
    // One pixel of the cursor for each unit of mouse movement: the profile's sensitivity (5) times twice the cursor
    // sensitivity of the settings. Four frames a second: F12 takes the pictures whatever the rate.
    writeSettings(false, "<Input><Cursor><Sensitivity>0.1</Sensitivity></Cursor></Input>", 4);
    const Orvane::Platform::Testing::CXvfbServer display;
    if (!display.isRunning())
    {
        GTEST_SKIP() << "no X server: " << display.getError();
    }
    if (display.run("command -v xdotool").empty())
    {
        GTEST_SKIP() << "xdotool is missing";
    }
    const fs::path shots = user() / "Screenshots";
    std::error_code ignored;
    fs::remove_all(shots, ignored);
    fs::remove_all(user() / "Logs", ignored);
    const std::uint16_t port = Orvane::Testing::freeLoopbackPort();
    std::vector<std::string> variables;
    for (const std::string& variable : environment(s_root / "none.txt"))
    {
        if (variable.rfind("ORVANE_INPUT_SCRIPT=", 0) != 0)
        {
            variables.push_back(variable);
        }
    }
    variables.push_back("DISPLAY=" + display.getDisplayName());
    const fs::path output = s_root / "click-output.txt";
    const pid_t client = spawn({ORVANE_CLIENT_PROGRAM, "-server", "-scenario", scenario("Local", port).string(),
                                "-nolauncher", "-host", "127.0.0.1", "-port", std::to_string(port), "-username", "Tester",
                                "-auth", "320", C_E2E_TOKEN},
                               variables, output);
    ASSERT_NE(client, 0);
    const SChildGuard clientGuard{client};
    const int slowdown = Orvane::Testing::C_SANITIZER_SLOWDOWN;
    int code = -1;
    const auto ended = [&]
    {
        int status = 0;
        if (code == -1 && ::waitpid(client, &status, WNOHANG) == client)
        {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return code != -1;
    };
    const std::string window =
        clientWindowInMenu(display, [] { return logOf(s_root / "Docs"); }, ended, 180 * slowdown);
    ASSERT_FALSE(window.empty()) << "no window; ended " << code << readAll(output);
    const auto input = [&](const std::string& command)
    { display.run("xdotool windowfocus --sync " + window + " " + command); };
    const auto logged = [&](const std::string& line) { return [line] { return has(logOf(s_root / "Docs"), line); }; };
    const auto pictures = [&]
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(shots, ignored))
        {
            found.push_back(entry.path());
        }
        std::sort(found.begin(), found.end());
        return found;
    };

    ASSERT_TRUE(connectAndSpawn([&] { input("key space"); }, [] { return logOf(s_root / "Docs"); }));
    // Tab: the star map page. Then onto the "Ship" tab from the window's centre, F12, a click, F12, and Left Alt +
    // F4 once the second picture is written.
    input("key Tab");
    ASSERT_TRUE(waitFor(logged("Menu state: 1\n"), 60 * slowdown)) << logOf(s_root / "Docs");
    input("mousemove_relative -- " + std::to_string(C_SHIP_TAB_X - 320) + " " + std::to_string(C_SHIP_TAB_Y - 240));
    input("key F12");
    ASSERT_TRUE(waitFor([&] { return pictures().size() == 1; }, 60 * slowdown)) << "no first picture";
    input("click 1");
    ASSERT_TRUE(waitFor(logged("Menu state: 2\n"), 60 * slowdown)) << logOf(s_root / "Docs");
    input("key F12");
    ASSERT_TRUE(waitFor([&] { return pictures().size() == 2; }, 60 * slowdown)) << "no second picture";
    input("keydown alt key F4 keyup alt");
    EXPECT_TRUE(waitFor(ended, 120 * slowdown)) << "the client did not quit";
    EXPECT_EQ(code, 0) << readAll(output) << logOf(s_root / "Docs");

    const std::vector<fs::path> taken = pictures();
    ASSERT_EQ(taken.size(), 2u);
    const fs::path& before = taken[0];
    const fs::path& after = taken[1];
    // The cross's arm below the tab bar, over the dark sky, is white before the click; at the window's centre,
    // where the click would have landed before, there is no cross.
    // One run of the checks for all the boxes below.
    const std::vector<nlohmann::json> figures = frameChecks(
        {boxArguments(before, C_SHIP_TAB_X - 1, 96, C_SHIP_TAB_X + 2, 106), boxArguments(before, 319, 226, 322, 236),
         boxArguments(before, 194, 79, 250, 88), boxArguments(after, 194, 79, 250, 88),
         boxArguments(before, 610, 150, 614, 350), boxArguments(after, 610, 150, 614, 350),
         boxArguments(after, 200, 260, 440, 380)});
    const nlohmann::json& arm = figures[0];
    EXPECT_GT(arm.value("lit", 0.0), 0.8) << arm;
    const nlohmann::json& centre = figures[1];
    EXPECT_LT(centre.value("lit", 1.0), 0.3) << centre;
    // The open page's tab is filled: the star map's before the click and no longer after it. The ship page's
    // right-hand list with its light scroll bar (as thin as the menus' frame is small here, and moved out by the
    // visor's curve) stands where the star map showed the sky.
    const double starMapBefore = figures[2].value("mean", 0.0);
    const double starMapAfter = figures[3].value("mean", 255.0);
    EXPECT_GT(starMapBefore, starMapAfter + 20.0) << starMapBefore << " " << starMapAfter;
    const double listBefore = figures[4].value("lit", 1.0);
    const double listAfter = figures[5].value("lit", 0.0);
    EXPECT_LT(listBefore, 0.2);
    EXPECT_GT(listAfter, 0.8);
    // The ship page's preview of the type, lit by the page's own sun: below the "Unavailable" label, the hull's
    // faces turned to the sun stand out bright against the empty sky (lit as from inside the game's planet, whose
    // atmosphere the preview at the origin once took, it was a dark blue silhouette).
    const nlohmann::json& preview = figures[6];
    EXPECT_GT(preview.value("bright", 0.0), 0.05) << preview;
    EXPECT_GT(preview.value("dark", 0.0), 0.3) << "no sky around the ship: " << preview;
}
