/*
 * Resolves a path once, when the object is built, and cuts the result into directory, file name,
 * base name and extension. The constructor has CFileUtils expand aliases and normalise, turns
 * slashes into backslashes and then splits, so the alias table must exist by then. setBaseName
 * rebuilds the dependent parts from the stored ones without resolving again.
 */
#include "IKernel/System/CFileName.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CFileUtils.h"

#include <string>

namespace Orvane::Engine
{
    CFileName::CFileName(const CString& path) : m_name(path)
    {
        std::string resolved = CFileUtils::_expandAndNormalise(path).getBuffer();
        if (resolved.find('$') != std::string::npos)
        {
            ORVANE_RAISE(CInvalidOperationException,
                         CString("File name ") + path + "contains unresolved alias(es)\n");
        }
        for (char& c : resolved)
        {
            if (c == '/')
            {
                c = '\\';
            }
        }
        // The search resumes at the index just erased, so a run of three or more separators also
        // shrinks to one.
        for (std::size_t at = resolved.find("\\\\"); at != std::string::npos; at = resolved.find("\\\\", at))
        {
            resolved.erase(at, 1);
        }
        // A bare name is taken from the current directory, which comes with its last separator.
        if (resolved.find('\\') == std::string::npos)
        {
            std::string directory = CFileUtils::getCurrentDirectory().getBuffer();
            for (char& c : directory)
            {
                if (c == '/')
                {
                    c = '\\';
                }
            }
            resolved = directory + resolved;
            if (resolved.find('\\') == std::string::npos)
            {
                ORVANE_RAISE(CInvalidOperationException, "Directory slash not found\n");
            }
        }
        bool utf8 = path.isUTF8();
        std::size_t separator = resolved.find_last_of('\\');
        std::string fileName = resolved.substr(separator + 1);
        // The last dot decides: "a.tar.gz" gives base name "a.tar" and extension "gz".
        std::size_t dot = fileName.find_last_of('.');
        m_path = CString(resolved.c_str(), utf8);
        m_directory = CString(resolved.substr(0, separator + 1).c_str(), utf8);
        m_fileName = CString(fileName.c_str(), utf8);
        m_baseName = CString(dot == std::string::npos ? fileName.c_str() : fileName.substr(0, dot).c_str(), utf8);
        m_extension = CString(dot == std::string::npos ? "" : fileName.substr(dot + 1).c_str(), utf8);
    }

    void CFileName::setBaseName(const CString& baseName)
    {
        m_baseName = baseName;
        m_fileName = m_extension.isEmpty() ? baseName : baseName + "." + m_extension;
        m_path = m_directory + m_fileName;
    }
}
