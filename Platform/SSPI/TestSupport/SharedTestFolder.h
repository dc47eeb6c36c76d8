#pragma once

#include <functional>
#include <string>

namespace Orvane::Testing
{
    // A folder that the test processes of one run share, under the $TMPDIR they started with (or /tmp), for files
    // that take other programs to make: `make` fills a private folder, which then moves into place whole, so a
    // process sees it complete or not at all, and whichever process comes first makes it. The name carries the day,
    // so nothing made on an earlier day is used. Empty when it cannot be made, or when the folder of that name is
    // not this user's alone (it holds private keys).
    std::string sharedTestFolder(const std::string& name, const std::function<bool(const std::string& folder)>& make);
} // namespace Orvane::Testing
