#pragma once
// Mesa's llvmpipe silently skips the cases of a GLSL switch past about the 80th. Switches with more cases
// than MaxSwitchCases are rewritten into small ones: the selector picks a group and a case number, and a
// switch over the groups runs the original case bodies from switches of at most MaxSwitchCases each.

#include <cstddef>
#include <string>

namespace Orvane::D3DCompiler::Detail
{
    constexpr std::size_t MaxSwitchCases = 64;

    // Rewrites the large switches of GLSL as the GLSL back end writes it. False with a message when a large
    // switch has a form that cannot be split (its code is then never run wrong).
    bool splitLargeSwitches(std::string& glsl, std::string& error);
} // namespace Orvane::D3DCompiler::Detail
