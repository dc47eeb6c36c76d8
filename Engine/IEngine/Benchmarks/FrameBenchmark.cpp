// One frame of the application with an empty scene (window step, input, update, render with its clear and
// present), headless on the stand-in, against the same clear and present made straight on the stand-in's
// device through the window's swap chain. Sizes 64 x 64 and 1280 x 720.

#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"
#include "IDX11Renderer/3DRenderer/CDX11SwapChain.h"
#include "IDX11Renderer/IDX11Renderer.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IEngine/CApplication.h"
#include "IEngine/TestSupport/SetupGame.h"
#include "IKernel/IKernel.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IRenderer/Windows/CWindow.h"
#include "Platform/D3D11/CDxgi.h"
#include "Platform/Window/CWindowLayer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace Orvane::Engine::FrameBenchmarkDetail
{
    // The kernel and the renderer module, installed once for the process over a temporary folder.
    void installOnce()
    {
        // Both benchmarks come through here, and the library may enter a benchmark function
        // several times while it settles on an iteration count, so later calls must leave the
        // installed kernel and module alone.
        static bool installed = false;
        if (installed)
        {
            return;
        }
        installed = true;
        // Static so that the captureless exit handler below can reach it. It is constructed before
        // std::atexit is called, so it is destroyed only after the handler has run.
        static std::string s_folder;
        // mkdtemp writes the final name over the six X characters, which takes a writable array
        // and not a string literal.
        char folder[] = "/tmp/orvane-frame-bench-XXXXXX";
        if (mkdtemp(folder) == nullptr)
        {
            std::fprintf(stderr, "frame benchmark: no temporary folder\n");
            std::abort();
        }
        s_folder = folder;
        // The error_code overload is used because an exception leaving an exit handler would
        // terminate the process.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(s_folder, ignored);
        });
        // Selected before makeApplication goes on to create its window.
        Platform::CWindowLayer::selectHeadless();
        SKernelSettings settings;
        settings.applicationName = "FrameBenchmark";
        settings.userFolder = CString(folder);
        settings.logFolder = CString(folder);
        IKernel::install(nullptr, 0, &settings);
        installIDX11Renderer();
        // The immediate-mode shaders the renderer makes at construction, from this source tree.
        Testing::useSourceShaderLibrary(ORVANE_BENCHMARK_SOURCE_DIR);
    }

    // Builds the application both benchmarks measure against, with the window made before the
    // renderer. The sizes are spliced into a small XML section, so 1280 and 720 arrive as Width
    // and Height elements.
    CRefPtr<CApplication> makeApplication(Testing::CSetupGame* game, std::int64_t width, std::int64_t height)
    {
        installOnce();
        auto application = CRefPtr<CApplication>::adopt(new CApplication(game));
        application->m_isMainApplication = false;
        Testing::CConfigSection window("<Window><Attribs>NoBorder</Attribs><Width>" + std::to_string(width) +
                                           "</Width><Height>" + std::to_string(height) + "</Height></Window>",
                                       "Window");
        application->createWindow(window.get());
        Testing::CConfigSection renderer("<Renderer/>", "Renderer");
        application->createRenderer(renderer.get());
        return application;
    }

    // Called after the timing loop has ended, so the teardown isn't in the measured time.
    void finish(CApplication* application)
    {
        application->shutdown();
        Testing::closeReleasedWindows();
    }

    // Everything before the loop is set-up and goes untimed. The step is a fixed 0.016 seconds, so
    // the simulated time per frame doesn't depend on how fast the frames run.
    void applicationFrame(benchmark::State& state)
    {
        Testing::CSetupGame game;
        game.record = false;
        CRefPtr<CApplication> application = makeApplication(&game, state.range(0), state.range(1));
        D3D11::CDeviceContext* context = static_cast<CDX11Renderer*>(application->m_renderer.get())->getD3DContext();
        for (auto _ : state)
        {
            application->updateWindowFocus();
            application->processInput(0.016f);
            application->update(0.016f);
            application->render();
            // A frame counts once the device has drawn it.
            context->waitIdle();
        }
        finish(application.get());
    }

    // The baseline: it builds the same application but bypasses its frame methods, so the
    // difference from applicationFrame is what the engine adds to a clear and a present.
    void standInClearAndPresent(benchmark::State& state)
    {
        Testing::CSetupGame game;
        game.record = false;
        CRefPtr<CApplication> application = makeApplication(&game, state.range(0), state.range(1));
        auto* renderer = static_cast<CDX11Renderer*>(application->m_renderer.get());
        auto* chain = static_cast<CDX11SwapChain*>(application->m_window->getSwapChain());
        D3D11::CDeviceContext* context = renderer->getD3DContext();
        const float colour[4] = {0.0f, 0.0f, 0.15f, 1.0f};
        for (auto _ : state)
        {
            D3D11::CRenderTargetView* view = chain->getRenderTargetView();
            context->omSetRenderTargets(1, &view, chain->getDepthStencilView());
            context->clearRenderTargetView(view, colour);
            // The flags are Direct3D's depth (1) and stencil (2) bits together: depth goes to 1.0,
            // the far end, and stencil to 0.
            context->clearDepthStencilView(chain->getDepthStencilView(), 3, 1.0f, 0);
            // A sync interval of 0 presents without waiting for a vertical blank, which would
            // otherwise swamp the timing.
            chain->getSwapChain()->present(0, 0);
            context->waitIdle();
        }
        finish(application.get());
    }
} // namespace Orvane::Engine::FrameBenchmarkDetail

// Each Args pair reaches the function as state.range(0), the width, and state.range(1), the
// height.
BENCHMARK(Orvane::Engine::FrameBenchmarkDetail::applicationFrame)
    ->Args({64, 64})
    ->Args({1280, 720})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(Orvane::Engine::FrameBenchmarkDetail::standInClearAndPresent)
    ->Args({64, 64})
    ->Args({1280, 720})
    ->Unit(benchmark::kMicrosecond);
