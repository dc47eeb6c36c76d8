#pragma once

#include <cstdint>

namespace Orvane::Platform
{
    // The asynchronous key state: whether a virtual key (0 to 255) is down now, and whether it went down
    // since the previous query of that key. The windows feed it from their key tables.
    void setAsyncKeyDown(std::uint32_t virtualKey, bool down);
    // Every key up, as when the windows lose their keys.
    void releaseAsyncKeys();
    // 0x8000 while the key is down, with bit 0 set when it was pressed since the previous query of that key.
    std::int16_t getAsyncKeyState(int virtualKey);
} // namespace Orvane::Platform
