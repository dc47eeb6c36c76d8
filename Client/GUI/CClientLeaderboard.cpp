/*
 * Stores the server's player records by index, derives sorted lists per team from them and draws
 * the board from those lists. Changes to a record only mark the board dirty; the next update step
 * rebuilds everything, and drawing never sorts. The lists hold player indices and sort values
 * instead of pointers, so drawing looks each player up again in the map. Drawing goes over the
 * teams several times, first for boxes and lines, then for icons, then for text.
 */
#include "Client/GUI/CClientLeaderboard.h"

#include "Client/CClient.h"
#include "Client/CClientGameManager.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/GUI/HUDTeamColors.h"
#include "Client/GUI/TextArguments.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Game/CGameGlobal.h"
#include "IGUI/Text/CGUIFont.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CNameTag.h"

#include <algorithm>
#include <cstdlib>

using namespace Orvane::Engine;

namespace
{
    // Orders from the highest value to the lowest. The values are compared rather than subtracted,
    // because the difference of two distant 32-bit numbers, such as 2000000000 and -2000000000,
    // would overflow. qsort promises no order among equal values, so tied players may change
    // places between refreshes.
    int compareLeaderboardSort(const void* a, const void* b)
    {
        const std::int32_t va = static_cast<const SPlayerListSort*>(a)->m_sortValue;
        const std::int32_t vb = static_cast<const SPlayerListSort*>(b)->m_sortValue;
        return va > vb ? -1 : (va < vb ? 1 : 0);
    }

    constexpr float C_BOARD_ALPHA = 0.95f;
    // Row k starts at 192 + 32 k and is 28 high, which leaves a gap of 4. The 24th row ends at 192
    // + 23 x 32 + 28 = 956, inside the panel that reaches down to 1016.
    constexpr float C_ROW_HEIGHT = 28.0f;
    constexpr float C_ROW_STEP = 32.0f;
    constexpr float C_ROWS_TOP = 192.0f;
} // namespace

CClientLeaderboard::CClientLeaderboard(CHUDPipe* hud) : m_hud(hud)
{
    m_players.max_load_factor(1.0f);
    m_players.rehash(8);
}

CClientLeaderboard::~CClientLeaderboard()
{
    m_players.clear();
    m_hud.reset();
}

// 12 kills and 5 deaths give 1195, or 10001195 while recent. The bonus puts a recent player first
// as long as ordinary values lie less than 10000000 apart; among several recent players the score
// decides again.
std::int32_t CClientLeaderboard::sortValue(const SLeaderboardPlayer& player)
{
    // Wrapping 32-bit arithmetic, as the server's numbers may be anything.
    std::uint32_t value = static_cast<std::uint32_t>(player.m_kills) * 100u - static_cast<std::uint32_t>(player.m_deaths);
    if (player.m_recent)
    {
        value += static_cast<std::uint32_t>(C_RECENT_BONUS);
    }
    // The cast brings negative scores back: 0 kills and 3 deaths wrap to 4294967293, which is -3
    // as a signed number.
    return static_cast<std::int32_t>(value);
}

float CClientLeaderboard::columnLeft(std::uint32_t nbTeams, std::uint32_t team)
{
    // Two teams give left edges 410 and 1010, so the columns cover 410 to 910 and 1010 to 1510,
    // evenly around 960. Three teams give 110, 710 and 1310.
    return 960.0f - 300.0f * static_cast<float>(nbTeams) + 50.0f + 600.0f * static_cast<float>(team);
}

bool CClientLeaderboard::setPlayer(std::uint32_t index, const CString& name, std::uint8_t teamID, std::int32_t kills,
                                   std::int32_t deaths)
{
    // The limit applies to new indices only; a player already on a full board can still be
    // replaced.
    if (m_players.size() >= C_MAX_PLAYERS && m_players.find(index) == m_players.end())
    {
        return false;
    }
    SLeaderboardPlayer& entry = m_players[index];
    entry.m_index = index;
    entry.m_name = name;
    entry.m_kills = kills;
    entry.m_deaths = deaths;
    entry.m_teamID = teamID;
    // A full record also ends a running highlight, so the player falls back to the place his plain
    // score gives him.
    entry.m_recent = false;
    entry.m_recentTimer = CTimer();
    m_dirty = true;
    return true;
}

void CClientLeaderboard::updateScore(std::uint32_t index, std::int32_t kills, std::int32_t deaths)
{
    const auto found = m_players.find(index);
    if (found == m_players.end())
    {
        return;
    }
    SLeaderboardPlayer& entry = found->second;
    ORVANE_ASSERT(entry.m_index == index);
    entry.m_kills = kills;
    entry.m_deaths = deaths;
    // Set by any score record of a known player, even one that repeats the old numbers.
    entry.m_recent = true;
    entry.m_recentTimer.start();
    m_dirty = true;
}

void CClientLeaderboard::refresh()
{
    // The lists are appended to below, so without clearing them each refresh would list every
    // player again.
    for (CArray<SPlayerListSort>& list : m_sortedLists)
    {
        list.clear();
    }
    for (auto& [index, entry] : m_players)
    {
        // The highlight ends only here, so it can outlast its 5 seconds until the next refresh.
        // This must come before sortValue, which would otherwise add the bonus for one more round.
        if (entry.m_recent && entry.m_recentTimer.getElapsed() >= C_RECENT_SECONDS)
        {
            entry.m_recent = false;
        }
        // Having no team is an ordinary state, so it is passed over before the assertion on the
        // team's range.
        if (entry.m_teamID == C_NO_TEAM)
        {
            continue;
        }
        // Server data: a team outside 0 to 2 has no list.
        ORVANE_ASSERT_TEXT(entry.m_teamID < C_TEAMS_COUNT, "entry.m_teamID < C_TEAMS_COUNT");
        if (entry.m_teamID >= C_TEAMS_COUNT)
        {
            continue;
        }
        m_sortedLists[entry.m_teamID].add(SPlayerListSort{entry.m_index, sortValue(entry)});
    }
    for (CArray<SPlayerListSort>& list : m_sortedLists)
    {
        if (list.getSize() > 1)
        {
            std::qsort(list.getData(), list.getSize(), sizeof(SPlayerListSort), compareLeaderboardSort);
        }
    }
    // Reset before the early return below, so that without indicators the headers show 0 instead
    // of counts from an earlier refresh.
    std::fill(std::begin(m_teamActorCounts), std::end(m_teamActorCounts), 0);
    std::fill(std::begin(m_teamSecondCounts), std::end(m_teamSecondCounts), 0);
    CHUDPipe* hud = m_hud.get();
    CIndicatorsManager* indicators = hud != nullptr ? hud->getIndicators() : nullptr;
    if (indicators == nullptr)
    {
        return;
    }
    // The first number in a team's header comes from the active indicators, not from the player
    // list, so it can differ from the number of rows under it.
    const CArray<SClientIndicatorInfo>& slots = indicators->getIndicators();
    for (std::uint64_t i = 0; i < slots.getSize(); ++i)
    {
        const SClientIndicatorInfo& indicator = slots[i];
        if (indicator.m_active == 0 || indicator.isFree() || indicator.m_teamID == C_NO_TEAM)
        {
            continue;
        }
        ORVANE_ASSERT_TEXT(indicator.m_teamID < C_TEAMS_COUNT, "indicator->m_teamID < C_TEAMS_COUNT");
        if (indicator.m_teamID < C_TEAMS_COUNT)
        {
            ++m_teamActorCounts[indicator.m_teamID];
        }
    }
}

void CClientLeaderboard::update(float dt)
{
    m_refreshTimer += dt;
    // However many records arrive between two steps, they cost one refresh. The timer restarts
    // after a dirty refresh too, so the periodic one follows a full second after the latest
    // rebuild.
    if (m_refreshTimer >= 1.0f || m_dirty)
    {
        m_dirty = false;
        m_refreshTimer = 0.0f;
        refresh();
    }
}

void CClientLeaderboard::draw()
{
    CHUDPipe* hud = m_hud.get();
    if (!m_visible || hud == nullptr)
    {
        return;
    }
    CClient* client = hud->getClient();
    const CGameGlobal* global = client != nullptr ? client->m_global.get() : nullptr;
    const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    // Without the game's global data n is 0, and the panel is drawn without columns.
    std::uint32_t n = global != nullptr ? global->m_nbTeams.getValue() : 0u;
    ORVANE_ASSERT_TEXT(n <= C_TEAMS_COUNT, "nbTeams <= C_TEAMS_COUNT");
    // Only teams 0 to 2 have lists to show.
    n = std::min(n, C_TEAMS_COUNT);
    const std::uint8_t own = player != nullptr ? player->getTeamID() : C_NO_TEAM;
    SColorF colors[C_TEAMS_COUNT];
    for (std::uint32_t t = 0; t < C_TEAMS_COUNT; ++t)
    {
        colors[t] = SHUDTeamColors::color(own, static_cast<std::uint8_t>(t), true, hud->m_neutralColor);
    }
    const auto x = [hud](float v) { return hud->hudToScreenX(v); };
    const auto y = [hud](float v) { return hud->hudToScreenY(v); };
    const auto line = [&](float x0, float y0, float x1, float y1, const SColorF& color) {
        if (color.a > CHUDPipe::C_ALPHA_EPSILON)
        {
            hud->drawLine(x(x0), y(y0), x(x1), y(y1), color);
        }
    };

    hud->beginUntextured();
    hud->drawRect(x(16.0f), y(64.0f), x(1904.0f), y(1016.0f), SColorF(0.0f, 0.0f, 0.0f, C_BOARD_ALPHA));
    // Rows of the listed players that are known, at most 24 per team.
    const auto shownRows = [this](std::uint32_t t, auto&& row) {
        // Boxes and texts both go through this walk, so they agree on which player stands in which
        // row. The row number advances only for players found in the map; a missing one leaves no
        // gap but still uses up one of the 24 list places.
        const CArray<SPlayerListSort>& list = m_sortedLists[t];
        std::uint32_t rows = 0;
        for (std::uint64_t i = 0; i < list.getSize() && i < C_MAX_ROWS; ++i)
        {
            const auto found = m_players.find(list[i].m_index);
            if (found != m_players.end())
            {
                row(found->second, rows++);
            }
        }
        return rows;
    };
    for (std::uint32_t t = 0; t < n; ++t)
    {
        const float x0 = columnLeft(n, t);
        const float x1 = x0 + 500.0f;
        const SColorF dim(colors[t].r * 0.1f, colors[t].g * 0.1f, colors[t].b * 0.1f, 0.1f);
        line(x0, 184.0f, x1, 184.0f, hud->m_color);
        // The two vertical lines split the 500 wide column into 300 for the name and 100 each for
        // kills and deaths.
        const auto rowBox = [&](float top, const SColorF& fill) {
            hud->drawRect(x(x0), y(top), x(x1), y(top + C_ROW_HEIGHT), fill);
            line(x0 + 300.0f, top, x0 + 300.0f, top + C_ROW_HEIGHT, hud->m_color);
            line(x0 + 400.0f, top, x0 + 400.0f, top + C_ROW_HEIGHT, hud->m_color);
        };
        const std::uint32_t rows = shownRows(t, [&](const SLeaderboardPlayer& entry, std::uint32_t row) {
            // The local index is signed because it starts as -1, which no ordinary player index
            // equals.
            const bool local = static_cast<std::int32_t>(entry.m_index) == m_localPlayerIndex;
            rowBox(C_ROWS_TOP + C_ROW_STEP * static_cast<float>(row), local ? SColorF(0.1f, 0.1f, 0.0f, 1.0f) : dim);
        });
        // Empty rows follow from the list's length, as many as the list leaves of 24.
        const std::uint64_t length = m_sortedLists[t].getSize();
        // With 5 listed players, all found, the empty rows start at 192 + 5 x 32 = 352 and 19 of
        // them follow. A list of 24 or more leaves none.
        float top = C_ROWS_TOP + C_ROW_STEP * static_cast<float>(rows);
        for (std::uint64_t i = length; i < C_MAX_ROWS; ++i, top += C_ROW_STEP)
        {
            rowBox(top, dim);
        }
    }
    // Static, so the three names are turned into ids on the first draw only.
    static const std::uint32_t s_teamIcons[C_TEAMS_COUNT] = {CNameTag("Team0").getID(), CNameTag("Team1").getID(),
                                                             CNameTag("Team2").getID()};
    for (std::uint32_t t = 0; t < n; ++t)
    {
        const float x0 = columnLeft(n, t);
        if (colors[t].a > CHUDPipe::C_ALPHA_EPSILON)
        {
            hud->drawIcon(x(x0 + 170.0f), y(104.0f), x(x0 + 234.0f), y(168.0f), s_teamIcons[t], colors[t], 0.0f);
        }
    }

    hud->beginText();
    CClientUIManager* ui = client != nullptr ? client->m_uiManager.get() : nullptr;
    CGUIFont* titleFont = ui != nullptr ? ui->getFont(C_TITLE_FONT) : nullptr;
    CGUIFont* font = ui != nullptr ? ui->getFont(C_TEXT_FONT) : nullptr;
    // Without both fonts the board stays without text and the match score is not drawn either.
    // Past this point client is known to be non-null, since a font can only have come through it;
    // the lines below rely on that.
    if (titleFont == nullptr || font == nullptr)
    {
        return;
    }
    const CApplication* application = client->m_application.get();
    // Takes screen positions, so callers convert reference coordinates first. The title needs
    // this, as its left edge is worked out from the measured width of the text.
    const auto text = [&](CGUIFont* f, float px, float py, const CString& s, const SColorF& color) {
        hud->drawText(f, px, py, s, color);
    };
    const CString title = localizedText(application, "UI_Leaderboard");
    const SHUDArea& area = hud->getAreas()[0];
    const float centre = area.m_rect.x + area.m_rect.z * 0.5f;
    text(titleFont, centre - titleFont->measureText(title) * 0.5f,
         y(96.0f) - static_cast<float>(titleFont->getSize()) * 0.5f, title, hud->m_color);
    const CString nameTitle = localizedText(application, "UI_Leaderboard_Player_Name");
    const CString killTitle = localizedText(application, "UI_Leaderboard_Kill");
    const CString deathTitle = localizedText(application, "UI_Leaderboard_Death");
    const CClientGameManager* game = client->m_gameManager.get();
    const SColorF faded = CHUDPipe::scaleColor(hud->m_color, 0.25f);
    for (std::uint32_t t = 0; t < n; ++t)
    {
        const float x0 = columnLeft(n, t);
        // A team the game's data does not name has an empty name.
        const CString teamName =
            game != nullptr && t < game->m_teams.getSize() ? game->m_teams[t].m_name : CString();
        CString header;
        header.format("%s (%d) [%d]", teamName.getBuffer(), m_teamActorCounts[t], m_teamSecondCounts[t]);
        text(font, x(x0 + 240.0f), y(128.0f), header, colors[t]);
        text(font, x(x0 + 16.0f), y(160.0f), nameTitle, hud->m_color);
        text(font, x(x0 + 316.0f), y(160.0f), killTitle, hud->m_color);
        text(font, x(x0 + 416.0f), y(160.0f), deathTitle, hud->m_color);
        shownRows(t, [&](const SLeaderboardPlayer& entry, std::uint32_t row) {
            const float top = C_ROWS_TOP + C_ROW_STEP * static_cast<float>(row) + 4.0f;
            const bool local = static_cast<std::int32_t>(entry.m_index) == m_localPlayerIndex;
            // The local player's yellow takes precedence over the recent highlight; his row is
            // never faded.
            const SColorF color = local ? SColorF(1.0f, 1.0f, 0.0f, 1.0f) : (entry.m_recent ? hud->m_color : faded);
            CString kills;
            kills.format("%u", static_cast<unsigned>(entry.m_kills));
            CString deaths;
            deaths.format("%u", static_cast<unsigned>(entry.m_deaths));
            text(font, x(x0 + 16.0f), y(top), entry.m_name, color);
            text(font, x(x0 + 316.0f), y(top), kills, color);
            text(font, x(x0 + 416.0f), y(top), deaths, color);
        });
    }
    // Drawn last, because the nearly opaque panel would cover whatever lay beneath it.
    hud->drawMatchScore(true);
}
