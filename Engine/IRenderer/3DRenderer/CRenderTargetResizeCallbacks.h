#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    class C3DRenderer;

    // Resize callbacks for CRenderTargetView::setResizeCallback. Scaled sizes are truncated and at least 1.

    // User data: two floats (x ratio, y ratio) of the swap chain's size; nothing changes without a swap chain.
    void ratioResizeCallback(C3DRenderer* renderer, const void* userData, std::uint32_t userDataSize,
                             std::uint32_t& width, std::uint32_t& height);
    // User data: the id of a name tag; the size of that texture, or of that render-target view's texture.
    void textureMatchCallback(C3DRenderer* renderer, const void* userData, std::uint32_t userDataSize,
                              std::uint32_t& width, std::uint32_t& height);
    // No user data: the swap chain's size as it is.
    void backBufferResizeCallback(C3DRenderer* renderer, const void* userData, std::uint32_t userDataSize,
                                  std::uint32_t& width, std::uint32_t& height);
    // No user data: the 3D scene's size, the swap chain's scaled by the renderer's scene scale.
    void sceneResizeCallback(C3DRenderer* renderer, const void* userData, std::uint32_t userDataSize,
                             std::uint32_t& width, std::uint32_t& height);
    // User data: two floats (x ratio, y ratio) of the 3D scene's size.
    void sceneRatioResizeCallback(C3DRenderer* renderer, const void* userData, std::uint32_t userDataSize,
                                  std::uint32_t& width, std::uint32_t& height);
    // User data: the id of a name tag and two floats (x ratio, y ratio) of that texture's size.
    void textureRatioCallback(C3DRenderer* renderer, const void* userData, std::uint32_t userDataSize,
                              std::uint32_t& width, std::uint32_t& height);
} // namespace Orvane::Engine
