#pragma once

#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    class IGame;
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

    // The engine main: installs the modules when nobody has, reads the game configuration (the path
    // argument when it names a file, else the first "-config" token), sets the path aliases and the tables
    // of contents, builds the application and its setup steps, initialises the games, runs the frame loop
    // and tears everything down. userData reaches every game's init; reserved is never read. Returns 0
    // after a run whose games initialised, 1 when there was no game, a setup step failed or a game's init
    // refused. Exceptions of the games' init and shutdown and of the frame loop are not caught.
    int runEngine(char** arguments, int count, const char* configPath, IGame* game, void* reserved, void* userData);
} // namespace Orvane::Engine
