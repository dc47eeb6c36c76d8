#pragma once

#include "IKernel/Debugging/CLog.h"
#include "TempFolder.h"

#include <string>

namespace Orvane::Engine::Testing
{
    // Makes a main log on a file in a temporary folder for the life of the object, as the kernel
    // install does (with the path aliases the log's file name needs), and reads back what reached
    // the file. The folder is the capture's own: $Temp may be the machine's, and a log holds its file
    // exclusively, so a capture of another process on the same file would find it taken.
    class CLogCapture
    {
    public:
        explicit CLogCapture(unsigned int minimumLevel = 1) : m_path(m_aliases.folder() / "log.txt")
        {
            CLog::installMainLog(new CLog(m_path.c_str(), minimumLevel));
        }

        ~CLogCapture() { CLog::uninstallMainLog(); }

        CLogCapture(const CLogCapture&) = delete;
        CLogCapture& operator=(const CLogCapture&) = delete;

        std::string read() const
        {
            if (CLog* log = CLog::getMainLog())
            {
                log->flush();
            }
            return readText(m_path);
        }

        const std::string& path() const { return m_path; }

    private:
        CAliasScope m_aliases;
        std::string m_path;
    };

    inline bool endsWith(const std::string& text, const std::string& end)
    {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }

    // How often part occurs in text, overlapping occurrences included.
    inline std::size_t countOf(const std::string& text, const std::string& part)
    {
        std::size_t count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        {
            ++count;
        }
        return count;
    }
}
