/*
 * Sets up and tears down the physics module around a shared use count. The first install brings up
 * the kernel, creates the manager and registers it for the CollisionMesh type; the last uninstall
 * undoes this in reverse, so the two calls must be paired.
 */
#include "IPhysics/IPhysics.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/IKernel.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IPhysics/Mesh/CPhysicsManager.h"

namespace Orvane::Engine
{
    namespace IPhysicsModuleDetail
    {
        std::uint32_t g_useCount = 0;
        CPhysicsManager* g_manager = nullptr;
    }

    void IPhysics::install()
    {
        if (IPhysicsModuleDetail::g_useCount++ != 0)
        {
            return;
        }
        IKernel::install();
        logPrint("Installing IPhysics\n");
        IPhysicsModuleDetail::g_manager = new CPhysicsManager();
        CNameManager::registerTypeManager(CNameTag("CollisionMesh"), CPhysicsManager::getResourceCallbacks(),
                                          IPhysicsModuleDetail::g_manager);
    }

    void IPhysics::uninstall()
    {
        // Tested before the decrement, since the unsigned count would wrap from 0 to 4294967295
        // and the module would seem in use.
        if (IPhysicsModuleDetail::g_useCount == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Module has not been installed properly\n");
        }
        if (--IPhysicsModuleDetail::g_useCount != 0)
        {
            return;
        }
        // The type keeps no pointer to the manager that goes.
        CNameManager::registerTypeManager(CNameTag("CollisionMesh"), SNamedTypeCallbacks(), nullptr);
        delete IPhysicsModuleDetail::g_manager;
        IPhysicsModuleDetail::g_manager = nullptr;
        logPrint("IPhysics uninstalled\n");
        // The kernel goes last because the steps above still unregister the type and log.
        IKernel::uninstall();
    }

    std::uint32_t IPhysics::getUseCount()
    {
        return IPhysicsModuleDetail::g_useCount;
    }
} // namespace Orvane::Engine
