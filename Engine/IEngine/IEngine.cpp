#include "IEngine/IEngine.h"

#include "IDX11Renderer/IDX11Renderer.h"
#include "IGUI/IGUI.h"
#include "IInput/IInput.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/IKernel.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "INetwork/INetwork.h"
#include "IODEPhysics/IODEPhysics.h"
#include "IPhysics/IPhysics.h"
#include "IPlanet/IPlanet.h"
#include "ISound/ISound.h"

namespace Orvane::Engine
{
    namespace
    {
        std::uint32_t s_engineUseCount = 0;
    }

    std::recursive_mutex& getModuleLock()
    {
        static std::recursive_mutex lock;
        return lock;
    }

    void installIEngine(char** arguments, int count, const SKernelSettings* settings)
    {
        CCriticalSectionGuard guard(&getModuleLock());
        if (++s_engineUseCount > 1)
        {
            return;
        }
        IKernel::install(arguments, count, settings);
        logPrint("Installing IEngine\n");
        installIDX11Renderer();
        installIPlanet();
        IPhysics::install();
        IODEPhysics::install();
        IInput::install();
        installINetwork();
        ISound::install();
        installIGUI();
    }

    void uninstallIEngine()
    {
        CCriticalSectionGuard guard(&getModuleLock());
        if (s_engineUseCount == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Module has not been installed properly\n");
        }
        if (--s_engineUseCount != 0)
        {
            return;
        }
        uninstallIGUI();
        ISound::uninstall();
        uninstallINetwork();
        IInput::uninstall();
        IODEPhysics::uninstall();
        IPhysics::uninstall();
        uninstallIPlanet();
        uninstallIDX11Renderer();
        logPrint("IEngine uninstalled\n");
        IKernel::uninstall();
    }

    std::uint32_t getIEngineUseCount()
    {
        return s_engineUseCount;
    }
} // namespace Orvane::Engine
