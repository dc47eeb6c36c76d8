#pragma once

#include "IKernel/Tests/PythonRunner.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Resources/Images/CImage.h"
#include "IKernel/Resources/Images/ImageFile.h"

#include <cstdio>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    // The name manager for the life of the object, as the kernel install provides it: images find each
    // other by name through it. Declare it before any image or manager it should outlive.
    class CNameManagerScope
    {
    public:
        CNameManagerScope() { CNameManager::install(); }
        ~CNameManagerScope() { CNameManager::uninstall(); }
        CNameManagerScope(const CNameManagerScope&) = delete;
        CNameManagerScope& operator=(const CNameManagerScope&) = delete;
    };

    inline std::vector<unsigned char> readBytesOf(const std::string& path)
    {
        std::vector<unsigned char> bytes;
        if (FILE* file = std::fopen(path.c_str(), "rb"))
        {
            unsigned char chunk[4096];
            size_t count = 0;
            while ((count = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
            {
                bytes.insert(bytes.end(), chunk, chunk + count);
            }
            std::fclose(file);
        }
        return bytes;
    }

    // A read-only stream over a copy of the bytes.
    inline CRefPtr<CMemoryStream> streamOver(const std::vector<unsigned char>& bytes)
    {
        CRefPtr<CMemoryStream> stream = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(bytes.size() + 1));
        stream->writeBytes(bytes.data(), bytes.size());
        stream->setPosition(0);
        return stream;
    }

    inline CRefPtr<CImage> readImage(const std::vector<unsigned char>& bytes, const char* name = "test")
    {
        CRefPtr<CMemoryStream> stream = streamOver(bytes);
        return CRefPtr<CImage>::adopt(deserializeImage(CNameTag(name), nullptr, stream.get()));
    }

    // Runs a shell command and returns what it printed; the exit status goes to `status`.
    inline std::string runCommand(const std::string& command, int* status = nullptr)
    {
        if (command.rfind("/usr/bin/python3 ", 0) == 0)
        {
            return runPythonOutput(command, status);
        }
        std::string output;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
        {
            return output;
        }
        char chunk[512];
        size_t count = 0;
        while ((count = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        {
            output.append(chunk, count);
        }
        const int result = pclose(pipe);
        if (status != nullptr)
        {
            *status = result;
        }
        return output;
    }
} // namespace Orvane::Engine::Testing
