/*
 * Works out how much force and torque a ship's engines can give per local axis, and applies one
 * physics step of flight with it. applyFlightControl turns the planet id into gravity and density;
 * applyFlightControlNear then takes the limits from getThrust, adds gravity compensation to the
 * requests, clamps them and hands them to the body. getThrust reads the warp state and leaves the
 * scaling to getThrustInWarp. Turbo, overcharge, power and status are read from sibling components
 * on each call, and the ramp-up factor is the one member a step changes.
 */
#include "Common/Actors/CPropulsionComponent.h"

#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/Actors/CTurboBoostComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/CKorvessa.h"
#include "Common/Entities/CMyEntity.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IPhysics/Bodies/CPhysicsBody.h"

#include <algorithm>
#include <cmath>

using namespace Orvane::Engine;

namespace
{

    // The rows of the rotation are the ship's axes in world coordinates, so each dot product gives
    // the part of the vector along one axis. toWorld reverses this while the rows stay
    // orthonormal. Neither adds a position, so they suit velocities and forces, not points.
    SVec3DD toLocal(const SMatrix44F& rotation, const SVec3DD& world)
    {
        return SVec3DD(world.dot(SVec3DD(rotation.getRowXYZ(0))), world.dot(SVec3DD(rotation.getRowXYZ(1))),
                       world.dot(SVec3DD(rotation.getRowXYZ(2))));
    }

    // Sums the axes weighted by the local components: if row 0 is (0, 1, 0), a local (5, 0, 0)
    // becomes (0, 5, 0).
    SVec3DD toWorld(const SMatrix44F& rotation, const SVec3DD& local)
    {
        return local.x * SVec3DD(rotation.getRowXYZ(0)) + local.y * SVec3DD(rotation.getRowXYZ(1)) +
               local.z * SVec3DD(rotation.getRowXYZ(2));
    }

    void scale(SVec3DF& v, float x, float y, float z)
    {
        v.x *= x;
        v.y *= y;
        v.z *= z;
    }
} // namespace

CPropulsionComponent::CPropulsionComponent() = default;

CPropulsionComponent::~CPropulsionComponent() = default;

bool CPropulsionComponent::load(CXMLNode* element)
{
    m_linearThrust = element->getVec3DF("LinearThrust", SVec3DF());
    m_rotationThrust = element->getVec3DF("RotationThrust", SVec3DF());
    m_rotationStabilizer = element->getVec3DF("RotationStabilizer", SVec3DF());
    m_rampUpFactor = element->getChild("RampUpFactor")->getFloatValue(m_rampUpFactor);
    m_maxRotationSpeed = element->getVec3DF("MaxRotationSpeed", m_maxRotationSpeed);
    m_atmoDecay = element->getChild("AtmoDecay")->getDoubleValue(m_atmoDecay);
    m_rotWarpLimiter = element->getChild("RotWarpLimiter")->getDoubleValue(m_rotWarpLimiter);
    m_driftLimiter = element->getChild("DriftLimiter")->getDoubleValue(m_driftLimiter);
    // Falls back to a fixed 1.0, while the other scalars above fall back to the member's present
    // value.
    m_capSpeed = element->getChild("CapSpeed")->getDoubleValue(1.0);
    return true;
}

// Without an entity or actor component the status is None, so no status flag limits the thrust.
TActorStatus CPropulsionComponent::_status()
{
    CMyEntity* entity = m_entity.get();
    CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
    return actorComp != nullptr ? actorComp->m_actorStatus.getValue() : TActorStatus::None;
}

// getThrustInWarp measures drift against this speed. applyFlightControlNear caps the body at
// C_SPEED_CAP instead, so raising this value does not raise that cap.
double CPropulsionComponent::getMaxSpeed()
{
    CMyEntity* entity = m_entity.get();
    CEngineComponent* engineComp = entity != nullptr ? *entity->getComponent<CEngineComponent>() : nullptr;
    const bool overcharged =
        engineComp != nullptr && engineComp->m_overchargeMode.getValue() == TOverchargeMode::Engine;
    // The factor is the float 1.3 widened to double, which differs slightly from the double
    // literal 1.3.
    return overcharged ? m_capSpeed * static_cast<double>(1.3f) : m_capSpeed;
}

void CPropulsionComponent::getThrust(SVec3DF& linear, SVec3DF& rotation)
{
    CMyEntity* entity = m_entity.get();
    CWarpComponent* warpComp = entity != nullptr ? *entity->getComponent<CWarpComponent>() : nullptr;
    if (warpComp == nullptr)
    {
        getThrustInWarp(TWarpMode::None, 1.0, linear, rotation);
        return;
    }
    getThrustInWarp(warpComp->m_warpMode.getValue(), warpComp->m_warpThrustFactor, linear, rotation);
}

// Starts from the configured thrust and multiplies it by the boosts in force. Turbo, engine
// overcharge, warping and warmup exclude one another; the drift gain and the half-thrust status
// then apply on top.
void CPropulsionComponent::getThrustInWarp(TWarpMode warpMode, double warpThrustFactor, SVec3DF& linear,
                                           SVec3DF& rotation)
{
    CMyEntity* entity = m_entity.get();
    CTurboBoostComponent* turboComp = entity != nullptr ? *entity->getComponent<CTurboBoostComponent>() : nullptr;
    CEngineComponent* engineComp = entity != nullptr ? *entity->getComponent<CEngineComponent>() : nullptr;
    CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
    linear = m_linearThrust;
    rotation = m_rotationThrust;

    bool turbo = false;
    if (turboComp != nullptr && warpMode == TWarpMode::None && turboComp->m_boostMode.getValue())
    {
        turbo = true;
        scale(linear, turboComp->m_linearThrustFactor[0], turboComp->m_linearThrustFactor[1],
              turboComp->m_linearThrustFactor[2]);
        // Only a quarter of the turbo factor reaches the rotation, and never less than 1: a factor
        // of 6 gives 1.5, while 2 gives 0.5 and is raised to 1, so turbo cannot slow turning.
        const float rotationFactor = std::max(0.25f * turboComp->m_rotationThrustFactor, 1.0f);
        scale(rotation, rotationFactor, rotationFactor, rotationFactor);
    }
    bool drift = true;
    // Turbo wins over overcharge, so their factors never multiply. With turbo on, the warp mode is
    // None and the branches below do not match either.
    if (engineComp != nullptr && engineComp->m_overchargeMode.getValue() == TOverchargeMode::Engine && !turbo &&
        warpMode == TWarpMode::None)
    {
        scale(linear, 1.5f, 1.5f, 1.3f);
        scale(rotation, 1.25f, 1.25f, 1.1f);
    }
    else if (warpMode == TWarpMode::Warping)
    {
        // Only the linear thrust follows the warp factor; rotation keeps its normal strength while
        // warping.
        const float factor = static_cast<float>(warpThrustFactor);
        scale(linear, factor, factor, factor);
        drift = false;
    }
    else if (warpMode == TWarpMode::Warmup)
    {
        scale(linear, 0.1f, 0.1f, 1.0f);
        scale(rotation, 0.1f, 0.1f, 0.1f);
        drift = false;
    }

    // Gives more sideways and vertical thrust the faster the ship flies across those axes, which
    // helps it to turn its course. The forward axis z gets no gain.
    if (drift && m_driftLimiter > C_EPSILON)
    {
        const SVec3DD velocity = actorComp != nullptr ? actorComp->getSimulationLinearVelocity() : SVec3DD();
        const SMatrix44F orientation = actorComp != nullptr ? actorComp->getSimulationOrientation() : SMatrix44F();
        const SVec3DD local = toLocal(orientation, velocity);
        const double speed = local.length();
        const SVec3DD n = local.normalized();
        // The gain grows with speed and stops at the limiter once the maximum speed is reached.
        // With a limiter of 0.5 at full speed along z, n.x is 0 and linear.x grows by 1.5; flying
        // along x, n.x is 1 and it stays unchanged.
        double k = std::min(std::max(speed / getMaxSpeed(), 0.0), 1.0) * m_driftLimiter;
        k = std::min(std::max(k, 0.0), m_driftLimiter);
        linear.x = static_cast<float>(static_cast<double>(linear.x) * (1.0 + k * (1.0 - std::fabs(n.x))));
        linear.y = static_cast<float>(static_cast<double>(linear.y) * (1.0 + k * (1.0 - std::fabs(n.y))));
    }

    // Comes last so that it halves the final capacity, boosts and drift gain included.
    if (hasStatus(_status(), TActorStatus::HalfThrust))
    {
        scale(linear, 0.5f, 0.5f, 0.5f);
        scale(rotation, 0.5f, 0.5f, 0.5f);
    }
}

void CPropulsionComponent::applyFlightControl(std::uint32_t tick, CPhysicsBody* body, float dt, SVec3DD& linear,
                                              SVec3DD& rotation, std::uint32_t planetID)
{
    CPlanetComponent* planetComp = nullptr;
    if (planetID != C_NO_PLANET)
    {
        CMyEntity* entity = m_entity.get();
        CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
        CKorvessa* game = actorComp != nullptr ? actorComp->m_game.get() : nullptr;
        CGameActorManager* manager = game != nullptr ? game->m_actorManager.get() : nullptr;
        CMyEntity* planet = manager != nullptr ? manager->getActor(planetID) : nullptr;
        planetComp = planet != nullptr ? *planet->getComponent<CPlanetComponent>() : nullptr;
        // Where the assertion lets execution go on, an unknown planet is treated like no planet
        // below.
        ORVANE_ASSERT_TEXT(planetComp != nullptr, "planetComp != nullptr");
    }
    if (planetComp == nullptr)
    {
        applyFlightControlNear(tick, body, dt, linear, rotation, nullptr);
        return;
    }
    const SPhysicsBodyState state = body->getLatestState();
    SPlanetPull pull;
    // The body's mass goes in, so the result is a force that can be set directly against the
    // thrust.
    pull.m_gravity = planetComp->computeGravity(state.position, static_cast<double>(body->getMass()));
    pull.m_density = planetComp->getAtmosphereDensity(state.position);
    applyFlightControlNear(tick, body, dt, linear, rotation, &pull);
}

void CPropulsionComponent::applyFlightControlNear(std::uint32_t tick, CPhysicsBody* body, float dt, SVec3DD& linear,
                                                  SVec3DD& rotation, const SPlanetPull* planet)
{
    CMyEntity* entity = m_entity.get();
    CEngineComponent* engineComp = entity != nullptr ? *entity->getComponent<CEngineComponent>() : nullptr;
    ORVANE_ASSERT_TEXT(engineComp != nullptr, "engComp != nullptr");
    if (engineComp == nullptr)
    {
        // Leaves before the clamp, so the requests stay as given and the body gets no new force.
        return;
    }
    const bool powered = engineComp->m_powerState.getValue() == TPowerState::On;

    // Uses the raw request, before gravity compensation is added; otherwise hovering without input
    // would count as thrusting. Going from 0.2 to 1 takes 3.2 seconds, falling back 8 seconds.
    m_rampUpFactor += linear.length() > 1e-5 ? 0.25f * dt : -0.1f * dt;
    m_rampUpFactor = std::min(std::max(m_rampUpFactor, 0.2f), 1.0f);

    SVec3DF thrust;
    SVec3DF spin;
    getThrust(thrust, spin);

    const SPhysicsBodyState state = body->getLatestState();
    SVec3DD turbulence;
    SVec3DD turbulenceTorque;
    if (planet != nullptr)
    {
        if (!hasStatus(_status(), TActorStatus::NoFlightAssist) && powered)
        {
            const SVec3DD gl = toLocal(state.rotation, planet->m_gravity);
            const double f = gl.length();
            // Each tick counts as 1/64 second, so tick 128 gives t = 2. Turbulence depends on the
            // tick and the body's state, not on random numbers, so equal inputs give equal
            // shaking.
            const double t = static_cast<double>(tick) * 0.015625;
            // Each component is a product of two sines and so stays within 2 percent of the
            // gravity force.
            turbulence = SVec3DD(std::sin(0.582 * t + 3.095) * std::cos(0.524 * t + 0.491),
                                 std::cos(0.352 * t + 2.951) * std::sin(0.782 * t + 1.364),
                                 std::sin(0.229 * t + 0.123) * std::cos(0.726 * t + 4.847))
                             .scaled(f * 0.02);
            turbulenceTorque = SVec3DD(std::cos(0.431 * t + 0.581) * std::sin(0.724 * t + 1.572),
                                       std::cos(0.748 * t + 5.185) * std::sin(0.519 * t + 3.967),
                                       std::cos(0.592 * t + 2.936) * std::sin(0.354 * t + 3.223))
                                   .scaled(f * 3e-5);
            const double c = engineComp->m_outputFactor;
            linear.x -= gl.x * c;
            // Gravity is countered on y only when it pulls towards negative y: for gl.y of -100
            // and an output factor of 1 the request gains 100, for +100 nothing. A ship on its
            // back therefore falls.
            linear.y -= std::min(gl.y, 0.0) * c;
            linear.z -= gl.z * c;
        }
        // Density 0 gives 1 and leaves the thrust whole; a density of 1000 with a decay of 0.001
        // gives about 0.37. This also applies without flight assist or power.
        const float a = static_cast<float>(std::exp(-(planet->m_density * m_atmoDecay)));
        scale(thrust, a, a, a);
        scale(spin, a, a, a);
    }

    const double limits[6] = {thrust.x, thrust.y, thrust.z, spin.x, spin.y, spin.z};
    // Pointers to the caller's own values, so the clamp writes back what the engines really gave.
    // Gravity compensation is already included and uses up thrust: with a limit of 50, a sum of 80
    // becomes 50.
    double* values[6] = {&linear.x, &linear.y, &linear.z, &rotation.x, &rotation.y, &rotation.z};
    for (int i = 0; i < 6; ++i)
    {
        *values[i] = std::min(std::max(*values[i], -limits[i]), limits[i]);
    }
    // Turbulence is added after the clamp, so it neither uses up thrust nor shows in the values
    // returned to the caller.
    body->setForce(toWorld(state.rotation, turbulence + linear));
    body->setTorque(toWorld(state.rotation, turbulenceTorque + rotation));

    const double speed = state.linearVelocity.length();
    if (speed >= C_SPEED_CAP)
    {
        body->setLinearVelocity(state.linearVelocity.normalized().scaled(C_SPEED_CAP), false);
    }
    const float spinCap = m_maxRotationSpeed.length();
    const double spinRate = state.angularVelocity.length();
    if (spinRate >= static_cast<double>(spinCap) && powered)
    {
        // Brakes the excess spin gradually, leaving a quarter of it after each second whatever the
        // step length. With a cap of 2, a rate of 6 and dt of 0.5, p is 0.5 and the new rate is 4.
        const double p = std::pow(0.25, static_cast<double>(dt));
        body->setAngularVelocity(state.angularVelocity.normalized().scaled(p * spinRate + (1.0 - p) * spinCap), false);
    }
}
