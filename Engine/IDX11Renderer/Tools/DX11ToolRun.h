#pragma once
// What the data tools that compile on the Direct3D 11 stand-in share: the kernel with its log and user folder in a
// scratch folder of their own (kept, and named, when the tool fails), the renderer module, the shader library's
// aliases and a renderer on the stand-in's first adapter. Built into the tools, never shipped.

#include "IDX11Renderer/CDX11Adapter.h"
#include "IDX11Renderer/Device/CDX11RenderingDevice.h"
#include "IDX11Renderer/Device/CDX11RenderingSystem.h"
#include "IDX11Renderer/IDX11Renderer.h"
#include "IKernel/IKernel.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/IRenderer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace Orvane::Engine::Tools
{
    inline CRefPtr<C3DRenderer> createFirstAdapterRenderer(std::int32_t depthMode = 0)
    {
        auto system = CRefPtr<CDX11RenderingSystem>::adopt(new CDX11RenderingSystem());
        CRefPtr<CDX11Adapter> adapter;
        system->enumerateAdapters([&](CAdapter* found) {
            if (!adapter)
            {
                adapter = static_cast<CDX11Adapter*>(found);
            }
            return TIterationContinueState::Continue;
        });
        CRefPtr<CRenderingDevice> device = adapter ? adapter->createDevice(0) : nullptr;
        return device ? device->createRenderer(depthMode) : nullptr;
    }

    // Runs write with the renderer in the depth mode (what it compiles bakes the mode's depth comparisons in), the
    // shader library ("hlsl" sources, "fxh" headers) at shaderLibrary; the exit code of the tool: 0 when write said
    // it wrote everything.
    inline int runWithRenderer(const char* toolName, const std::filesystem::path& shaderLibrary,
                               const std::function<bool(C3DRenderer&)>& write, std::int32_t depthMode = 0)
    {
        std::string scratch = (std::filesystem::temp_directory_path() / (std::string(toolName) + ".XXXXXX")).string();
        if (mkdtemp(scratch.data()) == nullptr)
        {
            std::perror("mkdtemp");
            return 1;
        }
        SKernelSettings settings;
        settings.applicationName = toolName;
        settings.logFolder = CString(scratch.c_str());
        settings.userFolder = CString(scratch.c_str());
        IKernel::install(nullptr, 0, &settings);
        installIDX11Renderer();
        CFileUtils::setAlias("StdShaderLib", CString(std::filesystem::absolute(shaderLibrary).string().c_str()));
        CFileUtils::setAlias("ShaderExt", "hlsl");
        CFileUtils::setAlias("ShaderHeaderExt", "fxh");

        bool written = false;
        {
            CRefPtr<C3DRenderer> renderer = createFirstAdapterRenderer(depthMode);
            if (renderer)
            {
                written = write(*renderer);
            }
            else
            {
                std::fprintf(stderr, "No Direct3D 11 device\n");
            }
        }
        uninstallIDX11Renderer();
        while (IRenderer::_getUseCount() > 0)
        {
            uninstallIRenderer();
        }
        IKernel::uninstall();
        if (written)
        {
            std::filesystem::remove_all(scratch);
        }
        else
        {
            std::fprintf(stderr, "The log is in %s\n", scratch.c_str());
        }
        return written ? 0 : 1;
    }
} // namespace Orvane::Engine::Tools
