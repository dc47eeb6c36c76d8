#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CNameTag.h"

namespace Orvane::Engine
{
    class CEngineModule;
    template <typename T>
    class CArray;

    // The suffix of the platform's dynamic libraries.
    inline constexpr const char* C_LIBRARY_SUFFIX = ".so";

    // The kernel's registry of engine modules supplied as separate libraries.
    class CModuleManager
    {
    public:
        // Publishes itself when no manager is published yet.
        CModuleManager();
        // Unloads every module's library, then drops the modules.
        virtual ~CModuleManager();
        CModuleManager(const CModuleManager&) = delete;
        CModuleManager& operator=(const CModuleManager&) = delete;

        static CModuleManager* getInstance();

        // Loads the module's library ("$Exe/" + name + the library suffix when it has no path) and
        // initialises it. False when the library is missing or fails to load, or initialisation fails
        // (the module is then deleted). Another path under a registered name raises.
        virtual bool registerModule(CEngineModule* module, bool checkFile);
        CRefPtr<CEngineModule> findModule(CNameTag name) const;
        std::uint64_t getModuleCount() const;

    private:
        CArray<CRefPtr<CEngineModule>>* m_modules;
    };
} // namespace Orvane::Engine
