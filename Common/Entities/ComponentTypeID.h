#pragma once

#include <atomic>
#include <cstdint>

namespace Orvane::Engine
{
    // The counter that hands out component type ids, shared by every component class.
    std::atomic<std::uint32_t>* getNextComponentTypeID();

    // Dense process-wide id of a component class, drawn at its first use; never stored or sent, so
    // nothing may rely on a particular numbering.
    template <typename T> std::uint32_t getComponentTypeID()
    {
        static const std::uint32_t id = getNextComponentTypeID()->fetch_add(1);
        return id;
    }
} // namespace Orvane::Engine
