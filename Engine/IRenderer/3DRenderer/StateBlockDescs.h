#pragma once

#include <cstdint>
#include <cstring>

namespace Orvane::Engine
{
    // The descriptions are a storage format (compiled materials keep them in their files): the layout
    // is exact, padding included, and padding must stay 0 because blocks are shared by equal bytes.

    struct SRenderTargetBlendDesc
    {
        std::uint32_t m_blendEnabled;
        std::uint32_t m_sourceColor;
        std::uint32_t m_destinationColor;
        std::uint32_t m_colorOperation;
        std::uint32_t m_sourceAlpha;
        std::uint32_t m_destinationAlpha;
        std::uint32_t m_alphaOperation;
        // Bit 0 red, 1 green, 2 blue, 3 alpha.
        std::uint8_t m_writeMask;
        std::uint8_t m_padding[3];
    };

    struct SBlendStateDesc
    {
        std::uint8_t m_alphaToCoverage;
        std::uint8_t m_independentBlend;
        std::uint8_t m_padding[2];
        SRenderTargetBlendDesc m_targets[8];

        // Blending off, one/zero/add, all channels written.
        SBlendStateDesc();
    };

    struct SDepthStencilStateDesc
    {
        std::uint8_t m_depthEnabled;
        std::uint8_t m_depthWrite;
        std::uint8_t m_padding0[2];
        std::uint32_t m_depthFunction;
        std::uint8_t m_stencilEnabled;
        std::uint8_t m_padding1[3];
        std::uint32_t m_frontStencilFail;
        std::uint32_t m_frontDepthFail;
        std::uint32_t m_frontPass;
        std::uint32_t m_frontFunction;
        std::uint32_t m_backStencilFail;
        std::uint32_t m_backDepthFail;
        std::uint32_t m_backPass;
        std::uint32_t m_backFunction;

        // All zero: the renderer fills its default where it uses it.
        SDepthStencilStateDesc() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
        // Depth test and writes with "less", no stencil, stencil comparisons "always".
        static SDepthStencilStateDesc makeDefault();
    };

    struct SRasterStateDesc
    {
        std::uint32_t m_fillMode;
        std::uint32_t m_cullMode;
        std::uint8_t m_frontCounterClockwise;
        std::uint8_t m_padding[3];
        std::int32_t m_depthBias;
        float m_depthBiasClamp;
        float m_slopeScaledDepthBias;
        std::uint8_t m_depthClip;
        std::uint8_t m_scissor;
        std::uint8_t m_multisample;
        std::uint8_t m_antialiasedLines;

        // Solid, back faces culled, counter-clockwise front faces, depth clipping.
        SRasterStateDesc();
    };

    static_assert(sizeof(SBlendStateDesc) == 260);
    static_assert(sizeof(SDepthStencilStateDesc) == 44);
    static_assert(sizeof(SRasterStateDesc) == 28);
} // namespace Orvane::Engine
