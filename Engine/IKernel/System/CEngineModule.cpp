/*
 * Ties the plugin's lifetime to the module: it is deleted when replaced, on request or with the
 * module, and nulling the pointer makes repeated destruction harmless.
 */
#include "IKernel/System/CEngineModule.h"

#include "IKernel/System/CPlugin.h"

namespace Orvane::Engine
{
    CEngineModule::~CEngineModule()
    {
        _destroyPlugin();
    }

    void CEngineModule::_setPlugin(CPlugin* plugin, const CString& path)
    {
        _destroyPlugin();
        m_plugin = plugin;
        m_path = path;
    }

    void CEngineModule::_destroyPlugin()
    {
        delete m_plugin;
        m_plugin = nullptr;
    }
} // namespace Orvane::Engine
