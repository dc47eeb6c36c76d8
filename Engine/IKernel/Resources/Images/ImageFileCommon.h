#pragma once

#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine::ImageFiles
{
    // Read-ahead of the stream adapters the codec libraries pull from.
    constexpr std::uint32_t StreamBufferSize = 5120;

    // Pixel format of 8-bit RGBA, what the 8-bit readers decode into.
    constexpr std::uint32_t FormatRGBA8 = 28;

    // Image names go into log lines; a null name prints as nothing.
    inline const char* nameText(const CNameTag& name)
    {
        return name.getID() == 0 ? "" : name.getString().getBuffer();
    }

    // A 5-bit channel spread over 8 bits (the top bits repeat in the low ones).
    inline std::uint8_t widen5(std::uint32_t value)
    {
        return static_cast<std::uint8_t>((value << 3) | (value >> 2));
    }
}
