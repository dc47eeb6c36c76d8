#pragma once

// What both halves of the node compiler use: the errors it reports and the width of a value type.

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

#include <cstdint>

namespace Orvane::Engine::MaterialNodeCompilerShared
{
    constexpr const char* InvalidInput = "Invalid input, make sure all inputs are of the correct type.";
    constexpr const char* MissingInput = "A required input is missing.";
    constexpr const char* UnsupportedType = "Operation does not support this type";
    constexpr const char* InvalidSpace = "Operation invalid for this space coordinate system";

    inline std::uint32_t countOf(TMaterialValueType type)
    {
        return CMaterialNode::getComponentCount(type);
    }
} // namespace Orvane::Engine::MaterialNodeCompilerShared
