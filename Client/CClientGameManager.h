#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

class CClientMissionManager;

struct SClientTeamData
{
    Orvane::Engine::CString m_name;
};

// What the client knows of the match outside the actors: the teams' display names from the game's data
// file and the battle missions the server announces. Main thread only.
class CClientGameManager : public Orvane::Engine::CReferenced
{
public:
    CClientGameManager();
    ~CClientGameManager() override;
    CClientGameManager(const CClientGameManager&) = delete;
    CClientGameManager& operator=(const CClientGameManager&) = delete;

    // Reads the "Team" elements of the file's "Teams": the 8-bit "ID" (absent or 255: skipped) and the
    // "Name" ("Team <id>" without one). False, logged, when the file does not exist.
    bool loadTeams(const Orvane::Engine::CString& path);

    // Indexed by team id; ids the file does not name have an empty name.
    Orvane::Engine::CArray<SClientTeamData> m_teams;
    Orvane::Engine::CRefPtr<CClientMissionManager> m_missionManager;
};
