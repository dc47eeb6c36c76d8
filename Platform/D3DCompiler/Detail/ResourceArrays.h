#pragma once
// GLSL has no arrays of separate samplers. Arrays of textures and samplers that the shader only indexes with
// constants are split into one variable per element, element i at the array's register plus i. Arrays indexed
// at run time whose texture i is only ever sampled with sampler i become one array of combined samplers.

#include <cstdint>
#include <vector>

namespace Orvane::D3DCompiler::Detail
{
    std::vector<std::uint32_t> splitResourceArrays(const std::vector<std::uint32_t>& spirv);

    // An array of textures and an array of samplers of the same length made one array of combined samplers.
    struct SPairedArrays
    {
        std::uint32_t variable = 0;    // the combined array
        std::uint32_t imageType = 0;   // image type of its elements (depth when sampled with comparison)
        std::uint32_t textureReg = 0;  // register of element 0; element i at textureReg + i
        std::uint32_t samplerReg = 0;  // likewise for the samplers
        std::uint32_t count = 0;
    };

    // Pairs every texture array whose elements are only sampled, each with the element of one sampler array
    // at the same index. Arrays used any other way stay as they are.
    std::vector<std::uint32_t> pairResourceArrays(const std::vector<std::uint32_t>& spirv,
                                                  std::vector<SPairedArrays>& pairs);
} // namespace Orvane::D3DCompiler::Detail
