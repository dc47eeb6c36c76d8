/*
 * Loads the tuning of a ship's turbo and, while the boost mode is on, turns the time since the
 * boost began into thrust factors. updateTurboBoost finds the component on the entity and hands
 * over to _update, which advances the timers and factors with or without authority but lets only
 * the side with authority over m_boostMode end the boost. Ending goes through _stop, which puts
 * the factors back to 1 and starts the cool-down.
 */
#include "Common/Actors/CTurboBoostComponent.h"

#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CXMLNode.h"

#include <algorithm>
#include <cmath>

using namespace Orvane::Engine;

CTurboBoostComponent::CTurboBoostComponent(CActorComponent* actorComp) : m_boostMode(actorComp, "m_boostMode", false, 5)
{
}

CTurboBoostComponent::~CTurboBoostComponent() = default;

bool CTurboBoostComponent::load(CXMLNode* element)
{
    m_energyTurboCost = element->getChild("EnergyTurboCost")->getFloatValue(m_energyTurboCost);
    m_turboThrustRate = element->getChild("TurboThrustRate")->getFloatValue(m_turboThrustRate);
    m_turboTimerDecay = element->getChild("TurboTimerDecay")->getFloatValue(m_turboTimerDecay);
    m_turboInitialBoost = element->getChild("TurboInitialBoost")->getFloatValue(m_turboInitialBoost);
    m_thrustScale = element->getVec3DF("ThrustScale", m_thrustScale);
    return true;
}

void CTurboBoostComponent::updateTurboBoost(float dt, CMyEntity* entity)
{
    CTurboBoostComponent* turboComp = *entity->getComponent<CTurboBoostComponent>();
    ORVANE_ASSERT_TEXT(turboComp != nullptr, "turboComp != nullptr");
    if (turboComp != nullptr)
    {
        turboComp->_update(dt, entity);
    }
}

float CTurboBoostComponent::getBoostIntensity() const
{
    const float denominator = (m_turboInitialBoost * 0.25f + 1.0f) * m_turboThrustRate - 1.0f;
    // A turbo that cannot boost reads as none rather than a division by zero.
    return denominator != 0.0f ? (m_linearThrustFactor[2] - 1.0f) / denominator : 0.0f;
}

void CTurboBoostComponent::_update(float dt, CMyEntity* entity)
{
    // Counted before the mode check, since the cool-down has to run while the boost is off.
    m_boostCooldown = std::max(m_boostCooldown - dt, 0.0f);
    if (!m_boostMode.getValue())
    {
        return;
    }
    m_boostTimer += dt;
    CEngineComponent* engineComp = *entity->getComponent<CEngineComponent>();
    if (engineComp != nullptr)
    {
        // The extra thrust decays from m_turboInitialBoost + m_turboThrustRate towards
        // m_turboThrustRate alone: with the defaults k is 8.5 at time 0, about 3.3 after 1 s and
        // 2.5 in the end.
        const float e = std::exp(-(m_turboTimerDecay * m_boostTimer));
        const float k = e * m_turboInitialBoost + m_turboThrustRate;
        m_rotationThrustFactor = k + 1.0f;
        m_linearThrustFactor[0] = k * m_thrustScale.x + 1.0f;
        m_linearThrustFactor[1] = k * m_thrustScale.y + 1.0f;
        m_linearThrustFactor[2] = k * m_thrustScale.z + 1.0f;
    }
    if ((m_boostMode.getFlags() & CPropertyBase::C_FLAG_AUTHORITY) == 0)
    {
        return;
    }
    CWarpComponent* warpComp = *entity->getComponent<CWarpComponent>();
    // A warp in warm-up ends the boost as well as one under way; a ship without a warp component
    // skips that test.
    if (engineComp == nullptr || engineComp->m_powerState.getValue() != TPowerState::On ||
        engineComp->m_energyPoints.getCachedValue() < 1.0f ||
        (warpComp != nullptr && warpComp->m_warpMode.getValue() != TWarpMode::None))
    {
        _stop();
    }
}

void CTurboBoostComponent::_stop()
{
    m_boostMode.setValue(false);
    m_linearThrustFactor[0] = 1.0f;
    m_linearThrustFactor[1] = 1.0f;
    m_linearThrustFactor[2] = 1.0f;
    m_rotationThrustFactor = 1.0f;
    // Back to 0 so that the next boost starts from its peak again.
    m_boostTimer = 0.0f;
    m_boostCooldown = 1.0f;
}
