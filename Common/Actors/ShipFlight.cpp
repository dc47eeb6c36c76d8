/*
 * Flies a ship through one step and works out the box inertia and damping figures that go with its
 * steering. The step looks up its components first and changes nothing until the body and
 * propulsion are found. Flight control then rewrites the commands, which become the world-axis
 * thrust that applyForces works from. The two figures depend on their arguments alone.
 */
#include "Common/Actors/ShipFlight.h"

#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CPropulsionComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IPhysics/Bodies/CPhysicsBody.h"

#include <limits>

using namespace Orvane::Engine;

bool flyShipStep(CMyEntity* ship, std::uint32_t tick, float dt, SVec3DD& linear, SVec3DD& rotation,
                 std::uint32_t planetID)
{
    CBodyComponent* bodyComp = ship != nullptr ? *ship->getComponent<CBodyComponent>() : nullptr;
    CPropulsionComponent* propulsion = ship != nullptr ? *ship->getComponent<CPropulsionComponent>() : nullptr;
    CPhysicsBody* body = bodyComp != nullptr ? bodyComp->getBody() : nullptr;
    if (body == nullptr || propulsion == nullptr)
    {
        return false;
    }
    if (CWarpComponent* warp = *ship->getComponent<CWarpComponent>())
    {
        warp->updateWarpThrustFactor();
    }
    propulsion->applyFlightControl(tick, body, dt, linear, rotation, planetID);
    // Read after applyFlightControl, because linear and rotation hold the applied commands only
    // once it has returned.
    const SMatrix44F orientation = body->getLatestState().rotation;
    bodyComp->m_thrustForce = orientation.transformPoint(linear);
    bodyComp->m_thrustTorque = orientation.transformPoint(rotation);
    bodyComp->applyForces(dt, planetID);
    return true;
}

SVec3DD boxInertia(const SVec3DD& sides, double mass)
{
    const double x = sides.x;
    const double y = sides.y;
    const double z = sides.z;
    // Sides 2, 4, 6 and mass 12 give (52, 40, 20).
    return SVec3DD((y * y + z * z) * mass / 12.0, (x * x + z * z) * mass / 12.0, (x * x + y * y) * mass / 12.0);
}

SVec3DD rotationDampingGain(const SVec3DF& torque, const SVec3DF& stabiliser, const SVec3DD& inertia, double dt)
{
    const auto gain = [dt](float axisTorque, float axisStabiliser, double moment)
    {
        const double damping = static_cast<double>(axisTorque) * static_cast<double>(axisStabiliser) * dt;
        // Tested before the moment, so an undamped axis without inertia gives 0 and not infinity.
        if (damping == 0.0)
        {
            return 0.0;
        }
        return moment > 0.0 ? damping / moment : std::numeric_limits<double>::infinity();
    };
    return SVec3DD(gain(torque.x, stabiliser.x, inertia.x), gain(torque.y, stabiliser.y, inertia.y),
                   gain(torque.z, stabiliser.z, inertia.z));
}
