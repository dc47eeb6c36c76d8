/*
 * Makes GUIDs from libuuid's 16 bytes and prints them so that the digits follow the byte order
 * libuuid produced.
 */
#include "Platform/Win32/CGuid.h"

#include <uuid/uuid.h>

#include <cstdio>

namespace Orvane::Platform
{
    TResult CGuid::coCreateGuid(SGuid& guid)
    {
        uuid_t bytes;
        uuid_generate(bytes);
        // The text form reads the first three fields as big-endian numbers.
        guid.data1 = (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
                     (static_cast<std::uint32_t>(bytes[2]) << 8) | bytes[3];
        // The high byte comes first: bytes 0x12 and 0x34 give 0x1234, printed as "1234".
        guid.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
        guid.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
        for (int i = 0; i < 8; ++i)
        {
            guid.data4[i] = bytes[8 + i];
        }
        return TResult::Ok;
    }

    std::string CGuid::uuidToString(const SGuid& guid)
    {
        // The text takes 32 digits, 4 hyphens and a terminating zero, 37 characters in all.
        char text[40];
        std::snprintf(text, sizeof(text), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", guid.data1, guid.data2,
                      guid.data3, guid.data4[0], guid.data4[1], guid.data4[2], guid.data4[3], guid.data4[4],
                      guid.data4[5], guid.data4[6], guid.data4[7]);
        return text;
    }
} // namespace Orvane::Platform
