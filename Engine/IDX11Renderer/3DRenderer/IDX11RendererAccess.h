#pragma once

#include "IRenderer/3DRenderer/CBuffer.h"
#include "Platform/D3D11/CDevice.h"
#include "Platform/D3D11/CDeviceContext.h"

namespace Orvane::Engine
{
    class CDX11SamplerStateCache;

    // What the renderer's Direct3D 11 resources need of the renderer: its device, its immediate context,
    // its sampler states and its counters of buffer memory. The Direct3D 11 renderer implements it.
    class IDX11RendererAccess
    {
    public:
        virtual D3D11::CDevice* getD3DDevice() const = 0;
        virtual D3D11::CDeviceContext* getD3DContext() const = 0;
        virtual CDX11SamplerStateCache* getSamplerStateCache() const = 0;
        // Adds bytes (negative: takes them away) to the memory counter of the buffer type.
        virtual void addBufferMemory(TBufferType type, std::int64_t bytes) = 0;

    protected:
        ~IDX11RendererAccess() = default;
    };
} // namespace Orvane::Engine
