// The team leaderboard: its per-team order with the lift of a fresh score, its refresh clock, and the board drawn
// into the HUD buffer.

#include "Client/Tests/HUDFrameSuite.h"
#include "Client/CClient.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CClientLeaderboard.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/CHUDPipe.h"
#include "Common/Game/CGameGlobal.h"
#include "IKernel/System/CFileUtils.h"
#include "Platform/Gdi/TestSupport/TestFonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace HUDLeaderboardTest
{
    // Returns the player indices of one team's sorted list from first to last, so a test can
    // compare a whole ranking with a single vector. The team indexes m_sortedLists directly, so it
    // has to be one that has a list.
    std::vector<std::uint32_t> order(const CClientLeaderboard& board, std::uint32_t team)
    {
        std::vector<std::uint32_t> indices;
        for (std::uint64_t i = 0; i < board.m_sortedLists[team].getSize(); ++i)
        {
            indices.push_back(board.m_sortedLists[team][i].m_index);
        }
        return indices;
    }

    // Runs the board without a client, so the calls used here have to work with a null one. Each
    // ranking is read only after an explicit refresh, which rebuilds the lists from m_players.
    TEST(HUDLeaderboardLogicTest, AFreshScoreLiftsItsPlayerFirstUntilFiveSecondsHavePassed)
    {
        CClientLeaderboard board(nullptr);
        board.setPlayer(0, CString("Ace"), 0, 3, 5);
        board.setPlayer(1, CString("Bee"), 0, 2, 0);
        board.setPlayer(2, CString("Cid"), 1, 0, 0);
        board.setPlayer(3, CString("Spectator"), 255, 9, 0);
        board.setPlayer(4, CString("Odd"), 7, 9, 0);
        board.refresh();
        EXPECT_EQ(order(board, 0), (std::vector<std::uint32_t>{0, 1}));
        // A kill is worth 100 and a death costs 1: 3 x 100 - 5 = 295, against 2 x 100 - 0 = 200
        // for the second player.
        EXPECT_EQ(board.m_sortedLists[0][0].m_sortValue, 295);
        EXPECT_EQ(board.m_sortedLists[0][1].m_sortValue, 200);
        EXPECT_EQ(order(board, 1), (std::vector<std::uint32_t>{2}));
        EXPECT_TRUE(board.m_sortedLists[2].isEmpty()) << "teams 255 and 7 are listed nowhere";
        EXPECT_EQ(board.m_players.size(), 5u) << "but their entries stay";

        // Cleared by hand so that the next check proves updateScore sets it. The score sent equals
        // the stored 2 and 0, yet it still counts as fresh.
        board.m_dirty = false;
        board.updateScore(1, 2, 0);
        EXPECT_TRUE(board.m_dirty);
        board.refresh();
        EXPECT_EQ(order(board, 0), (std::vector<std::uint32_t>{1, 0}));
        // The lift adds 10000000 to the plain 200, far more than the 295 it has to beat.
        EXPECT_EQ(board.m_sortedLists[0][0].m_sortValue, 10000200);
        EXPECT_TRUE(board.m_players.at(1).m_recent);

        // A timer started at count 0 reads far more than 5 s: the lift ends at the next refresh.
        board.m_players.at(1).m_recentTimer = CTimer();
        board.refresh();
        EXPECT_FALSE(board.m_players.at(1).m_recent);
        EXPECT_EQ(order(board, 0), (std::vector<std::uint32_t>{0, 1}));

        // A score for an index never sent in full changes nothing.
        board.m_dirty = false;
        // updateScore has to look the index up without creating it; an inserting lookup would
        // leave a nameless entry and fail the count below.
        board.updateScore(9, 50, 0);
        EXPECT_FALSE(board.m_dirty);
        EXPECT_EQ(board.m_players.count(9), 0u);
    }

    TEST(HUDLeaderboardLogicTest, SortValuesWrapAndColumnsCentreOnTheFrame)
    {
        struct
        {
            std::int32_t kills, deaths;
            bool recent;
            // The extremes pin 32-bit wraparound: INT_MAX x 100 wraps to -100, and 0 - INT_MIN
            // wraps back to INT_MIN.
            std::int32_t value;
        } cases[] = {{3, 5, false, 295}, {2, 0, true, 10000200}, {-1, 0, false, -100},
                     {INT_MAX, 0, false, -100}, {0, INT_MIN, false, INT_MIN}};
        for (const auto& c : cases)
        {
            SLeaderboardPlayer player;
            player.m_kills = c.kills;
            player.m_deaths = c.deaths;
            player.m_recent = c.recent;
            EXPECT_EQ(CClientLeaderboard::sortValue(player), c.value) << c.kills << " / " << c.deaths;
        }
        struct
        {
            std::uint32_t teams, team;
            // Columns are 500 wide and 100 apart, and the group is centred on 960. Two teams span
            // 1100, so the first starts at 960 - 550 = 410 and the second 600 further on, at 1010.
            float left;
        } columns[] = {{1, 0, 710}, {2, 0, 410}, {2, 1, 1010}, {3, 0, 110}, {3, 1, 710}, {3, 2, 1310}};
        for (const auto& c : columns)
        {
            EXPECT_EQ(CClientLeaderboard::columnLeft(c.teams, c.team), c.left) << c.teams << " teams, team " << c.team;
        }
    }

    // setPlayer leaves the board dirty, so even a 0.01 s step refreshes it. Without a change, the
    // lists stay stale until the clock reaches a second.
    TEST(HUDLeaderboardLogicTest, TheFrameUpdateRefreshesWhenDueOrOnceASecond)
    {
        CClientLeaderboard board(nullptr);
        board.setPlayer(0, CString("Ace"), 0, 1, 0);
        board.update(0.01f);
        EXPECT_FALSE(board.m_dirty);
        EXPECT_EQ(board.m_sortedLists[0].getSize(), 1u) << "a change refreshes at once";
        // An entry slipped in without a change waits for the clock.
        board.m_players[5].m_index = 5;
        // Writing to the map directly bypasses setPlayer, so m_dirty stays false and only the
        // clock can bring the entry into the list.
        board.m_players[5].m_teamID = 0;
        board.update(0.5f);
        EXPECT_EQ(board.m_sortedLists[0].getSize(), 1u);
        board.update(0.5f);
        // The two half-second steps complete the second; the refresh then puts the timer back to
        // zero.
        EXPECT_EQ(board.m_sortedLists[0].getSize(), 2u);
        EXPECT_EQ(board.m_refreshTimer, 0.0f);
    }

    TEST(HUDMatchScoreLogicTest, TheSplitFollowsTeamZerosShareAndTheClockShowsHoursAndMinutes)
    {
        struct
        {
            // The split is 960 + 296 x (share - 0.5), the share being s0 over the sum: 3 of 4
            // gives 960 + 74 = 1034. A sum of zero or less stays at 960, as with -2 and 1.
            // Otherwise the share is clamped to 0 to 1, so -1 of 2 gives 812 and 5 of 1 gives
            // 1108.
            float s0, s1, s2, split;
        } cases[] = {{0, 0, 0, 960}, {3, 1, 0, 1034}, {1, 1, 2, 886}, {-2, 1, 0, 960}, {-1, 3, 0, 812}, {5, -4, 0, 1108}};
        for (const auto& c : cases)
        {
            EXPECT_FLOAT_EQ(CHUDPipe::matchScoreSplit(c.s0, c.s1, c.s2), c.split) << c.s0 << " " << c.s1 << " " << c.s2;
        }
        // 3725 s is 1 h 2 min 5 s: the seconds are dropped, not rounded, and each number is padded
        // with a space to two places.
        EXPECT_STREQ(CHUDPipe::matchClockText(3725.0).getBuffer(), " 1 :  2");
        EXPECT_STREQ(CHUDPipe::matchClockText(59.9).getBuffer(), " 0 :  0");
    }

    class HUDLeaderboardTest : public CHUDTextFrameSuiteTest
    {
    protected:
        void beforeHUD() override
        {
            // The board test sets its team count on this object, so it has to exist before the
            // test body runs.
            m_client->m_global = CRefPtr<CGameGlobal>::adopt(new CGameGlobal(m_client.get()));
        }
    };

    TEST_F(HUDLeaderboardTest, TheBoardShowsTwoColumnsOfTwentyFourRowsWithTheLocalRowInYellow)
    {
        m_client->m_global->m_nbTeams.setStoredValues(2);
        CClientLeaderboard& board = *m_pipe->getLeaderboard();
        board.setPlayer(0, CString("Ace"), 0, 3, 5);
        board.setPlayer(1, CString("Bee"), 0, 2, 0);
        board.setPlayer(2, CString("Me"), 0, 0, 1);
        board.setPlayer(3, CString("Cid"), 1, 1, 1);
        board.setLocalPlayerIndex(2);
        board.refresh();
        board.m_visible = true;
        drawFrame(SColorF(0.0f, 0.0f, 0.0f, 1.0f));
        const std::vector<std::uint8_t> hud = hudBufferBytes();

        // The 0.95 backdrop alone between the columns and under the last row.
        EXPECT_NEAR(pixel(hud, 960, 1000)[3], 242, 1);
        EXPECT_EQ(pixel(hud, 960, 1000)[0], 0);
        // The local player sorts third in team 0 (column 410 to 910): row 256 to 284 in (0.1, 0.1, 0) linear.
        const auto local = pixel(hud, 690, 260);
        // The buffer holds sRGB-encoded values: 0.1 linear encodes to about 0.349, and 0.349 x 255
        // is 89.
        EXPECT_NEAR(local[0], 89, 2);
        EXPECT_NEAR(local[1], 89, 2);
        EXPECT_EQ(local[2], 0);
        // Its text is yellow; the others' a quarter of white.
        int red = 0;
        int blue = 0;
        for (std::uint32_t y = 258; y < 284; ++y)
        {
            for (std::uint32_t x = 426; x < 700; ++x)
            {
                red = std::max(red, pixel(hud, x, y)[0]);
                blue = std::max(blue, pixel(hud, x, y)[2]);
            }
        }
        // The row's own red is about 89, so only text ink can exceed 150. Blue stays 0 across the
        // row because neither the yellow text nor the background has any.
        EXPECT_GT(red, 150);
        EXPECT_EQ(blue, 0);
        // Three filled rows and 21 empty ones, faint in the neutral colour, end at 956; none follows.
        for (std::uint32_t x : {690u, 1290u})
        {
            EXPECT_GT(pixel(hud, x, 940)[0], 8) << x;
            EXPECT_EQ(pixel(hud, x, 970)[0], 0) << x;
            EXPECT_EQ(pixel(hud, x, 958)[0], 0) << x << ": the gap between rows";
        }
        // The column lines at x0 + 300 in white, not past the second column.
        int line = 0;
        // Takes the brightest of three pixels around 410 + 300 = 710, so the check doesn't depend
        // on which one the thin line lands on.
        for (std::uint32_t x = 709; x <= 711; ++x)
        {
            line = std::max(line, pixel(hud, x, 940)[0]);
        }
        EXPECT_GT(line, 200);
        EXPECT_EQ(pixel(hud, 1600, 940)[0], 0);

        // Hidden, nothing is drawn.
        board.m_visible = false;
        drawFrame(SColorF(0.0f, 0.0f, 0.0f, 1.0f));
        // The same point held the backdrop's alpha of 242 above, so 0 shows that the backdrop goes
        // away with the rows.
        EXPECT_EQ(pixel(hudBufferBytes(), 960, 1000)[3], 0);
    }
} // namespace HUDLeaderboardTest
