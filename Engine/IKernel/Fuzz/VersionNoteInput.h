#pragma once

#include "FileInput.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CFileUtils.h"

namespace Orvane::Engine::Fuzzing
{
    // Runs bytes as an executable whose version note is read: an answer, an empty one or an engine exception
    // are orderly; a crash, a sanitizer report or a version text of another shape is a finding.
    inline void runVersionNoteInput(const std::string& path, const std::uint8_t* data, std::size_t size)
    {
        if (!writeInputFile(path, data, size))
        {
            return;
        }
        try
        {
            const CString version = CFileUtils::getFileVersion(CString(path.c_str()));
            unsigned parts[4];
            char tail = 0;
            if (!version.isEmpty() &&
                std::sscanf(version.getBuffer(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) != 4)
            {
                __builtin_trap();
            }
        }
        catch (const CException&)
        {
        }
    }
} // namespace Orvane::Engine::Fuzzing
