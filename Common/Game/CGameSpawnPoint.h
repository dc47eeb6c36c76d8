#pragma once

#include "Common/Actors/CModulesComponent.h"
#include "IKernel/Maths/3D/SOrientedBox3DD.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CTransformNode;
}

class CGameSpawnManager;

// A box-shaped volume on one module of an actor in which ships of one class appear. It answers where it
// is in the world and whether another actor's body is in the way. The queries run on the main thread.
class CGameSpawnPoint : public Orvane::Engine::CReferenced
{
public:
    static constexpr std::uint32_t C_NONE = 0xFFFFFFFFu;

    CGameSpawnPoint(CGameSpawnManager* owner, std::uint32_t spawnID, std::uint32_t actorID, std::uint32_t moduleIndex,
                    const SSpawnData& spawnData);

    std::uint32_t getSpawnID() const { return m_spawnID; }
    // The closest other actor with a physics body, by distance to the volume's centre; C_NONE for none.
    std::uint32_t findClosestBlocker();
    // Whether the closest blocker's box stays out of the volume. A destroyed point, or one whose module
    // has no node, is not free and names no blocker.
    bool isFree(std::uint32_t& blockerID);
    // Centre and axes of the volume in the world, and the align direction in world axes. Without the
    // module's node nothing is written; false then.
    bool getWorldTransform(Orvane::Engine::SVec3DD& position, Orvane::Engine::SQuaternionF& orientation,
                           Orvane::Engine::SVec3DD& alignDir);
    // The spawn position in the world; without the module's node the position in the node's space.
    Orvane::Engine::SVec3DD getWorldPosition();

    Orvane::Engine::CWeakPtr<CGameSpawnManager> m_owner;
    std::uint32_t m_spawnID;
    std::uint32_t m_actorID;
    std::uint32_t m_moduleIndex;
    SSpawnData m_spawnData;
    Orvane::Engine::SOrientedBox3DD m_localBox;

private:
    // The carrying module's node brought up to date, or null (reported).
    Orvane::Engine::CTransformNode* _moduleNode();
    // The local box with the floor lowered by the margin.
    Orvane::Engine::SOrientedBox3DD _box(double floorMargin) const;
};
