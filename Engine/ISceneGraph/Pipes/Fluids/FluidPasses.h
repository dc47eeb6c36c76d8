#pragma once
// What the FFT generator and the fluid spectra share: their float targets and tables, and constants that
// are set only when the technique declares them.

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CNameTag.h"
#include "IRenderer/3DRenderer/STextureDesc.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C3DRenderer;
    class CRenderTargetView;
    class CShaderConstant;
    class CTexture;

    namespace FluidPasses
    {
        constexpr std::uint32_t FormatRGBA32F = 2;
        constexpr std::uint32_t FormatRG32F = 16;
        constexpr std::uint32_t FormatR32F = 41;

        // The name followed by the suffix.
        CNameTag suffixed(const CNameTag& name, const char* suffix);

        // A size x size RGBA32F render target named name + suffix (its texture name + suffix + "_texture"),
        // with one level or the full chain, and the sampler settings.
        CRefPtr<CRenderTargetView> createTarget(C3DRenderer* renderer, const CNameTag& name, const char* suffix,
                                                std::uint32_t size, bool mips, TTexAddressMode address,
                                                TTexFilter filter);
        // A one-level 2D texture made from a CPU table (the image is released after the upload).
        CRefPtr<CTexture> uploadTable(C3DRenderer* renderer, const CNameTag& image, const CNameTag& texture,
                                      std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                      const void* texels, TTexAddressMode address, TTexFilter filter);

        // Null constants are skipped.
        void setFloat(CShaderConstant* constant, float value);
        void setInt(CShaderConstant* constant, std::int32_t value);
        void setBool(CShaderConstant* constant, bool value);
    } // namespace FluidPasses
} // namespace Orvane::Engine
