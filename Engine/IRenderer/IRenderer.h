#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    class C2DRendererManager;
    class CWindowManager;

    // Installs the renderer module: the first call installs the kernel and the input module, registers
    // the resource kinds and the standard shader library by name and creates the window manager and the
    // 2D-renderer registry; every call counts.
    void installIRenderer();
    // Undoes one install; the last deletes what the first made. Throws "Module has not been installed
    // properly\n" when nothing is installed.
    void uninstallIRenderer();

    namespace IRenderer
    {
        std::int32_t _getUseCount();
        // Null while the module is not installed.
        CWindowManager* getWindowManager();
        C2DRendererManager* get2DRendererManager();
        // The standard shader library files the install registers, in order.
        constexpr std::uint32_t StandardShaderHeaderCount = 23;
        const char* const* getStandardShaderHeaders();
        // The texture drawn where a material names none.
        constexpr const char* DummyTextureName = "_orvane_tex_dummy";
        constexpr const char* DummyTexturePath = "$Engine/Textures/checkerboard.png";
    } // namespace IRenderer
} // namespace Orvane::Engine
