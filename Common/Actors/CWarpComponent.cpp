/*
 * Decides whether a ship may warp, carries a warp from warm-up through flight to exit, and works
 * out the speed and thrust that go with it. _update is the centre: it runs the timers, and on the
 * side that owns m_warpMode it moves Warmup to Warping and ends a warp that can no longer go on.
 * Endings decided there pass through _stop into exitWarp, which restores the speed kept in
 * m_warpStartVelocity. That start velocity also sets the slowest speed a warp survives and the
 * least speed computeSafeWarpSpeed returns, so it must be in place before warping begins.
 */
#include "Common/Actors/CWarpComponent.h"

#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/CKorvessa.h"
#include "Common/Entities/CMyEntity.h"
#include "Common/Game/CGameGlobal.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IPhysics/Bodies/CPhysicsBody.h"

#include <algorithm>

using namespace Orvane::Engine;

namespace
{
    // Property flags: 1 skip same value, 4 replicated, 8 game-set, 16 the authority's only.
    constexpr std::uint32_t C_WARP_FLAGS_5 = 5;
    // 29 is 1 + 4 + 8 + 16, so the target speed carries all four flags, while the mode's 5 is 1 +
    // 4: skip same value and replicated.
    constexpr std::uint32_t C_WARP_FLAGS_29 = 29;
    constexpr float C_WARP_EPSILON = 1.1920928955078125e-7f;
    // The server's global state in which warps are allowed.
    constexpr TServerState C_WARP_GAME_STATE = static_cast<TServerState>(3);

    // Accepts a null entity, so callers can chain lookups and test only the final component.
    template <typename T> T* entityComponent(CMyEntity* entity)
    {
        return entity != nullptr ? *entity->getComponent<T>() : nullptr;
    }
} // namespace

CWarpComponent::CWarpComponent(CActorComponent* actorComp)
    : m_warpMode(actorComp, "m_warpMode", TWarpMode::None, C_WARP_FLAGS_5)
    , m_targetWarpSpeed(actorComp, "m_targetWarpSpeed", 0.0, C_WARP_FLAGS_29, 0.5f)
{
}

CWarpComponent::~CWarpComponent() = default;

bool CWarpComponent::load(CXMLNode* element)
{
    m_minWarpSpeed = element->getChild("MinWarpSpeed")->getDoubleValue(m_minWarpSpeed);
    return true;
}

// The order of the tests decides which reason is reported when several apply: a ship that is both
// too slow and cooling down gets Speed. It changes nothing on the component, so it can be asked at
// any time.
TWarpRefusal CWarpComponent::checkWarpConditions()
{
    if (m_warpMode.getValue() != TWarpMode::None)
    {
        return TWarpRefusal::State;
    }
    CMyEntity* entity = m_entity.get();
    CEngineComponent* engineComp = entityComponent<CEngineComponent>(entity);
    ORVANE_ASSERT_TEXT(engineComp != nullptr, "engComp != nullptr");
    // Without an engine there is no power to warp with.
    if (engineComp == nullptr || engineComp->m_powerState.getValue() != TPowerState::On)
    {
        return TWarpRefusal::Power;
    }
    CActorComponent* actorComp = entityComponent<CActorComponent>(entity);
    if (actorComp == nullptr)
    {
        return TWarpRefusal::State;
    }
    if (hasStatus(actorComp->m_actorStatus.getValue(), TActorStatus::WarpDisabled))
    {
        return TWarpRefusal::Broken;
    }
    const SVec3DD velocity = actorComp->getLinearVelocity();
    // Tested before the direction, which normalizes this velocity and has no meaning for a ship at
    // rest.
    if (velocity.length() < m_minWarpSpeed)
    {
        return TWarpRefusal::Speed;
    }
    if (m_warpCooldown > C_WARP_EPSILON)
    {
        return TWarpRefusal::Cooldown;
    }
    // At least 1% of the full energy is needed: with a maximum of 500, 5 points pass and 4.9 are
    // refused.
    if (0.01f * engineComp->m_maxEnergyPoints.getValue() > engineComp->m_energyPoints.getCachedValue())
    {
        return TWarpRefusal::Energy;
    }
    const SVec3DF direction = SVec3DF(velocity).normalized();
    const SVec3DF forward = actorComp->getOrientation().getRowXYZ(2);
    // 0.707 is about the cosine of 45 degrees, so the ship must fly within that angle of where its
    // nose points.
    if (direction.dot(forward) < 0.707f)
    {
        return TWarpRefusal::Direction;
    }
    if (actorComp->getAngularVelocity().length() >= 0.5)
    {
        return TWarpRefusal::Direction;
    }
    CKorvessa* game = actorComp->m_game.get();
    CGameGlobal* global = game != nullptr ? game->m_global.get() : nullptr;
    if (global == nullptr || global->m_globalState.getValue() != C_WARP_GAME_STATE)
    {
        return TWarpRefusal::State;
    }
    return TWarpRefusal::None;
}

// Starts from C_SPEED_CAP and lets each structure or planet lower it, so the most restrictive body
// wins. Without an actor manager no body is looked at and the cap stands.
double CWarpComponent::computeSafeWarpSpeed()
{
    double allowed = C_SPEED_CAP;
    CMyEntity* entity = m_entity.get();
    CActorComponent* actorComp = entityComponent<CActorComponent>(entity);
    CKorvessa* game = actorComp != nullptr ? actorComp->m_game.get() : nullptr;
    CGameActorManager* manager = game != nullptr ? game->m_actorManager.get() : nullptr;
    if (manager != nullptr)
    {
        const SVec3DD position = actorComp->getSimulationPosition();
        const SVec3DD heading = actorComp->getSimulationLinearVelocity().normalized();
        for (std::uint32_t id = 0; id < manager->m_actors.getSize(); ++id)
        {
            CMyEntity* other = manager->getActor(id);
            CActorComponent* otherActor = entityComponent<CActorComponent>(other);
            // Bodies with a bounding size of 1 or less, and those that are neither structure nor
            // planet, put no limit on the speed.
            if (otherActor == nullptr || otherActor->m_boundingSize <= 1.0 ||
                (otherActor->m_targetIndicator != TTargetIndicatorType::Structure &&
                 otherActor->m_targetIndicator != TTargetIndicatorType::Planet))
            {
                continue;
            }
            double distance = otherActor->getPosition().distance(position);
            if (otherActor->m_targetIndicator == TTargetIndicatorType::Planet)
            {
                CPlanetComponent* planetComp = entityComponent<CPlanetComponent>(other);
                ORVANE_ASSERT_TEXT(planetComp != nullptr, "planetComp != nullptr");
                if (planetComp == nullptr)
                {
                    continue;
                }
                // A planet counts from its surface, not its centre; the clamp gives 0 inside the
                // radius, which leads to the minimum of 2 below.
                distance = std::max(distance - planetComp->Radius, 0.0);
            }
            const SVec3DD towards = (otherActor->getSimulationPosition() - position).normalized();
            // The limit grows with distance and is tightest for a body straight ahead: at a
            // distance of 1000 it is 150 when flying towards it, 250 when passing it sideways and
            // 350 when flying away.
            const double speed = std::max((0.25 - 0.1 * heading.dot(towards)) * distance, 2.0);
            allowed = std::min(allowed, speed);
        }
    }
    // The start speed overrules nearby bodies: after a start at 100 the result is at least 110,
    // even if a planet allows only 2.
    return std::max(allowed, 1.1 * m_warpStartVelocity.length());
}

// Does not touch m_warpMode; _stop sets that first. The cool-down starts even when only a warm-up
// was cut short, but the velocity is changed only if warping had begun.
void CWarpComponent::exitWarp(float cooldown)
{
    if (m_inWarp)
    {
        CMyEntity* entity = m_entity.get();
        CActorComponent* actorComp = entityComponent<CActorComponent>(entity);
        CBodyComponent* bodyComp = entityComponent<CBodyComponent>(entity);
        const SVec3DD direction = actorComp != nullptr ? actorComp->getLinearVelocity().normalized() : SVec3DD();
        const SVec3DD velocity = direction.scaled(m_warpStartVelocity.length());
        if (bodyComp != nullptr)
        {
            // The component's velocity and the physics body's are set together so that they agree
            // after the exit.
            bodyComp->m_linearVelocity = velocity;
            if (bodyComp->m_body.get() != nullptr)
            {
                bodyComp->m_body->setLinearVelocity(velocity, true);
            }
        }
    }
    m_inWarp = false;
    m_warpThrustFactor = 1.0;
    m_warpCooldown = std::max(C_MIN_COOLDOWN, cooldown);
}

// Sets 1 first, so each early return leaves normal thrust. While warping the factor is 20 times
// the body's speed but at least 5: a speed of 0.1 gives 5, a speed of 100 gives 2000.
void CWarpComponent::updateWarpThrustFactor()
{
    m_warpThrustFactor = 1.0;
    if (m_warpMode.getValue() != TWarpMode::Warping)
    {
        return;
    }
    CBodyComponent* bodyComp = entityComponent<CBodyComponent>(m_entity.get());
    ORVANE_ASSERT_TEXT(bodyComp != nullptr, "bodyComp != nullptr");
    if (bodyComp == nullptr)
    {
        return;
    }
    ORVANE_ASSERT_TEXT(bodyComp->m_body.get() != nullptr, "bodyComp->m_body != nullptr");
    if (bodyComp->m_body.get() != nullptr)
    {
        m_warpThrustFactor = std::max(20.0 * bodyComp->m_body->getLatestState().linearVelocity.length(), 5.0);
    }
}

void CWarpComponent::updateWarp(float dt, CMyEntity* entity)
{
    CWarpComponent* warpComp = *entity->getComponent<CWarpComponent>();
    ORVANE_ASSERT_TEXT(warpComp != nullptr, "warpComp != nullptr");
    if (warpComp != nullptr)
    {
        warpComp->_update(dt, entity);
    }
}

void CWarpComponent::_stop()
{
    m_warpMode.setValue(TWarpMode::None);
    // A cool-down of 0 asks for the shortest one, since exitWarp raises it to C_MIN_COOLDOWN.
    exitWarp(0.0f);
}

void CWarpComponent::_update(float dt, CMyEntity* entity)
{
    m_warpCooldown = std::max(m_warpCooldown - dt, 0.0f);
    const bool modeOwned = isOwnedHere(m_warpMode);
    if (m_warpMode.getValue() == TWarpMode::Warmup)
    {
        // The timer advances on both sides; only the owner of the mode acts on it.
        m_warmupTimer += dt;
        if (m_warmupTimer >= C_WARMUP_TIME && modeOwned)
        {
            if (m_warpMode.setValue(TWarpMode::Warping))
            {
                // Set only once the mode change has succeeded, because exitWarp takes it as the
                // sign that there is a start speed to restore. Otherwise the warm-up is dropped
                // without a cool-down.
                m_inWarp = true;
            }
            else
            {
                m_warpMode.setValue(TWarpMode::None);
            }
        }
    }
    CActorComponent* actorComp = entityComponent<CActorComponent>(entity);
    const bool broken = actorComp != nullptr && hasStatus(actorComp->m_actorStatus.getValue(), TActorStatus::WarpDisabled);
    // Runs before the flight check and covers the warm-up too, so a ship whose warp gets disabled
    // never finishes warming up.
    if (broken && m_warpMode.getValue() != TWarpMode::None && modeOwned)
    {
        _stop();
    }
    if (m_warpMode.getValue() == TWarpMode::Warping && modeOwned)
    {
        CEngineComponent* engineComp = entityComponent<CEngineComponent>(entity);
        ORVANE_ASSERT_TEXT(engineComp != nullptr, "engComp != nullptr");
        const double speed = actorComp != nullptr ? actorComp->getLinearVelocity().length() : 0.0;
        // Falling below half the start speed ends the warp, as a collision might cause: after a
        // start at 100, anything under 50.
        if (engineComp == nullptr || speed < 0.5 * m_warpStartVelocity.length() ||
            engineComp->m_powerState.getValue() != TPowerState::On)
        {
            _stop();
        }
    }
    // Comes last so that a warp stopped in this same update already publishes 0. During the
    // warm-up the safe speed is published as well.
    if (isOwnedHere(m_targetWarpSpeed))
    {
        m_targetWarpSpeed.setCachedValue(m_warpMode.getValue() != TWarpMode::None ? computeSafeWarpSpeed() : 0.0);
    }
}
