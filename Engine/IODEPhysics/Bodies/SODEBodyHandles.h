#pragma once

#include <ode/ode.h>

namespace Orvane::Engine
{
    // The ODE objects of one body, held by the body's back-end handle pointer.
    struct SODEBodyHandles
    {
        // Null for bodies that are not dynamic.
        dBodyID body = nullptr;
        dGeomID geometry = nullptr;
    };
} // namespace Orvane::Engine
