#pragma once

#include "IKernel/Patterns/CReferenced.h"

#include <cstdint>

namespace Orvane::Engine
{
    struct SDisplayOutputDesc
    {
        char deviceName[32] = {};
        std::int32_t desktopLeft = 0;
        std::int32_t desktopTop = 0;
        std::int32_t desktopRight = 0;
        std::int32_t desktopBottom = 0;
        bool attachedToDesktop = false;
        // 0 unspecified, 1 identity, 2 rotated 90 degrees, 3 rotated 180, 4 rotated 270.
        std::uint32_t rotation = 0;
        void* monitor = nullptr;
    };

    // A monitor connected to an adapter.
    class CDisplayOutput : public CReferenced
    {
    public:
        // A zeroed description when the output cannot be read.
        virtual void getDesc(SDisplayOutputDesc& desc) = 0;
    };
} // namespace Orvane::Engine
