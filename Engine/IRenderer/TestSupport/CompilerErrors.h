#pragma once

#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"

#include <string>

namespace Orvane::Engine::Testing
{
    // The errors a compile recorded on its context, one after the other.
    inline std::string compilerErrors(const SMaterialCompilerContext& context)
    {
        std::string text;
        for (std::uint64_t i = 0; i < context.m_errors.getSize(); ++i)
        {
            text += context.m_errors[i].m_message.getBuffer();
        }
        return text;
    }
} // namespace Orvane::Engine::Testing
