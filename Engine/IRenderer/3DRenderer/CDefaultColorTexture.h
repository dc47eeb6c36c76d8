#pragma once

#include "IRenderer/3DRenderer/CRenderTargetView.h"

namespace Orvane::Engine
{
    // Stands for the swap chain's back buffer wherever render targets are bound.
    class CDefaultColorTexture : public CRenderTargetView
    {
    public:
        static constexpr std::uint32_t Format = 29; // R8G8B8A8_UNORM_SRGB

        explicit CDefaultColorTexture(C3DRenderer* renderer);

        void recreate() override {}
        void resolveTo(CRenderTargetView*) override {}
    };
} // namespace Orvane::Engine
