/*
 * Counts the users of the network module so that only the first install and the last uninstall
 * reach the kernel. The count has no lock, so callers must not install and uninstall concurrently.
 */
#include "INetwork/INetwork.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/IKernel.h"

namespace Orvane::Engine
{
    namespace
    {
        std::uint32_t s_networkUseCount = 0;
    }

    void installINetwork()
    {
        if (++s_networkUseCount > 1)
        {
            return;
        }
        IKernel::install();
        logPrint("Installing INetwork\n");
    }

    void uninstallINetwork()
    {
        // Tested before the decrement, since the unsigned count would wrap from 0 to 4294967295.
        if (s_networkUseCount == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Module has not been installed properly\n");
        }
        if (--s_networkUseCount != 0)
        {
            return;
        }
        logPrint("INetwork uninstalled\n");
        IKernel::uninstall();
    }

    std::uint32_t getINetworkUseCount()
    {
        return s_networkUseCount;
    }
} // namespace Orvane::Engine
