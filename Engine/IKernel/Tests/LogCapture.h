#pragma once

#include "IKernel/Debugging/CLog.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace Orvane::Engine::Testing
{
    // Makes a main log on a temporary file for the life of the object, as the kernel install does,
    // and reads back what reached the file.
    class CLogCapture
    {
    public:
        CLogCapture()
        {
            char path[] = "/tmp/orvane-log-XXXXXX";
            int descriptor = mkstemp(path);
            if (descriptor >= 0)
            {
                close(descriptor);
            }
            m_path = path;
            CLog::installMainLog(new CLog(m_path.c_str(), 1));
        }

        ~CLogCapture()
        {
            CLog::uninstallMainLog();
            std::remove(m_path.c_str());
        }

        CLogCapture(const CLogCapture&) = delete;
        CLogCapture& operator=(const CLogCapture&) = delete;

        std::string read() const
        {
            CLog::getMainLog()->flush();
            std::ifstream file(m_path, std::ios::binary);
            std::stringstream text;
            text << file.rdbuf();
            return text.str();
        }

    private:
        std::string m_path;
    };

    inline bool endsWith(const std::string& text, const std::string& end)
    {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }
}
