#pragma once

#include "Platform/D3D11/CDevice.h"
#include "Platform/D3D11/CDeviceContext.h"

namespace Orvane::Engine
{
    class CDX11SamplerStateCache;

    // What the renderer's Direct3D 11 resources need of the renderer: its device, its immediate context
    // and its sampler states. The Direct3D 11 renderer implements it.
    class IDX11RendererAccess
    {
    public:
        virtual D3D11::CDevice* getD3DDevice() const = 0;
        virtual D3D11::CDeviceContext* getD3DContext() const = 0;
        virtual CDX11SamplerStateCache* getSamplerStateCache() const = 0;

    protected:
        ~IDX11RendererAccess() = default;
    };
} // namespace Orvane::Engine
