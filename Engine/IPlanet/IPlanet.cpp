/*
 * Brings the planet module's dependencies up and down behind one use count; calls in between only
 * change the count. The kernel is installed first and uninstalled last, so both log messages are
 * printed while it is up.
 */
#include "IPlanet/IPlanet.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/IKernel.h"
#include "IRenderer/IRenderer.h"
#include "ISceneGraph/ISceneGraph.h"
#include "ISpace/ISpace.h"

namespace Orvane::Engine
{
    namespace
    {
        std::uint32_t s_planetUseCount = 0;
    }

    void installIPlanet()
    {
        if (++s_planetUseCount > 1)
        {
            return;
        }
        IKernel::install();
        logPrint("Installing IPlanet\n");
        installIRenderer();
        installISceneGraph();
        installISpace();
    }

    void uninstallIPlanet()
    {
        // Tested before the decrement, because an unsigned zero would wrap to 4294967295.
        if (s_planetUseCount == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Module has not been installed properly\n");
        }
        if (--s_planetUseCount != 0)
        {
            return;
        }
        // Takes the modules down in the reverse order of installIPlanet().
        uninstallISpace();
        uninstallISceneGraph();
        uninstallIRenderer();
        logPrint("IPlanet uninstalled\n");
        IKernel::uninstall();
    }

    std::uint32_t getIPlanetUseCount()
    {
        return s_planetUseCount;
    }
} // namespace Orvane::Engine
