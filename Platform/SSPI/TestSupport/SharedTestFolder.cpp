/*
 * Returns today's folder if it already exists, or fills a private one through `make` and renames
 * it to the shared name. Both routes end in isOurs, so a folder with another owner or wider
 * permissions gives an empty string.
 */
#include "SharedTestFolder.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace Orvane::Testing
{
    namespace
    {
        namespace fs = std::filesystem;

        // The test run's TMPDIR, as the program started: some suites point TMPDIR at folders of their own.
        const fs::path s_runTemp = []
        {
            const char* temp = std::getenv("TMPDIR");
            return fs::path(temp != nullptr && temp[0] != 0 ? temp : "/tmp");
        }();

        bool isOurs(const std::string& folder)
        {
            // lstat does not follow a symbolic link, so a link fails the directory test. The mask
            // 077 rejects group and other access: 0700 passes, 0755 leaves 055 and fails.
            struct stat status = {};
            return lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
                   (status.st_mode & 077) == 0;
        }
    } // namespace

    std::string sharedTestFolder(const std::string& name, const std::function<bool(const std::string& folder)>& make)
    {
        const std::string folder = (s_runTemp / (name + "-" + std::to_string(std::time(nullptr) / 86400))).string();
        std::error_code ignored;
        // symlink_status makes a dangling link count as existing too.
        if (fs::exists(fs::symlink_status(folder, ignored)))
        {
            return isOurs(folder) ? folder : std::string();
        }
        std::string made = (s_runTemp / (name + "-XXXXXX")).string();
        if (mkdtemp(made.data()) == nullptr)
        {
            return std::string();
        }
        if (!make(made))
        {
            fs::remove_all(made, ignored);
            return std::string();
        }
        // rename cannot replace a folder that has files in it, so the first one moved stays.
        if (std::rename(made.c_str(), folder.c_str()) != 0)
        {
            // Another process moved its folder into place first.
            fs::remove_all(made, ignored);
        }
        return isOurs(folder) ? folder : std::string();
    }
} // namespace Orvane::Testing
