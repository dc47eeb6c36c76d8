#pragma once

#include "Platform/Window/WindowTypes.h"

#include <cstdint>

namespace Orvane::Engine
{
    // A window-procedure hook of a platform window handle: setting handled takes the message.
    class IWin32WndProcHook
    {
    public:
        virtual ~IWin32WndProcHook() = default;
        virtual std::intptr_t handleMessage(Orvane::Platform::WindowHandle window, std::uint32_t message,
                                            std::uintptr_t wParam, std::intptr_t lParam, bool& handled) = 0;
    };
} // namespace Orvane::Engine
