// The client game manager's teams from the game's data file, and the battle missions of its mission manager.
#include "Client/CClientGameManager.h"
#include "Client/Game/CClientMissionManager.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/TempFolder.h"
#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Flattens the team list into names by position, so an index in the result is a team id. A
    // slot with no name gives an empty string: a file with only team 2, named Third, gives {"",
    // "", "Third"}.
    std::vector<std::string> teamNames(const CClientGameManager& manager)
    {
        std::vector<std::string> names;
        for (std::uint64_t i = 0; i < manager.m_teams.getSize(); ++i)
        {
            names.emplace_back(manager.m_teams.get(i).m_name.getBuffer());
        }
        return names;
    }

    // The id given here goes only into the record. The slot is chosen separately by the first
    // argument of setBattleMission, and the tests below use ids that differ from their slot.
    SClientBattleMission mission(std::uint32_t battleID, float timer = 0.0f, std::uint32_t showOdds = 0)
    {
        SClientBattleMission record;
        record.m_battleID = battleID;
        record.m_timer = timer;
        record.m_showOdds = showOdds;
        return record;
    }
} // namespace

// Each case loads into a new manager, so no team carries over from the case before. Id 5 trips the
// assertion yet is still stored as "Team 5", and the load still succeeds.
TEST(ClientGameManagerTest, TeamsTakeTheirEightBitIdsAndNamesFromTheFile)
{
    CLogCapture log;
    CTempFolder folder;
    const struct
    {
        const char* teams;
        std::vector<std::string> names;
        std::size_t asserts;
    } cases[] = {
        {"<Team ID='1'/>", {"", "Team 1"}, 0},
        {"<Team ID='2'><Name>Third</Name></Team>", {"", "", "Third"}, 0},
        // 258 is 2 in 8 bits; 255, an empty id and a missing one are skipped.
        {"<Team ID='258'><Name>Wrapped</Name></Team><Team ID='255'><Name>A</Name></Team><Team ID=''/><Team/>",
         {"", "", "Wrapped"}, 0},
        {"<Team ID='5'/>", {"", "", "", "", "", "Team 5"}, 1},
        // An empty name counts as none; a later team of the same id replaces the name.
        {"<Team ID='0'><Name/></Team><Team ID='1'><Name>First</Name></Team><Team ID='1'><Name>Second</Name></Team>",
         {"Team 0", "Second"}, 0},
        {"", {}, 0},
    };
    // The log is captured once for the whole test and keeps earlier messages, so the expected
    // count is a running total: it rises to 1 at the case of id 5 and stays 1 for the cases after
    // it.
    std::size_t asserts = 0;
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.teams);
        asserts += test.asserts;
        writeText(folder / "Game.xml", std::string("<Game><Teams>") + test.teams + "</Teams></Game>");
        CClientGameManager manager;
        EXPECT_TRUE(manager.loadTeams(CString((folder / "Game.xml").c_str())));
        EXPECT_EQ(teamNames(manager), test.names);
        EXPECT_EQ(countOf(log.read(), "Assert failed: teamID < C_TEAMS_COUNT"), asserts);
    }
}

// Nothing is written to the temporary folder, so the path names a file that does not exist.
TEST(ClientGameManagerTest, AMissingFileIsLoggedAndFails)
{
    CLogCapture log;
    CTempFolder folder;
    CClientGameManager manager;
    const std::string path = folder / "Game.xml";
    EXPECT_FALSE(manager.loadTeams(CString(path.c_str())));
    EXPECT_TRUE(manager.m_teams.isEmpty());
    EXPECT_EQ(countOf(log.read(), "Client: cannot read game settings from config file '" + path + "'\n"), 1u);
    // The manager comes with its mission manager.
    ASSERT_NE(manager.m_missionManager, nullptr);
    EXPECT_TRUE(manager.m_missionManager->m_missions.isEmpty());
}

TEST(ClientGameManagerTest, TheGameDataNamesItsThreeTeams)
{
    CLogCapture log;
    CClientGameManager manager;
    EXPECT_TRUE(manager.loadTeams(ORVANE_SOURCE_DIR "/Data/Dev/Config/Game.xml"));
    // The order matters as much as the names, since each position is a team id: 0, 1 and 2. The
    // empty log below shows that no id tripped the assertion.
    EXPECT_EQ(teamNames(manager), (std::vector<std::string>{"Concord", "Vanguard", "Raiders"}));
    EXPECT_EQ(log.read(), "");
}

TEST(ClientMissionManagerTest, MissionsAreCopiedIntoTheSlotOfTheirIdAndReplaced)
{
    CClientMissionManager missions;
    SClientBattleMission record = mission(3, 12.0f);
    record.m_targetID = 40;
    record.m_defendingTeam = 1;
    record.m_teamValues[2] = 7;
    record.m_critical = 1;
    missions.setBattleMission(3, record);
    missions.setBattleMission(1, mission(1));
    // Storing into slot 3 first grew the list to four entries; slot 1 then filled a gap without
    // growing it, which leaves 0 and 2 as null references.
    ASSERT_EQ(missions.m_missions.getSize(), 4u);
    EXPECT_FALSE(missions.m_missions.get(0));
    EXPECT_FALSE(missions.m_missions.get(2));

    // A copy: changing the record afterwards changes nothing stored.
    record.m_targetID = 41;
    CRefPtr<SClientBattleMission> first = missions.findMission(3);
    ASSERT_TRUE(first);
    EXPECT_NE(first.get(), &record);
    EXPECT_EQ(first->m_targetID, 40u);
    EXPECT_EQ(first->m_defendingTeam, 1u);
    EXPECT_EQ(first->m_timer, 12.0f);
    EXPECT_EQ(first->m_teamValues[2], 7);
    EXPECT_EQ(first->m_critical, 1u);

    // The second mission 3 takes the slot; the list lets the first go.
    missions.setBattleMission(3, mission(3, 5.0f));
    // The one reference left is the test's own; a count of 2 would mean the list still held the
    // replaced mission.
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(missions.findMission(3)->m_timer, 5.0f);
    EXPECT_EQ(missions.m_missions.getSize(), 4u);

    // Found by the id the record holds, in list order, not by slot.
    missions.setBattleMission(2, mission(7));
    missions.setBattleMission(6, mission(7, 1.0f));
    // Slots 2 and 6 both hold id 7, and the lower slot wins.
    EXPECT_EQ(missions.findMission(7).get(), missions.m_missions.get(2).get());
    // Slot 2 is filled, but its record says 7. The lookups after it cover an empty slot 0 and an
    // id past the list's end.
    EXPECT_FALSE(missions.findMission(2));
    EXPECT_FALSE(missions.findMission(0));
    EXPECT_FALSE(missions.findMission(200));
}

TEST(ClientMissionManagerTest, ClearingEmptiesTheListAndReleasesTheMissions)
{
    CClientMissionManager missions;
    // Clearing a list that never held a mission must be harmless.
    missions.clearMissions();
    EXPECT_TRUE(missions.m_missions.isEmpty());
    missions.setBattleMission(2, mission(2));
    CRefPtr<SClientBattleMission> held = missions.findMission(2);
    missions.clearMissions();
    EXPECT_EQ(missions.m_missions.getSize(), 0u);
    // The mission outlives the clearing only through the reference taken before it.
    EXPECT_EQ(held->getRefCount(), 1);
    EXPECT_FALSE(missions.findMission(2));
}

TEST(ClientMissionManagerTest, BattleIdsFromTwoHundredFiftySixUpAreReportedAndSkipped)
{
    CLogCapture log;
    CClientMissionManager missions;
    // 255 is the highest id accepted and grows the list to 256 slots; the two ids after it must
    // leave that size alone.
    missions.setBattleMission(255, mission(255));
    missions.setBattleMission(256, mission(256));
    missions.setBattleMission(65535, mission(65535));
    EXPECT_EQ(missions.m_missions.getSize(), 256u);
    EXPECT_FALSE(missions.findMission(256));
    const std::string text = log.read();
    EXPECT_EQ(countOf(text, "Assert failed: battleID < 256"), 2u);
    EXPECT_EQ(countOf(text, "Warning: battle mission 65535 skipped: battle ids are below 256\n"), 1u);
}

// Only an odds value of exactly 1 holds the timer: mission 2, with the value 2, counts down like
// mission 0. Slot 3 stays empty, so the update also has to pass over a null entry.
TEST(ClientMissionManagerTest, TimersCountDownToZeroExceptWhereTheOddsAreShown)
{
    CClientMissionManager missions;
    missions.setBattleMission(0, mission(0, 1.0f, 0));
    missions.setBattleMission(1, mission(1, 1.0f, 1));
    missions.setBattleMission(2, mission(2, 1.0f, 2));
    missions.setBattleMission(4, mission(4, 0.25f, 0));
    // Mission 4 has 0.25 left, less than the step of 0.5, so it stops at 0 and not at -0.25. These
    // fractions are exact in binary, which lets the timers be compared for equality.
    missions.updateTimers(0.5f);
    EXPECT_EQ(missions.findMission(0)->m_timer, 0.5f);
    EXPECT_EQ(missions.findMission(1)->m_timer, 1.0f);
    EXPECT_EQ(missions.findMission(2)->m_timer, 0.5f);
    EXPECT_EQ(missions.findMission(4)->m_timer, 0.0f);
    missions.updateTimers(0.75f);
    EXPECT_EQ(missions.findMission(0)->m_timer, 0.0f);
    EXPECT_EQ(missions.findMission(1)->m_timer, 1.0f);
}
