/*
 * Starts and tears down the shared game object and supplies the lock order and collision rule that
 * the rest of the game relies on. init leads to initialise, which stores the application, checks
 * the physics step and makes the mesh cache; the other managers are not made here and stay null
 * until set elsewhere. The input and setting handlers are defaults that report false.
 */
#include "Common/CKorvessa.h"

#include "Common/Actors/CGameActorManager.h"
#include "Common/CGameMeshCache.h"
#include "Common/Game/CGameGlobal.h"
#include "Common/Game/CGameSpawnManager.h"
#include "Common/Game/CGameWeaponManager.h"
#include "Common/GlobalNameTags.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CThread.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysics.h"

#include <cmath>

using namespace Orvane::Engine;

CKorvessa::CKorvessa() = default;

CKorvessa::~CKorvessa()
{
    // The global state's properties live in the actor manager's property manager: it goes first.
    m_global = nullptr;
    // Letting go of the managers here, not through member destruction, keeps m_gameLock alive
    // meanwhile: it is declared after m_actorManager and would otherwise be destroyed before that
    // reference is dropped.
    m_spawnManager = nullptr;
    m_actorManager = nullptr;
    m_weaponManager = nullptr;
    m_meshCache = nullptr;
    m_application.reset();
}

bool CKorvessa::initialise(CApplication* application, CXMLNode*)
{
    m_application = application;
    CPhysics* physics = application != nullptr ? application->m_physics.get() : nullptr;
    // Without a physics world there is no step to agree with: that is reported the same way.
    const float timeStep = physics != nullptr ? physics->getTimeStep() : 0.0f;
    // The expected step is 1/64 = 0.015625. A world stepping at 1/60 is off by about 0.00104, far
    // above C_EPSILON, and a missing world is off by the whole 0.015625.
    ORVANE_ASSERT_TEXT(std::fabs(timeStep - C_PHYSICS_STEP) <= C_EPSILON,
                       "MAbs(timeStep - C_PHYSICS_STEP) <= C_EPSILON");
    registerGlobalNameTags();
    g_mainThreadID = CThread::getCurrentThreadId();
    // The cache keeps only a weak reference to the game, so the two do not own each other. Its
    // preload needs m_actorManager, which is not set here.
    m_meshCache = CRefPtr<CGameMeshCache>::adopt(new CGameMeshCache(this));
    return true;
}

bool CKorvessa::init(CApplication* application, CXMLNode* gameNode, void*)
{
    // The call is virtual, so an override in a derived game runs from here.
    initialise(application, gameNode);
    return true;
}

bool CKorvessa::querySetting(const CNameTag&, std::uint32_t, void*)
{
    return false;
}

bool CKorvessa::onSettingChanged(const CNameTag&, std::uint32_t, const void*)
{
    return false;
}

bool CKorvessa::onAction(const SInputEvent&, bool)
{
    return false;
}

bool CKorvessa::onChar(CWindow*, const SKeyEvent&)
{
    return false;
}

bool CKorvessa::onKeyDown(CWindow*, const SKeyEvent&)
{
    return false;
}

bool CKorvessa::onKeyUp(CWindow*, const SKeyEvent&)
{
    return false;
}

bool CKorvessa::onMouseWheel(CWindow*, float)
{
    return false;
}

bool CKorvessa::onMouseButtonDown(CWindow*, std::uint32_t, std::uint32_t, std::uint32_t)
{
    return false;
}

bool CKorvessa::onMouseButtonUp(CWindow*, std::uint32_t, std::uint32_t, std::uint32_t)
{
    return false;
}

CKorvessa::SGameLocks CKorvessa::lockWeaponsAndGame()
{
    // The locks move out to the caller and last as long as the returned object; ignoring the
    // result would release them at once. Without a weapon manager m_weapons stays empty and owns
    // no mutex.
    SGameLocks locks;
    if (m_weaponManager != nullptr)
    {
        locks.m_weapons = std::unique_lock<std::recursive_mutex>(m_weaponManager->m_lock);
    }
    locks.m_game = std::unique_lock<std::recursive_mutex>(m_gameLock);
    return locks;
}

CPropertyManager* CKorvessa::getPropertyManager(const CKorvessa* game)
{
    return game != nullptr && game->m_actorManager.get() != nullptr ? game->m_actorManager->m_propertyManager.get()
                                                                    : nullptr;
}

std::int32_t CKorvessa::getActorIndex(const CPhysicsBody* body)
{
    // User data 0x00010005 has the low bits 5 and gives index 4; user data 0 gives -1.
    return static_cast<std::int32_t>(body->getUserData() & 0xFFFFu) - 1;
}

std::uint32_t CKorvessa::filterCollision(CPhysicsBody* first, CPhysicsBody* second)
{
    if (getActorIndex(first) == getActorIndex(second))
    {
        return 0;
    }
    // The main body of an actor with a separate collision body keeps out of other actors' main bodies
    // without one and of their collision bodies; a collision body keeps out of sub-bodies.
    const auto excluded = [](std::uint32_t a, std::uint32_t b)
    {
        const auto has = [](std::uint32_t bits, std::uint32_t category) { return (bits & category) != 0; };
        return (has(a, C_CATEGORY_MAIN_BODY) && has(b, C_CATEGORY_MAIN_WITH_COLLISION_BODY)) ||
               (has(a, C_CATEGORY_MAIN_WITH_COLLISION_BODY) &&
                (has(b, C_CATEGORY_MAIN_BODY) || has(b, C_CATEGORY_COLLISION_BODY))) ||
               (has(a, C_CATEGORY_COLLISION_BODY) &&
                (has(b, C_CATEGORY_MAIN_WITH_COLLISION_BODY) || has(b, C_CATEGORY_SUB_BODY))) ||
               (has(a, C_CATEGORY_SUB_BODY) && has(b, C_CATEGORY_COLLISION_BODY));
    };
    // The pairs are listed in both directions, so the order of the bodies does not matter. Masks 8
    // and 16 give 0 either way round, while 4 and 4 match no pair and give 2.
    return excluded(first->getCollisionMask(), second->getCollisionMask()) ? 0 : 2;
}
