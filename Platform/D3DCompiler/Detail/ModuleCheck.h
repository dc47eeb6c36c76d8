#pragma once
// Compiled code may come from files: its module is validated before the GLSL back end, which trusts its input.

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane::D3DCompiler::Detail
{
    bool validateModule(const std::vector<std::uint32_t>& spirv, std::string& error);

    // A module this process's compiler made. Such modules nearly always pass, so their check first leaves out
    // the id names that only a refusal's message shows; any other module is checked with them at once.
    void noteCompiledModule(const std::vector<std::uint32_t>& spirv);
} // namespace Orvane::D3DCompiler::Detail
