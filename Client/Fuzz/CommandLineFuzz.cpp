/*
 * Hands each libFuzzer input to runCommandLineInput, keeping no state itself.
 */
#include "CommandLineInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Orvane::Engine::Fuzzing::runCommandLineInput(data, size);
    return 0;
}
