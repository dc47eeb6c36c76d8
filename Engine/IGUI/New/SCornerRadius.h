#pragma once

namespace Orvane::Engine
{
    // One radius per corner of a box.
    struct SCornerRadius
    {
        float topLeft = 0.0f;
        float topRight = 0.0f;
        float bottomRight = 0.0f;
        float bottomLeft = 0.0f;
    };
} // namespace Orvane::Engine
