#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "ISceneGraph/Components/CSceneComponent.h"

namespace Orvane::Engine
{
    // Moves a transform node at a constant velocity (world units per second, in its parent's space);
    // other nodes are left alone.
    class CVelocityComponent : public CSceneComponent
    {
    public:
        CVelocityComponent(CScene* scene, const SVec3DD& velocity) : CSceneComponent(scene), m_velocity(velocity) {}

        void update(float dt) override;
        std::int32_t getTypeID() const override;

        SVec3DD m_velocity;
    };
} // namespace Orvane::Engine
