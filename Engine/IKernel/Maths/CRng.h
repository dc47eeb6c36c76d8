#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // Random-number interface. The range forms scale to the width and add the minimum.
    class CRng
    {
    public:
        CRng() = default;
        CRng(const CRng&) = delete;
        CRng& operator=(const CRng&) = delete;
        virtual ~CRng();

        // u mod (max - min) + min; needs max > min (answers min otherwise).
        virtual std::uint32_t getUInt(std::uint32_t min, std::uint32_t max);
        virtual std::uint32_t getUInt() = 0;
        virtual float getFloat(float min, float max);
        // In [0, 1], both ends included.
        virtual float getFloat() = 0;
        virtual double getDouble(double min, double max);
        // In [0, 1], both ends included.
        virtual double getDouble() = 0;

    protected:
        void* m_state = nullptr;
    };
} // namespace Orvane::Engine
