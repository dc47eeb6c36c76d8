// The standard rendering pipeline's configuration reader, CStandardRenderingPipe::parseConfig.
#include "PipelineConfigInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Orvane::Engine::Fuzzing::runPipelineConfigInput(data, size);
    return 0;
}
