#pragma once
// What every benchmark of the back end starts from: the kernel installed over a temporary home and log
// folder (removed when the process ends) and a device on the first adapter of a new rendering system.

#include "IDX11Renderer/CDX11Adapter.h"
#include "IDX11Renderer/Device/CDX11RenderingDevice.h"
#include "IDX11Renderer/Device/CDX11RenderingSystem.h"
#include "IKernel/IKernel.h"
#include "IKernel/System/CFileUtils.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace Orvane::Engine::DX11BenchmarkDevice
{
    [[noreturn]] inline void failSetUp(const char* benchmark, const char* what)
    {
        std::fprintf(stderr, "%s: %s\n", benchmark, what);
        std::abort();
    }

    struct SBenchmarkDevice
    {
        CRefPtr<CDX11RenderingSystem> system;
        CRefPtr<CDX11Adapter> adapter;
        CRefPtr<CDX11RenderingDevice> device;
    };

    // The kernel stays installed to the end of the process; a failure ends the program.
    inline SBenchmarkDevice createBenchmarkDevice(const char* applicationName)
    {
        static std::string s_folder;
        char folder[] = "/tmp/orvane-dx11-bench-XXXXXX";
        if (mkdtemp(folder) == nullptr)
        {
            failSetUp(applicationName, "no temporary folder");
        }
        s_folder = folder;
        std::atexit(
            []
            {
                std::error_code ignored;
                std::filesystem::remove_all(s_folder, ignored);
            });
        SKernelSettings settings;
        settings.applicationName = applicationName;
        settings.userFolder = CString(folder);
        settings.logFolder = CString(folder);
        // Benchmarks that need only the file layer may have made it before; the kernel makes its own.
        if (CFileUtils::isInitialised())
        {
            CFileUtils::shutdown();
        }
        IKernel::install(nullptr, 0, &settings);

        SBenchmarkDevice made;
        made.system = CRefPtr<CDX11RenderingSystem>::adopt(new CDX11RenderingSystem());
        made.system->enumerateAdapters(
            [&](CAdapter* a)
            {
                if (!made.adapter)
                {
                    made.adapter = static_cast<CDX11Adapter*>(a);
                }
                return TIterationContinueState::Continue;
            });
        if (!made.adapter)
        {
            failSetUp(applicationName, "no adapter");
        }
        CRefPtr<CRenderingDevice> device = made.adapter->createDevice(0);
        made.device = static_cast<CDX11RenderingDevice*>(device.get());
        if (!made.device)
        {
            failSetUp(applicationName, "no device");
        }
        return made;
    }
} // namespace Orvane::Engine::DX11BenchmarkDevice
