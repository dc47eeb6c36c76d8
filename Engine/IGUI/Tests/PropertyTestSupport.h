#pragma once

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CString.h"

#include <atomic>
#include <string>

namespace Orvane::Engine::Tests
{
    // Registries live for the whole process: every test registers under owner names of its own, so
    // tests pass in any order and when repeated.
    inline std::string uniqueOwner(const char* stem)
    {
        static std::atomic<int> counter{0};
        return std::string("Test.") + stem + "." + std::to_string(counter.fetch_add(1));
    }

    template <typename F>
    std::string thrownMessage(F&& f)
    {
        try
        {
            f();
        }
        catch (const CException& e)
        {
            return e.getMessage().getBuffer();
        }
        return "<no exception>";
    }
} // namespace Orvane::Engine::Tests
