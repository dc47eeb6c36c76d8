#pragma once
// The HLSL front end leaves textures passed to functions and resource arrays indexed by loop counters to a
// later legalisation; GLSL needs them resolved to the global resources, as Direct3D's compiler does.

#include <cstdint>
#include <vector>

namespace Orvane::D3DCompiler::Detail
{
    // False when the optimiser refuses the module; `out` is then unchanged.
    bool legaliseModule(const std::vector<std::uint32_t>& spirv, std::vector<std::uint32_t>& out);
} // namespace Orvane::D3DCompiler::Detail
