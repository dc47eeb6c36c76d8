#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    class C3DRenderer;
    class CRenderTargetView;

    // Saves the renderer's render-target binding and hands it back when the scope ends, also when it
    // ends by an exception.
    struct SRenderTargetBinding
    {
        static constexpr std::uint32_t MaxTargets = 16;

        explicit SRenderTargetBinding(C3DRenderer* renderer);
        ~SRenderTargetBinding();
        SRenderTargetBinding(const SRenderTargetBinding&) = delete;
        SRenderTargetBinding& operator=(const SRenderTargetBinding&) = delete;

        void restore();

        std::uint32_t m_count = 0;
        CRenderTargetView* m_views[MaxTargets] = {};
        CRenderTargetView* m_depth = nullptr;
        C3DRenderer* m_renderer;
    };
} // namespace Orvane::Engine
