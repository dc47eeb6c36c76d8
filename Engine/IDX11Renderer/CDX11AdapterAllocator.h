#pragma once

#include "IRenderer/3DRenderer/Device/CRenderingSystem.h"
#include "Platform/D3D11/CDxgi.h"

namespace Orvane::Engine
{
    // Offers every DXGI adapter, the primary one first, each with a new rendering system behind it.
    class CDX11AdapterAllocator : public CAdapterAllocator
    {
    public:
        // Throws CDX11Exception when no DXGI factory can be had.
        CDX11AdapterAllocator();
        ~CDX11AdapterAllocator() override;

        // Visits every adapter whatever the callback answers; an empty callback throws "Invalid callback.\n".
        void enumerateAdapters(const TAdapterCallback& callback) override;

    private:
        D3D11::CRef<D3D11::CDxgiFactory> m_factory;
    };
} // namespace Orvane::Engine
