/*
 * Keeps one ship's energy and heat stores moving frame by frame. The static entry finds the
 * component on the entity and passes control to the private update, which first derives the
 * recharge rate from power state, boost and overcharge, then changes the stores where the energy
 * property is owned. Heat reaches the update through an atomic accumulator, so adding heat and
 * updating need no lock between them. Loading must come first, because it sets the capacities and
 * rates the update works with.
 */
#include "Common/Actors/CEngineComponent.h"

#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CPropulsionComponent.h"
#include "Common/Actors/CShieldComponent.h"
#include "Common/Actors/CTurboBoostComponent.h"
#include "Common/CKorvessa.h"
#include "Common/Entities/CMyEntity.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/Rand.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IPhysics/Bodies/CPhysicsBody.h"

#include <algorithm>
#include <cmath>

using namespace Orvane::Engine;

namespace
{
    constexpr std::uint32_t C_ENGINE_FLAGS_5 = 5;
    constexpr std::uint32_t C_ENGINE_FLAGS_29 = 29;
    constexpr float C_PUSH_PERIOD = 0.25f;
} // namespace

CEngineComponent::CEngineComponent(CActorComponent* actorComp)
    : m_powerState(actorComp, "m_powerState", TPowerState::Off, C_ENGINE_FLAGS_5),
      m_overchargeMode(actorComp, "m_overchargeMode", TOverchargeMode::Off, C_ENGINE_FLAGS_5),
      m_energyPoints(actorComp, "m_energyPoints", 0.0f, C_ENGINE_FLAGS_29, C_PUSH_PERIOD),
      m_maxEnergyPoints(actorComp, "m_maxEnergyPoints", 0.0f, C_ENGINE_FLAGS_29),
      m_heatPoints(actorComp, "m_heatPoints", 0.0f, C_ENGINE_FLAGS_29, C_PUSH_PERIOD),
      m_maxHeatPoints(actorComp, "m_maxHeatPoints", 10000.0f, C_ENGINE_FLAGS_29),
      m_dissipateHeat(actorComp, "m_dissipateHeat", false, C_ENGINE_FLAGS_29)
{
}

CEngineComponent::~CEngineComponent() = default;

bool CEngineComponent::load(CXMLNode* element)
{
    // One element sets both the current and the largest energy, so a ship starts full. The missing
    // rates derive from the capacities: 1000 energy recharges at 50 a second, and 10000 heat
    // drains at 2000 a second.
    const float energy = element->getChild("EnergyPoints")->getFloatValue(m_maxEnergyPoints.getValue());
    m_energyPoints.setStoredValues(energy);
    m_maxEnergyPoints.setStoredValues(energy);
    m_rechargeRate = element->getChild("RechargeRate")->getFloatValue(0.05f * energy);
    const float heat = element->getChild("HeatPoints")->getFloatValue(m_maxHeatPoints.getValue());
    m_maxHeatPoints.setStoredValues(heat);
    m_heatPoints.setStoredValues(0.0f);
    m_dechargeRate = element->getChild("DechargeHeatPoints")->getFloatValue(0.2f * heat);
    return true;
}

void CEngineComponent::addPendingHeat(float heat)
{
    float expected = m_pendingHeat.load();
    // A failed exchange reloads "expected" with the current value, so the sum is formed again from
    // it and an addition made in between is kept.
    while (!m_pendingHeat.compare_exchange_weak(expected, expected + heat))
    {
    }
}

void CEngineComponent::updateEngine(float dt, CMyEntity* entity)
{
    CEngineComponent* engineComp = *entity->getComponent<CEngineComponent>();
    ORVANE_ASSERT_TEXT(engineComp != nullptr, "engComp != nullptr");
    if (engineComp != nullptr)
    {
        engineComp->_update(dt, entity);
    }
}

bool CEngineComponent::_overchargeDrains(CMyEntity* entity)
{
    switch (m_overchargeMode.getValue())
    {
    case TOverchargeMode::Shields:
    {
        // Shields overcharge costs recharge as long as the shield is below its maximum; a full
        // shield leaves the rate alone.
        CShieldComponent* shieldComp = *entity->getComponent<CShieldComponent>();
        ORVANE_ASSERT_TEXT(shieldComp != nullptr, "shieldComp != nullptr");
        return shieldComp != nullptr &&
               shieldComp->m_maxShieldPoints.getValue() > shieldComp->m_shieldPoints.getCachedValue();
    }
    case TOverchargeMode::Engine:
    {
        CBodyComponent* bodyComp = *entity->getComponent<CBodyComponent>();
        if (bodyComp == nullptr)
        {
            return false;
        }
        CPropulsionComponent* propComp = *entity->getComponent<CPropulsionComponent>();
        ORVANE_ASSERT_TEXT(propComp != nullptr, "propComp != nullptr");
        if (propComp == nullptr)
        {
            return false;
        }
        // The applied thrust is stored in world axes and the capacity in local ones: the thrust is turned
        // into the ship's axes first, and an axis without capacity takes no part.
        const SMatrix44F rotation =
            bodyComp->m_body.get() != nullptr ? bodyComp->m_body->getLatestState().rotation : SMatrix44F();
        const SVec3DD& thrust = bodyComp->m_thrustForce;
        float sum = 0.0f;
        for (int axis = 0; axis < 3; ++axis)
        {
            const float capacity = (&propComp->m_linearThrust.x)[axis];
            if (capacity > 0.0f)
            {
                const float local = static_cast<float>(thrust.dot(SVec3DD(rotation.getRowXYZ(axis))));
                const float used = local / capacity;
                sum += used * used;
            }
        }
        // The root of the summed squares is the length of the used share over the axes. Two axes
        // at 0.08 each give about 0.113 and count as thrusting, while one alone at 0.08 does not.
        return std::sqrt(sum) > 0.1f;
    }
    case TOverchargeMode::Weapons:
        // Quartered while a hardpoint is firing, but no hardpoint here keeps a firing flag: this program
        // fires only on the server's weapon-fire message, so weapons overcharge recharges in full.
    case TOverchargeMode::Off:
    default:
        return false;
    }
}

void CEngineComponent::_update(float dt, CMyEntity* entity)
{
    if (m_flicker)
    {
        m_flickerTimer += dt;
        if (m_flickerTimer >= 0.1f)
        {
            m_flickerTimer = 0.0f;
            const int first = Orvane::Engine::rand() & 0x7fff;
            const int second = Orvane::Engine::rand() & 0x7fff;
            const std::uint32_t r = static_cast<std::uint32_t>(first) + (static_cast<std::uint32_t>(second) << 16);
            // 51 of the 101 remainders pass, so roughly every second step of 0.1 s flips the
            // factor between 1 and 0, switching the recharge on or off.
            if (r % 101u <= 50u)
            {
                m_outputFactor = 1.0f - m_outputFactor;
            }
        }
    }
    m_energyRate = 0.0f;
    float change = 0.0f;
    CTurboBoostComponent* turboComp = *entity->getComponent<CTurboBoostComponent>();
    // Boosting replaces the recharge: the rate stays at the 0 set above and the store falls by the
    // turbo cost per second. A cost below the epsilon counts as no boost.
    if (turboComp != nullptr && turboComp->m_boostMode.getValue() && turboComp->m_energyTurboCost >= C_EPSILON)
    {
        change = -turboComp->m_energyTurboCost;
    }
    else
    {
        const float powered = m_powerState.getValue() == TPowerState::On ? 1.0f : 0.0f;
        m_energyRate = powered * m_outputFactor * m_rechargeRate;
        if (_overchargeDrains(entity))
        {
            m_energyRate *= 0.25f;
        }
        change = m_energyRate;
    }
    // The rate above is worked out on either side, but the stores and the pending heat are touched
    // only by the owner.
    if (!isOwnedHere(m_energyPoints))
    {
        return;
    }
    m_energyPoints.setCachedValue(
        std::min(m_energyPoints.getCachedValue() + change * dt, m_maxEnergyPoints.getValue()));

    const float maxHeat = m_maxHeatPoints.getValue();
    // Reading and zeroing are one atomic step, so heat added right after it waits for the next
    // frame instead of being wiped.
    const float pending = m_pendingHeat.exchange(0.0f);
    if (std::fabs(pending) > C_EPSILON)
    {
        const float heat = std::min(m_heatPoints.getCachedValue() + pending, maxHeat);
        m_heatPoints.setCachedValue(heat);
        // New heat restarts the wait before cooling, and the return below skips cooling for this
        // frame.
        m_heatTimer = 0.0f;
        // The two thresholds lie far apart so that the state does not flutter: with a maximum of
        // 10000 it sets at 9900 and clears only at 100.
        if (heat >= 0.99f * maxHeat && !m_dissipateHeat.getValue())
        {
            m_dissipateHeat.setValue(true);
        }
        return;
    }
    m_heatTimer += dt;
    // Cooling starts after a quarter second without new heat, and the store stops at zero.
    if (m_heatTimer >= 0.25f)
    {
        const float heat = std::max(m_heatPoints.getCachedValue() - dt * m_dechargeRate, 0.0f);
        m_heatPoints.setCachedValue(heat);
        if (heat <= 0.01f * maxHeat && m_dissipateHeat.getValue())
        {
            m_dissipateHeat.setValue(false);
        }
    }
}
