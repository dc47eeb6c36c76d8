#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CMyEntity;
}

// One flown physics step of a ship, the same on the client that predicts it and on the server that owns it:
// the warp thrust factor, the flight control with the commands (local axes, clamped in place to what was
// applied), the thrust kept in world axes on the body component, then its forces. False, and nothing done,
// for an entity without a body component with a main physics body or without a propulsion component.
bool flyShipStep(Orvane::Engine::CMyEntity* ship, std::uint32_t tick, float dt, Orvane::Engine::SVec3DD& linear,
                 Orvane::Engine::SVec3DD& rotation, std::uint32_t planetID);

// The moments of inertia of a solid box of the given sides and mass about its x, y and z axes: the inertia the
// physics gives a box body and the control schemes steer with.
Orvane::Engine::SVec3DD boxInertia(const Orvane::Engine::SVec3DD& sides, double mass);

// Per axis, the share of a turn that the control schemes' rotation damping (torque x stabiliser x turn rate,
// against the turn) takes away in one step of dt on those moments of inertia. Below 1 a released turn dies
// away, between 1 and 2 it swings about zero as it dies; from 2 on every step overshoots further than the last
// and the ship spins up instead. An axis without inertia that is damped at all counts as infinite.
Orvane::Engine::SVec3DD rotationDampingGain(const Orvane::Engine::SVec3DF& torque,
                                            const Orvane::Engine::SVec3DF& stabiliser,
                                            const Orvane::Engine::SVec3DD& inertia, double dt);
