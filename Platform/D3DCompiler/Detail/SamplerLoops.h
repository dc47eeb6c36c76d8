#pragma once
// Shader model 5 reads an array of textures only at indices known when the shader is compiled, so Direct3D's
// compiler unrolls a loop that indexes one with its counter. The translation does the same for the loops the
// SPIR-V optimiser leaves in place because their count is a constant-buffer value (a light loop over "the
// first n of 5 shadow maps"): with the sampler index read at run time, LLVM 15's optimiser in llvmpipe
// crashes on some of these shaders, and with constant indices it compiles them.

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane::D3DCompiler::Detail
{
    // Rewrites, in GLSL as the GLSL back end writes it, every loop
    //     for (int i = A; i < B; <copies>, i++) { body }
    // whose body indexes a sampler array with i, whose bound B is a constant-buffer member (or a literal) and
    // whose body neither leaves the loop with break or continue nor writes i, into one block per element
    // from A on:
    //     { const int i = k; if (i < B) { body <copies>; } }
    // The other loops stay as they are. Returns the number of loops unrolled.
    // Where B is a plain constant-buffer member ("ps_cb5_.count"), `guards` gets one entry per such loop.
    struct SUnrolledGuard
    {
        std::string counter; // i
        std::string bound;   // B
        std::uint32_t first = 0;
        std::uint32_t end = 0; // one past the last element unrolled
        bool isUnsigned = false;
    };
    // The text that opens each element's guarded block.
    std::string unrolledGuardText(const std::string& counter, const std::string& bound);
    std::size_t unrollSamplerArrayLoops(std::string& glsl, std::vector<SUnrolledGuard>* guards = nullptr);
} // namespace Orvane::D3DCompiler::Detail
