#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // Value type of node outputs, node inputs, links and target slots.
    enum class TMaterialValueType : std::uint32_t
    {
        None = 0,
        Float4 = 1,
        Float3 = 2,
        Float2 = 3,
        X = 4,
        Y = 5,
        Z = 6,
        W = 7,
        Float = 8,
        Float4x4 = 9,
        // Only as an expected input type or a link type: whatever the source node outputs.
        SameAsSource = 10,
    };

    // A type from the integer code that builders and files use.
    constexpr TMaterialValueType toMaterialValueType(std::uint32_t value)
    {
        return static_cast<TMaterialValueType>(value);
    }

    constexpr std::uint32_t toUInt(TMaterialValueType type)
    {
        return static_cast<std::uint32_t>(type);
    }

    // One of the single-channel types X to W.
    constexpr bool isChannelType(TMaterialValueType type)
    {
        return type >= TMaterialValueType::X && type <= TMaterialValueType::W;
    }
} // namespace Orvane::Engine
