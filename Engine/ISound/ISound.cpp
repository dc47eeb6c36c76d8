/*
 * Brings the sound module up on top of the kernel and the scene graph, with one atomic count
 * deciding which calls do the work.
 */
#include "ISound/ISound.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/IKernel.h"
#include "ISceneGraph/ISceneGraph.h"

#include <atomic>

namespace Orvane::Engine
{
    namespace
    {
        std::atomic<std::uint32_t> s_soundModuleUseCount{0};
    }

    void ISound::install()
    {
        // The old value is tested: the first call sees 0 and installs, a second sees 1 and returns
        // with the count at 2.
        if (s_soundModuleUseCount++ != 0)
        {
            return;
        }
        IKernel::install();
        installISceneGraph();
        logPrint("Installing ISound\n");
    }

    void ISound::uninstall()
    {
        if (s_soundModuleUseCount.load() == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Module has not been installed properly\n");
        }
        if (--s_soundModuleUseCount != 0)
        {
            return;
        }
        logPrint("ISound uninstalled\n");
        // Taken down in the reverse order of install.
        uninstallISceneGraph();
        IKernel::uninstall();
    }

    std::uint32_t ISound::getUseCount()
    {
        return s_soundModuleUseCount.load();
    }
} // namespace Orvane::Engine
