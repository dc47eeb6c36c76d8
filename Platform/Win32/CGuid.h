#pragma once

#include "Platform/Win32/TResult.h"

#include <cstdint>
#include <string>

namespace Orvane::Platform
{
    struct SGuid
    {
        std::uint32_t data1 = 0;
        std::uint16_t data2 = 0;
        std::uint16_t data3 = 0;
        std::uint8_t data4[8] = {};
    };

    // Globally unique identifiers from libuuid (random version 4 ones where the system offers them).
    class CGuid
    {
    public:
        static TResult coCreateGuid(SGuid& guid);
        // The lower-case "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" form.
        static std::string uuidToString(const SGuid& guid);
    };
} // namespace Orvane::Platform
