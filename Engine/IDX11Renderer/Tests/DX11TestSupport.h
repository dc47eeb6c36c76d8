#pragma once
// The kernel test of the shared Direct3D code, also undoing the back end's own installs.

#include "ID3DShared/TestSupport/CD3DKernelTest.h"
#include "IDX11Renderer/3DRenderer/CDX11SamplerStateCache.h"
#include "IDX11Renderer/3DRenderer/IDX11RendererAccess.h"
#include "IDX11Renderer/CDX11Adapter.h"
#include "IDX11Renderer/Device/CDX11RenderingDevice.h"
#include "IDX11Renderer/Device/CDX11RenderingSystem.h"
#include "IDX11Renderer/IDX11Renderer.h"
#include "Platform/D3D11/RuntimeOptions.h"

#include <string>

namespace Orvane::Engine::Testing
{
    // The renderer's device side, over a device of the stand-in.
    class CDX11TestRendererAccess : public IDX11RendererAccess
    {
    public:
        explicit CDX11TestRendererAccess(CDX11RenderingDevice* device) : m_device(device), m_cache(device->getDevice())
        {
        }
        D3D11::CDevice* getD3DDevice() const override { return m_device->getDevice(); }
        D3D11::CDeviceContext* getD3DContext() const override { return m_device->getImmediateContext(); }
        CDX11SamplerStateCache* getSamplerStateCache() const override { return &m_cache; }

    private:
        CRefPtr<CDX11RenderingDevice> m_device;
        mutable CDX11SamplerStateCache m_cache;
    };

    class CDX11Test : public CD3DKernelTest
    {
    protected:
        void TearDown() override
        {
            while (IDX11Renderer::_getUseCount() > 0)
            {
                uninstallIDX11Renderer();
            }
            CD3DKernelTest::TearDown();
        }

        // The first adapter of a new rendering system, which takes the debug flags.
        static CRefPtr<CDX11Adapter> firstAdapter(std::uint32_t debugFlags = 0)
        {
            auto system = CRefPtr<CDX11RenderingSystem>::adopt(new CDX11RenderingSystem());
            system->setDebugFlags(debugFlags);
            CRefPtr<CDX11Adapter> adapter;
            system->enumerateAdapters([&](CAdapter* a) {
                if (!adapter)
                {
                    adapter = static_cast<CDX11Adapter*>(a);
                }
                return TIterationContinueState::Continue;
            });
            return adapter;
        }

        // A device on the first adapter; empty when it cannot be made.
        static CRefPtr<CDX11RenderingDevice> createDevice(std::uint32_t flags = 0, std::uint32_t debugFlags = 0)
        {
            CRefPtr<CDX11Adapter> adapter = firstAdapter(debugFlags);
            EXPECT_TRUE(adapter);
            if (!adapter)
            {
                return nullptr;
            }
            CRefPtr<CRenderingDevice> device = adapter->createDevice(flags);
            return CRefPtr<CDX11RenderingDevice>(static_cast<CDX11RenderingDevice*>(device.get()));
        }

        // An adapter of the stand-in that the tests script.
        static D3D11::SScriptedAdapter scriptedAdapter(const char16_t* description, std::uint32_t vendor,
                                                       std::uint32_t device)
        {
            D3D11::SScriptedAdapter adapter;
            adapter.m_description = description;
            adapter.m_vendorId = vendor;
            adapter.m_deviceId = device;
            return adapter;
        }
    };
} // namespace Orvane::Engine::Testing
