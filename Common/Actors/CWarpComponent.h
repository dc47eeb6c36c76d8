#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "Common/GameTypes.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Resources/Properties/CPropertyCValue.h"
#include "IKernel/Resources/Properties/CPropertyValue.h"

#include <atomic>
#include <cstdint>

namespace Orvane::Engine
{
    class CMyEntity;
    class CXMLNode;
} // namespace Orvane::Engine

class CActorComponent;

// Why a warp may not start; the client shows a text per code.
enum class TWarpRefusal : std::uint32_t
{
    None = 0,
    State = 1,
    Speed = 2,
    Energy = 3,
    Power = 4,
    Cooldown = 5,
    Hostile = 6,
    Broken = 7,
    Direction = 8,
};

// A ship's warp drive: a 5 s warm-up, then warp with linear thrust that grows with the speed, then a
// cool-down of at least 10 s. It tells whether a warp may start and the speed nearby bodies allow.
class CWarpComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    static constexpr float C_WARMUP_TIME = 5.0f;
    static constexpr float C_MIN_COOLDOWN = 10.0f;
    static constexpr double C_SPEED_CAP = 299792.456;

    // The two properties belong to the actor component.
    explicit CWarpComponent(CActorComponent* actorComp);
    ~CWarpComponent() override;

    // "MinWarpSpeed"; always true.
    bool load(Orvane::Engine::CXMLNode* element);
    // The first reason that refuses a warp, in a fixed order; None when one may start.
    TWarpRefusal checkWarpConditions();
    // The speed that the planets and structures around allow, never below 2 nor 1.1 times the start speed.
    double computeSafeWarpSpeed();
    // A warp that had begun gives the ship back its start speed along its current direction.
    void exitWarp(float cooldown);
    // Before each flight step: the linear thrust factor of the current speed while warping, else 1.
    void updateWarpThrustFactor();

    // The procedure of "updateWarp".
    static void updateWarp(float dt, Orvane::Engine::CMyEntity* entity);

    Orvane::Engine::CPropertyValue<TWarpMode> m_warpMode;
    float m_warmupTimer = 0.0f;
    float m_warpCooldown = 0.0f;
    Orvane::Engine::SVec3DD m_warpStartVelocity;
    bool m_inWarp = false;
    double m_warpThrustFactor = 1.0;
    // The actor component's closest planet, copied by its search.
    std::atomic<std::uint32_t> m_closestPlanetID{0xFFFFFFFFu};
    Orvane::Engine::CPropertyCValue<double> m_targetWarpSpeed;
    double m_minWarpSpeed = 0.495;

private:
    void _update(float dt, Orvane::Engine::CMyEntity* entity);
    // Leaves the warp when this side owns the mode.
    void _stop();
};
