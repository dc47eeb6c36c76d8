#pragma once

#include <string>

namespace Orvane::Platform::Tests
{
    // Points fontconfig at a configuration of its own that lists only the DejaVu folder (Debian
    // fonts-dejavu-core), so results do not depend on the machine's other fonts. Must run before the
    // process's first fontconfig call; later calls do nothing. Answers the DejaVu folder.
    std::string useTestFonts();
} // namespace Orvane::Platform::Tests
