#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "INetwork/Data/CNetworkSnapshot.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CMyEntity;
    class CXMLNode;
} // namespace Orvane::Engine

class CClient;

// What every client actor (and the camera actor) carries: the way back to the client, the control scheme
// its class asks for, the reference its quantised server states decode against, its part in the actor's
// death and the collision effects of its body's contacts.
class CClientActorComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    // The names of the control schemes, by index.
    static constexpr const char* C_CONTROL_SCHEMES[4] = {"Auto", "Target", "Direct", "CapShip"};
    static constexpr std::uint8_t C_CONTROL_SCHEME_TARGET = 1;

    explicit CClientActorComponent(CClient* client);
    ~CClientActorComponent() override;

    // Reads "IgnoreCollisions" and "ControlScheme" of the class's element; the document's empty node
    // changes nothing. Always true.
    bool load(Orvane::Engine::CXMLNode* element);
    // The effects of the body's contacts of the last step. Main thread, after each physics step.
    void updateCollisionEffects();

    // The procedure of "updateClientActor": the dying countdown of the entity's hull, the death effects once
    // and the dead actor hidden.
    static void updateClientActor(float dt, Orvane::Engine::CMyEntity* entity);
    // The death effects of a dying entity, once: when its timing comes, or when it leaves the world before
    // (a slow frame can bring its death and its deletion together).
    static void startDeathEffects(Orvane::Engine::CMyEntity* entity);
    // The client of the entity's client actor component, else the actor's game when that is the client.
    static CClient* clientOf(Orvane::Engine::CMyEntity* entity);

    Orvane::Engine::CWeakPtr<CClient> m_client;
    std::uint8_t m_deathEffectsStarted = 0;
    std::uint8_t m_ignoreCollisions = 0;
    Orvane::Engine::CNetworkSnapshot m_snapshot;
    // An index into C_CONTROL_SCHEMES: the scheme the player's "Auto" setting takes for this class.
    std::uint8_t m_controlScheme = C_CONTROL_SCHEME_TARGET;
};
