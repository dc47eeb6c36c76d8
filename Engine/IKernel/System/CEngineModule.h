#pragma once

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

namespace Orvane::Engine
{
    class CPlugin;

    // An engine module supplied as a separate library, registered with the module manager.
    class CEngineModule : public CManaged
    {
    public:
        CEngineModule(CNameTag name, const CString& path) : m_name(name), m_path(path) {}
        ~CEngineModule() override;

        // Called once the module's library is loaded; false refuses the registration.
        virtual bool initialize() = 0;

        CNameTag getName() const { return m_name; }
        const CString& getPath() const { return m_path; }
        CPlugin* getPlugin() const { return m_plugin; }

        // Used by the module manager.
        void _setPlugin(CPlugin* plugin, const CString& path);
        void _destroyPlugin();

    private:
        CNameTag m_name;
        CString m_path;
        CPlugin* m_plugin = nullptr;
    };
} // namespace Orvane::Engine
