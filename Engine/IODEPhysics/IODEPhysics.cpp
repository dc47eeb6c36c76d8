/*
 * Counts installs of the back-end module and starts and stops the ODE library under one shared
 * lock. The first install brings up the kernel and then IPhysics, and the last uninstall takes
 * them down in reverse. Library starts are not part of that count: acquireLibrary and
 * releaseLibrary pair up on their own, and acquireLibrary prepares only the calling thread.
 */
#include "IODEPhysics/IODEPhysics.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/IKernel.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IPhysics/IPhysics.h"

#include <ode/ode.h>

namespace Orvane::Engine
{
    namespace ODEPhysicsModule
    {
        std::uint32_t g_useCount = 0;

        std::recursive_mutex& backendLock()
        {
            // Built on the first call, which C++ makes thread-safe; recursive, so a thread already
            // holding it can still call acquireLibrary or releaseLibrary.
            static std::recursive_mutex lock;
            return lock;
        }
    }

    void IODEPhysics::install()
    {
        if (ODEPhysicsModule::g_useCount++ != 0)
        {
            return;
        }
        IKernel::install();
        logPrint("Installing IODEPhysics\n");
        IPhysics::install();
    }

    void IODEPhysics::uninstall()
    {
        // Tested before the decrement, since an unsigned zero would wrap to 4294967295.
        if (ODEPhysicsModule::g_useCount == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Module has not been installed properly\n");
        }
        if (--ODEPhysicsModule::g_useCount != 0)
        {
            return;
        }
        IPhysics::uninstall();
        logPrint("IODEPhysics uninstalled\n");
        IKernel::uninstall();
    }

    std::uint32_t IODEPhysics::getUseCount()
    {
        return ODEPhysicsModule::g_useCount;
    }

    std::recursive_mutex* IODEPhysics::getBackendLock()
    {
        return &ODEPhysicsModule::backendLock();
    }

    void IODEPhysics::acquireLibrary()
    {
        CCriticalSectionGuard guard(getBackendLock());
        if (dInitODE2(0) == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot initialize ODE physics library");
        }
        dAllocateODEDataForThread(dAllocateMaskAll);
    }

    void IODEPhysics::releaseLibrary()
    {
        CCriticalSectionGuard guard(getBackendLock());
        dCloseODE();
    }

    void IODEPhysics::prepareThread()
    {
        dAllocateODEDataForThread(dAllocateMaskAll);
    }
} // namespace Orvane::Engine
