#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // Installs the Direct3D 11 back end: the first call installs the kernel, creates the shader cache
    // folder, sets the shader path aliases, installs the renderer module, registers the immediate-mode
    // shaders by name and lists the DXGI adapters as the kernel's display adapters; every call counts.
    void installIDX11Renderer();
    // Undoes one install; the last one also uninstalls the renderer module and the kernel. Throws "Module
    // has not been installed properly\n" when nothing is installed.
    void uninstallIDX11Renderer();

    namespace IDX11Renderer
    {
        std::uint32_t _getUseCount();
    } // namespace IDX11Renderer
} // namespace Orvane::Engine
