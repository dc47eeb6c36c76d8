#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Resources/Properties/CPropertyValue.h"

namespace Orvane::Engine
{
    class CMyEntity;
    class CXMLNode;
} // namespace Orvane::Engine

class CActorComponent;

// The turbo: while on, it multiplies the ship's thrust by factors that start high and decay, and the
// engine pays for it in energy.
class CTurboBoostComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    // "m_boostMode" belongs to the actor component.
    explicit CTurboBoostComponent(CActorComponent* actorComp);
    ~CTurboBoostComponent() override;

    // "EnergyTurboCost", "TurboThrustRate", "TurboTimerDecay", "TurboInitialBoost", "ThrustScale"; always true.
    bool load(Orvane::Engine::CXMLNode* element);

    // How far the forward boost factor has risen towards its peak at the start of a boost, (boost - 1) over
    // ((initial boost x 0.25 + 1) x thrust rate - 1), not clamped; 0 for a turbo whose peak is no boost.
    float getBoostIntensity() const;

    // The procedure of "updateTurboBoost".
    static void updateTurboBoost(float dt, Orvane::Engine::CMyEntity* entity);

    Orvane::Engine::CPropertyValue<bool> m_boostMode;
    float m_energyTurboCost = 20.0f;
    float m_turboThrustRate = 2.5f;
    float m_boostTimer = 0.0f;
    float m_turboTimerDecay = 2.0f;
    float m_turboInitialBoost = 6.0f;
    float m_boostCooldown = 0.0f;
    Orvane::Engine::SVec3DF m_thrustScale = Orvane::Engine::SVec3DF(1.0f, 1.0f, 1.0f);
    float m_rotationThrustFactor = 1.0f;
    float m_linearThrustFactor[3] = {1.0f, 1.0f, 1.0f};

private:
    void _update(float dt, Orvane::Engine::CMyEntity* entity);
    void _stop();
};
