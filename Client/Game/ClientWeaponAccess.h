#pragma once
// How the client's weapon records reach the game around them: through the weapon manager that made them.

namespace Orvane::Engine
{
    class CApplication;
}

class CClient;
class CGameWeaponManager;

// Null when the manager is gone or its game is not the client.
CClient* clientOfWeaponManager(CGameWeaponManager* manager);
// Null when the manager or its game is gone.
Orvane::Engine::CApplication* applicationOfWeaponManager(CGameWeaponManager* manager);
