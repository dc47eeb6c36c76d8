/*
 * Supplies the fixed text that what() returns for CDX11Exception.
 */
#include "IDX11Renderer/CDX11Exception.h"

namespace Orvane::Engine
{
    const char* CDX11Exception::what() const
    {
        return "An error has occurred with the DirectX 11 runtime.";
    }
} // namespace Orvane::Engine
