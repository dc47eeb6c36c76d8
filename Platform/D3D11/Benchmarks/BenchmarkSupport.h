#pragma once

// Set-up the Direct3D 11 benchmarks share: the device, render targets and compiled HLSL.

#include "Platform/D3D11/CDevice.h"
#include "Platform/D3D11/CDeviceContext.h"
#include "Platform/D3D11/CTexture.h"
#include "Platform/D3D11/CViews.h"
#include "Platform/D3D11/Format.h"
#include "Platform/D3DCompiler/Compiler.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace Orvane::D3D11::Benchmarks
{
    // Before any device exists: the rasterizer reads this when the first context is made.
    inline const int g_rasterizerThreads = setenv("LP_NUM_THREADS", "2", 0);

    inline std::vector<std::uint8_t> compileHlsl(const std::string& source, const char* entry, const char* target)
    {
        D3DCompiler::CBlob* code = nullptr;
        D3DCompiler::CBlob* errors = nullptr;
        D3DCompiler::compile(source.data(), source.size(), "bench.hlsl", nullptr, nullptr, entry, target, 0, 0, &code,
                             &errors);
        if (errors)
        {
            errors->release();
        }
        if (code == nullptr)
        {
            std::fprintf(stderr, "the benchmark's HLSL does not compile\n");
            std::abort();
        }
        const auto* p = static_cast<const std::uint8_t*>(code->getBufferPointer());
        std::vector<std::uint8_t> bytes(p, p + code->getBufferSize());
        code->release();
        return bytes;
    }

    // A hardware device and its immediate context; a benchmark without one cannot run at all.
    inline void createBenchmarkDevice(CRef<CDevice>& device, CRef<CDeviceContext>& context)
    {
        CDevice* d = nullptr;
        CDeviceContext* c = nullptr;
        if (failed(createDevice(nullptr, TDriverType::Hardware, 0, nullptr, 0, SdkVersion, &d, nullptr, &c)))
        {
            std::fprintf(stderr, "no device: %s\n", lastDeviceError().c_str());
            std::abort();
        }
        device = CRef<CDevice>::adopt(d);
        context = CRef<CDeviceContext>::adopt(c);
    }

    // An RGBA8 render target of the given size and its view.
    inline CRef<CRenderTargetView> createRenderTarget(CDevice* device, std::uint32_t width, std::uint32_t height,
                                                      CRef<CTexture2D>* texture = nullptr)
    {
        STexture2DDesc t;
        t.m_width = width;
        t.m_height = height;
        t.m_format = Format::R8G8B8A8Unorm;
        t.m_bindFlags = Bind::RenderTarget;
        CTexture2D* target = nullptr;
        device->createTexture2D(&t, nullptr, &target);
        CRenderTargetView* view = nullptr;
        device->createRenderTargetView(target, nullptr, &view);
        if (texture)
        {
            *texture = CRef<CTexture2D>::adopt(target);
        }
        else
        {
            target->release();
        }
        return CRef<CRenderTargetView>::adopt(view);
    }
}
