#include "IPhysics/IPhysics.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/IKernel.h"

namespace Orvane::Engine
{
    namespace
    {
        std::uint32_t g_useCount = 0;
    }

    void IPhysics::install()
    {
        if (g_useCount++ != 0)
        {
            return;
        }
        IKernel::install();
        logPrint("Installing IPhysics\n");
    }

    void IPhysics::uninstall()
    {
        if (g_useCount == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Module has not been installed properly\n");
        }
        if (--g_useCount != 0)
        {
            return;
        }
        logPrint("IPhysics uninstalled\n");
        IKernel::uninstall();
    }

    std::uint32_t IPhysics::getUseCount()
    {
        return g_useCount;
    }
} // namespace Orvane::Engine
