/*
 * Weapon code walks from its manager to the owning game and on to the client or application; null
 * at any step gives null.
 */
#include "Client/Game/ClientWeaponAccess.h"

#include "Client/CClient.h"
#include "Common/Game/CGameWeaponManager.h"

using namespace Orvane::Engine;

CClient* clientOfWeaponManager(CGameWeaponManager* manager)
{
    return manager != nullptr ? dynamic_cast<CClient*>(manager->m_game.get()) : nullptr;
}

CApplication* applicationOfWeaponManager(CGameWeaponManager* manager)
{
    CKorvessa* game = manager != nullptr ? manager->m_game.get() : nullptr;
    return game != nullptr ? game->m_application.get() : nullptr;
}
