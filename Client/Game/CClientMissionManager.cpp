/*
 * Keeps battle missions in a list indexed by battle id, replaces them as new records come in and
 * counts their timers down.
 */
#include "Client/Game/CClientMissionManager.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"

#include <algorithm>

using namespace Orvane::Engine;

void CClientMissionManager::clearMissions()
{
    m_missions.clear();
}

void CClientMissionManager::setBattleMission(std::uint32_t battleID, const SClientBattleMission& record)
{
    ORVANE_ASSERT_TEXT(battleID < C_MAX_BATTLES, "battleID < 256");
    if (battleID >= C_MAX_BATTLES)
    {
        // An id from the server would otherwise grow the list up to 65,535 slots.
        logPrint("Warning: battle mission %u skipped: battle ids are below 256\n", battleID);
        return;
    }
    // Relies on the range check above, which also keeps battleID + 1 from wrapping to 0. Id 5 in
    // an empty list makes six slots.
    if (m_missions.getSize() < battleID + 1)
    {
        m_missions.setSize(battleID + 1);
    }
    // A new object replaces the old one, so a mission obtained earlier from findMission stays
    // valid but no longer changes.
    m_missions.get(battleID) = CRefPtr<SClientBattleMission>::adopt(new SClientBattleMission(record));
}

CRefPtr<SClientBattleMission> CClientMissionManager::findMission(std::uint32_t battleID) const
{
    for (std::uint64_t i = 0; i < m_missions.getSize(); ++i)
    {
        const CRefPtr<SClientBattleMission>& mission = m_missions.get(i);
        // Compares the id stored in the record, not the slot index, and passes over empty slots.
        if (mission && mission->m_battleID == battleID)
        {
            return mission;
        }
    }
    return CRefPtr<SClientBattleMission>();
}

void CClientMissionManager::updateTimers(float frameTime)
{
    for (std::uint64_t i = 0; i < m_missions.getSize(); ++i)
    {
        SClientBattleMission* mission = m_missions.get(i).get();
        if (mission != nullptr && mission->m_showOdds != 1)
        {
            mission->m_timer = std::max(mission->m_timer - frameTime, 0.0f);
        }
    }
}
