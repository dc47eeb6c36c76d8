#pragma once
// GLSL has no arrays of separate samplers. Arrays of textures and samplers that the shader only indexes with
// constants are split into one variable per element, element i at the array's register plus i.

#include <cstdint>
#include <vector>

namespace Orvane::D3DCompiler::Detail
{
    std::vector<std::uint32_t> splitResourceArrays(const std::vector<std::uint32_t>& spirv);
} // namespace Orvane::D3DCompiler::Detail
