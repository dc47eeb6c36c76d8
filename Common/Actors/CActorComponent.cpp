/*
 * Gives an actor one interface for position, orientation and velocity, whether it has a physics
 * body, separate sub-bodies or just a scene node. The getters ask the body first and fall back to
 * the node or to velocities stored in the body component; the position and orientation setters
 * move body, collision body and node, then sync the sub-bodies. On top of these, recordState and
 * restoreState keep states by tick. A timed scan finds the nearest planet, whose ID
 * getRadiationLevel then reads. Node writes and the planet scan take the game lock.
 */
#include "Common/Actors/CActorComponent.h"

#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/CKorvessa.h"
#include "Common/Entities/CMyEntity.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "ISceneGraph/Components/Physics/CPhysicsBodyComponent.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace Orvane::Engine;

namespace
{
    // Property flags: 1 skip same value, 4 replicated, 8 game-set, 16 the authority's only.
    constexpr std::uint32_t C_FLAGS_5 = 5;
    // 16 + 4 + 1: replicated, skipped when the value is the same, and the authority's only.
    constexpr std::uint32_t C_FLAGS_21 = 21;
    // 21 + 8, which adds game-set.
    constexpr std::uint32_t C_FLAGS_29 = 29;

    // The sign-normalised unit quaternion of a rotation; a zero quaternion stays as it is.
    SQuaternionF unitOrientation(const SMatrix44F& rotation)
    {
        // q and -q describe the same rotation. Keeping w at 0 or above gives each rotation with a
        // nonzero w a single form, so (0, 0, 0, -1) becomes the identity.
        SQuaternionF q(rotation);
        if (q.length() != 0.0f)
        {
            q.normalize();
        }
        if (q.w < 0.0f)
        {
            q = SQuaternionF(-q.x, -q.y, -q.z, -q.w);
        }
        return q;
    }
} // namespace

// The property owner's ID is the low 16 bits of the actor ID shifted left by 4, so actor 3 gets 48
// and the low four bits stay free. Higher bits of the actor ID do not take part: 0x10003 gives 48
// as well.
CActorComponent::CActorComponent(CKorvessa* game, std::uint32_t actorID, std::uint32_t actorClassID)
    : CPropertyOwner(CKorvessa::getPropertyManager(game), (actorID & 0xFFFFu) << 4)
    , m_game(game)
    , m_actorID(actorID)
    , m_actorClassID(actorClassID)
    , m_teamID(this, "m_teamID", 255, C_FLAGS_21)
    , m_energyEmissions(this, "m_energyEmissions", 1.0f, C_FLAGS_29, 1.0f)
    , m_actorStatus(this, "m_actorStatus", TActorStatus::None, C_FLAGS_21)
    , m_selectedActorID(this, "m_selectedActorID", 0xFFFF, C_FLAGS_5)
    , m_selectedActorStats(this, "m_selectedActorStats", 0, C_FLAGS_29, 0.25f)
    , m_trackedDist(this, "m_trackedDist", 0.0f, C_FLAGS_29, 0.25f)
    , m_trackedActorID(this, "m_trackedActorID", 0xFFFF, C_FLAGS_29)
    , m_parentActorID(this, "m_parentActorID", 0xFFFF, C_FLAGS_21)
    , m_aiDebugTargetPos(this, "m_aiDebugTargetPos", SVec3DD(), C_FLAGS_21, 0.1f)
    , m_stateHistory(64)
{
    // Keeps the body component ignoring the parent actor whenever the parent changes. Without a
    // body component at that moment the change is not passed on.
    m_parentActorID.setOnChanged(
        [this](CPropertyValue<std::uint16_t>* property, const std::uint16_t&, void*)
        {
            if (CBodyComponent* bodyComp = _bodyComp())
            {
                const std::uint16_t parent = property->getValue();
                // 0xFFFF means no parent and becomes -1; another ID, say 12, passes through as it
                // is.
                bodyComp->setIgnoredActor(parent == 0xFFFF ? -1 : static_cast<std::int32_t>(parent));
            }
        });
}

CActorComponent::~CActorComponent() = default;

// Matches the text of two child elements against the name tables. The result is always true; an
// Unknown indicator is reported by the assertion alone.
bool CActorComponent::load(CXMLNode* element)
{
    m_targetIndicator = static_cast<TTargetIndicatorType>(
        element->getChild("Indicator")->getEnum(C_TARGET_INDICATOR_NAMES, std::size(C_TARGET_INDICATOR_NAMES), 0));
    m_surfaceType = static_cast<TSurfaceType>(
        element->getChild("SurfaceType")->getEnum(C_SURFACE_TYPE_NAMES, std::size(C_SURFACE_TYPE_NAMES), 0));
    ORVANE_ASSERT_TEXT(m_targetIndicator != TTargetIndicatorType::Unknown,
                       "m_targetIndicator != TTargetIndicatorType::Unknown");
    return true;
}

// Rebuilds the local box, its extents and its diagonal, and returns the diagonal. A planet of
// radius 2 gets a box from -2 to 2 on each axis, extents of 4 and a size of about 6.93.
// recordState later uses half of that size as the history's margin.
double CActorComponent::computeBounds()
{
    m_bounds = SBox3DD();
    CMyEntity* entity = m_entity.get();
    CPlanetComponent* planetComp = entity != nullptr ? *entity->getComponent<CPlanetComponent>() : nullptr;
    if (planetComp != nullptr)
    {
        const double r = planetComp->Radius;
        m_bounds = SBox3DD(SVec3DD(-r, -r, -r), SVec3DD(r, r, r));
    }
    CBodyComponent* bodyComp = entity != nullptr ? *entity->getComponent<CBodyComponent>() : nullptr;
    if (bodyComp != nullptr)
    {
        if (bodyComp->m_body.get() != nullptr)
        {
            // Replaces a planet's box, whereas the sub-bodies below are merged into what is
            // already there.
            m_bounds = bodyComp->m_body->getLocalBounds();
        }
        else
        {
            CTransformNode* node = _node();
            for (std::uint64_t i = 0; i < bodyComp->m_subBodies.getSize(); ++i)
            {
                const SSubBody& subBody = bodyComp->m_subBodies[i];
                CPhysicsBody* body = subBody.m_bodyComponent->getBody();
                if (body == nullptr || subBody.m_node.get() == nullptr)
                {
                    continue;
                }
                SMatrix44D placement = subBody.m_node->getWorldMatrix();
                if (node != nullptr)
                {
                    // Takes the sub-body from world space into the actor's own space; without an
                    // actor node its box stays in world space.
                    placement = placement * node->getInverseWorldMatrix();
                }
                m_bounds.merge(body->getLocalBounds().transformed(placement));
            }
        }
    }
    // An empty box has no meaningful max - min, so its extents and size become 0.
    m_extents = m_bounds.isEmpty() ? SVec3DD() : m_bounds.max - m_bounds.min;
    m_boundingSize = m_extents.length();
    return m_boundingSize;
}

// Looked up afresh on each call. Null when the entity is gone or has no body component, so callers
// must test the result.
CBodyComponent* CActorComponent::_bodyComp()
{
    CMyEntity* entity = m_entity.get();
    return entity != nullptr ? *entity->getComponent<CBodyComponent>() : nullptr;
}

// Also null when the component exists but holds no single body, which is the case where
// computeBounds turns to the sub-bodies.
CPhysicsBody* CActorComponent::_body()
{
    CBodyComponent* bodyComp = _bodyComp();
    return bodyComp != nullptr ? bodyComp->m_body.get() : nullptr;
}

CTransformNode* CActorComponent::_node()
{
    CMyEntity* entity = m_entity.get();
    if (entity == nullptr)
    {
        return nullptr;
    }
    CNodeComponent* nodeComp = *entity->getComponent<CNodeComponent>();
    return nodeComp != nullptr ? nodeComp->m_node.get() : nullptr;
}

SVec3DD CActorComponent::getPosition()
{
    return _position(false);
}

SMatrix44F CActorComponent::getOrientation()
{
    return _orientation(false);
}

SVec3DD CActorComponent::getLinearVelocity()
{
    return _linearVelocity(false);
}

// Uses the body's current state; recordState needs the latest one and therefore reads the body
// itself.
SVec3DD CActorComponent::getAngularVelocity()
{
    if (CPhysicsBody* body = _body())
    {
        return body->getCurrentState().angularVelocity;
    }
    CBodyComponent* bodyComp = _bodyComp();
    return bodyComp != nullptr ? bodyComp->m_angularVelocity : SVec3DD();
}

SVec3DD CActorComponent::getSimulationPosition()
{
    return _position(true);
}

SMatrix44F CActorComponent::getSimulationOrientation()
{
    return _orientation(true);
}

SVec3DD CActorComponent::getSimulationLinearVelocity()
{
    return _linearVelocity(true);
}

// The flag matters only with a body, where it picks the latest state over the current one. A node
// has one position for both, and with neither the result is a default vector.
SVec3DD CActorComponent::_position(bool latest)
{
    if (CPhysicsBody* body = _body())
    {
        return (latest ? body->getLatestState() : body->getCurrentState()).position;
    }
    CTransformNode* node = _node();
    return node != nullptr ? node->getWorldPosition() : SVec3DD();
}

SMatrix44F CActorComponent::_orientation(bool latest)
{
    if (CPhysicsBody* body = _body())
    {
        return (latest ? body->getLatestState() : body->getCurrentState()).rotation;
    }
    CTransformNode* node = _node();
    return node != nullptr ? node->getWorldOrientation().toMatrix() : SMatrix44F();
}

// Without a body this returns what setLinearVelocity last stored in the component, so the value
// set can still be read back.
SVec3DD CActorComponent::_linearVelocity(bool latest)
{
    if (CPhysicsBody* body = _body())
    {
        return (latest ? body->getLatestState() : body->getCurrentState()).linearVelocity;
    }
    CBodyComponent* bodyComp = _bodyComp();
    return bodyComp != nullptr ? bodyComp->m_linearVelocity : SVec3DD();
}

// With no body component only the node moves. Otherwise body, collision body and node are placed
// in turn; reset reaches the main body only. The node is left alone when the game is gone, as its
// lock is needed to move it.
void CActorComponent::setPosition(const SVec3DD& position, std::uint8_t reset)
{
    CTransformNode* node = _node();
    CKorvessa* game = m_game.get();
    CBodyComponent* bodyComp = _bodyComp();
    if (bodyComp == nullptr)
    {
        if (node != nullptr && game != nullptr)
        {
            std::lock_guard<std::recursive_mutex> guard(game->m_gameLock);
            node->setPosition(position);
        }
        return;
    }
    if (bodyComp->m_body.get() != nullptr)
    {
        bodyComp->m_body->setPosition(position, reset != 0);
    }
    // The offset is kept in the actor's frame and must be turned into world space. With no
    // rotation, position (10, 0, 0), offset (0, 1, 0) and correction (0, 0, 0.5), the collision
    // body goes to (10, 1, 0) and the node to (10, 1, 0.5).
    const SVec3DD offset = getSimulationOrientation().rotateVector(bodyComp->m_offset);
    if (bodyComp->m_collisionBody.get() != nullptr)
    {
        bodyComp->m_collisionBody->setPosition(position + offset, false);
    }
    if (node != nullptr && game != nullptr)
    {
        std::lock_guard<std::recursive_mutex> guard(game->m_gameLock);
        node->setPosition(position + offset + bodyComp->m_positionCorrection);
    }
    bodyComp->syncSubBodies();
}

void CActorComponent::setOrientation(const SQuaternionF& orientation, std::uint8_t reset)
{
    CTransformNode* node = _node();
    CKorvessa* game = m_game.get();
    CBodyComponent* bodyComp = _bodyComp();
    if (bodyComp == nullptr)
    {
        if (node != nullptr && game != nullptr)
        {
            std::lock_guard<std::recursive_mutex> guard(game->m_gameLock);
            node->setOrientation(orientation);
        }
        return;
    }
    const SMatrix44F rotation = orientation.toMatrix();
    if (bodyComp->m_body.get() != nullptr)
    {
        bodyComp->m_body->setRotation(rotation, reset != 0);
    }
    // Turning the actor swings the offset around its position, so the collision body and node have
    // to be moved as well as rotated.
    const SVec3DD position = getSimulationPosition();
    if (bodyComp->m_collisionBody.get() != nullptr)
    {
        bodyComp->m_collisionBody->setPosition(position + rotation.rotateVector(bodyComp->m_offset), false);
        bodyComp->m_collisionBody->setRotation(rotation, false);
    }
    if (node != nullptr && game != nullptr)
    {
        std::lock_guard<std::recursive_mutex> guard(game->m_gameLock);
        // The correction affects only what the node shows; the body and collision body keep the
        // plain rotation. The product is normalised again and given a positive w.
        const SQuaternionF shown = (orientation * bodyComp->m_rotationCorrection).normalized().positiveW();
        node->setPosition(position + shown.toMatrix().rotateVector(bodyComp->m_offset) +
                          bodyComp->m_positionCorrection);
        node->setOrientation(shown);
    }
    bodyComp->syncSubBodies();
}

void CActorComponent::setLinearVelocity(const SVec3DD& velocity, std::uint8_t reset)
{
    if (CBodyComponent* bodyComp = _bodyComp())
    {
        // Stored even when there is a body, so the component holds the value for the getters'
        // fallback. Without a body component the call does nothing.
        bodyComp->m_linearVelocity = velocity;
        if (bodyComp->m_body.get() != nullptr)
        {
            bodyComp->m_body->setLinearVelocity(velocity, reset != 0);
        }
    }
}

void CActorComponent::setAngularVelocity(const SVec3DD& velocity, std::uint8_t reset)
{
    if (CBodyComponent* bodyComp = _bodyComp())
    {
        bodyComp->m_angularVelocity = velocity;
        if (bodyComp->m_body.get() != nullptr)
        {
            bodyComp->m_body->setAngularVelocity(velocity, reset != 0);
        }
    }
}

// Stores the simulation state, not the current one, under the given tick.
void CActorComponent::recordState(std::int32_t tick)
{
    SActorState state;
    state.m_tickID = tick;
    state.m_position = getSimulationPosition();
    state.m_linearVelocity = getSimulationLinearVelocity();
    state.m_orientation = unitOrientation(getSimulationOrientation());
    CBodyComponent* bodyComp = _bodyComp();
    if (CPhysicsBody* body = _body())
    {
        // Read from the body directly because getAngularVelocity would return the current state.
        state.m_angularVelocity = body->getLatestState().angularVelocity;
    }
    else if (bodyComp != nullptr)
    {
        state.m_angularVelocity = bodyComp->m_angularVelocity;
    }
    // Refreshed before each push, since computeBounds may have changed the size: a size of 6 gives
    // a margin of 3.
    m_stateHistory.m_margin = m_boundingSize * 0.5;
    m_stateHistory.push(state);
}

// Returns false and leaves the actor untouched when the history has no state for the tick.
bool CActorComponent::restoreState(std::int32_t tick)
{
    SActorState state;
    if (!m_stateHistory.find(tick, state))
    {
        return false;
    }
    if (CPhysicsBody* body = _body())
    {
        // Each value goes straight to the body with reset on; this path does not write the node or
        // the velocities kept in the component.
        body->setPosition(state.m_position, true);
        body->setLinearVelocity(state.m_linearVelocity, true);
        body->setRotation(state.m_orientation.toMatrix(), true);
        body->setAngularVelocity(state.m_angularVelocity, true);
        return true;
    }
    // Position comes before orientation because setOrientation reads the position back to place
    // the offset parts.
    setPosition(state.m_position, 0);
    setLinearVelocity(state.m_linearVelocity, 0);
    setOrientation(state.m_orientation, 0);
    setAngularVelocity(state.m_angularVelocity, 0);
    return true;
}

// Scans every actor slot for planets and keeps the one whose surface is nearest, not its centre.
// With one planet of radius 100 at distance 150 and another of radius 10 at distance 40, the
// altitudes are 50 and 30, so the second wins with a ratio of 4.
void CActorComponent::findClosestPlanet()
{
    // These starting values are published unchanged when no planet is found; the ID 0xFFFFFFFF
    // then tells getRadiationLevel to skip the planet part.
    double bestAltitude = 999999999999.0;
    double bestDistance = 999999999999.0;
    double bestRatio = 99999999.0;
    std::uint32_t bestID = 0xFFFFFFFFu;
    CKorvessa* game = m_game.get();
    CGameActorManager* manager = game != nullptr ? game->m_actorManager.get() : nullptr;
    if (manager != nullptr)
    {
        // Reading a node's position brings it and its parents up to date: under the game lock, as the setters
        // and the body updates on other workers that read and move the same nodes.
        std::lock_guard<std::recursive_mutex> guard(game->m_gameLock);
        const SVec3DD position = getPosition();
        for (std::uint32_t id = 0; id < manager->m_actors.getSize(); ++id)
        {
            CMyEntity* planet = manager->getActor(id);
            CPlanetComponent* planetComp = planet != nullptr ? *planet->getComponent<CPlanetComponent>() : nullptr;
            if (planetComp == nullptr)
            {
                continue;
            }
            CActorComponent* planetActorComp = *planet->getComponent<CActorComponent>();
            ORVANE_ASSERT_TEXT(planetActorComp != nullptr, "planetActorComp != nullptr");
            if (planetActorComp == nullptr)
            {
                continue;
            }
            const double distance = planetActorComp->getPosition().distance(position);
            const double radius = planetComp->Radius;
            // Below the surface the altitude is held at 0.
            const double altitude = std::max(distance - radius, 0.0);
            // The strict comparison lets the lowest ID win a tie, such as two planets both at
            // altitude 0.
            if (altitude < bestAltitude)
            {
                bestAltitude = altitude;
                bestID = id;
                bestDistance = distance;
                bestRatio = distance / radius;
            }
        }
    }
    m_closestPlanetDist = bestDistance;
    m_closestPlanetRatio = bestRatio;
    m_closestPlanetID.exchange(bestID);
    CMyEntity* entity = m_entity.get();
    if (CWarpComponent* warpComp = entity != nullptr ? *entity->getComponent<CWarpComponent>() : nullptr)
    {
        // The warp component keeps its own copy of the ID, which must change together with the
        // actor's.
        warpComp->m_closestPlanetID.exchange(bestID);
    }
}

// Adds a falloff around a fixed point on the x axis to one around the closest planet if that is a
// gas giant. It relies on the ID from the last findClosestPlanet, so the planet can lag behind the
// actor's movement.
float CActorComponent::getRadiationLevel()
{
    const SVec3DD source(static_cast<float>(C_RADIATION_SOURCE_X), 0.0f, 0.0f);
    const SVec3DD position = getPosition();
    const double distance = position.distance(source);
    // Up to a distance of 1,500,000 the falloff is 0 and the level is the full 5000. At 15,000,000
    // it is (0.5 - 0.05) / 0.45 = 1, which leaves 5000 * exp(-10), about 0.23.
    const double falloff = std::max(0.0, (distance / 30000000.0 - 0.05) / 0.45);
    float level = static_cast<float>(5000.0 * std::exp(-10.0 * falloff));
    const std::uint32_t planetID = m_closestPlanetID.load();
    if (planetID == 0xFFFFFFFFu)
    {
        return level;
    }
    CKorvessa* game = m_game.get();
    CGameActorManager* manager = game != nullptr ? game->m_actorManager.get() : nullptr;
    CMyEntity* planetActor = manager != nullptr ? manager->getActor(planetID) : nullptr;
    ORVANE_ASSERT_TEXT(planetActor != nullptr, "planetActor != nullptr");
    CPlanetComponent* planetComp = planetActor != nullptr ? *planetActor->getComponent<CPlanetComponent>() : nullptr;
    ORVANE_ASSERT_TEXT(planetComp != nullptr, "planetComp != nullptr");
    if (planetComp != nullptr && planetComp->Type == TPlanetType::GasGiant)
    {
        const double height = std::max(position.distance(planetComp->getCentre()) - planetComp->Radius, 0.0);
        // Adds the full 1000 up to a height of 5; at 50 the exponent reaches -10 and about 0.05
        // remains.
        level += static_cast<float>(1000.0 * std::exp(-10.0 * std::max(0.0, (height - 5.0) / 45.0)));
    }
    return level;
}

// Works on the component of the entity passed in, which must not be null, and rescans at most once
// per second of accumulated dt.
void CActorComponent::updateClosestPlanet(float dt, CMyEntity* entity)
{
    CActorComponent* actorComp = *entity->getComponent<CActorComponent>();
    ORVANE_ASSERT_TEXT(actorComp != nullptr, "actorComp != nullptr");
    if (actorComp == nullptr)
    {
        return;
    }
    actorComp->m_closestPlanetTimer += dt;
    if (actorComp->m_closestPlanetTimer >= 1.0f)
    {
        // Time beyond the second is dropped: with steps of 0.4 the scan runs on every third call,
        // at 1.2, and counting restarts from 0.
        actorComp->m_closestPlanetTimer = 0.0f;
        actorComp->findClosestPlanet();
    }
}
