#pragma once

#include "IODEPhysics/Bodies/SODEBodyHandles.h"

namespace Orvane::Engine
{
    // What the ODE kinds of every body shape offer the rest of the back end.
    class IODEBody
    {
    public:
        virtual const SODEBodyHandles& getHandles() const = 0;
        // Pushes the body's latest state with its pending force, torque and change bits into ODE; takes
        // the body lock. Nothing when the body has no geometry yet.
        virtual void pushLatestState() = 0;

    protected:
        ~IODEBody() = default;
    };
} // namespace Orvane::Engine
