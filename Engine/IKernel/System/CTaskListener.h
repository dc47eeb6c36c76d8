#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // A task that the task manager runs in slices; called concurrently with distinct slice indices.
    class CTaskListener
    {
    public:
        virtual ~CTaskListener() = default;
        virtual void executeTask(std::uint32_t sliceIndex, void* context, std::uint32_t sliceCount) = 0;
    };
} // namespace Orvane::Engine
