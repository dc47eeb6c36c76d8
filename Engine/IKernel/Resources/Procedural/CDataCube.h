#pragma once

#include "IKernel/Patterns/CManaged.h"

#include <cstdint>

namespace Orvane::Engine
{
    // One cell of a data grid: it covers [x s, (x + 1) s) on each axis for the grid's cell size s.
    // Derived cells add their own data.
    class CDataCube : public CManaged
    {
    public:
        CDataCube(std::int64_t x, std::int64_t y, std::int64_t z) : x(x), y(y), z(z) {}

        std::int64_t x;
        std::int64_t y;
        std::int64_t z;
    };
} // namespace Orvane::Engine
