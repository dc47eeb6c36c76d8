#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    class CPhysicsBody;
    class CPhysicsSpace;

    // Listener of the world's step boundaries. onPreStep and onPostStep run on the thread that calls
    // step; onSpaceStep and filterCollision run on the pool thread of the step in flight.
    class CPhysicsStep
    {
    public:
        virtual void onPreStep(float timeStep) = 0;
        virtual void onSpaceStep(CPhysicsSpace* space, float timeStep) = 0;
        // 0 ignores the pair, 1 records contacts only, 2 records contacts and makes the bodies respond.
        virtual std::uint32_t filterCollision(CPhysicsBody* first, CPhysicsBody* second) = 0;
        virtual void onPostStep(float timeStep) = 0;

    protected:
        ~CPhysicsStep() = default;
    };
} // namespace Orvane::Engine
