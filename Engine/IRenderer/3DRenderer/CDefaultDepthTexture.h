#pragma once

#include "IRenderer/3DRenderer/CRenderTargetView.h"

namespace Orvane::Engine
{
    // Stands for the swap chain's depth buffer wherever render targets are bound.
    class CDefaultDepthTexture : public CRenderTargetView
    {
    public:
        static constexpr std::uint32_t Format = 45; // D24_UNORM_S8_UINT

        explicit CDefaultDepthTexture(C3DRenderer* renderer);

        void recreate() override {}
        void resolveTo(CRenderTargetView*) override {}
    };
} // namespace Orvane::Engine
