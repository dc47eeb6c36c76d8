#pragma once

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"

#include <cstdint>

namespace Orvane::Engine
{
    // A fixed set of pipe references kept together, registered with a pipe manager.
    class CPipeGroup : public CManaged
    {
    public:
        static constexpr unsigned int PipeCount = 32;

        CRefPtr<CRenderPipe> m_pipes[PipeCount];
        std::int64_t m_value = -1;
    };
} // namespace Orvane::Engine
