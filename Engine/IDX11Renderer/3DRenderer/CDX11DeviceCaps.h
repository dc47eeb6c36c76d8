#pragma once

#include "IRenderer/3DRenderer/Device/CDeviceCaps.h"
#include "Platform/D3D11/CDevice.h"

namespace Orvane::Engine
{
    // The capabilities of a Direct3D 11 device: by its feature level, a few format queries and the
    // adapter's description (which also names the vendor).
    class CDX11DeviceCaps final : public CDeviceCaps
    {
    public:
        CDX11DeviceCaps(C3DRenderer* renderer, D3D11::CDevice* device);

        void query() override;

        // The adapter's vendor: by its PCI vendor id when that is one of AMD, NVIDIA and Intel, else by a
        // whole word of its description ("ATI" or "AMD" as written, "NVIDIA" or "Intel" in any case).
        static TGPUVendor vendorOf(std::uint32_t vendorId, const char* description);

    private:
        void _fillByFeatureLevel();
        void _queryFormats();
        void _queryAdapter();

        D3D11::CDevice* m_device;
    };
} // namespace Orvane::Engine
