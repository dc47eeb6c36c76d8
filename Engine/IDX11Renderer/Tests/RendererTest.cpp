#include "DX11TestSupport.h"

#include "IDX11Renderer/3DRenderer/CDX11DeviceCaps.h"
#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"
#include "IDX11Renderer/3DRenderer/CDX11SwapChain.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "Platform/D3D11/CDeviceContext.h"
#include "Platform/D3D11/CTexture.h"
#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace RendererTestDetail
    {
        constexpr std::uint32_t FormatRGBA8 = 28;

        using TPixel = std::array<std::uint8_t, 4>;

        // The RGBA8 pixels of one level of a 2D texture, through a staging copy.
        std::vector<TPixel> readPixels(D3D11::CDevice* device, D3D11::CDeviceContext* context,
                                       D3D11::CTexture2D* texture, std::uint32_t level = 0)
        {
            D3D11::STexture2DDesc source;
            texture->getDesc(&source);
            D3D11::STexture2DDesc desc;
            desc.m_width = std::max(source.m_width >> level, 1u);
            desc.m_height = std::max(source.m_height >> level, 1u);
            desc.m_format = FormatRGBA8;
            desc.m_usage = D3D11::TUsage::Staging;
            desc.m_cpuAccessFlags = D3D11::CpuAccess::Read;
            D3D11::CTexture2D* staging = nullptr;
            EXPECT_EQ(device->createTexture2D(&desc, nullptr, &staging), Platform::TResult::Ok);
            auto owned = D3D11::CRef<D3D11::CTexture2D>::adopt(staging);
            context->copySubresourceRegion(staging, 0, 0, 0, 0, texture, level, nullptr);
            D3D11::SMappedSubresource mapped;
            EXPECT_EQ(context->map(staging, 0, D3D11::TMap::Read, 0, &mapped), Platform::TResult::Ok);
            std::vector<TPixel> pixels(static_cast<std::size_t>(desc.m_width) * desc.m_height);
            for (std::uint32_t y = 0; y < desc.m_height; ++y)
            {
                std::memcpy(&pixels[static_cast<std::size_t>(y) * desc.m_width],
                            static_cast<const std::uint8_t*>(mapped.m_data) + static_cast<std::size_t>(y) * mapped.m_rowPitch,
                            static_cast<std::size_t>(desc.m_width) * 4);
            }
            context->unmap(staging, 0);
            return pixels;
        }

        void writeFile(const std::filesystem::path& path, const std::string& text)
        {
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path) << text;
        }
    } // namespace RendererTestDetail

    class DX11RendererTest : public CDX11Test
    {
    protected:
        void SetUp() override
        {
            CDX11Test::SetUp();
            installIDX11Renderer();
            CFileUtils::setAlias("Engine", CString((std::string(ORVANE_SOURCE_DIR) + "/Data/Engine").c_str()));
        }

        void TearDown() override
        {
            m_renderer = nullptr;
            m_device = nullptr;
            CFileUtils::removeAlias("Engine");
            CDX11Test::TearDown();
        }

        // A renderer on a new device, with a swap chain of that size (none for 0 by 0).
        void makeRenderer(std::uint32_t width, std::uint32_t height, std::uint32_t flags = 0,
                          std::uint32_t debugFlags = 0)
        {
            m_device = createDevice(flags, debugFlags);
            ASSERT_TRUE(m_device);
            CRefPtr<C3DRenderer> renderer;
            if (width == 0)
            {
                renderer = m_device->createRenderer(0);
            }
            else
            {
                SSwapChainDesc desc;
                desc.m_width = width;
                desc.m_height = height;
                desc.m_format = RendererTestDetail::FormatRGBA8;
                renderer = m_device->createRendererWithSwapChain(0, "Test", desc);
            }
            m_renderer = CRefPtr<CDX11Renderer>(dynamic_cast<CDX11Renderer*>(renderer.get()));
            ASSERT_TRUE(m_renderer);
        }

        CDX11SwapChain* swapChain() const { return dynamic_cast<CDX11SwapChain*>(m_renderer->getSwapChain()); }
        D3D11::CDeviceContext* context() const { return m_device->getImmediateContext(); }

        std::vector<RendererTestDetail::TPixel> backBuffer()
        {
            D3D11::CTexture2D* buffer = nullptr;
            EXPECT_EQ(swapChain()->getSwapChain()->getBuffer(0, &buffer), Platform::TResult::Ok);
            auto owned = D3D11::CRef<D3D11::CTexture2D>::adopt(buffer);
            return RendererTestDetail::readPixels(m_device->getDevice(), context(), buffer);
        }

        // The device's bound colour views (as many as asked) and depth view, without references.
        std::uint32_t boundColorViews(std::uint32_t slots, D3D11::CDepthStencilView** depth = nullptr)
        {
            D3D11::CRenderTargetView* views[D3D11::RenderTargetSlots] = {};
            D3D11::CDepthStencilView* depthView = nullptr;
            context()->omGetRenderTargets(slots, views, &depthView);
            std::uint32_t count = 0;
            for (std::uint32_t i = 0; i < slots; ++i)
            {
                if (views[i] != nullptr)
                {
                    ++count;
                    views[i]->release();
                }
            }
            if (depthView != nullptr)
            {
                depthView->release();
            }
            if (depth != nullptr)
            {
                *depth = depthView;
            }
            return count;
        }

        CRefPtr<CDX11RenderingDevice> m_device;
        CRefPtr<CDX11Renderer> m_renderer;
    };

    TEST_F(DX11RendererTest, TheApplicationsFrameClearsEveryBackBufferPixel)
    {
        makeRenderer(40, 24);
        ASSERT_TRUE(swapChain());
        SViewport viewport;
        m_renderer->getViewport(viewport);
        EXPECT_EQ(viewport, SViewport(40.0f, 24.0f));

        m_renderer->beginFrame();
        m_renderer->resetStates();
        m_renderer->clear(true, true, true, SColorF(0.0f, 0.0f, 0.15f, 1.0f), 1.0f);
        const std::vector<RendererTestDetail::TPixel> pixels = backBuffer();
        m_renderer->present();
        m_renderer->endFrame();

        ASSERT_EQ(pixels.size(), 40u * 24u);
        for (const RendererTestDetail::TPixel& pixel : pixels)
        {
            ASSERT_EQ(pixel, (RendererTestDetail::TPixel{0, 0, 38, 255}));
        }

        const std::string text = log();
        EXPECT_LT(text.find("Initializing D3D11 renderer...\n"), text.find("DirectX 11 renderer created!\n"));
        EXPECT_NE(text.find("Adapter: "), std::string::npos);
        EXPECT_NE(text.find("Shader Model: 5.0\n"), std::string::npos) << text;
        EXPECT_NE(text.find("VRAM: "), std::string::npos);
    }
} // namespace Orvane::Engine::Testing
