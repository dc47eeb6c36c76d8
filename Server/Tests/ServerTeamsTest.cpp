// Teams of one match: newcomers fill the team with the fewest players, a kill of an opponent counts on the
// leaderboard and for its team, a team mate's does not.
#include "Common/Game/CGameGlobal.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"
#include "INetwork/Data/CNetworkSnapshot.h"
#include "MatchPlayers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace MatchPlayers;

namespace
{
    class ServerTeamsTest : public CMatchPlayersTest
    {
    protected:
        static std::uint32_t ownShip(const SMatchPlayer& player)
        {
            for (const std::vector<std::uint8_t>& bytes : player.of(TGameMessageType::SetState))
            {
                const SSetStateMessage state = matchDecode<SSetStateMessage>(bytes);
                if (state.state == 1)
                {
                    return state.actorId;
                }
            }
            return 0xFFFFFFFFu;
        }

        // The players' lines as the player was sent them: full lines, then the score updates applied.
        static std::map<std::string, SLeaderboardEntry> board(const SMatchPlayer& player)
        {
            std::map<std::int32_t, SLeaderboardEntry> byIndex;
            for (const std::vector<std::uint8_t>& bytes : player.of(TGameMessageType::Leaderboard))
            {
                const SLeaderboardMessage message = matchDecode<SLeaderboardMessage>(bytes);
                for (const SLeaderboardEntry& entry : message.entries)
                {
                    if (message.mode == 0)
                    {
                        byIndex[entry.index] = entry;
                    }
                    else if (byIndex.count(entry.index) != 0)
                    {
                        byIndex[entry.index].kills = entry.kills;
                        byIndex[entry.index].deaths = entry.deaths;
                    }
                }
            }
            std::map<std::string, SLeaderboardEntry> byName;
            for (const auto& [index, entry] : byIndex)
            {
                byName[entry.name] = entry;
            }
            return byName;
        }

        // Whether the player was sent the team's score as that value.
        static bool teamScoreSent(const SMatchPlayer& player, std::uint8_t team, std::int32_t score)
        {
            CGameMessageWriter record;
            record.writeUInt16(static_cast<std::uint16_t>(CGameGlobal::C_OWNER_ID));
            record.writeUInt32(CNameTag::computeHash(CString(("m_teamScore" + std::to_string(team)).c_str())));
            record.writeInt32(score);
            for (const std::vector<std::uint8_t>& bytes : player.of(TGameMessageType::PropertyChanges))
            {
                const SPropertyChangesMessage changes = matchDecode<SPropertyChangesMessage>(bytes);
                if (std::search(changes.records.begin(), changes.records.end(), record.getBytes().begin(),
                                record.getBytes().end()) != changes.records.end())
                {
                    return true;
                }
            }
            return false;
        }

        // The target spawns, then the gunner 30 m behind it, which powers up and holds its trigger, its guns
        // converging on the target ahead, until the target's ship dies.
        void fight(SMatchPlayer& target, SMatchPlayer& gunner)
        {
            target.send(spawnRequest(1));
            ASSERT_TRUE(pollUntil({&target, &gunner}, [&] { return ownShip(target) != 0xFFFFFFFFu; }, 5.0));
            gunner.send(spawnRequest(1));
            ASSERT_TRUE(pollUntil({&target, &gunner}, [&] { return ownShip(gunner) != 0xFFFFFFFFu; }, 5.0));
            const std::uint32_t targetShip = ownShip(target);
            const std::uint32_t gunnerShip = ownShip(gunner);
            CNetworkSnapshot inputs;
            for (std::int32_t tick = 0; tick < 1000; ++tick)
            {
                CGameMessageWriter writer;
                SPlayerInputMessage input;
                input.tick = tick;
                input.aimPoint = SVec3DD(0.0, 0.0, 0.03);
                input.write(writer, inputs);
                gunner.send(writer.getBytes());
            }
            gunner.send(propertyChange(gunnerShip, "m_powerState", 1));
            gunner.send(propertyChange(gunnerShip, "m_primaryFireState", 1));
            const auto died = [&]
            {
                for (const std::vector<std::uint8_t>& bytes : target.of(TGameMessageType::PositionalEvent))
                {
                    if (matchDecode<SPositionalEventMessage>(bytes).actorId == static_cast<std::int32_t>(targetShip))
                    {
                        return true;
                    }
                }
                return false;
            };
            ASSERT_TRUE(pollUntil({&target, &gunner}, died, 30.0)) << "the target's ship did not die";
            // The board's update follows the death in the same tick: both players' boards show it, then a moment
            // for the rest of that tick (a team's score, or none).
            const auto deathOnBoard = [](const SMatchPlayer& player)
            {
                const std::map<std::string, SLeaderboardEntry> lines = board(player);
                return lines.count("Target") != 0 && lines.at("Target").deaths > 0;
            };
            pollUntil({&target, &gunner}, [&] { return deathOnBoard(target) && deathOnBoard(gunner); }, 5.0);
            pollFor({&target, &gunner}, 0.3);
        }
    };
} // namespace

// Two players of one match are opponents: the second joins the team with fewer players. The second destroys the
// first's ship: a kill on its line, a death on the first's and a point for its team.
TEST_F(ServerTeamsTest, TwoPlayersAreOpponentsAndAKillCounts)
{
    start("", "", "<Actor Id='0' Class='Station' Team='1' Position='0 0 -5'/>");
    SMatchPlayer target(matchCertificates().caFile());
    ASSERT_TRUE(join(target, "Target"));
    SMatchPlayer gunner(matchCertificates().caFile());
    ASSERT_TRUE(join(gunner, "Gunner"));
    fight(target, gunner);
    const std::map<std::string, SLeaderboardEntry> lines = board(target);
    ASSERT_EQ(lines.count("Target"), 1u);
    ASSERT_EQ(lines.count("Gunner"), 1u);
    EXPECT_EQ(lines.at("Target").team, 1);
    EXPECT_EQ(lines.at("Gunner").team, 0);
    EXPECT_EQ(lines.at("Gunner").kills, 1);
    EXPECT_EQ(lines.at("Target").deaths, 1);
    EXPECT_EQ(lines.at("Target").kills, 0);
    EXPECT_TRUE(teamScoreSent(target, 0, 1));
}

// In a scenario that fixes teams both players are team mates: the same fight is a death and no kill or point.
TEST_F(ServerTeamsTest, ATeamMatesKillIsNoKill)
{
    start("", "Teams='Fixed'", "<Actor Id='0' Class='Station' Team='1' Position='0 0 -5'/>");
    SMatchPlayer target(matchCertificates().caFile());
    ASSERT_TRUE(join(target, "Target"));
    SMatchPlayer gunner(matchCertificates().caFile());
    ASSERT_TRUE(join(gunner, "Gunner"));
    fight(target, gunner);
    const std::map<std::string, SLeaderboardEntry> lines = board(gunner);
    ASSERT_EQ(lines.count("Target"), 1u);
    ASSERT_EQ(lines.count("Gunner"), 1u);
    EXPECT_EQ(lines.at("Target").team, 1);
    EXPECT_EQ(lines.at("Gunner").team, 1);
    EXPECT_EQ(lines.at("Gunner").kills, 0);
    EXPECT_EQ(lines.at("Target").deaths, 1);
    EXPECT_FALSE(teamScoreSent(gunner, 1, 1));
}
