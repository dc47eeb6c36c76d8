#pragma once
// One kernel, Direct3D 11 device and renderer per suite for the planet material tests that draw or compile
// on the stand-in, with float render targets read back.

#include "IPlanet/Materials/CCompiledPlanetLayeredMaterial.h"
#include "IPlanet/Materials/CPlanetMaterialCompiler.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Terrain/CTerrainGenerator.h"
#include "IPlanet/Terrain/CTerrainGeneratorPipe.h"
#include "IPlanet/Terrain/CTerrainManager.h"

#include "IDX11Renderer/TestSupport/DX11RendererDrawTestSupport.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"
#include "IRenderer/3DRenderer/CShader.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureDataView.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/IRenderer.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/ISceneGraph.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"
#include "ISceneGraph/Pipes/PostPasses.h"
#include "TextureArrayTestSupport.h"

#include "IKernel/IKernel.h"
#include "IKernel/TestSupport/SanitizerSlowdown.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/System/CFileUtils.h"
#include "Platform/D3D11/RuntimeOptions.h"
#include "Platform/Win32/CWindowsVersion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace PlanetDrawFixtureDetail
    {
        constexpr std::uint32_t kFormatRGBA32F = 2;

        // Full-screen quads: the corners are in clip space already, texture coordinate 0 goes on.
        constexpr const char* kQuadVertex = R"(
#include "immediateMode.fxh"
#include "postProcess.fxh"
PostProcessPSInput VSMain(ImmediateModeVSInput input)
{
    PostProcessPSInput output;
    output.position = float4(input.position.xy, 0.0, 1.0);
    output.color = input.color;
    output.texCoord0 = input.texCoord0;
    return output;
}
)";

        struct SSharedRenderer
        {
            CTempFolder folder;
            std::optional<std::string> savedHome;
            std::optional<std::string> savedTemp;
            CRefPtr<CDX11RenderingDevice> device;
            CRefPtr<CDX11Renderer> renderer;

            std::string log() const
            {
                if (CLog* main = CLog::getMainLog())
                {
                    main->flush();
                }
                return readText(folder / "logs/PlanetDraw_log.txt");
            }
        };

        inline void saveAndSet(const char* name, const std::string& value, std::optional<std::string>& saved)
        {
            if (const char* old = std::getenv(name))
            {
                saved = old;
            }
            setenv(name, value.c_str(), 1);
        }

        inline void restore(const char* name, const std::optional<std::string>& saved)
        {
            if (saved)
            {
                setenv(name, saved->c_str(), 1);
            }
            else
            {
                unsetenv(name);
            }
        }

        class PlanetMaterialDraw : public CDX11Test
        {
        protected:
            static void SetUpTestSuite()
            {
                s_shared = new SSharedRenderer;
                SSharedRenderer& shared = *s_shared;
                mkdir((shared.folder / "home").c_str(), 0777);
                mkdir((shared.folder / "tmp").c_str(), 0777);
                saveAndSet("HOME", shared.folder / "home", shared.savedHome);
                saveAndSet("TMPDIR", shared.folder / "tmp", shared.savedTemp);
                Orvane::D3D11::resetRuntimeOptions();
                Orvane::Platform::resetReportedWindowsVersion();
                SKernelSettings settings;
                settings.applicationName = "PlanetDraw";
                settings.logFolder = CString((shared.folder / "logs").c_str());
                IKernel::install(nullptr, 0, &settings);
                installIDX11Renderer();
                useSourceShaderLibrary(ORVANE_SOURCE_DIR);
                // The fractal-noise file of the source tree.
                CFileUtils::setAlias("Engine", ORVANE_SOURCE_DIR "/Data/Engine");
                shared.device = createDevice();
                if (shared.device)
                {
                    CRefPtr<C3DRenderer> renderer = shared.device->createRenderer(0);
                    shared.renderer = CRefPtr<CDX11Renderer>(static_cast<CDX11Renderer*>(renderer.get()));
                }
            }

            static void TearDownTestSuite()
            {
                s_shared->renderer = nullptr;
                s_shared->device = nullptr;
                while (IDX11Renderer::_getUseCount() > 0)
                {
                    uninstallIDX11Renderer();
                }
                while (IRenderer::_getUseCount() > 0)
                {
                    uninstallIRenderer();
                }
                while (IKernel::_getUseCount() > 0)
                {
                    IKernel::uninstall();
                }
                Orvane::D3D11::resetRuntimeOptions();
                Orvane::Platform::resetReportedWindowsVersion();
                restore("HOME", s_shared->savedHome);
                restore("TMPDIR", s_shared->savedTemp);
                delete s_shared;
                s_shared = nullptr;
            }

            // The suite's kernel stays installed between the tests.
            void SetUp() override
            {
                ASSERT_TRUE(renderer()) << s_shared->log();
                m_material = CRefPtr<CCompiledPlanetLayeredMaterial>::adopt(new CCompiledPlanetLayeredMaterial(CNameTag(), renderer()));
            }

            void TearDown() override { m_material = nullptr; }

            static C3DRenderer* renderer() { return s_shared->renderer.get(); }

            // Waits until the drawing thread has run what the frame queued, as a device keeping up with its
            // frames would (the stand-in's queue paces nothing): loops that count frames until the GPU's
            // terrain work is read back count frames the GPU has drawn.
            static void waitForDrawing() { s_shared->device->getImmediateContext()->waitIdle(); }

            static CRefPtr<CShaderTechnique> technique(const char* name, const char* pixelSource)
            {
                const std::string base(name);
                CRefPtr<CVertexShader> vertex = renderer()->createVertexShader(CNameTag((base + "_vs").c_str()),
                                                                               CString(kQuadVertex), TShaderModel::SM50, 0, nullptr);
                CRefPtr<CPixelShader> pixel = renderer()->createPixelShader(CNameTag((base + "_ps").c_str()),
                                                                            CString(pixelSource), TShaderModel::SM50, 0, nullptr);
                EXPECT_TRUE(vertex) << s_shared->log();
                EXPECT_TRUE(pixel) << s_shared->log();
                return renderer()->createShaderTechnique(CNameTag(name), vertex.get(), pixel.get(), nullptr);
            }

            static CRefPtr<CRenderTargetView> target(const char* name, std::uint32_t width, std::uint32_t height)
            {
                return renderer()->getTextureManager()->createRenderTarget(CNameTag(name), width, height, kFormatRGBA32F, 1, 0,
                                                                           false);
            }

            // The target's texels as four floats each, row after row.
            static std::vector<float> readBack(CRenderTargetView* view)
            {
                CRefPtr<CTextureDataView> data =
                    renderer()->getTextureManager()->createTextureDataView(CNameTag(), STextureDataViewDesc(), view->getTexture());
                CRefPtr<C2DImage> image = data->read();
                std::vector<float> texels(image->getDataSize() / sizeof(float));
                std::memcpy(texels.data(), image->getPixels(), texels.size() * sizeof(float));
                return texels;
            }

            static inline SSharedRenderer* s_shared = nullptr;
            CRefPtr<CCompiledPlanetLayeredMaterial> m_material;
        };

        // A planet compiler on the suite's renderer, and the graph nodes a test builds, disconnected after it.
        class PlanetCompilerDraw : public PlanetMaterialDraw
        {
        protected:
            void SetUp() override
            {
                PlanetMaterialDraw::SetUp();
                m_compiler = CRefPtr<CPlanetMaterialCompiler>::adopt(
                    new CPlanetMaterialCompiler(renderer(), CNameTag::fromID(CNameTag::UnnamedID), nullptr));
            }

            // Derived fixtures let go of their materials first.
            void TearDown() override
            {
                for (CRefPtr<CMaterialNode>& node : m_nodes)
                {
                    node->disconnect();
                }
                m_nodes.clear();
                m_compiler = nullptr;
                PlanetMaterialDraw::TearDown();
            }

            CMaterialNode* keep(CRefPtr<CMaterialNode> node)
            {
                m_nodes.push_back(node);
                return node.get();
            }

            CRefPtr<CPlanetMaterialCompiler> m_compiler;
            std::vector<CRefPtr<CMaterialNode>> m_nodes;
        };

        // The suite's renderer with the scene graph module installed, for suites that build scenes and planets.
        class PlanetSceneDraw : public PlanetMaterialDraw
        {
        protected:
            static void SetUpTestSuite()
            {
                PlanetMaterialDraw::SetUpTestSuite();
                installISceneGraph();
            }

            static void TearDownTestSuite()
            {
                uninstallISceneGraph();
                PlanetMaterialDraw::TearDownTestSuite();
            }

            // Waits, with CPU generation, until no height request the generator has in hand is still being
            // computed by the pool, or the deadline passes. A frame harvests only what the pool finished, and on a
            // loaded machine the pool lags the frames by any count: a settle that only counts frames ends early.
            static void waitForHeights(CTerrainGenerator* generator, std::chrono::steady_clock::time_point deadline)
            {
                while (generator->usesCPUGeneration() && std::chrono::steady_clock::now() < deadline)
                {
                    bool working = false;
                    {
                        std::lock_guard lock(generator->getLock());
                        const CArray<STerrainGenRequest*>& requests = generator->getHeightRequests();
                        for (std::uint64_t i = 0; i < requests.getSize() && !working; ++i)
                        {
                            working = requests[i]->m_state != TerrainGenDone && requests[i]->m_state != TerrainGenCancelled;
                        }
                    }
                    if (!working)
                    {
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }

            // Frames until the terrain reports complete (at most 300); the frames run. They only update the scene,
            // the planets and the pipeline and run the terrain generator's passes, each after the heights the pool
            // has in hand: a drawn frame's offscreen passes draw the whole scene, for pictures nobody reads.
            static std::uint32_t settleUndrawn(CScene& scene, CPlanetManager& manager, CRenderPipe& pipe, CCamera& camera,
                                               bool& complete)
            {
                const auto deadline = std::chrono::steady_clock::now() +
                                      std::chrono::seconds(120 * Orvane::Testing::C_SANITIZER_SLOWDOWN);
                std::uint32_t frames = 0;
                complete = false;
                while (!complete && frames < 300)
                {
                    const float dt = 1.0f / 60.0f;
                    scene.update(dt);
                    complete = manager.update(&camera, dt);
                    pipe.update(dt);
                    manager.getGeneratorPipe()->prepare(&camera);
                    waitForDrawing();
                    ++frames;
                    if (!complete)
                    {
                        waitForHeights(manager.getTerrainManager()->getGenerator(), deadline);
                    }
                }
                return frames;
            }

            // A named 4 x 4 RGBA8 array of two slices of one colour each, for the layers' texture packs.
            static CRefPtr<CTexture> textureArray(const char* name, const SColorF& slice0, const SColorF& slice1)
            {
                return makeTwoSliceTexture(renderer(), name, slice0, slice1);
            }
        };
    } // namespace PlanetDrawFixtureDetail

    using PlanetDrawFixtureDetail::PlanetCompilerDraw;
    using PlanetDrawFixtureDetail::PlanetMaterialDraw;
    using PlanetDrawFixtureDetail::PlanetSceneDraw;
    using PlanetDrawFixtureDetail::SSharedRenderer;
} // namespace Orvane::Engine::Testing
