#pragma once

#include "Common/Game/CGameSpawnPoint.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CPool.h"

#include <cstdint>
#include <mutex>

class CKorvessa;

// The live spawn points under small integer ids (freed ids reused, the last freed first) and the search
// for the closest structure. Its lock serialises creation, destruction and the search.
class CGameSpawnManager : public Orvane::Engine::CReferenced
{
public:
    explicit CGameSpawnManager(CKorvessa* game);
    ~CGameSpawnManager() override;
    CGameSpawnManager(const CGameSpawnManager&) = delete;
    CGameSpawnManager& operator=(const CGameSpawnManager&) = delete;

    std::uint32_t createSpawnPoint(std::uint32_t actorID, std::uint32_t moduleIndex, const SSpawnData& spawnData);
    // An id beyond the pool throws the pool's range error.
    void destroySpawnPoint(std::uint32_t spawnID);
    // The point in the slot (null for a freed one); an id beyond the pool throws the array's range error.
    CGameSpawnPoint* getSpawnPoint(std::uint32_t spawnID);
    // The closest actor with a modules component whose indicator is Structure, nearer than the
    // maximum; 0xFFFFFFFF for none.
    std::uint32_t findClosestStructure(const Orvane::Engine::SVec3DD& position, double maxDistance);

    Orvane::Engine::CWeakPtr<CKorvessa> m_game;
    std::recursive_mutex m_lock;
    Orvane::Engine::CPool<Orvane::Engine::CRefPtr<CGameSpawnPoint>> m_spawnPoints;
};
