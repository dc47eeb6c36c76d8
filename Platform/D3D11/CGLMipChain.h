#pragma once
// GenerateMips drawn by the layer: each level is one draw, into all its slices at once, that filters the level
// above it bilinearly at the centre of every texel (a 2 x 2 average where the sizes halve), the filter Mesa's own
// generation blits with. Mesa's glGenerateMipmap saves and restores its whole state around a blit per level
// and slice, which cost a 512 x 512 cube 80 ms on the drawing thread where these draws cost about 12.

#include <cstdint>

namespace Orvane::D3D11
{
    class CGLExecutor;
    class CShaderResourceView;

    class CGLMipChain
    {
    public:
        CGLMipChain() = default;
        CGLMipChain(const CGLMipChain&) = delete;
        CGLMipChain& operator=(const CGLMipChain&) = delete;
        ~CGLMipChain();

        // OpenGL thread. Fills levels 1 and on of the view's mips in each of its slices; false, drawing
        // nothing, for what it does not draw (volumes, one-dimensional, multisampled, integer, depth and
        // block-compressed textures), which the caller generates through OpenGL.
        bool generate(CGLExecutor& e, const CShaderResourceView& view);

    private:
        bool _ready();

        std::uint32_t m_program = 0;
        std::uint32_t m_sampler = 0;
        std::uint32_t m_framebuffer = 0;
        std::uint32_t m_vertexArray = 0;
        bool m_failed = false;
    };
} // namespace Orvane::D3D11
