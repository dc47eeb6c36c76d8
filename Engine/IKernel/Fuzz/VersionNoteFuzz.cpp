/*
 * Fuzzes the reading of an executable's version note: the initialiser picks one scratch path per
 * process, and each input is then written there and read back.
 */
#include "VersionNoteInput.h"

#include <unistd.h>

namespace
{
    std::string s_path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Orvane::Engine::CFileUtils::initialise();
    const char* folder = std::getenv("TMPDIR");
    // The process id keeps parallel fuzzing processes from overwriting each other's input file.
    s_path = std::string(folder != nullptr && folder[0] != 0 ? folder : "/tmp") + "/orvane-version-note-fuzz-" +
             std::to_string(getpid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Orvane::Engine::Fuzzing::runVersionNoteInput(s_path, data, size);
    return 0;
}
