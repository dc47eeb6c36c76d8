#pragma once
// Shared fixture: a device on the OpenGL adapter, with helpers to read textures back through staging
// copies. A machine where no EGL display can be had fails here with the reason.

#include "Platform/D3D11/CBuffer.h"
#include "Platform/D3D11/CDevice.h"
#include "Platform/D3D11/CDeviceContext.h"
#include "Platform/D3D11/CTexture.h"
#include "Platform/D3D11/CViews.h"
#include "Platform/D3D11/Format.h"
#include "Platform/D3D11/RuntimeOptions.h"

#include <gtest/gtest.h>

#include <vector>

namespace Orvane::D3D11::Test
{
    // Points Mesa's shader cache at the test folder unless the caller chose one.
    void useLocalShaderCache();

    CRef<CDevice> makeDevice(TFeatureLevel* level = nullptr, std::uint32_t flags = 0);

    class CDeviceTest : public ::testing::Test
    {
    protected:
        void SetUp() override;
        void TearDown() override;

        CRef<CTexture2D> texture2D(std::uint32_t width, std::uint32_t height, std::uint32_t format, std::uint32_t bind,
                                   TUsage usage = TUsage::Default, std::uint32_t mips = 1, std::uint32_t arraySize = 1,
                                   std::uint32_t cpu = 0, std::uint32_t misc = 0, const void* data = nullptr);
        CRef<CBuffer> buffer(std::uint32_t size, TUsage usage, std::uint32_t bind, std::uint32_t cpu = 0,
                             const void* data = nullptr, std::uint32_t misc = 0, std::uint32_t stride = 0);
        CRef<CRenderTargetView> rtv(CResource* resource, const SRenderTargetViewDesc* desc = nullptr);
        // A render target of the given size, cleared (to zeros without a colour), bound alone on the context
        // with a viewport covering it.
        CRef<CTexture2D> bindTarget(CDeviceContext* context, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t format, const float* clear = nullptr);
        // Copies one subresource of a texture into a new staging texture and answers its bytes, tightly
        // packed (waits for the work before it).
        std::vector<std::uint8_t> readBack(CTexture2D* texture, std::uint32_t subresource = 0,
                                           CDeviceContext* context = nullptr);
        std::vector<std::uint8_t> readBuffer(CBuffer* source);

        CRef<CDevice> m_device;
        CRef<CDeviceContext> m_context;
    };
} // namespace Orvane::D3D11::Test
