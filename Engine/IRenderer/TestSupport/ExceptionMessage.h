#pragma once

#include "IKernel/Debugging/CException.h"

#include <string>

namespace Orvane::Engine::Testing
{
    // The message of the engine exception a call raises, or "no exception".
    template <typename TFunction> std::string messageOf(TFunction function)
    {
        try
        {
            function();
        }
        catch (const CException& e)
        {
            return e.getMessage().getBuffer();
        }
        return "no exception";
    }
}
