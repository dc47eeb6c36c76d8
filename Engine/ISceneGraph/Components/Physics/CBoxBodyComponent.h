#pragma once

#include "ISceneGraph/Components/Physics/CPhysicsBodyComponent.h"

namespace Orvane::Engine
{
    // A box-shaped body. Its creator makes the body (a dynamic box of the physics world), gives it with
    // setBody and adds it to a space; the component takes it out of its space when it goes.
    class CBoxBodyComponent : public CPhysicsBodyComponent
    {
    public:
        explicit CBoxBodyComponent(CScene* scene) : CPhysicsBodyComponent(scene) {}
        ~CBoxBodyComponent() override;

        std::int32_t getTypeID() const override;
    };
} // namespace Orvane::Engine
