/*
 * Places a box-shaped spawn volume in the world and tests whether another actor stands in it. The
 * volume is stored in the space of a module's node, and the queries fetch that node afresh through
 * owner, game, actor and module, so the answers follow the actor as it moves. The free test looks
 * up the closest other actor with a body and intersects its box with the volume. A broken link in
 * the chain gives each query a fallback answer, not a stale position.
 */
#include "Common/Game/CGameSpawnPoint.h"

#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/CKorvessa.h"
#include "IKernel/Debugging/CException.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

using namespace Orvane::Engine;

namespace
{
    // The volume stands on the spawn position; its floor lies this much below it in the free test.
    constexpr double C_FLOOR_MARGIN = 0.0001;

    SMatrix44F rotationOf(const SSpawnData& data)
    {
        return SQuaternionF(data.m_rotation[0], data.m_rotation[1], data.m_rotation[2], data.m_rotation[3]).toMatrix();
    }
} // namespace

// m_localBox is computed from m_spawnData by _box(), so m_spawnData must stay declared before
// m_localBox in the class: members are initialised in declaration order.
CGameSpawnPoint::CGameSpawnPoint(CGameSpawnManager* owner, std::uint32_t spawnID, std::uint32_t actorID,
                                 std::uint32_t moduleIndex, const SSpawnData& spawnData)
    : m_owner(owner), m_spawnID(spawnID), m_actorID(actorID), m_moduleIndex(moduleIndex), m_spawnData(spawnData),
      m_localBox(_box(C_FLOOR_MARGIN))
{
}

// The centre sits half a height above the spawn position, less the margin, along row 1 of the
// rotation, which is the volume's up axis. With size.y 10 and a margin of 0.0001 the centre is
// 4.9999 up, so the box reaches from -0.0001 to 9.9999; the size itself does not change.
SOrientedBox3DD CGameSpawnPoint::_box(double floorMargin) const
{
    const SMatrix44F rotation = rotationOf(m_spawnData);
    const SVec3DF& size = m_spawnData.m_size;
    const SVec3DD up(rotation(1, 0), rotation(1, 1), rotation(1, 2));
    const double height = size.y * 0.5 - floorMargin;
    return SOrientedBox3DD(m_spawnData.m_position + height * up, rotation,
                           SVec3DD(size.x * 0.5, size.y * 0.5, size.z * 0.5));
}

// Follows weak pointers from owner to game and then to the actor, and gives null as soon as one
// link is gone. The module index is used as it is, so it must be valid for the actor's module
// list.
CTransformNode* CGameSpawnPoint::_moduleNode()
{
    CGameSpawnManager* owner = m_owner.get();
    CKorvessa* game = owner != nullptr ? owner->m_game.get() : nullptr;
    CMyEntity* actor = game != nullptr && game->m_actorManager ? game->m_actorManager->getActor(m_actorID) : nullptr;
    CModulesComponent* modules = actor != nullptr ? *actor->getComponent<CModulesComponent>() : nullptr;
    CTransformNode* node = modules != nullptr ? modules->m_modules[m_moduleIndex].m_node.get() : nullptr;
    ORVANE_ASSERT_TEXT(node != nullptr, "modData->m_node != nullptr");
    // A dirty node would hand the callers a matrix from before the actor's last move.
    if (node != nullptr && node->isTransformDirty())
    {
        node->updateTransform();
    }
    return node;
}

std::uint32_t CGameSpawnPoint::findClosestBlocker()
{
    CTransformNode* node = _moduleNode();
    if (node == nullptr)
    {
        return C_NONE;
    }
    const SVec3DD centre = m_localBox.transformed(node->getWorldMatrix()).center;
    // A node was found, so the owner, the game and its actor manager exist; that is why they are
    // used unchecked here.
    CGameActorManager* manager = m_owner->m_game->m_actorManager.get();
    double best = 9999999999.0;
    std::uint32_t result = C_NONE;
    for (std::uint64_t i = 0; i < manager->m_actors.getSize(); ++i)
    {
        CMyEntity* actor = manager->m_actors[static_cast<unsigned int>(i)].get();
        // The carrying actor is skipped, since its own body would otherwise nearly always be the
        // closest one.
        if (actor == nullptr || i == m_actorID)
        {
            continue;
        }
        CActorComponent* actorComp = *actor->getComponent<CActorComponent>();
        CBodyComponent* bodyComp = *actor->getComponent<CBodyComponent>();
        if (actorComp == nullptr || bodyComp == nullptr || bodyComp->getBody() == nullptr)
        {
            continue;
        }
        // Distance runs from centre to centre and ignores how large the actors are; on a tie the
        // lower id stays.
        const double distance = (actorComp->getPosition() - centre).length();
        if (distance < best)
        {
            best = distance;
            result = static_cast<std::uint32_t>(i);
        }
    }
    return result;
}

// Clears blockerID first, so the early exits name no blocker. After that it names the closest
// actor even when the volume turns out to be free, so callers must go by the return value.
bool CGameSpawnPoint::isFree(std::uint32_t& blockerID)
{
    blockerID = C_NONE;
    if (m_spawnID == C_NONE)
    {
        return false;
    }
    CTransformNode* node = _moduleNode();
    if (node == nullptr)
    {
        return false;
    }
    const std::uint32_t blocker = findClosestBlocker();
    blockerID = blocker;
    if (blocker == C_NONE)
    {
        return true;
    }
    // No null checks are needed: findClosestBlocker() has just accepted this actor because it has
    // an actor component.
    CActorComponent* actorComp = *m_owner->m_game->m_actorManager->getActor(blocker)->getComponent<CActorComponent>();
    // The box takes half extents, hence the 0.5: an actor 8 long reaches 4 to either side of its
    // position.
    const SOrientedBox3DD blockerBox(actorComp->getPosition(), actorComp->getOrientation(), 0.5 * actorComp->m_extents);
    return !m_localBox.transformed(node->getWorldMatrix()).intersects(blockerBox);
}

bool CGameSpawnPoint::getWorldTransform(SVec3DD& position, SQuaternionF& orientation, SVec3DD& alignDir)
{
    CTransformNode* node = _moduleNode();
    if (node == nullptr)
    {
        return false;
    }
    const SMatrix44D& world = node->getWorldMatrix();
    // The margin is left out here, so the reported volume stands exactly on the spawn position,
    // unlike m_localBox in the free test.
    const SOrientedBox3DD box = _box(0.0).transformed(world);
    position = box.center;
    SMatrix44F axes;
    // The rows of the matrix are the box's axes, the same layout that _box() reads its up axis
    // from.
    for (int row = 0; row < 3; ++row)
    {
        axes(row, 0) = box.axes[row].x;
        axes(row, 1) = box.axes[row].y;
        axes(row, 2) = box.axes[row].z;
    }
    orientation = SQuaternionF(axes);
    const SVec3DF& a = m_spawnData.m_alignDir;
    // Applies the upper three rows without the translation row, since this is a direction. An
    // align direction of (0, 0, 1) comes out as row 2 of the world matrix; each sum is rounded to
    // float before it is stored.
    const auto turned = [&](int column)
    { return static_cast<double>(static_cast<float>(a.x * world(0, column) + a.y * world(1, column) + a.z * world(2, column))); };
    alignDir = SVec3DD(turned(0), turned(1), turned(2));
    return true;
}

SVec3DD CGameSpawnPoint::getWorldPosition()
{
    CTransformNode* node = _moduleNode();
    if (node == nullptr)
    {
        return m_spawnData.m_position;
    }
    return node->getWorldMatrix().transformPoint(m_spawnData.m_position);
}
