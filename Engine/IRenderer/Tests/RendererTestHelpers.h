#pragma once

#include "IKernel/Debugging/CException.h"

#include <gtest/gtest.h>

#include <string>

namespace Orvane::Engine::Testing
{
    // Runs the call and answers the message of the engine exception of class E it throws ("" when none).
    template <typename E, typename F> std::string thrownMessage(F&& call)
    {
        try
        {
            call();
        }
        catch (const E& e)
        {
            return e.getMessage().getBuffer();
        }
        return "";
    }
} // namespace Orvane::Engine::Testing
