/*
 * Starts every match-wide value at its default under one property owner. The owner base is built
 * before the members, which register through it.
 */
#include "Common/Game/CGameGlobal.h"

#include "Common/Actors/CGameActorManager.h"
#include "Common/CKorvessa.h"

#include <cstdio>

using namespace Orvane::Engine;

CGameGlobal::CGameGlobal(CKorvessa* game)
    : CPropertyOwner(CKorvessa::getPropertyManager(game), C_OWNER_ID)
    , m_game(game)
    , m_globalState(this, "m_globalState", TServerState{}, C_FLAGS)
    , m_globalStateTimer(this, "m_globalStateTimer", 0.0f, C_FLAGS, 1.0f)
    , m_globalTimer(this, "m_globalTimer", 0.0, C_FLAGS, 10.0f)
    , m_nbTeams(this, "m_nbTeams", 3, C_FLAGS)
    , m_applyPropRamp(this, "m_applyPropRamp", true, C_FLAGS)
{
    for (std::uint32_t i = 0; i < C_TEAM_COUNT; ++i)
    {
        // The scores need names made at run time, so they are created here; the longest,
        // "m_teamScore2", fits easily.
        char name[32];
        std::snprintf(name, sizeof(name), "m_teamScore%u", i);
        m_teamScore[i] = std::make_unique<CPropertyValue<int>>(this, CString(name), 0, C_FLAGS);
    }
}

CGameGlobal::~CGameGlobal() = default;
