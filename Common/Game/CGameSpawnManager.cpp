/*
 * Keeps spawn points in a pool whose slot index is also the point's own id, so the two must agree
 * from creation until the slot is freed. Others may hold references to a point, so a slot that is
 * given up has its point's id set to none first, which tells such a holder that the point is dead.
 * The structure search does not touch the points: it walks the actor pool of the game, which is
 * reached through a weak pointer.
 */
#include "Common/Game/CGameSpawnManager.h"

#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/CKorvessa.h"
#include "IKernel/Debugging/CException.h"

using namespace Orvane::Engine;

CGameSpawnManager::CGameSpawnManager(CKorvessa* game) : m_game(game) {}

CGameSpawnManager::~CGameSpawnManager()
{
    // Points still held elsewhere no longer name a slot.
    for (std::uint64_t i = 0; i < m_spawnPoints.getSize(); ++i)
    {
        if (CGameSpawnPoint* point = m_spawnPoints[static_cast<unsigned int>(i)].get())
        {
            point->m_spawnID = CGameSpawnPoint::C_NONE;
        }
    }
}

std::uint32_t CGameSpawnManager::createSpawnPoint(std::uint32_t actorID, std::uint32_t moduleIndex,
                                                  const SSpawnData& spawnData)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The id is allocated before the point is made because the constructor stores it; the lock
    // keeps another creation or destruction out until the slot is filled.
    const unsigned int id = m_spawnPoints.alloc();
    m_spawnPoints.set(id, CRefPtr<CGameSpawnPoint>::adopt(new CGameSpawnPoint(this, id, actorID, moduleIndex, spawnData)));
    return id;
}

void CGameSpawnManager::destroySpawnPoint(std::uint32_t spawnID)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (spawnID >= m_spawnPoints.getSize())
    {
        m_spawnPoints.set(spawnID, nullptr);
    }
    {
        CRefPtr<CGameSpawnPoint> point = m_spawnPoints[spawnID];
        ORVANE_ASSERT_TEXT(point && point->getSpawnID() == spawnID, "spawnPoint->getSpawnID() == spawnID");
        if (point)
        {
            point->m_spawnID = CGameSpawnPoint::C_NONE;
        }
    }
    // The slot is emptied before its id is freed, so an id that gets reused does not start with
    // the old point.
    m_spawnPoints.set(spawnID, nullptr);
    m_spawnPoints.free(spawnID);
}

CGameSpawnPoint* CGameSpawnManager::getSpawnPoint(std::uint32_t spawnID)
{
    return m_spawnPoints[spawnID].get();
}

std::uint32_t CGameSpawnManager::findClosestStructure(const SVec3DD& position, double maxDistance)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    CKorvessa* game = m_game.get();
    CGameActorManager* manager = game != nullptr ? game->m_actorManager.get() : nullptr;
    // The limit that counts is maxDistance. Both comparisons are strict: with a maximum of 500, an
    // actor at exactly 500 is left out and one at 320 wins, and of two equally near actors the
    // lower id stays.
    double best = 99999999999.0;
    std::uint32_t result = CGameSpawnPoint::C_NONE;
    for (std::uint64_t i = 0; manager != nullptr && i < manager->m_actors.getSize(); ++i)
    {
        CMyEntity* actor = manager->m_actors[static_cast<unsigned int>(i)].get();
        CActorComponent* actorComp = actor != nullptr ? *actor->getComponent<CActorComponent>() : nullptr;
        if (actorComp == nullptr || *actor->getComponent<CModulesComponent>() == nullptr ||
            actorComp->m_targetIndicator != TTargetIndicatorType::Structure)
        {
            continue;
        }
        const double distance = (position - actorComp->getPosition()).length();
        if (distance < best && distance < maxDistance)
        {
            best = distance;
            result = static_cast<std::uint32_t>(i);
        }
    }
    return result;
}
