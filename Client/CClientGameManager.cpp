/*
 * Creates the mission manager and fills the team name table from an XML file. loadTeams takes the
 * Team elements in file order, stores each name at the index of its id and grows the table when a
 * higher id turns up. The table is not cleared first, so a second load replaces only the names its
 * own file gives.
 */
#include "Client/CClientGameManager.h"

#include "Client/Game/CClientMissionManager.h"
#include "Common/Game/CGameGlobal.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CFileUtils.h"

#include <cstdint>

using namespace Orvane::Engine;

namespace
{
    // Marks an element without a usable id.
    constexpr std::uint8_t C_SKIPPED_TEAM_ID = 255;
} // namespace

CClientGameManager::CClientGameManager()
    : m_missionManager(CRefPtr<CClientMissionManager>::adopt(new CClientMissionManager()))
{
}

// Defaulted here because the header only forward-declares CClientMissionManager, and releasing the
// reference needs the full type.
CClientGameManager::~CClientGameManager() = default;

bool CClientGameManager::loadTeams(const CString& path)
{
    if (!CFileUtils::exists(path))
    {
        logPrint("Client: cannot read game settings from config file '%s'\n", path.getBuffer());
        return false;
    }
    CXML document(path);
    const CArray<CXMLNode*> teams = document.getRoot()->getChild("Teams")->getChildren("Team");
    for (std::uint64_t i = 0; i < teams.getSize(); ++i)
    {
        CXMLNode& team = *teams[static_cast<unsigned int>(i)];
        const CString idText = team.getAttribute("ID", CString());
        // Kept in 8 bits, as the server's team ids are.
        const auto teamID =
            idText.isEmpty() ? C_SKIPPED_TEAM_ID : static_cast<std::uint8_t>(parseIntC(idText.getBuffer()));
        if (teamID == C_SKIPPED_TEAM_ID)
        {
            continue;
        }
        CString name = team.getChild("Name")->getValue();
        if (name.isEmpty())
        {
            name = CString("Team ") + CString::fromUInt(teamID);
        }
        ORVANE_ASSERT_TEXT(teamID < CGameGlobal::C_TEAM_COUNT, "teamID < C_TEAMS_COUNT");
        if (teamID >= m_teams.getSize())
        {
            // Ids may come in any order: with an empty table, id 5 makes six entries, and 0 to 4
            // wait for their own elements.
            m_teams.setSize(teamID + 1u);
        }
        m_teams.get(teamID).m_name = name;
    }
    return true;
}
