#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IRenderer/3DRenderer/Device/CRenderingSystem.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CWindowWin32;

    namespace AdapterVendors
    {
        constexpr std::uint32_t NVidia = 0x10DE;
        constexpr std::uint32_t AMD = 0x1002;
        constexpr std::uint32_t Intel = 0x8086;
    } // namespace AdapterVendors

    // The adapter to create the device on: the primary one when NVidia or AMD made it, else the last
    // NVidia or AMD adapter listed, else the primary one after warning once with a message box owned by
    // the window (no box without a window). Throws the device-creation failure when no adapter is listed.
    CRefPtr<CAdapter> selectAdapter(CAdapterAllocator* allocator, CWindowWin32* window);
} // namespace Orvane::Engine
