#pragma once

#include "IEngine/CApplication.h"
#include "IEngine/CGame.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"

#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    class CPropertyManager;
}

class CGameActorManager;
class CGameGlobal;
class CGameMeshCache;
class CGameSpawnManager;
class CGameWeaponManager;

// The fixed physics step every side runs, and the tolerance it is checked with.
inline constexpr float C_PHYSICS_STEP = 1.0f / 64.0f;
inline constexpr float C_EPSILON = 1.1920929e-7f;

// The game shared by client and server: what every component and manager reaches through its weak
// reference to the game.
class CKorvessa : public Orvane::Engine::CGame
{
public:
    // Collision categories the body component gives an actor's bodies.
    static constexpr std::uint32_t C_CATEGORY_SUB_BODY = 2;
    static constexpr std::uint32_t C_CATEGORY_MAIN_BODY = 4;
    static constexpr std::uint32_t C_CATEGORY_MAIN_WITH_COLLISION_BODY = 8;
    static constexpr std::uint32_t C_CATEGORY_COLLISION_BODY = 16;

    CKorvessa();
    ~CKorvessa() override;

    // The shared start-up: the physics-step check, the global name tags, the main thread, the mesh cache.
    virtual bool initialise(Orvane::Engine::CApplication* application, Orvane::Engine::CXMLNode* gameNode);

    // The property manager of the game's actor manager, or null.
    static Orvane::Engine::CPropertyManager* getPropertyManager(const CKorvessa* game);
    // The actor index a body's user data names (the low 16 bits hold the index + 1), -1 for none.
    static std::int32_t getActorIndex(const Orvane::Engine::CPhysicsBody* body);

    // IGame
    bool init(Orvane::Engine::CApplication* application, Orvane::Engine::CXMLNode* gameNode, void* userData) override;
    bool querySetting(const Orvane::Engine::CNameTag& name, std::uint32_t type, void* value) override;
    bool onSettingChanged(const Orvane::Engine::CNameTag& name, std::uint32_t type, const void* value) override;
    void shutdown() override {}
    bool onAction(const Orvane::Engine::SInputEvent& event, bool released) override;
    bool onChar(Orvane::Engine::CWindow* window, const Orvane::Engine::SKeyEvent& event) override;
    bool onKeyDown(Orvane::Engine::CWindow* window, const Orvane::Engine::SKeyEvent& event) override;
    bool onKeyUp(Orvane::Engine::CWindow* window, const Orvane::Engine::SKeyEvent& event) override;
    bool onMouseWheel(Orvane::Engine::CWindow* window, float delta) override;
    bool onMouseButtonDown(Orvane::Engine::CWindow* window, std::uint32_t button, std::uint32_t x,
                           std::uint32_t y) override;
    bool onMouseButtonUp(Orvane::Engine::CWindow* window, std::uint32_t button, std::uint32_t x,
                         std::uint32_t y) override;
    void updateInput(float) override {}
    // Physics may always run.
    bool onPhysicsStep(float, std::uint32_t) override { return true; }
    void onPhysicsObject(Orvane::Engine::CPhysicsSpace*, float) override {}
    // 0 for two bodies of one actor (or of none) and for the excluded category pairs, else 2. Runs on
    // the physics step's pool thread and reads only the two bodies.
    std::uint32_t filterCollision(Orvane::Engine::CPhysicsBody* first, Orvane::Engine::CPhysicsBody* second) override;
    void update(float) override {}
    void preRender() override {}
    void postRender() override {}

    Orvane::Engine::CWeakPtr<Orvane::Engine::CApplication> m_application;
    Orvane::Engine::CRefPtr<CGameMeshCache> m_meshCache;
    Orvane::Engine::CRefPtr<CGameWeaponManager> m_weaponManager;
    Orvane::Engine::CRefPtr<CGameActorManager> m_actorManager;
    // The one game lock, re-entrant. Held to change or read actors' poses consistently with each other,
    // around hit reports and by the property reactions that touch actors. A holder of the weapon
    // manager's lock may take it; a holder of this lock never takes the weapon manager's.
    std::recursive_mutex m_gameLock;
    // The weapon manager's lock (when there is one), then the game lock: the order every holder of both
    // takes them in. Released in the opposite order.
    struct SGameLocks
    {
        std::unique_lock<std::recursive_mutex> m_weapons;
        std::unique_lock<std::recursive_mutex> m_game;
    };
    SGameLocks lockWeaponsAndGame();
    Orvane::Engine::CRefPtr<CGameGlobal> m_global;
    // Made by the side's start-up, empty until then.
    Orvane::Engine::CRefPtr<CGameSpawnManager> m_spawnManager;
};
