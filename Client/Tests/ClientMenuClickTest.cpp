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
// after it.
TEST_F(ClientMenuClickTest, AClickOnATabAtTheDrawnCursorOpensItsPage)
{
    // One pixel of the cursor for each unit of mouse movement: the profile's sensitivity (5) times twice the cursor
    // sensitivity of the settings. Four frames a second: F12 takes the pictures whatever the rate, and the script's
    // clock still keeps up with the clock.
    writeSettings(false, "<Input><Cursor><Sensitivity>0.1</Sensitivity></Cursor></Input>", 4);
    const fs::path shots = user() / "Screenshots";
    std::error_code ignored;
    fs::remove_all(shots, ignored);
    const std::uint16_t port = Orvane::Testing::freeLoopbackPort();
    const std::string script = C_CONNECT_AND_SPAWN +
                               // Tab: the star map page.
                               "9.5 key 0x0f down\n9.75 key 0x0f up\n"
                               // Onto the "Ship" tab from the window's centre.
                               "10.5 move " + std::to_string(C_SHIP_TAB_X - 320) + " " +
                               std::to_string(C_SHIP_TAB_Y - 240) +
                               "\n"
                               // F12, a click, F12.
                               "11.5 key 0x58 down\n11.75 key 0x58 up\n"
                               "12.5 button left down\n12.75 button left up\n"
                               "13.5 key 0x58 down\n13.75 key 0x58 up\n"
                               "15 close\n";
    const SRun played = run({"-server", "-scenario", scenario("Local", port).string(), "-nolauncher", "-host",
                             "127.0.0.1", "-port", std::to_string(port), "-username", "Tester", "-auth", "320",
                             C_E2E_TOKEN},
                            script);
    EXPECT_EQ(played.exitCode, 0) << played.output << played.log;
    const std::size_t starMap = played.log.find("Menu state: 1\n");
    ASSERT_NE(starMap, std::string::npos) << played.log;
    EXPECT_NE(played.log.find("Menu state: 2\n", starMap), std::string::npos) << played.log;

    std::vector<fs::path> pictures;
    for (const auto& entry : fs::directory_iterator(shots, ignored))
    {
        pictures.push_back(entry.path());
    }
    std::sort(pictures.begin(), pictures.end());
    ASSERT_EQ(pictures.size(), 2u);
    const fs::path& before = pictures[0];
    const fs::path& after = pictures[1];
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
