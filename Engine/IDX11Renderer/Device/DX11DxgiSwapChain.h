#pragma once

#include "Platform/D3D11/CDxgi.h"
#include "Platform/D3D11/CObject.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CDX11RenderingDevice;

    // What the renderer's and the explicit layer's swap chains ask of DXGI.
    struct SDxgiSwapChainRequest
    {
        std::uint64_t window = 0;
        // 0 counts as 1.
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t format = 0;
        // 0 counts as 2.
        std::uint32_t bufferCount = 0;
        bool fullscreen = false;
        bool stereo = false;
        D3D11::TAlphaMode alphaMode = D3D11::TAlphaMode::Ignore;
        // Whether a newer swap chain that does not answer its base interface is reported.
        bool reportMissingBase = true;
    };

    // Through the DXGI 1.2 factory when the adapter has one, else (or when that fails) the DXGI 1.1 path.
    // Empty after a report when both fail.
    D3D11::CRef<D3D11::CDxgiSwapChain> createDxgiSwapChain(CDX11RenderingDevice* device,
                                                           const SDxgiSwapChainRequest& request);
} // namespace Orvane::Engine
