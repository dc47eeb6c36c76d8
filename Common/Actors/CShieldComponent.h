#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "IKernel/Resources/Properties/CPropertyCValue.h"
#include "IKernel/Resources/Properties/CPropertyValue.h"

namespace Orvane::Engine
{
    class CMyEntity;
    class CXMLNode;
} // namespace Orvane::Engine

class CActorComponent;

// Shield points, their maximum and the recharge the engine's power feeds.
class CShieldComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    // The properties belong to the actor component.
    explicit CShieldComponent(CActorComponent* actorComp);
    ~CShieldComponent() override;

    // "ShieldPoints" and "RechargeRate"; always true; the document's empty node changes nothing.
    bool load(Orvane::Engine::CXMLNode* element);

    // The procedure of "updateShield".
    static void updateShield(float dt, Orvane::Engine::CMyEntity* entity);

    Orvane::Engine::CPropertyCValue<float> m_shieldPoints;
    Orvane::Engine::CPropertyValue<float> m_maxShieldPoints;
    // Points per second at full power.
    float m_rechargeRate = 0.0f;
    // The rate of the last update.
    float m_effectiveRechargeRate = 0.0f;

private:
    void _update(float dt, Orvane::Engine::CMyEntity* entity);
};
