#include "Common/Actors/ShipFlight.h"

#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CPropulsionComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IPhysics/Bodies/CPhysicsBody.h"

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
    const SMatrix44F orientation = body->getLatestState().rotation;
    bodyComp->m_thrustForce = orientation.transformPoint(linear);
    bodyComp->m_thrustTorque = orientation.transformPoint(rotation);
    bodyComp->applyForces(dt, planetID);
    return true;
}
