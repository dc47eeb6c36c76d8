/*
 * Hands out one zero-filled block at a time, taken from a memory file, a huge-page mapping, an
 * anonymous mapping or the heap, as the flags and the size allow. allocate records which source
 * served, because release must give the block back by the matching call. For a file-backed block,
 * beginWrite opens a private view and endWrite copies the changed pages back, finding them in the
 * kernel's page map; touchedPages reads the same table for the block itself. Where the table
 * cannot be read, both count every page as used.
 */
#include "Platform/D3D11/CZeroedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Orvane::D3D11
{
    namespace
    {
        // Below this the heap serves: small blocks are touched whole by any use anyway.
        constexpr std::size_t MappedFrom = 64 * 1024;
        constexpr std::size_t HugePage = 2u << 20;

        // The descriptor is opened once and shared by all blocks. A failed open is remembered as a
        // negative value and not retried, so callers must check for it. They read with pread,
        // which does not move the shared file offset.
        int pageMapFile()
        {
            // Page table entries of this process: bit 63 present, bit 62 swapped out.
            static const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
            return fd;
        }
    } // namespace

    CZeroedMemory::~CZeroedMemory()
    {
        release();
    }

    std::size_t CZeroedMemory::pageSize()
    {
        static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        return size;
    }

    void CZeroedMemory::release()
    {
        // The view has to go while m_size still holds the length it was mapped with. Writes made
        // through a view that is still open are dropped here; only endWrite copies them.
        if (m_view != nullptr)
        {
            ::munmap(m_view, m_size);
            m_view = nullptr;
        }
        if (m_file >= 0)
        {
            ::close(m_file);
            m_file = -1;
        }
        if (m_data != nullptr)
        {
            if (m_mapped)
            {
                ::munmap(m_data, m_size);
            }
            else
            {
                std::free(m_data);
            }
        }
        m_data = nullptr;
        m_size = 0;
        m_mapped = false;
    }

    void CZeroedMemory::allocate(std::size_t size, bool trackable, bool hugePages, bool fromHeap)
    {
        // The old block goes before a new one is tried, so a bad_alloc leaves the object empty,
        // with null data and size 0.
        release();
        if (size == 0)
        {
            return;
        }
        if (trackable && size >= MappedFrom)
        {
            // A memory file's pages are zero until touched too.
            const int file = ::memfd_create("orvane-map-shadow", MFD_CLOEXEC);
            void* p = MAP_FAILED;
            if (file >= 0 && ::ftruncate(file, static_cast<off_t>(size)) == 0)
            {
                p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
            }
            if (p != MAP_FAILED)
            {
                m_data = static_cast<std::uint8_t*>(p);
                m_size = size;
                m_mapped = true;
                m_file = file;
                return;
            }
            // The request falls through to the sources below with m_file still -1, so beginWrite
            // answers null for such a block.
            if (file >= 0)
            {
                ::close(file);
            }
        }
        if (hugePages && !trackable && size >= HugePage)
        {
            // Over-map by a huge page and cut the ends so that the block starts on a huge-page boundary.
            const std::size_t span = size + HugePage;
            // With a size of 3 MB the span is 5 MB. If the kernel answers 4 KB past a 2 MB
            // boundary, 2 MB less 4 KB is cut from the front, 3 MB is kept and 4 KB is cut from
            // the tail.
            void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p != MAP_FAILED)
            {
                auto* base = static_cast<std::uint8_t*>(p);
                auto* start = reinterpret_cast<std::uint8_t*>(
                    (reinterpret_cast<std::uintptr_t>(base) + HugePage - 1) & ~std::uintptr_t(HugePage - 1));
                const std::size_t page = pageSize();
                // munmap takes only page-aligned addresses, so the end is rounded up to a whole
                // page. release passes the unrounded m_size, which the kernel rounds up to the
                // same end.
                auto* end = start + (size + page - 1) / page * page;
                if (start > base)
                {
                    ::munmap(base, static_cast<std::size_t>(start - base));
                }
                if (base + span > end)
                {
                    ::munmap(end, static_cast<std::size_t>(base + span - end));
                }
                ::madvise(start, static_cast<std::size_t>(end - start), MADV_HUGEPAGE);
                m_data = start;
                m_size = size;
                m_mapped = true;
                return;
            }
        }
        if (size >= MappedFrom && !fromHeap)
        {
            void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p != MAP_FAILED)
            {
                m_data = static_cast<std::uint8_t*>(p);
                m_size = size;
                m_mapped = true;
                return;
            }
        }
        // Reached by small blocks, by fromHeap and after a failed mapping. m_mapped stays false,
        // which sends release to free.
        m_data = static_cast<std::uint8_t*>(std::calloc(size, 1));
        if (m_data == nullptr)
        {
            throw std::bad_alloc();
        }
        m_size = size;
    }

    void CZeroedMemory::touchedPages(std::vector<std::uint8_t>& flags) const
    {
        const std::size_t page = pageSize();
        const std::size_t pages = (m_size + page - 1) / page;
        // Start from the cautious answer, so that each early return below reports every page as
        // touched.
        flags.assign(pages, 1);
        const int fd = pageMapFile();
        if (!m_mapped || fd < 0 || pages == 0)
        {
            return;
        }
        std::vector<std::uint64_t> entries(pages);
        const std::size_t bytes = pages * sizeof(std::uint64_t);
        // The table holds one 8-byte entry per virtual page: with 4096-byte pages, address 0x10000
        // is page 16 and its entry lies at byte 128.
        const off_t at = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(m_data) / page * sizeof(std::uint64_t));
        if (::pread(fd, entries.data(), bytes, at) != static_cast<ssize_t>(bytes))
        {
            return;
        }
        for (std::size_t i = 0; i < pages; ++i)
        {
            flags[i] = (entries[i] >> 62) != 0 ? 1 : 0;
        }
    }

    std::uint8_t* CZeroedMemory::beginWrite()
    {
        if (m_file < 0 || m_view != nullptr)
        {
            return nullptr;
        }
        void* p = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE, m_file, 0);
        if (p == MAP_FAILED)
        {
            return nullptr;
        }
        m_view = static_cast<std::uint8_t*>(p);
        return m_view;
    }

    void CZeroedMemory::endWrite(std::size_t& first, std::size_t& last)
    {
        first = last = 0;
        if (m_view == nullptr)
        {
            return;
        }
        const std::size_t page = pageSize();
        const std::size_t pages = (m_size + page - 1) / page;
        std::vector<std::uint64_t> entries(pages);
        const std::size_t bytes = pages * sizeof(std::uint64_t);
        const off_t at = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(m_view) / page * sizeof(std::uint64_t));
        const int fd = pageMapFile();
        const bool known = fd >= 0 && ::pread(fd, entries.data(), bytes, at) == static_cast<ssize_t>(bytes);
        bool any = false;
        for (std::size_t i = 0; i < pages; ++i)
        {
            // Bits 63 and 62: present or swapped; bit 61: a page of the file. A written page is a private copy;
            // a page only read is the file's own. Without the table every page counts as written.
            const std::uint64_t e = entries[i];
            if (known && (((e >> 62) & 3) == 0 || ((e >> 61) & 1) != 0))
            {
                continue;
            }
            const std::size_t from = i * page;
            // The last page may be partial: for 10000 bytes and 4096-byte pages, page 2 runs from
            // 8192 to 10000, so last is the block's end and not a page multiple. Pages between
            // first and last may be unwritten.
            const std::size_t to = std::min(m_size, from + page);
            std::memcpy(m_data + from, m_view + from, to - from);
            first = any ? first : from;
            last = to;
            any = true;
        }
        ::munmap(m_view, m_size);
        m_view = nullptr;
    }
} // namespace Orvane::D3D11
