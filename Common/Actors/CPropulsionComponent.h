#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "Common/GameTypes.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CPhysicsBody;
    class CXMLNode;
} // namespace Orvane::Engine

// What a planet does to a ship in flight: its gravity force on the body (world axes, with the body's
// mass) and the atmosphere's density at the body.
struct SPlanetPull
{
    Orvane::Engine::SVec3DD m_gravity;
    double m_density = 0.0;
};

// A ship's thrust model: the force and torque its engines can give per local axis, how turbo, overcharge,
// warp, drift, atmosphere and the actor's status change that, and one physics step of flight.
class CPropulsionComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    static constexpr double C_SPEED_CAP = 299792.456;
    static constexpr std::uint32_t C_NO_PLANET = 0xFFFFFFFFu;

    CPropulsionComponent();
    ~CPropulsionComponent() override;

    // Always true; an empty element keeps every default.
    bool load(Orvane::Engine::CXMLNode* element);
    // The thrust capacity of this moment.
    void getThrust(Orvane::Engine::SVec3DF& linear, Orvane::Engine::SVec3DF& rotation);
    // The capacity in a given warp mode; the warp thrust factor counts only while warping.
    void getThrustInWarp(TWarpMode warpMode, double warpThrustFactor, Orvane::Engine::SVec3DF& linear,
                         Orvane::Engine::SVec3DF& rotation);
    double getMaxSpeed();
    // One physics step: the requests (local axes) are clamped in place to what was applied and handed to
    // the body as force and torque in world axes; then the speed and spin caps. The planet actor's gravity
    // and atmosphere act on the ship unless the id is C_NO_PLANET.
    void applyFlightControl(std::uint32_t tick, Orvane::Engine::CPhysicsBody* body, float dt,
                            Orvane::Engine::SVec3DD& linear, Orvane::Engine::SVec3DD& rotation, std::uint32_t planetID);
    // The same step under a planet's pull, or none.
    void applyFlightControlNear(std::uint32_t tick, Orvane::Engine::CPhysicsBody* body, float dt,
                                Orvane::Engine::SVec3DD& linear, Orvane::Engine::SVec3DD& rotation,
                                const SPlanetPull* planet);

    Orvane::Engine::SVec3DF m_linearThrust;
    Orvane::Engine::SVec3DF m_rotationThrust;
    Orvane::Engine::SVec3DF m_rotationStabilizer;
    float m_rampUpFactor = 0.2f;
    Orvane::Engine::SVec3DF m_maxRotationSpeed = Orvane::Engine::SVec3DF(1.0f, 1.0f, 1.0f);
    double m_atmoDecay = 0.001;
    double m_rotWarpLimiter = 0.5;
    double m_driftLimiter = 0.0;
    double m_capSpeed = 1.0;

private:
    TActorStatus _status();
};
