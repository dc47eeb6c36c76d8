#pragma once
// The kernel test of the shared Direct3D code, also undoing the back end's own installs.

#include "ID3DShared/TestSupport/CD3DKernelTest.h"
#include "IDX11Renderer/IDX11Renderer.h"
#include "Platform/D3D11/RuntimeOptions.h"

#include <string>

namespace Orvane::Engine::Testing
{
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
