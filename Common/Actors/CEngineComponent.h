#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "Common/GameTypes.h"
#include "IKernel/Resources/Properties/CPropertyCValue.h"
#include "IKernel/Resources/Properties/CPropertyValue.h"

#include <atomic>

namespace Orvane::Engine
{
    class CMyEntity;
    class CXMLNode;
} // namespace Orvane::Engine

class CActorComponent;

// A ship's power plant: power, overcharge, the energy store that recharges and the heat store that
// weapon fire fills and that forces a cool-down when nearly full.
class CEngineComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    // The properties belong to the actor component.
    explicit CEngineComponent(CActorComponent* actorComp);
    ~CEngineComponent() override;

    // "EnergyPoints", "RechargeRate", "HeatPoints", "DechargeHeatPoints"; always true.
    bool load(Orvane::Engine::CXMLNode* element);
    // Weapon fire's heat; safe beside a running "updateEngine", nothing is lost.
    void addPendingHeat(float heat);

    // The procedure of "updateEngine".
    static void updateEngine(float dt, Orvane::Engine::CMyEntity* entity);

    Orvane::Engine::CPropertyValue<TPowerState> m_powerState;
    bool m_flicker = false;
    float m_outputFactor = 1.0f;
    float m_flickerTimer = 0.0f;
    Orvane::Engine::CPropertyValue<TOverchargeMode> m_overchargeMode;
    Orvane::Engine::CPropertyCValue<float> m_energyPoints;
    Orvane::Engine::CPropertyValue<float> m_maxEnergyPoints;
    float m_rechargeRate = 0.0f;
    float m_energyRate = 0.0f;
    Orvane::Engine::CPropertyCValue<float> m_heatPoints;
    Orvane::Engine::CPropertyValue<float> m_maxHeatPoints;
    float m_dechargeRate = 1.0f;
    std::atomic<float> m_pendingHeat{0.0f};
    float m_heatTimer = 0.0f;
    Orvane::Engine::CPropertyValue<bool> m_dissipateHeat;

private:
    void _update(float dt, Orvane::Engine::CMyEntity* entity);
    // Whether the overcharge mode takes three quarters of this frame's recharge.
    bool _overchargeDrains(Orvane::Engine::CMyEntity* entity);
};
