#pragma once
// Descriptions of the samplers, views and query pools a device makes.

#include <cstdint>

namespace Orvane::Engine
{
    // How a device view sees its texture.
    enum class TDeviceViewDimension : std::uint32_t
    {
        Texture2D = 0,
        Texture2DArray = 1,
        Texture3D = 2,
        Cube = 3,
        CubeArray = 4,
    };

    // Address modes 0 wrap, 1 mirror, 2 clamp, 3 border; filter bits: 0 linear mip, 1 linear
    // magnification, 2 linear minification; border colours 0, 1 transparent black, 2, 3 opaque black,
    // 4, 5 opaque white.
    struct SSamplerDesc
    {
        std::uint32_t addressU = 0;
        std::uint32_t addressV = 0;
        std::uint32_t addressW = 0;
        std::uint32_t filter = 0;
        std::uint32_t borderColor = 0;
        float mipLodBias = 0.0f;
        float minLod = 0.0f;
        float maxLod = 3.402823466e+38f;
        float maxAnisotropy = 1.0f;
        // Engine comparison function (0 never ... 7 greater).
        std::uint32_t comparison = 0;
        // Set: anisotropic filtering whatever the filter says.
        bool anisotropic = false;
    };

    struct SDeviceRenderTargetViewDesc
    {
        TDeviceViewDimension dimension = TDeviceViewDimension::Texture2D;
        // DXGI format number.
        std::uint32_t format = 0;
        std::uint32_t mipSlice = 0;
        std::uint32_t extra = 0;
        // First array layer, or first depth slice of a 3D texture.
        std::uint32_t firstLayer = 0;
        std::uint32_t layerCount = 1;
    };

    namespace DepthStencilViewReadOnly
    {
        inline constexpr std::uint32_t Depth = 0x1;
        inline constexpr std::uint32_t Stencil = 0x2;
    } // namespace DepthStencilViewReadOnly

    struct SDepthStencilViewDesc
    {
        // 2D or 2D array only.
        TDeviceViewDimension dimension = TDeviceViewDimension::Texture2D;
        // DepthStencilViewReadOnly bits.
        std::uint32_t readOnly = 0;
        std::uint32_t format = 0;
        std::uint32_t mipSlice = 0;
        std::uint32_t firstLayer = 0;
        std::uint32_t layerCount = 1;
    };

    // One record for texture and buffer views; the last four fields mean different things for each.
    struct SDeviceShaderResourceViewDesc
    {
        TDeviceViewDimension dimension = TDeviceViewDimension::Texture2D;
        std::uint32_t format = 0;
        std::uint32_t extra[4] = {};
        // Texture: first mip. Buffer: first element.
        std::uint32_t firstMip = 0;
        // Texture: mip count (0xFFFFFFFF every level from the first).
        std::uint32_t mipCount = 0xFFFFFFFFu;
        // Texture: first array layer (first cube face of a cube array). Buffer: element count.
        std::uint32_t firstLayer = 0;
        // Texture: layer count, or cube count of a cube array.
        std::uint32_t layerCount = 1;
    };

    // The bytes of a buffer a constant-buffer view shows.
    struct SConstantBufferViewDesc
    {
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };

    enum class TDeviceQueryType : std::uint32_t
    {
        Occlusion = 1,
        Timestamp = 2,
        PipelineStatistics = 3,
    };

    struct SQueryPoolDesc
    {
        TDeviceQueryType type = TDeviceQueryType::Occlusion;
        std::uint32_t count = 0;
    };
} // namespace Orvane::Engine
