/*
 * Holds a viewport rectangle and its depth range; by default all six values are 0, while the sized
 * constructor gives origin 0, 0 and depth 0 to 1.
 */
#pragma once

namespace Orvane::Engine
{
    struct SViewport
    {
        float m_x = 0.0f;
        float m_y = 0.0f;
        float m_width = 0.0f;
        float m_height = 0.0f;
        float m_minDepth = 0.0f;
        float m_maxDepth = 0.0f;

        constexpr SViewport() = default;
        constexpr SViewport(float width, float height) : m_width(width), m_height(height), m_maxDepth(1.0f) {}

        bool operator==(const SViewport& other) const = default;
    };
} // namespace Orvane::Engine
