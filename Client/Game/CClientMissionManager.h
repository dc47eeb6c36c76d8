#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

// A battle around a structure as the server announces it (message 39).
struct SClientBattleMission : public Orvane::Engine::CReferenced
{
    static constexpr std::uint32_t C_TEAM_VALUES = 3;

    // Also the mission's slot in the list.
    std::uint32_t m_battleID = 0;
    // The actor the battle is about.
    std::uint32_t m_targetID = 0;
    // Its players see a defence mission, everyone else an attack.
    std::uint8_t m_defendingTeam = 0;
    // Non-zero: the menus show the odds; zero: the timer.
    std::uint32_t m_showOdds = 0;
    // Seconds.
    float m_timer = 0.0f;
    // One value per team; the odds are the player's team's share of their sum.
    std::int32_t m_teamValues[C_TEAM_VALUES] = {};
    std::uint8_t m_critical = 0;
};

// The current battle missions, indexed by battle id; slots without a mission are null. Main thread only.
class CClientMissionManager : public Orvane::Engine::CReferenced
{
public:
    // Battle ids the list takes: the server's ids are 8-bit.
    static constexpr std::uint32_t C_MAX_BATTLES = 256;

    // Releases every mission; the list becomes empty.
    void clearMissions();
    // Stores a copy of the record in slot battleID, growing the list to it and releasing the mission that
    // was there. An id of 256 or more is reported and skipped.
    void setBattleMission(std::uint32_t battleID, const SClientBattleMission& record);
    // The first mission in list order with that battle id, or null.
    Orvane::Engine::CRefPtr<SClientBattleMission> findMission(std::uint32_t battleID) const;
    // Counts the timers down by the frame time, not below 0, except of the missions that show odds
    // (m_showOdds 1).
    void updateTimers(float frameTime);

    Orvane::Engine::CArray<Orvane::Engine::CRefPtr<SClientBattleMission>> m_missions;
};
