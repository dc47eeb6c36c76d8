#pragma once

#include "IKernel/Types/CString.h"

namespace Orvane::Engine
{
    // A path and its parts: the name as given, the resolved path (aliases resolved, normalised,
    // backslashes only), its directory (with the last separator), file name, base name and extension.
    class CFileName
    {
    public:
        CFileName() = default;
        // Throws when an alias is left unresolved or the path has no directory.
        explicit CFileName(const CString& path);
        CFileName(const CFileName& other) = default;
        CFileName& operator=(const CFileName& other) = default;
        ~CFileName() = default;

        // Replaces the base name; the file name and resolved path follow, the name as given stays.
        void setBaseName(const CString& baseName);

        const CString& getName() const { return m_name; }
        const CString& getPath() const { return m_path; }
        const CString& getDirectory() const { return m_directory; }
        const CString& getFileName() const { return m_fileName; }
        const CString& getBaseName() const { return m_baseName; }
        const CString& getExtension() const { return m_extension; }

    private:
        CString m_name;
        CString m_path;
        CString m_directory;
        CString m_fileName;
        CString m_baseName;
        CString m_extension;
    };
}
