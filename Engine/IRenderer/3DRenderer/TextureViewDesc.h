#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    enum class TTexViewType : std::uint32_t
    {
        Tex2D = 0,
        Tex2DArray = 1,
        Tex3D = 2,
        TexCube = 3,
        // One slice of an array or one cube face.
        TexSlice = 4,
        TexCubeArray = 5,
    };

    struct SRenderTargetViewDesc
    {
        // 0 is refused.
        std::uint32_t m_format = 0;
        TTexViewType m_viewType = TTexViewType::Tex2D;
        std::uint32_t m_mipSlice = 0;
        std::uint32_t m_firstArraySlice = 0;
        std::uint32_t m_arraySize = 0;
        // The texture's multisample count.
        std::uint32_t m_sampleCount = 0;
    };

    struct SShaderResourceViewDesc
    {
        // 0: the texture's own format.
        std::uint32_t m_format = 0;
        TTexViewType m_viewType = TTexViewType::Tex2D;
        std::uint32_t m_mostDetailedMip = 0;
        // 0xFFFFFFFF: every level.
        std::uint32_t m_mipLevels = 0xFFFFFFFFu;
        std::uint32_t m_firstArraySlice = 0;
    };

    // A CPU-readable view of slices of a texture.
    struct STextureDataViewDesc
    {
        TTexViewType m_viewType = TTexViewType::Tex2D;
        std::uint32_t m_firstArraySlice = 0;
        // At least 1.
        std::uint32_t m_sliceCount = 1;
    };

    // What compute shaders write through; the back end reads it as it needs.
    struct SUnorderedAccessViewDesc
    {
        // 0: the resource's own format.
        std::uint32_t m_format = 0;
        TTexViewType m_viewType = TTexViewType::Tex2D;
        std::uint32_t m_mipSlice = 0;
        std::uint32_t m_firstArraySlice = 0;
        std::uint32_t m_arraySize = 1;
    };
} // namespace Orvane::Engine
