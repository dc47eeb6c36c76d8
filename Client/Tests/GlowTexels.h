#pragma once
// A light buffer read back against a mask worked out on the CPU: 1 for a texel clearly inside a glowing shape,
// 0 clearly outside, -1 near its edge.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace Orvane::Engine::Testing
{
    // Texels inside glow with the colour (within 0.2 % and the absolute slack), texels outside stay black, those
    // near an edge are skipped; the texels inside are counted.
    inline int expectGlowTexels(const std::vector<float>& texels, const std::vector<int>& inside, std::uint32_t width,
                                const double (&colour)[3], double slack)
    {
        int lit = 0;
        for (std::size_t i = 0; i < inside.size(); ++i)
        {
            if (inside[i] < 0)
            {
                continue;
            }
            lit += inside[i];
            for (int c = 0; c < 3; ++c)
            {
                const double expected = inside[i] == 1 ? colour[c] : 0.0;
                EXPECT_NEAR(texels[i * 4 + c], expected, 2e-3 * expected + slack)
                    << "texel " << i % width << ", " << i / width << " channel " << c;
            }
        }
        return lit;
    }
} // namespace Orvane::Engine::Testing
