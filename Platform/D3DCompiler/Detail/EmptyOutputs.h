#pragma once
// A pixel shader may return a structure without members (depth-only passes). The HLSL front end then makes an
// output variable of an empty structure that it leaves out of the entry point's interface, which the SPIR-V
// rules refuse; such a variable holds nothing, so it becomes a private one.

#include <cstdint>
#include <vector>

namespace Orvane::D3DCompiler::Detail
{
    void privatiseEmptyOutputs(std::vector<std::uint32_t>& spirv);
} // namespace Orvane::D3DCompiler::Detail
