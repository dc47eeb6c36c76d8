#pragma once

#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/System/CTimer.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstdint>
#include <unordered_map>

class CHUDPipe;

// One player of the match as the server reports him.
struct SLeaderboardPlayer
{
    std::uint32_t m_index = 0;
    Orvane::Engine::CString m_name;
    std::int32_t m_kills = 0;
    std::int32_t m_deaths = 0;
    std::uint8_t m_teamID = 255;
    // The score changed less than 5 seconds ago.
    bool m_recent = false;
    Orvane::Engine::CTimer m_recentTimer;
};

struct SPlayerListSort
{
    std::uint32_t m_index = 0;
    std::int32_t m_sortValue = 0;
};

// The players of the match per team, sorted by score, and the full-screen board drawn while the player holds
// "Leaderboard". A player whose score just changed stands first in his team and bright for 5 seconds. Main
// thread only.
class CClientLeaderboard : public Orvane::Engine::CReferenced
{
public:
    static constexpr std::uint32_t C_TEAMS_COUNT = 3;
    // Players the board keeps: as many as the actor table holds ships.
    static constexpr std::size_t C_MAX_PLAYERS = 4096;
    // Bytes of a player's name: the chat line's 256 characters at one byte each.
    static constexpr std::size_t C_MAX_NAME_BYTES = 256;
    static constexpr std::uint8_t C_NO_TEAM = 255;
    static constexpr std::uint32_t C_MAX_ROWS = 24;
    static constexpr float C_RECENT_SECONDS = 5.0f;
    static constexpr std::int32_t C_RECENT_BONUS = 10000000;
    static constexpr std::uint32_t C_TITLE_FONT = 32;
    static constexpr std::uint32_t C_TEXT_FONT = 24;

    explicit CClientLeaderboard(CHUDPipe* hud);
    ~CClientLeaderboard() override;
    CClientLeaderboard(const CClientLeaderboard&) = delete;
    CClientLeaderboard& operator=(const CClientLeaderboard&) = delete;

    // A full record: the player is added or replaced, not recent.
    // False, with nothing changed, for a new player when the board already holds C_MAX_PLAYERS.
    bool setPlayer(std::uint32_t index, const Orvane::Engine::CString& name, std::uint8_t teamID, std::int32_t kills,
                   std::int32_t deaths);
    // A score record of a known player; other indices are ignored.
    void updateScore(std::uint32_t index, std::int32_t kills, std::int32_t deaths);
    void setLocalPlayerIndex(std::int32_t index) { m_localPlayerIndex = index; }
    // Rebuilds the sorted lists and the per-team counts. Teams other than 0 to 2 are listed nowhere.
    void refresh();
    // Step of the HUD's frame update: a refresh once a second or when one is due.
    void update(float dt);
    // The board when m_visible is set, in the reference frame.
    void draw();

    // kills x 100 - deaths (wrapping like 32-bit arithmetic), lifted while recent.
    static std::int32_t sortValue(const SLeaderboardPlayer& player);
    // Left edge of team t's column when n teams are shown: columns 500 wide, 600 apart, centred on 960.
    static float columnLeft(std::uint32_t nbTeams, std::uint32_t team);

    Orvane::Engine::CWeakPtr<CHUDPipe> m_hud;
    bool m_visible = false;
    std::unordered_map<std::uint32_t, SLeaderboardPlayer> m_players;
    Orvane::Engine::CArray<SPlayerListSort> m_sortedLists[C_TEAMS_COUNT];
    std::int32_t m_localPlayerIndex = -1;
    float m_refreshTimer = 0.0f;
    bool m_dirty = true;
    std::int32_t m_teamActorCounts[C_TEAMS_COUNT] = {};
    // Shown in each team's header; nothing counts into it yet.
    std::int32_t m_teamSecondCounts[C_TEAMS_COUNT] = {};
};
