#pragma once
// The suite's shared kernel, Direct3D 11 device and renderer (CSharedRendererSuite) with the scene-graph
// module and the source tree's engine data installed once too; float-target helpers for the tests.

#include "IDX11Renderer/TestSupport/DX11RendererDrawTestSupport.h"
#include "IDX11Renderer/TestSupport/SharedRendererSuite.h"
#include "IKernel/IKernel.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "ISceneGraph/ISceneGraph.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace D3D11 = Orvane::D3D11;
    namespace Platform = Orvane::Platform;

    class CSharedDeviceSuiteTest : public CSharedRendererSuite
    {
    public:
        static void SetUpTestSuite() { startSharedDeviceSuite(0); }

        // The suite's renderer in the depth mode (3: reversed depth, cleared to 0).
        static void startSharedDeviceSuite(std::int32_t depthMode)
        {
            s_shared = startSceneGraphRenderer("SharedDeviceTests", depthMode);
        }

        static void TearDownTestSuite()
        {
            s_keptResources.clear();
            endSceneGraphRenderer(s_shared);
        }

    protected:
        // A shared renderer with the scene-graph module and the source tree's engine data installed too.
        static SSharedRenderer* startSceneGraphRenderer(const char* applicationName, std::int32_t depthMode)
        {
            SSharedRenderer* shared = startSharedRenderer(applicationName, depthMode);
            installISceneGraph();
            CFileUtils::setAlias("Engine", CString((std::string(ORVANE_SOURCE_DIR) + "/Data/Engine").c_str()));
            return shared;
        }

        // Undoes startSceneGraphRenderer: the renderer (its frame ended) goes before the scene-graph module.
        static void endSceneGraphRenderer(SSharedRenderer*& shared)
        {
            if (shared->m_renderer && shared->m_renderer->getFrameStatus() == 1)
            {
                shared->m_renderer->endFrame();
            }
            shared->m_renderer = nullptr;
            uninstallISceneGraph();
            CFileUtils::removeAlias("Engine");
            endSharedRenderer(shared);
        }

        // Hands the suite's renderer to the next test with no technique attached and no frame open.
        static void leaveRendererIdle(CDX11Renderer* renderer)
        {
            if (renderer == nullptr)
            {
                return;
            }
            if (renderer->getAttachedTechnique() != nullptr)
            {
                renderer->detachTechnique();
            }
            if (renderer->getFrameStatus() == 1)
            {
                renderer->endFrame();
            }
        }

        // The suite's kernel and device stay installed: neither the kernel test's set-up nor its
        // tear-down runs per test.
        void SetUp() override
        {
            ASSERT_TRUE(s_shared->m_renderer) << sharedLog();
            m_logStart = sharedLog().size();
        }

        // Prints what a failed test logged; leaves no technique attached and no frame open.
        void TearDown() override
        {
            if (HasFailure())
            {
                std::cout << testLog();
            }
            leaveRendererIdle(s_shared->m_renderer.get());
            m_colorView = nullptr;
            m_colorTexture = nullptr;
            m_depthView = nullptr;
            m_depthTexture = nullptr;
        }

        static std::string sharedLog() { return s_shared->log(); }

        // What this test logged.
        std::string testLog() const { return sharedLog().substr(m_logStart); }

        // A float colour target and a depth buffer of the size, cleared (depth to 1, to 0 in reversed depth) and
        // bound on the device with a viewport over them.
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
            const float far = sharedRenderer()->getDepthMode() == 3 ? 0.0f : 1.0f;
            context->clearDepthStencilView(depth, D3D11::ClearFlag::Depth | D3D11::ClearFlag::Stencil, far, 0);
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

        // Keeps a loaded resource of the renderer (a texture, a material) for the rest of the suite, so that the
        // next test's objects find it loaded instead of loading it (and making a texture's mip chain) again;
        // released before the suite's renderer.
        static void keepForSuite(CReferenced* resource)
        {
            const auto kept = [resource](const CRefPtr<CReferenced>& held) { return held.get() == resource; };
            if (resource != nullptr && std::none_of(s_keptResources.begin(), s_keptResources.end(), kept))
            {
                s_keptResources.emplace_back(resource);
            }
        }

        static CDX11RenderingDevice* sharedDevice() { return s_shared->m_device.get(); }
        static CDX11Renderer* sharedRenderer() { return s_shared->m_renderer.get(); }

        std::size_t m_logStart = 0;
        D3D11::CRef<D3D11::CTexture2D> m_colorTexture;
        D3D11::CRef<D3D11::CRenderTargetView> m_colorView;
        D3D11::CRef<D3D11::CTexture2D> m_depthTexture;
        D3D11::CRef<D3D11::CDepthStencilView> m_depthView;

    private:
        static inline SSharedRenderer* s_shared = nullptr;
        static inline std::vector<CRefPtr<CReferenced>> s_keptResources;
    };
} // namespace Orvane::Engine::Testing
