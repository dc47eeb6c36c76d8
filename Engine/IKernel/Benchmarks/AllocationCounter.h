#pragma once
// Counts the calling thread's heap blocks (malloc, realloc, aligned allocations) while counting is on, for the
// allocation figures of benchmarks. It replaces glibc's allocation entry points for the whole program:
// include it in exactly one source file of a benchmark program.

#include <cstddef>
#include <cstdint>

extern "C"
{
    void* __libc_malloc(std::size_t size);
    void* __libc_realloc(void* memory, std::size_t size);
    void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace Orvane::Engine::AllocationCounter
{
    inline thread_local bool t_counting = false;
    inline thread_local std::uint64_t t_allocations = 0;

    inline void note()
    {
        if (t_counting)
        {
            ++t_allocations;
        }
    }
} // namespace Orvane::Engine::AllocationCounter

extern "C"
{
    void* malloc(std::size_t size)
    {
        Orvane::Engine::AllocationCounter::note();
        return __libc_malloc(size);
    }

    void* realloc(void* memory, std::size_t size)
    {
        Orvane::Engine::AllocationCounter::note();
        return __libc_realloc(memory, size);
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        Orvane::Engine::AllocationCounter::note();
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** memory, std::size_t alignment, std::size_t size)
    {
        Orvane::Engine::AllocationCounter::note();
        *memory = __libc_memalign(alignment, size);
        return *memory != nullptr ? 0 : 12;
    }
}
