#pragma once
// A kernel, a Direct3D 11 device of the stand-in and its renderer, made once for the tests of a suite
// (starting them is most of a drawing test's cost) with the scene-graph module and the source tree's
// shader library and engine data; the suite's own folders stand in for home and temp.

#include "IDX11Renderer/TestSupport/DX11RendererDrawTestSupport.h"
#include "IKernel/IKernel.h"
#include "ISceneGraph/ISceneGraph.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace D3D11 = Orvane::D3D11;
    namespace Platform = Orvane::Platform;

    class CSharedDeviceSuiteTest : public CDX11Test
    {
    public:
        static void SetUpTestSuite()
        {
            s_device = new SSharedDevice();
            const std::string root = s_device->m_folder.path();
            mkdir((root + "/home").c_str(), 0777);
            mkdir((root + "/tmp").c_str(), 0777);
            s_device->m_home = swapVariable("HOME", root + "/home");
            s_device->m_tmp = swapVariable("TMPDIR", root + "/tmp");
            installKernel(root + "/logs", "SharedDeviceTests");
            installIDX11Renderer();
            useSourceShaderLibrary(ORVANE_SOURCE_DIR);
            s_device->m_device = createDevice();
            if (s_device->m_device)
            {
                CRefPtr<C3DRenderer> renderer = s_device->m_device->createRenderer(0);
                s_device->m_renderer = CRefPtr<CDX11Renderer>(static_cast<CDX11Renderer*>(renderer.get()));
            }
            installISceneGraph();
            CFileUtils::setAlias("Engine", CString((std::string(ORVANE_SOURCE_DIR) + "/Data/Engine").c_str()));
        }

        static void TearDownTestSuite()
        {
            if (s_device->m_renderer && s_device->m_renderer->getFrameStatus() == 1)
            {
                s_device->m_renderer->endFrame();
            }
            s_device->m_renderer = nullptr;
            uninstallISceneGraph();
            CFileUtils::removeAlias("Engine");
            s_device->m_device = nullptr;
            while (IDX11Renderer::_getUseCount() > 0)
            {
                uninstallIDX11Renderer();
            }
            uninstallAll();
            swapVariable("HOME", s_device->m_home);
            swapVariable("TMPDIR", s_device->m_tmp);
            delete s_device;
            s_device = nullptr;
        }

    protected:
        // The suite's kernel and device stay installed: neither the kernel test's set-up nor its
        // tear-down runs per test.
        void SetUp() override
        {
            ASSERT_TRUE(s_device->m_renderer) << sharedLog();
            m_logStart = sharedLog().size();
        }

        // Prints what a failed test logged; leaves no technique attached and no frame open.
        void TearDown() override
        {
            if (HasFailure())
            {
                std::cout << testLog();
            }
            CDX11Renderer* renderer = s_device->m_renderer.get();
            if (renderer->getAttachedTechnique() != nullptr)
            {
                renderer->detachTechnique();
            }
            if (renderer->getFrameStatus() == 1)
            {
                renderer->endFrame();
            }
            m_colorView = nullptr;
            m_colorTexture = nullptr;
            m_depthView = nullptr;
            m_depthTexture = nullptr;
        }

        static std::string sharedLog()
        {
            if (CLog* main = CLog::getMainLog())
            {
                main->flush();
            }
            return readText(s_device->m_folder / "logs/SharedDeviceTests_log.txt");
        }

        // What this test logged.
        std::string testLog() const { return sharedLog().substr(m_logStart); }

        // A float colour target and a depth buffer of the size, cleared (depth to 1) and bound on the
        // device with a viewport over them.
        void bindFloatTargets(std::uint32_t size, const float clear[4])
        {
            D3D11::STexture2DDesc desc;
            desc.m_width = size;
            desc.m_height = size;
            desc.m_format = D3D11::Format::R32G32B32A32Float;
            desc.m_bindFlags = D3D11::Bind::RenderTarget;
            D3D11::CDevice* device = sharedDevice()->getDevice();
            D3D11::CTexture2D* texture = nullptr;
            ASSERT_EQ(device->createTexture2D(&desc, nullptr, &texture), Platform::TResult::Ok);
            m_colorTexture = D3D11::CRef<D3D11::CTexture2D>::adopt(texture);
            D3D11::CRenderTargetView* view = nullptr;
            ASSERT_EQ(device->createRenderTargetView(texture, nullptr, &view), Platform::TResult::Ok);
            m_colorView = D3D11::CRef<D3D11::CRenderTargetView>::adopt(view);
            desc.m_format = D3D11::Format::D24UnormS8Uint;
            desc.m_bindFlags = D3D11::Bind::DepthStencil;
            ASSERT_EQ(device->createTexture2D(&desc, nullptr, &texture), Platform::TResult::Ok);
            m_depthTexture = D3D11::CRef<D3D11::CTexture2D>::adopt(texture);
            D3D11::CDepthStencilView* depth = nullptr;
            ASSERT_EQ(device->createDepthStencilView(texture, nullptr, &depth), Platform::TResult::Ok);
            m_depthView = D3D11::CRef<D3D11::CDepthStencilView>::adopt(depth);
            D3D11::CDeviceContext* context = sharedDevice()->getImmediateContext();
            context->clearRenderTargetView(view, clear);
            context->clearDepthStencilView(depth, D3D11::ClearFlag::Depth | D3D11::ClearFlag::Stencil, 1.0f, 0);
            context->omSetRenderTargets(1, &view, depth);
            sharedRenderer()->setViewport(SViewport(static_cast<float>(size), static_cast<float>(size)));
        }

        // The float colour target's texels (RGBA floats), row after row.
        std::vector<float> readFloatTarget()
        {
            const std::vector<std::uint8_t> bytes = readSubresource(*sharedDevice(), m_colorTexture.get(), 0);
            std::vector<float> texels(bytes.size() / 4);
            std::memcpy(texels.data(), bytes.data(), texels.size() * 4);
            return texels;
        }

        static CDX11RenderingDevice* sharedDevice() { return s_device->m_device.get(); }
        static CDX11Renderer* sharedRenderer() { return s_device->m_renderer.get(); }

        std::size_t m_logStart = 0;
        D3D11::CRef<D3D11::CTexture2D> m_colorTexture;
        D3D11::CRef<D3D11::CRenderTargetView> m_colorView;
        D3D11::CRef<D3D11::CTexture2D> m_depthTexture;
        D3D11::CRef<D3D11::CDepthStencilView> m_depthView;

    private:
        struct SSharedDevice
        {
            CTempFolder m_folder;
            std::optional<std::string> m_home;
            std::optional<std::string> m_tmp;
            CRefPtr<CDX11RenderingDevice> m_device;
            CRefPtr<CDX11Renderer> m_renderer;
        };

        // Sets (or, without a value, removes) the variable and answers its former value.
        static std::optional<std::string> swapVariable(const char* name, const std::optional<std::string>& value)
        {
            std::optional<std::string> old;
            if (const char* current = std::getenv(name))
            {
                old = current;
            }
            if (value)
            {
                setenv(name, value->c_str(), 1);
            }
            else
            {
                unsetenv(name);
            }
            return old;
        }

        static inline SSharedDevice* s_device = nullptr;
    };
} // namespace Orvane::Engine::Testing
