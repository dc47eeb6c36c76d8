#pragma once

#include "IKernel/Patterns/CManaged.h"

namespace Orvane::Engine
{
    // One running instance of an engine module (a physics world, for one). Its holder keeps a counted
    // reference; releasing the last one deletes the whole object.
    class CEngineModuleInstance : public CManaged
    {
    public:
        CEngineModuleInstance() = default;
        ~CEngineModuleInstance() override = default;
    };
} // namespace Orvane::Engine
