#pragma once

#include "IEngine/CApplication.h"
#include "IEngine/CGame.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"

#include <mutex>

class CGameActorManager;

// The game shared by client and server: what every component and manager reaches through its weak
// reference to the game.
class CKorvessa : public Orvane::Engine::CGame
{
public:
    CKorvessa() = default;
    ~CKorvessa() override;

    Orvane::Engine::CWeakPtr<Orvane::Engine::CApplication> m_application;
    Orvane::Engine::CRefPtr<CGameActorManager> m_actorManager;
    // Held to change or read actors' poses consistently with each other.
    std::recursive_mutex m_gameLock;
};
