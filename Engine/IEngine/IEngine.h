#pragma once

#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    struct SKernelSettings;

    // The process-wide recursive lock around every module's use count and its install and uninstall work.
    std::recursive_mutex& getModuleLock();

    // Installs every engine module the application needs, each counted: the kernel (with these
    // arguments), the Direct3D 11 renderer, planets, physics and its ODE back end, input, network, sound
    // and the GUI. A second call only counts.
    void installIEngine(char** arguments, int count, const SKernelSettings* settings);
    // Undoes one install; the last undoes every module in reverse order. Throws
    // CInvalidOperationException without a matching install.
    void uninstallIEngine();
    std::uint32_t getIEngineUseCount();
} // namespace Orvane::Engine
