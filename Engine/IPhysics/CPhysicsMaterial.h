#pragma once

#include "IKernel/Patterns/CManaged.h"

namespace Orvane::Engine
{
    // Surface material shared by every body that uses it: a change applies to all of them.
    class CPhysicsMaterial : public CManaged
    {
    public:
        CPhysicsMaterial() = default;
        ~CPhysicsMaterial() override = default;

        void setBounce(float bounce) { m_bounce = bounce; }
        void setFriction(float friction) { m_friction = friction; }
        float getBounce() const { return m_bounce; }
        float getBounceVelocity() const { return m_bounceVelocity; }
        float getSlip() const { return m_slip; }
        float getFriction() const { return m_friction; }

    protected:
        float m_bounce = 0.001f;
        float m_bounceVelocity = 0.0f;
        float m_slip = 0.0f;
        // In effect unlimited friction.
        float m_friction = 1e12f;
    };
} // namespace Orvane::Engine
