#pragma once
// Compiled code may come from files: its module is validated before the GLSL back end, which trusts its input.

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane::D3DCompiler::Detail
{
    bool validateModule(const std::vector<std::uint32_t>& spirv, std::string& error);
} // namespace Orvane::D3DCompiler::Detail
