#pragma once

#include "IPlanet/Materials/CPlanetHeightGenerator.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/Procedural/Noise.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace Orvane::Engine::Fuzzing
{
    // Runs bytes as a height program: its listing into memory and two evaluations. Engine exceptions are
    // orderly refusals; anything else (a crash, a sanitizer report) is a finding. The noise tables must be
    // built (initNoiseTables, initRandomNoiseImage).
    inline void runHeightProgramInput(const std::uint8_t* data, std::size_t size)
    {
        const auto generator = CRefPtr<CPlanetHeightGenerator>::adopt(
            new CPlanetHeightGenerator(data, static_cast<std::uint32_t>(size)));
        char* text = nullptr;
        std::size_t length = 0;
        if (std::FILE* stream = open_memstream(&text, &length))
        {
            generator->writeListing(stream);
            std::fclose(stream);
        }
        std::free(text);

        const SHeightVector inputs[2] = {{0.25, -0.5, 0.8, 0.0}, {-13.7, 4.1, 1000.5, 1.0}};
        for (const SHeightVector& input : inputs)
        {
            try
            {
                (void)generator->evaluate(input);
            }
            catch (const CException&)
            {
            }
        }
    }
} // namespace Orvane::Engine::Fuzzing
