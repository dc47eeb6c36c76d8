#pragma once

#include "Platform/D3D11/CDxgi.h"

namespace Orvane::Engine
{
    // A DXGI 1.1 factory: through the newer entry point on Windows 8.1 and later (with the debug flag when
    // asked), else through the 1.1 one. Null and the failure of the last attempt when neither gives one.
    D3D11::CRef<D3D11::CDxgiFactory> createDXGIFactory(bool debug, Platform::TResult& result);
} // namespace Orvane::Engine
