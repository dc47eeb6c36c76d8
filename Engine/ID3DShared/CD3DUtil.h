#pragma once

#include "IRenderer/3DRenderer/CVertexFormat.h"
#include "IKernel/Debugging/CLog.h"
#include "Platform/Win32/TResult.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CD3DUtil
    {
    public:
        // Logs the result code's name and description, then the formatted message (at most 2,048 bytes).
        // Never throws: the caller decides how to go on.
        static void reportError(Platform::TResult result, const char* format, ...) ORVANE_PRINTF_FORMAT(2, 3);

        // The input semantic of a vertex component; throws "Unknown vertex component!\n" outside 1 to 21.
        static void getVertexSemantic(TVertexComponent component, const char*& semanticName,
                                      std::uint32_t& semanticIndex);
    };
} // namespace Orvane::Engine
