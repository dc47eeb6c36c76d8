#pragma once

#include "IPhysics/Bodies/CPhysicsBody.h"

namespace Orvane::Engine
{
    // A body shaped as a sphere; the back end gives it its geometry.
    class CPhysicsSphereBody : public CPhysicsBody
    {
    public:
        CPhysicsSphereBody(CPhysics* physics, float radius, std::uint32_t flags)
            : CPhysicsBody(physics, flags), m_radius(radius)
        {
        }

        float getRadius() const { return m_radius; }

    protected:
        float m_radius;
    };
} // namespace Orvane::Engine
