/*
 * Supports Direct3D code in two ways: it logs a failed result with the caller's formatted message,
 * and it maps vertex components to the semantic name and index of a shader input.
 */
#include "ID3DShared/CD3DUtil.h"

#include "IKernel/Debugging/CException.h"
#include "Platform/D3D11/Types.h"

#include <cstdarg>
#include <cstdio>

namespace Orvane::Engine
{
    void CD3DUtil::reportError(Platform::TResult result, const char* format, ...)
    {
        logPrint("D3D Error Code: %s\n", D3D11::getResultName(result));
        logPrint("D3D Error Message: %s\n", D3D11::getResultDescription(result));
        char message[2048];
        va_list arguments;
        va_start(arguments, format);
        // Text beyond 2047 characters is cut, and the buffer still ends in a NUL.
        std::vsnprintf(message, sizeof(message), format, arguments);
        va_end(arguments);
        // Printing through "%s" keeps percent signs in the finished message from being read as
        // format specifiers.
        logPrint("%s", message);
    }

    void CD3DUtil::getVertexSemantic(TVertexComponent component, const char*& semanticName,
                                     std::uint32_t& semanticIndex)
    {
        const auto value = static_cast<std::int32_t>(component);
        semanticIndex = 0;
        switch (component)
        {
        case TVertexComponent::Position:
            semanticName = "POSITION";
            return;
        case TVertexComponent::Weight:
            semanticName = "BLENDWEIGHT";
            return;
        case TVertexComponent::Normal:
            semanticName = "NORMAL";
            return;
        case TVertexComponent::PointSize:
            semanticName = "PSIZE";
            return;
        case TVertexComponent::Color:
            semanticName = "COLOR";
            return;
        default:
            break;
        }
        const auto first = static_cast<std::int32_t>(TVertexComponent::TexCoord0);
        if (value >= first && value <= static_cast<std::int32_t>(TVertexComponent::TexCoord15))
        {
            semanticName = "TEXTURE";
            // The sixteen texture coordinates share one name and differ by index: TexCoord0 gives
            // 0 and TexCoord15 gives 15, which relies on consecutive enumerator values.
            semanticIndex = static_cast<std::uint32_t>(value - first);
            return;
        }
        // By now semanticIndex is already 0, while semanticName still holds whatever the caller
        // had in it.
        ORVANE_RAISE(CInvalidOperationException, "Unknown vertex component!\n");
    }
} // namespace Orvane::Engine
