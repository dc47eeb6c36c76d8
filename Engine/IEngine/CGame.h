#pragma once

#include "IEngine/IGame.h"
#include "IKernel/Patterns/CManaged.h"

namespace Orvane::Engine
{
    // Base of game objects: counted and managed, driven by the application through its IGame part.
    class CGame : public CManaged, public IGame
    {
    };
} // namespace Orvane::Engine
