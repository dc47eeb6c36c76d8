#pragma once

#include <cstddef>

namespace Orvane::Engine
{
    // Size of the large pages that allocateLargePages asks for.
    constexpr std::size_t C_LARGE_PAGE_SIZE = std::size_t(2) << 20;

    // A block for tens of MiB filled right away (mip levels, tree nodes): rounded up to whole 2 MiB pages and
    // asked for in large pages where the system allows, so that filling it costs a few page faults, not one per
    // 4 KiB. Only advice: without large pages the block works the same. Throws std::bad_alloc on failure; free
    // it with std::free.
    void* allocateLargePages(std::size_t bytes);
} // namespace Orvane::Engine
