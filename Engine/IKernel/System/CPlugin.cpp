/*
 * Keeps one dynamic library loaded for the lifetime of an object: the constructor loads it,
 * getSymbol looks up addresses in it and the destructor closes it, so those addresses must not be
 * used once the object is gone.
 */
#include "IKernel/System/CPlugin.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CSystem.h"

#include <dlfcn.h>

namespace Orvane::Engine
{
    CPlugin::CPlugin(const CString& name, bool required)
    {
        m_name.assignUtf8(name);
        m_module = CSystem::loadLibrary(name, &m_loadError);
        if (m_module == nullptr && required)
        {
            ORVANE_RAISE(CNotFoundException,
                         CString("Could not load plugin '") + CFileUtils::getCurrentDirectory() + name + "'\n");
        }
    }

    CPlugin::~CPlugin()
    {
        if (m_module != nullptr)
        {
            dlclose(m_module);
            m_module = nullptr;
        }
    }

    void* CPlugin::getSymbol(const CString& symbolName, bool required)
    {
        // Without a module even a required symbol gives null, not an exception, so users of an
        // optional plug-in must test the result.
        if (m_module == nullptr)
        {
            return nullptr;
        }
        void* address = dlsym(m_module, symbolName.getBuffer());
        if (address == nullptr && required)
        {
            ORVANE_RAISE(CNotFoundException,
                         CString("Could not find creation procedure entry point in '") + CString(m_name) + "'\n");
        }
        return address;
    }
} // namespace Orvane::Engine
