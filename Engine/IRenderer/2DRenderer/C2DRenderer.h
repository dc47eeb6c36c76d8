#pragma once

#include "IKernel/Patterns/CManaged.h"

namespace Orvane::Engine
{
    // A renderer of 2D drawing; the registry of 2D renderers keeps them. No kind of 2D renderer exists yet.
    class C2DRenderer : public CManaged
    {
    public:
        ~C2DRenderer() override = default;
    };
} // namespace Orvane::Engine
