#pragma once

#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CXML.h"

#include <cstddef>
#include <cstdint>

namespace Orvane::Engine::Fuzzing
{
    // Runs bytes as the standard pipeline's configuration file through the pipeline's own reader, which needs no
    // device. Engine exceptions are orderly refusals; a crash, a sanitizer report or a tone mapper other than
    // the three known is a finding.
    inline void runPipelineConfigInput(const std::uint8_t* data, std::size_t size)
    {
        try
        {
            CXML document(reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(size));
            const SRenderPipelineConfig config = CStandardRenderingPipe::parseConfig(*document.getRoot());
            if (config.tonemapper < 0 || config.tonemapper > 2)
            {
                __builtin_trap();
            }
        }
        catch (const CException&)
        {
        }
    }
} // namespace Orvane::Engine::Fuzzing
