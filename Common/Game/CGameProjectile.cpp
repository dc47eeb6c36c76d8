/*
 * Moves shots and decoys between whole physics steps. A launch fits a record into the running
 * step, each step then shifts its positions along, and interpolation picks the drawn one between
 * them.
 */
#include "Common/Game/CGameProjectile.h"

#include "Common/Game/CGameWeaponManager.h"

#include <cmath>

using namespace Orvane::Engine;

// The time step must not be 0, since it divides. With a step of 0.02, an accumulator of 0.05 and a
// speed of 100, the record is 0.01 into the step: it starts 1 unit behind the position, ends 1
// unit ahead and is drawn exactly at it.
void SGameMotion::launch(const SVec3DD& position, const SVec3DD& velocity, float timeStep, float accumulator)
{
    const double step = timeStep;
    const double ahead = std::fmod(static_cast<double>(accumulator), step);
    const double fraction = ahead / step;
    m_velocity = velocity;
    m_previousPosition = position - velocity.scaled(ahead);
    m_currentPosition = position + velocity.scaled(step - ahead);
    m_renderPosition = SVec3DD::lerp(m_previousPosition, m_currentPosition, fraction);
}

void SGameMotion::move(float dt)
{
    m_previousPosition = m_currentPosition;
    m_currentPosition = m_previousPosition + m_velocity.scaled(dt);
    // Drawn at the step's start until the next interpolation.
    m_renderPosition = m_previousPosition;
}

void SGameMotion::interpolate(float fraction)
{
    m_renderPosition = SVec3DD::lerp(m_previousPosition, m_currentPosition, fraction);
}

CGameProjectile::CGameProjectile(CGameWeaponManager* manager, std::uint32_t projectileID)
    : m_manager(manager), m_projectileID(static_cast<std::int32_t>(projectileID))
{
}

void CGameProjectile::expire()
{
    m_age = C_PROJECTILE_EXPIRED_AGE;
}

void CGameProjectile::forgetActor(std::uint32_t actorID)
{
    if (m_owner == static_cast<std::int32_t>(actorID))
    {
        m_owner = -1;
    }
    if (m_impactActor == static_cast<std::int32_t>(actorID))
    {
        m_impactActor = -1;
        m_impactTime = C_PROJECTILE_NO_IMPACT;
        m_impactPoint = SVec3DD(0.0, 0.0, 0.0);
        m_impactNormal = SVec3DF(0.0f, 1.0f, 0.0f);
    }
}

void CGameProjectile::translate(const SVec3DD& offset)
{
    // All three shift together, so the drawn position keeps its place between the other two.
    m_previousPosition += offset;
    m_currentPosition += offset;
    m_renderPosition += offset;
}

void CGameProjectile::setPositions(const SVec3DD& previous, const SVec3DD& render, const SVec3DD& current)
{
    m_previousPosition = previous;
    m_renderPosition = render;
    m_currentPosition = current;
}

CGameChaff::CGameChaff(CGameWeaponManager* manager, std::uint32_t chaffID)
    : m_manager(manager), m_chaffID(static_cast<std::int32_t>(chaffID))
{
}

void CGameChaff::expire()
{
    m_age = C_PROJECTILE_EXPIRED_AGE;
}
