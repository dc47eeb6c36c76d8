#pragma once

#include "IKernel/Types/CString.h"
#include "IKernel/Types/CUCString.h"

namespace Orvane::Engine
{
    // One dynamic library, loaded by a path that may hold aliases and unloaded with the object.
    class CPlugin
    {
    public:
        // A required library that does not load raises CNotFoundException; an optional one leaves the
        // plug-in without a module.
        CPlugin(const CString& name, bool required);
        virtual ~CPlugin();
        CPlugin(const CPlugin&) = delete;
        CPlugin& operator=(const CPlugin&) = delete;

        // The exported symbol's address, or null. A missing required symbol of a loaded library raises
        // CNotFoundException.
        virtual void* getSymbol(const CString& symbolName, bool required);

        bool isLoaded() const { return m_module != nullptr; }
        const CUCString& getName() const { return m_name; }
        // The system loader's reason when the library did not load; empty when it did.
        const CString& getLoadError() const { return m_loadError; }

    private:
        CUCString m_name;
        void* m_module = nullptr;
        CString m_loadError;
    };
} // namespace Orvane::Engine
