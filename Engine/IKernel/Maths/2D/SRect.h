#pragma once

namespace Orvane::Engine
{
    // An axis-aligned rectangle by its corner and extent.
    template <typename T> struct SRect
    {
        T x{};
        T y{};
        T width{};
        T height{};

        bool operator==(const SRect&) const = default;
    };
} // namespace Orvane::Engine
