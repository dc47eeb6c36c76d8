#pragma once

#include "IPhysics/Bodies/CPhysicsBody.h"

namespace Orvane::Engine
{
    // A body shaped as a box of the given full edge lengths; the back end gives it its geometry.
    class CPhysicsBoxBody : public CPhysicsBody
    {
    public:
        CPhysicsBoxBody(CPhysics* physics, const SVec3DF& size, std::uint32_t flags)
            : CPhysicsBody(physics, flags), m_size(size)
        {
        }

        const SVec3DF& getSize() const { return m_size; }

    protected:
        SVec3DF m_size;
    };
} // namespace Orvane::Engine
