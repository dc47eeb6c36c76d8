/*
 * Starts the local player's values: no credits, no scouted target and a delay of 2 update
 * intervals. The owner base is built before the values registering through it.
 */
#include "Common/Game/CGamePlayer.h"

#include "Common/CKorvessa.h"

using namespace Orvane::Engine;

CGamePlayer::CGamePlayer(CKorvessa* game)
    : CPropertyOwner(CKorvessa::getPropertyManager(game), C_OWNER_ID)
    , m_game(game)
    , m_creds(this, "m_creds", 0u, C_FLAGS, 1.0f)
    , m_scoutingTargetID(this, "m_scoutingTargetID", 0xFFFF, C_FLAGS)
    , m_scoutingProgress(this, "m_scoutingProgress", 0.0f, C_FLAGS, 0.25f)
    , m_upsNetDelay(this, "m_upsNetDelay", 2.0f, C_FLAGS)
{
}

CGamePlayer::~CGamePlayer() = default;
