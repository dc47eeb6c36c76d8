/*
 * Holds shield points and refills them from the engine's output. load sets the points and the base
 * rate; updateShield finds the component and _update derives the effective rate from status,
 * overcharge mode, power and output factor, then adds the points where this side has authority.
 */
#include "Common/Actors/CShieldComponent.h"

#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CXMLNode.h"

#include <algorithm>

using namespace Orvane::Engine;

CShieldComponent::CShieldComponent(CActorComponent* actorComp)
    : m_shieldPoints(actorComp, "m_shieldPoints", 100.0f, 29, 0.25f),
      m_maxShieldPoints(actorComp, "m_maxShieldPoints", 100.0f, 29)
{
}

CShieldComponent::~CShieldComponent() = default;

bool CShieldComponent::load(CXMLNode* element)
{
    if (element->isEmpty())
    {
        return true;
    }
    const float points = element->getChild("ShieldPoints")->getFloatValue(m_shieldPoints.getValue());
    // One value sets both properties, so a loaded shield starts full.
    m_shieldPoints.setStoredValues(points);
    m_maxShieldPoints.setStoredValues(points);
    // Without a configured rate the shield regains 1 percent per second: 200 points give 2 per
    // second.
    m_rechargeRate = element->getChild("RechargeRate")->getFloatValue(0.01f * points);
    return true;
}

void CShieldComponent::updateShield(float dt, CMyEntity* entity)
{
    CShieldComponent* shieldComp = *entity->getComponent<CShieldComponent>();
    ORVANE_ASSERT_TEXT(shieldComp != nullptr, "shieldComp != nullptr");
    if (shieldComp != nullptr)
    {
        shieldComp->_update(dt, entity);
    }
}

void CShieldComponent::_update(float dt, CMyEntity* entity)
{
    // Cleared first so that each early return below leaves a rate of 0 instead of an old one.
    m_effectiveRechargeRate = 0.0f;
    CActorComponent* actorComp = *entity->getComponent<CActorComponent>();
    if (actorComp != nullptr && hasStatus(actorComp->m_actorStatus.getValue(), TActorStatus::ShieldRechargeBlocked))
    {
        return;
    }
    // Without an engine nothing powers the shield.
    CEngineComponent* engineComp = *entity->getComponent<CEngineComponent>();
    if (engineComp == nullptr)
    {
        return;
    }
    float rate = 0.0f;
    switch (engineComp->m_overchargeMode.getValue())
    {
    case TOverchargeMode::Off:
        rate = m_rechargeRate;
        break;
    case TOverchargeMode::Shields:
        rate = 2.0f * m_rechargeRate;
        break;
    // An overcharge mode that favours something other than the shields stops the recharge
    // entirely.
    default:
        break;
    }
    const float powered = engineComp->m_powerState.getValue() == TPowerState::On ? 1.0f : 0.0f;
    // With a base rate of 2, shield overcharge and an output factor of 0.5, a powered engine gives
    // 2 points per second.
    m_effectiveRechargeRate = powered * engineComp->m_outputFactor * rate;
    // Without the authority flag the rate is still computed but the points are left alone.
    if ((m_shieldPoints.getFlags() & CPropertyBase::C_FLAG_AUTHORITY) != 0)
    {
        m_shieldPoints.setCachedValue(
            std::min(std::max(m_shieldPoints.getCachedValue() + dt * m_effectiveRechargeRate, 0.0f),
                     m_maxShieldPoints.getValue()));
    }
}
