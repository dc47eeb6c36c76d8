#pragma once

#include "IKernel/Maths/CRng.h"

namespace Orvane::Engine
{
    // SIMD-oriented Fast Mersenne Twister (SFMT-19937). Every generator starts from the same fixed
    // seed, so sequences are reproducible.
    class CMersenneTwister : public CRng
    {
    public:
        static constexpr std::uint32_t DefaultSeed = 0xbadf00d;

        CMersenneTwister();
        ~CMersenneTwister() override;

        std::uint32_t getUInt(std::uint32_t min, std::uint32_t max) override { return CRng::getUInt(min, max); }
        std::uint32_t getUInt() override;
        float getFloat(float min, float max) override { return CRng::getFloat(min, max); }
        float getFloat() override;
        double getDouble(double min, double max) override { return CRng::getDouble(min, max); }
        double getDouble() override;

        // Outputs are taken as 32-bit values through these (exposed for reproducible conversions).
        static float toFloat(std::uint32_t u);
        static double toDouble(std::uint32_t u);

    protected:
        void seed(std::uint32_t value);

    private:
        void _generateAll();
    };
} // namespace Orvane::Engine
