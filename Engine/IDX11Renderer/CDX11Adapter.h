#pragma once

#include "IRenderer/3DRenderer/Device/CRenderingSystem.h"
#include "Platform/D3D11/CDxgi.h"

namespace Orvane::Engine
{
    // A DXGI adapter and the factory it came from.
    class CDX11Adapter : public CAdapter
    {
    public:
        // Takes over the adapter reference. Throws CDX11Exception when the adapter does not answer its factory.
        CDX11Adapter(CRenderingSystem* system, D3D11::CDxgiAdapter* adapter, bool isPrimary);
        ~CDX11Adapter() override;

        void getDesc(SAdapterDesc& desc) override;
        bool getOutput(std::uint32_t index, CRefPtr<CDisplayOutput>& output) override;
        bool isPrimary() override { return m_isPrimary; }
        // Empty when no device can be created on the adapter.
        CRefPtr<CRenderingDevice> createDevice(std::uint32_t flags) override;

        D3D11::CDxgiAdapter* getAdapter() const { return m_adapter; }
        D3D11::CDxgiFactory* getFactory() const { return m_factory1; }
        // Null when the factory does not offer that version.
        D3D11::CDxgiFactory* getFactory2() const { return m_factory2; }
        D3D11::CDxgiFactory* getFactory3() const { return m_factory3; }
        D3D11::CDxgiFactory* getFactory4() const { return m_factory4; }

    private:
        D3D11::CDxgiFactory* m_factory1 = nullptr;
        D3D11::CDxgiFactory* m_factory2 = nullptr;
        D3D11::CDxgiFactory* m_factory3 = nullptr;
        D3D11::CDxgiFactory* m_factory4 = nullptr;
        D3D11::CDxgiAdapter* m_adapter;
        bool m_isPrimary;
    };
} // namespace Orvane::Engine
