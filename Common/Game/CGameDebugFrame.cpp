/*
 * Copies the state of the game into plain arrays, so that the debug view can draw a past step
 * without reading live actors. The constructor first gathers node and body poses under m_gameLock,
 * then projectile paths from a list copied under the weapon manager's m_lock. The two locks are
 * held one after the other, never together. Without a renderer or a game the frame stays empty.
 */
#include "Common/Game/CGameDebugFrame.h"

#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/CKorvessa.h"
#include "Common/Game/CGameDebugRenderer.h"
#include "Common/Game/CGameWeaponManager.h"
#include "IKernel/Maths/HashRandom.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <mutex>

using namespace Orvane::Engine;

namespace
{
    // Projectiles older than this have been expired by the weapon manager.
    constexpr float C_EXPIRED_AGE = 9990.0f;

    // Gives full edge lengths, not half ones. For a body that is no box only the extent survives:
    // local bounds from -1 to 3 give 4, and their offset from the body's origin is lost. Empty
    // bounds give a zero size instead of a difference of meaningless corners.
    SVec3DF bodySize(const CBodyComponent* bodyComp, CPhysicsBody* body)
    {
        if (bodyComp->m_boxBody)
        {
            return bodyComp->m_size;
        }
        const SBox3DD local = body->getLocalBounds();
        return local.isEmpty() ? SVec3DF(0.0f, 0.0f, 0.0f) : SVec3DF(local.max - local.min);
    }
} // namespace

CGameDebugFrame::CGameDebugFrame(CGameDebugRenderer* renderer, std::uint32_t tick, std::uint32_t viewedActor)
    : m_tick(tick), m_viewedActor(viewedActor)
{
    CKorvessa* game = renderer != nullptr ? renderer->m_game.get() : nullptr;
    if (game == nullptr)
    {
        return;
    }
    if (CGameActorManager* manager = game->m_actorManager.get())
    {
        const CArray<CRefPtr<CMyEntity>> actors = manager->m_actors.getItems();
        std::lock_guard<std::recursive_mutex> guard(game->m_gameLock);
        for (std::uint32_t i = 0; i < actors.getSize(); ++i)
        {
            CMyEntity* entity = actors[i].get();
            CNodeComponent* nodeComp = entity != nullptr ? *entity->getComponent<CNodeComponent>() : nullptr;
            CBodyComponent* bodyComp = entity != nullptr ? *entity->getComponent<CBodyComponent>() : nullptr;
            CTransformNode* node = nodeComp != nullptr ? nodeComp->m_node.get() : nullptr;
            CPhysicsBody* body = bodyComp != nullptr ? bodyComp->getBody() : nullptr;
            // Skipped actors leave no gap in m_actorStates, so a position there is not an actor
            // id; look entries up by their actor field.
            if (node == nullptr || body == nullptr)
            {
                continue;
            }
            SGameDebugActorState state;
            state.actor = i;
            state.nodePosition = node->getWorldPosition();
            state.nodeOrientation = node->getWorldOrientation();
            // Position and rotation come from one state, so they belong to the same moment.
            const SPhysicsBodyState bodyState = body->getCurrentState();
            state.bodyPosition = bodyState.position;
            state.bodyOrientation = SQuaternionF(bodyState.rotation);
            state.bodyBounds = body->getWorldBounds();
            state.boxSize = bodySize(bodyComp, body);
            state.colour = actorColour(i);
            m_actorStates.add(state);
        }
    }
    if (CGameWeaponManager* weapons = game->m_weaponManager.get())
    {
        CArray<CRefPtr<CGameProjectile>> projectiles;
        {
            // The lock covers only the copying of the list; the copied references keep the
            // projectiles alive for the loop below.
            std::lock_guard<std::recursive_mutex> guard(weapons->m_lock);
            projectiles = weapons->m_projectiles.getItems();
        }
        for (std::uint64_t i = 0; i < projectiles.getSize(); ++i)
        {
            const CGameProjectile* projectile = projectiles[i].get();
            if (projectile == nullptr)
            {
                continue;
            }
            SGameDebugProjectile path;
            path.previousPosition = projectile->m_previousPosition;
            path.currentPosition = projectile->m_currentPosition;
            path.expired = projectile->m_age > C_EXPIRED_AGE;
            m_projectiles.add(path);
        }
    }
}

CGameDebugFrame::~CGameDebugFrame() = default;

SColorF CGameDebugFrame::actorColour(std::uint32_t actor)
{
    // Each actor has three seeds of its own, one per channel: actor 2 uses 6, 7 and 8, actor 3
    // uses 9, 10 and 11.
    return SColorF(hashRandom(3u * actor, 0.0f, 1.0f), hashRandom(3u * actor + 1u, 0.0f, 1.0f),
                   hashRandom(3u * actor + 2u, 0.0f, 1.0f), 1.0f);
}
