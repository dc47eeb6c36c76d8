/*
 * Rounds a request up to whole 2 MiB pages, allocates it aligned to that size, then advises the
 * kernel to back it with huge pages.
 */
#include "IKernel/System/LargePages.h"

#include <cstdlib>
#include <limits>
#include <new>

#include <sys/mman.h>

namespace Orvane::Engine
{
    void* allocateLargePages(std::size_t bytes)
    {
        // Adding C_LARGE_PAGE_SIZE - 1 below would otherwise wrap around and give a block far too
        // small.
        if (bytes > std::numeric_limits<std::size_t>::max() - C_LARGE_PAGE_SIZE)
        {
            throw std::bad_alloc();
        }
        const std::size_t rounded = (bytes + C_LARGE_PAGE_SIZE - 1) / C_LARGE_PAGE_SIZE * C_LARGE_PAGE_SIZE;
        void* block = std::aligned_alloc(C_LARGE_PAGE_SIZE, rounded > 0 ? rounded : C_LARGE_PAGE_SIZE);
        if (block == nullptr)
        {
            throw std::bad_alloc();
        }
#if defined(MADV_HUGEPAGE)
        madvise(block, rounded, MADV_HUGEPAGE);
#endif
        return block;
    }
} // namespace Orvane::Engine
