#pragma once

#include "Common/Actors/CGameActorManager.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CPropertyBase;
}

class CClient;
class CClientCameraComponent;
class CModulesComponent;

// The client's actor manager: it mirrors the actors the server announces, each with its shared components and
// the client components its class asks for, tears them down so that nothing in the client still refers to
// them, sends the properties the client owns, switches the actors in and out of the game scene and keeps the
// camera actor.
class CClientActorManager : public CGameActorManager
{
public:
    // Makes the property manager whose local changes go to the server.
    CClientActorManager(Orvane::Engine::CApplication* application, CClient* client);
    ~CClientActorManager() override;

    // "Module" elements as the base; "Sound" elements attach a 3D sound that follows the object.
    void createCustomComponent(Orvane::Engine::CRefPtr<Orvane::Engine::CComponent>& out,
                               Orvane::Engine::CTransformNode* node, Orvane::Engine::CXMLNode& element,
                               void* userData) override;
    // Empty for an id the table cannot take or a component that does not read; the partly built entity
    // then stays at its id until the server deletes it. An occupied id loses its old actor first.
    Orvane::Engine::CRefPtr<Orvane::Engine::CMyEntity> createActor(std::uint32_t actorID,
                                                                    std::uint32_t classID) override;
    void destroyActorOfEntity(Orvane::Engine::CMyEntity* entity) override;
    // Detaches the camera, the weapons, the player and the other actors from the actor, then lets it go. An
    // empty or unknown id is logged and left.
    void destroyActor(std::uint32_t actorID) override;
    // Every actor, under the weapon manager's lock and the game lock taken in their order first.
    void removeAllActors() override;

    // The local actor's state; without one, the HUD's indicator record of the id (position, velocity and size,
    // no acceleration) under the asked id; id -1 when neither knows the actor.
    SActorSnapshot getActorState(std::uint32_t actorID) override;
    // Message 17 with the one property, when the client owns it: the controlled actor's and the player's.
    void sendPropertyChange(Orvane::Engine::CPropertyBase* property);
    // Shows (true) or hides every actor.
    void setSceneActive(bool active);
    // One actor's body flags and scene node for the scene state; an index beyond the table throws.
    void applySceneState(std::uint32_t actorID);
    // The client-only entity that carries the player's camera; replaces an earlier one.
    Orvane::Engine::CRefPtr<Orvane::Engine::CMyEntity> createCameraActor();
    // The camera component of the client's camera actor, or null.
    static CClientCameraComponent* cameraOf(CClient* client);

    Orvane::Engine::CWeakPtr<CClient> m_client;
    std::uint8_t m_sceneActive = 0;
    Orvane::Engine::CRefPtr<Orvane::Engine::CMyEntity> m_cameraActor;

private:
    // Adds the client components the class node asks for; false when a reader refused its element.
    bool _addClientComponents(Orvane::Engine::CMyEntity* entity, Orvane::Engine::CXMLNode* description);
    // Clears every other actor's references to the one going.
    void _forgetInActors(std::uint32_t actorID);
    // The module areas and spawn points, then the client's per-module data.
    void _prepareModules(Orvane::Engine::CMyEntity* entity, CModulesComponent* modules, std::uint32_t actorID);
};
