#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    enum class TTexType : std::uint32_t
    {
        Invalid = 0,
        Tex2D = 1,
        Tex3D = 2,
        TexCube = 3,
    };

    enum class TTextureUsage : std::uint32_t
    {
        Static = 0,  // contents given at creation, never changed
        Default = 1, // written by the GPU
        Dynamic = 2, // written by the CPU
    };

    enum class TTexAddressMode : std::uint32_t
    {
        Wrap = 0,
        Mirror = 1,
        Clamp = 2,
        Border = 3,
    };

    // 0 to 7: minification x 4 + magnification x 2 + mip, each 0 point or 1 linear.
    enum class TTexFilter : std::uint32_t
    {
        Point = 0,
        LinearNoMip = 6,
        Trilinear = 7,
        Anisotropic = 8,
    };

    // Never (0) means "no comparison": any other value makes a comparison sampler.
    enum class TComparisonFunc : std::uint32_t
    {
        Never = 0,
        Always = 1,
        Less = 2,
        LessEqual = 3,
        Equal = 4,
        NotEqual = 5,
        GreaterEqual = 6,
        Greater = 7,
    };

    struct STextureDesc
    {
        TTexType m_type = TTexType::Invalid;
        std::uint32_t m_width = 0;
        std::uint32_t m_height = 0;
        // 3D textures only.
        std::uint32_t m_depth = 0;
        // 0 asks for the full chain.
        std::uint32_t m_mipCount = 0;
        // Slices, or cubes for cube textures; 0 is taken as 1.
        std::uint32_t m_arraySize = 0;
        // DXGI format number.
        std::uint32_t m_format = 0;
        TTextureUsage m_usage = TTextureUsage::Static;
        bool m_renderable = false;
        // 0 or 1: not multisampled.
        std::uint32_t m_aaSamples = 0;
        // Bit 0: unordered (compute) access.
        std::uint32_t m_flags = 0;
    };
} // namespace Orvane::Engine
