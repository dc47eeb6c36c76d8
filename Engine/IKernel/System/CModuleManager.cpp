/*
 * Keeps the list of engine modules, each backed by a plugin library, and publishes the first
 * manager built as the process-wide instance. Registration settles the library path, checks it
 * against a module of the same name, loads the plugin, hands it to the module and initialises it.
 * A module joins the list only after all of that succeeds, so lookups by name never return one
 * whose initialisation failed.
 */
#include "IKernel/System/CModuleManager.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CEngineModule.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CPlugin.h"
#include "IKernel/Types/CArray.h"

#include <atomic>
#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        std::atomic<CModuleManager*> s_moduleManager{nullptr};
    }

    CModuleManager::CModuleManager() : m_modules(new CArray<CRefPtr<CEngineModule>>())
    {
        CModuleManager* expected = nullptr;
        s_moduleManager.compare_exchange_strong(expected, this);
    }

    CModuleManager::~CModuleManager()
    {
        CModuleManager* expected = this;
        s_moduleManager.compare_exchange_strong(expected, nullptr);
        // Plugins are destroyed explicitly because references held elsewhere can keep a module
        // alive after the list is gone.
        for (std::uint64_t i = 0; i < m_modules->getSize(); ++i)
        {
            CRefPtr<CEngineModule> module = (*m_modules)[i];
            module->_destroyPlugin();
        }
        delete m_modules;
    }

    CModuleManager* CModuleManager::getInstance()
    {
        return s_moduleManager.load();
    }

    CRefPtr<CEngineModule> CModuleManager::findModule(CNameTag name) const
    {
        for (std::uint64_t i = 0; i < m_modules->getSize(); ++i)
        {
            CRefPtr<CEngineModule> module = (*m_modules)[i];
            if (module->getName() == name)
            {
                return module;
            }
        }
        return nullptr;
    }

    std::uint64_t CModuleManager::getModuleCount() const
    {
        return m_modules->getSize();
    }

    bool CModuleManager::registerModule(CEngineModule* module, bool checkFile)
    {
        CRefPtr<CEngineModule> existing = findModule(module->getName());
        CString path = module->getPath();
        if (path.isEmpty())
        {
            // A module named Render with no path gets "$Exe/Render" plus the library suffix.
            path = CString("$Exe/") + module->getName().getString() + C_LIBRARY_SUFFIX;
        }
        if (existing)
        {
            // Paths are compared byte for byte with aliases unexpanded, so a difference in case or
            // slash alone raises the exception.
            const CString& known = existing->getPath();
            if (known.getLength() == path.getLength() &&
                std::memcmp(known.getBuffer(), path.getBuffer(), static_cast<std::size_t>(path.getLength())) == 0)
            {
                return true;
            }
            ORVANE_RAISE(CInvalidArgumentException,
                         "A .DLL has already been registered as a module type with the same name !\n");
        }
        if (checkFile && !CFileUtils::exists(path))
        {
            logPrint("Failed to register module %s: file does not exist\n", path.getBuffer());
            return false;
        }
        CPlugin* plugin = nullptr;
        try
        {
            plugin = new CPlugin(path, true);
        }
        catch (const CNotFoundException& failure)
        {
            // With checkFile set, a load failure is reported only through the return value; other
            // exception types reach the caller.
            if (!checkFile)
            {
                failure.showReport(nullptr);
            }
            return false;
        }
        module->_setPlugin(plugin, path);
        if (!module->initialize())
        {
            delete module;
            return false;
        }
        // Until this point findModule cannot see the module, even from inside its own
        // initialize().
        m_modules->add(CRefPtr<CEngineModule>(module));
        return true;
    }
} // namespace Orvane::Engine
