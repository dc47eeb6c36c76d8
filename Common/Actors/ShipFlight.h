#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"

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
