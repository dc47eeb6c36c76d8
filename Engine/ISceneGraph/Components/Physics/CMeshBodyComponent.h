#pragma once

#include "ISceneGraph/Components/Physics/CPhysicsBodyComponent.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CCollisionMesh;
    class CPhysicsSpace;

    // A body shaped by a collision mesh, made in the space's world and added to the space. A static body
    // (flags with PHYSICS_BODY_STATIC) follows its node; any other drives it. The body leaves its space
    // when the component goes.
    class CMeshBodyComponent : public CPhysicsBodyComponent
    {
    public:
        CMeshBodyComponent(CScene* scene, CPhysicsSpace* space, CCollisionMesh* mesh, double scale,
                           std::uint32_t bodyFlags, bool streaming);
        ~CMeshBodyComponent() override;

        std::int32_t getTypeID() const override;
    };
} // namespace Orvane::Engine
